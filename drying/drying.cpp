/*
 * Binds the drying procedure names to what they start: three go to window classes through
 * addWindow, while the printout is registered as a function returning the IspisSusenja task.
 */
#include "drying/drying.h"

#include "drying/ispissusenja.h"
#include "drying/tablice.h"
#include "drying/usluga.h"
#include "platform/ui/context.h"

namespace odv::drying {

void registerDryingProcedures()
{
    ui::ProcedureRegistry::addWindow<CenovnikKukuruza>(QStringLiteral("CenovnikKukuruza"));
    ui::ProcedureRegistry::addWindow<BrowseSusenje>(QStringLiteral("BrowseSusenje"));
    ui::ProcedureRegistry::addWindow<UslugaSusenja>(QStringLiteral("UslugaSusenja"));
    ui::ProcedureRegistry::add(QStringLiteral("IspisSusenja"), [](ui::Context& c) { return IspisSusenja(c); });
}

} // namespace odv::drying
