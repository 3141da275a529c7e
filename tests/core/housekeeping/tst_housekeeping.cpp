// The splash closes by its timer, on a click, and when another window is activated; the stub of
// "Vlasnicki listovi" reports itself as not defined.

#include <QCoro/QCoroTask>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QtTest>

#include "core/housekeeping/housekeeping.h"
#include "platform/errors/errors.h"

using namespace odv;
using namespace odv::housekeeping;

namespace {
// A plain second window that does nothing by itself; it serves to take the activation away from
// the splash.
class Other : public ui::ProcedureWindow {
public:
    explicit Other(ui::Context& c) : ProcedureWindow(c, QStringLiteral("BrowseOther")) { resize(200, 100); }
};
} // namespace

class TestHousekeeping : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before all tests: the registry starts procedures by name, so the names have to be
    // registered before VidiListove is asked for.
    void initTestCase() { registerHousekeepingProcedures(); }
    void init() { ui::environment() = ui::Environment{}; }
    void cleanup()
    {
        // The environment may still point to a QMdiArea that was local to the finished test, so it
        // is reset before anything else runs.
        ui::environment() = ui::Environment{};
        // Windows released with deleteLater() wait for an event loop; delivering those events here
        // deletes them before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theSplashEndsByItsTimer()
    {
        ui::Context ctx;
        auto* splash = new KavSplash(ctx);
        auto task = ctx.call(splash);
        QCOMPARE(splash->windowTitle(), QStringLiteral("Kavorin"));
        QVERIFY(splash->timer()->isActive());
        QCOMPARE(splash->timer()->interval(), KavSplash::kLifetimeMs);
        // The real lifetime has just been compared, so the timer is restarted with 0 and fires on
        // the next turn of the event loop that waitFor() runs.
        splash->timer()->start(0);
        QCoro::waitFor(task);
        QVERIFY(ctx.windows().empty());
    }

    void aClickEndsTheSplash_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("left") << Qt::LeftButton << false;
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("left double") << Qt::LeftButton << true;
    }
    void aClickEndsTheSplash()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, doubleClick);
        ui::Context ctx;
        auto* splash = new KavSplash(ctx);
        // A double click delivers more than one mouse event, so the splash may get another after
        // it has ended. The spy, attached before the call, checks that ended is still emitted
        // exactly once.
        QSignalSpy ended(splash, &ui::ProcedureWindow::ended);
        auto task = ctx.call(splash);
        if (doubleClick) QTest::mouseDClick(splash, button);
        else QTest::mouseClick(splash, button);
        QCOMPARE(ended.count(), 1);
        QCoro::waitFor(task);
        QVERIFY(ctx.windows().empty());
    }

    void anotherWindowActivatedEndsTheSplash()
    {
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        // Set before the first call, so that both windows open as subwindows of one area and
        // compete for its activation.
        ui::environment().mdiArea = &area;
        ui::Context a, b;
        auto* splash = new KavSplash(a);
        QSignalSpy ended(splash, &ui::ProcedureWindow::ended);
        auto splashTask = a.call(splash);
        QCOMPARE(area.activeSubWindow(), splash->outerWindow());
        // The splash's own activation must not end it; only the activation of the other window may
        // raise the count to 1.
        QCOMPARE(ended.count(), 0);
        auto* other = new Other(b);
        auto otherTask = b.call(other);
        QCOMPARE(area.activeSubWindow(), other->outerWindow());
        QCOMPARE(ended.count(), 1);
        QCoro::waitFor(splashTask);
        // The other window has no reason to close by itself, so it is finished by hand and its
        // task awaited while its context and the area still exist.
        other->finish(ui::RequestCancelled);
        QCoro::waitFor(otherTask);
    }

    void vidiListoveIsNotDefined()
    {
        ScopedRecorder rec;
        // The stub finishes within start(): the context comes back with its response already set
        // and no window left open, so nothing has to be awaited.
        ui::Context* ctx = ui::ProcedureRegistry::start(QStringLiteral("VidiListove"));
        QVERIFY(ctx);
        QCOMPARE(int(ctx->GlobalResponse), int(ui::RequestCancelled));
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->title, QStringLiteral("Procedure not defined"));
        QCOMPARE(rec->last()->text, QStringLiteral("The Procedure VidiListove has not been defined."));
        QVERIFY(ctx->windows().empty());
    }
};

QTEST_MAIN(TestHousekeeping)
#include "tst_housekeeping.moc"
