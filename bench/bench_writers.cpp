// Several workstations writing weighings on one folder at once: each writer process adds
// weighings (numbered), changes weighings (read, then saved with the check that nobody saved
// the record since it was read, while holding the record open as a form does) and deletes
// weighings (the record's claim for the delete, then the delete with its archive copy into
// OBRISANI, one transaction over both files), as fast as it can, for a given time. Rounds of one
// writer and of N writers alternate, each on a fresh folder of 40,000 weighings, so that a burst of
// load on the machine meets both sides.
//
// Printed per run and per operation: count, p50, p90, p99 and the longest time of one save (from
// the call to its return, the claim included), and how many took over 0.5 s; then where the time
// of the saves went, per operation (p50 / p99 / max of each phase): the record's claim (a delete),
// the wait for the writer's turn among the file's writers, the wait for the file's write lock, the
// transaction's own work and its commit; and the slowest saves phase by phase. Then the ratios:
//   N writers, saves per second / one writer: <x>
//   longest save of N writers / 0.5 s: <x>          (the target is below 1)
// The run fails (exit 1) when a writer was shown a message, fell back to read-only, or a save
// failed other than by meeting another's change.
//
//   bench_writers [writers] [seconds per run] [rounds]
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/stockyear.h"
#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/recordclaim.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

namespace {

constexpr int kRows = 40000;

enum Op { Add, Change, Delete, OpCount };
const char* const kOpNames[OpCount] = {"add", "change", "delete"};

// One writer: until `seconds` have passed, adds, changes and deletes weighings (changes and
// deletes among the pre-filled weighings whose number falls to this writer). Prints one line per
// save, "<op> <µs>", then "end <failures> <messages> <read-only>".
int writer(const QString& folder, double seconds, int index, int writers)
{
    Session s(folder, &dictionary());
    Table& odv = s.table(tables().ODV);
    Table& obro = s.table(tables().OBRO);
    ScopedRecorder msgs;
    if (!odv.open() || !obro.open()) return 3;
    const bool readOnly = odv.readOnly() || obro.readOnly();
    QRandomGenerator rng(uint32_t(1000 + index));
    int failures = 0;
    QString lines;
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer t;
    // Finds a weighing of this writer's share that is still there; false when none was found.
    auto pick = [&]() {
        for (int tries = 0; tries < 50; ++tries) {
            const int k = int(rng.bounded(kRows / writers));
            odv.clearBuffer();
            rec<Odvage>(odv).BROJ = index + 1 + k * writers;
            if (odv.get(ODV_ByBroj) == Status::Ok) return true;
        }
        return false;
    };
    while (!readOnly && wall.elapsed() < seconds * 1000) {
        const quint32 dice = rng.bounded(10);
        qint64 claimUs = 0;
        const Op op = dice < 4 ? Add : dice < 8 ? Change : Delete;
        Status st = Status::Ok;
        if (op == Add) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.DATUM = bench::kFirstDay + int32_t(rng.bounded(300));
            o.SH_KUL = QStringLiteral("PSE");
            o.VOZILO = QStringLiteral("NS-%1-%2").arg(index).arg(rng.bounded(1000));
            o.BRUTO = Decimal::fromInt(rng.bounded(20000, 45000));
            o.TARA = Decimal::fromInt(rng.bounded(8000, 15000));
            o.NETO = o.BRUTO - o.TARA;
            t.start();
            st = QCoro::waitFor(numberNewRecord(odv));
        } else if (op == Change) {
            if (!pick()) continue;
            RecordClaim open;
            open.holdOpen(odv.path(), QString::number(rec<Odvage>(odv).BROJ));
            const auto loaded = odv.saveBuffer();
            rec<Odvage>(odv).VOZILO = QStringLiteral("CH-%1-%2").arg(index).arg(rng.bounded(1000));
            t.start();
            st = odv.putIfUnchanged(loaded.get());
            // Another writer's change met: the form would show it, nothing was lost.
            if (st == Status::Changed) st = Status::Ok;
        } else {
            if (!pick()) continue;
            const QDateTime at = QDateTime::currentDateTime();
            int sequence = 1;
            obro.clearBuffer();
            OBRISANI& copy = rec<OBRISANI>(obro);
            static_cast<Odvage&>(copy) = rec<Odvage>(odv);
            copy.RECID = deletionStamp(at, sequence);
            t.start();
            RecordClaim deleting;
            const bool held = deleting.holdForDelete(odv.path(), QString::number(rec<Odvage>(odv).BROJ)) == RecordClaim::Result::Held;
            claimUs = t.nsecsElapsed() / 1000;
            if (!held) {
                st = Status::Busy;
            } else {
                st = odv.eraseArchived(
                    obro,
                    [&] {
                        if (++sequence >= 10000) return false;
                        copy.RECID = deletionStamp(at, sequence);
                        return true;
                    },
                    [&](const void* stored) { static_cast<Odvage&>(copy) = *static_cast<const Odvage*>(stored); });
            }
        }
        const qint64 us = t.nsecsElapsed() / 1000;
        if (st != Status::Ok) {
            if (++failures <= 3)
                std::fprintf(stderr, "%s failed: %s %s\n", kOpNames[op], statusName(st), qPrintable(odv.lastError()));
            continue;
        }
        // The phases of the last transaction (an add may start more than one: its number taken).
        const WriteTimes w = lastWriteTimes();
        lines += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(kOpNames[op])
                     .arg(us)
                     .arg(claimUs)
                     .arg(w.turnUs)
                     .arg(w.lockUs)
                     .arg(w.commitUs);
    }
    std::fputs(lines.toUtf8().constData(), stdout);
    std::printf("end %d %zu %d\n", failures, msgs->messages().size(), readOnly ? 1 : 0);
    for (const auto& m : msgs->messages()) std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    return 0;
}

void fill(const QString& dir)
{
    Session s(dir, &dictionary());
    PripremiTabele(s);
    bench::fillCrops(s);
    bench::fillPartners(s);
    // What a change's checks look up: the orders, the calculation kind 0 of each crop and the
    // locations the weighings name.
    Table& nal = s.table(tables().NAL);
    Table& vrs = s.table(tables().VRS);
    Table& lok = s.table(tables().LOK);
    if (!nal.open() || !vrs.open() || !lok.open()) qFatal("the master files could not be made");
    for (int i = -1; i < 50; ++i) {
        nal.clearBuffer();
        rec<Nalozi>(nal).NALOG = i < 0 ? QStringLiteral("1") : QStringLiteral("N%1").arg(i);
        rec<Nalozi>(nal).DATUM = bench::kFirstDay;
        nal.add(false);
    }
    for (const char* crop : bench::kCrops) {
        vrs.clearBuffer();
        rec<Vrste>(vrs).SH_KUL = QString::fromLatin1(crop);
        rec<Vrste>(vrs).NAZIV = QStringLiteral("Osnovni");
        vrs.add(false);
    }
    for (int l = 0; l < 8; ++l) {
        lok.clearBuffer();
        rec<Lokacija>(lok).SH_LOK = QStringLiteral("L%1").arg(l);
        lok.add(false);
    }
    Table& odv = s.table(tables().ODV);
    if (!odv.open() || !s.table(tables().OBRO).open()) qFatal("the weighings file could not be made");
    QRandomGenerator rng(42);
    Transaction tx(odv);
    for (int i = 0; i < kRows; ++i) {
        odv.clearBuffer();
        bench::fillWeighing(rec<Odvage>(odv), i, kRows, rng);
        if (odv.addNumbered() != Status::Ok) qFatal("could not add weighing %d", i);
    }
    tx.commit();
}

// The phases of one save, in µs: its whole time, then the claim, the turn, the lock, the commit.
enum Phase { Total, Claim, Turn, Lock, Commit, Work, PhaseCount };
const char* const kPhaseNames[PhaseCount] = {"total", "claim", "turn", "lock", "commit", "work"};

struct Save {
    qint64 us[PhaseCount] = {};
};

struct Run {
    std::vector<qint64> us[OpCount];
    std::vector<Save> phases[OpCount];
    double seconds = 0;
    bool sound = true;
    size_t saves() const { return us[Add].size() + us[Change].size() + us[Delete].size(); }
};

Run run(int writers, double seconds)
{
    Run r;
    QTemporaryDir dir;
    fill(dir.path());
    std::vector<std::unique_ptr<QProcess>> procs;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < writers; ++i) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--writer"), dir.path(), QString::number(seconds), QString::number(i),
                             QString::number(writers)});
    }
    for (auto& p : procs) {
        p->waitForFinished(-1);
        const QList<QByteArray> lines = p->readAllStandardOutput().trimmed().split('\n');
        const QByteArray errors = p->readAllStandardError();
        if (!errors.isEmpty()) std::fprintf(stderr, "%s", errors.constData());
        if (p->exitCode() != 0 || lines.isEmpty() || !lines.back().startsWith("end ")) {
            std::fprintf(stderr, "a writer failed (exit %d)\n", p->exitCode());
            r.sound = false;
            continue;
        }
        for (const QByteArray& l : lines) {
            const QList<QByteArray> f = l.split(' ');
            for (int op = 0; op < OpCount; ++op) {
                if (f.size() != 1 + Work || f[0] != kOpNames[op]) continue;
                Save save;
                for (int ph = Total; ph < Work; ++ph) save.us[ph] = f[1 + ph].toLongLong();
                // What the transaction itself did between its lock and its commit (and, for an
                // add, its number's lookups).
                save.us[Work] = std::max<qint64>(0, save.us[Total] - save.us[Claim] - save.us[Turn] - save.us[Lock] - save.us[Commit]);
                r.us[op].push_back(save.us[Total]);
                r.phases[op].push_back(save);
            }
        }
        const QList<QByteArray> end = lines.back().split(' ');
        if (end.size() != 4 || end[1] != "0" || end[2] != "0" || end[3] != "0") {
            std::fprintf(stderr, "a writer ended with %s failed saves, %s messages, read-only %s\n", end.value(1).constData(),
                         end.value(2).constData(), end.value(3).constData());
            r.sound = false;
        }
    }
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    return r;
}

double percentile(std::vector<qint64> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]) / 1000.0;
}

qint64 longest(const Run& r)
{
    qint64 m = 0;
    for (const auto& v : r.us)
        for (qint64 x : v) m = std::max(m, x);
    return m;
}

double maxMs(const std::vector<qint64>& v)
{
    return v.empty() ? 0.0 : double(*std::max_element(v.begin(), v.end())) / 1000.0;
}

void print(int writers, const Run& r)
{
    std::printf("%d writer(s), %.1f s: %zu saves, %.0f per second\n", writers, r.seconds, r.saves(), double(r.saves()) / r.seconds);
    long long overAll = 0;
    for (int op = 0; op < OpCount; ++op) {
        const auto& v = r.us[op];
        const auto over = std::count_if(v.begin(), v.end(), [](qint64 x) { return x > 500000; });
        overAll += over;
        std::printf("  %-6s %6zu  p50 %7.1f ms  p90 %7.1f ms  p99 %7.1f ms  max %7.1f ms  over 0.5 s: %lld\n", kOpNames[op], v.size(),
                    percentile(v, 0.5), percentile(v, 0.9), percentile(v, 0.99), maxMs(v), static_cast<long long>(over));
    }
    std::printf("  all    %6zu  max %7.1f ms  over 0.5 s: %lld\n", r.saves(), double(longest(r)) / 1000.0, overAll);
    std::printf("  phases, ms (p50 / p99 / max):\n");
    for (int op = 0; op < OpCount; ++op) {
        std::printf("    %-6s", kOpNames[op]);
        for (int ph = Claim; ph < PhaseCount; ++ph) {
            if (ph == Claim && op != Delete) {
                std::printf("  %-6s %22s", kPhaseNames[ph], "-");
                continue;
            }
            std::vector<qint64> v;
            for (const Save& s : r.phases[op]) v.push_back(s.us[ph]);
            std::printf("  %-6s %6.1f / %6.1f / %6.1f", kPhaseNames[ph], percentile(v, 0.5), percentile(v, 0.99), maxMs(v));
        }
        std::printf("\n");
    }
    // The slowest saves, phase by phase: where a long one lost its time.
    std::vector<std::pair<qint64, std::pair<int, Save>>> slow;
    for (int op = 0; op < OpCount; ++op)
        for (const Save& s : r.phases[op]) slow.push_back({s.us[Total], {op, s}});
    std::sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < std::min<size_t>(5, slow.size()); ++i) {
        std::printf("    slowest %-6s", kOpNames[slow[i].second.first]);
        for (int ph = Total; ph < PhaseCount; ++ph)
            std::printf("  %s %.1f", kPhaseNames[ph], double(slow[i].second.second.us[ph]) / 1000.0);
        std::printf("\n");
    }
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--writer"))
        return writer(args.value(2), args.value(3).toDouble(), args.value(4).toInt(), args.value(5).toInt());
    const int writers = args.size() > 1 ? args[1].toInt() : 8;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 20;
    const int rounds = args.size() > 3 ? args[3].toInt() : 2;

    bool sound = true;
    std::vector<double> ratios;
    qint64 worst = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d (load average %.1f)\n", round, loadAverage());
        const Run one = run(1, seconds);
        print(1, one);
        const Run many = run(writers, seconds);
        print(writers, many);
        std::fflush(stdout);
        sound = sound && one.sound && many.sound;
        if (one.saves() > 0) ratios.push_back((double(many.saves()) / many.seconds) / (double(one.saves()) / one.seconds));
        worst = std::max(worst, longest(many));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\n(load average %.1f)\n", loadAverage());
    for (double x : ratios) std::printf("%d writers, saves per second / one writer, a round: %.2f\n", writers, x);
    std::printf("%d writers, saves per second / one writer (median of rounds): %.2f\n", writers,
                ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
    std::printf("longest save of %d writers / 0.5 s: %.2f (target below 1)\n", writers, double(worst) / 500000.0);
    return sound ? 0 : 1;
}
