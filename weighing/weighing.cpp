#include "weighing/weighing.h"

#include "platform/ui/context.h"
#include "weighing/capture/logcom.h"
#include "weighing/lists/odbijeno.h"
#include "weighing/scale/tvage.h"
#include "weighing/settings/podesibrojkopija.h"

namespace odv::weighing {

void registerWeighingProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("TipoviVaga"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new TipoviVaga(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("LogCom"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new LogCom(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("BrowseOdbijeno"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new BrowseOdbijeno(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("PodesiBrojKopija"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new PodesiBrojKopija(c), ui::NoRequest);
    });
}

} // namespace odv::weighing
