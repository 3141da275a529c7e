#include "drying/drying.h"

#include "drying/tablice.h"
#include "platform/ui/context.h"

namespace odv::drying {

void registerDryingProcedures()
{
    ui::ProcedureRegistry::addWindow<CenovnikKukuruza>(QStringLiteral("CenovnikKukuruza"));
    ui::ProcedureRegistry::addWindow<BrowseSusenje>(QStringLiteral("BrowseSusenje"));
}

} // namespace odv::drying
