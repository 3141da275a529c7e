// The turnover book of a busy year: N weighings over one year (ODV_BENCH_KEP_ROWS, else
// ODV_BENCH_ROWS, default 100,000), 6 crops and 400 partners; the book is built for the whole year
// and for one month. Printed: time per build, lines per second and how much the resident memory
// grew during the build (it must stay flat: the weighings are read through the keyset cursor,
// never held).
//
// Beside the year's build, the two limits it is held to, on the same files:
//   - the floor: plain SQLite reading the columns the book needs from the weighings, once, in date
//     order, with no work done on them;
//   - one plain `INSERT ... SELECT` making the same lines (numbers, descriptions from the crop and
//     partner rows, values at the crop's price) into a fresh book file of the same layout.
// Their ratios are printed at the end, one a line.
//
// The book's print (BM_BookPrint): a folder of 1,000,000 weighings (ODV_BENCH_PRINT_ROWS), the
// first 100,000 of them in the first 36 days, every one with a standard-quality net, so that the
// book of those days has 100,000 lines and the book of the year 1,000,000. Each book is built and
// printed in a fresh process of this program, as the window does it: built on a worker thread
// with a session of its own, then printed into a PDF file page by page as IspisTKnjige prints
// it. Measured are the peak memory of the print alone (the peak is reset after the build) and
// the resident memory at its end; the print holds neither the lines nor the pages, so the ratio
// of the two books' peaks must stay near 1.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/report/outputs.h"
#include "platform/report/report.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "stock/cards/kep.h"
#include "stock/cards/turnoverbook.h"

using namespace odv;
using namespace odv::store;

namespace {

const DayNumber kYearStart = dayNumber(2026, 1, 1);

int64_t rows()
{
    return bench::rowsFromEnv("ODV_BENCH_KEP_ROWS", bench::rowsFromEnv("ODV_BENCH_ROWS", 100000));
}

using bench::rssKb;

// The day of the `i`th of `n` weighings: spread evenly over the year, or, for the print's folder,
// the first kPrintSmall in the first kPrintSmallDays days and the rest over the others.
constexpr int64_t kPrintSmall = 100000;
constexpr int kPrintSmallDays = 36;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Session> session;
    QString odvPath, kulPath, komPath;  // for the plain statement
    bool ready = false;
    int64_t n = rows();
    bool forPrint = false;  // every weighing with a net, and the first kPrintSmall early

    DayNumber dayOf(int64_t i) const
    {
        if (!forPrint || n <= kPrintSmall) return kYearStart + static_cast<int32_t>(i * 365 / n);
        if (i < kPrintSmall) return kYearStart + static_cast<int32_t>(i * kPrintSmallDays / kPrintSmall);
        return kYearStart + kPrintSmallDays + static_cast<int32_t>((i - kPrintSmall) * (365 - kPrintSmallDays) / (n - kPrintSmall));
    }

    void make()
    {
        if (ready) return;
        ready = true;
        session = std::make_unique<Session>(dir.path(), &dictionary());
        static const char* crops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};
        Table& kul = session->table(tables().KUL);
        kul.open();
        for (int i = 0; i < 6; ++i) {
            kul.clearBuffer();
            rec<Kulture>(kul).SH_KUL = QString::fromLatin1(crops[i]);
            rec<Kulture>(kul).NAZIV = QStringLiteral("Kultura %1").arg(crops[i]);
            rec<Kulture>(kul).CENA = 20.5 + i;
            if (kul.add(false) != Status::Ok) qFatal("could not add a crop");
        }
        Table& kom = session->table(tables().KOM);
        kom.open();
        for (int i = 0; i < 400; ++i) {
            kom.clearBuffer();
            rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(i);
            rec<Komit>(kom).NAZIV = QStringLiteral("Ratar Šumadija %1").arg(i);
            rec<Komit>(kom).MESTO = QStringLiteral("Čačak");
            if (kom.add(false) != Status::Ok) qFatal("could not add a partner");
        }
        Table& odv = session->table(tables().ODV);
        odv.open();
        QRandomGenerator rng(42);
        Transaction tx(odv);
        for (int64_t i = 0; i < n; ++i) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.BROJ = static_cast<int32_t>(i + 1);
            o.DATUM = dayOf(i);
            o.SH_KUL = QString::fromLatin1(crops[rng.bounded(6)]);
            o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
            o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
            o.DOVEZAO = QStringLiteral("K%1").arg(rng.bounded(400));
            o.NETO = Decimal::fromUnits(rng.bounded(500000, 3000000), 2);
            o.JUSNETO = forPrint || rng.bounded(50) ? o.NETO : Decimal();
            // Both weights taken, but for a truck in a hundred still on the yard (no line).
            o.TARA = forPrint || i % 100 != 37 ? Decimal::fromInt(12380) : Decimal();
            o.BRUTO = o.NETO + Decimal::fromInt(12380);
            odv.add(false);
        }
        tx.commit();
        odvPath = odv.path();
        kulPath = kul.path();
        komPath = kom.path();
        odv.close();
        kul.close();
        kom.close();
    }
};

World& world()
{
    static World w;
    return w;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void buildBook(benchmark::State& state, DayNumber from, DayNumber to)
{
    World& w = world();
    w.make();
    long growth = 0;
    int lines = 0;
    double cpuMs = 0;  // the building thread's processor time, apart from the waits for the disk
    for (auto _ : state) {
        const QString book = stock::newTurnoverBookName(w.dir.path());
        // The build on a worker thread with a session of its own, as the window runs it; the
        // resident memory is sampled while it runs.
        std::atomic<bool> running{true};
        const long base = rssKb();
        long peak = base;
        stock::TurnoverBookResult r;
        std::thread worker([&] {
            const double start = threadCpuMs();
            Session s(w.dir.path(), &dictionary());
            r = stock::buildTurnoverBook(s, book, from, to);
            cpuMs += threadCpuMs() - start;
            running = false;
        });
        while (running) {
            peak = std::max(peak, rssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        growth = std::max(growth, peak - base);
        lines = r.lines;
        if (r.status != Status::Ok) state.SkipWithError("the build failed");
        state.PauseTiming();
        Session s(w.dir.path(), &dictionary());
        stock::removeTurnoverBook(s, book);
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
    state.counters["build_cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
}

void BM_BookOfTheYear(benchmark::State& state)
{
    buildBook(state, kYearStart, kYearStart + 364);
}

void BM_BookOfOneMonth(benchmark::State& state)
{
    buildBook(state, dayNumber(2026, 6, 1), dayNumber(2026, 6, 30));
}

// The columns the book reads, for the year, read once by plain SQLite.
void BM_BookOfTheYearFloor(benchmark::State& state)
{
    World& w = world();
    w.make();
    sqlite3* db = bench::openPlain(w.odvPath);
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db,
                                  "SELECT DATUM, BROJ, SH_KUL, DOVEZAO, DP, JUSNETO, BRUTO, TARA, STATUS FROM data WHERE DATUM BETWEEN ?1 AND ?2 "
                                  "ORDER BY DATUM, BROJ",
                                  -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("the plain read cannot be prepared");
        sqlite3_close(db);
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, kYearStart);
        sqlite3_bind_int(st, 2, kYearStart + 364);
        n = 0;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++n;
            for (int c : {0, 1, 5, 6, 7, 8}) sum += sqlite3_column_int64(st, c);
            for (int c : {2, 3, 4}) sum += sqlite3_column_bytes(st, c) + *sqlite3_column_text(st, c);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(n);
}

// The same book by one statement of plain SQLite, into a book file the table layer made empty,
// with the settings the book is written with.
void BM_BookOfTheYearPlainSql(benchmark::State& state)
{
    World& w = world();
    w.make();
    const QString sql = QStringLiteral(
        "INSERT INTO data(RB, DATUM, OPIS, ZADUZENJE, RAZDUZENJE) "
        "SELECT row_number() OVER (ORDER BY o.DATUM, o.BROJ, o.rowid), o.DATUM, "
        "substr(printf('%05d', o.BROJ) || '-' || coalesce(k.NAZIV, '') || ',' || coalesce(p.NAZIV, '') || ',' || "
        "coalesce(p.MESTO, ''), 1, 100), "
        "CASE WHEN o.DP = 'Ulaz' COLLATE BINARY THEN o.JUSNETO * coalesce(k.CENA, 0) / 100.0 ELSE 0 END, "
        "CASE WHEN o.DP = 'Ulaz' COLLATE BINARY THEN 0 ELSE o.JUSNETO * coalesce(k.CENA, 0) / 100.0 END "
        "FROM odv.data o LEFT JOIN kul.data k ON k.fold_SH_KUL = o.fold_SH_KUL LEFT JOIN kom.data p ON p.fold_SH_KOM = o.fold_DOVEZAO "
        "WHERE o.DATUM BETWEEN %1 AND %2 AND o.JUSNETO <> 0 AND (o.STATUS = 2 OR (o.BRUTO <> 0 AND o.TARA <> 0))").arg(kYearStart).arg(kYearStart + 364);
    auto quoted = [](const QString& path) { return QStringLiteral("'") + QString(path).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); };
    const QString attach = QStringLiteral("ATTACH %1 AS odv; ATTACH %2 AS kul; ATTACH %3 AS kom;")
                               .arg(quoted(w.odvPath), quoted(w.kulPath), quoted(w.komPath));
    int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString book = stock::newTurnoverBookName(w.dir.path());
        QString path;
        {
            Session s(w.dir.path(), &dictionary());
            Table& tkn = s.table(tables().TKN);
            tkn.setFileName(book);
            tkn.open();
            path = tkn.path();
            tkn.close();
        }
        sqlite3* db = bench::openPlain(path, false);
        // The settings the table layer gives a work file it writes (no syncs, a 32 MB cache):
        // the limit writes as the book does.
        const bool attached = db && bench::execPlain(db, "PRAGMA main.synchronous=OFF; PRAGMA main.cache_size=-32768") &&
                              bench::execPlain(db, attach.toUtf8().constData());
        state.ResumeTiming();
        const bool ok = attached && bench::execPlain(db, "BEGIN") && bench::execPlain(db, sql.toUtf8().constData()) &&
                        bench::execPlain(db, "COMMIT");
        lines = ok ? sqlite3_changes64(db) : 0;
        state.PauseTiming();
        sqlite3_close(db);
        QFile::remove(path);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the plain statement failed");
            break;
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// ---- The book's print -------------------------------------------------------------------------

int64_t printRows()
{
    return std::max(bench::rowsFromEnv("ODV_BENCH_PRINT_ROWS", 1000000), kPrintSmall + 1);
}

World& printWorld()
{
    static World w;
    w.n = printRows();
    w.forPrint = true;
    return w;
}

// In a fresh process: the book of from..to built on a worker thread with a session of its own,
// then printed on this thread straight into a PDF file as IspisTKnjige prints it (every line with
// an amount, no query). Prints "<build ms> <print ms> <peak kB of the print> <resident kB> <lines
// printed> <pages>"; the peak is reset between the build and the print, so it is the print's.
int bookInChild(const QString& folder, DayNumber from, DayNumber to)
{
    QElapsedTimer clock;
    clock.start();
    const QString book = stock::newTurnoverBookName(folder);
    stock::TurnoverBookResult built;
    std::thread worker([&] {
        Session s(folder, &dictionary());
        built = stock::buildTurnoverBook(s, book, from, to);
        s.closeAll();
    });
    worker.join();
    if (built.status != Status::Ok) {
        std::fprintf(stderr, "the book was not built: %s\n", qPrintable(built.error));
        return 1;
    }
    const qint64 buildMs = clock.restart();
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly)) clear.write("5");

    ui::Environment& env = ui::environment();
    env = ui::Environment{};
    env.folder = folder;
    env.dictionary = &dictionary();
    globals().OdDatuma = from;
    globals().DoDatuma = to;
    globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
    const QString pdf = QDir(folder).filePath(QStringLiteral("book-%1.pdf").arg(QCoreApplication::applicationPid()));
    QString error;
    qint64 lines = 0;
    int pages = 0;
    {
        ui::Context ctx;
        ctx.table(tables().TKN).setFileName(book);
        const auto r = stock::turnoverBookReport(ctx, QString());
        report::PdfSink sink(pdf, r->layout.setup, stock::turnoverBookPdfInfo());
        report::ReportEngine engine(r->layout, *r->source, sink);
        if (engine.runToEnd() != report::ReportEngine::State::Done) error = engine.error();
        lines = engine.records();
        pages = engine.pages();
    }
    const qint64 printMs = clock.elapsed();
    long peak = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toLong();
    const long resident = rssKb();
    QFile::remove(pdf);
    {
        Session s(folder, &dictionary());
        stock::removeTurnoverBook(s, book);
    }
    env = ui::Environment{};
    if (!error.isEmpty()) {
        std::fprintf(stderr, "the book was not printed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld %lld %ld %ld %lld %d\n", static_cast<long long>(buildMs), static_cast<long long>(printMs), peak, resident,
                static_cast<long long>(lines), pages);
    return 0;
}

struct BookRun {
    long peak = 0, resident = 0;
    long long lines = 0;
};
BookRun g_bookRuns[2];  // the first 100,000 weighings' book, the year's

// The book built and printed in a fresh process; the time is the child's own build and print.
void BM_BookPrint(benchmark::State& state, bool year)
{
    World& w = printWorld();
    w.make();
    w.session.reset();
    const DayNumber to = year ? kYearStart + 364 : w.dayOf(kPrintSmall - 1);
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--book"), w.dir.path(), QString::number(kYearStart), QString::number(to)});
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

QString grouped(long long v)
{
    return QLocale(QLocale::English).toString(v);
}

BENCHMARK(BM_BookOfTheYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookOfOneMonth)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookOfTheYearFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookOfTheYearPlainSql)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BookPrint, first100k, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_BookPrint, year, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // The print needs fonts: a GUI application, offscreen without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--book") == 0)
        return bookInChild(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    std::printf("weighings: %lld\n", static_cast<long long>(rows()));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("turnover book of a year", "BM_BookOfTheYear", "floor", "BM_BookOfTheYearFloor");
    reporter.printRatio("turnover book of a year", "BM_BookOfTheYear", "INSERT ... SELECT", "BM_BookOfTheYearPlainSql");
    // Each print in a process of its own: skipped when a filter left one out.
    const BookRun& small = g_bookRuns[0];
    const BookRun& large = g_bookRuns[1];
    if (small.peak > 0 && large.peak > 0) {
        std::printf("book printed to PDF: %s and %s lines; peak memory of the print %ld kB and %ld kB, resident at its "
                    "end %ld kB and %ld kB\n",
                    qPrintable(grouped(small.lines)), qPrintable(grouped(large.lines)), small.peak, large.peak, small.resident,
                    large.resident);
        std::printf("book print peak memory, %s lines / %s lines: %.2f\n", qPrintable(grouped(large.lines)),
                    qPrintable(grouped(small.lines)), double(large.peak) / double(small.peak));
        std::printf("book print resident memory, %s lines / %s lines: %.2f\n", qPrintable(grouped(large.lines)),
                    qPrintable(grouped(small.lines)), double(large.resident) / double(small.resident));
    }
    world().session.reset();
    benchmark::Shutdown();
    return 0;
}
