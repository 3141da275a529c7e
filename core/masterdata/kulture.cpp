#include "core/masterdata/kulture.h"

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

BrowseKulture::BrowseKulture(Context& context) : ListWindow(context, QStringLiteral("BrowseKulture"), tables().KUL)
{
    setWindowTitle(QStringLiteral("KULTURE"));
    addSortOrder(QStringLiteral("&1) Sifra"), KUL_BySh_Kul, Locator::Incremental);
    addSortOrder(QStringLiteral("&2) Naziv"), KUL_ByNaziv, Locator::Incremental);
    addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"), Qt::AlignLeft);
    addColumn(QStringLiteral("Naziv kulture"), QStringLiteral("NAZIV"), QStringLiteral("@s25"), Qt::AlignLeft);
    addColumn(QStringLiteral("Vlaga"), QStringLiteral("VLAGA"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    addColumn(QStringLiteral("Primese"), QStringLiteral("PRIMESE"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    addColumn(QStringLiteral("Lom"), QStringLiteral("LOM"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    addColumn(QStringLiteral("Defekt"), QStringLiteral("DEFEKT"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    addColumn(QStringLiteral("GSM"), QStringLiteral("GSM"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    addColumn(QStringLiteral("Hektolitar"), QStringLiteral("HEKTOLITAR"), QStringLiteral("@n6.2b"), Qt::AlignRight);
    // Two decimals always shown, right-aligned: the decimal points line up.
    addColumn(QStringLiteral("Cena"), QStringLiteral("CENA"), QStringLiteral("@n15.2"), Qt::AlignRight);
    setSortHeader(true);
    setForm<UpdateKulture>();
    setDesignedSize(860, 380);
}

UpdateKulture::UpdateKulture(Context& context)
    : FormWindow(context, QStringLiteral("UpdateKulture"), tables().KUL, QStringLiteral("Form Kulture"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("Sifra"), QStringLiteral("SH_KUL"), QStringLiteral("@s7")).withHistory();
    addEntry(QStringLiteral("Naziv:"), QStringLiteral("NAZIV"), QStringLiteral("@s25")).withHistory();
    // The base values are percentages; the hectolitre mass is not.
    const Decimal percent = Decimal::fromInt(100);
    addEntry(QStringLiteral("Vlaga:"), QStringLiteral("VLAGA"), QStringLiteral("@n6.2B")).withHistory().withMaximum(percent);
    addEntry(QStringLiteral("Primese"), QStringLiteral("PRIMESE"), QStringLiteral("@n6.2B")).withHistory().withMaximum(percent);
    addEntry(QStringLiteral("Lom"), QStringLiteral("LOM"), QStringLiteral("@n6.2B")).withHistory().withMaximum(percent);
    addEntry(QStringLiteral("Defekt"), QStringLiteral("DEFEKT"), QStringLiteral("@n6.2B")).withHistory().withMaximum(percent);
    addEntry(QStringLiteral("Manipulacija:"), QStringLiteral("GSM"), QStringLiteral("@n6.2B")).withHistory().withMaximum(percent);
    addEntry(QStringLiteral("Hektolitar"), QStringLiteral("HEKTOLITAR"), QStringLiteral("@n6.2B")).withHistory();
    addEntry(QStringLiteral("Cena:"), QStringLiteral("CENA"), QStringLiteral("@n15.2")).withHistory();
    setDesignedSize(340, 360);
}

void UpdateKulture::recordSaved()
{
    // Only once the crop itself is stored: a refused save (a duplicate code, a code change that
    // the kinds of the old code restrict) never leaves a kind for a code without its crop.
    addDefaultKind(context().session(), rec<Kulture>(table()).SH_KUL);
}

void addDefaultKind(store::Session& session, const QString& crop)
{
    store::Table kinds(session, tables().VRS);
    if (!kinds.open()) return;
    {
        // One transaction: no other workstation can add the same kind between the look and the add,
        // so the add never meets a duplicate (and never shows its message).
        store::Transaction tx(kinds);
        if (tx.started()) {
            Vrste& v = rec<Vrste>(kinds);
            kinds.clearBuffer();
            v.SH_KUL = crop;
            v.BROJ_OBR = 0;
            if (kinds.get(VRS_Po_kulturi) == store::Status::NotFound) {
                kinds.clearBuffer();
                v.SH_KUL = crop;
                v.BROJ_OBR = 0;
                const QString off = QStringLiteral("Ne");
                v.OBR_VLAGE = v.OBR_PRIMESE = v.OBR_LOM = v.OBR_DEFEKT = v.OBR_HEKTO = v.OBR_GSM = v.OBR_MANIP = off;
                if (kinds.add(false) == store::Status::Ok) tx.commit();
            }
        }
    }
    kinds.close();
}

} // namespace odv
