#include "core/frame/unosperioda.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/startup/globals.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "platform/errors/errors.h"
#include "platform/types/picture.h"
#include "platform/ui/formwindow.h"

namespace odv::frame {

namespace {
const Picture& datePicture()
{
    static const Picture p(QStringLiteral("@d5"));
    return p;
}

// The date as the field shows it: the dialog's picture, or the year in four digits where two would
// read back as another century (9999 is no 1999).
QString shownDate(DayNumber d)
{
    static const Picture fourDigits(QStringLiteral("@d6"));
    const QString shown = datePicture().formatDate(d).trimmed();
    if (d == 0 || datePicture().parseDate(shown) == d) return shown;
    return fourDigits.formatDate(d).trimmed();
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

PeriodFields::PeriodFields(ui::ProcedureWindow& dialog, DayNumber from, DayNumber to)
    : QObject(&dialog), m_dialog(dialog), m_fromValue(from), m_toValue(to)
{
    m_from = new QLineEdit(shownDate(m_fromValue), &dialog);
    m_from->setObjectName(QStringLiteral("OdDatuma"));
    m_to = new QLineEdit(shownDate(m_toValue), &dialog);
    m_to->setObjectName(QStringLiteral("DoDatuma"));
    for (QLineEdit* e : {m_from, m_to}) {
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 16);
        e->installEventFilter(this);
    }
}

void PeriodFields::passOver(QPushButton* cancel, QPushButton* ok)
{
    m_cancel = cancel;
    m_ok = ok;
}

bool PeriodFields::accept(QLineEdit* field)
{
    DayNumber& value = field == m_from ? m_fromValue : m_toValue;
    if (value != 0 && field->text() == shownDate(value)) return true;
    // An empty field is no period: the lists built on it would be empty with nothing said.
    const std::optional<DayNumber> d = datePicture().parseDate(field->text());
    if (d && *d != 0) {
        value = *d;
        field->setText(shownDate(value));
        return true;
    }
    ui::refuseTyped(field == m_from ? QStringLiteral("Od datuma") : QStringLiteral("do datuma"), field->text(),
                    ui::dateAccepts(datePicture()));
    refocus(field);
    return false;
}

bool PeriodFields::inOrder()
{
    if (m_fromValue <= m_toValue) return true;
    QApplication::beep();
    ErrorManager::instance().message(QStringLiteral("Neispravan unos"),
                                     QStringLiteral("Neispravna vrednost u polju \"do datuma\": \"%1\".\n"
                                                    "Datum od (%2) je posle datuma do (%1).")
                                         .arg(m_to->text(), m_from->text()));
    refocus(m_to);
    return false;
}

void PeriodFields::refocus(QLineEdit* field)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

bool PeriodFields::take()
{
    return accept(m_from) && accept(m_to) && inOrder();
}

bool PeriodFields::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusOut && (watched == m_from || watched == m_to) && !m_dialog.isFinished()
        && m_dialog.isEnabled()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // The dialog losing the focus as a whole (another window, a message box) is no leaving.
        const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        const QWidget* to = QApplication::focusWidget();
        const bool passedOver = (m_cancel && to == m_cancel) || (m_ok && to == m_ok && reason == Qt::MouseFocusReason);
        if (leaving && !passedOver) {
            // The end is held against the start when the operator goes on from it, not when he
            // goes back to mend the start.
            if (accept(static_cast<QLineEdit*>(watched)) && watched == m_to && to != m_from) inOrder();
        }
    }
    return QObject::eventFilter(watched, e);
}

UnosPerioda::UnosPerioda(ui::Context& c) : ProcedureWindow(c, QStringLiteral("UnosPerioda"))
{
    setWindowTitle(QStringLiteral("UNESI PERIOD ZA PREGLED"));
    setDialog();
    m_period = new PeriodFields(*this, globals().OdDatuma, globals().DoDatuma);
    QLineEdit* from = m_period->from();
    QLineEdit* to = m_period->to();

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setToolTip(QStringLiteral("Accept operation"));
    m_ok->setStatusTip(QStringLiteral("Accept Operation"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setToolTip(QStringLiteral("Cancel Operation"));
    m_cancel->setStatusTip(QStringLiteral("Cancel Operation"));
    m_period->passOver(m_cancel, m_ok);
    // Enter on a button presses it; the navigation keys leave the two buttons alone.
    m_ok->setAutoDefault(true);
    m_cancel->setAutoDefault(true);
    uihelpers::excludeFromEnterNavigation(m_ok);
    uihelpers::excludeFromEnterNavigation(m_cancel);

    auto* grid = new QGridLayout;
    QLabel* fromPrompt = boldPrompt(QStringLiteral("Od datuma"), this);
    fromPrompt->setBuddy(from);
    QLabel* toPrompt = boldPrompt(QStringLiteral("do datuma"), this);
    toPrompt->setBuddy(to);
    grid->addWidget(fromPrompt, 0, 0);
    grid->addWidget(from, 0, 1);
    grid->addWidget(toPrompt, 0, 2);
    grid->addWidget(to, 0, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setTabOrder(from, to);
    setTabOrder(to, m_ok);
    setTabOrder(m_ok, m_cancel);

    // Enter in a date field moves on to the next field (also where the window's helpers are not
    // attached; where they are, the focus lands on the same field); leaving the field checks it.
    connect(from, &QLineEdit::returnPressed, to, [to] { to->setFocus(Qt::TabFocusReason); });
    connect(to, &QLineEdit::returnPressed, m_ok, [this] { m_ok->setFocus(Qt::TabFocusReason); });
    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(ui::RequestCancelled); });
    from->setFocus();
}

void UnosPerioda::ok()
{
    if (isFinished() || !m_period->take()) return;
    globals().OdDatuma = m_period->fromValue();
    globals().DoDatuma = m_period->toValue();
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
