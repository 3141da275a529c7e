/*
 * Books quantities under an order as records of the weighings table. The order highlighted in the
 * first list stands in the orders buffer. The items list takes its range from that buffer and the
 * item form takes a new item's date, so the buffer has to keep that order while they are open. In
 * the form, the stored amounts are derived from quantity and direction by one function, run when
 * either is accepted and again when the record is completed. The list's totals come from the row
 * hooks or from a worker's sums, and both routes end in endTotals.
 */
#include "core/orders/knjizenje.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/masterdata/komit.h"
#include "core/masterdata/kulture.h"
#include "core/masterdata/lokacija.h"
#include "core/masterdata/nalozi.h"
#include "core/masterdata/vrste.h"
#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/ui/lookup.h"

namespace odv {

using namespace odv::ui;

namespace {

const QString kTotalPicture = QStringLiteral("@n-11.0");

} // namespace

// Overwrites all five amounts, so it can run again after any change. A JUSNETO of 1250 with DP
// "Ulaz" gives BRUTO 1250, TARA 0, NETO 1250, DUGUJE 1250 and POTRAZUJE 0; switching DP to "Izlaz"
// moves the 1250 to POTRAZUJE.
void bookItemAmounts(Odvage& item)
{
    item.BRUTO = item.JUSNETO;
    item.TARA = Decimal();
    item.NETO = item.JUSNETO;
    // Each branch also zeroes the opposite side; otherwise an item whose direction was changed
    // would keep its old amount there and count in both totals.
    if (isIntake(item.DP)) {
        item.DUGUJE = item.JUSNETO;
        item.POTRAZUJE = Decimal();
    } else {
        item.DUGUJE = Decimal();
        item.POTRAZUJE = item.JUSNETO;
    }
}

// ---------------------------------------------------------------------------------------------

NalogKnjizenja::NalogKnjizenja(Context& context) : ListWindow(context, QStringLiteral("NalogKnjizenja"), tables().NAL)
{
    setWindowTitle(QStringLiteral("NALOZI"));
    addOrderColumns(*this, 35, 55, 80);
    setSortHeader(true);
    setForm<UpdateNalozi>();
    setHelpId(QStringLiteral("BrowseNalozi"));
    // Items belong to an order: without a highlighted order there is nothing to book under.
    m_items = addButton(QStringLiteral("UNOS STAVKI NALOGA"), [this] { return openItems(); }, true);
    // Starts from the button's own font, so that only the family changes.
    QFont arial = m_items->font();
    arial.setFamily(QStringLiteral("Arial"));
    m_items->setFont(arial);
    setDesignedSize(460, 320);
}

QCoro::Task<> NalogKnjizenja::openItems()
{
    // The highlighted order stands in the orders buffer: the items list takes its code.
    co_await context().call(new StavkeNaloga(context()), NoRequest);
}

// ---------------------------------------------------------------------------------------------

StavkeNaloga::StavkeNaloga(Context& context) : ListWindow(context, QStringLiteral("StavkeNaloga"), tables().ODV)
{
    setWindowTitle(QStringLiteral("STAVKE NALOGA"));
    // The range holds one leading field of the key: the order code that primeRange puts into the
    // buffer.
    addSortOrder(QStringLiteral("&1) Broj"), ODV_ByNalog, Locator::Incremental).withRange(1);
    useTable(tables().AKO);
    useTable(tables().VRS);
    useTable(tables().KOM);
    useTable(tables().KUL);
    store::Table& kul = context.table(tables().KUL);
    store::Table& kom = context.table(tables().KOM);
    addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"), Qt::AlignHCenter)
        .withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), Qt::AlignHCenter)
        .withWidth(dialogUnits(*this, 37));
    // The code field and key given to lookedUpBy have to match those prepareRow uses for the same
    // table, so that both reach the same row. The same holds for the owner's column below.
    addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"),
              Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 106))
        .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
    addColumn(QStringLiteral("Vlasnik"), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 109))
        .lookedUpBy(FieldRef(table(), QStringLiteral("VLASNIK")), KOM_BySh_Kom);
    addColumn(QStringLiteral("Opis"), QStringLiteral("OPIS"), QStringLiteral("@s20"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 87));
    addColumn(QStringLiteral("ULAZ"), QStringLiteral("DUGUJE"), QStringLiteral("@n-12"), Qt::AlignRight)
        .withWidth(dialogUnits(*this, 49));
    addColumn(QStringLiteral("IZLAZ"), QStringLiteral("POTRAZUJE"), QStringLiteral("@n-14.2"), Qt::AlignRight)
        .withWidth(dialogUnits(*this, 56));
    setSortHeader(true);
    setForm<UpdateStavke>();
    setButtonVisible(SelectButton, false);
    setHelpId(QStringLiteral("BrowseOdvage"));
    setTotals(true);

    // Each total under the column it sums.
    m_ulazLabel = addColumnTotal(columnOf(QStringLiteral("DUGUJE")), QStringLiteral("UKULAZ"), 12);
    // columnOf finds the column by its field, so the columns have to be added before their totals.
    m_izlazLabel = addColumnTotal(columnOf(QStringLiteral("POTRAZUJE")), QStringLiteral("UKIZLAZ"), 12);
    setDesignedSize(760, 380);
}

void StavkeNaloga::primeRange()
{
    rec<Odvage>(table()).NALOG = rec<Nalozi>(context().table(tables().NAL)).NALOG;
}

// workerTotals repeats this test on raw rows. The two have to change together, or the totals would
// count other rows than the list shows.
bool StavkeNaloga::filterRow()
{
    // Weighings and rejected loads of the order are not items.
    return rec<Odvage>(table()).STATUS > 1;
}

// Brings the related buffers in line with the row in the weighings buffer; the name columns for
// crop and owner show fields of those buffers.
void StavkeNaloga::prepareRow()
{
    const Odvage& o = rec<Odvage>(table());
    readRelated(context(), tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), o.DOVEZAO);
    readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
    readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
    store::Table& vrs = context().table(tables().VRS);
    // The kind needs both crop and number, so its key is filled by hand here. While the table is
    // not open the step is skipped.
    if (vrs.isOpen()) {
        vrs.clearBuffer();
        rec<Vrste>(vrs).SH_KUL = o.SH_KUL;
        rec<Vrste>(vrs).BROJ_OBR = o.BROJ_OBR;
        // A failed read would leave the searched codes in the buffer, looking like a kind that
        // exists.
        if (vrs.get(VRS_Po_kulturi) != store::Status::Ok) vrs.clearBuffer();
    }
}

// Outbound rows are red. When selected they turn white on red, so the direction stays visible
// under the highlight; other rows keep the default style.
RowStyle StavkeNaloga::rowStyle()
{
    RowStyle s;
    if (isOutbound(rec<Odvage>(table()).DP)) {
        s.text = QColor(255, 0, 0);
        s.selectedText = Qt::white;
        s.selectedBackground = QColor(255, 0, 0);
    }
    return s;
}

void StavkeNaloga::beginTotals()
{
    m_sumUlaz = Decimal();
    m_sumIzlaz = Decimal();
}

// Adds the unrounded amounts and does not test the status: which rows count is for filterRow to
// decide.
void StavkeNaloga::addToTotals()
{
    const Odvage& o = rec<Odvage>(table());
    m_sumUlaz += o.DUGUJE;
    m_sumIzlaz += o.POTRAZUJE;
}

// The order matters: workerTotals passes this same list and reads its values by position, 0 for
// STATUS, 1 for DUGUJE and 2 for POTRAZUJE.
QStringList StavkeNaloga::totalsFields() const
{
    // What filterRow tests and what the totals add: a pass over the order reads these alone.
    return {QStringLiteral("STATUS"), QStringLiteral("DUGUJE"), QStringLiteral("POTRAZUJE")};
}

// Sums in whole hundredths, so nothing is lost on the way: 1250.50 and 300.25 add up as 125050 +
// 30025 = 155075, which becomes 1550.75 again in the closing function.
std::optional<WorkerTotals> StavkeNaloga::workerTotals()
{
    // Hundredths, as the fields keep them; the items only, as filterRow lets them through.
    struct Sums {
        int64_t ulaz = 0, izlaz = 0;
        void add(const store::RawRow& r)   // STATUS, DUGUJE, POTRAZUJE
        {
            if (r.integer(0) <= 1) return;
            ulaz += r.units(1, 2);
            izlaz += r.units(2, 2);
        }
        // Joins two partial sums; as this is plain addition, the order of joining does not change
        // the result.
        Sums& operator+=(const Sums& o)
        {
            ulaz += o.ulaz;
            izlaz += o.izlaz;
            return *this;
        }
    };
    // The finished sums replace the members that addToTotals would have filled, so endTotals
    // rounds and shows them the same way on either route.
    return WorkerTotals::of<Sums>(totalsFields(), Sums(), [this](const Sums& sums) {
        m_sumUlaz = Decimal::fromUnits(sums.ulaz, 2);
        m_sumIzlaz = Decimal::fromUnits(sums.izlaz, 2);
        endTotals();
    });
}

// Rounding the sum and not the items matters: three items of 0.50 give 1.50 and show as 2, where
// rounding each first would give 3.
void StavkeNaloga::endTotals()
{
    // Exact sums, rounded once to whole kilograms (halves away from zero).
    m_ukUlaz = m_sumUlaz.rounded(0);
    m_ukIzlaz = m_sumIzlaz.rounded(0);
    const Picture p(kTotalPicture);
    m_ulazLabel->setText(p.format(m_ukUlaz).trimmed());
    m_izlazLabel->setText(p.format(m_ukIzlaz).trimmed());
}

// ---------------------------------------------------------------------------------------------

UpdateStavke::UpdateStavke(Context& context)
    : FormWindow(context, QStringLiteral("UpdateStavke"), tables().ODV, QStringLiteral("Form Odvage"))
{
    store::Table& kul = context.table(tables().KUL);
    store::Table& lok = context.table(tables().LOK);
    store::Table& kom = context.table(tables().KOM);
    store::Table& ako = context.table(tables().AKO);
    store::Table& odv = table();
    setNumbering([](store::Table& t) { return numberNewRecord(t); });
    addTab(QStringLiteral("&1) General"));

    addEntry(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05")).withHistory();
    addEntry(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5")).withHistory();

    Binding& crop = addEntry(QStringLiteral("Kultura"), QStringLiteral("SH_KUL"), QStringLiteral("@s7")).withHistory();
    codeLookup(crop, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"),
               [](Context& c) -> ProcedureWindow* { return new BrowseKulture(c); });
    placeBeside(crop, addDisplay(QString(), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    // The kind is named by crop and number: both go to the picker, and a choice there brings both back.
    Binding& kind = addEntry(QStringLiteral("Obracun:"), QStringLiteral("BROJ_OBR"), QStringLiteral("@n03")).withHistory();
    {
        store::Table& vrs = context.table(tables().VRS);
        auto* l = new Lookup(*this, kind, tables().VRS, VRS_Po_kulturi,
                             std::vector<Lookup::Link>{{FieldRef(odv, QStringLiteral("SH_KUL")), FieldRef(vrs, QStringLiteral("SH_KUL"))},
                                                       {FieldRef(odv, QStringLiteral("BROJ_OBR")), FieldRef(vrs, QStringLiteral("BROJ_OBR"))}},
                             [](Context& c) -> ProcedureWindow* {
                                 // The picker lists the kinds of the crop in the crops buffer: the item's crop.
                                 readCropOf(c, rec<Odvage>(c.table(tables().ODV)).SH_KUL);
                                 return new SelectVrste(c);
                             });
        l->addButton();
        // checkField is given the field's index plus one, so index 4 goes in as 5; codeLookup does
        // the same.
        const int fieldNo = kind.field().field + 1;
        // The link has two fields, which codeLookup cannot express, but acceptance runs through
        // the same acceptCode.
        kind.onAccept([this, l, fieldNo] { return acceptCode(l, fieldNo); });
        kind.withAcceptOnLeave();
    }

    Binding& loc = addEntry(QStringLiteral("Lokacija"), QStringLiteral("SH_LOK"), QStringLiteral("@s5")).withHistory();
    codeLookup(loc, tables().LOK, LOK_Po_Sh_Lok, QStringLiteral("SH_LOK"),
               [](Context& c) -> ProcedureWindow* { return new BrowseLokacije(c); });
    placeBeside(loc, addDisplay(QString(), FieldRef(lok, QStringLiteral("NAZIVLOK")), QStringLiteral("@s25")));

    Binding& owner = addEntry(QStringLiteral("Vlasnik:"), QStringLiteral("VLASNIK"), QStringLiteral("@s5")).withHistory();
    codeLookup(owner, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"),
               [](Context& c) -> ProcedureWindow* { return new BrowseKomitenti(c); });
    placeBeside(owner, addDisplay(QString(), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    Binding& partner = addEntry(QStringLiteral("Predao:"), QStringLiteral("DOVEZAO"), QStringLiteral("@s5")).withHistory();
    codeLookup(partner, tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"),
               [](Context& c) -> ProcedureWindow* { return new BrowseAKomit(c); });
    // The partner runs its lookup only when its text was changed (and in the pass of OK).
    partner.withAcceptOnLeave(false);
    placeBeside(partner, addDisplay(QString(), FieldRef(ako, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    addEntry(QStringLiteral("Opis"), QStringLiteral("OPIS"), QStringLiteral("@s20")).withHistory();
    // Direction and quantity both rebook the amounts on acceptance, since either one alone changes
    // what is stored.
    addRadios(QStringLiteral("Ulaz-Izlaz"), QStringLiteral("DP"),
              {{QStringLiteral("Ulaz"), QStringLiteral("Ulaz")}, {QStringLiteral("Izlaz"), QStringLiteral("Izlaz")}})
        .withHistory()
        .onAccept([this] { return acceptAmounts(); });
    addEntry(QStringLiteral("Kolicina:"), QStringLiteral("JUSNETO"), QStringLiteral("@n-12"))
        .withHistory()
        .onAccept([this] { return acceptAmounts(); });
    setDesignedSize(520, 420);
}

// Wires a code field whose list is keyed by a single field: the lookup, its button and the
// acceptance. It also turns on acceptance on leaving the field, so a caller that wants it
// otherwise has to set that after this call.
Lookup* UpdateStavke::codeLookup(Binding& code, const store::TableDeclPtr& list, int key, const QString& listField,
                                 std::function<ProcedureWindow*(Context&)> factory)
{
    auto* l = new Lookup(*this, code, list, key, {listField}, std::move(factory));
    l->addButton();
    const int fieldNo = code.field().field + 1;
    // After the code stands, the dictionary's rule for the field has the last word.
    code.onAccept([this, l, fieldNo] { return acceptCode(l, fieldNo); });
    code.withAcceptOnLeave();
    return l;
}

QCoro::Task<bool> UpdateStavke::acceptCode(Lookup* lookup, int fieldNo)
{
    // The form may be destroyed while the lookup is awaited. The guarded pointer then reads null,
    // and the function returns before it touches the table.
    QPointer<UpdateStavke> self(this);
    const bool found = co_await lookup->accept();
    // A code that was not found is refused here, so the field's rule is checked only after a
    // successful lookup.
    if (!self || !found) co_return false;
    co_return table().checkField(fieldNo, true) == store::Status::Ok;
}

// Never refuses the entry; it only brings the amounts up to date.
QCoro::Task<bool> UpdateStavke::acceptAmounts()
{
    bookItemAmounts(rec<Odvage>(table()));
    co_return true;
}

void UpdateStavke::primeRecord()
{
    Odvage& o = rec<Odvage>(table());
    o.DP = QStringLiteral("Ulaz");
    // This status is above 1, so the new item passes filterRow and appears in the items list.
    o.STATUS = kOrderItemStatus;
    o.DATUM = rec<Nalozi>(context().table(tables().NAL)).DATUM;
}

// Books once more before the record is stored, so the amounts agree with quantity and direction
// even if neither field was accepted separately.
QCoro::Task<bool> UpdateStavke::completeRecord()
{
    bookItemAmounts(rec<Odvage>(table()));
    co_return true;
}

// Reads the four names shown beside their codes. The kind is shown by number alone, so its table
// is not read here.
void UpdateStavke::beforeDisplay()
{
    const Odvage& o = rec<Odvage>(table());
    readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
    readRelated(context(), tables().LOK, LOK_Po_Sh_Lok, QStringLiteral("SH_LOK"), o.SH_LOK);
    readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
    readRelated(context(), tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), o.DOVEZAO);
}

} // namespace odv
