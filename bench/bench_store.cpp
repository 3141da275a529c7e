// The table layer against plain SQLite on the same weighings file:
//   - adding N weighings in one transaction,
//   - reading them all in ODV:ByDatum order (memory must stay flat: the cursor never holds the table),
//   - 10,000 random gets by ODV:ByBroj,
//   - adding N weighings in one transaction against plain prepared INSERTs (target at most 1.1).
// At the end the ratios layer / plain are printed; the target is at most 1.1 for the scan and for
// the gets. Each benchmark makes what it reads: the scan and the gets read the file the layer's
// add made, and make it themselves (untimed) when they run alone.
// The scan is also timed in five pairs, layer and plain one after the other (BM_ScanPairs); the
// median of the pairs' ratios is the figure that holds on a loaded machine.
// ODV_BENCH_ROWS sets N (default 1,000,000).
// The whole check an open makes of a file up to the size limit (StoreOptions::checkAtOpenBytes): a
// weighings file of that size opened with it, against the same open without it, and SQLite's two
// checks on their own (quick_check, and integrity_check, which compares every key entry with its
// row). Target: the open with its check within about 0.15 s.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include <QFile>
#include <QFileInfo>

using namespace odv;
using namespace odv::store;
using odv::store::FieldType;

namespace {

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000);
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Session> session;
    Table* odv = nullptr;
    sqlite3* plain = nullptr;
    QString path;
};

World& world()
{
    static World w;
    return w;
}

using bench::rssKb;

void fill(Odvage& o, int64_t i, QRandomGenerator& rng)
{
    static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};
    o.DATUM = 81000 + static_cast<int32_t>(i / 300);
    o.SH_KUL = QString::fromLatin1(crops[rng.bounded(6)]);
    o.NALOG = QStringLiteral("N%1").arg(rng.bounded(50));
    o.OPIS = QStringLiteral("Otpremnica %1").arg(i);
    o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
    o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
    o.DOVEZAO = QStringLiteral("K%1").arg(rng.bounded(400));
    o.VOZILO = QStringLiteral("SO-%1-AB").arg(rng.bounded(900) + 100);
    o.BRUTO = Decimal::fromUnits(rng.bounded(1000000, 4500000), 2);
    o.TARA = Decimal::fromUnits(rng.bounded(800000, 1500000), 2);
    o.NETO = o.BRUTO - o.TARA;
    o.VLAGA = Decimal::fromUnits(rng.bounded(1000, 2500), 2);
    o.PRIMESE = Decimal::fromUnits(rng.bounded(0, 400), 2);
    o.JUSNETO = o.NETO;
    o.DUGUJE = o.NETO;
    o.VOZAC = QStringLiteral("Petrović Marko");
    o.SH_LOK = QStringLiteral("L%1").arg(rng.bounded(8));
    o.VREME = static_cast<int32_t>(rng.bounded(8640000));
    o.UKVLAGA = 123.45;
}

// Reads one row of the plain statement into a record, as any program reading the file would.
void readPlain(sqlite3_stmt* st, Odvage& o)
{
    auto text = [&](int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
    };
    auto dec = [&](int c) { return Decimal::fromUnits(sqlite3_column_int64(st, c), 2); };
    o.BROJ = sqlite3_column_int(st, 1);
    o.DATUM = sqlite3_column_int(st, 2);
    o.SH_KUL = text(3);
    o.NALOG = text(4);
    o.OPIS = text(5);
    o.DP = text(6);
    o.VLASNIK = text(7);
    o.DOVEZAO = text(8);
    o.VOZILO = text(9);
    o.BRUTO = dec(10);
    o.TARA = dec(11);
    o.NETO = dec(12);
    o.VLAGA = dec(13);
    o.PRIMESE = dec(14);
    o.LOM = dec(15);
    o.DEFEKT = dec(16);
    o.GSM = dec(17);
    o.HEKTOLITAR = dec(18);
    o.JUSNETO = dec(19);
    o.DUGUJE = dec(20);
    o.POTRAZUJE = dec(21);
    o.BROJ_OBR = static_cast<int16_t>(sqlite3_column_int(st, 22));
    o.VOZAC = text(23);
    o.LK = text(24);
    o.SH_LOK = text(25);
    o.VREME = sqlite3_column_int(st, 26);
    o.STATUS = static_cast<uint8_t>(sqlite3_column_int(st, 27));
    o.KOMENTAR = text(28);
    o.SIROVIKUKURUZ = static_cast<uint32_t>(sqlite3_column_int64(st, 29));
    o.UKLOM = sqlite3_column_double(st, 30);
    o.UKDEFEKT = sqlite3_column_double(st, 31);
    o.UKPRIMESE = sqlite3_column_double(st, 32);
    o.UKHL = sqlite3_column_double(st, 33);
    o.UKVLAGA = sqlite3_column_double(st, 34);
    o.UKGSM = sqlite3_column_double(st, 35);
    o.OBRACUNSKAKOLICINA = dec(36);
    o.UKSUSENJE = sqlite3_column_double(st, 37);
    o.NARASPLAGANJU = dec(38);
    o.PLACENO = static_cast<uint8_t>(sqlite3_column_int(st, 39));
}

QString allColumns()
{
    QStringList cols;
    for (const auto& f : tables().ODV->fields) cols << QLatin1Char('"') + f.label + QLatin1Char('"');
    return cols.join(QStringLiteral(", "));
}

// Adds the N weighings through the layer into a new, empty weighings file, which the reading
// benchmarks then use (also read-only by plain SQLite). False when an add failed.
bool addLayer(World& w)
{
    if (w.plain) sqlite3_close(w.plain);
    w.plain = nullptr;
    w.odv = nullptr;
    w.session.reset();
    // A file left by an earlier run would add its rows to these.
    QDir layer(w.dir.filePath(QStringLiteral("layer")));
    layer.removeRecursively();
    QDir().mkpath(layer.path());
    w.session = std::make_unique<Session>(layer.path(), &dictionary());
    Table* odv = &w.session->table(tables().ODV);
    odv->open();
    QRandomGenerator rng(42);
    Transaction tx(*odv);
    for (int64_t i = 0; i < rows(); ++i) {
        odv->clearBuffer();
        fill(rec<Odvage>(*odv), i, rng);
        if (odv->addNumbered() != Status::Ok) return false;
    }
    tx.commit();
    w.odv = odv;
    w.path = odv->path();
    return sqlite3_open_v2(w.path.toUtf8().constData(), &w.plain, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
}

// The weighings the scan and the gets read: the layer's add, made here when it has not run.
bool filled(benchmark::State& state)
{
    World& w = world();
    if (w.odv && w.plain) return true;
    if (addLayer(w)) return true;
    state.SkipWithError("the weighings could not be added");
    return false;
}

void BM_AddLayer(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        if (!addLayer(w)) {
            state.SkipWithError("add failed");
            return;
        }
    }
    state.SetItemsProcessed(rows());
}

// The same weighings added by plain prepared INSERTs into an empty file of the same layout (same
// indexes, same page cache), the folded key copies and the numbers made by the program itself.
void BM_AddPlain(benchmark::State& state)
{
    World& w = world();
    const QString folder = w.dir.filePath(QStringLiteral("plain"));
    QDir().mkpath(folder);
    QString path;
    {
        Session s(folder, &dictionary());
        Table& t = s.table(tables().ODV);
        t.open();
        path = t.path();
    }
    const auto& fields = tables().ODV->fields;
    QStringList cols, marks;
    for (const auto& f : fields) cols << QLatin1Char('"') + f.label + QLatin1Char('"');
    for (const auto& f : fields)
        if (f.folded) cols << QStringLiteral("\"fold_%1\"").arg(f.label);
    for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?%1").arg(i + 1);
    const QByteArray sql = QStringLiteral("INSERT INTO data(%1) VALUES(%2)").arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))).toUtf8();
    auto fold = [](const QString& s) {
        QByteArray out = cp1250::encode(cp1250::rtrim(s));
        for (char& c : out) c = static_cast<char>(cp1250::upper(static_cast<unsigned char>(c)));
        return out;
    };
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path + QStringLiteral(".copy"));
        QFile::copy(path, path + QStringLiteral(".copy"));
        sqlite3* db = nullptr;
        sqlite3_open_v2((path + QStringLiteral(".copy")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        QRandomGenerator rng(42);
        Odvage o;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int64_t i = 0; i < rows(); ++i) {
            o = Odvage();
            fill(o, i, rng);
            o.BROJ = static_cast<int32_t>(i + 1);
            int idx = 0;
            for (const auto& f : fields) {
                const char* m = reinterpret_cast<const char*>(&o) + f.offset;
                switch (f.type) {
                case FieldType::Byte: sqlite3_bind_int(st, ++idx, *reinterpret_cast<const uint8_t*>(m)); break;
                case FieldType::Short: sqlite3_bind_int(st, ++idx, *reinterpret_cast<const int16_t*>(m)); break;
                case FieldType::Long: sqlite3_bind_int(st, ++idx, *reinterpret_cast<const int32_t*>(m)); break;
                case FieldType::ULong: sqlite3_bind_int64(st, ++idx, *reinterpret_cast<const uint32_t*>(m)); break;
                case FieldType::Real: sqlite3_bind_double(st, ++idx, *reinterpret_cast<const double*>(m)); break;
                case FieldType::Decimal: sqlite3_bind_int64(st, ++idx, reinterpret_cast<const Decimal*>(m)->unitsAt(f.places)); break;
                case FieldType::String:
                case FieldType::CString: {
                    const QByteArray u = cp1250::rtrim(*reinterpret_cast<const QString*>(m)).toUtf8();
                    sqlite3_bind_text(st, ++idx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                    break;
                }
                }
            }
            for (const auto& f : fields) {
                if (!f.folded) continue;
                const QByteArray k = fold(*reinterpret_cast<const QString*>(reinterpret_cast<const char*>(&o) + f.offset));
                sqlite3_bind_blob(st, ++idx, k.isEmpty() ? "" : k.constData(), int(k.size()), SQLITE_TRANSIENT);
            }
            if (sqlite3_step(st) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(rows());
}

// One pass of the layer's cursor in ODV:ByDatum order, whole records into the table's buffer;
// the rows read. `peak` keeps the largest growth of the resident memory seen.
int64_t scanLayer(World& w, long& peak)
{
    const long base = rssKb();
    Cursor c(*w.odv, ODV_ByDatum);
    c.setStart();
    int64_t n = 0;
    int64_t sum = 0;
    while (c.next() == Status::Ok) {
        sum += rec<Odvage>(*w.odv).BROJ;
        if (++n % 50000 == 0) peak = std::max(peak, rssKb() - base);
    }
    benchmark::DoNotOptimize(sum);
    return n;
}

// The same pass by plain SQLite: `st` steps the same order, every column read into `o`.
int64_t scanPlain(sqlite3_stmt* st, Odvage& o, long& peak)
{
    const long base = rssKb();
    int64_t n = 0;
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        readPlain(st, o);
        sum += o.BROJ;
        if (++n % 50000 == 0) peak = std::max(peak, rssKb() - base);
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
    return n;
}

sqlite3_stmt* plainScanStatement(World& w)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.plain, ("SELECT rowid, " + allColumns() + " FROM data ORDER BY \"DATUM\", \"BROJ\", rowid").toUtf8().constData(),
                       -1, &st, nullptr);
    return st;
}

void BM_ScanLayer(benchmark::State& state)
{
    if (!filled(state)) return;
    World& w = world();
    long peak = 0;
    int64_t n = 0;
    for (auto _ : state) n = scanLayer(w, peak);
    if (n != rows()) state.SkipWithError("a pass did not read every weighing");
    state.counters["rows"] = static_cast<double>(n);
    state.counters["rss_growth_kB"] = static_cast<double>(peak);
}

void BM_ScanPlain(benchmark::State& state)
{
    if (!filled(state)) return;
    World& w = world();
    long peak = 0;
    int64_t n = 0;
    sqlite3_stmt* st = plainScanStatement(w);
    if (!st) {
        state.SkipWithError(sqlite3_errmsg(w.plain));
        return;
    }
    Odvage o;
    for (auto _ : state) n = scanPlain(st, o, peak);
    if (n != rows()) state.SkipWithError("a pass did not read every weighing");
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(n);
    state.counters["rss_growth_kB"] = static_cast<double>(peak);
}

// The two passes above timed in alternation, the first of a pair taken in turn from either side:
// a burst of load on a shared machine then falls on both sides of a pair.
bench::PairedRatio& scanPairs()
{
    static bench::PairedRatio pairs;
    return pairs;
}

void BM_ScanPairs(benchmark::State& state)
{
    if (!filled(state)) return;
    World& w = world();
    sqlite3_stmt* st = plainScanStatement(w);
    if (!st) {
        state.SkipWithError(sqlite3_errmsg(w.plain));
        return;
    }
    Odvage o;
    long peak = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < 5; ++pair) {
            QElapsedTimer clock;
            double layerMs = 0, plainMs = 0;
            for (int side = 0; side < 2; ++side) {
                const bool layer = (side == 0) == (pair % 2 == 0);
                clock.start();
                const int64_t n = layer ? scanLayer(w, peak) : scanPlain(st, o, peak);
                (layer ? layerMs : plainMs) = clock.nsecsElapsed() / 1e6;
                if (n != rows()) state.SkipWithError("a pass did not read every weighing");
            }
            scanPairs().add(layerMs, plainMs);
        }
    }
    sqlite3_finalize(st);
}

void BM_GetLayer(benchmark::State& state)
{
    if (!filled(state)) return;
    World& w = world();
    for (auto _ : state) {
        QRandomGenerator rng(7);
        int64_t found = 0;
        for (int i = 0; i < 10000; ++i) {
            rec<Odvage>(*w.odv).BROJ = static_cast<int32_t>(rng.bounded(static_cast<qint64>(rows())) + 1);
            found += w.odv->get(ODV_ByBroj) == Status::Ok;
        }
        if (found != 10000) state.SkipWithError("a weighing was not found");
    }
}

void BM_GetPlain(benchmark::State& state)
{
    if (!filled(state)) return;
    World& w = world();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.plain, ("SELECT rowid, " + allColumns() + " FROM data WHERE \"BROJ\" = ?1 LIMIT 1").toUtf8().constData(), -1,
                       &st, nullptr);
    if (!st) {
        state.SkipWithError(sqlite3_errmsg(w.plain));
        return;
    }
    Odvage o;
    for (auto _ : state) {
        QRandomGenerator rng(7);
        int64_t found = 0;
        for (int i = 0; i < 10000; ++i) {
            sqlite3_bind_int(st, 1, static_cast<int>(rng.bounded(static_cast<qint64>(rows())) + 1));
            if (sqlite3_step(st) == SQLITE_ROW) {
                readPlain(st, o);
                ++found;
            }
            sqlite3_reset(st);
        }
        if (found != 10000) state.SkipWithError("a weighing was not found");
    }
    sqlite3_finalize(st);
}

// A weighings file as large as an open still checks whole, made once.
struct CheckFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
};

CheckFile& checkFile()
{
    static CheckFile f;
    if (!f.path.isEmpty()) return f;
    const qint64 limit = StoreOptions().checkAtOpenBytes;
    Session s(f.dir.path(), &dictionary());
    Table& odv = s.table(tables().ODV);
    odv.open();
    f.path = odv.path();
    QRandomGenerator rng(7);
    int64_t i = 0;
    while (QFileInfo(f.path).size() < limit - 64 * 1024) {
        Transaction tx(odv);
        for (int n = 0; n < 250; ++n, ++i) {
            odv.clearBuffer();
            fill(rec<Odvage>(odv), i, rng);
            odv.addNumbered();
        }
        tx.commit();
    }
    s.closeAll();
    f.size = QFileInfo(f.path).size();
    return f;
}

void openWeighings(bool check)
{
    CheckFile& f = checkFile();
    Session s(f.dir.path(), &dictionary());
    s.options().checkAtOpenBytes = check ? f.size : 0;
    if (!s.table(tables().ODV).open()) std::abort();
    s.closeAll();
}

void BM_OpenCheckedWhole(benchmark::State& state)
{
    checkFile();
    for (auto _ : state) openWeighings(true);
}

void BM_OpenUnchecked(benchmark::State& state)
{
    checkFile();
    for (auto _ : state) openWeighings(false);
}

void runCheck(const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(checkFile().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_QuickCheck(benchmark::State& state)
{
    checkFile();
    for (auto _ : state) runCheck("PRAGMA quick_check");
}

void BM_IntegrityCheck(benchmark::State& state)
{
    checkFile();
    for (auto _ : state) runCheck("PRAGMA integrity_check");
}

BENCHMARK(BM_OpenCheckedWhole)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenUnchecked)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickCheck)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntegrityCheck)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddLayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddPlain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanLayer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanPlain)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanPairs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetLayer)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetPlain)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratioOf = [&](const std::map<std::string, double>& times, const char* a, const char* b) {
        double x = 0, y = 0;
        for (const auto& [name, t] : times) {
            if (name.rfind(a, 0) == 0) x = t;
            if (name.rfind(b, 0) == 0) y = t;
        }
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    // A ratio whose two sides did not both run (a filtered run) is left out, not printed as 0.
    auto line = [](const char* what, double ratio, const char* target) {
        if (ratio > 0) std::printf("%s: %.2f%s\n", what, ratio, target);
    };
    auto ratio = [&](const char* a, const char* b) { return ratioOf(reporter.times, a, b); };
    std::printf("\nrows: %lld\n", static_cast<long long>(rows()));
    line("adding weighings in one transaction / plain SQLite with the same indexes", ratio("BM_AddLayer", "BM_AddPlain"),
         " (target at most 1.1)");
    line("scan in ODV:ByDatum order, layer / plain SQLite", ratio("BM_ScanLayer", "BM_ScanPlain"), " (target at most 1.1)");
    // On a loaded machine the wall clock counts the time spent waiting for a processor as well.
    line("  the same in processor time", ratioOf(reporter.cpuTimes, "BM_ScanLayer", "BM_ScanPlain"), "");
    scanPairs().print("  the same in pairs, layer", "plain SQLite", " (target at most 1.1)");
    line("10,000 random gets by ODV:ByBroj, layer / plain SQLite", ratio("BM_GetLayer", "BM_GetPlain"), " (target at most 1.1)");
    auto ms = [&](const char* name) {
        for (const auto& [n, t] : reporter.times)
            if (n.rfind(name, 0) == 0) return t;
        return 0.0;
    };
    if (const double open = ratio("BM_OpenCheckedWhole", "BM_OpenUnchecked"); open > 0) {
        std::printf("\nopen of a %.1f MB weighings file with its whole check: %.0f ms (target about 150 ms); without it: %.0f ms\n",
                    double(checkFile().size) / (1024 * 1024), ms("BM_OpenCheckedWhole"), ms("BM_OpenUnchecked"));
        line("  integrity_check / quick_check at that size", ratio("BM_IntegrityCheck", "BM_QuickCheck"), "");
        std::printf("  quick_check %.0f ms, integrity_check %.0f ms\n", ms("BM_QuickCheck"), ms("BM_IntegrityCheck"));
    }
    if (World& w = world(); w.plain) sqlite3_close(w.plain);
    world().session.reset();
    benchmark::Shutdown();
    return 0;
}
