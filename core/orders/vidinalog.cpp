#include "core/orders/vidinalog.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/masterdata/nalozi.h"
#include "core/orders/knjizenje.h"
#include "core/tables/tables.h"
#include "platform/ui/lookup.h"
#include "platform/ui/query.h"

namespace odv {

using namespace odv::ui;

IzaberiNalog::IzaberiNalog(Context& context) : ListWindow(context, QStringLiteral("IzaberiNalog"), tables().NAL)
{
    setWindowTitle(QStringLiteral("NALOZI"));
    addOrderColumns(*this);
    setSortHeader(true);
    // No form: nothing is added, changed or deleted here, and "&View" opens nothing.
    setHelpId(QStringLiteral("BrowseNalozi"));
    // Without a highlighted order there is no order to view.
    m_view = addButton(QStringLiteral("IZABERI NALOG"), [this] { return openView(); }, true);
    QFont arial = m_view->font();
    arial.setFamily(QStringLiteral("Arial"));
    m_view->setFont(arial);
    setDesignedSize(420, 320);
}

QCoro::Task<> IzaberiNalog::openView()
{
    co_await context().call(new VidiNalog(context()), NoRequest);
}

// ---------------------------------------------------------------------------------------------

VidiNalog::VidiNalog(Context& context) : ListWindow(context, QStringLiteral("VidiNalog"), tables().ODV)
{
    setWindowTitle(QStringLiteral("STAVKE NALOGA"));
    addSortOrder(QStringLiteral("&1) Broj"), ODV_ByNalog, Locator::Step).withRange(1);
    useTable(tables().AKO);
    useTable(tables().KOM);
    useTable(tables().KUL);
    store::Table& kul = context.table(tables().KUL);
    store::Table& kom = context.table(tables().KOM);
    store::Table& ako = context.table(tables().AKO);
    struct Col {
        const char* header;
        store::Table* table;  // null: the weighing
        const char* field;
        const char* picture;
        int width;
        bool right;
        const char* code = nullptr;   // a looked-up name: the weighing's field that names its row,
        int key = 0;                  // read by this key of its table, as prepareRow reads it
    };
    const Col cols[] = {
        {"Broj", nullptr, "BROJ", "@n05", 24, true},
        {"Datum", nullptr, "DATUM", "@d5", 36, true},
        {"Naziv", &kul, "NAZIV", "@s25", 105, false, "SH_KUL", KUL_BySh_Kul},
        {"Bruto", nullptr, "BRUTO", "@n-12", 41, true},
        {"Tara", nullptr, "TARA", "@n-12", 43, true},
        {"Neto", nullptr, "NETO", "@n-12", 42, true},
        {"ULAZ", nullptr, "DUGUJE", "@n-12", 43, true},
        {"IZLAZ", nullptr, "POTRAZUJE", "@n-12", 44, true},
        {"Vl.", nullptr, "VLAGA", "@n6.2", 24, true},
        {"Pr.", nullptr, "PRIMESE", "@n6.2", 24, true},
        {"Lom", nullptr, "LOM", "@n6.2", 24, true},
        {"Def.", nullptr, "DEFEKT", "@n6.2", 24, true},
        {"GSM", nullptr, "GSM", "@n6.2", 24, true},
        {"HL", nullptr, "HEKTOLITAR", "@n6.2", 24, true},
        {"Opis", nullptr, "OPIS", "@s20", 80, false},
        {"NAZIV VLASNIKA", &kom, "NAZIV", "@s25", 100, false, "VLASNIK", KOM_BySh_Kom},
        {"PREDAO / KUPAC", &ako, "NAZIV", "@s25", 100, false, "DOVEZAO", AKO_BySh_Kom},
        {"Vozilo", nullptr, "VOZILO", "@s20", 80, false},
    };
    for (const Col& c : cols) {
        store::Table& t = c.table ? *c.table : table();
        Column& column = addColumn(QString::fromUtf8(c.header), FieldRef(t, QString::fromLatin1(c.field)),
                                   QString::fromLatin1(c.picture), c.right ? Qt::AlignRight : Qt::AlignLeft)
                             .withWidth(dialogUnits(*this, c.width));
        if (c.code) column.lookedUpBy(FieldRef(table(), QString::fromLatin1(c.code)), c.key);
    }
    setSortHeader(true);
    // "&Close" and "&Help" only.
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setButtonVisible(InsertButton, false);
    setButtonVisible(ChangeButton, false);
    setButtonVisible(DeleteButton, false);
    setTotals(true);
    // A condition on the columns limits the rows, and the totals with them; queries are kept
    // under the window's name.
    m_query = addQueryButton(*this, QStringLiteral("VidiNalog"));

    // Each total under the column it sums.
    static const char* const names[] = {"UKBRUTO", "UKTARA", "UKNETO", "UKULAZ", "UKIZLAZ"};
    static const char* const fields[] = {"BRUTO", "TARA", "NETO", "DUGUJE", "POTRAZUJE"};
    for (int i = 0; i < TotalCount; ++i)
        m_labels[size_t(i)] = addColumnTotal(columnOf(QString::fromLatin1(fields[i])), QString::fromLatin1(names[i]), 17);
    setDesignedSize(900, 400);
}

void VidiNalog::primeRange()
{
    rec<Odvage>(table()).NALOG = rec<Nalozi>(context().table(tables().NAL)).NALOG;
}

void VidiNalog::prepareRow()
{
    const Odvage& o = rec<Odvage>(table());
    readRelated(context(), tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), o.DOVEZAO);
    readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
    readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
}

void VidiNalog::beginTotals()
{
    m_sums.fill(Decimal());
}

void VidiNalog::addToTotals()
{
    const Odvage& o = rec<Odvage>(table());
    m_sums[UkBruto] += o.BRUTO;
    m_sums[UkTara] += o.TARA;
    m_sums[UkNeto] += o.NETO;
    m_sums[UkUlaz] += o.DUGUJE;
    m_sums[UkIzlaz] += o.POTRAZUJE;
}

std::optional<WorkerTotals> VidiNalog::workerTotals()
{
    // The five amounts of each row, summed on a worker; a query narrowing the list sums through
    // the hooks above instead.
    // Hundredths, as the fields keep them: exact, and wide enough for a year at the fields' maxima.
    struct Sums {
        std::array<int64_t, TotalCount> units{};
        void add(const store::RawRow& r)
        {
            for (int i = 0; i < TotalCount; ++i) units[size_t(i)] += r.units(i, 2);
        }
        Sums& operator+=(const Sums& o)
        {
            for (size_t i = 0; i < units.size(); ++i) units[i] += o.units[i];
            return *this;
        }
    };
    // In the order of Total.
    const QStringList fields{QStringLiteral("BRUTO"), QStringLiteral("TARA"), QStringLiteral("NETO"),
                             QStringLiteral("DUGUJE"), QStringLiteral("POTRAZUJE")};
    return WorkerTotals::of<Sums>(fields, Sums(), [this](const Sums& sums) {
        for (int i = 0; i < TotalCount; ++i) m_sums[size_t(i)] = Decimal::fromUnits(sums.units[size_t(i)], 2);
        endTotals();
    });
}

void VidiNalog::endTotals()
{
    // Exact sums, rounded once to whole kilograms (halves away from zero); a sum wider than the
    // picture shows whole, as the print shows it.
    const Picture p(QStringLiteral("@n-11.0"));
    for (int i = 0; i < TotalCount; ++i) {
        m_totals[size_t(i)] = m_sums[size_t(i)].rounded(0);
        m_labels[size_t(i)]->setText(p.formatWhole(m_totals[size_t(i)]).trimmed());
    }
}

} // namespace odv
