// The stock window as the operator meets it, over a year of a busy silo: N weighings (default
// 1,000,000; ODV_BENCH_ROWS sets N, see stockyear.h). Each run starts "Stanja" (BrowseZStanja) the
// way the menu does, answers its period dialog with the whole year and waits until the list per
// crop shows its first rows: the period dialog, the build of the four stock tables on the worker
// behind the progress window, and the list's first page. The window is then closed (its four
// files removed) outside the time. The resident memory the run added is printed beside it.
//
// The limits, over the same file (stocksql.h): the floor, plain SQLite reading the columns the
// build needs once, in date order; and the equivalent one-pass SQL: the year summed per crop,
// owner and partner by one GROUP BY, the coarser groups from its rows, the four plain tables
// written. The windows run offscreen.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "bench/stocksql.h"
#include "bench/stockyear.h"
#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "platform/ini/inifile.h"
#include "platform/types/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/pagemodel.h"
#include "stock/balances/stockviews.h"

using namespace odv;

namespace {

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000);
}

struct World {
    QTemporaryDir dir;
    QString scratch;
    QString odvPath;
    std::unique_ptr<IniFile> ini;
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
    w.ini = std::make_unique<IniFile>(w.dir.filePath(QStringLiteral("Odvage.INI")));
    ui::environment() = ui::Environment{};
    ui::environment().folder = w.dir.path();
    ui::environment().dictionary = &dictionary();
    ui::environment().ini = w.ini.get();
    ui::environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
    globals().scratchFolder = w.scratch;
    stock::registerStockProcedures();
    w.filled = true;
}

template <class T>
T* active(ui::Context* ctx)
{
    return ctx ? qobject_cast<T*>(ctx->activeWindow()) : nullptr;
}

// Runs the event loop until `done` holds (true) or a minute passed (false), sampling the memory.
template <class F>
bool waitFor(F done, long base, long& peak)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; !done(); ++i) {
        if (t.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (i % 64 == 0) peak = std::max(peak, bench::rssKb() - base);
    }
    return true;
}

void BM_StockWindowYear(benchmark::State& state)
{
    ensureFilled();
    World& w = world();
    static const Picture d5(QStringLiteral("@d5"));
    // The first run also pays for the first window, fonts and styles; the last is what a run adds.
    long first = -1, growth = 0;
    for (auto _ : state) {
        const long base = bench::rssKb();
        long peak = 0;
        ui::Context* ctx = ui::ProcedureRegistry::start(QStringLiteral("BrowseZStanja"));
        frame::UnosPerioda* dialog = nullptr;
        if (!waitFor([&] { return (dialog = active<frame::UnosPerioda>(ctx)) != nullptr; }, base, peak)) {
            state.SkipWithError("the period dialog did not open");
            return;
        }
        dialog->fromField()->setText(d5.formatDate(bench::kFirstDay));
        dialog->toField()->setText(d5.formatDate(bench::kFirstDay + 364));
        dialog->okButton()->click();
        stock::StockList* list = nullptr;
        const bool shown = waitFor(
            [&] {
                list = active<stock::StockList>(ctx);
                return list && list->isVisible() && list->procedureName() == QLatin1String("BrowseZStanja") &&
                       list->model().rowCount() > 0;
            },
            base, peak);
        if (!shown) {
            state.SkipWithError("the stock list showed no rows");
            return;
        }
        growth = std::max(peak, bench::rssKb() - base);
        if (first < 0) first = growth;
        state.PauseTiming();
        list->closePressed();
        waitFor([&] { return QDir(w.scratch).entryList(QDir::Files).isEmpty(); }, base, peak);
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["weighings"] = static_cast<double>(rows());
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
    std::printf("stock window: resident memory grew by %ld kB on the first run, %ld kB on the last, over %lld weighings\n", first,
                growth, static_cast<long long>(rows()));
}

void BM_FloorYear(benchmark::State& state)
{
    ensureFilled();
    bench::FloorRead floor(world().odvPath);
    if (!floor.ready()) {
        state.SkipWithError("the plain read cannot be prepared");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) n = floor.run(bench::kFirstDay, bench::kFirstDay + 364);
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
    const long base = bench::rssKb();
    for (auto _ : state) {
        if (!sql.run(bench::kFirstDay, bench::kFirstDay + 364, groups)) {
            state.SkipWithError("the plain tables cannot be written");
            break;
        }
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["rss_growth_kB"] = static_cast<double>(bench::rssKb() - base);
}

BENCHMARK(BM_StockWindowYear)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePassSqlYear)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nweighings: %lld, resident memory now %ld kB\n", static_cast<long long>(rows()), bench::rssKb());
    reporter.printRatio("stock window of a year", "BM_StockWindowYear", "floor", "BM_FloorYear");
    reporter.printRatio("stock window of a year", "BM_StockWindowYear", "one-pass SQL", "BM_OnePassSqlYear");
    benchmark::Shutdown();
    return 0;
}
