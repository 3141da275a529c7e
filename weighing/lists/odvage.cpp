/*
 * Builds the two weighing lists on one shared base, which sets up the tables, the number order,
 * the entry form, the row filter and the certificate printing. As a row is prepared, its partner
 * and crop names go into the related tables' buffers and its computed values into m_row; the
 * column texts, the icon and the displays under the list then read from those two places. The
 * constructors create the display labels under object names, and showRow finds them again by the
 * same names. BrowseOdvage also edits the certificate settings held in globals() and holds an
 * announcement from init to kill.
 */
#include "weighing/lists/odvage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>

#include "core/housekeeping/housekeeping.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/types/cp1250.h"
#include "weighing/forms/updateodvage.h"
#include "weighing/settings/podesibrojkopija.h"

namespace odv::weighing {

using namespace odv::ui;

namespace {

constexpr Qt::Alignment kCentred = Qt::AlignHCenter;

// The weighing's fields FormirajRedOdvage computes a row's values from.
const QStringList kRowFields{QStringLiteral("BRUTO"), QStringLiteral("TARA"), QStringLiteral("JUSNETO"), QStringLiteral("NETO"),
                             QStringLiteral("STATUS")};

// Strips any spaces around the formatted text, so the column's alignment or the label decides
// where the number sits.
QString shown(const Picture& picture, const Decimal& v)
{
    return picture.format(v).trimmed();
}

} // namespace

// ---- What both lists share -----------------------------------------------------------------

WeighingList::WeighingList(Context& context, const QString& procedureName) : ListWindow(context, procedureName, tables().ODV)
{
    setWindowTitle(QStringLiteral("ODVAGE"));
    setHelpId(QStringLiteral("BrowseOdvage"));
    addSortOrder(QStringLiteral("&1) Broj"), ODV_ByBroj, Locator::Step);
    // readWeighingNames fills the buffers of KUL, KOM and AKO for a prepared row; the name columns
    // and showRow take the names from there.
    useTable(tables().KUL);
    useTable(tables().KOM);
    useTable(tables().AKO);
    useTable(tables().VRS);
    setForm<UpdateOdvage>();
}

void WeighingList::addIconColumn()
{
    // The column keeps a reference to m_row, not a copy, so its icon follows whatever prepareRow
    // stored last. m_row has to stay a member that lives as long as the list.
    m_iconColumn = addWeighingIconColumn(*this, QString(), m_row);
}

void WeighingList::addPrintButtons(const QString& a4Label, const QString& inchLabel)
{
    // The button asks for the dispatcher by name when pressed, so a procedure registered after
    // this window was built is still found.
    m_printA4 = addButton(a4Label, [this]() { return print(a4Dispatcher()); }, true);
    m_printA4->setObjectName(QStringLiteral("printA4"));
    m_print12 = addButton(inchLabel, [this]() { return print(inchDispatcher()); }, true);
    m_print12->setObjectName(QStringLiteral("print12"));
}

// The object name is the only link between a display and the code that fills it: showRow looks the
// label up by it through valueDisplay. The width is a minimum, counted in zeros of the label's
// font, so 6 chars reserves the width of "000000".
QLabel* WeighingList::display(QHBoxLayout* row, const QString& prompt, const QString& name, int chars)
{
    if (!prompt.isEmpty()) row->addWidget(new QLabel(prompt, this));
    auto* value = new QLabel(this);
    value->setObjectName(name);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
    row->addWidget(value);
    return value;
}

// If another field is tested here, totalsFields must name it too, because a sort's pass may have
// read only the fields listed there.
bool WeighingList::filterRow()
{
    // Order items booked without weighing (status 2) are not weighings to work with here.
    return rec<Odvage>(table()).STATUS <= 1;
}

// Must have run for a row before its computed columns or icon are asked for, since they read m_row
// and do no computing themselves. The record is a reference into the table's buffer, so both calls
// work on the row that is loaded there now.
void WeighingList::prepareRow()
{
    const Odvage& o = rec<Odvage>(table());
    readWeighingNames(context(), o);
    m_row = FormirajRedOdvage(o);
}

RowStyle WeighingList::rowStyle()
{
    return weighingRowStyle(rec<Odvage>(table()));
}

// Clears m_row when no row is current, so rowValues does not go on reporting the last row that was
// shown. With a current row nothing is recomputed: showRow uses m_row as prepareRow left it.
void WeighingList::rowChanged()
{
    const bool any = model().currentRow() != nullptr;
    if (!any) m_row = OdvageRow{};
    showRow(any);
}

// The name is taken by value so that the coroutine owns it; a reference could outlive the button
// handler's temporary.
QCoro::Task<> WeighingList::print(QString procedure)
{
    // Kept here until the dispatcher has returned: it runs in this context, on this list's row.
    const Procedure dispatcher = ProcedureRegistry::find(procedure);
    // An unregistered name ends here, before the settings are read again.
    if (!dispatcher) {
        housekeeping::showProcedureNotDefined(procedure);
        co_return;
    }
    // A count that another workstation saved into ZERAR.INI since it was read here is the one the
    // certificate prints with: read now, and shown in the list's box.
    PrintSettingsInForce::instance().refresh();
    co_await dispatcher(context());
}

// ---- BrowseOdvage ----------------------------------------------------------------------------

BrowseOdvage::BrowseOdvage(Context& context) : WeighingList(context, QStringLiteral("BrowseOdvage"))
{
    store::Table& kul = context.table(tables().KUL);
    store::Table& ako = context.table(tables().AKO);
    const QString quality = QStringLiteral("KVALITET");
    // Static because the column's lambdas capture only `this` and go on using the picture after
    // the constructor has returned.
    static const Picture jus(QStringLiteral("@n-12.b"));

    addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"), kCentred).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), kCentred).withWidth(dialogUnits(*this, 37));
    // The text comes from KUL's buffer, while lookedUpBy states how the row reaches it: SH_KUL
    // matched through the key KUL_BySh_Kul. This is the same relation readWeighingNames follows,
    // and the two must stay in step.
    addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 105))
        .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
    addColumn(QStringLiteral("Vlaga"), QStringLiteral("VLAGA"), QStringLiteral("@n6`2b"), Qt::AlignRight)
        .inGroup(quality).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Prim."), QStringLiteral("PRIMESE"), QStringLiteral("@n6`2B"), Qt::AlignRight)
        .inGroup(quality).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Lom"), QStringLiteral("LOM"), QStringLiteral("@n6`2B"), Qt::AlignRight)
        .inGroup(quality).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Defekt"), QStringLiteral("DEFEKT"), QStringLiteral("@n6`2B"), Qt::AlignRight)
        .inGroup(quality).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("HL"), QStringLiteral("HEKTOLITAR"), QStringLiteral("@n6`2B"), Qt::AlignRight)
        .inGroup(quality).withWidth(dialogUnits(*this, 24));
    // Drawing reads m_row, but sorting recomputes from the record, because m_row need not belong
    // to the row being compared. kRowFields must therefore list each field FormirajRedOdvage
    // reads. For example, with both weights in, a JUSNETO of 14800.456 shows and sorts as
    // 14800.46; with TARA still 0 both give 0.
    addColumn(QStringLiteral("JUS"), [this] { return shown(jus, m_row.JusNeto); }, Qt::AlignRight)
        .withWidth(dialogUnits(*this, 41))
        .sortedAsNumber([this] { return FormirajRedOdvage(rec<Odvage>(table())).JusNeto.toDouble(); }, kRowFields);
    // This is the partner from DOVEZAO, read through AKO. The owner, from VLASNIK through KOM,
    // appears only under this list.
    addColumn(QStringLiteral("PREDAO/KUPAC"), FieldRef(ako, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 104))
        .lookedUpBy(FieldRef(table(), QStringLiteral("DOVEZAO")), AKO_BySh_Kom);
    addColumn(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s20"), Qt::AlignLeft).withWidth(dialogUnits(*this, 65));
    addColumn(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n-12.b"), Qt::AlignRight).withWidth(dialogUnits(*this, 41));
    addColumn(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n-12.b"), Qt::AlignRight).withWidth(dialogUnits(*this, 40));
    // Gross minus tare, not the stored NETO that the display below shows. BRUTO 24000.7 and TARA
    // 9000 give 15000, the fraction dropped; a missing weight gives 0.
    addColumn(QStringLiteral("Neto"), [this] { return shown(jus, Decimal::fromInt(m_row.Neto)); }, Qt::AlignRight)
        .withWidth(dialogUnits(*this, 43))
        .sortedAsNumber([this] { return double(FormirajRedOdvage(rec<Odvage>(table())).Neto); }, kRowFields);
    addIconColumn();

    // Under the list: the highlighted weighing's owner, driver, time, net and its difference.
    auto* first = new QHBoxLayout;
    display(first, QStringLiteral("VLASNIK:"), QStringLiteral("VLASNIK"), 26);
    first->addSpacing(12);
    display(first, QStringLiteral("VOZAČ:"), QStringLiteral("VOZAC"), 21);
    first->addSpacing(12);
    display(first, QStringLiteral("VREME:"), QStringLiteral("VREME"), 6);
    first->addStretch(1);
    belowList()->addLayout(first);
    auto* second = new QHBoxLayout;
    display(second, QStringLiteral("Neto:"), QStringLiteral("NETO"), 12);
    second->addSpacing(12);
    display(second, QStringLiteral("JUS:"), QStringLiteral("JUSNETO"), 12);
    second->addSpacing(12);
    // showRow looks for "Razloka" in this list, while Odvage640 uses "Razlika"; a name changed
    // here has to change in showRow as well.
    display(second, QStringLiteral("Razlika"), QStringLiteral("Razloka"), 8);
    display(second, QString(), QStringLiteral("ProcRazlika"), 7);
    second->addWidget(new QLabel(QStringLiteral("%"), this));
    second->addStretch(1);

    // The certificate settings: the copy count and the bonuses in kilograms, for every
    // certificate printed anywhere from now on; neither is saved.
    m_copies = addCertificateCopies(*this, second);
    second->addSpacing(12);
    m_bonuses = new QCheckBox(QStringLiteral("ISPIS BONIFIKACIJA U kg"), this);
    m_bonuses->setObjectName(QStringLiteral("IDUKILE"));
    // Set before the connection is made, so showing the current setting does not write it back.
    m_bonuses->setChecked(globals().IDUKILE != 0);
    connect(m_bonuses, &QCheckBox::toggled, this, [](bool on) { globals().IDUKILE = on ? 1 : 0; });
    second->addWidget(m_bonuses);
    belowList()->addLayout(second);

    addPrintButtons(QStringLiteral("ISPIS (A4)"), QStringLiteral("ISPIS (12\")"));
    setDesignedSize(dialogUnits(*this, 660), 440);
}

// Gives null for a name no label carries, and showRow uses the result unchecked.
QLabel* BrowseOdvage::valueDisplay(const QString& name) const
{
    return findChild<QLabel*>(name);
}

QCoro::Task<bool> BrowseOdvage::init()
{
    // Announced before the base init, so the announcement already holds while that call is
    // suspended. A failed init withdraws it at once; after a successful one, kill does.
    m_announced.emplace();
    const bool ok = co_await WeighingList::init();
    if (!ok) m_announced.reset();
    co_return ok;
}

void BrowseOdvage::opened()
{
    // The settings may have changed since the window was made (another window, the settings dialog).
    {
        // Without the blocker, a changed value would run the box's handler, which announces the
        // settings and moves the focus to the list.
        const QSignalBlocker quiet(m_copies);
        m_copies->setValue(globals().BrojKopija);
    }
    {
        // Blocked so that showing the setting cannot alter it: a stored 2 counts as on, and the
        // toggled handler would turn it into 1.
        const QSignalBlocker quiet(m_bonuses);
        m_bonuses->setChecked(globals().IDUKILE != 0);
    }
    WeighingList::opened();
}

void BrowseOdvage::kill()
{
    // The base closes first, so the announcement still stands during its kill.
    WeighingList::kill();
    m_announced.reset();
}

RowStyle BrowseOdvage::rowStyle()
{
    RowStyle s = WeighingList::rowStyle();
    // A colour from the base wins: a paid outbound row stays red, and teal is used only where no
    // text colour was set.
    if (!s.text.isValid() && rec<Odvage>(table()).PLACENO != 0) {
        // Marked in the form: teal, its highlight a teal bar.
        s.text = QColor(0, 128, 128);
        s.selectedBackground = QColor(0, 128, 128);
    }
    return s;
}

void BrowseOdvage::showRow(bool any)
{
    static const Picture time(QStringLiteral("@t1"));
    static const Picture neto(QStringLiteral("@n-12."));
    static const Picture jus(QStringLiteral("@n-12.b"));
    static const Picture razlika(QStringLiteral("@n-8.b"));
    static const Picture proc(QStringLiteral("@N-7`2B"));
    const Odvage& o = rec<Odvage>(table());
    store::Table& kom = context().table(tables().KOM);
    // The text is built before `any` is tested, so the record buffer is read even for an empty
    // list; `any` only decides whether the result is shown. NETO and JUSNETO are the stored
    // fields, while the differences come from m_row. With both weights in, NETO 15000 and JUSNETO
    // 14800.456 give a difference of -200 and a percentage of -1.33.
    auto set = [this, any](const QString& name, const QString& text) { valueDisplay(name)->setText(any ? text : QString()); };
    set(QStringLiteral("VLASNIK"), kom.isOpen() ? cp1250::rtrim(rec<Komit>(kom).NAZIV) : QString());
    set(QStringLiteral("VOZAC"), cp1250::rtrim(o.VOZAC));
    set(QStringLiteral("VREME"), time.formatTime(o.VREME).trimmed());
    set(QStringLiteral("NETO"), shown(neto, o.NETO));
    set(QStringLiteral("JUSNETO"), shown(jus, o.JUSNETO));
    set(QStringLiteral("Razloka"), shown(razlika, m_row.Razlika));
    set(QStringLiteral("ProcRazlika"), shown(proc, m_row.ProcRazlika));
}

// ---- Odvage640 -------------------------------------------------------------------------------

Odvage640::Odvage640(Context& context) : WeighingList(context, QStringLiteral("Odvage640"))
{
    store::Table& kul = context.table(tables().KUL);
    store::Table& kom = context.table(tables().KOM);
    // Static for the same reason as in BrowseOdvage: the lambda below outlives this constructor.
    static const Picture jus(QStringLiteral("@n-12b"));

    addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"), kCentred).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 83))
        .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
    addColumn(QStringLiteral("(JUS)"), [this] { return shown(jus, m_row.JusNeto); }, Qt::AlignRight)
        .withWidth(dialogUnits(*this, 39))
        .sortedAsNumber([this] { return FormirajRedOdvage(rec<Odvage>(table())).JusNeto.toDouble(); }, kRowFields);
    // The reverse of BrowseOdvage: here the owner has the column, and the delivering partner is
    // shown under the list.
    addColumn(QStringLiteral("Vlasnik"), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 81))
        .lookedUpBy(FieldRef(table(), QStringLiteral("VLASNIK")), KOM_BySh_Kom);
    addColumn(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s20"), Qt::AlignLeft).withWidth(dialogUnits(*this, 65));
    addColumn(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n-12b"), Qt::AlignRight).withWidth(dialogUnits(*this, 42));
    addColumn(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n-12b"), Qt::AlignRight).withWidth(dialogUnits(*this, 40));
    addIconColumn();

    auto* first = new QHBoxLayout;
    display(first, QStringLiteral("DATUM:"), QStringLiteral("DATUM"), 10);
    first->addSpacing(12);
    display(first, QStringLiteral("PREDAO:"), QStringLiteral("PREDAO"), 26);
    first->addStretch(1);
    belowList()->addLayout(first);
    auto* second = new QHBoxLayout;
    display(second, QStringLiteral("VOZAC:"), QStringLiteral("VOZAC"), 21);
    second->addSpacing(12);
    display(second, QStringLiteral("VREME:"), QStringLiteral("VREME"), 6);
    second->addStretch(1);
    belowList()->addLayout(second);

    // The quality measures of the highlighted row, each under its heading.
    auto* grid = new QGridLayout;
    // The two arrays run in parallel: entry i of `headings` stands above the value named by entry
    // i of `fields`. A new measure needs an entry in both, a higher loop limit, a later stretch
    // column and a line in showRow.
    const char* headings[] = {"VLAGA", "PRIM.", "LOM", "DEF.", "GSM", "HL"};
    const char* fields[] = {"VLAGA", "PRIMESE", "LOM", "DEFEKT", "GSM", "HEKTOLITAR"};
    for (int i = 0; i < 6; ++i) {
        auto* h = new QLabel(QString::fromLatin1(headings[i]), this);
        h->setAlignment(Qt::AlignCenter);
        grid->addWidget(h, 0, i);
        auto* v = new QLabel(this);
        v->setObjectName(QString::fromLatin1(fields[i]));
        v->setAlignment(Qt::AlignCenter);
        v->setMinimumWidth(v->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 7);
        grid->addWidget(v, 1, i);
    }
    // Column 6 is empty, just past the measures in 0 to 5; it takes the spare width and keeps them
    // together on the left.
    grid->setColumnStretch(6, 1);
    belowList()->addLayout(grid);

    auto* third = new QHBoxLayout;
    display(third, QStringLiteral("Razlika:"), QStringLiteral("Razlika"), 8);
    display(third, QString(), QStringLiteral("ProcRazlika"), 7);
    third->addWidget(new QLabel(QStringLiteral("%"), this));
    third->addSpacing(12);
    display(third, QStringLiteral("Neto:"), QStringLiteral("NETO"), 14);
    third->addSpacing(12);
    display(third, QStringLiteral("JUS:"), QStringLiteral("JUSNETO"), 14);
    third->addStretch(1);
    belowList()->addLayout(third);

    addPrintButtons(QStringLiteral("(A4)"), QStringLiteral("(12\")"));
    setDesignedSize(dialogUnits(*this, 420), 460);
}

QLabel* Odvage640::valueDisplay(const QString& name) const
{
    return findChild<QLabel*>(name);
}

void Odvage640::showRow(bool any)
{
    static const Picture date(QStringLiteral("@d5"));
    static const Picture time(QStringLiteral("@t1"));
    static const Picture measure(QStringLiteral("@n6.2B"));
    static const Picture razlika(QStringLiteral("@n-8.0b"));
    static const Picture proc(QStringLiteral("@n-7.2b"));
    static const Picture amount(QStringLiteral("@n-14.2"));
    const Odvage& o = rec<Odvage>(table());
    store::Table& ako = context().table(tables().AKO);
    // As in BrowseOdvage, each name passed must match a label made in the constructor, either by
    // display or by the grid loop.
    auto set = [this, any](const QString& name, const QString& text) { valueDisplay(name)->setText(any ? text : QString()); };
    set(QStringLiteral("DATUM"), date.formatDate(o.DATUM).trimmed());
    set(QStringLiteral("PREDAO"), ako.isOpen() ? cp1250::rtrim(rec<AKomit>(ako).NAZIV) : QString());
    set(QStringLiteral("VOZAC"), cp1250::rtrim(o.VOZAC));
    set(QStringLiteral("VREME"), time.formatTime(o.VREME).trimmed());
    set(QStringLiteral("VLAGA"), shown(measure, o.VLAGA));
    set(QStringLiteral("PRIMESE"), shown(measure, o.PRIMESE));
    set(QStringLiteral("LOM"), shown(measure, o.LOM));
    set(QStringLiteral("DEFEKT"), shown(measure, o.DEFEKT));
    set(QStringLiteral("GSM"), shown(measure, o.GSM));
    set(QStringLiteral("HEKTOLITAR"), shown(measure, o.HEKTOLITAR));
    set(QStringLiteral("Razlika"), shown(razlika, m_row.Razlika));
    set(QStringLiteral("ProcRazlika"), shown(proc, m_row.ProcRazlika));
    set(QStringLiteral("NETO"), shown(amount, o.NETO));
    set(QStringLiteral("JUSNETO"), shown(amount, o.JUSNETO));
}

} // namespace odv::weighing
