/*
 * Fills the shared window environment with hooks that run later, sets the device map at once, and
 * registers the subsystems' procedures; main() calls both functions before it constructs the
 * frame.
 */
#include "app/programsetup.h"

#include "core/housekeeping/housekeeping.h"
#include "core/masterdata/masterdata.h"
#include "core/orders/orders.h"
#include "core/startup/startup.h"
#include "core/uihelpers/standardhelpers.h"
#include "drying/drying.h"
#include "eventports/desktop/placement.h"
#include "eventports/desktop/wheel.h"
#include "eventports/devicemap.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "stock/cards/kep.h"
#include "stock/balances/stockviews.h"
#include "stock/cards/cards.h"
#include "stock/recaps/recapwindow.h"
#include "weighing/weighing.h"

namespace odv::app {

void configureWindows(startup::Program& program)
{
    // Held by reference: hooks set on a copy would be lost, and assigning a fresh ui::Environment
    // afterwards drops them.
    ui::Environment& env = ui::environment();
    // The hooks capture nothing, so they don't depend on program or this call's locals.
    env.attachHelpers = [](ui::ProcedureWindow& w) {
        uihelpers::attachStandardHelpers(w);
        // The wheel subscription goes with the window.
        eventports::winAlertWheel(w);
    };
    env.placeOnDesktop = [](QWidget& w) { eventports::visibleOnDesktop(w); };
    // No help file comes with the program: every Help button says so, as the frame's Help does.
    env.showHelp = [](const QString&) {
        // The argument is ignored; the text goes to the sink main() set beforehand.
        ErrorManager::instance().message(QStringLiteral("Help"),
                                         QStringLiteral("No help file is installed with this program."));
    };
    // Evaluated now, unlike the hooks, so program.ini() must already be usable.
    ports::setDeviceMap(ports::deviceMapFromIni(program.ini()));
}

void registerProcedures()
{
    // A new subsystem needs its own call here, or its procedures stay unregistered.
    housekeeping::registerHousekeepingProcedures();
    registerMasterdataProcedures();
    registerOrderProcedures();
    weighing::registerWeighingProcedures();
    drying::registerDryingProcedures();
    stock::registerTurnoverBookProcedures();
    stock::registerStockProcedures();
    stock::registerCardProcedures();
    stock::registerRecapProcedures();
}

} // namespace odv::app
