// A second program on the same weighings file, for the tests:
//   number <folder> <n>   takes n weighing numbers one after another
//   crash <folder>        commits ten weighings, then adds more in an open transaction, says
//                         READY and waits to be killed
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <unistd.h>

#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    Session s(args[2], &dictionary());
    s.options().transactionWaitMs = 30000;
    Table& odv = s.table(tables().ODV);
    if (!odv.open()) return 3;
    if (args[1] == QLatin1String("number")) {
        const int n = args.value(3).toInt();
        for (int i = 0; i < n; ++i) {
            odv.clearBuffer();
            rec<Odvage>(odv).VOZILO = QStringLiteral("NS-%1").arg(::getpid());
            if (QCoro::waitFor(numberNewRecord(odv)) != Status::Ok) return 4;
        }
        return 0;
    }
    if (args[1] == QLatin1String("crash")) {
        auto fill = [&] {
            odv.clearBuffer();
            rec<Odvage>(odv).VOZILO = QStringLiteral("SO-123-AB");
            rec<Odvage>(odv).BRUTO = Decimal::fromInt(40120);
        };
        for (int i = 0; i < 10; ++i) {
            fill();
            if (odv.addNumbered() != Status::Ok) return 5;
        }
        Transaction tx(odv);
        if (!tx.started()) return 6;
        for (int i = 0; i < 2000; ++i) {
            fill();
            if (odv.addNumbered() != Status::Ok) return 7;
        }
        std::printf("READY\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    return 2;
}
