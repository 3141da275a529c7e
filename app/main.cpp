// Odvage: the weighbridge program. Started in the working folder of one firm and one year.

#include <QApplication>
#include <QCoro/QCoroTask>

#include "app/programsetup.h"
#include "core/frame/mainframe.h"
#include "core/housekeeping/housekeeping.h"
#include "core/startup/startup.h"
#include "core/uihelpers/standardhelpers.h"
#include "eventports/desktop/placement.h"
#include "eventports/desktop/sessionend.h"
#include "eventports/devicemap.h"
#include "eventports/serialport.h"
#include "eventports/trace.h"
#include "platform/errors/dialogsink.h"
#include "platform/errors/errors.h"
#include "platform/report/allocator.h"

namespace {

QCoro::Task<> openFrame(odv::frame::Main& frame)
{
    co_await frame.start();
}

} // namespace

int main(int argc, char* argv[])
{
    odv::report::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Odvage"));
    QApplication::setOrganizationName(QStringLiteral("Kavorin"));
    QApplication::setWindowIcon(odv::housekeeping::logoKav());
    // The program ends when the frame closes, not when some last top-level window does.
    QApplication::setQuitOnLastWindowClosed(false);
    odv::ports::trace::setCommandLine(QApplication::arguments());

    // Messages are boxes; a fatal one ends the program once the operator has pressed OK.
    odv::ErrorManager::instance().setSink(std::make_shared<odv::DialogSink>());

    odv::startup::Program program;
    odv::app::configureWindows(program);
    odv::app::registerProcedures();

    odv::frame::Main frame;
    QObject::connect(&frame, &odv::frame::Main::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    odv::eventports::ds_SetAppFrame(&frame);
    // The session may always end; when it does (or on SIGTERM) the frame closes as on Exit.
    odv::eventports::ds_SetOkToEndSessionHandler(&odv::startup::DozvoliKrajSesije);
    odv::eventports::ds_SetEndSessionHandler(&odv::startup::KrajSesije);
    odv::eventports::installSessionEndHandling([&frame] { frame.close(); });
    openFrame(frame);
    const int rc = QApplication::exec();
    odv::eventports::uninstallSessionEndHandling();

    program.finish();
    return rc;
}
