/*
 * Ties each procedure name to the window class it opens, so that callers can start a window from
 * its name without including its header.
 */
#include "weighing/weighing.h"

#include "platform/ui/context.h"
#include "weighing/capture/logcom.h"
#include "weighing/certificates/certificates.h"
#include "weighing/lists/odbijeno.h"
#include "weighing/lists/odvage.h"
#include "weighing/scale/tvage.h"
#include "weighing/settings/podesibrojkopija.h"

namespace odv::weighing {

void registerWeighingProcedures()
{
    // The name must match the caller's text exactly; here it is also the name the window passes to
    // its base class.
    ui::ProcedureRegistry::addWindow<TipoviVaga>(QStringLiteral("TipoviVaga"));
    ui::ProcedureRegistry::addWindow<LogCom>(QStringLiteral("LogCom"));
    ui::ProcedureRegistry::addWindow<BrowseOdbijeno>(QStringLiteral("BrowseOdbijeno"));
    ui::ProcedureRegistry::addWindow<BrowseOdvage>(QStringLiteral("BrowseOdvage"));
    ui::ProcedureRegistry::addWindow<Odvage640>(QStringLiteral("Odvage640"));
    ui::ProcedureRegistry::addWindow<PodesiBrojKopija>(QStringLiteral("PodesiBrojKopija"));
    registerCertificateProcedures();
}

} // namespace odv::weighing
