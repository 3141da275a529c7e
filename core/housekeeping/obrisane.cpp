/*
 * Sets up the list of deleted weighings over the OBRO table. All of it happens in the constructor,
 * which hands the ListWindow base the sort orders, the columns and the buttons to hide; there is
 * no reading or key handling of its own here.
 */
#include "core/housekeeping/obrisane.h"

#include "core/tables/tables.h"

namespace odv::housekeeping {

using namespace odv::ui;

ObrisaneOdvage::ObrisaneOdvage(Context& context) : ListWindow(context, QStringLiteral("ObrisaneOdvage"), tables().OBRO)
{
    setWindowTitle(QStringLiteral("Obrisane odvage"));
    // The stamp is written year first, so the first tab lists the deletions oldest first.
    addSortOrder(QStringLiteral("&1) ByRECID"), OBRO_ByRECID, Locator::Incremental);
    addSortOrder(QStringLiteral("&2) ByBroj"), OBRO_ByBroj, Locator::Incremental);
    struct Col {
        const char* header;
        const char* field;
        const char* picture;
        int width;
        bool right;
    };
    // Each row gives the heading, the table field, the display picture, the width in dialog units
    // and whether the column is right-aligned, as the numbers and the date are.
    static const Col cols[] = {
        {"RECID", "RECID", "@s30", 131, false},
        {"Broj", "BROJ", "@n05", 27, true},
        {"Datum", "DATUM", "@d5", 39, true},
        {"Kultura", "SH_KUL", "@s7", 32, false},
        {"Ulaz/Izlaz", "DP", "@s5", 44, false},
        {"Vlasnik", "VLASNIK", "@s5", 32, false},
        {"Dovezao", "DOVEZAO", "@s5", 32, false},
        {"Vozilo", "VOZILO", "@s20", 80, false},
        {"Bruto", "BRUTO", "@n-14.2", 60, true},
        {"Tara", "TARA", "@n-14.2", 60, true},
        {"Neto", "NETO", "@n-14.2", 60, true},
    };
    // Columns are added in table order. Headings are decoded as UTF-8, so they may hold Serbian
    // letters, while field names and pictures must stay within Latin-1.
    for (const Col& c : cols)
        addColumn(QString::fromUtf8(c.header), QString::fromLatin1(c.field), QString::fromLatin1(c.picture),
                  c.right ? Qt::AlignRight : Qt::AlignLeft)
            .withWidth(dialogUnits(*this, c.width));
    setSortHeader(true);
    // "&Close" and "&Help" only.
    setButtonVisible(ViewButton, false);
    setButtonVisible(InsertButton, false);
    setButtonVisible(ChangeButton, false);
    setButtonVisible(DeleteButton, false);
    setHelpId(QStringLiteral("ObrisaneOdvage"));
    setDesignedSize(700, 320);
}

} // namespace odv::housekeeping
