// A second program on the same weighings file, for the tests:
//   number <folder> <n>   takes n weighing numbers one after another
//   crash <folder>        commits ten weighings, then adds more in an open transaction, says
//                         READY and waits to be killed
//   passwords <folder> <first> <n>
//                         adds start-password rows first .. first + n - 1, one save each
//   serve <folder>        a workstation driven line by line on stdin, the weighings file taken as
//                         too large to be checked whole at open; answers each line with one line,
//                         "<status>|<text of the last message shown meanwhile>":
//                           open, close, read (ODV:ByDatum to the end: Error when it meets damage),
//                           add (numbers a new weighing), put <rowid>, erase <rowid>
#include <QCoreApplication>
#include <QTextStream>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <unistd.h>

#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

namespace {

int serve(Session& s)
{
    s.options().checkAtOpenBytes = 0;
    PripremiTabele(s);
    Table& odv = s.table(tables().ODV);
    ScopedRecorder msgs;
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList cmd = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cmd.isEmpty()) continue;
        msgs->clear();
        Status st = Status::Error;
        if (cmd[0] == QLatin1String("open")) {
            st = odv.open() ? Status::Ok : Status::NotOpen;
        } else if (cmd[0] == QLatin1String("close")) {
            s.closeAll();
            st = Status::Ok;
        } else if (cmd[0] == QLatin1String("read")) {
            Cursor c(odv, ODV_ByDatum);
            c.setStart();
            while ((st = c.next()) == Status::Ok) {
            }
        } else if (cmd[0] == QLatin1String("add")) {
            odv.clearBuffer();
            st = QCoro::waitFor(numberNewRecord(odv));
        } else if (cmd[0] == QLatin1String("put") || cmd[0] == QLatin1String("erase")) {
            st = odv.fetch(cmd.value(1).toLongLong());
            if (st == Status::Ok && cmd[0] == QLatin1String("put")) {
                rec<Odvage>(odv).VOZILO = QStringLiteral("NS-%1").arg(::getpid());
                st = odv.put();
            } else if (st == Status::Ok) {
                st = odv.erase();
            }
        }
        const QString said = msgs->last() ? msgs->last()->text : QString();
        std::printf("%s|%s\n", statusName(st), said.simplified().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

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
    if (args[1] == QLatin1String("serve")) return serve(s);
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
