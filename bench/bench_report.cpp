// Reports:
//   - one certificate (KAN_A4) into a PDF file, against reading its weighing with the related rows;
//   - a list of every weighing with a group per day (group footers with exact sums, page footers,
//     closing totals) into a PDF file, streamed page by page: pages per second, and the memory of
//     a process that makes the list of 10,000 and of 100,000 weighings (each in a fresh process of
//     this program). The report holds neither the rows nor the pages, so the ratio large / small
//     of the memory should stay near 1; also when the pages go through the preview's page store.
// ODV_BENCH_ROWS sets the large table's rows (default 100,000). Runs offscreen without a display.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "bench/benchutil.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/report/outputs.h"
#include "platform/report/report.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "weighing/certificates/certificates.h"

using namespace odv;

namespace {

constexpr int kSmallRows = 10000;

int64_t largeRows()
{
    return bench::rowsFromEnv("ODV_BENCH_ROWS", 100000);
}

void fillFolder(const QString& folder, int64_t rows)
{
    store::Session s(folder, &dictionary());
    PripremiTabele(s);
    store::Table& kom = s.table(tables().KOM);
    kom.open();
    for (int i = 0; i < 400; ++i) {
        kom.clearBuffer();
        rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(i);
        rec<Komit>(kom).NAZIV = QStringLiteral("Ratar Đorđević Šćepan %1").arg(i);
        kom.add();
    }
    kom.close();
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
        o.DP = QStringLiteral("Ulaz");
        o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
        o.DOVEZAO = o.VLASNIK;
        o.VOZILO = QStringLiteral("SO-%1-AB").arg(rng.bounded(900) + 100);
        o.BRUTO = Decimal::fromInt(rng.bounded(10000, 45000));
        o.TARA = Decimal::fromInt(rng.bounded(8000, 15000));
        o.NETO = o.BRUTO - o.TARA;
        o.JUSNETO = Decimal::fromUnits(o.NETO.unitsAt(0) * 100 - rng.bounded(0, 5000), 2);
        if (t.addNumbered() != store::Status::Ok) qFatal("could not add weighing %lld", static_cast<long long>(i));
    }
    tx.commit();
    t.close();
}

void setEnvironment(const QString& folder)
{
    ui::Environment& env = ui::environment();
    env = ui::Environment{};
    env.folder = folder;
    env.dictionary = &dictionary();
    env.prepareTables = [](store::Session& s) { PripremiTabele(s); };
}

// The list: one line per weighing, a header and a footer per day with the day's net and
// standard-quality net, page numbers, totals.
struct ListReport {
    ui::Context& ctx;
    report::ReportLayout layout;
    explicit ListReport(ui::Context& c) : ctx(c)
    {
        using report::Canvas;
        using report::Run;
        layout.setup = {report::Paper::A4, QPageLayout::Portrait, report::Unit::Millimetre};
        layout.headerAt = {10, 10};
        layout.body = QRectF(10, 25, 190, 255);
        layout.footerAt = {10, 285};
        report::Font f;
        f.points = 8;
        store::Table* odv = &c.table(tables().ODV);
        store::Table* kom = &c.table(tables().KOM);
        static const Picture broj(QStringLiteral("@n_7")), datum(QStringLiteral("@d6.")), kg(QStringLiteral("@n-12.")),
            jus(QStringLiteral("@n-14`2"));
        layout.pageHeader = {15, [f](Canvas& cv, const Run&) { cv.text(0, 0, QStringLiteral("PREGLED ODVAGA PO DANIMA"), f); }};
        layout.pageFooter = {5, [f](Canvas& cv, const Run& r) { cv.text(170, 0, 20, 4, QStringLiteral("Strana %1").arg(r.page()), f, Qt::AlignRight); }};
        layout.detail = {4, [=](Canvas& cv, const Run&) {
                             const Odvage& o = rec<Odvage>(*odv);
                             cv.field(0, 0, 15, 4, broj, Decimal::fromInt(o.BROJ), f);
                             cv.date(17, 0, 18, 4, datum, o.DATUM, f);
                             cv.field(37, 0, 60, 4, Picture(QStringLiteral("@s30")), rec<Komit>(*kom).NAZIV, f);
                             cv.field(100, 0, 25, 4, kg, o.NETO, f);
                             cv.field(128, 0, 30, 4, jus, o.JUSNETO, f);
                         }};
        layout.sums = {[odv] { return rec<Odvage>(*odv).NETO; }, [odv] { return rec<Odvage>(*odv).JUSNETO; }};
        report::Group day;
        day.key = [odv] { return QString::number(rec<Odvage>(*odv).DATUM); };
        day.header = {6, [=](Canvas& cv, const Run&) { cv.date(0, 1, 30, 4, datum, rec<Odvage>(*odv).DATUM, f); }};
        day.footer = {6, [=](Canvas& cv, const Run& r) {
                          cv.line(100, 0.5, 158, 0.5);
                          cv.field(100, 1, 25, 4, kg, r.groupSum(0, 0), f);
                          cv.field(128, 1, 30, 4, jus, r.groupSum(0, 1), f);
                      }};
        layout.groups.push_back(day);
        layout.totals = {8, [=](Canvas& cv, const Run& r) {
                             cv.field(100, 2, 25, 4, kg, r.total(0), f);
                             cv.field(128, 2, 30, 4, jus, r.total(1), f);
                         }};
    }
};

struct Listed {
    qint64 records = 0;
    int pages = 0;
};

// `viaPreview`: the pages go first where the preview keeps them, and the PDF is written from
// there, as the preview's PDF button does.
Listed listToPdf(const QString& folder, const QString& pdf, bool viaPreview = false)
{
    setEnvironment(folder);
    ui::Context ctx;
    ListReport r(ctx);
    store::Table& kom = ctx.table(tables().KOM);
    store::TableUse komUse(kom);
    report::CursorSource source(ctx.table(tables().ODV), ODV_ByBroj, {}, [&ctx, &kom] {
        rec<Komit>(kom).SH_KOM = rec<Odvage>(ctx.table(tables().ODV)).VLASNIK;
        if (kom.get(KOM_BySh_Kom) != store::Status::Ok) rec<Komit>(kom).NAZIV.clear();
    });
    if (viaPreview) {
        report::PageStore held;
        report::ReportEngine engine(r.layout, source, held);
        if (engine.runToEnd() != report::ReportEngine::State::Done) qFatal("list report failed: %s", qPrintable(engine.error()));
        // The preview shows a few pages, then the operator saves the PDF.
        for (int i : {0, 1, held.count() / 2, held.count() - 1}) (void)held.page(i);
        if (!report::writePdf(pdf, r.layout.setup, held, report::PdfInfo{})) qFatal("no PDF");
        return {engine.records(), held.count()};
    }
    report::PdfSink sink(pdf, r.layout.setup, report::PdfInfo{});
    report::ReportEngine engine(r.layout, source, sink);
    if (engine.runToEnd() != report::ReportEngine::State::Done) qFatal("list report failed: %s", qPrintable(engine.error()));
    return {engine.records(), engine.pages()};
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

void BM_ReadWeighing(benchmark::State& state)
{
    setEnvironment(folders().small.path());
    ui::Context ctx;
    for (auto _ : state) {
        weighing::WeighingSource s(ctx, 5000);
        if (s.next() != report::RecordSource::Read::Record) state.SkipWithError("no weighing");
    }
}

void BM_CertificateToPdf(benchmark::State& state)
{
    setEnvironment(folders().small.path());
    ui::Context ctx;
    const QString pdf = folders().small.filePath(QStringLiteral("kan_a4.pdf"));
    for (auto _ : state) {
        const report::Rendered r = weighing::renderCertificate(ctx, weighing::LayoutId::KAN_A4, 5000, QDateTime::currentDateTime());
        const auto cr = weighing::certificateReport(ctx, weighing::LayoutId::KAN_A4, QDateTime::currentDateTime());
        if (!report::writePdf(pdf, cr->layout.setup, r.pages, weighing::certificatePdfInfo(weighing::LayoutId::KAN_A4, 5000)))
            state.SkipWithError("no PDF");
    }
}

void BM_ListToPdf(benchmark::State& state, bool large)
{
    const QString folder = large ? folders().large.path() : folders().small.path();
    Listed l;
    for (auto _ : state) l = listToPdf(folder, QDir(folder).filePath(QStringLiteral("list.pdf")));
    state.counters["pages"] = l.pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(l.pages), benchmark::Counter::kIsRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> pagesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            auto it = r.counters.find("pages_per_s");
            if (it != r.counters.end()) pagesPerSecond[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double find(const std::map<std::string, double>& m, const std::string& prefix) const
    {
        for (const auto& [name, v] : m)
            if (name.rfind(prefix, 0) == 0) return v;
        return 0;
    }
};

// In a fresh process: the list into a PDF, then the peak and resident memory.
int measureMemory(const QString& folder, bool viaPreview)
{
    const Listed l = listToPdf(folder, QDir(folder).filePath(QStringLiteral("memory.pdf")), viaPreview);
    long peak = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toLong();
    std::printf("%ld %ld %d\n", peak, bench::rssKb(), l.pages);
    return 0;
}

std::pair<long, long> memoryOfChild(const QString& folder, bool viaPreview = false)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {viaPreview ? QStringLiteral("--memory-preview") : QStringLiteral("--memory"), folder});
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
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0) return measureMemory(QString::fromLocal8Bit(argv[2]), false);
    if (argc == 3 && qstrcmp(argv[1], "--memory-preview") == 0) return measureMemory(QString::fromLocal8Bit(argv[2]), true);

    benchmark::Initialize(&argc, argv);
    std::printf("filling %d and %lld weighings ...\n", kSmallRows, static_cast<long long>(largeRows()));
    std::fflush(stdout);
    fillFolder(folders().small.path(), kSmallRows);
    fillFolder(folders().large.path(), largeRows());
    globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");

    benchmark::RegisterBenchmark("BM_ReadWeighing", BM_ReadWeighing)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CertificateToPdf", BM_CertificateToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListToPdf/small", BM_ListToPdf, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListToPdf/large", BM_ListToPdf, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto [smallPeak, smallResident] = memoryOfChild(folders().small.path());
    const auto [largePeak, largeResident] = memoryOfChild(folders().large.path());
    const auto [smallPreview, smallPreviewResident] = memoryOfChild(folders().small.path(), true);
    const auto [largePreview, largePreviewResident] = memoryOfChild(folders().large.path(), true);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\nrows: %d and %lld\n", kSmallRows, static_cast<long long>(largeRows()));
    std::printf("one certificate to PDF / reading its weighing: %.0f\n",
                ratio(reporter.find(reporter.times, "BM_CertificateToPdf"), reporter.find(reporter.times, "BM_ReadWeighing") / 1000.0));
    std::printf("list report to PDF: %.0f and %.0f pages/s\n", reporter.find(reporter.pagesPerSecond, "BM_ListToPdf/small"),
                reporter.find(reporter.pagesPerSecond, "BM_ListToPdf/large"));
    std::printf("peak memory of a process making the list: %ld kB and %ld kB, large / small: %.2f (target near 1)\n",
                smallPeak, largePeak, ratio(double(largePeak), double(smallPeak)));
    std::printf("resident memory: %ld kB and %ld kB, large / small: %.2f\n", smallResident, largeResident,
                ratio(double(largeResident), double(smallResident)));
    std::printf("peak memory through the preview's page store, then PDF: %ld kB and %ld kB, large / small: %.2f\n",
                smallPreview, largePreview, ratio(double(largePreview), double(smallPreview)));
    (void)smallPreviewResident;
    (void)largePreviewResident;
    ui::environment() = ui::Environment{};
    benchmark::Shutdown();
    return 0;
}
