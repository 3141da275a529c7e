#include "weighing/weighing.h"

#include "platform/ui/context.h"
#include "weighing/capture/logcom.h"
#include "weighing/scale/tvage.h"

namespace odv::weighing {

void registerWeighingProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("TipoviVaga"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new TipoviVaga(c), ui::NoRequest);
    });
    ui::ProcedureRegistry::add(QStringLiteral("LogCom"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new LogCom(c), ui::NoRequest);
    });
}

} // namespace odv::weighing
