#include "core/masterdata/nalozi.h"

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

BrowseNalozi::BrowseNalozi(Context& context) : ListWindow(context, QStringLiteral("BrowseNalozi"), tables().NAL)
{
    setWindowTitle(QStringLiteral("NALOZI"));
    addSortOrder(QStringLiteral("&1) Nalog"), NAL_ByNalog, Locator::Incremental);
    addColumn(QStringLiteral("Nalog"), QStringLiteral("NALOG"), QStringLiteral("@s5"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 28));
    addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), Qt::AlignHCenter)
        .withWidth(dialogUnits(*this, 45));
    addColumn(QStringLiteral("Opis"), QStringLiteral("OPIS"), QStringLiteral("@s20"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 80));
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
