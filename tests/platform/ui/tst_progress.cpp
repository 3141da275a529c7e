// Long work on a worker behind the progress window: the window is modal to its own context only,
// follows the work's counters, offers Cancel, and the awaiting window resumes on the GUI thread
// with the work's result while the event loop has gone on meanwhile.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "platform/ini/inifile.h"
#include "platform/ui/progress.h"
#include "platform/ui/window.h"

using namespace odv;
using namespace odv::ui;

namespace {

class Plain : public ProcedureWindow {
public:
    explicit Plain(Context& c) : ProcedureWindow(c, QStringLiteral("Plain")) { resize(200, 100); }
};

} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = m_dir->path();
        environment().ini = m_ini.get();
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        environment() = Environment{};
        m_ini.reset();
        m_dir.reset();
    }

    // The work runs on another thread, the awaiting coroutine resumes on the GUI thread with its
    // value, and timers of the GUI thread fire while the work runs.
    void workRunsOnAWorkerAndResumesOnTheGuiThread()
    {
        QSemaphore go;
        QThread* workThread = nullptr;
        QThread* resumedOn = nullptr;
        int result = 0;
        bool done = false;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (++ticks == 5) go.release();  // the work waits for the event loop to have run
        });
        timer.start(5);
        auto body = [&]() -> QCoro::Task<> {
            result = co_await runOnWorker([&] {
                workThread = QThread::currentThread();
                go.acquire();
                return 42;
            });
            resumedOn = QThread::currentThread();
            done = true;
        };
        auto task = body();
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QCOMPARE(result, 42);
        QVERIFY(workThread && workThread != qApp->thread());
        QCOMPARE(resumedOn, qApp->thread());
        QVERIFY(ticks >= 5);
    }

    void anExceptionOfTheWorkComesBackAtTheAwait()
    {
        QString caught;
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            try {
                co_await runOnWorker([]() -> void { throw std::runtime_error("disk full"); });
            } catch (const std::runtime_error& e) {
                caught = QString::fromLatin1(e.what());
            } catch (...) {
                caught = QStringLiteral("other");
            }
            done = true;
        };
        auto task = body();
        QTRY_VERIFY(done);
        QCOMPARE(caught, QStringLiteral("disk full"));
    }

    // Modal to its own context: that context's windows are disabled while it shows and come back
    // when it closes; a window of another context stays usable.
    void modalToItsContextOnly()
    {
        Context mine;
        Context other;
        auto* a = new Plain(mine);
        auto* b = new Plain(other);
        auto ta = mine.call(a);
        auto tb = other.call(b);
        QTRY_VERIFY(a->isVisible() && b->isVisible());
        {
            ProgressWindow progress(mine, QStringLiteral("OBRADA U TOKU..."));
            QVERIFY(progress.isVisible());
            QCOMPARE(progress.windowTitle(), QStringLiteral("OBRADA U TOKU..."));
            QVERIFY(!a->outerWindow()->isEnabled());
            QVERIFY(b->outerWindow()->isEnabled());
            // No thermometer, text or Cancel until asked for.
            QVERIFY(!progress.thermometer()->isVisible());
            QVERIFY(!progress.cancelButton()->isVisible());
        }
        QVERIFY(a->outerWindow()->isEnabled());
        a->finish(RequestCompleted);
        b->finish(RequestCompleted);
        QCOMPARE(QCoro::waitFor(ta), uint8_t(RequestCompleted));
        QCOMPARE(QCoro::waitFor(tb), uint8_t(RequestCompleted));
    }

    // In the frame it is an MDI child, gone with the window.
    void anMdiChildOfTheFrame()
    {
        QMdiArea area;
        environment().mdiArea = &area;
        area.show();
        Context ctx;
        {
            ProgressWindow progress(ctx, QStringLiteral("OBRADA U TOKU..."));
            QCOMPARE(area.subWindowList().size(), qsizetype(1));
            QCOMPARE(area.subWindowList().front()->widget(), &progress);
            QVERIFY(progress.outerWindow()->isVisible());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(area.subWindowList().isEmpty());
        environment().mdiArea = nullptr;
    }

    // In the frame, the parts shown after the window has opened (the thermometer with its
    // percentage, a text, Cancel) each get their full height inside the window: its child grows
    // to hold them and stays centred.
    void anMdiChildGrowsToWhatItShows()
    {
        QMdiArea area;
        area.resize(640, 400);
        environment().mdiArea = &area;
        area.show();
        Context ctx;
        {
            WorkProgress work;
            work.total = 200;
            ProgressWindow progress(ctx, QStringLiteral("KEPU KNJIGA ..."));
            progress.follow(work);
            progress.setText(QStringLiteral("Čitanje..."));
            progress.setCancellable(&work.cancel);
            QCoreApplication::processEvents();
            for (QWidget* part : {static_cast<QWidget*>(progress.thermometer()), static_cast<QWidget*>(progress.textLabel()),
                                  static_cast<QWidget*>(progress.cancelButton())}) {
                QVERIFY2(part->height() >= part->sizeHint().height(), part->metaObject()->className());
                QVERIFY2(progress.rect().contains(part->geometry()), part->metaObject()->className());
            }
            const QRect sub = progress.outerWindow()->geometry();
            QVERIFY(qAbs(sub.center().y() - area.viewport()->rect().center().y()) <= 1);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        environment().mdiArea = nullptr;
    }

    // The thermometer follows the work's counters; Cancel raises the work's flag once.
    void thermometerFollowsTheWorkAndCancelStopsIt()
    {
        Context ctx;
        WorkProgress work;
        work.total = 200;
        ProgressWindow progress(ctx, QStringLiteral("Report OBRSUS"));
        progress.setText(QStringLiteral("Čitanje..."));
        progress.follow(work, 10);
        progress.setCancellable(&work.cancel);
        QVERIFY(progress.textLabel()->isVisible());
        QVERIFY(progress.thermometer()->isVisible());
        QCOMPARE(progress.thermometer()->maximum(), 200);
        work.done = 50;
        QTRY_COMPARE(progress.thermometer()->value(), 50);
        work.done = 200;
        QTRY_COMPARE(progress.thermometer()->value(), 200);

        QSignalSpy cancelled(&progress, &ProgressWindow::cancelled);
        QTest::mouseClick(progress.cancelButton(), Qt::LeftButton);
        QVERIFY(work.cancel.load());
        QVERIFY(progress.cancelRequested());
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!progress.cancelButton()->isEnabled());

        // Work in two stages: the second thermometer shows empty (not busy) until its stage
        // says how much there is, then follows it; the first keeps following its own.
        WorkProgress writing;
        QVERIFY(!progress.secondThermometer()->isVisible());
        progress.followSecond(writing, 10);
        QVERIFY(progress.secondThermometer()->isVisible());
        QTest::qWait(30);
        QVERIFY(progress.secondThermometer()->maximum() > 0);
        QCOMPARE(progress.secondThermometer()->value(), 0);
        writing.total = 40;
        writing.done = 10;
        QTRY_COMPARE(progress.secondThermometer()->value(), 10);
        QCOMPARE(progress.secondThermometer()->maximum(), 40);
        QCOMPARE(progress.thermometer()->value(), 200);

        // Totals beyond the thermometer's int range are scaled, not wrapped.
        work.total = int64_t(1) << 40;
        work.done = int64_t(1) << 39;
        QTRY_COMPARE(progress.thermometer()->value(), progress.thermometer()->maximum() / 2);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
