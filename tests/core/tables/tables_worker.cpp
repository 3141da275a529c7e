// A second program on the same weighings file, for the tests:
//   number <folder> <n>   takes n weighing numbers one after another
//   crash <folder>        commits ten weighings, then adds more in an open transaction, says
//                         READY and waits to be killed
//   passwords <folder> <first> <n>
//                         adds start-password rows first .. first + n - 1, one save each
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <unistd.h>

#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    Session s(args[2], &dictionary());
    // "strict": the program's own waits, and a fall-back to read-only or a question is a failure.
    const bool strict = args.value(4) == QLatin1String("strict");
    if (!strict) s.options().transactionWaitMs = 30000;
    if (args[1] == QLatin1String("passwords")) {
        Table& pro = s.table(tables().PRO);
        if (!pro.open()) return 3;
        const int first = args.value(3).toInt(), n = args.value(4).toInt();
        for (int i = 0; i < n; ++i) {
            pro.clearBuffer();
            rec<Prolaz>(pro).RBR = first + i;
            rec<Prolaz>(pro).LOZINKA = QStringLiteral("p%1").arg(first + i);
            if (pro.add() != Status::Ok) return 4;
        }
        return 0;
    }
    Table& odv = s.table(tables().ODV);
    if (!odv.open()) return 3;
    if (args[1] == QLatin1String("number")) {
        if (strict && odv.readOnly()) return 5;
        ScopedRecorder msgs;   // a question is answered No
        const int n = args.value(3).toInt();
        for (int i = 0; i < n; ++i) {
            odv.clearBuffer();
            rec<Odvage>(odv).VOZILO = QStringLiteral("NS-%1").arg(::getpid());
            if (QCoro::waitFor(numberNewRecord(odv)) != Status::Ok) return 4;
        }
        if (strict && !msgs->messages().empty()) return 6;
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
