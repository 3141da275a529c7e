// Reports:
//   - one certificate (KAN_A4) into a PDF file, against its limit: plain SQLite reading the
//     weighing from a file already open, plus a plain QPdfWriter page drawing the certificate's
//     texts and lines (reading through the program opens the related files and checks the small
//     ones whole, which is printed on its own);
//   - a list of every weighing with a group per day (group footers with exact sums, page footers,
//     closing totals) into a PDF file, streamed page by page: pages per second, and the memory of
//     a process that makes the list of 10,000 and of 100,000 weighings (each in a fresh process of
//     this program). The report holds neither the rows nor the pages, so the ratio large / small
//     of the memory should stay near 1; also when the pages go through the preview's page store.
//     The limit of its pages per second: a plain QPdfWriter drawing the same kind of page (the
//     same texts in the same boxes, a day's header and footer lines, at the resolution of the
//     program's PDF files) from the same rows read by plain SQLite; the target is at least 0.8 of
//     it. The same plain page with every text clipped to its box is printed as well, as the
//     slower floor a report that clips every cell would meet. The pages per second of the same
//     list into the preview's page store (what the operator waits for before the preview opens)
//     are printed on their own.
//   - a long list: the same list over a busy year's weighings (ODV_BENCH_LONG_ROWS, default
//     1,000,000) against the plain QPdfWriter pages of the same rows, each side in a fresh
//     process, in rounds timed in alternation and once more started together (`bench_report
//     --long [rounds]` runs only this; ODV_BENCH_LONG_ROUNDS, default 5), with the size of the
//     preview's page store.
// ODV_BENCH_ROWS sets the large table's rows (default 100,000). Runs offscreen without a display.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <sqlite3.h>

#include "bench/benchutil.h"
#include "bench/ratios.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/report/outputs.h"
#include "platform/report/report.h"
#include "platform/report/allocator.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "weighing/certificates/certificates.h"

using namespace odv;

namespace {

constexpr int kSmallRows = 10000;
// The plain pages are written at the resolution of the program's PDF files, so that both sides
// make the same document: at half of it a plain writer is a fifth to a third faster, and its
// glyphs land elsewhere.
constexpr int kPdfDpi = 1200;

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
        // Sums through pictures wide enough for a year's millions of weighings, placed as a row
        // of figures: one wider than its box takes room to its left, never '#'.
        static const Picture kgSum(QStringLiteral("@n-18.")), jusSum(QStringLiteral("@n-22`2"));
        auto sums = [=](Canvas& cv, double y, const Decimal& net, const Decimal& std) {
            cv.figureRow(y, 4, {{100, 25, kgSum.format(net).trimmed()}, {128, 30, jusSum.format(std).trimmed()}}, f, 40, 2, 25.4);
        };
        day.footer = {6, [=](Canvas& cv, const Run& r) {
                          cv.line(100, 0.5, 158, 0.5);
                          sums(cv, 1, r.groupSum(0, 0), r.groupSum(0, 1));
                      }};
        layout.groups.push_back(day);
        layout.totals = {8, [=](Canvas& cv, const Run& r) { sums(cv, 2, r.total(0), r.total(1)); }};
    }
};

struct Listed {
    qint64 records = 0;
    int pages = 0;
    qint64 scratchBytes = 0;   // of the preview's page store
};

// Where the list's pages go: straight into the PDF file; into the page store the preview shows
// them from (what the operator waits for before the preview opens); or there first and then
// into the PDF file, as the preview's PDF button writes it.
enum class Output { Pdf, Preview, PreviewThenPdf };

Listed listToPdf(const QString& folder, const QString& pdf, Output output = Output::Pdf)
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
    source.readTogether({&kom});
    if (output != Output::Pdf) {
        report::PageStore held;
        report::ReportEngine engine(r.layout, source, held);
        if (engine.runToEnd() != report::ReportEngine::State::Done) qFatal("list report failed: %s", qPrintable(engine.error()));
        if (output == Output::Preview) return {engine.records(), held.count(), held.bytes()};
        // The preview shows a few pages, then the operator saves the PDF.
        for (int i : {0, 1, held.count() / 2, held.count() - 1}) (void)held.page(i);
        if (!report::writePdf(pdf, r.layout.setup, held, report::PdfInfo{})) qFatal("no PDF");
        return {engine.records(), held.count(), held.bytes()};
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

// The certificate's limit, part one: the weighing read by plain SQLite from a file already open.
void BM_ReadWeighingPlain(benchmark::State& state)
{
    sqlite3* db = bench::openPlain(QDir(folders().small.path()).filePath(QStringLiteral("ODVAGE.TPS")));
    sqlite3_stmt* st = nullptr;
    if (!db || sqlite3_prepare_v2(db, "SELECT * FROM data WHERE BROJ = 5000", -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("the weighings file could not be read");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) sum += sqlite3_column_bytes(st, i);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Part two: one page of the certificate's texts and lines by a plain QPdfWriter.
void BM_CertificatePagePlain(benchmark::State& state)
{
    setEnvironment(folders().small.path());
    ui::Context ctx;
    const report::Rendered r = weighing::renderCertificate(ctx, weighing::LayoutId::KAN_A4, 5000, QDateTime::currentDateTime());
    if (r.pages.empty()) {
        state.SkipWithError("no certificate");
        return;
    }
    const report::Page page = r.pages.front();
    const QString pdf = folders().small.filePath(QStringLiteral("plain.pdf"));
    for (auto _ : state) {
        QPdfWriter w(pdf);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        w.setResolution(kPdfDpi);
        QPainter p(&w);
        const double scale = kPdfDpi / 25.4;
        for (const report::Element& e : page.elements) {
            const QRectF rect(e.rect.x() * scale, e.rect.y() * scale, e.rect.width() * scale, e.rect.height() * scale);
            if (e.kind == report::Element::Kind::Line) {
                p.drawLine(rect.topLeft(), rect.bottomRight());
            } else if (e.kind == report::Element::Kind::Text) {
                QFont f(QStringLiteral("Liberation Sans"));
                f.setPointSizeF(e.font.points);
                f.setBold(e.font.bold);
                p.setFont(f);
                p.drawText(rect, int(e.align) | Qt::TextSingleLine, e.text);
            }
        }
    }
}

// The texts of the list as a plain program would build them by hand: amounts (kept in
// hundredths) with a dot between thousands, and with the comma and two decimals where the list
// shows them; dates as day.month.year.
QString plainAmount(int64_t hundredths, bool decimals)
{
    const bool negative = hundredths < 0;
    uint64_t v = negative ? uint64_t(-hundredths) : uint64_t(hundredths);
    if (!decimals) v = (v + 50) / 100;
    char buf[40];
    int at = sizeof buf;
    if (decimals) {
        buf[--at] = char('0' + v % 10);
        buf[--at] = char('0' + v / 10 % 10);
        buf[--at] = ',';
        v /= 100;
    }
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) buf[--at] = '.';
        buf[--at] = char('0' + v % 10);
        v /= 10;
        ++digits;
    } while (v > 0);
    if (negative) buf[--at] = '-';
    return QString::fromLatin1(buf + at, int(sizeof buf) - at);
}

QString plainDate(int64_t dayNumber)
{
    static const QDate dayZero(1800, 12, 28);
    int y = 0, m = 0, d = 0;
    dayZero.addDays(dayNumber).getDate(&y, &m, &d);
    const char text[] = {char('0' + d / 10), char('0' + d % 10), '.', char('0' + m / 10), char('0' + m % 10), '.',
                         char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10)};
    return QString::fromLatin1(text, int(sizeof text));
}

// The list report's limit: the same pages by a plain QPdfWriter from plain SQLite rows (the same
// texts in the same boxes), each text drawn in its box, or (`clipped`) also clipped to it.
int plainListToPdf(const QString& folder, const QString& pdf, bool clipped, int dpi = kPdfDpi)
{
    sqlite3* db = bench::openPlain(QDir(folder).filePath(QStringLiteral("ODVAGE.TPS")));
    sqlite3_stmt* st = nullptr;
    const QString kom = QDir(folder).filePath(QStringLiteral("Komit.TPS"));
    QString sql = QStringLiteral("SELECT o.BROJ, o.DATUM, coalesce(k.NAZIV, ''), o.NETO, o.JUSNETO FROM data o LEFT JOIN kom.data k "
                                 "ON k.fold_SH_KOM = o.fold_VLASNIK ORDER BY o.BROJ");
    const QString attach = QStringLiteral("ATTACH '%1' AS kom").arg(QString(kom).replace(QLatin1Char('\''), QStringLiteral("''")));
    if (!db || !bench::execPlain(db, attach.toUtf8().constData()) ||
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    QPdfWriter w(pdf);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setResolution(dpi);
    QPainter p(&w);
    const double mm = dpi / 25.4;
    // The font as the program's PDF files set it, without kerning (which costs a plain writer
    // time and moves the glyphs): the two sides draw the same glyphs in the same places.
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(8);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    int pages = 1;
    double y = 25;
    auto text = [&](double x, double top, double width, const QString& t, Qt::Alignment a) {
        const QRectF box(x * mm, top * mm, width * mm, 4 * mm);
        if (!clipped) {
            p.drawText(box, int(a) | Qt::TextSingleLine, t);
            return;
        }
        p.save();
        p.setClipRect(box);
        p.drawText(box, int(a) | Qt::TextSingleLine, t);
        p.restore();
    };
    auto pageFrame = [&] {
        text(10, 10, 100, QStringLiteral("PREGLED ODVAGA PO DANIMA"), Qt::AlignLeft);
        text(180, 285, 20, QStringLiteral("Strana %1").arg(pages), Qt::AlignRight);
    };
    auto room = [&](double height) {
        if (y + height <= 280) return;
        w.newPage();
        ++pages;
        pageFrame();
        y = 25;
    };
    pageFrame();
    int64_t day = -1;
    int64_t dayNet = 0, dayJus = 0, totalNet = 0, totalJus = 0;
    auto dayFooter = [&] {
        room(6);
        p.drawLine(QPointF(110 * mm, (y + 0.5) * mm), QPointF(168 * mm, (y + 0.5) * mm));
        text(110, y + 1, 25, plainAmount(dayNet, false), Qt::AlignRight);
        text(138, y + 1, 30, plainAmount(dayJus, true), Qt::AlignRight);
        y += 6;
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int64_t datum = sqlite3_column_int64(st, 1);
        if (datum != day) {
            if (day >= 0) dayFooter();
            day = datum;
            dayNet = dayJus = 0;
            room(6);
            text(10, y + 1, 30, plainDate(datum), Qt::AlignLeft);
            y += 6;
        }
        room(4);
        const int64_t net = sqlite3_column_int64(st, 3), jus = sqlite3_column_int64(st, 4);
        dayNet += net;
        dayJus += jus;
        text(10, y, 15, QString::number(sqlite3_column_int64(st, 0)), Qt::AlignRight);
        text(27, y, 18, plainDate(datum), Qt::AlignLeft);
        text(47, y, 60, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))), Qt::AlignLeft);
        text(110, y, 25, plainAmount(net, false), Qt::AlignRight);
        text(138, y, 30, plainAmount(jus, true), Qt::AlignRight);
        totalNet += net;
        totalJus += jus;
        y += 4;
    }
    if (day >= 0) {
        dayFooter();
        room(8);
        text(110, y + 2, 25, plainAmount(totalNet, false), Qt::AlignRight);
        text(138, y + 2, 30, plainAmount(totalJus, true), Qt::AlignRight);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

void BM_ListToPdfPlain(benchmark::State& state, bool clipped)
{
    const QString folder = folders().large.path();
    int pages = 0;
    for (auto _ : state) pages = plainListToPdf(folder, QDir(folder).filePath(QStringLiteral("plain-list.pdf")), clipped);
    if (pages == 0) state.SkipWithError("the plain list failed");
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// The list into the page store the preview shows its pages from.
void BM_ListToStore(benchmark::State& state)
{
    Listed l;
    for (auto _ : state) l = listToPdf(folders().large.path(), {}, Output::Preview);
    state.counters["pages"] = l.pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(l.pages), benchmark::Counter::kIsRate);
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
    const Listed l = listToPdf(folder, QDir(folder).filePath(QStringLiteral("memory.pdf")), viaPreview ? Output::PreviewThenPdf : Output::Pdf);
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

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// The CPU time this process has used so far, in seconds (user and system).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The long list's sides, each timed in a process of its own ("--long-once <side> <folder>").
struct Once {
    int pages = 0;
    double perSecond = 0;
    double perCpuSecond = 0;
    qint64 scratch = 0;   // the preview's page store
};

std::unique_ptr<QProcess> startOnce(const char* side, const QString& folder)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--long-once"), QString::fromLatin1(side), folder});
    return p;
}

Once finishOnce(QProcess& p)
{
    p.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    static const QRegularExpression line(
        QStringLiteral(R"((\d+) pages, ([\d.]+) pages/s, ([\d.]+) pages per CPU second, page store (\d+) bytes)"));
    const QRegularExpressionMatch m = line.match(out);
    if (p.exitCode() != 0 || !m.hasMatch()) {
        std::fprintf(stderr, "a side of the long list failed: %s%s\n", qPrintable(out), p.readAllStandardError().constData());
        return {};
    }
    return {m.captured(1).toInt(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toLongLong()};
}

Once once(const char* side, const QString& folder)
{
    auto p = startOnce(side, folder);
    return finishOnce(*p);
}

// One side of the long list in this process, as "--long-once" prints it.
void longOnce(const QByteArray& side, const QString& folder)
{
    QElapsedTimer t;
    t.start();
    const double cpu = cpuSeconds();
    Listed l;
    if (side.startsWith("plain"))
        l.pages = plainListToPdf(folder, QDir(folder).filePath(QStringLiteral("once-%1.pdf").arg(QString::fromLatin1(side))),
                                 false, side == "plain600" ? kPdfDpi / 2 : kPdfDpi);
    else
        l = listToPdf(folder, QDir(folder).filePath(QStringLiteral("once-%1.pdf").arg(QString::fromLatin1(side))),
                      side == "preview" ? Output::PreviewThenPdf
                      : side == "store" ? Output::Preview
                                        : Output::Pdf);
    std::printf("%s: %d pages, %.1f pages/s, %.1f pages per CPU second, page store %lld bytes\n", side.constData(), l.pages,
                l.pages / (double(t.nsecsElapsed()) / 1e9), l.pages / std::max(cpuSeconds() - cpu, 1e-3),
                static_cast<long long>(l.scratchBytes));
    std::fflush(stdout);
}

// The long list: the same list over a busy year's weighings (ODV_BENCH_LONG_ROWS, default
// 1,000,000; 0 leaves it out) into a PDF file, against the plain QPdfWriter's pages of the same
// rows. Every side runs in a fresh process of its own, as the operator's program makes a report,
// so that neither inherits the other's heap or caches. The rounds (five unless `--long <rounds>`
// or ODV_BENCH_LONG_ROUNDS asks otherwise) time the sides in alternation, which goes first
// changing every round; the figure is the median of the rounds' ratios of pages per second, with
// their spread. Each round also times the list as the operator makes it (into the preview's page
// store, then the PDF from there) and the plain pages at half the resolution, to show that the
// baseline's resolution is fair.
//
// A shared or virtual machine's speed drifts by a third over minutes: the same plain pages in
// fresh processes one after another take from 46 to 68 s. So each round ends with the program
// and the plain pages started together, in two processes on cores of their own (the program uses
// two threads, the plain pages one): a drift then falls on both sides alike. The ratio of the CPU
// time each side used is printed beside the wall time's.
// ODV_BENCH_LONG_FOLDER keeps the filled folder for later runs (filled when it has no weighings).
void longList(int rounds)
{
    const int64_t rows = bench::rowsFromEnv("ODV_BENCH_LONG_ROWS", 1000000);
    if (rows <= 0) return;
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("ODV_BENCH_LONG_FOLDER");
    const QDir dir(kept.isEmpty() ? temporary.path() : kept);
    if (!kept.isEmpty()) QDir().mkpath(kept);
    if (kept.isEmpty() || !QFile::exists(dir.filePath(QStringLiteral("ODVAGE.TPS")))) {
        std::printf("\nfilling %lld weighings for the long list ...\n", static_cast<long long>(rows));
        std::fflush(stdout);
        QElapsedTimer fill;
        fill.start();
        fillFolder(dir.path(), rows);
        std::printf("  filled in %.0f s\n", double(fill.elapsed()) / 1000);
    } else {
        std::printf("\nthe long list's weighings kept in %s\n", qPrintable(dir.path()));
    }
    std::fflush(stdout);
    enum Side { Program, Preview, Plain, PlainHalf, Sides };
    static const char* const names[Sides] = {"program", "preview", "plain", "plain600"};
    bench::PairedRatio pairs, pairsCpu, pairsPreview, pairsPreviewCpu, pairsHalf, together, togetherCpu;
    Once preview;
    QElapsedTimer whole;
    whole.start();
    const double loadBefore = loadAverage();
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (int round = 0; round < rounds; ++round) {
        Once side[Sides];
        for (int i = 0; i < Sides; ++i) {
            // The program first in odd rounds, the plain pages first in even ones.
            const int s = round % 2 == 0 ? i : (i + 2) % Sides;
            side[s] = once(names[s], dir.path());
        }
        preview = side[Preview];
        // Both at once: the drift of the machine falls on both.
        auto program = startOnce(names[Program], dir.path());
        auto plain = startOnce(names[Plain], dir.path());
        const Once programTogether = finishOnce(*program), plainTogether = finishOnce(*plain);
        std::printf("  round %d (load average %.1f): %d pages; pages/s: the program %.0f, through the preview %.0f, plain %.0f,"
                    " plain at %d dpi %.0f; the program / plain %.2f (CPU time %.2f), through the preview %.2f,"
                    " / plain at %d dpi %.2f; started together: the program %.0f, plain %.0f, %.2f (CPU time %.2f)\n",
                    round + 1, loadAverage(), side[Program].pages, side[Program].perSecond, side[Preview].perSecond,
                    side[Plain].perSecond, kPdfDpi / 2, side[PlainHalf].perSecond,
                    ratio(side[Program].perSecond, side[Plain].perSecond),
                    ratio(side[Program].perCpuSecond, side[Plain].perCpuSecond),
                    ratio(side[Preview].perSecond, side[Plain].perSecond), kPdfDpi / 2,
                    ratio(side[Program].perSecond, side[PlainHalf].perSecond), programTogether.perSecond,
                    plainTogether.perSecond, ratio(programTogether.perSecond, plainTogether.perSecond),
                    ratio(programTogether.perCpuSecond, plainTogether.perCpuSecond));
        if (side[Program].pages != side[Plain].pages || side[Preview].pages != side[Plain].pages)
            std::printf("  the sides made different numbers of pages\n");
        std::fflush(stdout);
        pairs.add(side[Program].perSecond, side[Plain].perSecond);
        pairsCpu.add(side[Program].perCpuSecond, side[Plain].perCpuSecond);
        pairsPreview.add(side[Preview].perSecond, side[Plain].perSecond);
        pairsPreviewCpu.add(side[Preview].perCpuSecond, side[Plain].perCpuSecond);
        pairsHalf.add(side[Program].perSecond, side[PlainHalf].perSecond);
        together.add(programTogether.perSecond, plainTogether.perSecond);
        togetherCpu.add(programTogether.perCpuSecond, plainTogether.perCpuSecond);
    }
    std::printf("%d rounds in %.0f min, load average %.1f before and %.1f after; every side in a fresh process\n", rounds,
                double(whole.elapsed()) / 60000, loadBefore, loadAverage());
    pairs.print("long list report to PDF, pages per second", "a plain QPdfWriter drawing the same texts", " (target at least 0.8)");
    pairsCpu.print("  the same in pages per CPU second", "the plain QPdfWriter's");
    pairsPreview.print("  the list through the preview's page store, then to PDF", "the plain QPdfWriter", " (target at least 0.8)");
    pairsPreviewCpu.print("  the same in pages per CPU second", "the plain QPdfWriter's");
    pairsHalf.print("  the list to PDF", "the plain QPdfWriter at half the resolution");
    together.print("  the list to PDF and the plain QPdfWriter started together", "the plain QPdfWriter", " (target at least 0.8)");
    togetherCpu.print("  the same in pages per CPU second", "the plain QPdfWriter's");
    if (preview.scratch > 0 && preview.pages > 0)
        std::printf("the preview's page store of the long list: %.1f MB for %d pages, %.2f kB a page\n", double(preview.scratch) / 1e6,
                    preview.pages, double(preview.scratch) / 1e3 / preview.pages);
}

} // namespace

int main(int argc, char** argv)
{
    // As the program itself does: both sides of every figure run with it.
    odv::report::keepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0) return measureMemory(QString::fromLocal8Bit(argv[2]), false);
    if (argc == 3 && qstrcmp(argv[1], "--memory-preview") == 0) return measureMemory(QString::fromLocal8Bit(argv[2]), true);

    // Sides of the long list over a filled folder, one after another in this process, to time or
    // profile them alone: "program", "preview" (through the page store, then PDF), "store" (into
    // the page store only), "plain", "plain600" (the plain pages at half the resolution); several
    // are given with commas between them.
    if (argc == 4 && qstrcmp(argv[1], "--long-once") == 0) {
        for (const QByteArray& side : QByteArray(argv[2]).split(',')) longOnce(side, QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    // Only the long list (its figures need no other benchmark), in as many rounds as asked.
    const int rounds = std::max(1, int(bench::rowsFromEnv("ODV_BENCH_LONG_ROUNDS", 5)));
    if ((argc == 2 || argc == 3) && qstrcmp(argv[1], "--long") == 0) {
        longList(argc == 3 ? std::max(1, QByteArray(argv[2]).toInt()) : rounds);
        return 0;
    }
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
    benchmark::RegisterBenchmark("BM_ListToStore/large", BM_ListToStore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReadWeighingPlain", BM_ReadWeighingPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CertificatePagePlain", BM_CertificatePagePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListToPdfPlain/drawn", BM_ListToPdfPlain, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListToPdfPlain/clipped", BM_ListToPdfPlain, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto [smallPeak, smallResident] = memoryOfChild(folders().small.path());
    const auto [largePeak, largeResident] = memoryOfChild(folders().large.path());
    const auto [smallPreview, smallPreviewResident] = memoryOfChild(folders().small.path(), true);
    const auto [largePreview, largePreviewResident] = memoryOfChild(folders().large.path(), true);
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    // A ratio whose two sides did not both run (a filtered run) is left out, not printed as 0.
    auto line = [](const char* what, const char* format, double value, const char* target = "") {
        if (value <= 0) return;
        std::printf("%s: ", what);
        std::printf(format, value);
        std::printf("%s\n", target);
    };
    auto pagesPerSecond = [&reporter](const char* name) { return reporter.find(reporter.pagesPerSecond, name); };
    std::printf("\nrows: %d and %lld\n", kSmallRows, static_cast<long long>(largeRows()));
    line("one certificate to PDF / reading its weighing through the program", "%.0f",
         ratio(reporter.find(reporter.times, "BM_CertificateToPdf"), reporter.find(reporter.times, "BM_ReadWeighing/") / 1000.0));
    const double readPlain = reporter.find(reporter.times, "BM_ReadWeighingPlain") / 1000.0,
                 pagePlain = reporter.find(reporter.times, "BM_CertificatePagePlain");
    line("one certificate to PDF / (plain SQLite reading its weighing + a plain QPdfWriter page of its texts)", "%.2f",
         ratio(reporter.find(reporter.times, "BM_CertificateToPdf"), readPlain > 0 && pagePlain > 0 ? readPlain + pagePlain : 0));
    line("list report to PDF, 10,000 rows, pages/s", "%.0f", pagesPerSecond("BM_ListToPdf/small"));
    line("list report to PDF, the large table, pages/s", "%.0f", pagesPerSecond("BM_ListToPdf/large"));
    line("list report into the preview's page store, the large table, pages/s", "%.0f", pagesPerSecond("BM_ListToStore/large"));
    line("list report to PDF, pages per second / a plain QPdfWriter drawing the same texts", "%.2f",
         ratio(pagesPerSecond("BM_ListToPdf/large"), pagesPerSecond("BM_ListToPdfPlain/drawn")), " (target at least 0.8)");
    line("  the same against the plain texts each clipped to its box", "%.2f",
         ratio(pagesPerSecond("BM_ListToPdf/large"), pagesPerSecond("BM_ListToPdfPlain/clipped")));
    std::printf("peak memory of a process making the list: %ld kB and %ld kB, large / small: %.2f (target near 1)\n",
                smallPeak, largePeak, ratio(double(largePeak), double(smallPeak)));
    std::printf("resident memory: %ld kB and %ld kB, large / small: %.2f\n", smallResident, largeResident,
                ratio(double(largeResident), double(smallResident)));
    std::printf("peak memory through the preview's page store, then PDF: %ld kB and %ld kB, large / small: %.2f\n",
                smallPreview, largePreview, ratio(double(largePreview), double(smallPreview)));
    (void)smallPreviewResident;
    (void)largePreviewResident;
    longList(rounds);
    ui::environment() = ui::Environment{};
    benchmark::Shutdown();
    return 0;
}
