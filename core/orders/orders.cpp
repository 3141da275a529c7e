/*
 * Ties two procedure names to their order windows, so that they can be started by name alone.
 */
#include "core/orders/orders.h"

#include "core/orders/knjizenje.h"
#include "core/orders/vidinalog.h"
#include "platform/ui/context.h"

namespace odv {

void registerOrderProcedures()
{
    ui::ProcedureRegistry::addWindow<NalogKnjizenja>(QStringLiteral("NalogKnjizenja"));
    ui::ProcedureRegistry::addWindow<IzaberiNalog>(QStringLiteral("IzaberiNalog"));
}

} // namespace odv
