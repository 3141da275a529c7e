// The turnover book of a busy year: N weighings over one year (ODV_BENCH_KEP_ROWS, default
// 100,000), 6 crops and 400 partners; the book is built for the whole year and for one month.
// Printed: time per build, lines per second and how much the resident memory grew during the
// build (it must stay flat: the weighings are read through the keyset cursor, never held).

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

#include "bench/benchutil.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "stock/cards/turnoverbook.h"

using namespace odv;
using namespace odv::store;

namespace {

const DayNumber kYearStart = dayNumber(2026, 1, 1);

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_KEP_ROWS", 100000);
}

using bench::rssKb;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Session> session;
    bool ready = false;

    void make()
    {
        if (ready) return;
        ready = true;
        session = std::make_unique<Session>(dir.path(), &dictionary());
        static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};
        Table& kul = session->table(tables().KUL);
        kul.open();
        for (int i = 0; i < 6; ++i) {
            kul.clearBuffer();
            rec<Kulture>(kul).SH_KUL = QString::fromLatin1(crops[i]);
            rec<Kulture>(kul).NAZIV = QStringLiteral("Kultura %1").arg(crops[i]);
            rec<Kulture>(kul).CENA = 20.5 + i;
            kul.add(false);
        }
        Table& kom = session->table(tables().KOM);
        kom.open();
        for (int i = 0; i < 400; ++i) {
            kom.clearBuffer();
            rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(i);
            rec<Komit>(kom).NAZIV = QStringLiteral("Poljoprivrednik Šumadija %1").arg(i);
            rec<Komit>(kom).MESTO = QStringLiteral("Čačak");
            kom.add(false);
        }
        Table& odv = session->table(tables().ODV);
        odv.open();
        QRandomGenerator rng(42);
        Transaction tx(odv);
        for (int64_t i = 0; i < rows(); ++i) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.BROJ = static_cast<int32_t>(i + 1);
            o.DATUM = kYearStart + static_cast<int32_t>(i * 365 / rows());
            o.SH_KUL = QString::fromLatin1(crops[rng.bounded(6)]);
            o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
            o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
            o.DOVEZAO = QStringLiteral("K%1").arg(rng.bounded(400));
            o.NETO = Decimal::fromUnits(rng.bounded(500000, 3000000), 2);
            o.JUSNETO = rng.bounded(50) ? o.NETO : Decimal();
            odv.add(false);
        }
        tx.commit();
        odv.close();
        kul.close();
        kom.close();
    }
};

World& world()
{
    static World w;
    return w;
}

void buildBook(benchmark::State& state, DayNumber from, DayNumber to)
{
    World& w = world();
    w.make();
    long growth = 0;
    int lines = 0;
    for (auto _ : state) {
        const QString book = stock::newTurnoverBookName(w.dir.path());
        // The build on a worker thread with a session of its own, as the window runs it; the
        // resident memory is sampled while it runs.
        std::atomic<bool> running{true};
        const long base = rssKb();
        long peak = base;
        stock::TurnoverBookResult r;
        std::thread worker([&] {
            Session s(w.dir.path(), &dictionary());
            r = stock::buildTurnoverBook(s, book, from, to);
            running = false;
        });
        while (running) {
            peak = std::max(peak, rssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        growth = std::max(growth, peak - base);
        lines = r.lines;
        if (r.status != Status::Ok) state.SkipWithError("the build failed");
        state.PauseTiming();
        Session s(w.dir.path(), &dictionary());
        stock::removeTurnoverBook(s, book);
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
}

void BM_BookOfTheYear(benchmark::State& state)
{
    buildBook(state, kYearStart, kYearStart + 364);
}

void BM_BookOfOneMonth(benchmark::State& state)
{
    buildBook(state, dayNumber(2026, 6, 1), dayNumber(2026, 6, 30));
}

BENCHMARK(BM_BookOfTheYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookOfOneMonth)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("weighings: %lld\n", static_cast<long long>(rows()));
    benchmark::RunSpecifiedBenchmarks();
    world().session.reset();
    benchmark::Shutdown();
    return 0;
}
