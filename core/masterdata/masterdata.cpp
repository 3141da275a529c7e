#include "core/masterdata/masterdata.h"

#include "core/masterdata/kulture.h"
#include "platform/ui/context.h"

namespace odv {

void registerMasterdataProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("BrowseKulture"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseKulture(c), ui::NoRequest);
    });
}

} // namespace odv
