/*
 * Shows the weighings behind one row of the stock, as three variants of one list window: by owner
 * and partner, by owner, or by partner. The level in the configuration picks the sort key, the
 * number of key fields held fixed, and the stock table whose current record supplies the codes.
 * primeRange() copies those codes into the Odvage buffer, filterRow() drops unwanted records, and
 * prepareRow() computes m_row, which the quantity column and rowChanged() read. The stock record
 * must therefore stand on the caller's row when the window opens. Printing passes the highlighted
 * weighing on through the same buffer.
 */
#include "stock/balances/drilldown.h"

#include "stock/figures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <array>

#include "core/housekeeping/housekeeping.h"
#include "core/tables/tables.h"
#include "platform/types/cp1250.h"
#include "platform/types/picture.h"

namespace odv::stock {

using namespace odv::ui;

namespace {

using L = StockLevel;

// What differs between the three lists; the key and range follow from the level.
const std::array<DrillDownConfig, 3> kConfigs = {{
    {"BrowsePOdvage", "ODVAGE VLASNIK-PREDAO/KUPAC", L::OwnerPartner, false},
    {"VidiVOdvage", "ODVAGE VLASNIKA", L::Owner, false},
    {"VidiPOdvage", "ODVAGE PREDAO/KUPAC", L::Partner, true},
}};

QString shown(const Picture& p, const Decimal& v)
{
    // Any blanks the picture leaves around the number are cut, so the column's own alignment
    // places the digits.
    return showWhole(p, v).trimmed();
}

} // namespace

// The comparison is case-sensitive. An unknown name gets the first entry, the owner and partner
// list, because a reference has to refer to something; it points into the static table and stays
// valid.
const DrillDownConfig& drillDownConfig(const QString& procedure)
{
    for (const DrillDownConfig& c : kConfigs)
        if (procedure == QLatin1String(c.procedure)) return c;
    return kConfigs.front();
}

// Returns null for a level that has no list, so the caller must test the result before using it.
const DrillDownConfig* drillDownFor(StockLevel level)
{
    for (const DrillDownConfig& c : kConfigs)
        if (c.level == level) return &c;
    return nullptr;
}

// `build` may be null: filterRow() then checks no dates. Shared ownership keeps the build alive as
// long as this window needs its period.
WeighingDrillDown::WeighingDrillDown(Context& context, const DrillDownConfig& config, std::shared_ptr<const StockBuild> build)
    : ListWindow(context, QString::fromLatin1(config.procedure), tables().ODV), m_config(config), m_build(std::move(build))
{
    setWindowTitle(QString::fromUtf8(config.caption));
    store::Table& odv = table();
    // Within the row's codes: by date (and number) for an owner's weighings; a partner's come by
    // crop, then date.
    switch (config.level) {
    // The count given to withRange() must match the codes primeRange() fills for the same level:
    // three here (SH_KUL, VLASNIK, DOVEZAO), two for an owner, one for a partner. Change both
    // together.
    case L::OwnerPartner:
        addSortOrder(QStringLiteral("&1) Broj"), ODV_Po_Vlasniku_Predao, Locator::Step).withRange(3).withLocatorField(FieldRef(odv, QStringLiteral("DATUM")).field);
        break;
    case L::Owner:
        addSortOrder(QStringLiteral("&1) Broj"), ODV_ByVlasnik, Locator::Step).withRange(2).withLocatorField(FieldRef(odv, QStringLiteral("DATUM")).field);
        break;
    default:
        addSortOrder(QStringLiteral("&1) Broj"), ODV_ByDovezao, Locator::Step).withRange(1).withLocatorField(FieldRef(odv, QStringLiteral("SH_KUL")).field);
        break;
    }
    // KUL and KOM supply the two name columns, AKO the PREDAO label that rowChanged() fills.
    useTable(tables().KUL);
    useTable(tables().KOM);
    useTable(tables().AKO);
    useTable(tables().VRS);

    store::Table& kul = context.table(tables().KUL);
    store::Table& kom = context.table(tables().KOM);
    const QString quality = QStringLiteral("KVALITET");
    // Static, because the quantity column's lambda uses it without capturing it, long after the
    // constructor has returned.
    static const Picture jus(QStringLiteral("@n-12b"));
    showWhole(addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"), Qt::AlignHCenter),
              fontMetrics().horizontalAdvance(QLatin1Char('0')));
    addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), Qt::AlignHCenter);
    addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"))
        .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
    addColumn(QStringLiteral("U/I"), QStringLiteral("DP"), QStringLiteral("@s5"));
    addColumn(QStringLiteral("Vlaga"), QStringLiteral("VLAGA"), QStringLiteral("@n6.2b"), Qt::AlignRight).inGroup(quality);
    addColumn(QStringLiteral("Prim."), QStringLiteral("PRIMESE"), QStringLiteral("@n6.2B"), Qt::AlignRight).inGroup(quality);
    addColumn(QStringLiteral("Lom"), QStringLiteral("LOM"), QStringLiteral("@n6.2B"), Qt::AlignRight).inGroup(quality);
    addColumn(QStringLiteral("Defekt"), QStringLiteral("DEFEKT"), QStringLiteral("@n6.2B"), Qt::AlignRight).inGroup(quality);
    addColumn(QStringLiteral("GSM"), QStringLiteral("GSM"), QStringLiteral("@n6.2B"), Qt::AlignRight).inGroup(quality);
    addColumn(QStringLiteral("HL"), QStringLiteral("HEKTOLITAR"), QStringLiteral("@n6.2B"), Qt::AlignRight).inGroup(quality);
    // The cell text comes from m_row, while the sort value is computed afresh from the record in
    // the buffer, so sorting doesn't depend on prepareRow() having run for that record.
    addColumn(QStringLiteral("Kolicina (JUS)"), [this] { return shown(jus, m_row.JusNeto); }, Qt::AlignRight)
        .sortedAsNumber([this] { return weighing::FormirajRedOdvage(rec<Odvage>(table())).JusNeto.toDouble(); },
                        {QStringLiteral("BRUTO"), QStringLiteral("TARA"), QStringLiteral("JUSNETO"), QStringLiteral("NETO"),
                         QStringLiteral("STATUS")});
    addColumn(QStringLiteral("Vlasnik"), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25"))
        .lookedUpBy(FieldRef(table(), QStringLiteral("VLASNIK")), KOM_BySh_Kom);
    addColumn(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s20"));
    addColumn(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n-12b"), Qt::AlignRight);
    addColumn(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n-12b"), Qt::AlignRight);
    m_iconColumn = weighing::addWeighingIconColumn(*this, QStringLiteral("I"), m_row);
    setSortHeader(true);
    setButtonVisible(SelectButton, false);
    setButtonsNeedRow(true);

    // Beside the list: the highlighted weighing's difference, nets, partner and time, and the
    // names of the stock row.
    auto display = [this](QHBoxLayout* row, const QString& prompt, const QString& name, int chars) {
        // The percentage has no prompt of its own: it follows the difference and is closed by a
        // separate "%" label.
        if (!prompt.isEmpty()) row->addWidget(new QLabel(prompt, this));
        auto* v = new QLabel(this);
        // valueDisplay() finds the label by this name, so the spelling must agree with the one
        // used in init() and rowChanged(), "Razloka" included.
        v->setObjectName(name);
        v->setMinimumWidth(v->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
        row->addWidget(v);
    };
    auto* first = new QHBoxLayout;
    display(first, QStringLiteral("Razlika"), QStringLiteral("Razloka"), 8);
    display(first, QString(), QStringLiteral("ProcRazlika"), 7);
    first->addWidget(new QLabel(QStringLiteral("%"), this));
    first->addSpacing(12);
    display(first, QStringLiteral("Neto:"), QStringLiteral("NETO"), 14);
    display(first, QStringLiteral("JUS:"), QStringLiteral("JUSNETO"), 14);
    first->addStretch(1);
    belowList()->addLayout(first);
    auto* second = new QHBoxLayout;
    display(second, QStringLiteral("ROBU PREDAO:"), QStringLiteral("PREDAO"), 26);
    display(second, QStringLiteral("VREME:"), QStringLiteral("VREME"), 6);
    second->addStretch(1);
    belowList()->addLayout(second);
    auto* third = new QHBoxLayout;
    // An owner's list has no PARTNER label and a partner's has no VLASNIK label; init() skips the
    // one that was not created.
    if (config.level != L::Partner) display(third, QStringLiteral("VLASNIK:"), QStringLiteral("VLASNIK"), 26);
    if (config.level != L::Owner) display(third, QStringLiteral("PREDAO/KUPAC:"), QStringLiteral("PARTNER"), 26);
    third->addStretch(1);
    m_copies = weighing::addCertificateCopies(*this, third);
    belowList()->addLayout(third);

    m_printA4 = addButton(QStringLiteral("ISPIS (A4)"), [this] { return print(QStringLiteral("IspisPotvrdeA4")); }, true);
    m_print12 = addButton(QStringLiteral("ISPIS (12\")"), [this] { return print(QStringLiteral("IspisPotvrde12")); }, true);
    // The width follows the font: with digits 8 pixels wide, 640 units give 640 * 8 / 4 = 1280.
    // The height is passed as it is.
    setDesignedSize(dialogUnits(*this, 640), 420);
}

QLabel* WeighingDrillDown::valueDisplay(const QString& name) const
{
    return findChild<QLabel*>(name);
}

QCoro::Task<bool> WeighingDrillDown::init()
{
    // Set before the base init() runs, and given up again if that refuses or when kill() ends the
    // window.
    m_announced.emplace();
    {
        // Loading the stored number of copies must not look like an edit by the operator:
        // valueChanged stays silent until the end of this block.
        const QSignalBlocker quiet(m_copies);
        m_copies->setValue(globals().BrojKopija);
    }
    const bool ok = co_await ListWindow::init();
    if (!ok) m_announced.reset();
    if (ok) {
        // All three buffers are bound, but only the one belonging to the level is read for the
        // labels. These names are set once here; rowChanged() leaves them alone.
        const VVSTANJE& vv = rec<VVSTANJE>(context().table(tables().VVST));
        const VPSTANJE& vp = rec<VPSTANJE>(context().table(tables().VPST));
        const VKSTANJE& vk = rec<VKSTANJE>(context().table(tables().VKST));
        if (QLabel* l = valueDisplay(QStringLiteral("VLASNIK")))
            l->setText(cp1250::rtrim(m_config.level == L::OwnerPartner ? vp.NAZIVV : vv.NAZIVV));
        if (QLabel* l = valueDisplay(QStringLiteral("PARTNER")))
            l->setText(cp1250::rtrim(m_config.level == L::OwnerPartner ? vp.NAZIVP : vk.NAZIVV));
    }
    co_return ok;
}

// run() calls this even when init() refused; m_announced is already empty then and the second
// reset changes nothing.
void WeighingDrillDown::kill()
{
    ListWindow::kill();
    m_announced.reset();
}

bool WeighingDrillDown::filterRow()
{
    // Weighings and rejected loads; never an order item booked without weighing.
    const Odvage& o = rec<Odvage>(table());
    // A STATUS of 0 or 1 stays in the list, 2 and above is dropped.
    if (o.STATUS > 1) return false;
    // The partner's weighings of the period the stock was built for.
    if (m_config.inPeriod && m_build && (o.DATUM < m_build->od || o.DATUM > m_build->doDatuma)) return false;
    // Both ends of the period belong to it: a partner's weighing dated exactly `od` or `doDatuma`
    // is kept.
    return true;
}

void WeighingDrillDown::prepareRow()
{
    const Odvage& o = rec<Odvage>(table());
    weighing::readWeighingNames(context(), o);
    // One m_row serves the whole list and is overwritten with each record prepared, so it must be
    // read before the next one is.
    m_row = weighing::FormirajRedOdvage(o);
}

// Fills the fixed part of the key in the Odvage buffer. The codes are read from the stock table's
// buffer at each call, not kept in the window, so that record must still be the selected one.
void WeighingDrillDown::primeRange()
{
    // The codes of the stock row the caller selected, compared as the key compares them.
    Odvage& o = rec<Odvage>(table());
    switch (m_config.level) {
    case L::OwnerPartner: {
        const VPSTANJE& r = rec<VPSTANJE>(context().table(tables().VPST));
        o.SH_KUL = r.SH_KUL;
        o.VLASNIK = r.VLASNIK;
        o.DOVEZAO = r.DOVEZAO;
        break;
    }
    case L::Owner: {
        const VVSTANJE& r = rec<VVSTANJE>(context().table(tables().VVST));
        o.VLASNIK = r.VLASNIK;
        o.SH_KUL = r.SH_KUL;
        break;
    }
    default:
        // DOVEZAO alone is set, in step with withRange(1): the partner's weighings of every crop
        // are in range.
        o.DOVEZAO = rec<VKSTANJE>(context().table(tables().VKST)).DOVEZAO;
        break;
    }
}

RowStyle WeighingDrillDown::rowStyle()
{
    return weighing::weighingRowStyle(rec<Odvage>(table()));
}

void WeighingDrillDown::rowChanged()
{
    static const Picture razlika(QStringLiteral("@n-8.0b"));
    static const Picture proc(QStringLiteral("@N-7.2B"));
    static const Picture amount(QStringLiteral("@n-14.2"));
    static const Picture time(QStringLiteral("@t1"));
    const bool any = model().currentRow() != nullptr;
    // With no row left, m_row would still hold the figures of the last record prepared.
    if (!any) m_row = weighing::OdvageRow{};
    const Odvage& o = rec<Odvage>(table());
    // When AKO is not open its buffer is not read, and the PREDAO label stays blank.
    store::Table& ako = context().table(tables().AKO);
    // The texts are formatted even without a current row, from whatever the buffer holds; the
    // check on `any` discards them and clears the labels.
    auto set = [this, any](const char* name, const QString& text) {
        if (QLabel* l = valueDisplay(QString::fromLatin1(name))) l->setText(any ? text : QString());
    };
    set("Razloka", shown(razlika, m_row.Razlika));
    set("ProcRazlika", shown(proc, m_row.ProcRazlika));
    set("NETO", shown(amount, o.NETO));
    set("JUSNETO", shown(amount, o.JUSNETO));
    set("PREDAO", ako.isOpen() ? cp1250::rtrim(rec<AKomit>(ako).NAZIV) : QString());
    set("VREME", time.formatTime(o.VREME).trimmed());
}

// The name is taken by value so that the coroutine owns it, whatever becomes of the caller's
// temporary.
QCoro::Task<> WeighingDrillDown::print(QString dispatcher)
{
    // The highlighted weighing stands in the Odvage buffer (the list put it there); the
    // dispatcher reads it again by its number.
    const Procedure p = ProcedureRegistry::find(dispatcher);
    // A name that is not registered ends in a message, and the list stays open.
    if (!p) {
        housekeeping::showProcedureNotDefined(dispatcher);
        co_return;
    }
    // `p` is a local copy, so the callable lives in this coroutine's frame until the awaited
    // procedure has ended.
    co_await p(context());
}

} // namespace odv::stock
