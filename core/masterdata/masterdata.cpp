#include "core/masterdata/masterdata.h"

#include "core/masterdata/kulture.h"
#include "core/masterdata/komit.h"
#include "core/masterdata/lokacija.h"
#include "core/masterdata/nalozi.h"
#include "platform/ui/context.h"

namespace odv {

void registerMasterdataProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("BrowseKulture"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseKulture(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("BrowseKomitenti"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseKomitenti(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("BrowseLokacije"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseLokacije(c), ui::NoRequest);
    });
    // Not on the menu (orders are kept from the posting list and the weighing form's lookup), but
    // startable by name like every list.
    ui::ProcedureRegistry::add(QStringLiteral("BrowseNalozi"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseNalozi(c), ui::NoRequest);
    });
}

} // namespace odv
