// The cards and the turnover book over a busy year: N weighings in one year (ODV_BENCH_ROWS,
// default 1,000,000), 6 crops at their prices and 400 partners; one owner (K7) has 10,000 of them,
// all of one crop (the rest are spread over the other owners).
//
//   - The owner's card ("VidiKarticu", the window itself, offscreen): opened over the owner and
//     the crop for the year, its first page filled and its exact totals summed as the window does
//     it, then closed; against the same sums by plain SQLite on the same file (one `SUM` over the
//     folded key columns and their index). The ratio is printed.
//   - The turnover book built (the table layer, as the window's worker does it) and printed into a
//     PDF file page by page (as IspisTKnjige prints it, without the preview), each book in a fresh
//     process of this program: the book of the first ~100,000 weighings and the book of the year.
//     Timed is the child's build and print; measured is the peak memory of the print alone (reset
//     after the build) and the resident memory at its end. The print holds neither the lines nor
//     the pages, so the ratio year / first 100,000 should stay near 1.
// Runs offscreen without a display.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/report/outputs.h"
#include "platform/report/report.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "stock/cards/card.h"
#include "stock/cards/kep.h"
#include "stock/cards/turnoverbook.h"

using namespace odv;

namespace {

const DayNumber kYearStart = dayNumber(2026, 1, 1);
const DayNumber kYearEnd = kYearStart + 364;
constexpr int kOwnerRows = 10000;
constexpr int64_t kSmallBook = 100000;
const char* const kOwner = "K7";
const char* const kCrop = "PSE";

int64_t rows()
{
    return std::max<int64_t>(bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000), kOwnerRows);
}

// The last day of the book of about the first 100,000 weighings.
DayNumber smallBookEnd()
{
    return kYearStart + static_cast<int32_t>(std::min<int64_t>(364, (kSmallBook * 365 + rows() / 2) / rows() - 1));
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
    static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};
    store::Table& kul = s.table(tables().KUL);
    kul.open();
    for (int i = 0; i < 6; ++i) {
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = QString::fromLatin1(crops[i]);
        rec<Kulture>(kul).NAZIV = QStringLiteral("Kultura %1").arg(crops[i]);
        rec<Kulture>(kul).CENA = 20.5 + i;
        if (kul.add(false) != store::Status::Ok) qFatal("could not add a crop");
    }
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
        o.SH_KUL = QString::fromLatin1(owners ? kCrop : crops[rng.bounded(6)]);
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
    kul.close();
    kom.close();
}

struct World {
    QTemporaryDir dir;
    QString odvPath;
    Decimal cardDebit, cardCredit, cardNet;  // what the card summed, checked against plain SQLite
    int64_t sqlDebit = -1, sqlCredit = -1, sqlNet = 0;
};

World& world()
{
    static World w;
    return w;
}

// ---- The card --------------------------------------------------------------------------------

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
    for (auto _ : state) {
        // As the owner picker leaves them: the crop and the owner in their buffers.
        auto ctx = std::make_unique<ui::Context>();
        store::Table& kul = ctx->table(tables().KUL);
        kul.open();
        rec<Kulture>(kul).SH_KUL = QString::fromLatin1(kCrop);
        store::Table& kom = ctx->table(tables().KOM);
        kom.open();
        rec<Komit>(kom).SH_KOM = QString::fromLatin1(kOwner);
        if (kul.get(KUL_BySh_Kul) != store::Status::Ok || kom.get(KOM_BySh_Kom) != store::Status::Ok) {
            state.SkipWithError("no crop or owner");
            break;
        }
        auto* card = new stock::Card(*ctx, *config);
        QCoro::Task<uint8_t> task = ctx->call(card);
        for (int i = 0; i < 10000 && ctx->activeWindow() != card; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ctx->activeWindow() != card) {
            state.SkipWithError("the card did not open");
            break;
        }
        w.cardDebit = card->total(0);
        w.cardCredit = card->total(1);
        w.cardNet = card->netBalance();
        rowsShown = static_cast<int>(card->model().rows().size());
        card->closePressed();
        QCoro::waitFor(task);
        state.PauseTiming();
        ctx.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows_on_page"] = rowsShown;
}

// The same totals by one plain statement over the same key (owner, crop, date): the debit, the
// credit and the net signed by direction that the card sums for its net balance.
void BM_OwnerCardSql(benchmark::State& state)
{
    World& w = world();
    sqlite3* db = bench::openPlain(w.odvPath);
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db,
                                  "SELECT SUM(DUGUJE), SUM(POTRAZUJE), SUM(CASE WHEN rtrim(DP) = 'Ulaz' THEN NETO ELSE -NETO END), "
                                  "COUNT(*) FROM data WHERE fold_VLASNIK = CAST(?1 AS BLOB) "
                                  "AND fold_SH_KUL = CAST(?2 AS BLOB) AND DATUM BETWEEN ?3 AND ?4",
                                  -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("the plain statement cannot be prepared");
        sqlite3_close(db);
        return;
    }
    int64_t count = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, kOwner, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, kCrop, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, kYearStart);
        sqlite3_bind_int(st, 4, kYearEnd);
        if (sqlite3_step(st) != SQLITE_ROW) {
            state.SkipWithError("the plain statement failed");
            break;
        }
        w.sqlDebit = sqlite3_column_int64(st, 0);
        w.sqlCredit = sqlite3_column_int64(st, 1);
        w.sqlNet = sqlite3_column_int64(st, 2);
        count = sqlite3_column_int64(st, 3);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(count);
}

// ---- The turnover book -----------------------------------------------------------------------

struct Printed {
    qint64 records = 0;
    int pages = 0;
    QString error;
};

// The open book printed as IspisTKnjige prints it (every line with an amount, no query), straight
// into a PDF file.
Printed printBook(const QString& folder, const QString& book, DayNumber to, const QString& pdf)
{
    setEnvironment(folder);
    globals().DoDatuma = to;
    ui::Context ctx;
    ctx.table(tables().TKN).setFileName(book);
    const auto r = stock::turnoverBookReport(ctx, QString());
    report::PdfSink sink(pdf, r->layout.setup, stock::turnoverBookPdfInfo());
    report::ReportEngine engine(r->layout, *r->source, sink);
    Printed p;
    if (engine.runToEnd() != report::ReportEngine::State::Done) p.error = engine.error();
    p.records = engine.records();
    p.pages = engine.pages();
    return p;
}

// In a fresh process, as the window's worker and IspisTKnjige do it: the book of from..to built,
// then printed straight into a PDF file; prints "<build ms> <print ms> <peak kB of the print>
// <resident kB> <lines printed> <pages>". The peak is reset between the build and the print, so it
// is the print's alone.
int bookInChild(const QString& folder, DayNumber from, DayNumber to)
{
    QElapsedTimer clock;
    clock.start();
    const QString book = stock::newTurnoverBookName(folder);
    {
        store::Session s(folder, &dictionary());
        const stock::TurnoverBookResult r = stock::buildTurnoverBook(s, book, from, to);
        if (r.status != store::Status::Ok) {
            std::fprintf(stderr, "the book was not built: %s\n", qPrintable(r.error));
            return 1;
        }
    }
    const qint64 buildMs = clock.restart();
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly)) clear.write("5");
    const QString pdf = QDir(folder).filePath(QStringLiteral("book-%1.pdf").arg(QCoreApplication::applicationPid()));
    const Printed p = printBook(folder, book, to, pdf);
    const qint64 printMs = clock.elapsed();
    long peak = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toLong();
    const long resident = bench::rssKb();
    QFile::remove(pdf);
    {
        store::Session s(folder, &dictionary());
        stock::removeTurnoverBook(s, book);
    }
    if (!p.error.isEmpty()) {
        std::fprintf(stderr, "the book was not printed: %s\n", qPrintable(p.error));
        return 1;
    }
    std::printf("%lld %lld %ld %ld %lld %d\n", static_cast<long long>(buildMs), static_cast<long long>(printMs), peak,
                resident, static_cast<long long>(p.records), p.pages);
    return 0;
}

struct BookRun {
    long peak = 0, resident = 0;
    long long lines = 0;
};
BookRun g_bookRuns[2];  // the first ~100,000 weighings, the year

// The book built and printed in a fresh process; the time is the child's own build and print.
void BM_BookToPdf(benchmark::State& state, bool year)
{
    const DayNumber to = year ? kYearEnd : smallBookEnd();
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--book"), world().dir.path(), QString::number(kYearStart), QString::number(to)});
        p.waitForFinished(-1);
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || v.size() < 6) {
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
            state.SkipWithError("the book was not built or printed");
            break;
        }
        state.SetIterationTime(double(v[0].toLongLong() + v[1].toLongLong()) / 1e3);
        g_bookRuns[year] = {v[2].toLong(), v[3].toLong(), v[4].toLongLong()};
        state.counters["build_ms"] = v[0].toDouble();
        state.counters["print_ms"] = v[1].toDouble();
        state.counters["print_peak_kB"] = v[2].toDouble();
        state.counters["lines"] = v[4].toDouble();
        state.counters["pages"] = v[5].toDouble();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--book") == 0)
        return bookInChild(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]));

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

    benchmark::RegisterBenchmark("BM_OwnerCard", BM_OwnerCard)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_OwnerCardSql", BM_OwnerCardSql)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BookToPdf/first100k", BM_BookToPdf, false)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_BookToPdf/year", BM_BookToPdf, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nweighings: %lld, the owner's: %d\n", static_cast<long long>(rows()), kOwnerRows);
    if (w.sqlDebit >= 0 && reporter.time("BM_OwnerCard") > 0 &&
        (w.cardDebit.unitsAt(2) != w.sqlDebit || w.cardCredit.unitsAt(2) != w.sqlCredit || w.cardNet.unitsAt(2) != w.sqlNet))
        std::printf("MISMATCH: the card summed %s / %s / net %s, plain SQLite %lld / %lld / net %lld (hundredths)\n",
                    qPrintable(w.cardDebit.toString(2)), qPrintable(w.cardCredit.toString(2)), qPrintable(w.cardNet.toString(2)),
                    static_cast<long long>(w.sqlDebit), static_cast<long long>(w.sqlCredit), static_cast<long long>(w.sqlNet));
    reporter.printRatio("owner's card, open and totals", "BM_OwnerCard", "SQL SUM", "BM_OwnerCardSql");

    // The memory of the print, each in a process of its own: skipped when a filter left one out.
    const BookRun& small = g_bookRuns[0];
    const BookRun& large = g_bookRuns[1];
    if (small.peak > 0 && large.peak > 0) {
        std::printf("book printed to PDF: %lld and %lld lines; peak memory of the print %ld kB and %ld kB, resident at "
                    "its end %ld kB and %ld kB\n",
                    small.lines, large.lines, small.peak, large.peak, small.resident, large.resident);
        std::printf("book print peak memory, %lld lines / %lld lines: %.2f\n", large.lines, small.lines,
                    double(large.peak) / double(small.peak));
        std::printf("book print resident memory, %lld lines / %lld lines: %.2f\n", large.lines, small.lines,
                    double(large.resident) / double(small.resident));
    }
    ui::environment() = ui::Environment{};
    benchmark::Shutdown();
    return 0;
}
