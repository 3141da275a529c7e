#include "core/frame/unosperioda.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/startup/globals.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "platform/types/picture.h"

namespace odv::frame {

namespace {
const Picture& datePicture()
{
    static const Picture p(QStringLiteral("@d5"));
    return p;
}

QLabel* boldPrompt(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    l->setFont(f);
    return l;
}
} // namespace

UnosPerioda::UnosPerioda(ui::Context& c) : ProcedureWindow(c, QStringLiteral("UnosPerioda"))
{
    setWindowTitle(QStringLiteral("UNESI PERIOD ZA PREGLED"));
    m_fromValue = globals().OdDatuma;
    m_toValue = globals().DoDatuma;

    m_from = new QLineEdit(datePicture().formatDate(m_fromValue).trimmed(), this);
    m_from->setObjectName(QStringLiteral("OdDatuma"));
    m_to = new QLineEdit(datePicture().formatDate(m_toValue).trimmed(), this);
    m_to->setObjectName(QStringLiteral("DoDatuma"));
    for (QLineEdit* e : {m_from, m_to}) e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 16);

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setToolTip(QStringLiteral("Accept operation"));
    m_ok->setStatusTip(QStringLiteral("Accept Operation"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setToolTip(QStringLiteral("Cancel Operation"));
    m_cancel->setStatusTip(QStringLiteral("Cancel Operation"));
    // Enter on a button presses it; the navigation keys leave the two buttons alone.
    m_ok->setAutoDefault(true);
    m_cancel->setAutoDefault(true);
    uihelpers::excludeFromEnterNavigation(m_ok);
    uihelpers::excludeFromEnterNavigation(m_cancel);

    auto* grid = new QGridLayout;
    QLabel* fromPrompt = boldPrompt(QStringLiteral("Od datuma"), this);
    fromPrompt->setBuddy(m_from);
    QLabel* toPrompt = boldPrompt(QStringLiteral("do datuma"), this);
    toPrompt->setBuddy(m_to);
    grid->addWidget(fromPrompt, 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(toPrompt, 0, 2);
    grid->addWidget(m_to, 0, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_from, &QLineEdit::editingFinished, this, [this] { acceptField(m_from, m_fromValue); });
    connect(m_to, &QLineEdit::editingFinished, this, [this] { acceptField(m_to, m_toValue); });
    // Enter in a date field moves on to the next field (also where the window's helpers are not
    // attached; where they are, the focus lands on the same field).
    connect(m_from, &QLineEdit::returnPressed, m_to, [this] { m_to->setFocus(Qt::TabFocusReason); });
    connect(m_to, &QLineEdit::returnPressed, m_ok, [this] { m_ok->setFocus(Qt::TabFocusReason); });
    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(ui::RequestCancelled); });
    m_from->setFocus();
}

void UnosPerioda::acceptField(QLineEdit* field, DayNumber& value)
{
    if (const std::optional<DayNumber> d = datePicture().parseDate(field->text())) value = *d;
    field->setText(datePicture().formatDate(value).trimmed());
}

void UnosPerioda::ok()
{
    acceptField(m_from, m_fromValue);
    acceptField(m_to, m_toValue);
    globals().OdDatuma = m_fromValue;
    globals().DoDatuma = m_toValue;
    finish(ui::RequestCompleted);
}

QCoro::Task<bool> askPeriodFirst(ui::Context& ctx)
{
    const uint8_t r = co_await ctx.call(new UnosPerioda(ctx));
    if (r != ui::RequestCompleted) co_return false;
    ctx.GlobalRequest = ui::NoRequest;
    ctx.GlobalResponse = ui::NoResponse;
    co_return true;
}

} // namespace odv::frame
