// The program's own sorted lists over the weighings, each "STAVKE NALOGA": the order view
// (VidiNalog: every record of an order, three joined names, five totals, a query) and the items
// of an order (StavkeNaloga: its own filter, joined names, two totals), over a year of 1,000,000
// weighings of which one order ("A", the view) holds a quarter and another ("B", mostly items,
// the items list) another quarter. ODV_BENCH_ROWS sets the year's weighings. Measured:
//   - open: the window made and opened, its first page shown;
//   - totals ready: from the open to the totals shown (read on a worker);
//   - a header click on an amount ("Bruto", "ULAZ") to the first sorted page; the second click
//     (descending); paging (three pages on, the middle, three pages on);
//   - a header click on a looked-up name (the view's crop "Naziv", the items' owner "Vlasnik")
//     to the first sorted page;
//   - the view narrowed by a query on the owner's name (looked up), to its totals shown;
//   - the longest time the GUI thread did not answer through open, totals, both clicks and paging,
//     and then finding the last row of the order again (all of one key value): after a query that
//     matches no row (the view), after its form was left with Cancel (the items);
//   - the peak memory of a process that opens the list, sorts and pages it, against one that opens
//     and pages it in its key order;
// against plain SQLite sorting the same rows of the order by that column ((value, rowid), each
// value read; a name through the plain LEFT JOIN of its table), summing the same fields over
// them, and the narrowed totals against the plain SUM with the same condition. Targets: first
// sorted page at most 1.5x that plain sort, totals at most 1.5x that plain sum, the longest gap at
// most 0.2 s. The figure for each ratio is the median of pairs timed in alternation (each sort or
// totals, then its limit, in the same iteration), which a burst of load on the machine moves
// less; the ratio of the benchmarks' averages (program and limit timed in separate runs, 7
// against 3 iterations) is printed beside it for reference only.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

#include <sqlite3.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "bench/stockyear.h"
#include "core/orders/knjizenje.h"
#include "core/orders/vidinalog.h"
#include "core/tables/tables.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "platform/errors/errors.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/query.h"

using namespace odv;
using namespace odv::ui;

namespace {

int64_t yearRows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000);
}

enum class Which { View, Items };

const char* nameOf(Which w)
{
    return w == Which::View ? "view" : "items";
}

// The column each list is sorted by, and the field it shows.
int sortColumn(Which w)
{
    return w == Which::View ? 3 : 5;   // "Bruto", "ULAZ"
}

// A looked-up name of each list: the view's crop, the items' owner.
int nameColumn(Which w)
{
    return w == Which::View ? 2 : 3;   // "Naziv" (KUL:NAZIV), "Vlasnik" (KOM:NAZIV)
}

// The owners the narrowing query names: "Komitent 1", "Komitent 10".., a quarter of them.
const char* const kOwnerText = "Komitent 1";

QTemporaryDir& folder()
{
    static QTemporaryDir d;
    return d;
}

// The busy year, with every fourth weighing in order "A" and every fourth after it in order "B",
// nine in ten of B's posted as items (status 2); the crops and the orders themselves.
void fillFolder(const QString& dir, int64_t rows)
{
    store::Session s(dir, &dictionary());
    PripremiTabele(s);
    bench::fillPartners(s);
    bench::fillCrops(s);
    store::Table& nal = s.table(tables().NAL);
    nal.open();
    for (const char* n : {"A", "B"}) {
        nal.clearBuffer();
        rec<Nalozi>(nal).NALOG = QString::fromLatin1(n);
        rec<Nalozi>(nal).DATUM = bench::kFirstDay;
        nal.add(false);
    }
    store::Table& odv = s.table(tables().ODV);
    odv.open();
    QRandomGenerator rng(42);
    store::Transaction tx(odv);
    for (int64_t i = 0; i < rows; ++i) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        bench::fillWeighing(o, i, rows, rng);
        if (i % 4 == 0) o.NALOG = QStringLiteral("A");
        if (i % 4 == 1) {
            o.NALOG = QStringLiteral("B");
            if (i % 40 != 1) o.STATUS = 2;
        }
        if (odv.addNumbered() != store::Status::Ok) qFatal("could not add weighing %lld", static_cast<long long>(i));
    }
    tx.commit();
    s.closeAll();
    ::sync();
}

std::unique_ptr<IniFile>& ini()
{
    static std::unique_ptr<IniFile> i;
    return i;
}

void setEnvironment()
{
    Environment& env = environment();
    env = Environment{};
    env.folder = folder().path();
    env.dictionary = &dictionary();
    env.prepareTables = [](store::Session& s) { PripremiTabele(s); };
    if (!ini()) ini() = std::make_unique<IniFile>(QDir(folder().path()).filePath(QStringLiteral("Odvage.INI")));
    env.ini = ini().get();
}

struct OpenList {
    std::unique_ptr<Context> ctx = std::make_unique<Context>();
    ListWindow* list = nullptr;
    QCoro::Task<uint8_t> task;

    explicit OpenList(Which w)
    {
        store::Table& nal = ctx->table(tables().NAL);
        nal.clearBuffer();
        rec<Nalozi>(nal).NALOG = w == Which::View ? QStringLiteral("A") : QStringLiteral("B");
        if (w == Which::View) list = new VidiNalog(*ctx);
        else list = new StavkeNaloga(*ctx);
        task = ctx->call(list);
    }
    ~OpenList()
    {
        // A pass still reading the totals ends with the window.
        waitForTotals();
        list->closePressed();
        QCoro::waitFor(task);
        ctx.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void waitForTotals()
    {
        while (!list->totalsReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void waitForValues()
    {
        while (list->model().buildingValues()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void page()
    {
        PageModel& m = list->model();
        for (int i = 0; i < 3; ++i) m.scroll(m.pageSize());
        m.jumpTo(0.5);
        for (int i = 0; i < 3; ++i) m.scroll(m.pageSize());
    }
};

// The limits: plain SQLite over the same rows of the order, found by the order's key.
enum class Plain { Sort, Sum, NameSort, NarrowedSum };

const char* plainSql(Which w, Plain p)
{
    const bool view = w == Which::View;
    switch (p) {
    case Plain::Sort:
        return view ? "SELECT BRUTO, rowid FROM data WHERE fold_NALOG = ? ORDER BY BRUTO, rowid"
                    : "SELECT DUGUJE, rowid FROM data WHERE fold_NALOG = ? AND STATUS > 1 ORDER BY DUGUJE, rowid";
    case Plain::Sum:
        return view ? "SELECT SUM(BRUTO), SUM(TARA), SUM(NETO), SUM(DUGUJE), SUM(POTRAZUJE) FROM data WHERE fold_NALOG = ?"
                    : "SELECT SUM(DUGUJE), SUM(POTRAZUJE) FROM data WHERE fold_NALOG = ? AND STATUS > 1";
    case Plain::NameSort:
        // The name of each row through the join (none: NULL, first), then the row.
        return view ? "SELECT k.NAZIV, d.rowid FROM data d LEFT JOIN kul.data k ON k.fold_SH_KUL = d.fold_SH_KUL "
                      "WHERE d.fold_NALOG = ? ORDER BY k.NAZIV, d.rowid"
                    : "SELECT k.NAZIV, d.rowid FROM data d LEFT JOIN kom.data k ON k.fold_SH_KOM = d.fold_VLASNIK "
                      "WHERE d.fold_NALOG = ? AND d.STATUS > 1 ORDER BY k.NAZIV, d.rowid";
    case Plain::NarrowedSum:
        return "SELECT SUM(BRUTO), SUM(TARA), SUM(NETO), SUM(DUGUJE), SUM(POTRAZUJE) FROM data WHERE fold_NALOG = ? "
               "AND fold_VLASNIK IN (SELECT fold_SH_KOM FROM kom.data WHERE NAZIV LIKE '%Komitent 1%')";
    }
    return "";
}

// The plain connection the limits share, opened once with the crops and the partners attached
// (null when a file cannot be opened).
sqlite3* plainDb()
{
    static sqlite3* db = [] {
        store::Session s(folder().path(), &dictionary());
        sqlite3* d = bench::openPlain(s.table(tables().ODV).path());
        for (const auto& [decl, name] : {std::pair{tables().KUL, "kul"}, std::pair{tables().KOM, "kom"}}) {
            const QByteArray sql =
                QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(s.table(decl).path(), QString::fromLatin1(name)).toUtf8();
            if (d && !bench::execPlain(d, sql.constData())) {
                sqlite3_close(d);
                d = nullptr;
            }
        }
        return d;
    }();
    return db;
}

// One plain sort or sum of the order; the rows it gave.
int64_t runPlain(Which w, Plain p)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(plainDb(), plainSql(w, p), -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, w == Which::View ? "A" : "B", 1, SQLITE_STATIC);
    int64_t rows = 0;
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) sum += sqlite3_column_int64(st, c);
        ++rows;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// Each iteration's time beside its limit's, timed right after it (see bench::PairedRatio).
bench::PairedRatio& pairs(const char* what, Which w)
{
    static std::map<std::string, bench::PairedRatio> all;
    return all[std::string(what) + "/" + nameOf(w)];
}

double plainMs(Which w, Plain p)
{
    QElapsedTimer clock;
    clock.start();
    runPlain(w, p);
    return clock.nsecsElapsed() / 1e6;
}

void BM_Plain(benchmark::State& state, Which w, Plain p)
{
    if (!plainDb()) {
        state.SkipWithError("the weighings file could not be opened");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) rows = runPlain(w, p);
    state.counters["rows"] = double(rows);
    if ((p == Plain::Sort || p == Plain::NameSort) && rows == 0) state.SkipWithError("the order has no rows");
}

void BM_Open(benchmark::State& state, Which w)
{
    setEnvironment();
    int rows = 0;
    for (auto _ : state) {
        auto o = std::make_unique<OpenList>(w);
        rows = int(o->list->model().rows().size());
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    if (rows == 0) state.SkipWithError("the list showed no rows");
}

void BM_TotalsReady(benchmark::State& state, Which w)
{
    setEnvironment();
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        auto o = std::make_unique<OpenList>(w);
        o->waitForTotals();
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!o->list->totalsComplete()) state.SkipWithError("the totals were not read");
        o.reset();
        pairs("totals", w).add(ms, plainMs(w, Plain::Sum));
        state.ResumeTiming();
    }
}

// `byName`: by the looked-up name, against the plain join; else by the amount.
void BM_SortFirstPage(benchmark::State& state, Which w, bool byName)
{
    setEnvironment();
    OpenList o(w);
    o.waitForTotals();
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        o.list->sortByColumn(byName ? nameColumn(w) : sortColumn(w));
        o.waitForValues();
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (o.list->model().rows().empty()) state.SkipWithError("the sorted list showed no rows");
        o.list->sortByColumn(-1);
        pairs(byName ? "name sort" : "sort", w).add(ms, plainMs(w, byName ? Plain::NameSort : Plain::Sort));
        state.ResumeTiming();
    }
}

// The view narrowed by a query on the owner's name: from the query applied to its totals shown.
void BM_NarrowedTotals(benchmark::State& state, Which w)
{
    setEnvironment();
    OpenList o(w);
    o.waitForTotals();
    const int owner = 15;   // "NAZIV VLASNIKA"
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        applyQuery(*o.list, Query({{owner, QueryCondition::Contains, QString::fromLatin1(kOwnerText)}}));
        o.waitForTotals();
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!o.list->totalsComplete()) state.SkipWithError("the totals were not read");
        applyQuery(*o.list, Query());
        o.waitForTotals();
        pairs("narrowed totals", w).add(ms, plainMs(w, Plain::NarrowedSum));
        state.ResumeTiming();
    }
}

void BM_SortDescending(benchmark::State& state, Which w)
{
    setEnvironment();
    OpenList o(w);
    o.waitForTotals();
    for (auto _ : state) {
        state.PauseTiming();
        o.list->sortByColumn(-1);
        o.list->sortByColumn(sortColumn(w));
        o.waitForValues();
        state.ResumeTiming();
        o.list->sortByColumn(sortColumn(w));
        o.waitForValues();
    }
}

void BM_SortPaging(benchmark::State& state, Which w)
{
    setEnvironment();
    OpenList o(w);
    o.list->sortByColumn(sortColumn(w));
    o.waitForValues();
    for (auto _ : state) {
        o.page();
        state.PauseTiming();
        o.list->model().loadFirst();
        state.ResumeTiming();
    }
}

// The list back in its key's order, its last row highlighted (every row of an order has the
// same key value, the last lies deepest), then what finds that row again: the view queried for
// an owner no row has (it looks through the whole order, the highlighted row included), the
// items' form opened on it and left with Cancel. False when the step could not be made.
bool findRowAgain(OpenList& o, Which w)
{
    auto readsDone = [&o] {
        while (o.list->model().readingOn()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    o.list->sortByColumn(-1);
    o.waitForValues();
    o.list->model().loadLast();
    readsDone();
    if (w == Which::View) {
        applyQuery(*o.list, Query({{15, QueryCondition::Contains, QStringLiteral("ŠPZ")}}));   // "NAZIV VLASNIKA"
        readsDone();
        o.waitForTotals();
        const bool none = o.list->model().isEmpty();
        applyQuery(*o.list, Query());
        readsDone();
        o.waitForTotals();
        return none;
    }
    ScopedRecorder answers;
    answers->queueAnswer(Answer::Yes);
    if (!o.list->toolbarAction(3002, true)) return false;
    auto* form = dynamic_cast<FormWindow*>(o.ctx->activeWindow());
    if (!form) return false;
    QCoro::waitFor(form->cancelPressed());
    while (o.ctx->activeWindow() != o.list) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    readsDone();
    o.waitForTotals();
    return o.list->model().currentRow() != nullptr;
}

struct Gaps {
    qint64 longest = 0;   // through everything
    qint64 findAgain = 0; // through findRowAgain
    bool found = false;
};

// The longest time the GUI thread went without running its timer while the list opened, read
// its totals, was sorted by the amount, sorted again descending, paged and sorted by the name,
// then found its highlighted row again (findRowAgain).
Gaps longestGap(Which w)
{
    setEnvironment();
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    clock.start();
    timer.start();
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    Gaps g;
    {
        OpenList o(w);
        settle();
        o.waitForTotals();
        o.list->sortByColumn(sortColumn(w));
        o.waitForValues();
        settle();
        o.list->sortByColumn(sortColumn(w));
        o.waitForValues();
        settle();
        o.page();
        settle();
        o.list->sortByColumn(nameColumn(w));
        o.waitForValues();
        settle();
        g.longest = std::max(longest, clock.elapsed());
        longest = 0;
        clock.restart();
        g.found = findRowAgain(o, w);
        settle();
        g.findAgain = std::max(longest, clock.elapsed());
        g.longest = std::max(g.longest, g.findAgain);
        timer.stop();
    }
    return g;
}

using bench::memoryKb;

long memoryOfChild(Which w, bool sorted)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--memory"), folder().path(), QString::fromLatin1(nameOf(w)),
             sorted ? QStringLiteral("sorted") : QStringLiteral("keyed")});
    p.waitForFinished(-1);
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || v.size() < 2 || v[1].toInt() == 0) {
        std::fprintf(stderr, "memory measurement failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    return v[0].toLong();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--memory") == 0) {
        // The child works on the parent's folder.
        folder().remove();
        const QString dir = QString::fromLocal8Bit(argv[2]);
        Environment& env = environment();
        env = Environment{};
        env.folder = dir;
        env.dictionary = &dictionary();
        env.prepareTables = [](store::Session& s) { PripremiTabele(s); };
        IniFile childIni(QDir(dir).filePath(QStringLiteral("Odvage.child.INI")));
        env.ini = &childIni;
        const Which w = qstrcmp(argv[3], "view") == 0 ? Which::View : Which::Items;
        const bool sorted = qstrcmp(argv[4], "sorted") == 0;
        // The child: opens the list, sorts it by the amount or not, pages it; prints its peak memory.
        {
            OpenList o(w);
            o.waitForTotals();
            if (sorted) {
                o.list->sortByColumn(sortColumn(w));
                o.waitForValues();
            }
            o.page();
            std::printf("%ld %d\n", memoryKb().first, int(o.list->model().rows().size()));
        }
        env = Environment{};
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    std::printf("filling %lld weighings ...\n", static_cast<long long>(yearRows()));
    std::fflush(stdout);
    fillFolder(folder().path(), yearRows());

    for (Which w : {Which::View, Which::Items}) {
        const std::string n = nameOf(w);
        auto reg = [&](const std::string& name, auto fn, int iterations) {
            benchmark::RegisterBenchmark((name + "/" + n).c_str(), fn, w)
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        reg("BM_Open", BM_Open, 5);
        reg("BM_TotalsReady", BM_TotalsReady, 7);
        benchmark::RegisterBenchmark(("BM_SortFirstPage/" + n).c_str(), BM_SortFirstPage, w, false)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_NameSortFirstPage/" + n).c_str(), BM_SortFirstPage, w, true)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (w == Which::View) reg("BM_NarrowedTotals", BM_NarrowedTotals, 7);
        reg("BM_SortDescending", BM_SortDescending, 3);
        reg("BM_SortPaging", BM_SortPaging, 10);
        const std::pair<const char*, Plain> limits[] = {{"BM_PlainSort/", Plain::Sort}, {"BM_PlainSum/", Plain::Sum},
                                                         {"BM_PlainNameSort/", Plain::NameSort}, {"BM_PlainNarrowedSum/", Plain::NarrowedSum}};
        for (const auto& [name, p] : limits) {
            if (p == Plain::NarrowedSum && w != Which::View) continue;
            benchmark::RegisterBenchmark((name + n).c_str(), BM_Plain, w, p)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nweighings: %lld, a quarter of them in the order listed\n", static_cast<long long>(yearRows()));
    for (Which w : {Which::View, Which::Items}) {
        const std::string n = nameOf(w);
        auto t = [&](const char* b) { return reporter.time((std::string(b) + "/" + n).c_str()); };
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%s (%s):\n", n.c_str(),
                    w == Which::View ? "VidiNalog, sorted by Bruto and by the crop's Naziv"
                                     : "StavkeNaloga, sorted by ULAZ and by the owner's Vlasnik");
        std::printf("  open %.1f ms, totals ready %.1f ms, first sorted page %.1f ms (by the name %.1f ms), second click %.1f ms, "
                    "paging %.2f ms\n",
                    t("BM_Open"), t("BM_TotalsReady"), t("BM_SortFirstPage"), t("BM_NameSortFirstPage"), t("BM_SortDescending"),
                    t("BM_SortPaging"));
        // The figure is the paired median; the ratio of averages times the two sides in separate
        // runs (7 against 3) and swings with the machine's load.
        auto figure = [&](const char* what, const char* work, const char* limit, const char* workBench, const char* limitBench) {
            std::printf("  ");
            pairs(what, w).print(work, limit, " (target at most 1.5)");
            if (t(workBench) > 0 && t(limitBench) > 0)
                std::printf("    ratio of the averages, for reference only: %.2f\n", ratio(t(workBench), t(limitBench)));
        };
        figure("sort", "first sorted page by the amount", "plain SQLite sort of the order's (value, rowid)", "BM_SortFirstPage",
               "BM_PlainSort");
        figure("name sort", "first sorted page by the looked-up name", "plain SQLite LEFT JOIN sorted by (name, rowid)",
               "BM_NameSortFirstPage", "BM_PlainNameSort");
        figure("totals", "totals ready", "plain SQL SUM over the order", "BM_TotalsReady", "BM_PlainSum");
        if (w == Which::View)
            figure("narrowed totals", "totals of the view narrowed by a query on the owner's name",
                   "plain SQL SUM with the same condition", "BM_NarrowedTotals", "BM_PlainNarrowedSum");
        const Gaps g = longestGap(w);
        std::printf("  longest time the GUI thread did not answer: %lld ms (target at most 200); of it finding the last "
                    "row again after %s: %lld ms%s\n",
                    static_cast<long long>(g.longest),
                    w == Which::View ? "a query that matches no row" : "its form was left with Cancel",
                    static_cast<long long>(g.findAgain), g.found ? "" : " (the step could not be made)");
        const long keyed = memoryOfChild(w, false);
        const long sorted = memoryOfChild(w, true);
        std::printf("  peak memory: %ld kB in key order, %ld kB sorted: %.2f\n", keyed, sorted,
                    keyed > 0 ? double(sorted) / double(keyed) : 0.0);
    }
    environment() = Environment{};
    benchmark::Shutdown();
    return 0;
}
