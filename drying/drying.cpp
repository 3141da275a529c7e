#include "drying/drying.h"

#include "drying/tablice.h"
#include "drying/usluga.h"
#include "platform/ui/context.h"

namespace odv::drying {

void registerDryingProcedures()
{
    ui::ProcedureRegistry::addWindow<CenovnikKukuruza>(QStringLiteral("CenovnikKukuruza"));
    ui::ProcedureRegistry::addWindow<BrowseSusenje>(QStringLiteral("BrowseSusenje"));
    ui::ProcedureRegistry::addWindow<UslugaSusenja>(QStringLiteral("UslugaSusenja"));
}

} // namespace odv::drying
