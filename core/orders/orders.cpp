#include "core/orders/orders.h"

#include "core/orders/knjizenje.h"
#include "core/orders/vidinalog.h"
#include "platform/ui/context.h"

namespace odv {

namespace {

template <class List>
void addList(const QString& name)
{
    ui::ProcedureRegistry::add(name, [](ui::Context& c) -> QCoro::Task<> { co_await c.call(new List(c), ui::NoRequest); });
}

} // namespace

void registerOrderProcedures()
{
    addList<NalogKnjizenja>(QStringLiteral("NalogKnjizenja"));
    addList<IzaberiNalog>(QStringLiteral("IzaberiNalog"));
}

} // namespace odv
