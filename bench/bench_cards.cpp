// The owner's card over a busy year: N weighings in one year (ODV_BENCH_ROWS,
// default 1,000,000), 6 crops at their prices and 400 partners; one owner (K7) has 10,000 of them,
// all of one crop (the rest are spread over the other owners).
//
//   - The owner's card ("VidiKarticu", the window itself, offscreen): opened over the owner and
//     the crop for the year, its first page filled and its exact totals summed as the window does
//     it, then closed; against the same sums by plain SQLite on the same file (one `SUM` over the
//     folded key columns and their index, on a connection opened for it, as the card opens the
//     file). The ratio is printed of the two benchmarks' times, and as the median of pairs timed
//     in alternation (each card, then a plain sum), which a burst of load on the machine moves less.
//
// The turnover book, its build and its print, is measured by bench_kep.
// Runs offscreen without a display.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "bench/stockyear.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "stock/cards/card.h"

using namespace odv;

namespace {

const DayNumber kYearStart = dayNumber(2026, 1, 1);
const DayNumber kYearEnd = kYearStart + 364;
constexpr int kOwnerRows = 10000;
const char* const kOwner = "K7";
const char* const kCrop = "PSE";

int64_t rows()
{
    return std::max<int64_t>(bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000), kOwnerRows);
}

void setEnvironment(const QString& folder)
{
    ui::Environment& env = ui::environment();
    env = ui::Environment{};
    env.folder = folder;
    env.dictionary = &dictionary();
    env.prepareTables = [](store::Session& s) { PripremiTabele(s); };
    globals().OdDatuma = kYearStart;
    globals().DoDatuma = kYearEnd;
    globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
}

void fillFolder(const QString& folder)
{
    store::Session s(folder, &dictionary());
    PripremiTabele(s);
    bench::fillCrops(s);
    store::Table& kom = s.table(tables().KOM);
    kom.open();
    for (int i = 0; i < 400; ++i) {
        kom.clearBuffer();
        rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(i);
        rec<Komit>(kom).NAZIV = QStringLiteral("Ratar Šumadija %1").arg(i);
        rec<Komit>(kom).MESTO = QStringLiteral("Čačak");
        if (kom.add(false) != store::Status::Ok) qFatal("could not add a partner: %s", qPrintable(kom.lastError()));
    }
    store::Table& odv = s.table(tables().ODV);
    odv.open();
    QRandomGenerator rng(42);
    const int64_t n = rows();
    const int64_t every = n / kOwnerRows;
    store::Transaction tx(odv);
    for (int64_t i = 0; i < n; ++i) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        const bool owners = i % every == 0 && i / every < kOwnerRows;
        o.BROJ = static_cast<int32_t>(i + 1);
        o.DATUM = kYearStart + static_cast<int32_t>(i * 365 / n);
        o.VREME = static_cast<int32_t>(600000 + (i % 1000) * 3000);
        o.SH_KUL = QString::fromLatin1(owners ? kCrop : bench::kCrops[rng.bounded(6)]);
        o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
        o.VLASNIK = owners ? QString::fromLatin1(kOwner) : QStringLiteral("K%1").arg(rng.bounded(8, 400));
        o.DOVEZAO = QStringLiteral("K%1").arg(rng.bounded(400));
        o.VOZILO = QStringLiteral("SO-%1-AB").arg(rng.bounded(900) + 100);
        o.BRUTO = Decimal::fromInt(rng.bounded(20000, 45000));
        o.TARA = Decimal::fromInt(rng.bounded(8000, 15000));
        o.NETO = o.BRUTO - o.TARA;
        o.JUSNETO = rng.bounded(50) ? Decimal::fromUnits(o.NETO.unitsAt(0) * 100 - rng.bounded(0, 5000), 2) : Decimal();
        (o.DP == QStringLiteral("Ulaz") ? o.DUGUJE : o.POTRAZUJE) = o.JUSNETO;
        if (odv.add(false) != store::Status::Ok) qFatal("could not add weighing %lld", static_cast<long long>(i));
    }
    tx.commit();
    odv.close();
    kom.close();
}

struct World {
    QTemporaryDir dir;
    QString odvPath;
    Decimal cardDebit, cardCredit;  // what the card summed, checked against plain SQLite
    int64_t sqlDebit = -1, sqlCredit = -1;
    double firstCardMs = 0;   // the card opened before the timing, the first window of the process
    bench::PairedRatio pairs; // each card's time beside a plain sum's timed right after it
};

World& world()
{
    static World w;
    return w;
}

// ---- The card --------------------------------------------------------------------------------

const char* sumBySql(int64_t* count);

// One card, as the operator opens it: over the crop and owner the picker left in their buffers,
// its first page filled and its totals summed, then closed. The context stays with the caller, to
// be let go outside the timing. Empty when it opened; else what failed.
const char* openCard(const stock::CardConfig& config, std::unique_ptr<ui::Context>& ctx, int* rowsShown)
{
    World& w = world();
    ctx = std::make_unique<ui::Context>();
    store::Table& kul = ctx->table(tables().KUL);
    kul.open();
    rec<Kulture>(kul).SH_KUL = QString::fromLatin1(kCrop);
    store::Table& kom = ctx->table(tables().KOM);
    kom.open();
    rec<Komit>(kom).SH_KOM = QString::fromLatin1(kOwner);
    if (kul.get(KUL_BySh_Kul) != store::Status::Ok || kom.get(KOM_BySh_Kom) != store::Status::Ok) return "no crop or owner";
    auto* card = new stock::Card(*ctx, config);
    QCoro::Task<uint8_t> task = ctx->call(card);
    for (int i = 0; i < 10000 && ctx->activeWindow() != card; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ctx->activeWindow() != card) return "the card did not open";
    // The totals are summed between turns of the event loop after the first page shows: the card
    // is whole when they are.
    while (!card->totalsReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!card->totalsComplete()) return "the card's totals were not read whole";
    w.cardDebit = card->total(0);
    w.cardCredit = card->total(1);
    *rowsShown = static_cast<int>(card->model().rows().size());
    card->closePressed();
    QCoro::waitFor(task);
    return nullptr;
}

void BM_OwnerCard(benchmark::State& state)
{
    World& w = world();
    setEnvironment(w.dir.path());
    const stock::CardConfig* config = stock::cardConfig(QStringLiteral("VidiKarticu"));
    if (!config) {
        state.SkipWithError("no card VidiKarticu");
        return;
    }
    int rowsShown = 0;
    // A card is opened from a running program: its main window and the owner picker were shown
    // before it, so what the first window of a process pays once (fonts, styles, the widgets' and
    // the heap's first growth) is not a card's. One card opened before the timing pays it, as the
    // plain statement below runs once before its timing too; what it took is printed apart.
    QElapsedTimer first;
    first.start();
    std::unique_ptr<ui::Context> ctx;
    const char* failed = openCard(*config, ctx, &rowsShown);
    w.firstCardMs = first.nsecsElapsed() / 1e6;
    ctx.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (failed) {
        state.SkipWithError(failed);
        return;
    }
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        failed = openCard(*config, ctx, &rowsShown);
        const double cardMs = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        ctx.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Its limit right after it, for the pair.
        int64_t count = 0;
        clock.start();
        const char* sqlFailed = sumBySql(&count);
        if (!failed && !sqlFailed) w.pairs.add(cardMs, clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
    }
    state.counters["rows_on_page"] = rowsShown;
}

// The same totals by one plain statement over the same key (owner, crop, date): the debit and the
// credit, the amounts this card sums (it shows no net balance, so it sums none). Each iteration
// opens its own connection to the file and closes it after the sum, as the card must: a card is a
// window opened over the weighings file, which it opens then, and it starts with SQLite's page cache
// empty. A connection kept warm across iterations would leave out work no card can skip.
// Empty when the sum was read; else what failed.
const char* sumBySql(int64_t* count)
{
    World& w = world();
    static const char* const sql =
        "SELECT SUM(DUGUJE), SUM(POTRAZUJE), COUNT(*) FROM data WHERE fold_VLASNIK = CAST(?1 AS BLOB) "
        "AND fold_SH_KUL = CAST(?2 AS BLOB) AND DATUM BETWEEN ?3 AND ?4";
    sqlite3* db = bench::openPlain(w.odvPath);
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "the plain statement cannot be prepared";
    }
    sqlite3_bind_text(st, 1, kOwner, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, kCrop, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 3, kYearStart);
    sqlite3_bind_int(st, 4, kYearEnd);
    const bool ok = sqlite3_step(st) == SQLITE_ROW;
    if (ok) {
        w.sqlDebit = sqlite3_column_int64(st, 0);
        w.sqlCredit = sqlite3_column_int64(st, 1);
        *count = sqlite3_column_int64(st, 2);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? nullptr : "the plain statement failed";
}

void BM_OwnerCardSql(benchmark::State& state)
{
    int64_t count = 0;
    if (const char* failed = sumBySql(&count)) {
        state.SkipWithError(failed);
        return;
    }
    for (auto _ : state) {
        if (const char* failed = sumBySql(&count)) {
            state.SkipWithError(failed);
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(count);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    World& w = world();
    std::printf("filling %lld weighings ...\n", static_cast<long long>(rows()));
    std::fflush(stdout);
    fillFolder(w.dir.path());
    {
        store::Session s(w.dir.path(), &dictionary());
        store::Table& odv = s.table(tables().ODV);
        odv.open();
        w.odvPath = odv.path();
        odv.close();
    }

    benchmark::RegisterBenchmark("BM_OwnerCard", BM_OwnerCard)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_OwnerCardSql", BM_OwnerCardSql)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nweighings: %lld, the owner's: %d\n", static_cast<long long>(rows()), kOwnerRows);
    if (w.sqlDebit >= 0 && reporter.time("BM_OwnerCard") > 0 &&
        (w.cardDebit.unitsAt(2) != w.sqlDebit || w.cardCredit.unitsAt(2) != w.sqlCredit))
        std::printf("MISMATCH: the card summed %s / %s, plain SQLite %lld / %lld (hundredths)\n",
                    qPrintable(w.cardDebit.toString(2)), qPrintable(w.cardCredit.toString(2)),
                    static_cast<long long>(w.sqlDebit), static_cast<long long>(w.sqlCredit));
    reporter.printRatio("owner's card, open and totals", "BM_OwnerCard", "SQL SUM", "BM_OwnerCardSql");
    w.pairs.print("owner's card, open and totals", "SQL SUM", " (target at most 1.3)");
    if (w.firstCardMs > 0) std::printf("the first card of the process (before the timing, with its one-time costs): %.1f ms\n", w.firstCardMs);

    ui::environment() = ui::Environment{};
    benchmark::Shutdown();
    return 0;
}
