// Partnerconv: run in a working folder, adds the partners of its legacy partner-name file to its
// partners table.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <optional>

#include "converters/Partnerconv/partnerconv.h"
#include "platform/errors/dialogsink.h"
#include "platform/errors/errors.h"

namespace {

QCoro::Task<> importAndQuit(int* rc)
{
    const auto r = co_await odv::partnerconv::runImport(QDir::currentPath());
    *rc = r.ok ? 0 : 1;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Partnerconv"));
    odv::ErrorManager::instance().setSink(std::make_shared<odv::DialogSink>());
    int rc = 0;
    std::optional<QCoro::Task<>> task;
    QTimer::singleShot(0, &app, [&] { task.emplace(importAndQuit(&rc)); });
    const int loop = QApplication::exec();
    return loop != 0 ? loop : rc;
}
