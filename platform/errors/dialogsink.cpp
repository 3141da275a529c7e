#include "platform/errors/dialogsink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QCoro/QCoroSignal>

#include <cstdlib>

namespace odv {

DialogSink::DialogSink() : m_fatalAction([] { QCoreApplication::exit(EXIT_FAILURE); }) {}

QMessageBox* DialogSink::makeBox(const ShownMessage& m)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (m.kind == MessageKind::Fatal) icon = QMessageBox::Critical;
    else if (m.cautious) icon = QMessageBox::Warning;
    else if (m.kind == MessageKind::Question) icon = QMessageBox::Question;
    auto* box = new QMessageBox(icon, m.title, m.text, QMessageBox::NoButton, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);  // texts carry file names and driver texts, never markup
    return box;
}

void DialogSink::show(const ShownMessage& m)
{
    QMessageBox* box = makeBox(m);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (m.kind == MessageKind::Fatal) {
        QObject::connect(box, &QMessageBox::finished, box, [action = m_fatalAction](int) {
            if (action) action();
        });
    }
    box->open();
}

QCoro::Task<Answer> DialogSink::ask(ShownMessage m)
{
    m.kind = MessageKind::Question;
    QPointer<QMessageBox> box = makeBox(m);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(m.cautious ? QMessageBox::No : QMessageBox::Yes);
    // Not deleted on close: `finished` reaches this coroutine queued, through the box, and a box
    // already deleted by then would leave the question unanswered for ever. A question closed
    // without Yes (Escape, the title bar) counts as No, the answer that changes nothing.
    box->open();
    co_await qCoro(box.data(), &QMessageBox::finished);
    if (!box) co_return Answer::No;
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    box->deleteLater();
    co_return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

} // namespace odv
