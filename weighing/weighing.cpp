#include "weighing/weighing.h"

#include "platform/ui/context.h"
#include "weighing/scale/tvage.h"

namespace odv::weighing {

void registerWeighingProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("TipoviVaga"), [](ui::Context& c) -> QCoro::Task<> {
        co_await c.call(new TipoviVaga(c), ui::NoRequest);
    });
}

} // namespace odv::weighing
