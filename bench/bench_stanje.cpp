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
// Their ratios are printed at the end, one a line. A third figure shows how much of the build
// is SQLite's own writing: plain SQLite writing the rows the build wrote (read back from its four
// tables before the timing) into fresh files of the same schema, with the same cache size and
// journal settings, one transaction each, indexes made after the rows as the build makes its own;
// the build is then held to the floor plus that.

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

void BM_FloorYear(benchmark::State& state)
{
    ensureFilled();
    bench::FloorRead floor(world().odvPath);
    if (!floor.ready()) {
        state.SkipWithError("the plain read cannot be prepared");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) n = floor.run(kFirstDay, kFirstDay + 364);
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

// The rows of one built table, kept as SQLite values, and the statements of its schema.
struct BuiltTable {
    std::vector<std::string> schema;
    int columns = 0;
    std::vector<sqlite3_value*> values;  // row after row
    ~BuiltTable()
    {
        for (sqlite3_value* v : values) sqlite3_value_free(v);
    }
};

bool readBuilt(const QString& path, BuiltTable& out)
{
    sqlite3* db = bench::openPlain(path);
    if (!db) return false;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name = 'data' ORDER BY type DESC",
                                 -1, &st, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(st) == SQLITE_ROW) out.schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    ok = ok && sqlite3_prepare_v2(db, "SELECT * FROM data ORDER BY rowid", -1, &st, nullptr) == SQLITE_OK;
    if (ok) out.columns = sqlite3_column_count(st);
    while (ok && sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < out.columns; ++c) out.values.push_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

void BM_PlainWriteYear(benchmark::State& state)
{
    ensureFilled();
    World& w = world();
    stock::StanjeRequest r;
    r.folder = w.dir.path();
    r.scratchFolder = w.scratch;
    r.od = kFirstDay;
    r.doDatuma = kFirstDay + 364;
    const stock::StanjeResult res = stock::buildStanje(r);
    if (!res.ok) {
        state.SkipWithError(res.error.toUtf8().constData());
        return;
    }
    std::vector<std::unique_ptr<BuiltTable>> built;
    for (const QString* p : {&res.files.vz, &res.files.vv, &res.files.vp, &res.files.vk}) {
        built.push_back(std::make_unique<BuiltTable>());
        if (!readBuilt(*p, *built.back())) {
            state.SkipWithError("a built table cannot be read back");
            stock::removeStanje(nullptr, res.files);
            return;
        }
    }
    stock::removeStanje(nullptr, res.files);
    size_t rowsWritten = 0;
    for (auto _ : state) {
        rowsWritten = 0;
        for (size_t i = 0; i < built.size(); ++i) {
            const BuiltTable& b = *built[i];
            const QString path = QDir(w.scratch).filePath(QStringLiteral("plain%1.db").arg(i));
            QFile::remove(path);
            sqlite3* db = bench::openPlain(path, false);
            // The build's settings for a fill: SQLite's own 2 MB page cache, as the fill keeps (with 32 MB
            // the table's pages stayed in the cache to the commit, and every timed write after the first
            // reused the memory the one before had just freed, which a build, writing once after its
            // read, never finds).
            bool ok = db && bench::execPlain(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-2000");
            // The table first and its indexes after its rows, as the build fills its own tables.
            auto isIndex = [](const std::string& s) { return s.rfind("CREATE INDEX", 0) == 0 || s.rfind("CREATE UNIQUE INDEX", 0) == 0; };
            for (const std::string& s : b.schema)
                if (!isIndex(s)) ok = ok && bench::execPlain(db, s.c_str());
            std::string sql = "INSERT INTO data VALUES(";
            for (int c = 0; c < b.columns; ++c) sql += c ? ",?" : "?";
            sql += ")";
            sqlite3_stmt* st = nullptr;
            ok = ok && bench::execPlain(db, "BEGIN") && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
            for (size_t at = 0; ok && at < b.values.size(); at += size_t(b.columns)) {
                for (int c = 0; c < b.columns; ++c) sqlite3_bind_value(st, c + 1, b.values[at + size_t(c)]);
                ok = sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
                ++rowsWritten;
            }
            sqlite3_finalize(st);
            for (const std::string& s : b.schema)
                if (isIndex(s)) ok = ok && bench::execPlain(db, s.c_str());
            ok = ok && bench::execPlain(db, "COMMIT");
            sqlite3_close(db);
            state.PauseTiming();
            QFile::remove(path);
            state.ResumeTiming();
            if (!ok) {
                state.SkipWithError("the plain tables cannot be written");
                return;
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rowsWritten);
}

BENCHMARK(BM_BuildYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildYearOneLocation)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePassSqlYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const double build = reporter.time("BM_BuildYear"), floor = reporter.time("BM_FloorYear"),
                 write = reporter.time("BM_PlainWriteYear");
    if (build > 0 && floor > 0 && write > 0) {
        std::printf("plain SQLite writing the build's rows / floor: %.2f\n", write / floor);
        std::printf("stock build of a year / (floor + plain SQLite writing its rows): %.2f\n", build / (floor + write));
    }
    benchmark::Shutdown();
    return 0;
}
