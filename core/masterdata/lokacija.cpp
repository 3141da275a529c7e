/*
 * Sets up the list of storage locations and its form wholly in their constructors, over the same
 * table LOK. Neither adds a handler in this code, so reading, searching and saving follow the base
 * windows.
 */
#include "core/masterdata/lokacija.h"

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

BrowseLokacije::BrowseLokacije(Context& context) : ListWindow(context, QStringLiteral("BrowseLokacije"), tables().LOK)
{
    setWindowTitle(QStringLiteral("SKLADISTA"));
    // The code is the one order offered; the name is shown but has no tab or locator of its own.
    addSortOrder(QStringLiteral("&1) Sifra"), LOK_Po_Sh_Lok, Locator::Incremental);
    addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_LOK"), QStringLiteral("@s5"), Qt::AlignLeft);
    addColumn(QStringLiteral("Naziv skladista"), QStringLiteral("NAZIVLOK"), QStringLiteral("@s25"), Qt::AlignLeft);
    setForm<UpdateLokacije>();
    setDesignedSize(420, 320);
}

UpdateLokacije::UpdateLokacije(Context& context)
    : FormWindow(context, QStringLiteral("UpdateLokacije"), tables().LOK, QStringLiteral("Form Lokacija"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("Sifra"), QStringLiteral("SH_LOK"), QStringLiteral("@s5")).withHistory();
    addEntry(QStringLiteral("Naziv"), QStringLiteral("NAZIVLOK"), QStringLiteral("@s25")).withHistory();
    setDesignedSize(320, 160);
}

} // namespace odv
