/*
 * Runs one conversion as a small GUI program: a zero timer starts the work inside the event loop,
 * and the coroutine's quit() ends that loop.
 */
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <optional>

#include "converters/common/conversion.h"
#include "converters/common/progresswindow.h"
#include "platform/errors/dialogsink.h"
#include "platform/errors/errors.h"

namespace odv::conv {

namespace {

// The coroutine holds its own copy of `c`; `window` and `rc` point at locals of runConverter(),
// which live until exec() returns.
QCoro::Task<> convertAndReport(Conversion c, ProgressWindow* window, int* rc)
{
    const Result r = convertTable(QDir::currentPath(), c, window);
    if (!r.ok) {
        *rc = 1;
        // Suspends until the message is acknowledged, so quit() cannot end the loop under it.
        co_await ErrorManager::instance().acknowledge(QString(), r.message);
    }
    QCoreApplication::quit();
}

} // namespace

int runConverter(int argc, char** argv, const Conversion& c)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(c.program);
    ErrorManager::instance().setSink(std::make_shared<DialogSink>());

    ProgressWindow window(c.showsBuildingKeys);
    window.show();
    int rc = 0;
    std::optional<QCoro::Task<>> task;
    // Once the window is up, the conversion runs; the program ends when it (and its message) is done.
    QTimer::singleShot(0, &window, [&] { task.emplace(convertAndReport(c, &window, &rc)); });
    const int loop = QApplication::exec();
    // A non-zero exit code of the loop itself wins over the conversion's.
    return loop != 0 ? loop : rc;
}

} // namespace odv::conv
