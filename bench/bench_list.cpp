// A list window over a table of 1,000,000 weighings against the same list over 100:
//   - time to the first page: the list is created, opened and shows its first rows;
//   - scrolling: to the last page, three pages back, a jump to the middle by the scroll bar, three pages on,
//     home (a small table has room for that too, so both lists read the same number of pages);
//   - memory: the peak and the resident size of a process that opens the list and scrolls it
//     (each list measured in a fresh process of this program, so nothing else is counted).
// The list pages the table through the keyset cursor, so the large list should cost about what
// the small one does: the ratios large / small are printed at the end, target under 2.
// Sorting the large list by a header click: the first page and paging when the column leads no key,
// as ratios to a column that leads one (the list reads the values of a column without a key once,
// then pages by position), and the first page as a ratio to plain SQLite sorting that column's
// (value, rowid) pairs of the whole table (enough to page anywhere afterwards). The values are read
// in slices on the event loop; the time runs until the sorted page is there. A header click on a
// looked-up name (the crop's, the owner's, as the weighing lists show them), to its first page,
// against plain SQLite's LEFT JOIN of the names' table sorted by (name, rowid), also as the median
// of pairs timed in alternation (the figure: a burst of load falls on both sides of a pair).
// ODV_BENCH_ROWS sets the large table's rows (default 1,000,000). Runs offscreen without a display.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

#include <sqlite3.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/lookup.h"
#include "bench/stockyear.h"

using namespace odv;
using namespace odv::ui;

namespace {

constexpr int kSmallRows = 100;

int64_t largeRows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000);
}

// The weighings list as an operator sees it: by number or by date, the usual columns.
class WeighingList : public ListWindow {
public:
    explicit WeighingList(Context& c) : ListWindow(c, QStringLiteral("BenchOdvage"), tables().ODV)
    {
        setWindowTitle(QStringLiteral("ODVAGE"));
        addSortOrder(QStringLiteral("&1) Broj"), ODV_ByBroj, Locator::Incremental);
        addSortOrder(QStringLiteral("&2) Datum"), ODV_ByDatum, Locator::Incremental);
        addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n_7"));
        addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"));
        addColumn(QStringLiteral("Kultura"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"));
        addColumn(QStringLiteral("D/P"), QStringLiteral("DP"), QStringLiteral("@s5"));
        addColumn(QStringLiteral("Vlasnik"), QStringLiteral("VLASNIK"), QStringLiteral("@s5"));
        addColumn(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s12"));
        addColumn(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n12.2"));
        addColumn(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n12.2"));
        addColumn(QStringLiteral("Neto"), QStringLiteral("NETO"), QStringLiteral("@n12.2"));
        addColumn(QStringLiteral("JUS neto"), QStringLiteral("JUSNETO"), QStringLiteral("@n12.2"));
        // The names the weighing lists look up, each read by its table's primary key.
        useTable(tables().KUL);
        useTable(tables().KOM);
        addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(c.table(tables().KUL), QStringLiteral("NAZIV")), QStringLiteral("@s25"))
            .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
        addColumn(QStringLiteral("NAZIV VLASNIKA"), FieldRef(c.table(tables().KOM), QStringLiteral("NAZIV")), QStringLiteral("@s25"))
            .lookedUpBy(FieldRef(table(), QStringLiteral("VLASNIK")), KOM_BySh_Kom);
        setSortHeader(true);
        setDesignedSize(900, 600);
    }

protected:
    void prepareRow() override
    {
        const Odvage& o = rec<Odvage>(table());
        readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
        readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
    }
};

void fillFolder(const QString& folder, int64_t rows)
{
    store::Session s(folder, &dictionary());
    PripremiTabele(s);
    bench::fillCrops(s);
    bench::fillPartners(s);
    store::Table& t = s.table(tables().ODV);
    t.open();
    QRandomGenerator rng(42);
    static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM"};
    store::Transaction tx(t);
    for (int64_t i = 0; i < rows; ++i) {
        t.clearBuffer();
        Odvage& o = rec<Odvage>(t);
        o.DATUM = 81000 + static_cast<int32_t>(i / 300);
        o.SH_KUL = QString::fromLatin1(crops[rng.bounded(5)]);
        o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
        o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
        o.VOZILO = QStringLiteral("SO-%1-AB").arg(rng.bounded(900) + 100);
        o.BRUTO = Decimal::fromUnits(rng.bounded(1000000, 4500000), 2);
        o.TARA = Decimal::fromUnits(rng.bounded(800000, 1500000), 2);
        o.NETO = o.BRUTO - o.TARA;
        o.JUSNETO = o.NETO;
        if (t.addNumbered() != store::Status::Ok) qFatal("could not add weighing %lld", static_cast<long long>(i));
    }
    tx.commit();
    t.close();
}

void setEnvironment(const QString& folder)
{
    Environment& env = environment();
    env = Environment{};
    env.folder = folder;
    env.dictionary = &dictionary();
    env.prepareTables = [](store::Session& s) { PripremiTabele(s); };
}

struct OpenList {
    std::unique_ptr<Context> ctx = std::make_unique<Context>();
    WeighingList* list = new WeighingList(*ctx);
    QCoro::Task<uint8_t> task = ctx->call(list);

    ~OpenList()
    {
        list->closePressed();
        QCoro::waitFor(task);
        ctx.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A sort by values reads its values on later turns of the event loop: until they are there.
void waitForValues(WeighingList& list)
{
    while (list.model().buildingValues()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void scrollAround(WeighingList& list)
{
    PageModel& m = list.model();
    m.loadLast();
    for (int i = 0; i < 3; ++i) m.scroll(-m.pageSize());
    m.jumpTo(0.5);
    for (int i = 0; i < 3; ++i) m.scroll(m.pageSize());
    m.loadFirst();
}

struct Folders {
    QTemporaryDir small;
    QTemporaryDir large;
};

Folders& folders()
{
    static Folders f;
    return f;
}

void BM_FirstPage(benchmark::State& state, bool large)
{
    setEnvironment(large ? folders().large.path() : folders().small.path());
    int rows = 0;
    for (auto _ : state) {
        auto o = std::make_unique<OpenList>();
        rows = int(o->list->model().rows().size());
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    state.counters["page_rows"] = rows;
    if (rows == 0) state.SkipWithError("the list showed no rows");
}

void BM_Scroll(benchmark::State& state, bool large)
{
    setEnvironment(large ? folders().large.path() : folders().small.path());
    OpenList o;
    for (auto _ : state) scrollAround(*o.list);
}

// A header click on the large list and what the operator does next: the first page in the new
// order, then three pages on, a jump to the middle by the scroll bar and three pages on. The
// column leads a key (the date: the list pages that key) or none (the vehicle, the gross: the
// list reads the rows' values once and pages by position). The tab's order comes back between
// iterations, outside the timing.
constexpr int kDateColumn = 1;
constexpr int kVehicleColumn = 5;
constexpr int kGrossColumn = 6;
constexpr int kCropNameColumn = 10;
constexpr int kOwnerNameColumn = 11;

// The limit of a sort by a looked-up name: plain SQLite joining the names' table to the whole
// weighings file, sorted by (name, rowid), each name read.
const char* plainNameSql(int column)
{
    return column == kCropNameColumn
               ? "SELECT k.NAZIV, d.rowid FROM data d LEFT JOIN kul.data k ON k.fold_SH_KUL = d.fold_SH_KUL ORDER BY k.NAZIV, d.rowid"
               : "SELECT k.NAZIV, d.rowid FROM data d LEFT JOIN kom.data k ON k.fold_SH_KOM = d.fold_VLASNIK ORDER BY k.NAZIV, d.rowid";
}

double plainNameSortMs(int column)
{
    store::Session s(folders().large.path(), &dictionary());
    sqlite3* db = bench::openPlain(s.table(tables().ODV).path());
    if (!db) return 0;
    const QByteArray attach = QStringLiteral("ATTACH DATABASE '%1' AS kul; ATTACH DATABASE '%2' AS kom")
                                  .arg(s.table(tables().KUL).path(), s.table(tables().KOM).path())
                                  .toUtf8();
    QElapsedTimer clock;
    int64_t sum = 0;
    if (bench::execPlain(db, attach.constData())) {
        clock.start();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, plainNameSql(column), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_bytes(st, 0) + sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
    }
    const double ms = clock.isValid() ? clock.nsecsElapsed() / 1e6 : 0;
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
    return ms;
}

std::map<int, bench::PairedRatio>& namePairs()
{
    static std::map<int, bench::PairedRatio> pairs;
    return pairs;
}

void BM_PlainNameSort(benchmark::State& state, int column)
{
    for (auto _ : state) state.SetIterationTime(plainNameSortMs(column) / 1000.0);
}

void BM_SortFirstPage(benchmark::State& state, int column)
{
    setEnvironment(folders().large.path());
    OpenList o;
    int rows = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        o.list->sortByColumn(column);
        waitForValues(*o.list);
        const double ms = clock.nsecsElapsed() / 1e6;
        rows = int(o.list->model().rows().size());
        state.PauseTiming();
        o.list->sortByColumn(-1);
        if (column == kCropNameColumn || column == kOwnerNameColumn) namePairs()[column].add(ms, plainNameSortMs(column));
        state.ResumeTiming();
    }
    state.counters["page_rows"] = rows;
    if (rows == 0) state.SkipWithError("the sorted list showed no rows");
}

// The second click on the same header: descending, from the values the first click read.
void BM_SortDescending(benchmark::State& state, int column)
{
    setEnvironment(folders().large.path());
    OpenList o;
    for (auto _ : state) {
        state.PauseTiming();
        o.list->sortByColumn(-1);
        o.list->sortByColumn(column);
        waitForValues(*o.list);
        state.ResumeTiming();
        o.list->sortByColumn(column);
        waitForValues(*o.list);
    }
    if (o.list->model().rows().empty()) state.SkipWithError("the sorted list showed no rows");
}

void BM_SortPaging(benchmark::State& state, int column)
{
    setEnvironment(folders().large.path());
    OpenList o;
    o.list->sortByColumn(column);
    waitForValues(*o.list);
    PageModel& m = o.list->model();
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) m.scroll(m.pageSize());
        m.jumpTo(0.5);
        for (int i = 0; i < 3; ++i) m.scroll(m.pageSize());
        state.PauseTiming();
        m.loadFirst();
        state.ResumeTiming();
    }
}

// The limit: plain SQLite sorting one column's (value, rowid) pairs of the whole weighings file and
// stepping through them, each value read.
void BM_PlainSort(benchmark::State& state, const char* column, bool text)
{
    const QString path = QDir(folders().large.path()).filePath(QStringLiteral("ODVAGE.TPS"));
    sqlite3* db = bench::openPlain(path);
    if (!db) {
        state.SkipWithError("the weighings file could not be opened");
        return;
    }
    const QByteArray sql = QByteArray("SELECT ") + column + ", rowid FROM data ORDER BY " + column + ", rowid";
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        rows = 0;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (text) sum += sqlite3_column_bytes(st, 0) + (sqlite3_column_text(st, 0) ? 1 : 0);
            else sum += sqlite3_column_int64(st, 0);
            sum += sqlite3_column_int64(st, 1);
            ++rows;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
    state.counters["rows"] = double(rows);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& prefix) const
    {
        for (const auto& [name, t] : times)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
    double ratio(const std::string& a, const std::string& b) const
    {
        double x = 0, y = 0;
        for (const auto& [name, t] : times) {
            if (name.rfind(a, 0) == 0) x = t;
            if (name.rfind(b, 0) == 0) y = t;
        }
        return y > 0 ? x / y : 0.0;
    }
};

using bench::memoryKb;

// The child: opens the list over `folder`, scrolls it, prints "peak resident rows".
int measureMemory(const QString& folder)
{
    setEnvironment(folder);
    {
        OpenList o;
        scrollAround(*o.list);
        o.list->selectTab(1);
        scrollAround(*o.list);
        const auto [peak, resident] = memoryKb();
        std::printf("%ld %ld %d\n", peak, resident, int(o.list->model().rows().size()));
    }
    return 0;
}

// The child for a sort by values: opens the list, sorts it by the vehicle, pages it.
int measureSortedMemory(const QString& folder)
{
    setEnvironment(folder);
    {
        OpenList o;
        o.list->sortByColumn(kVehicleColumn);
        waitForValues(*o.list);
        scrollAround(*o.list);
        const auto [peak, resident] = memoryKb();
        std::printf("%ld %ld %d\n", peak, resident, int(o.list->model().rows().size()));
    }
    return 0;
}

std::pair<long, long> memoryOfChild(const QString& folder, const char* mode = "--memory")
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), folder});
    p.waitForFinished(-1);
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || v.size() < 3 || v[2].toInt() == 0) {
        std::fprintf(stderr, "memory measurement failed: %s\n", p.readAllStandardError().constData());
        return {0, 0};
    }
    return {v[0].toLong(), v[1].toLong()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0) return measureMemory(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--memory-sorted") == 0) return measureSortedMemory(QString::fromLocal8Bit(argv[2]));

    benchmark::Initialize(&argc, argv);
    std::printf("filling %d and %lld weighings ...\n", kSmallRows, static_cast<long long>(largeRows()));
    std::fflush(stdout);
    fillFolder(folders().small.path(), kSmallRows);
    fillFolder(folders().large.path(), largeRows());

    for (bool large : {false, true}) {
        const std::string size = large ? "large" : "small";
        benchmark::RegisterBenchmark(("BM_FirstPage/" + size).c_str(), BM_FirstPage, large)
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Scroll/" + size).c_str(), BM_Scroll, large)
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    const std::pair<const char*, int> sorts[] = {{"date", kDateColumn},
                                                 {"vehicle", kVehicleColumn},
                                                 {"gross", kGrossColumn},
                                                 {"crop name", kCropNameColumn},
                                                 {"owner name", kOwnerNameColumn}};
    for (const auto& [name, column] : sorts) {
        benchmark::RegisterBenchmark((std::string("BM_SortFirstPage/") + name).c_str(), BM_SortFirstPage, column)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_SortDescending/") + name).c_str(), BM_SortDescending, column)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_SortPaging/") + name).c_str(), BM_SortPaging, column)
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_PlainSort/vehicle", BM_PlainSort, "VOZILO", true)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_PlainSort/gross", BM_PlainSort, "BRUTO", false)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto& [name, column] : {std::pair{"crop name", kCropNameColumn}, std::pair{"owner name", kOwnerNameColumn}})
        benchmark::RegisterBenchmark((std::string("BM_PlainNameSort/") + name).c_str(), BM_PlainNameSort, column)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto [smallPeak, smallResident] = memoryOfChild(folders().small.path());
    const auto [largePeak, largeResident] = memoryOfChild(folders().large.path());
    auto ratio = [](long a, long b) { return b > 0 ? double(a) / double(b) : 0.0; };
    std::printf("\nrows: %d and %lld\n", kSmallRows, static_cast<long long>(largeRows()));
    std::printf("time to the first page, large / small: %.2f (target under 2)\n",
                reporter.ratio("BM_FirstPage/large", "BM_FirstPage/small"));
    std::printf("scrolling end, pages, middle, pages, home, large / small: %.2f\n",
                reporter.ratio("BM_Scroll/large", "BM_Scroll/small"));
    std::printf("peak memory of a process with the list: %ld kB and %ld kB, large / small: %.2f (target under 2)\n",
                smallPeak, largePeak, ratio(largePeak, smallPeak));
    std::printf("resident memory: %ld kB and %ld kB, large / small: %.2f\n", smallResident, largeResident,
                ratio(largeResident, smallResident));
    const auto [sortedPeak, sortedResident] = memoryOfChild(folders().large.path(), "--memory-sorted");
    std::printf("peak memory of a process with the large list sorted by the vehicle: %ld kB, %.2fx the list in key order\n",
                sortedPeak, ratio(sortedPeak, largePeak));
    (void)sortedResident;
    std::printf("sorted by a column without a key (vehicle, gross) against one with a key (date), %lld rows:\n",
                static_cast<long long>(largeRows()));
    for (const char* name : {"vehicle", "gross"}) {
        std::printf("  %s: descending (second click) %.1f ms, %.1fx the keyed sort's first page\n", name,
                    reporter.time(std::string("BM_SortDescending/") + name),
                    reporter.ratio(std::string("BM_SortDescending/") + name, "BM_SortFirstPage/date"));
        std::printf("  %s: first page %.1f ms, %.0fx the keyed sort's; paging %.2f ms, %.2fx the keyed sort's\n", name,
                    reporter.time(std::string("BM_SortFirstPage/") + name),
                    reporter.ratio(std::string("BM_SortFirstPage/") + name, "BM_SortFirstPage/date"),
                    reporter.time(std::string("BM_SortPaging/") + name),
                    reporter.ratio(std::string("BM_SortPaging/") + name, "BM_SortPaging/date"));
    }
    for (const auto& [name, kind] : {std::pair{"vehicle", "text"}, std::pair{"gross", "number"}}) {
        std::printf("list sorted by a column without a key, first page / plain SQLite sort of (value, rowid): %.2f (%s column, %s; target at most 1.5)\n",
                    reporter.ratio(std::string("BM_SortFirstPage/") + name, std::string("BM_PlainSort/") + name), kind, name);
    }
    for (const auto& [name, column] : {std::pair{"crop name", kCropNameColumn}, std::pair{"owner name", kOwnerNameColumn}}) {
        const std::string work = std::string("list sorted by the looked-up ") + name + ", first page";
        namePairs()[column].print(work.c_str(), "plain SQLite LEFT JOIN sorted by (name, rowid)", " (target at most 1.5)");
        std::printf("  ratio of the averages, for reference only: %.2f\n",
                    reporter.ratio(std::string("BM_SortFirstPage/") + name, std::string("BM_PlainNameSort/") + name));
    }
    std::printf("peak memory of the sorted list / the list in key order: %.2f (target at most 1.5)\n", ratio(sortedPeak, largePeak));
    environment() = Environment{};
    benchmark::Shutdown();
    return 0;
}
