#include "core/masterdata/masterdata.h"

#include "core/masterdata/kulture.h"
#include "core/masterdata/komit.h"
#include "core/masterdata/lokacija.h"
#include "core/masterdata/nalozi.h"
#include "core/masterdata/prolaz.h"
#include "core/masterdata/vrste.h"
#include "platform/ui/context.h"

namespace odv {

namespace {

// A master-data procedure is its list, opened with no request.
template <class List>
void addList(const QString& name)
{
    ui::ProcedureRegistry::add(name, [](ui::Context& c) -> QCoro::Task<> { co_await c.call(new List(c), ui::NoRequest); });
}

} // namespace

void registerMasterdataProcedures()
{
    addList<BrowseKulture>(QStringLiteral("BrowseKulture"));
    addList<VrsteObracuna>(QStringLiteral("VrsteObracuna"));
    // No menu entry: the frame opens it on Shift+Alt+F10.
    addList<BrowseLozinka>(QStringLiteral("BrowseLozinka"));
    addList<BrowseKomitenti>(QStringLiteral("BrowseKomitenti"));
    addList<BrowseLokacije>(QStringLiteral("BrowseLokacije"));
    // Not on the menu (orders are kept from the posting list and the weighing form's lookup), but
    // startable by name like every list.
    addList<BrowseNalozi>(QStringLiteral("BrowseNalozi"));
}

} // namespace odv
