/*
 * Keeps the calculation kinds of the crops: one window lists them across crops, one edits a single
 * kind, and one offers the kinds of a single crop for picking. A kind holds only its crop's code,
 * so the crop's name is taken from the context's KUL buffer, which the list refills for each row
 * and the form before each display, both through readCropOf. SelectVrste works the other way round
 * and takes its crop from that buffer, so its opener must have loaded the wanted crop there first.
 */
#include "core/masterdata/vrste.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/masterdata/kulture.h"
#include "core/tables/tables.h"
#include "platform/ui/lookup.h"

namespace odv {

using namespace odv::ui;

namespace {

// The choices of a switch. Both halves of each pair are the same text, so what the user sees is
// also what the record holds, and code that sets a switch must write exactly "Da" or "Ne". The
// list is built on the first call and lives on, which makes returning a reference valid.
const QList<QPair<QString, QString>>& daNe()
{
    static const QList<QPair<QString, QString>> choices{{QStringLiteral("Da"), QStringLiteral("Da")},
                                                        {QStringLiteral("Ne"), QStringLiteral("Ne")}};
    return choices;
}

constexpr Qt::Alignment kCentred = Qt::AlignHCenter;

} // namespace

// Reads the crop with this code, by its code key, into the context's KUL buffer, where the name
// columns and displays bound to KUL pick it up.
void readCropOf(Context& context, const QString& crop)
{
    readRelated(context, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), crop);
}

// ---------------------------------------------------------------------------------------------

VrsteObracuna::VrsteObracuna(Context& context) : ListWindow(context, QStringLiteral("VrsteObracuna"), tables().VRS)
{
    setWindowTitle(QStringLiteral("VRSTE OBRACUNA"));
    addSortOrder(QStringLiteral("&1) Kultura"), VRS_Po_kulturi, Locator::Step);
    store::Table& kul = context.table(tables().KUL);
    // The name column reads a second table, so the list is told that it uses KUL besides its own
    // VRS.
    useTable(tables().KUL);
    const QString kultura = QStringLiteral("KULTURA");
    const QString obracun = QStringLiteral("OBRACUN");
    addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"), Qt::AlignLeft).inGroup(kultura);
    // Bound to the crop's NAZIV in KUL, not to the field of the same name in VRS, which is the
    // kind's own name and has its column below. The cell is right only once prepareRow has loaded
    // the row's crop.
    addColumn(QStringLiteral("Naziv"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .inGroup(kultura);
    addColumn(QStringLiteral("Br."), QStringLiteral("BROJ_OBR"), QStringLiteral("@n03"), kCentred).inGroup(obracun);
    addColumn(QStringLiteral("NAZIV"), QStringLiteral("NAZIV"), QStringLiteral("@s50"), Qt::AlignLeft).inGroup(obracun);
    addColumn(QStringLiteral("Vlaga"), QStringLiteral("OBR_VLAGE"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Primese"), QStringLiteral("OBR_PRIMESE"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Lom"), QStringLiteral("OBR_LOM"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Defekt"), QStringLiteral("OBR_DEFEKT"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("hl"), QStringLiteral("OBR_HEKTO"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("GSM"), QStringLiteral("OBR_GSM"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Manip."), QStringLiteral("OBR_MANIP"), QStringLiteral("@s2"), kCentred);
    setSortHeader(true);
    setForm<UnosVrsta>();
    setDesignedSize(760, 380);
}

// Leaves out kind 0, the nameless default that addDefaultKind gives a crop. A crop with no other
// kind therefore has no row in this list.
bool VrsteObracuna::filterRow()
{
    return rec<Vrste>(table()).BROJ_OBR != 0;
}

void VrsteObracuna::prepareRow()
{
    readCropOf(context(), rec<Vrste>(table()).SH_KUL);
}

// ---------------------------------------------------------------------------------------------

UnosVrsta::UnosVrsta(Context& context)
    : FormWindow(context, QStringLiteral("UnosVrsta"), tables().VRS, QStringLiteral("Form Vrste"))
{
    store::Table& kul = context.table(tables().KUL);
    addTab(QStringLiteral("&1) General"));

    Binding& code = addEntry(QStringLiteral("Kultura"), QStringLiteral("SH_KUL"), QStringLiteral("@s7")).withHistory();
    m_crop = new Lookup(*this, code, tables().KUL, KUL_BySh_Kul, {QStringLiteral("SH_KUL")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseKulture(c); });
    m_crop->addButton();
    // After a crop is picked, the entry goes on at the kind number. The lambda captures this and
    // reads m_number when it runs, so it may be set here although m_number gets its value only
    // further down.
    m_crop->chosen = [this](bool) { focusBinding(*m_number); };
    placeBeside(code, addDisplay(QString(), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    m_number = &addEntry(QStringLiteral("Obracun"), QStringLiteral("BROJ_OBR"), QStringLiteral("@n03")).withHistory();
    addEntry(QStringLiteral("Naziv:"), QStringLiteral("NAZIV"), QStringLiteral("@s50")).withHistory();

    tabLayout()->addRow(QString(), new QLabel(QStringLiteral("Granicne vrednosti"), this));
    // Each switch with its limit beside it; the form ties neither to the other.
    struct Measure {
        const char* prompt;
        const char* sw;
        const char* limit;
    };
    // The rows of the form in order: prompt, switch field, limit field. The field names are
    // written out because they do not follow from one another: OBR_LOM goes with GG_LOMA,
    // OBR_HEKTO with GG_HEKTO. GSM and Manipulacija have a switch but no limit, so they are added
    // after the loop.
    static const Measure measures[] = {
        {"VLAGA", "OBR_VLAGE", "GG_VLAGE"},   {"PRIMESE", "OBR_PRIMESE", "GG_PRIMESE"}, {"LOM", "OBR_LOM", "GG_LOMA"},
        {"DEFEKT", "OBR_DEFEKT", "GG_DEFEKTA"}, {"HL", "OBR_HEKTO", "GG_HEKTO"},
    };
    for (const Measure& m : measures) {
        Binding& sw = addRadios(QString::fromLatin1(m.prompt), QString::fromLatin1(m.sw), daNe()).withHistory();
        Binding& limit = addEntry(QString(), QString::fromLatin1(m.limit), QStringLiteral("@n6.2")).withHistory();
        // A limit of a percentage is a percentage; the hectolitre mass's is not.
        if (qstrcmp(m.limit, "GG_HEKTO") != 0) limit.withMaximum(Decimal::fromInt(100));
        placeBeside(sw, limit);
    }
    addRadios(QStringLiteral("GSM"), QStringLiteral("OBR_GSM"), daNe()).withHistory();
    addRadios(QStringLiteral("Manipulacija"), QStringLiteral("OBR_MANIP"), daNe()).withHistory();

    // These lines only inform the user; the form does not react to 0.00 or 97 itself. The 97 named
    // for moisture must remain enterable, and it does under the maximum of 100 set above.
    for (const char* line : {"PREKO UNETIH GRANICNIH VREDNOSTI PRI OBRACUNU SE DODAJE!",
                             "AKO JE GRANICNA VREDNOST 0.00 NEMA DODAVANJA!",
                             "ZA SIROVI KUKURUZ U POLJU GRANICA ZA VLAGU UNESI 97 AKO SE SKIDA SUSENJE!"})
        tabLayout()->addRow(new QLabel(QString::fromLatin1(line), this));

    setDesignedSize(560, 520);
}

// Gives a new kind all seven switches as "Ne", so none is left blank. The number is not set here
// and is left to the user. addDefaultKind sets the same seven for kind 0, so a switch added later
// belongs in both places.
void UnosVrsta::primeRecord()
{
    Vrste& v = rec<Vrste>(table());
    const QString off = QStringLiteral("Ne");
    v.OBR_VLAGE = v.OBR_PRIMESE = v.OBR_LOM = v.OBR_DEFEKT = v.OBR_HEKTO = v.OBR_GSM = v.OBR_MANIP = off;
}

// Without this the name beside the code would be that of whichever crop was last read into the KUL
// buffer, for instance by another window.
void UnosVrsta::beforeDisplay()
{
    readCropOf(context(), rec<Vrste>(table()).SH_KUL);
}

// ---------------------------------------------------------------------------------------------

SelectVrste::SelectVrste(Context& context) : ListWindow(context, QStringLiteral("SelectVrste"), tables().VRS)
{
    setWindowTitle(QStringLiteral("IZABERI VRSTU OBRACUNA"));
    // The range holds the first key field, the crop's code, fixed, so only the kinds of one crop
    // are listed; primeRange supplies the value.
    SortOrder& order = addSortOrder(QStringLiteral("&1) Kultura"), VRS_Po_kulturi, Locator::Step).withRange(1);
    m_cropName = new QLabel(order.page);
    m_cropName->setObjectName(QStringLiteral("cropName"));
    // The cast is unchecked: it relies on ListWindow giving each order's page a QHBoxLayout. The
    // stretch after the name keeps it at the left.
    static_cast<QHBoxLayout*>(order.page->layout())->addWidget(m_cropName);
    static_cast<QHBoxLayout*>(order.page->layout())->addStretch(1);
    useTable(tables().KUL);
    addColumn(QStringLiteral("OBRACUN"), QStringLiteral("BROJ_OBR"), QStringLiteral("@n03"), kCentred);
    addColumn(QStringLiteral("NAZIV OBRACUNA"), QStringLiteral("NAZIV"), QStringLiteral("@s50"), Qt::AlignLeft);
    addColumn(QStringLiteral("Vlaga"), QStringLiteral("OBR_VLAGE"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Primese"), QStringLiteral("OBR_PRIMESE"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Lom"), QStringLiteral("OBR_LOM"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("Defekt"), QStringLiteral("OBR_DEFEKT"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("hl"), QStringLiteral("OBR_HEKTO"), QStringLiteral("@s2"), kCentred);
    addColumn(QStringLiteral("GSM"), QStringLiteral("OBR_GSM"), QStringLiteral("@s2"), kCentred);
    // A picker: "&View" shows the kind read-only in its form; nothing is added, changed or deleted here.
    setForm<UnosVrsta>();
    setButtonVisible(InsertButton, false);
    setButtonVisible(ChangeButton, false);
    setButtonVisible(DeleteButton, false);
    setHelpId(QStringLiteral("VrsteObracuna"));
    setDesignedSize(600, 340);
}

// Copies the code into the range field and the name into the label from the same crop record, so
// the label cannot name a different crop than the one listed. With code "12" in the KUL buffer,
// the list holds just the kinds whose SH_KUL is "12".
void SelectVrste::primeRange()
{
    const Kulture& crop = rec<Kulture>(context().table(tables().KUL));
    rec<Vrste>(table()).SH_KUL = crop.SH_KUL;
    m_cropName->setText(crop.NAZIV.trimmed());
}

} // namespace odv
