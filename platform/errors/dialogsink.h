#pragma once
// The program's message sink: every message is a QMessageBox opened with open(), so showing one
// never runs an event loop of its own. Questions are answered when the operator presses Yes or
// No, labelled "Da" and "Ne" (a stop box: Abort or Ignore; a message waited for: OK); the asking
// coroutine awaits the box's end meanwhile.

#include "platform/errors/errors.h"

#include <QMessageBox>
#include <functional>

namespace odv {

// The property a window sets (true) when a message box raised over it must not hide it: the box
// then stands below it, or above.
inline constexpr char kKeepInSight[] = "odvKeepInSight";

class DialogSink : public MessageSink {
public:
    DialogSink();

    void show(const ShownMessage& m) override;
    QCoro::Task<Answer> ask(ShownMessage m) override;

    // What happens when the operator closes a fatal message ("Press OK to end this
    // application") or answers Abort in a stop box; by default the application's event loop is ended with a failure code.
    // The error manager's fatal handler is called as soon as the box is shown, before OK, so
    // ending the program belongs here.
    void setFatalAction(std::function<void()> action) { m_fatalAction = std::move(action); }

private:
    static QMessageBox* makeBox(const ShownMessage& m);
    // Every box gets its buttons here: Yes and No read "Da" and "Ne".
    static void setButtons(QMessageBox& box, QMessageBox::StandardButtons buttons);
    std::function<void()> m_fatalAction;
};

} // namespace odv
