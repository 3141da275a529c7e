// The stock build over a year of a busy silo: N weighings (default 100,000; ODV_BENCH_ROWS sets
// N) spread over 365 days, six crops, 400 owners who mostly deliver themselves and 30 carriers,
// eight locations, a few rejected loads and unfinished weighings among them. Built into the four
// stock tables for the whole year and for one location; the time, the weighings counted and the
// memory the build added are printed. The build holds one entry per group, never the weighings,
// so its memory follows the number of groups, not N.
//
// Beside the build, the two limits it is held to, on the same file:
//   - the floor: plain SQLite reading the columns the build needs, once, in date order, with no
//     work done on them;
//   - one-pass SQL: one aggregate statement summing the year per crop, owner and partner in SQLite,
//     the coarser groups summed from its rows, and the sums of the four tables written into a plain
//     file in one transaction (no names and no means: less than the build does).
// Their ratios are printed at the end, one a line.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "bench/stocksql.h"
#include "bench/stockyear.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include "stock/balances/stanje.h"

using namespace odv;
using namespace odv::store;

namespace {

using bench::kFirstDay;

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 100000);
}

using bench::rssKb;

struct World {
    QTemporaryDir dir;
    QString scratch;
    QString odvPath;  // the weighings file, for the plain reads
    bool filled = false;
};

World& world()
{
    static World w;
    return w;
}

void ensureFilled()
{
    World& w = world();
    if (w.filled) return;
    w.scratch = w.dir.filePath(QStringLiteral("temp"));
    QDir().mkpath(w.scratch);
    w.odvPath = bench::fillStockYear(w.dir.path(), rows());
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

// The columns the build reads.
constexpr const char* kColumns =
    "DATUM, SH_KUL, VLASNIK, DOVEZAO, DP, NALOG, STATUS, BRUTO, TARA, NETO, VLAGA, PRIMESE, LOM, DEFEKT, HEKTOLITAR, "
    "DUGUJE, POTRAZUJE, SH_LOK";
constexpr int kNumberColumns[] = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int kTextColumns[] = {1, 2, 3, 4, 5, 17};

void BM_FloorYear(benchmark::State& state)
{
    ensureFilled();
    sqlite3* db = bench::openPlain(world().odvPath);
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM data WHERE DATUM BETWEEN ?1 AND ?2 ORDER BY DATUM, BROJ";
    if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("the plain read cannot be prepared");
        sqlite3_close(db);
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, kFirstDay);
        sqlite3_bind_int(st, 2, kFirstDay + 364);
        n = 0;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++n;
            for (int c : kNumberColumns) sum += sqlite3_column_int64(st, c);
            for (int c : kTextColumns) sum += sqlite3_column_bytes(st, c) + *sqlite3_column_text(st, c);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(n);
}

void BM_OnePassSqlYear(benchmark::State& state)
{
    ensureFilled();
    World& w = world();
    bench::OnePassSql sql(w.odvPath, QDir(w.scratch).filePath(QStringLiteral("plain.db")));
    if (!sql.ready()) {
        state.SkipWithError("the aggregate cannot be prepared");
        return;
    }
    size_t groups = 0;
    for (auto _ : state) {
        if (!sql.run(kFirstDay, kFirstDay + 364, groups)) {
            state.SkipWithError("the plain tables cannot be written");
            break;
        }
    }
    state.counters["groups"] = static_cast<double>(groups);
}

BENCHMARK(BM_BuildYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildYearOneLocation)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePassSqlYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nweighings: %lld, peak resident memory now %ld kB\n", static_cast<long long>(rows()), rssKb());
    reporter.printRatio("stock build of a year", "BM_BuildYear", "floor", "BM_FloorYear");
    reporter.printRatio("stock build of a year", "BM_BuildYear", "one-pass SQL", "BM_OnePassSqlYear");
    benchmark::Shutdown();
    return 0;
}
