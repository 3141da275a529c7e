#include "platform/errors/dialogsink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cstdlib>

namespace odv {

DialogSink::DialogSink() : m_fatalAction([] { QCoreApplication::exit(EXIT_FAILURE); }) {}

namespace {
// The window a box belongs to, so that it stands in front of it: the active window, or else the
// program's main window, also while that is not shown yet (a message raised while the frame
// opens its tables would otherwise be a window of its own, and the frame shown after it would
// cover it).
QWidget* ownerOfBoxes()
{
    if (QWidget* w = QApplication::activeWindow()) return w;
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(w)) continue;
        if (w->isVisible()) return w;
        if (!main) main = w;
    }
    return main;
}
// A box raised over a window that shows work going on (a key rebuild's progress) stands beside
// it rather than over its middle, where it would hide what the work is doing: below it, or above
// where the screen has no room below. Such a window says so by the property kKeepInSight; it may
// be the box's owner or a window inside it (a child window of the program's frame).
void placeBox(QMessageBox& box)
{
    QWidget* owner = box.parentWidget() ? box.parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) return;
    QWidget* kept = owner->property(kKeepInSight).toBool() ? owner : nullptr;
    if (!kept) {
        const QList<QWidget*> inside = owner->findChildren<QWidget*>();
        for (auto it = inside.rbegin(); it != inside.rend() && !kept; ++it)
            if ((*it)->property(kKeepInSight).toBool() && (*it)->isVisible()) kept = *it;
    }
    if (!kept) return;
    const QRect shown = kept == owner ? owner->frameGeometry() : QRect(kept->mapToGlobal(QPoint(0, 0)), kept->size());
    box.adjustSize();
    const QSize size = box.size();
    const QScreen* screen = owner->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // Room for the box's own frame and title.
    const int gap = 8, frame = 40;
    int x = shown.center().x() - size.width() / 2;
    int y = shown.bottom() + 1 + gap;
    if (room.isValid()) {
        if (y + size.height() + frame > room.bottom() + 1) y = shown.top() - gap - frame - size.height();
        if (y < room.top()) return;   // no room above either: where Qt puts it
        x = std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    }
    box.move(x, y);
}

} // namespace

QMessageBox* DialogSink::makeBox(const ShownMessage& m)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (m.kind == MessageKind::Fatal || m.kind == MessageKind::Stop) icon = QMessageBox::Critical;
    else if (m.cautious) icon = QMessageBox::Warning;
    else if (m.kind == MessageKind::Question) icon = QMessageBox::Question;
    auto* box = new QMessageBox(icon, m.title, m.text, QMessageBox::NoButton, ownerOfBoxes());
    box->setTextFormat(Qt::PlainText);  // texts carry file names and driver texts, never markup
    return box;
}

void DialogSink::setButtons(QMessageBox& box, QMessageBox::StandardButtons buttons)
{
    box.setStandardButtons(buttons);
    // The questions are asked in Serbian and answered in it: the platform's own labels would be
    // English. The letters D and N answer as Alt+D and Alt+N do.
    if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("&Da"));
    if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("&Ne"));
}

void DialogSink::show(const ShownMessage& m)
{
    QMessageBox* box = makeBox(m);
    setButtons(*box, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    placeBox(*box);
    if (m.kind == MessageKind::Fatal) {
        QObject::connect(box, &QMessageBox::finished, box, [action = m_fatalAction](int) {
            if (action) action();
        });
    }
    box->open();
    box->raise();
}

QCoro::Task<Answer> DialogSink::ask(ShownMessage m)
{
    // A stop box, a message waited for, or else a question.
    if (m.kind != MessageKind::Stop && m.kind != MessageKind::Plain) m.kind = MessageKind::Question;
    const std::function<void()> fatalAction = m_fatalAction;
    QPointer<QMessageBox> box = makeBox(m);
    if (m.kind == MessageKind::Stop) {
        setButtons(*box, QMessageBox::Abort | QMessageBox::Ignore);
        // Escape must not end the program: Qt would take Abort (its reject role) for it.
        box->setDefaultButton(QMessageBox::Ignore);
        box->setEscapeButton(QMessageBox::Ignore);
    } else if (m.kind == MessageKind::Plain) {
        setButtons(*box, QMessageBox::Ok);
    } else {
        setButtons(*box, QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(m.cautious ? QMessageBox::No : QMessageBox::Yes);
    }
    // Not deleted on close: `finished` reaches this coroutine queued, through the box, and a box
    // already deleted by then would leave the question unanswered for ever. A box closed without
    // a button counts as the answer that changes nothing: No, Ignore, or OK.
    placeBox(*box);
    box->open();
    box->raise();
    co_await qCoro(box.data(), &QMessageBox::finished);
    const QMessageBox::StandardButton pressed = box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
    if (box) box->deleteLater();
    switch (m.kind) {
    case MessageKind::Stop:
        if (pressed != QMessageBox::Abort) co_return Answer::Ignore;
        // Abort ends the program, as OK on a fatal message does.
        if (fatalAction) fatalAction();
        co_return Answer::Abort;
    case MessageKind::Plain:
        co_return Answer::Ok;
    default:
        co_return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
}

} // namespace odv
