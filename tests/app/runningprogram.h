#pragma once
// The program started as main() starts it, over the working folder of a fresh directory that the
// test fills first (`seed`, on a session of its own), with its frame shown and the splash gone.
// Questions are answered and messages kept by a recorder while it runs.
//
//   test::RunningProgram run;
//   QVERIFY(run.start([](store::Session& s) { ... }, QSize(1280, 800)));
//   run.frame->action(QStringLiteral("BrowseKEP"))->trigger();
//   ...
//   run.stop();

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/programsetup.h"
#include "core/frame/mainframe.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"

namespace odv::test {

struct RunningProgram {
    QTemporaryDir dir;
    std::unique_ptr<ScopedRecorder> shown;
    std::unique_ptr<startup::Program> program;
    std::unique_ptr<odv::frame::Main> frame;

    // False when the folder, the seed or the frame failed.
    bool start(const std::function<void(store::Session&)>& seed, const QSize& size)
    {
        const QString work = dir.filePath(QStringLiteral("Silos/2026/ODV"));
        if (!QDir().mkpath(work)) return false;
        startup::setDocumentsFolderOverride(dir.filePath(QStringLiteral("Documents")));
        shown = std::make_unique<ScopedRecorder>();
        program = std::make_unique<startup::Program>(startup::StartOptions{work, QDate(2026, 5, 20)});
        app::configureWindows(*program);
        app::registerProcedures();
        globals().scratchFolder = dir.filePath(QStringLiteral("TEMP"));
        {
            store::Session s(work, &dictionary());
            PripremiTabele(s);
            seed(s);
            s.closeAll();
        }
        if (QTest::currentTestFailed()) return false;
        frame = std::make_unique<odv::frame::Main>();
        if (!QCoro::waitFor(frame->start())) return false;
        frame->resize(size);
        frame->activateWindow();
        if (!QTest::qWaitForWindowActive(frame.get())) return false;
        if (frame->splash()) frame->splash()->finish(ui::NoResponse);
        return true;
    }

    void stop()
    {
        if (frame) frame->close();
        QCoreApplication::processEvents();
        frame.reset();
        if (program) program->finish();
        program.reset();
        ui::environment() = ui::Environment{};
        startup::setDocumentsFolderOverride(QString());
    }
};

} // namespace odv::test
