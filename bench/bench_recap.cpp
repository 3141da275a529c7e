// The recap build over a year of one crop at a busy silo: N weighings (default 1,000,000;
// ODV_BENCH_ROWS sets N) of wheat over 365 days, 400 owners who mostly deliver themselves and 30
// carriers, a few rejected loads and unfinished weighings among them, the intakes with the drying
// figures the weighing computation stores. Each recap of the crop is
// built for the whole year (the owner recap over one owner's weighings); the time, the rows and
// the memory the build added are printed. A build holds one entry per row, never the weighings,
// so its memory follows the number of rows, not N.
//
// Beside each build, its limit on the same file: the equivalent SQL aggregate (one GROUP BY over
// the same range of the same key, the columns the recap sums) with its rows written into a plain
// file in one transaction. The ratios are printed at the end, one a line.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "stock/recaps/recapbuild.h"

using namespace odv;
using namespace odv::store;
using odv::stock::RecapKind;

namespace {

// Day numbers are plain integers. Both ends belong to the period, so adding 364 gives 365 days,
// 81000 to 81364.
constexpr DayNumber kFirstDay = 81000;
constexpr DayNumber kLastDay = kFirstDay + 364;

// The figure has to stay the same for the whole run, because the fill uses it both as loop bound
// and as divisor when spreading the dates. With zero, the loop body and its division are not
// reached.
int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000);
}

// State shared by all the benchmarks: the temporary folder that holds the tables and the recaps,
// the path under which the SQL side opens the weighings, and whether the fill has finished.
struct World {
    QTemporaryDir dir;
    QString odvPath;
    bool filled = false;
};

World& world()
{
    // Created on first use and kept until the program exits, when QTemporaryDir removes the folder
    // with everything in it.
    static World w;
    return w;
}

// Fills the folder once, for whichever benchmark runs first; later calls return at the flag. Both
// build() and sql() call it ahead of their timing loop, so the fill is not part of a measured
// time.
void ensureFilled()
{
    World& w = world();
    if (w.filled) return;
    Session s(w.dir.path(), &dictionary());
    Table& kom = s.table(tables().KOM);
    kom.open();
    {
        Transaction tx(kom);
        // 430 partners cover every code the weighings draw: K0 to K399 as owners and K400 to K429
        // as carriers. Raising either range below means raising this bound too.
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
    // A fixed seed makes the data repeatable for a given N. Adding, removing or reordering a draw
    // shifts every value drawn after it, so figures from before and after such a change come from
    // different data.
    QRandomGenerator rng(42);
    Transaction tx(odv);
    for (int64_t i = 0; i < rows(); ++i) {
        // The drying figures are assigned on an intake only, so an outgoing row relies on this
        // clearing not to carry those of an earlier intake.
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        // Spreads the rows evenly in ascending date order. Multiplying before dividing matters, as
        // i / rows() alone would be 0 throughout. With N = 1,000,000, row 0 falls on 81000 and row
        // 999,999 on 81000 + 364 = 81364. With N below 365 some days, the last among them, get no
        // row.
        o.DATUM = kFirstDay + static_cast<int32_t>(i * 365 / rows());
        // One crop, written as the operators typed it.
        o.SH_KUL = rng.bounded(20) ? QStringLiteral("PSE") : QStringLiteral("pse");
        o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
        o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
        // Seven draws in ten make the owner the deliverer; the others take one of the 30 carriers.
        o.DOVEZAO = rng.bounded(10) < 7 ? o.VLASNIK : QStringLiteral("K%1").arg(400 + rng.bounded(30));
        o.BRUTO = Decimal::fromUnits(rng.bounded(1000000, 4500000), 2);
        // About one row in a hundred has no tare, which stands for an unfinished weighing. Its net
        // is then the whole gross, and the quality sums of sqlCropOwner pass over it with TARA <>
        // 0.
        o.TARA = rng.bounded(100) == 0 ? Decimal() : Decimal::fromUnits(rng.bounded(800000, 1000000), 2);
        // Always positive: the smallest gross is 1,000,000 units and the largest tare 999,999,
        // since the upper bound of bounded() is excluded. The unsigned cast further down depends
        // on this.
        o.NETO = o.BRUTO - o.TARA;
        o.VLAGA = Decimal::fromUnits(rng.bounded(1000, 2500), 2);
        o.PRIMESE = Decimal::fromUnits(rng.bounded(0, 400), 2);
        o.LOM = Decimal::fromUnits(rng.bounded(0, 300), 2);
        o.HEKTOLITAR = Decimal::fromUnits(rng.bounded(7000, 8200), 2);
        (o.DP == QLatin1String("Ulaz") ? o.DUGUJE : o.POTRAZUJE) = o.NETO;
        // The drying figures the weighing computation stores on an intake (read by the drying recap).
        if (o.DP == QLatin1String("Ulaz")) {
            o.SIROVIKUKURUZ = static_cast<uint32_t>(o.NETO.unitsAt(0));
            o.UKVLAGA = rng.bounded(0, 300000) / 100.0;
            o.OBRACUNSKAKOLICINA = o.NETO - Decimal::fromUnits(rng.bounded(0, 300000), 2);
            o.UKSUSENJE = rng.bounded(0, 900000) / 100.0;
            o.NARASPLAGANJU = o.OBRACUNSKAKOLICINA;
        }
        o.STATUS = rng.bounded(200) == 0 ? 1 : 0;
        odv.addNumbered();
    }
    tx.commit();
    // The path is taken while the session still has the table open; the tables are closed before
    // any benchmark opens the file by this path.
    w.odvPath = odv.path();
    s.closeAll();
    // Set last, so a fill that is left early does not count as done.
    w.filled = true;
}

// Times one kind of recap. Each pass builds into a newly named file and then removes it, so passes
// do not pile up in the folder. A failed build reports its error and returns without setting the
// counters.
void build(benchmark::State& state, RecapKind kind, const char* code)
{
    ensureFilled();
    World& w = world();
    long growth = 0;
    int rowsOut = 0;
    int64_t read = 0;
    for (auto _ : state) {
        // Measured anew in each pass, after the fill, so the memory the fill took is not charged
        // to the build.
        const long base = bench::rssKb();
        stock::RecapRequest r;
        r.folder = w.dir.path();
        r.file = stock::freshRecapName(r.folder, stock::recapTraits(kind).digit);
        r.kind = kind;
        r.code = QString::fromLatin1(code);
        r.od = kFirstDay;
        r.doDatuma = kLastDay;
        const stock::RecapResult res = stock::buildRecap(r);
        if (!res.ok) {
            state.SkipWithError(res.error.toUtf8().constData());
            return;
        }
        // The largest growth is kept, because a later pass can reuse memory an earlier one already
        // claimed and show little or none.
        growth = std::max(growth, bench::rssKb() - base);
        rowsOut = res.rows;
        read = res.read;
        // Cleaning up is kept out of the measured time. The file goes first and its name is
        // released afterwards, so the name is not given up while a file still stands under it.
        state.PauseTiming();
        QFile::remove(QDir(r.folder).filePath(r.file));
        stock::releaseRecapName(r.folder, r.file);
        state.ResumeTiming();
    }
    state.counters["read"] = static_cast<double>(read);
    state.counters["rows"] = static_cast<double>(rowsOut);
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
}

// The SQL aggregate of one recap: the same range of the same key, the same sums, its rows written
// into a plain file in one transaction.
void sql(benchmark::State& state, const char* select, const char* code, int keys)
{
    ensureFilled();
    World& w = world();
    sqlite3* db = bench::openPlain(w.odvPath);
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db, select, -1, &st, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is read before the close. Closing a null
        // handle does nothing.
        state.SkipWithError(db ? sqlite3_errmsg(db) : "the file cannot be opened");
        sqlite3_close(db);
        return;
    }
    const QString out = QDir(w.dir.path()).filePath(QStringLiteral("plain.db"));
    // The key columns vary with the recap, the four sums do not. For keys = 2 this gives k0 TEXT,
    // k1 TEXT, the sums and PRIMARY KEY(k0, k1), and the insert below gets six parameters.
    std::string schema = "CREATE TABLE r(";
    for (int k = 0; k < keys; ++k) schema += "k" + std::to_string(k) + " TEXT, ";
    schema += "ulaz INTEGER, izlaz INTEGER, stanje INTEGER, pre INTEGER, PRIMARY KEY(";
    for (int k = 0; k < keys; ++k) schema += (k ? ", k" : "k") + std::to_string(k);
    schema += "))";
    std::string insert = "INSERT INTO r VALUES(";
    for (int k = 0; k < keys + 4; ++k) insert += k ? ", ?" : "?";
    insert += ")";
    int groups = 0;
    for (auto _ : state) {
        // The file of the previous pass must be gone, or CREATE TABLE would fail on the existing
        // table.
        QFile::remove(out);
        sqlite3* file = bench::openPlain(out, false);
        sqlite3_stmt* ins = nullptr;
        // The chain stops at the first failure, and the copy loop then does not run, so ins is not
        // used unless it was prepared.
        bool ok = file && bench::execPlain(file, schema.c_str()) && bench::execPlain(file, "BEGIN") &&
                  sqlite3_prepare_v2(file, insert.c_str(), -1, &ins, nullptr) == SQLITE_OK;
        // SQLite refuses to bind on a statement that is still being stepped; the reset after the
        // copy loop makes these binds valid in the next pass. The code is a string literal that
        // outlives the statement, so SQLITE_STATIC needs no copy.
        sqlite3_bind_text(st, 1, code, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, kFirstDay);
        sqlite3_bind_int(st, 3, kLastDay);
        groups = 0;
        while (ok && sqlite3_step(st) == SQLITE_ROW) {
            // Result columns count from 0 and parameters from 1, hence c + 1.
            for (int c = 0; c < keys; ++c)
                sqlite3_bind_text(ins, c + 1, reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c),
                                  SQLITE_TRANSIENT);
            // Exactly four numbers are read after the keys, so each query must supply at least
            // that many. A sum over no matching row is NULL and is read as 0, as for an owner
            // without a weighing on the last day.
            for (int c = keys; c < keys + 4; ++c) sqlite3_bind_int64(ins, c + 1, sqlite3_column_int64(st, c));
            ok = sqlite3_step(ins) == SQLITE_DONE;
            sqlite3_reset(ins);
            ++groups;
        }
        sqlite3_reset(st);
        // The insert statement must be finalized before the close, as sqlite3_close refuses a
        // connection that still has statements. After a failure COMMIT is skipped and closing
        // drops the open transaction.
        sqlite3_finalize(ins);
        ok = ok && bench::execPlain(file, "COMMIT");
        sqlite3_close(file);
        if (!ok) {
            state.SkipWithError("the plain rows cannot be written");
            break;
        }
    }
    QFile::remove(out);
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = groups;
}

// ?1 the code (upper-case letters and digits, so its bytes are its folded key), ?2 and ?3 the period.
constexpr const char* kSums = "SUM(DUGUJE), SUM(POTRAZUJE), SUM(DUGUJE - POTRAZUJE)";
// Ends with GROUP BY so that each query appends its own key. It must stay above those queries,
// since strings in one source file are initialized in order. The cast is needed because SQLite
// never treats a text and a blob as equal.
const std::string kCrop = " FROM data WHERE fold_SH_KUL = CAST(?1 AS BLOB) AND DATUM BETWEEN ?2 AND ?3 GROUP BY ";

// ?3 serves as the reported day as well as the end of the period. The columns are that day's
// intake and output, the balance including the day, and the balance before it: 500 before, 200 in
// and 50 out give 650.
const std::string sqlDay = std::string("SELECT VLASNIK, SUM(CASE WHEN DATUM = ?3 THEN DUGUJE END), SUM(CASE WHEN DATUM = ?3 THEN POTRAZUJE END), "
                                       "SUM(DUGUJE - POTRAZUJE), SUM(CASE WHEN DATUM < ?3 THEN DUGUJE - POTRAZUJE END)") +
                           kCrop + "fold_VLASNIK";
// The crop is spelled in two cases but grouped by its folded key, so it gives one row, with SH_KUL
// taken from some row of the group. COLLATE BINARY makes the test for Ulaz exact in case.
const std::string sqlOwner = std::string("SELECT SH_KUL, ") + kSums +
                             ", SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY THEN NETO ELSE -NETO END) FROM data WHERE fold_VLASNIK = CAST(?1 AS BLOB) "
                             "AND DATUM BETWEEN ?2 AND ?3 GROUP BY fold_SH_KUL";
// The products with NETO are the parts of weighted averages: 100 at 14 and 300 at 18 sum to 6800,
// and divided by 400 give 17. They are computed but not written, as the plain file takes only the
// first four sums.
const std::string sqlCropOwner = std::string("SELECT VLASNIK, ") + kSums +
                                 ", SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY THEN NETO ELSE -NETO END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO * VLAGA END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO * LOM END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO * PRIMESE END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO * DEFEKT END), "
                                 "SUM(CASE WHEN DP = 'Ulaz' COLLATE BINARY AND TARA <> 0 THEN NETO * HEKTOLITAR END)" +
                                 kCrop + "fold_VLASNIK";
// The day's drying figures beside the day recap's sums (only the first four are written, as the
// plain file has those columns; the others are computed all the same).
const std::string sqlDryingDay =
    std::string("SELECT VLASNIK, SUM(CASE WHEN DATUM = ?3 THEN DUGUJE END), SUM(CASE WHEN DATUM = ?3 THEN POTRAZUJE END), "
                "SUM(DUGUJE - POTRAZUJE), SUM(CASE WHEN DATUM < ?3 THEN DUGUJE - POTRAZUJE END), "
                "SUM(CASE WHEN DATUM = ?3 AND DP = 'Ulaz' COLLATE BINARY THEN NETO END), SUM(CASE WHEN DATUM = ?3 THEN SIROVIKUKURUZ END), "
                "SUM(CASE WHEN DATUM = ?3 THEN UKLOM END), SUM(CASE WHEN DATUM = ?3 THEN UKDEFEKT END), "
                "SUM(CASE WHEN DATUM = ?3 THEN UKPRIMESE END), SUM(CASE WHEN DATUM = ?3 THEN UKHL END), "
                "SUM(CASE WHEN DATUM = ?3 THEN UKVLAGA END), SUM(CASE WHEN DATUM = ?3 THEN UKGSM END), "
                "SUM(CASE WHEN DATUM = ?3 THEN OBRACUNSKAKOLICINA END), SUM(CASE WHEN DATUM = ?3 THEN UKSUSENJE END), "
                "SUM(CASE WHEN DATUM = ?3 THEN NARASPLAGANJU END)") +
    kCrop + "fold_VLASNIK";
// The constant 0 fills the fourth column, which sql() reads for every query.
const std::string sqlPartner = std::string("SELECT DOVEZAO, ") + kSums + ", 0" + kCrop + "fold_DOVEZAO";
const std::string sqlPair = std::string("SELECT VLASNIK, DOVEZAO, ") + kSums + ", 0" + kCrop + "fold_VLASNIK, fold_DOVEZAO";

void BM_RecapDay(benchmark::State& s) { build(s, RecapKind::DanKultureVlasnici, "PSE"); }
void BM_RecapOwner(benchmark::State& s) { build(s, RecapKind::VlasnikPoKulturama, "K7"); }
void BM_RecapCropOwner(benchmark::State& s) { build(s, RecapKind::KulturaVlasnici, "PSE"); }
void BM_RecapPartner(benchmark::State& s) { build(s, RecapKind::KulturaPredao, "PSE"); }
void BM_RecapPair(benchmark::State& s) { build(s, RecapKind::KulturaVP, "PSE"); }
void BM_RecapDryingDay(benchmark::State& s) { build(s, RecapKind::DanSusenje, "PSE"); }
void BM_SqlDryingDay(benchmark::State& s) { sql(s, sqlDryingDay.c_str(), "PSE", 1); }
void BM_SqlDay(benchmark::State& s) { sql(s, sqlDay.c_str(), "PSE", 1); }
void BM_SqlOwner(benchmark::State& s) { sql(s, sqlOwner.c_str(), "K7", 1); }
void BM_SqlCropOwner(benchmark::State& s) { sql(s, sqlCropOwner.c_str(), "PSE", 1); }
void BM_SqlPartner(benchmark::State& s) { sql(s, sqlPartner.c_str(), "PSE", 1); }
// The last argument must equal the number of key columns the query selects; here owner and
// deliverer make two.
void BM_SqlPair(benchmark::State& s) { sql(s, sqlPair.c_str(), "PSE", 2); }

// Three fixed passes keep the run short over a large file. Real time is used so that waiting for
// the disk counts on both sides of a ratio.
BENCHMARK(BM_RecapDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecapDryingDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlDryingDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecapOwner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlOwner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecapCropOwner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlCropOwner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecapPartner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlPartner)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecapPair)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlPair)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Gathers the results during the run, so the ratios can be printed only after it.
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nweighings: %lld, peak resident memory now %ld kB\n", static_cast<long long>(rows()), bench::rssKb());
    // The benchmarks are looked up by these strings, which the compiler does not check; renaming a
    // BM_ function means changing them here too.
    reporter.printRatio("day recap per owner", "BM_RecapDay", "SQL aggregate", "BM_SqlDay");
    reporter.printRatio("day recap with drying", "BM_RecapDryingDay", "SQL aggregate", "BM_SqlDryingDay");
    reporter.printRatio("owner recap per crop", "BM_RecapOwner", "SQL aggregate", "BM_SqlOwner");
    reporter.printRatio("crop recap per owner", "BM_RecapCropOwner", "SQL aggregate", "BM_SqlCropOwner");
    reporter.printRatio("crop recap per partner", "BM_RecapPartner", "SQL aggregate", "BM_SqlPartner");
    reporter.printRatio("crop recap per owner and partner", "BM_RecapPair", "SQL aggregate", "BM_SqlPair");
    benchmark::Shutdown();
    return 0;
}
