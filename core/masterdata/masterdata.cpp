#include "core/masterdata/masterdata.h"

#include "core/masterdata/kulture.h"
#include "core/masterdata/komit.h"
#include "core/masterdata/lokacija.h"
#include "core/masterdata/nalozi.h"
#include "core/masterdata/prolaz.h"
#include "core/masterdata/vrste.h"
#include "platform/ui/context.h"

namespace odv {

void registerMasterdataProcedures()
{
    ui::ProcedureRegistry::addWindow<BrowseKulture>(QStringLiteral("BrowseKulture"));
    ui::ProcedureRegistry::addWindow<VrsteObracuna>(QStringLiteral("VrsteObracuna"));
    // No menu entry: the frame opens it on Shift+Alt+F10.
    ui::ProcedureRegistry::addWindow<BrowseLozinka>(QStringLiteral("BrowseLozinka"));
    ui::ProcedureRegistry::addWindow<BrowseKomitenti>(QStringLiteral("BrowseKomitenti"));
    ui::ProcedureRegistry::addWindow<BrowseLokacije>(QStringLiteral("BrowseLokacije"));
    // Not on the menu (orders are kept from the posting list and the weighing form's lookup), but
    // startable by name like every list.
    ui::ProcedureRegistry::addWindow<BrowseNalozi>(QStringLiteral("BrowseNalozi"));
}

} // namespace odv
