// odv-demo-scale <working folder> <device>: the demo's scale. Adds the selected scale type "BM100"
// on port COM5 (kilograms, frames "=" and seven digits, as tools/scale-sim sends them by default)
// to TVAGE unless the folder has a type of that name already, and maps COM5 to the device (the
// simulator's pseudo-terminal, which changes from run to run) in the [ComPorts] section of the
// program's Odvage.INI. Every other entry of that file stays as it is.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "eventports/devicemap.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"

using namespace odv;

namespace {

const QString kPort = QStringLiteral("COM5");

class StderrSink : public MessageSink {
public:
    void show(const ShownMessage& m) override { std::fprintf(stderr, "%s: %s\n", qPrintable(m.title), qPrintable(m.text)); }
    QCoro::Task<Answer> ask(ShownMessage m) override
    {
        show(m);
        co_return Answer::No;
    }
};

bool seedScaleType(const QString& folder)
{
    store::Session session(folder, &dictionary());
    PripremiTabele(session);
    store::Table& t = session.table(tables().TVA);
    if (!t.open()) return false;
    TVAGE& r = rec<TVAGE>(t);
    t.clearBuffer();
    r.TIPVAGE = QStringLiteral("BM100");
    bool ok = true;
    if (t.get(TVA_PO_TIPU) != store::Status::Ok) {
        t.clearBuffer();
        r.TIPVAGE = QStringLiteral("BM100");
        r.COMPORT = kPort;
        r.BAUDRATE = 9600;
        r.STARTSIMBOL = QStringLiteral("=");
        r.DUZINASEKVENCE = 7;
        r.SELEKTOVANA = 1;
        ok = t.add() == store::Status::Ok;
    }
    t.close();
    session.closeAll();
    return ok;
}

bool mapPort(const QString& device)
{
    const QString path = startup::programIniPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    IniFile ini(path);
    ini.setValue(QString::fromLatin1(ports::kDeviceMapSection), kPort, device);
    if (!ini.save()) return false;
    std::printf("%s: [%s] %s=%s\n", qPrintable(path), ports::kDeviceMapSection, qPrintable(kPort), qPrintable(device));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: odv-demo-scale <working folder> <device>\n");
        return 2;
    }
    ErrorManager::instance().setSink(std::make_shared<StderrSink>());
    const bool seeded = seedScaleType(QDir(args[1]).absolutePath());
    const bool mapped = mapPort(args[2]);
    return seeded && mapped ? 0 : 1;
}
