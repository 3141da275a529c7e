/*
 * Holds the list of orders and its form over NAL. The tab and columns are built by a free function
 * instead of the constructor, so that other order lists can show the same ones with widths of
 * their own.
 */
#include "core/masterdata/nalozi.h"

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

// The key number and the field names belong to NAL, so the list passed in must be one over that
// table. Widths come in dialog units and are converted with the list itself as the reference.
void addOrderColumns(ListWindow& list, int nalogWidth, int datumWidth, int opisWidth)
{
    list.addSortOrder(QStringLiteral("&1) Nalog"), NAL_ByNalog, Locator::Incremental);
    list.addColumn(QStringLiteral("Nalog"), QStringLiteral("NALOG"), QStringLiteral("@s5"), Qt::AlignLeft)
        .withWidth(dialogUnits(list, nalogWidth));
    list.addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), Qt::AlignHCenter)
        .withWidth(dialogUnits(list, datumWidth));
    list.addColumn(QStringLiteral("Opis"), QStringLiteral("OPIS"), QStringLiteral("@s20"), Qt::AlignLeft)
        .withWidth(dialogUnits(list, opisWidth));
}

BrowseNalozi::BrowseNalozi(Context& context) : ListWindow(context, QStringLiteral("BrowseNalozi"), tables().NAL)
{
    setWindowTitle(QStringLiteral("NALOZI"));
    // No widths are given, so the header's defaults of 28, 45 and 80 units apply.
    addOrderColumns(*this);
    setSortHeader(true);
    setForm<UpdateNalozi>();
    setDesignedSize(420, 320);
}

UpdateNalozi::UpdateNalozi(Context& context)
    : FormWindow(context, QStringLiteral("UpdateNalozi"), tables().NAL, QStringLiteral("Form Nalozi"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("Nalog"), QStringLiteral("NALOG"), QStringLiteral("@s5")).withHistory();
    addEntry(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5")).withHistory();
    addEntry(QStringLiteral("Opis"), QStringLiteral("OPIS"), QStringLiteral("@s20")).withHistory();
    setDesignedSize(300, 180);
}

} // namespace odv
