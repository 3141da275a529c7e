// Weighings numbered by several workstations at once: four writer processes numbering 2,000
// weighings each against one writer numbering 2,000 alone, on a folder whose master files exist
// (every writer has them attached, as at a silo).
//
// Printed: numbers per second of each run, the longest single wait for a number (from asking
// for it to holding it), and the ratios, one a line:
//   four writers, numbers per second / one writer: <x>
//   longest wait of four writers / 1 s: <x>          (the target is below 1)
// The run fails (exit 1) when a number is lost or repeated, a writer fell back to read-only or
// was asked to try again.
//
//   bench_numbering [writers] [numbers per writer]
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

namespace {

// One writer: numbers `n` weighings and prints "<numbered> <longest wait in µs> <read-only> <messages>".
int writer(const QString& folder, int n)
{
    Session s(folder, &dictionary());
    Table& odv = s.table(tables().ODV);
    ScopedRecorder msgs;
    if (!odv.open()) return 3;
    const bool readOnly = odv.readOnly();
    qint64 longest = 0;
    int done = 0;
    QElapsedTimer t;
    for (int i = 0; i < n && !readOnly; ++i) {
        odv.clearBuffer();
        rec<Odvage>(odv).VOZILO = QStringLiteral("NS-%1").arg(QCoreApplication::applicationPid());
        rec<Odvage>(odv).BRUTO = Decimal::fromInt(40000 + i);
        t.start();
        const Status st = QCoro::waitFor(numberNewRecord(odv));
        longest = std::max(longest, t.nsecsElapsed() / 1000);
        if (st != Status::Ok) break;
        ++done;
    }
    std::printf("%d %lld %d %zu\n", done, static_cast<long long>(longest), readOnly ? 1 : 0, msgs->messages().size());
    return 0;
}

struct Run {
    double seconds = 0;
    qint64 longestUs = 0;
    int numbered = 0;
    bool sound = true;
};

Run run(int writers, int each)
{
    Run r;
    QTemporaryDir dir;
    {
        Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        if (!s.table(tables().ODV).open()) qFatal("the weighings file could not be made");
    }
    std::vector<std::unique_ptr<QProcess>> procs;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < writers; ++i) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--writer"), dir.path(), QString::number(each)});
    }
    for (auto& p : procs) {
        p->waitForFinished(-1);
        const QList<QByteArray> f = p->readAllStandardOutput().trimmed().split(' ');
        if (p->exitCode() != 0 || f.size() != 4) {
            std::fprintf(stderr, "a writer failed (exit %d)\n", p->exitCode());
            r.sound = false;
            continue;
        }
        r.numbered += f[0].toInt();
        r.longestUs = std::max(r.longestUs, f[1].toLongLong());
        if (f[0].toInt() != each) std::fprintf(stderr, "a writer numbered %d of %d\n", f[0].toInt(), each), r.sound = false;
        if (f[2] != "0") std::fprintf(stderr, "a writer fell back to read-only\n"), r.sound = false;
        if (f[3] != "0") std::fprintf(stderr, "a writer was shown %s messages\n", f[3].constData()), r.sound = false;
    }
    r.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;

    // Every number from 1 up, once.
    ScopedRecorder msgs;
    Session s(dir.path(), &dictionary());
    Table& odv = s.table(tables().ODV);
    if (!odv.open()) qFatal("the weighings file could not be read");
    Cursor c(odv, ODV_ByBroj);
    c.setProjection(Projection(odv.decl(), {"BROJ"}));
    c.setStart();
    int expected = 1;
    while (c.next() == Status::Ok) {
        if (rec<Odvage>(odv).BROJ != expected) {
            std::fprintf(stderr, "number %d where %d was due\n", rec<Odvage>(odv).BROJ, expected);
            r.sound = false;
            break;
        }
        ++expected;
    }
    if (expected - 1 != writers * each) {
        std::fprintf(stderr, "%d weighings numbered, %d asked for\n", expected - 1, writers * each);
        r.sound = false;
    }
    return r;
}

void print(const char* what, int writers, const Run& r)
{
    std::printf("%s: %d weighings by %d writer(s) in %.2f s, %.0f numbers per second, longest wait %.1f ms\n", what,
                r.numbered, writers, r.seconds, r.numbered / r.seconds, r.longestUs / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--writer")) return writer(args.value(2), args.value(3).toInt());
    const int writers = args.size() > 1 ? args[1].toInt() : 4;
    const int each = args.size() > 2 ? args[2].toInt() : 2000;

    const Run one = run(1, each);
    print("one writer", 1, one);
    const Run many = run(writers, each);
    print("several writers", writers, many);
    std::printf("\n");
    std::printf("%d writers, numbers per second / one writer: %.2f\n", writers,
                (many.numbered / many.seconds) / (one.numbered / one.seconds));
    std::printf("longest wait of %d writers / 1 s: %.2f\n", writers, many.longestUs / 1e6);
    return one.sound && many.sound ? 0 : 1;
}
