// The stock build over a year of a busy silo: N weighings (default 100,000; ODV_BENCH_ROWS sets
// N) spread over 365 days, six crops, 400 owners who mostly deliver themselves and 30 carriers,
// eight locations, a few rejected loads and unfinished weighings among them. Built into the four
// stock tables for the whole year and for one location; the time, the weighings counted and the
// memory the build added are printed. The build holds one entry per group, never the weighings,
// so its memory follows the number of groups, not N.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "bench/benchutil.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "stock/balances/stanje.h"

using namespace odv;
using namespace odv::store;

namespace {

constexpr DayNumber kFirstDay = 81000;

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 100000);
}

using bench::rssKb;

struct World {
    QTemporaryDir dir;
    QString scratch;
    bool filled = false;
};

World& world()
{
    static World w;
    return w;
}

void fill(Odvage& o, int64_t i, QRandomGenerator& rng)
{
    static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};
    o.DATUM = kFirstDay + static_cast<int32_t>(i * 365 / rows());
    o.SH_KUL = QString::fromLatin1(crops[rng.bounded(6)]);
    o.NALOG = rng.bounded(50) == 0 ? QStringLiteral("1") : QStringLiteral("N%1").arg(rng.bounded(50));
    o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
    o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
    // Most owners bring their own grain; the rest comes with one of 30 carriers.
    o.DOVEZAO = rng.bounded(10) < 7 ? o.VLASNIK : QStringLiteral("K%1").arg(400 + rng.bounded(30));
    o.BRUTO = Decimal::fromUnits(rng.bounded(1000000, 4500000), 2);
    o.TARA = rng.bounded(100) == 0 ? Decimal() : Decimal::fromUnits(rng.bounded(800000, 1000000), 2);
    o.NETO = o.BRUTO - o.TARA;
    o.VLAGA = Decimal::fromUnits(rng.bounded(1000, 2500), 2);
    o.PRIMESE = Decimal::fromUnits(rng.bounded(0, 400), 2);
    o.LOM = Decimal::fromUnits(rng.bounded(0, 300), 2);
    o.HEKTOLITAR = rng.bounded(2) ? Decimal::fromUnits(rng.bounded(7000, 8200), 2) : Decimal();
    (o.DP == QLatin1String("Ulaz") ? o.DUGUJE : o.POTRAZUJE) = o.NETO;
    o.SH_LOK = QStringLiteral("L%1").arg(rng.bounded(8));
    o.STATUS = rng.bounded(200) == 0 ? 1 : 0;
}

void ensureFilled()
{
    World& w = world();
    if (w.filled) return;
    w.scratch = w.dir.filePath(QStringLiteral("temp"));
    QDir().mkpath(w.scratch);
    Session s(w.dir.path(), &dictionary());
    Table& kom = s.table(tables().KOM);
    kom.open();
    {
        Transaction tx(kom);
        for (int k = 0; k < 430; ++k) {
            kom.clearBuffer();
            rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(k);
            rec<Komit>(kom).NAZIV = QStringLiteral("Komitent %1 d.o.o.").arg(k);
            kom.add(false);
        }
        tx.commit();
    }
    Table& odv = s.table(tables().ODV);
    odv.open();
    QRandomGenerator rng(42);
    Transaction tx(odv);
    for (int64_t i = 0; i < rows(); ++i) {
        odv.clearBuffer();
        fill(rec<Odvage>(odv), i, rng);
        odv.addNumbered();
    }
    tx.commit();
    s.closeAll();
    w.filled = true;
}

void run(benchmark::State& state, std::optional<QString> location)
{
    ensureFilled();
    World& w = world();
    long growth = 0;
    int64_t counted = 0;
    for (auto _ : state) {
        const long base = rssKb();
        long peak = 0;
        stock::StanjeRequest r;
        r.folder = w.dir.path();
        r.scratchFolder = w.scratch;
        r.od = kFirstDay;
        r.doDatuma = kFirstDay + 364;
        r.location = location;
        r.progress = [&](int64_t read, int64_t) {
            if (read % 20000 == 0) peak = std::max(peak, rssKb() - base);
        };
        const stock::StanjeResult res = stock::buildStanje(r);
        if (!res.ok) {
            state.SkipWithError(res.error.toUtf8().constData());
            return;
        }
        growth = std::max(growth, std::max(peak, rssKb() - base));
        counted = res.counted;
        state.PauseTiming();
        stock::removeStanje(nullptr, res.files);
        state.ResumeTiming();
    }
    state.counters["weighings"] = static_cast<double>(rows());
    state.counters["counted"] = static_cast<double>(counted);
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
}

void BM_BuildYear(benchmark::State& state) { run(state, std::nullopt); }
void BM_BuildYearOneLocation(benchmark::State& state) { run(state, QStringLiteral("L3")); }

BENCHMARK(BM_BuildYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildYearOneLocation)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nweighings: %lld, peak resident memory now %ld kB\n", static_cast<long long>(rows()), rssKb());
    benchmark::Shutdown();
    return 0;
}
