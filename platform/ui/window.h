#pragma once
// The base of every window of the program: one procedure with its window.
//
// run() is the procedure: it takes the request from the context, runs init() (which may ask
// questions and may refuse to open the window), shows the window (an MDI child of the frame, or a
// top-level window in tests), restores its geometry from "Odvage.INI" under the procedure name,
// and awaits its end; then kill(), the geometry is saved, the procedure name popped, and the
// response is left in the context's GlobalResponse.

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "platform/ui/context.h"

class QMdiArea;
class QMdiSubWindow;

namespace odv::ui {

// Posted by every window to itself when it has opened: it then moves onto the visible desktop.
inline constexpr QEvent::Type VisibleOnDesktopEvent = static_cast<QEvent::Type>(QEvent::User + 450);

// A width designed in dialog units: a quarter of the width of a digit in the widget's font (the
// average character of the fonts the layouts were designed for, as wide as their digits).
int dialogUnits(const QWidget& w, int units);

// Puts `dialog` into the frame's area as a dialog: a child with its own frame and title (no
// maximise or minimise), at its designed size and centred in the area.
// The children behind it keep their state: a maximised list stays maximised while the dialog is
// shown and after it has gone (the area would otherwise maximise the child it activates next to
// a maximised one, and restore that one). Without `closeBox` the title has no close button (a
// progress window ends with its work). Returns the child holding the dialog.
QMdiSubWindow* addDialogSubWindow(QMdiArea& area, QWidget& dialog, bool closeBox = true);
// Gives a dialog's child its designed size and centres it in its area.
void centreDialog(QMdiSubWindow& sub);
// The activation comes back to the window the operator was using when a child goes, not to
// whichever child the area would pick next (carrying a maximised state over to it):
// followActivation() remembers, whenever `sub` is activated over another child, how that child
// was left (maximised or not, and its focused field); call it before `sub` is added to the area.
// returnActivation(), called before an active `sub` is hidden for good, activates the child that
// was active before it, in the state it was left in, with the focus where it was. A window in the
// middle of its own activation (the area hides and shows it as it changes its size) is not ending,
// so hiding alone does not return the activation.
void followActivation(QMdiArea& area, QMdiSubWindow& sub);
void returnActivation(QMdiSubWindow& sub);

class ProcedureWindow : public QWidget {
    Q_OBJECT
    friend class Context;
public:
    ProcedureWindow(Context& context, const QString& procedureName, QWidget* parent = nullptr);
    ~ProcedureWindow() override;

    Context& context() { return m_context; }
    QString procedureName() const { return m_procedure; }
    uint8_t request() const { return m_request; }
    uint8_t response() const { return m_response; }
    void setResponse(uint8_t r) { m_response = r; }
    bool isOpen() const { return m_open; }
    // The window has been told to end (its response stands); work resumed after an await stops here.
    bool isFinished() const { return m_finished; }
    // Forms, dialogs and report progress windows move the focus with Enter; lists do not.
    virtual bool usesEnterNavigation() const { return true; }
    // A dialog (a period, a choice, a progress window) opens framed at its designed size, centred
    // over the other windows, whatever size and state it had last time; Escape closes it as its
    // close box does.
    bool isDialog() const { return m_dialog; }
    void setDialog(bool on = true) { m_dialog = on; }
    // The window with its frame: the MDI child, or the window itself when it is top-level.
    QWidget* outerWindow();

    // The procedure. Do not call twice.
    QCoro::Task<uint8_t> run();
    // Ends the window with a response (buttons, the close box, the program closing down).
    void finish(uint8_t response);
    // The program closes down: close as cancelled without asking.
    virtual void closeCancelled();

    // Called by the context while this window waits for a window it called.
    void setCalling(bool waiting);
    // The window it called has ended: this one is the active window again, maximised when it
    // was when it called, with the focus where it was.
    void reactivate(bool maximized);

    // The frame's navigation toolbar, buttons 3001 to 3013 (3001 insert, 3002 change, 3003 delete,
    // 3004 select, 3005 last page, 3006 first page, 3007 next page, 3008 prior page, 3009 next
    // record, 3010 prior record, 3011 locate, 3012 previous value, 3013 help), forwarded to the
    // active child window. With `perform` false: whether the button applies to this window now
    // (the frame enables the button accordingly); with `perform` true: do what it asks and return
    // whether it was done. By default no button applies.
    virtual bool toolbarAction(int button, bool perform)
    {
        Q_UNUSED(button);
        Q_UNUSED(perform);
        return false;
    }

signals:
    void ended(int response);

protected:
    // The window's own initialisation before it is shown; false keeps it closed (response 2
    // unless init set one).
    virtual QCoro::Task<bool> init();
    // After the window has been shown and its geometry restored.
    virtual void opened() {}
    // Before the window goes (the geometry is saved after this).
    virtual void kill() {}
    // The operator asked to close the window (close box, Escape); forms ask first.
    virtual void closeRequested() { finish(RequestCancelled); }

    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restoreGeometry();
    void saveGeometry();

    Context& m_context;
    QString m_procedure;
    uint8_t m_request = NoRequest;
    uint8_t m_response = NoResponse;
    bool m_open = false;
    bool m_finished = false;
    bool m_running = false;
    bool m_dialog = false;
    QPointer<QMdiSubWindow> m_sub;
    // The window that called this one (same context): usable again before this one goes, so that
    // the activation can return to it.
    QPointer<ProcedureWindow> m_caller;
};

} // namespace odv::ui
