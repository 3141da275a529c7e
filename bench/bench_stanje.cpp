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
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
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
    QString odvPath;  // the weighings file, for the plain reads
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
    w.odvPath = odv.path();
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

// The sums of one group, in the order of the aggregate's columns after the three codes: per
// direction (in, then out) the count, the net, the standard net, and for each of the five measures
// the net times the measure and the net where the measure is not 0.
constexpr int kSums = 26;
using Sums = std::array<int64_t, kSums>;

std::string aggregateSql()
{
    std::string cols;
    const char* measures[] = {"VLAGA", "PRIMESE", "LOM", "DEFEKT", "HEKTOLITAR"};
    for (const char* side : {"", "NOT "}) {
        const std::string in = std::string(side) + "(DP = 'Ulaz' COLLATE BINARY)";
        cols += ", SUM(" + in + "), SUM(CASE WHEN " + in + " THEN NETO END), SUM(CASE WHEN " + in + " THEN " +
                (*side ? "POTRAZUJE" : "DUGUJE") + " END)";
        for (const char* m : measures) {
            cols += std::string(", SUM(CASE WHEN ") + in + " AND " + m + " <> 0 THEN NETO * " + m + " END)";
            cols += std::string(", SUM(CASE WHEN ") + in + " AND " + m + " <> 0 THEN NETO END)";
        }
    }
    return "SELECT SH_KUL, VLASNIK, DOVEZAO" + cols +
           " FROM data WHERE DATUM BETWEEN ?1 AND ?2 AND STATUS <> 1"
           " AND NOT ((BRUTO = 0 OR TARA = 0) AND NALOG COLLATE BINARY IN ('1', '2'))"
           " GROUP BY fold_SH_KUL, fold_VLASNIK, fold_DOVEZAO";
}

// Codes compared as the keys compare them.
struct CodesLess {
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int c = cp1250::compareNoCaseUtf8(a[i].data(), int(a[i].size()), b[i].data(), int(b[i].size()));
            if (c != 0) return c < 0;
        }
        return a.size() < b.size();
    }
};
using SumsByCodes = std::map<std::vector<std::string>, Sums, CodesLess>;

bool writePlain(sqlite3* db, const char* table, const SumsByCodes& groups)
{
    const size_t keys = groups.empty() ? 0 : groups.begin()->first.size();
    std::string sql = std::string("INSERT INTO ") + table + " VALUES(";
    for (size_t i = 0; i < keys + kSums; ++i) sql += i ? ", ?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (groups.empty()) return true;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    for (const auto& [codes, sums] : groups) {
        for (size_t i = 0; i < keys; ++i) sqlite3_bind_text(st, int(i + 1), codes[i].data(), int(codes[i].size()), SQLITE_STATIC);
        for (int i = 0; i < kSums; ++i) sqlite3_bind_int64(st, int(keys) + i + 1, sums[size_t(i)]);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

void BM_OnePassSqlYear(benchmark::State& state)
{
    ensureFilled();
    World& w = world();
    sqlite3* db = bench::openPlain(w.odvPath);
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db, aggregateSql().c_str(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("the aggregate cannot be prepared");
        sqlite3_close(db);
        return;
    }
    std::string sumsSql;
    for (int i = 0; i < kSums; ++i) sumsSql += ", s" + std::to_string(i) + " INTEGER";
    const std::string schema = "CREATE TABLE vz(SH_KUL TEXT PRIMARY KEY" + sumsSql +
                               "); CREATE TABLE vv(SH_KUL TEXT, VLASNIK TEXT" + sumsSql +
                               ", PRIMARY KEY(SH_KUL, VLASNIK)); CREATE TABLE vk(SH_KUL TEXT, DOVEZAO TEXT" +
                               sumsSql +
                               ", PRIMARY KEY(SH_KUL, DOVEZAO)); CREATE TABLE vp(SH_KUL TEXT, VLASNIK TEXT, "
                               "DOVEZAO TEXT" +
                               sumsSql + ", PRIMARY KEY(SH_KUL, VLASNIK, DOVEZAO));";
    const QString out = QDir(w.scratch).filePath(QStringLiteral("plain.db"));
    size_t groups = 0;
    for (auto _ : state) {
        SumsByCodes byCrop, byOwner, byPartner, byBoth;
        sqlite3_bind_int(st, 1, kFirstDay);
        sqlite3_bind_int(st, 2, kFirstDay + 364);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int c) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
            };
            const std::string kul = text(0), vl = text(1), dov = text(2);
            Sums sums;
            for (int i = 0; i < kSums; ++i) sums[size_t(i)] = sqlite3_column_int64(st, 3 + i);
            auto add = [&](SumsByCodes& m, std::vector<std::string> key) {
                Sums& into = m[std::move(key)];
                for (int i = 0; i < kSums; ++i) into[size_t(i)] += sums[size_t(i)];
            };
            add(byCrop, {kul});
            add(byOwner, {kul, vl});
            add(byPartner, {kul, dov});
            byBoth.emplace(std::vector<std::string>{kul, vl, dov}, sums);
        }
        sqlite3_reset(st);
        QFile::remove(out);
        sqlite3* file = bench::openPlain(out, false);
        const bool ok = file && bench::execPlain(file, schema.c_str()) && bench::execPlain(file, "BEGIN") &&
                        writePlain(file, "vz", byCrop) && writePlain(file, "vv", byOwner) && writePlain(file, "vk", byPartner) &&
                        writePlain(file, "vp", byBoth) && bench::execPlain(file, "COMMIT");
        sqlite3_close(file);
        if (!ok) {
            state.SkipWithError("the plain tables cannot be written");
            break;
        }
        groups = byBoth.size();
    }
    QFile::remove(out);
    sqlite3_finalize(st);
    sqlite3_close(db);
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
