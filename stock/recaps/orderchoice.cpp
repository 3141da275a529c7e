/*
 * Asks the operator for one of several orders and hands its text back to a waiting coroutine.
 * chooseOrder() and the window share one string: accept() fills it and finishes as completed,
 * while Cancel and Escape finish as cancelled and leave it empty. The string is read only after a
 * completed finish.
 */
#include "stock/recaps/orderchoice.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/uihelpers/enterkeynavigator.h"

namespace odv::stock {

IzborRedosleda::IzborRedosleda(ui::Context& context, const QString& items, std::shared_ptr<QString> chosen)
    : ProcedureWindow(context, QStringLiteral("IzborRedosleda")), m_chosen(std::move(chosen))
{
    setWindowTitle(QStringLiteral("Select the Order"));
    setDialog();
    auto* prompt = new QLabel(QStringLiteral("Select the order to process the data."), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("Orders"));
    // "A|B" gives two rows; an empty string still gives one blank row, since split() keeps empty
    // parts.
    m_list->addItems(items.split(QLatin1Char('|')));
    if (m_list->count()) m_list->setCurrentRow(0);
    prompt->setBuddy(m_list);

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setToolTip(QStringLiteral("Accept data and close the window"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setToolTip(QStringLiteral("Cancel operation"));
    m_ok->setAutoDefault(true);
    m_cancel->setAutoDefault(true);
    uihelpers::excludeFromEnterNavigation(m_ok);
    uihelpers::excludeFromEnterNavigation(m_cancel);
    // Enter on the list takes the highlighted order, as OK does.
    uihelpers::excludeFromEnterNavigation(m_list);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    setTabOrder(m_list, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(ui::RequestCancelled); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // One double click can raise this signal as well as itemDoubleClicked; the isFinished() test
    // in accept() drops the second call.
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    m_list->setFocus();
}

void IzborRedosleda::accept()
{
    if (isFinished()) return;
    const QListWidgetItem* item = m_list->currentItem();
    if (!item) return;
    *m_chosen = item->text();
    // Comes after the text is stored, as the waiting caller reads it once the window has finished.
    finish(ui::RequestCompleted);
}

void IzborRedosleda::keyPressEvent(QKeyEvent* e)
{
    // Only a bare Escape cancels; with a modifier it goes to the base class like other keys.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        finish(ui::RequestCancelled);
        return;
    }
    ProcedureWindow::keyPressEvent(e);
}

QCoro::Task<std::optional<QString>> chooseOrder(ui::Context& context, QString items)
{
    // The window deletes itself when it ends, so the text lives in a string both sides own.
    auto chosen = std::make_shared<QString>();
    const uint8_t r = co_await context.call(new IzborRedosleda(context, items, chosen));
    if (r != ui::RequestCompleted) co_return std::nullopt;
    co_return *chosen;
}

} // namespace odv::stock
