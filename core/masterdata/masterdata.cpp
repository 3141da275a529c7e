#include "core/masterdata/masterdata.h"

#include "core/masterdata/kulture.h"
#include "core/masterdata/prolaz.h"
#include "core/masterdata/vrste.h"
#include "platform/ui/context.h"

namespace odv {

void registerMasterdataProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("BrowseKulture"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseKulture(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("VrsteObracuna"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new VrsteObracuna(c), ui::NoRequest);
    });
    // No menu entry: the frame opens it on Shift+Alt+F10.
    ui::ProcedureRegistry::add(QStringLiteral("BrowseLozinka"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseLozinka(c), ui::NoRequest);
    });
}

} // namespace odv
