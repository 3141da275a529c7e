// The report layer: bands over a streamed source (page breaks, group sums that start again, page
// numbers, closing totals), the outputs (PDF with a missing or unreadable picture), and a report
// run for the operator (no records, Cancel in the progress window, the preview and its PDF).

#include <QAccessible>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "core/uihelpers/standardhelpers.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/report/heading.h"
#include "platform/report/outputs.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/store/store.h"
#include "platform/ui/progress.h"
#include "tests/fixtures/filesizelimit.h"

using namespace odv;
using namespace odv::report;

namespace {

struct Row {
    QString group;
    QString amount;
};

// Rows held by the test; the bands read the current one.
class RowsSource : public RecordSource {
public:
    explicit RowsSource(std::vector<Row> rows, int failAt = -1) : m_rows(std::move(rows)), m_failAt(failAt) {}
    Read next() override
    {
        if (m_at == m_failAt) return Read::Error;
        if (m_at >= int(m_rows.size())) return Read::End;
        current = m_rows[size_t(m_at++)];
        return Read::Record;
    }
    QString error() const override { return QStringLiteral("disk read failed"); }
    double progress() const override { return m_rows.empty() ? 1 : double(m_at) / double(m_rows.size()); }
    Row current;

private:
    std::vector<Row> m_rows;
    int m_at = 0;
    int m_failAt;
};

// A list with a group per crop: 10 mm rows in a 50 mm body, so four details and a group band
// fill a page.
struct ListReport {
    RowsSource& src;
    ReportLayout layout;
    explicit ListReport(RowsSource& s) : src(s)
    {
        layout.setup = {Paper::A4, QPageLayout::Portrait, Unit::Millimetre};
        layout.headerAt = {10, 10};
        layout.body = QRectF(10, 20, 190, 50);
        layout.footerAt = {10, 280};
        const Font f;
        layout.pageHeader = {10, [f](Canvas& c, const Run&) { c.text(0, 0, QStringLiteral("LISTA"), f); }};
        layout.pageFooter = {5, [f](Canvas& c, const Run& r) { c.text(0, 0, QStringLiteral("Strana %1").arg(r.page()), f); }};
        layout.detail = {10, [this, f](Canvas& c, const Run&) {
                             c.text(0, 0, 50, 5, src.current.group + QLatin1Char(' ') + src.current.amount, f);
                         }};
        layout.sums = {[this] { return Decimal::parse(src.current.amount).value(); }};
        Group g;
        g.key = [this] { return src.current.group; };
        g.header = {10, [f](Canvas& c, const Run& r) { c.text(0, 0, QStringLiteral("Grupa %1").arg(r.groupKey(0)), f); }};
        g.footer = {10, [f](Canvas& c, const Run& r) {
                        c.text(0, 0, QStringLiteral("Ukupno %1: %2").arg(r.groupKey(0), r.groupSum(0, 0).toString()), f);
                    }};
        layout.groups.push_back(g);
        layout.totals = {10, [f](Canvas& c, const Run& r) { c.text(0, 0, QStringLiteral("Svega: %1").arg(r.total(0).toString()), f); }};
    }
};

// The texts of a page, in order.
QStringList texts(const Page& p)
{
    QStringList out;
    for (const Element& e : p.elements)
        if (e.kind == Element::Kind::Text) out << e.text;
    return out;
}

// The list's print job under the procedure "IspisListe", over `source`.
ReportJob listJob(ListReport& r, RecordSource& source)
{
    ReportJob job;
    job.procedure = QStringLiteral("IspisListe");
    job.layout = &r.layout;
    job.source = &source;
    return job;
}

using test::bytesOf;
using test::FileSizeLimit;

// Weighed loads naming their owner by code, and the owners' names: a list joins every load to
// its owner's name.
struct Load {
    int32_t NO = 0;
    QString OWNER;
};
struct Owner {
    QString CODE;
    QString NAME;
};

const store::TableDeclPtr& loads()
{
    static const store::TableDeclPtr d = store::TableBuilder<Load>("Loads", "LOA", "LOADS")
                                             .longField("NO", &Load::NO)
                                             .string("OWNER", &Load::OWNER, 10)
                                             .key("ByNo", {"NO"}, store::KeyKind::Primary)
                                             .build();
    return d;
}

const store::TableDeclPtr& owners()
{
    static const store::TableDeclPtr d = store::TableBuilder<Owner>("Owners", "OWN", "OWNERS")
                                             .string("CODE", &Owner::CODE, 10)
                                             .string("NAME", &Owner::NAME, 30)
                                             .key("ByCode", {"CODE"}, store::KeyKind::Primary)
                                             .build();
    return d;
}

const store::Dictionary& loadsDictionary()
{
    static const store::Dictionary d = [] {
        store::Dictionary x;
        x.addTable(loads());
        x.addTable(owners());
        return x;
    }();
    return d;
}

} // namespace

// The preview's PDF button saves into `pdf`, and its Print button prints on a printer that prints
// into it, until this goes.
class ChoosersInto {
public:
    explicit ChoosersInto(const QString& pdf)
        : m_file(PreviewWindow::pdfFileChooser()), m_printer(PreviewWindow::printerChooser())
    {
        PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
        PreviewWindow::printerChooser() = [pdf](QWidget*, QPrinter& p) -> QCoro::Task<bool> {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            co_return true;
        };
    }
    ~ChoosersInto()
    {
        PreviewWindow::pdfFileChooser() = m_file;
        PreviewWindow::printerChooser() = m_printer;
    }
    ChoosersInto(const ChoosersInto&) = delete;
    ChoosersInto& operator=(const ChoosersInto&) = delete;

private:
    std::remove_reference_t<decltype(PreviewWindow::pdfFileChooser())> m_file;
    std::remove_reference_t<decltype(PreviewWindow::printerChooser())> m_printer;
};

// A list of `count` equal rows whose report runs in `ctx` up to its preview, with the preview's
// PDF and Print going into `pdf`. The test closes the preview and awaits `task`.
struct ListInPreview {
    ListInPreview(ui::Context& ctx, int count, const QString& pdf)
        : src(std::vector<Row>(size_t(count), Row{QStringLiteral("A"), QStringLiteral("1.5")})), report(src), choosers(pdf),
          task(runReport(ctx, listJob(report, src)))
    {
        (void)QTest::qWaitFor([&] { return (preview = qobject_cast<PreviewWindow*>(ctx.activeWindow())) != nullptr; }, 20000);
    }
    ListInPreview(const ListInPreview&) = delete;
    ListInPreview& operator=(const ListInPreview&) = delete;

    RowsSource src;
    ListReport report;
    const ChoosersInto choosers;
    QCoro::Task<ReportOutcome> task;
    PreviewWindow* preview = nullptr;   // null when none opened
};

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        ui::environment() = ui::Environment{};
        ui::environment().folder = m_dir->path();
        ui::environment().ini = m_ini.get();
    }
    void cleanup()
    {
        ui::environment() = ui::Environment{};
        m_ini.reset();
        m_dir.reset();
    }

    // Group headers and footers around their details, footers with their own sums (exact: ten
    // times 0.10 is 1.00), a page break where a band no longer fits, every page with its header
    // and its number, the totals at the end.
    void bandsGroupsAndPageBreaks()
    {
        std::vector<Row> rows;
        for (int i = 0; i < 10; ++i) rows.push_back({QStringLiteral("A"), QStringLiteral("0.10")});
        rows.push_back({QStringLiteral("B"), QStringLiteral("2.50")});
        rows.push_back({QStringLiteral("B"), QStringLiteral("-0.25")});
        RowsSource src(rows);
        ListReport r(src);
        const Rendered out = render(r.layout, src);
        QCOMPARE(out.state, ReportEngine::State::Done);
        QCOMPARE(out.records, qint64(12));
        // 1 + 10 + 1 (group A) + 1 + 2 + 1 (group B) + 1 totals = 17 bands of 10 mm, five a page.
        QCOMPARE(out.pages.size(), size_t(4));
        QStringList all;
        for (size_t i = 0; i < out.pages.size(); ++i) {
            const QStringList t = texts(out.pages[i]);
            QCOMPARE(t.first(), QStringLiteral("LISTA"));
            QCOMPARE(t.last(), QStringLiteral("Strana %1").arg(i + 1));
            QCOMPARE(out.pages[i].number, int(i + 1));
            all << t.mid(1, t.size() - 2);
            // Nothing below the body.
            for (const Element& e : out.pages[i].elements)
                if (e.text.startsWith(QLatin1String("A ")) || e.text.startsWith(QLatin1String("Ukupno")))
                    QVERIFY(e.rect.y() + 10 <= 70 + 1e-9);
        }
        QCOMPARE(all.first(), QStringLiteral("Grupa A"));
        QCOMPARE(all.at(11), QStringLiteral("Ukupno A: 1.00"));
        QCOMPARE(all.at(12), QStringLiteral("Grupa B"));
        QCOMPARE(all.at(15), QStringLiteral("Ukupno B: 2.25"));
        QCOMPARE(all.last(), QStringLiteral("Svega: 3.25"));
        QCOMPARE(all.size(), 17);
    }

    // A page footer's sum runs through the last detail of its page, not the first of the next,
    // and the last page's footer sum equals the closing total.
    void pageFooterRunningSums()
    {
        std::vector<Row> rows;
        for (int i = 1; i <= 11; ++i) rows.push_back({QStringLiteral("A"), QStringLiteral("%1.00").arg(i)});
        RowsSource src(rows);
        ListReport r(src);
        r.layout.groups.clear();
        const Font f;
        r.layout.pageFooter = {5, [f](Canvas& c, const Run& run) { c.text(0, 0, QStringLiteral("Prenos %1").arg(run.total(0).toString()), f); }};
        const Rendered out = render(r.layout, src);
        QCOMPARE(out.state, ReportEngine::State::Done);
        // Five 10 mm bands a page: details 1-5, 6-10, then 11 and the totals.
        QCOMPARE(out.pages.size(), size_t(3));
        QCOMPARE(texts(out.pages[0]).last(), QStringLiteral("Prenos 15.00"));
        QCOMPARE(texts(out.pages[1]).last(), QStringLiteral("Prenos 55.00"));
        QCOMPARE(texts(out.pages[2]).last(), QStringLiteral("Prenos 66.00"));
        QVERIFY(texts(out.pages[2]).contains(QStringLiteral("Svega: 66.00")));
    }

    // A ruled column heading with a group between plain columns: the group's title over a rule
    // spanning its columns only, the rule between its columns starting under that title, the
    // column after the group ruled the whole height again; titles centred in their bands; the
    // numbered row under them.
    void columnHeading()
    {
        ColumnHeading h;
        h.columns = {{0, 10, {QStringLiteral("A"), QStringLiteral("a")}, {}},
                     {10, 20, {QStringLiteral("B")}, QStringLiteral("G")},
                     {30, 20, {QStringLiteral("C")}, QStringLiteral("G")},
                     {50, 10, {QStringLiteral("D")}, {}}};
        h.height = 12;
        h.groupHeight = 6;
        h.numbersHeight = 5;
        Page page;
        Canvas c(page, {5, 0});
        h.draw(c, 2);
        QCOMPARE(h.width(), 60.0);
        QCOMPARE(h.fullHeight(), 17.0);
        QCOMPARE(textDump(page, {}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1),
                 (QStringList{"L 5,2-65,2", "L 5,14-65,14", "L 5,19-65,19",
                              "L 5,2-5,19", "L 15,2-15,19", "L 55,2-55,19", "L 65,2-65,19", "L 35,8-35,19", "L 15,8-55,8",
                              "T 5,3.75 w10 centre Arial 10 \"A\"", "T 5,8.25 w10 centre Arial 10 \"a\"",
                              "T 15,3 w40 centre Arial 10 \"G\"", "T 15,9 w20 centre Arial 10 \"B\"",
                              "T 35,9 w20 centre Arial 10 \"C\"", "T 55,6 w10 centre Arial 10 \"D\"",
                              "T 5,14.6 w10 centre Arial 10 \"1\"", "T 15,14.6 w20 centre Arial 10 \"2\"",
                              "T 35,14.6 w20 centre Arial 10 \"3\"", "T 55,14.6 w10 centre Arial 10 \"4\""}));

        // Boxed, with an inset: one closed outline, the titles' boxes kept off the rules.
        h.boxed = true;
        h.inset = 0.5;
        h.numbersHeight = 0;
        h.columns = {{0, 10, {QStringLiteral("A")}, {}}, {10, 20, {QStringLiteral("B")}, {}}};
        Page boxed;
        Canvas b(boxed, {0, 0});
        h.draw(b, 0);
        QCOMPARE(textDump(boxed, {}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1),
                 (QStringList{"B 0,0 30x12", "L 0,0-0,12", "L 10,0-10,12", "L 30,0-30,12",
                              "T 0.5,4 w9 centre Arial 10 \"A\"", "T 10.5,4 w19 centre Arial 10 \"B\""}));
    }

    // The preview's pages kept in a scratch file read back as they were made, in any order.
    void pageStoreReplaysPages()
    {
        std::vector<Row> rows;
        for (int i = 0; i < 120; ++i) rows.push_back({QStringLiteral("Šđ %1").arg(i / 7), QStringLiteral("%1.5").arg(i)});
        RowsSource a(rows), b(rows);
        ListReport ra(a), rb(b);
        PageList list;
        PageStore store;
        QCOMPARE(ReportEngine(ra.layout, a, list).runToEnd(), ReportEngine::State::Done);
        QCOMPARE(ReportEngine(rb.layout, b, store).runToEnd(), ReportEngine::State::Done);
        QVERIFY(store.count() > 20);
        QCOMPARE(store.count(), list.count());
        for (int i : {0, store.count() - 1, 3, 17, 3, 0, 9, 12, 1, 2, 4, 5, 6, 7, 8})
            QCOMPARE(textDump(store.page(i), ra.layout.setup), textDump(list.page(i), ra.layout.setup));
        QCOMPARE(store.page(store.count()).elements.size(), size_t(0));
    }

    // Every kind of element comes back from the store with its own font and colour, also where
    // a page mixes fonts and the next page uses them in another order.
    void pageStoreKeepsFontsAndKinds()
    {
        Font plain, bold, small;
        bold.bold = true;
        bold.italic = true;
        small.family = QStringLiteral("DejaVu Sans Mono");
        small.points = 7.5;
        Page first;
        first.number = 1;
        Canvas a(first, {0, 0});
        a.text(0, 0, 50, 5, QStringLiteral("Šećer"), plain);
        a.text(0, 5, 50, 5, QStringLiteral("ĐURĐEVDAN"), bold, Qt::AlignRight, Qt::red);
        a.line(0, 10, 50, 10, 0.3);
        a.box(0, 11, 50, 8);
        a.image(0, 20, 10, 10, QStringLiteral("/nowhere/logo.png"));
        a.text(0, 30, 0, 0, QStringLiteral("7,5"), small);
        a.text(0, 35, 50, 5, QString(), plain);
        Page second;
        second.number = 2;
        Canvas b(second, {0, 0});
        b.text(0, 0, 50, 5, QStringLiteral("mono"), small);
        b.text(0, 5, 50, 5, QStringLiteral("kurziv"), bold);
        PageStore store;
        QVERIFY(store.addPage(Page(first)));
        QVERIFY(store.addPage(Page(second)));
        QVERIFY(store.finish());
        for (int i : {1, 0}) {
            const Page& want = i == 0 ? first : second;
            QCOMPARE(textDump(store.page(i), {}), textDump(want, {}));
            QCOMPARE(store.page(i).elements.size(), want.elements.size());
        }
    }

    // The store keeps pages exactly, also what its short forms do not cover: positions that are
    // not whole thousandths (a layout drawn in millimetres on a page in mils), negative and huge
    // ones, long texts, more texts and more fonts than it numbers, colours and pens.
    void pageStoreKeepsEveryValue()
    {
        auto same = [](const Page& a, const Page& b) {
            if (a.number != b.number || a.elements.size() != b.elements.size()) return false;
            for (size_t i = 0; i < a.elements.size(); ++i) {
                const Element &x = a.elements[i], &y = b.elements[i];
                if (x.kind != y.kind || x.rect != y.rect || x.text != y.text || x.align != y.align || x.color != y.color ||
                    x.pen != y.pen)
                    return false;
                if (x.kind == Element::Kind::Text && !(x.font.family == y.font.family && x.font.points == y.font.points &&
                                                       x.font.bold == y.font.bold && x.font.italic == y.font.italic))
                    return false;
            }
            return true;
        };
        std::vector<Page> pages;
        for (int n = 0; n < 300; ++n) {
            Page p;
            p.number = n == 7 ? -3 : n + 1;
            Canvas c(p, {n * 0.001, 0}, n % 2 ? 1000 / 25.4 : 1.0);
            Font shrunk;
            shrunk.points = 8 * (1 - n / 1000.0);   // a font of its own on every page
            shrunk.family = n % 3 ? QStringLiteral("Arial") : QStringLiteral("DejaVu Sans Mono");
            shrunk.bold = n % 5 == 0;
            for (int i = 0; i < 260; ++i)   // each met three times, more than the store numbers
                c.text(i * 0.7, -i / 3.0, 25, 4, QStringLiteral("%1 Šđ").arg((n * 260 + i) / 3), i % 2 ? shrunk : Font{},
                       i % 3 ? Qt::AlignRight : Qt::AlignHCenter);
            c.text(1e12, 2.0000001, 0, 0, QString(200, QChar(u'Ž')) + QString::number(n), Font{});
            c.text(0, 0, 10, 4, QString(), Font{});
            c.text(0, 5, 10, 4, QStringLiteral("PREGLED"), Font{}, Qt::AlignLeft, QColor(10, 20, 30, 40));
            c.line(0, 0.1, 1 / 3.0, -0.1, 0.35);
            c.box(-1, -1, 5, 5);
            c.image(3, 3, 10, 10, QStringLiteral("/tmp/logo %1.jpg").arg(n % 2));
            pages.push_back(std::move(p));
        }
        Font many;
        for (int n = 0; n < 1100; ++n) {   // past the fonts the store numbers
            Page p;
            p.number = 301 + n;
            many.points = 5 + n * 0.01;
            Canvas(p, {0, 0}).text(1, 1, 10, 4, QStringLiteral("f"), many);
            pages.push_back(std::move(p));
        }
        PageStore store;
        for (const Page& p : pages) QVERIFY(store.addPage(Page(p)));
        QVERIFY(store.finish());
        QCOMPARE(store.count(), int(pages.size()));
        for (int i : {0, 299, 7, 150, 1, 298, 300, 1399, 850, 0})
            QVERIFY2(same(store.page(i), pages[size_t(i)]), qPrintable(QStringLiteral("page %1").arg(i)));
        for (int i = 0; i < store.count(); ++i)
            if (!same(store.page(i), pages[size_t(i)])) QFAIL(qPrintable(QStringLiteral("page %1").arg(i)));
    }

    // A scratch file that stops growing (a full disk) fails the report with its message, never
    // a preview of the pages that happened to fit.
    void pageStoreOnAFullDisk()
    {
        std::vector<Row> rows;
        for (int i = 0; i < 2000; ++i) rows.push_back({QStringLiteral("Šđ %1").arg(i / 7), QStringLiteral("%1.5").arg(i)});
        RowsSource source(rows);
        ListReport r(source);
        PageStore store;
        ReportEngine::State state;
        {
            FileSizeLimit full(20000);
            state = ReportEngine(r.layout, source, store).runToEnd();
        }
        QCOMPARE(state, ReportEngine::State::Failed);
        QCOMPARE(store.error(), QStringLiteral("Privremena datoteka izveštaja se ne može upisati."));
    }

    // A scratch file that no longer gives its pages back (cut short under the preview) fails the
    // PDF with the page's number: no file of blank pages, the earlier file as it was.
    void pageStoreThatCannotBeReadBackMakesNoBlankPdf()
    {
        std::vector<Row> rows;
        for (int i = 0; i < 3000; ++i) rows.push_back({QStringLiteral("G %1").arg(i / 11), QStringLiteral("%1").arg(i)});
        RowsSource source(rows);
        ListReport r(source);
        PageStore store;
        QCOMPARE(ReportEngine(r.layout, source, store).runToEnd(), ReportEngine::State::Done);
        QVERIFY(store.count() > 20);
        QVERIFY(QFile::resize(store.path(), store.bytes() / 2));
        const QString file = m_dir->filePath(QStringLiteral("odsecena.pdf"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("%PDF earlier");
        old.close();
        QString error;
        QVERIFY(!writePdf(file, r.layout.setup, store, PdfInfo{}, &error));
        QVERIFY2(error.startsWith(QStringLiteral("Strana ")) && error.contains(QStringLiteral("ne može pročitati")), qPrintable(error));
        QCOMPARE(bytesOf(file), QByteArray("%PDF earlier"));

        // The preview shows the lost page as lost, not as a blank page: its area holds dark
        // pixels (the message) where a page the report left empty is white.
        ui::Context ctx;
        PreviewWindow preview(ctx, store, r.layout.setup, QStringLiteral("Pregled"), 1, PdfInfo{});
        preview.resize(700, 900);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        preview.showPage(store.count() - 1);
        QTRY_COMPARE(preview.currentPage(), store.count() - 1);
        const QImage shot = preview.pageArea()->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 80;
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
    }

    // The scratch file goes with the store (its removal runs on a worker): a preview closed
    // leaves nothing behind, however long its report was.
    void pageStoreRemovesItsFile()
    {
        std::vector<Row> rows;
        for (int i = 0; i < 60; ++i) rows.push_back({QStringLiteral("A"), QStringLiteral("%1").arg(i)});
        RowsSource source(rows);
        ListReport r(source);
        auto store = std::make_unique<PageStore>();
        QCOMPARE(ReportEngine(r.layout, source, *store).runToEnd(), ReportEngine::State::Done);
        const QString path = store->path();
        QVERIFY(!path.isEmpty());
        QVERIFY(QFileInfo(path).size() > 0);
        store.reset();
        QTRY_VERIFY(!QFile::exists(path));
    }

    // No records: no page at all; a read error is a failure, never the end of the data.
    void emptySourceAndReadError()
    {
        RowsSource none({});
        ListReport r(none);
        const Rendered out = render(r.layout, none);
        QCOMPARE(out.state, ReportEngine::State::Done);
        QCOMPARE(out.records, qint64(0));
        QVERIFY(out.pages.empty());

        RowsSource broken({{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("A"), QStringLiteral("2")}}, 1);
        ListReport rb(broken);
        const Rendered failed = render(rb.layout, broken);
        QCOMPARE(failed.state, ReportEngine::State::Failed);
        QCOMPARE(failed.error, QStringLiteral("disk read failed"));
        QVERIFY(failed.pages.empty());
    }

    // A list that reads its owners' names under one read lock per stretch of rows prints what it
    // prints reading each name alone, and between two steps of the report another program saves
    // into the owners' file (the locks are given back; a report waiting in its preview holds none).
    void joinedRowsReadTogether()
    {
        {
            store::Session s(m_dir->path(), &loadsDictionary());
            store::Table& own = s.table(owners());
            store::Table& loa = s.table(loads());
            QVERIFY(own.open() && loa.open());
            for (int i = 0; i < 7; ++i) {
                own.clearBuffer();
                store::rec<Owner>(own).CODE = QStringLiteral("K%1").arg(i);
                store::rec<Owner>(own).NAME = QStringLiteral("Vlasnik %1").arg(i);
                QVERIFY(own.add() == store::Status::Ok);
            }
            store::Transaction tx(loa);
            for (int i = 1; i <= 700; ++i) {
                loa.clearBuffer();
                store::rec<Load>(loa).NO = i;
                store::rec<Load>(loa).OWNER = QStringLiteral("K%1").arg(i % 8);   // K7: no such owner
                QVERIFY(loa.add() == store::Status::Ok);
            }
            QVERIFY(tx.commit());
        }
        auto list = [&](bool together, const std::function<void()>& betweenSteps) {
            store::Session s(m_dir->path(), &loadsDictionary());
            store::Table& loa = s.table(loads());
            store::Table& own = s.table(owners());
            store::TableUse ownUse(own);
            CursorSource source(loa, 0, {}, [&] {
                store::rec<Owner>(own).CODE = store::rec<Load>(loa).OWNER;
                if (own.get(0) != store::Status::Ok) store::rec<Owner>(own).NAME.clear();
            });
            if (together) source.readTogether({&own});
            ReportLayout layout;
            layout.setup = {Paper::A4, QPageLayout::Portrait, Unit::Millimetre};
            layout.body = QRectF(10, 20, 190, 250);
            layout.detail = {5, [&](Canvas& c, const Run&) {
                                 c.text(0, 0, 100, 5, QStringLiteral("%1 %2").arg(store::rec<Load>(loa).NO).arg(store::rec<Owner>(own).NAME), Font());
                             }};
            PageList pages;
            ReportEngine engine(layout, source, pages);
            while (engine.step(300) == ReportEngine::State::Running)
                if (betweenSteps) betweenSteps();
            QStringList out;
            for (const Page& p : pages.pages) out << texts(p);
            return std::make_pair(engine.state(), out);
        };
        const auto alone = list(false, {});
        QCOMPARE(alone.first, ReportEngine::State::Done);
        QCOMPARE(alone.second.size(), 700);
        QCOMPARE(alone.second.value(6), QStringLiteral("7 "));
        int saved = 0;
        const auto together = list(true, [&] {
            // Another program, waiting a moment at most.
            store::Session other(m_dir->path(), &loadsDictionary());
            store::Table& own = other.table(owners());
            QVERIFY(own.open());
            store::rec<Owner>(own).CODE = QStringLiteral("K%1").arg(saved);
            QVERIFY(own.get(0) == store::Status::Ok);
            store::Transaction tx(own, 200);
            if (own.put() == store::Status::Ok && tx.commit()) ++saved;
        });
        QCOMPARE(together.first, ReportEngine::State::Done);
        QCOMPARE(together.second, alone.second);
        QCOMPARE(saved, 2);
    }

    // The page of a picture that is missing or not a picture still writes, with its texts.
    void pdfWithMissingAndUnreadableImages()
    {
        QFile junk(m_dir->filePath(QStringLiteral("junk.jpg")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture at all");
        junk.close();
        Page p;
        p.number = 1;
        Canvas c(p, {0, 0});
        c.image(10, 10, 30, 20, m_dir->filePath(QStringLiteral("logo.jpg")));
        c.image(50, 10, 30, 20, junk.fileName());
        Font f;
        f.points = 12;
        c.text(10, 40, 0, 0, QStringLiteral("Čačak Šid Đurđevo Žabalj ćevap"), f);
        const PageSetup setup{Paper::A4, QPageLayout::Portrait, Unit::Millimetre};
        const QString file = m_dir->filePath(QStringLiteral("out.pdf"));
        QString error;
        QVERIFY2(writePdf(file, setup, {p}, PdfInfo{}, &error), qPrintable(error));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("pdftotext not installed");
        QProcess pt;
        pt.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        QVERIFY(pt.waitForFinished());
        QVERIFY(QString::fromUtf8(pt.readAllStandardOutput()).contains(QStringLiteral("Čačak Šid Đurđevo Žabalj ćevap")));

        // A place that cannot be written is refused with a reason, not reported as done.
        QVERIFY(!writePdf(m_dir->filePath(QStringLiteral("no/such/dir/out.pdf")), setup, {p}, PdfInfo{}, &error));
        QVERIFY(!error.isEmpty());
    }

    // Pages painted on the PDF's own thread, while the next ones are laid out, make the same
    // document as pages painted in turn: the same pages, the same texts in the same order.
    void pdfPaintedAheadAsInTurn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("pdftotext not installed");
        std::vector<Row> rows;
        for (int i = 0; i < 400; ++i) rows.push_back({QStringLiteral("Šđ %1").arg(i / 9), QStringLiteral("%1.25").arg(i * 37 % 1000)});
        auto make = [&](PdfSink::Painting painting, const QString& name) {
            RowsSource src(rows);
            ListReport r(src);
            const QString file = m_dir->filePath(name);
            PdfSink sink(file, r.layout.setup, PdfInfo{}, painting);
            ReportEngine engine(r.layout, src, sink);
            // In small steps, as the progress window runs a report.
            while (engine.step(7) == ReportEngine::State::Running) {
            }
            [&] { QCOMPARE(engine.state(), ReportEngine::State::Done); }();
            QProcess pt;
            pt.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
            pt.waitForFinished();
            return std::make_pair(engine.pages(), QString::fromUtf8(pt.readAllStandardOutput()));
        };
        const auto ahead = make(PdfSink::Painting::Ahead, QStringLiteral("ahead.pdf"));
        const auto inTurn = make(PdfSink::Painting::InTurn, QStringLiteral("inturn.pdf"));
        QVERIFY(ahead.first > 50);
        QCOMPARE(ahead.first, inTurn.first);
        QCOMPARE(ahead.second.count(QLatin1Char('\f')), ahead.first);
        QVERIFY(ahead.second.contains(QStringLiteral("Svega: ")));
        QCOMPARE(ahead.second, inTurn.second);
    }

    // A PDF report that ends early (cancelled: the sink dropped halfway; or its disk full) leaves
    // no file and no half-written temporary file, the file that was there untouched, and no
    // painting thread behind; a full disk fails the report with its reason.
    void pdfEndedHalfway_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("cancelled") << false;
        QTest::newRow("disk full") << true;
    }
    void pdfEndedHalfway()
    {
        QFETCH(bool, diskFull);
        auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        const QString file = m_dir->filePath(QStringLiteral("lista.pdf"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("%PDF earlier");
        old.close();
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        const qsizetype threadsBefore = threads();
        std::vector<Row> rows;
        for (int i = 0; i < 4000; ++i) rows.push_back({QStringLiteral("G %1").arg(i / 11), QStringLiteral("%1").arg(i)});
        RowsSource src(rows);
        ListReport r(src);
        {
            auto sink = std::make_unique<PdfSink>(file, r.layout.setup, PdfInfo{});
            ReportEngine engine(r.layout, src, *sink);
            if (diskFull) {
                FileSizeLimit full(60000);
                QCOMPARE(engine.runToEnd(), ReportEngine::State::Failed);
                QCOMPARE(engine.error(), QStringLiteral("Datoteka %1 se ne može upisati.").arg(file));
                QVERIFY(engine.pages() < 1000);
            } else {
                QCOMPARE(engine.step(300), ReportEngine::State::Running);
                QVERIFY(engine.pages() > 20);
            }
            sink.reset();
            QVERIFY(threads() <= threadsBefore);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(bytesOf(file), QByteArray("%PDF earlier"));
    }

    // Run for the operator: no records shows "No Records" and opens nothing.
    void noRecordsOpensNothing()
    {
        ScopedRecorder rec;
        ui::Context ctx;
        RowsSource none({});
        ListReport r(none);
        ReportJob job = listJob(r, none);
        const ReportOutcome o = QCoro::waitFor(runReport(ctx, job));
        QCOMPARE(o, ReportOutcome::NoRecords);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->title, QStringLiteral("No Records"));
        QCOMPARE(rec->last()->text, QStringLiteral("There are no records available to process."));
        QVERIFY(ctx.windows().empty());
        QCOMPARE(ctx.procedures().depth(), 0);
    }

    // A read error on the way: the reason is shown, no preview opens.
    void readErrorOpensNothing()
    {
        ScopedRecorder rec;
        ui::Context ctx;
        RowsSource broken({{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("A"), QStringLiteral("2")}}, 1);
        ListReport r(broken);
        ReportJob job = listJob(r, broken);
        QCOMPARE(QCoro::waitFor(runReport(ctx, job)), ReportOutcome::Failed);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->text, QStringLiteral("disk read failed"));
        QVERIFY(ctx.windows().empty());
    }

    // Cancel in the progress window: no preview, nothing printed, no window left, and no
    // scratch file of the pages made so far.
    void cancelledReport()
    {
        ScopedRecorder rec;
        ui::Context ctx;
        const QString scratch = m_dir->filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(scratch));
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch));
        auto restoreTmp = qScopeGuard([&] { oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp); });
        std::vector<Row> rows(200000, Row{QStringLiteral("A"), QStringLiteral("1")});
        RowsSource src(rows);
        ListReport r(src);
        ReportJob job = listJob(r, src);
        auto task = runReport(ctx, job);
        auto* progress = qobject_cast<ui::ProgressWindow*>(ctx.activeWindow());
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QStringLiteral("Report Odvage"));
        QCOMPARE(progress->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(progress->cancelButton()->toolTip(), QStringLiteral("Cancel Report"));
        QTest::qWait(20);
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(task), ReportOutcome::Cancelled);
        QVERIFY(ctx.windows().empty());
        QVERIFY(rec->messages().empty());
        QTRY_VERIFY(QDir(scratch).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
        // The progress window kept its place under the report's name.
        QVERIFY(m_ini->contains(QStringLiteral("IspisListe"), QStringLiteral("Maximize")));
    }

    // The preview: maximised, the page's width filling the window, PDF through the operator's
    // choice of file, Print on a printer of this job with the job's copies; its geometry goes
    // under "_PreviewWindow_".
    void previewPrintsAndSaves()
    {
        ScopedRecorder rec;
        ui::Context ctx;
        std::vector<Row> rows(12, Row{QStringLiteral("A"), QStringLiteral("1.5")});
        RowsSource src(rows);
        ListReport r(src);
        ReportJob job = listJob(r, src);
        job.copies = 3;
        const QString pdf = m_dir->filePath(QStringLiteral("lista.pdf"));
        const auto fileChooser = PreviewWindow::pdfFileChooser();
        const auto printerChooser = PreviewWindow::printerChooser();
        PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
        int copiesAsked = 0;
        const QString printed = m_dir->filePath(QStringLiteral("printer.pdf"));
        PreviewWindow::printerChooser() = [&copiesAsked, printed](QWidget*, QPrinter& p) -> QCoro::Task<bool> {
            copiesAsked = p.copyCount();
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(printed);
            co_return true;
        };
        auto task = runReport(ctx, job);
        PreviewWindow* preview = nullptr;
        QTRY_VERIFY((preview = qobject_cast<PreviewWindow*>(ctx.activeWindow())) != nullptr);
        QVERIFY(preview->outerWindow()->isMaximized());
        // Page width: the A4 page's 210 mm fill the view; the operator may zoom from there.
        const double fit = preview->zoom();
        QVERIFY(fit * 210 / 25.4 > preview->width() * 0.8 && fit * 210 / 25.4 <= preview->width());
        preview->setZoom(2);
        QCOMPARE(preview->zoom(), fit * 2);
        preview->setZoom(1);
        QCOMPARE(preview->pageCount(), 3);  // 15 bands of 10 mm, five a page
        QTest::mouseClick(preview->pdfButton(), Qt::LeftButton);
        QTRY_COMPARE(preview->printed(), 1);
        QVERIFY(QFileInfo(pdf).size() > 0);
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);
        QTRY_COMPARE(preview->printed(), 2);
        QCOMPARE(copiesAsked, 3);
        QVERIFY(QFileInfo(printed).size() > 0);
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(task), ReportOutcome::Previewed);
        QVERIFY(ctx.windows().empty());
        QCOMPARE(m_ini->value(QStringLiteral("_PreviewWindow_"), QStringLiteral("Maximize")), QStringLiteral("Yes"));
        QVERIFY(rec->messages().empty());
        PreviewWindow::pdfFileChooser() = fileChooser;
        PreviewWindow::printerChooser() = printerChooser;
    }

    // The preview opens on its pages, with the keys of the program's windows (Enter presses only
    // a button the operator has gone to): the page keys turn pages from the pages and from the
    // buttons alike, Enter on the pages prints nothing, Enter on Print asks for the printer.
    void previewPagesByKeyboard()
    {
        ScopedRecorder rec;
        ui::environment().attachHelpers = [](ui::ProcedureWindow& w) { uihelpers::attachStandardHelpers(w); };
        ui::Context ctx;
        std::vector<Row> rows(40, Row{QStringLiteral("A"), QStringLiteral("1.5")});
        RowsSource src(rows);
        ListReport r(src);
        ReportJob job = listJob(r, src);
        const auto printerChooser = PreviewWindow::printerChooser();
        int asked = 0;
        PreviewWindow::printerChooser() = [&asked](QWidget*, QPrinter&) -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        };
        auto task = runReport(ctx, job);
        PreviewWindow* preview = nullptr;
        QTRY_VERIFY((preview = qobject_cast<PreviewWindow*>(ctx.activeWindow())) != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(preview->outerWindow()));
        const int last = preview->pageCount() - 1;
        QVERIFY(last >= 4);
        QScrollArea* pages = preview->pageArea();
        QTRY_COMPARE(QApplication::focusWidget(), pages);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pages);
        QVERIFY(a && !a->text(QAccessible::Name).isEmpty());

        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) QTest::keyClick(pages, Qt::Key(key));
        QCOMPARE(asked, 0);
        QCOMPARE(preview->currentPage(), 0);

        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int page;  // -1: the last
        };
        const Step steps[] = {{Qt::Key_PageDown, Qt::NoModifier, 1}, {Qt::Key_PageDown, Qt::NoModifier, 2},
                              {Qt::Key_PageUp, Qt::NoModifier, 1},   {Qt::Key_End, Qt::NoModifier, -1},
                              {Qt::Key_PageUp, Qt::NoModifier, last - 1}, {Qt::Key_Home, Qt::NoModifier, 0},
                              {Qt::Key_End, Qt::ControlModifier, -1}, {Qt::Key_Home, Qt::ControlModifier, 0},
                              {Qt::Key_PageUp, Qt::NoModifier, 0}};
        QScrollBar* bar = pages->verticalScrollBar();
        for (QWidget* from : {static_cast<QWidget*>(pages), static_cast<QWidget*>(preview->printButton())}) {
            from->setFocus();
            for (const Step& s : steps) {
                QTest::keyClick(from, s.key, s.mods);
                const int want = s.page < 0 ? last : s.page;
                QVERIFY2(preview->currentPage() == want,
                         qPrintable(QStringLiteral("key %1: page %2, want %3").arg(s.key).arg(preview->currentPage()).arg(want)));
                QCOMPARE(bar->value() > 0, want > 0);
            }
        }
        QCOMPARE(asked, 0);
        preview->printButton()->setFocus();
        QTest::keyClick(preview->printButton(), Qt::Key_Return);
        QTRY_COMPARE(asked, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), ReportOutcome::Previewed);
        QVERIFY(rec->messages().empty());
        PreviewWindow::printerChooser() = printerChooser;
    }

    // "PDF" on a disk that fills half way: the operator is told, the PDF that was there stays as
    // it was byte for byte (or, under a new name, no file appears), and nothing half written is
    // left in the folder.
    void aFailedPdfLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("overOld");
        QTest::addColumn<bool>("printed");   // through "Print" on a printer that prints into a file
        QTest::newRow("over an earlier PDF") << true << false;
        QTest::newRow("under a new name") << false << false;
        QTest::newRow("printed into a file over an earlier one") << true << true;
    }
    void aFailedPdfLeavesTheOldFile()
    {
        QFETCH(bool, overOld);
        QFETCH(bool, printed);
        ScopedRecorder rec;
        ui::Context ctx;
        const QString pdf = m_dir->filePath(QStringLiteral("knjiga.pdf"));
        ListInPreview list(ctx, 40, pdf);
        PreviewWindow* preview = list.preview;
        QVERIFY(preview);
        QPushButton* button = printed ? preview->printButton() : preview->pdfButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(preview->printed(), 1);
        const QByteArray old = bytesOf(pdf);
        QVERIFY(old.startsWith("%PDF"));
        if (!overOld) QVERIFY(QFile::remove(pdf));
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        {
            FileSizeLimit full(rlim_t(old.size() / 2));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(rec->messages().size(), size_t(1));
        }
        QCOMPARE(rec->last()->text, QStringLiteral("Datoteka %1 se ne može upisati.").arg(pdf));
        QCOMPARE(preview->printed(), 1);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
        if (overOld) QCOMPARE(bytesOf(pdf), old);
        else QVERIFY(!QFile::exists(pdf));
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        QCoro::waitFor(list.task);
    }

    // A preview of hundreds of pages goes out behind the progress window, a few pages on each
    // tick: the program stays live meanwhile, the thermometer counts the pages, and the document
    // is whole. Cancel midway leaves no file and the earlier one at that name as it was. The same
    // for "PDF" and for "Print" on a printer that prints into a file.
    void longPreviewGoesOutBehindProgress_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::newRow("PDF") << false;
        QTest::newRow("printed into a file") << true;
    }
    void longPreviewGoesOutBehindProgress()
    {
        QFETCH(bool, printed);
        ScopedRecorder rec;
        ui::Context ctx;
        const QString pdf = m_dir->filePath(QStringLiteral("godina.pdf"));
        ListInPreview list(ctx, 1500, pdf);
        PreviewWindow* preview = list.preview;
        QVERIFY(preview);
        const int pages = preview->pageCount();
        QVERIFY(pages >= 300);
        QPushButton* button = printed ? preview->printButton() : preview->pdfButton();

        // Another timer of the program keeps firing while the pages go out, and the window
        // shows how many pages have gone.
        int livelyTicks = 0;
        int64_t shownMax = 0;
        QTimer other;
        other.setInterval(0);
        connect(&other, &QTimer::timeout, [&] {
            if (auto* w = qobject_cast<ui::ProgressWindow*>(ctx.activeWindow())) {
                ++livelyTicks;
                shownMax = w->thermometer()->maximum();
            }
        });
        other.start();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(qobject_cast<ui::ProgressWindow*>(ctx.activeWindow()));
        QCOMPARE(ctx.activeWindow()->windowTitle(), printed ? QStringLiteral("Štampa") : QStringLiteral("PDF"));
        QTRY_COMPARE_WITH_TIMEOUT(preview->printed(), 1, 60000);
        other.stop();
        QVERIFY(livelyTicks > 1);
        QCOMPARE(shownMax, int64_t(pages));
        QCOMPARE(ctx.activeWindow(), preview);
        QVERIFY(rec->messages().empty());
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        if (info.waitForFinished() && info.exitCode() == 0) {
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)).match(out).hasMatch(), qPrintable(out));
        }

        // Cancel midway: the earlier file stays byte for byte, nothing else is left in the folder.
        const QByteArray old = bytesOf(pdf);
        QVERIFY(old.startsWith("%PDF"));
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        QTest::mouseClick(button, Qt::LeftButton);
        auto* progress = qobject_cast<ui::ProgressWindow*>(ctx.activeWindow());
        QVERIFY(progress);
        QTRY_VERIFY(progress->thermometer()->value() > 0);
        QVERIFY(progress->thermometer()->value() < pages);
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(ctx.activeWindow(), preview);
        QTest::qWait(50);
        QCOMPARE(preview->printed(), 1);
        QVERIFY(rec->messages().empty());
        QCOMPARE(bytesOf(pdf), old);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);

        // A disk that fills midway: told once, after the window has gone, and nothing changes.
        {
            FileSizeLimit full(rlim_t(old.size() / 2));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(qobject_cast<ui::ProgressWindow*>(ctx.activeWindow()));
            QTRY_COMPARE_WITH_TIMEOUT(rec->messages().size(), size_t(1), 60000);
        }
        QCOMPARE(rec->last()->title, printed ? QStringLiteral("Štampa") : QStringLiteral("PDF"));
        QCOMPARE(rec->last()->text, QStringLiteral("Datoteka %1 se ne može upisati.").arg(pdf));
        QCOMPARE(ctx.activeWindow(), preview);
        QCOMPARE(preview->printed(), 1);
        QCOMPARE(bytesOf(pdf), old);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(list.task), ReportOutcome::Previewed);
    }

    // A text that fits its box prints whole at its own size; one a little too wide prints smaller
    // and still whole; one far too wide prints as small as allowed and is cut at its box's edges.
    // None leaves its box, whatever its alignment.
    void textsStayInTheirBoxes()
    {
        struct Case {
            const char* name;
            double room;   // the box's width / the text's own width
            Qt::Alignment align;
        };
        const Case cases[] = {
            {"fits, left", 1.5, Qt::AlignLeft},
            {"fits, right", 1.5, Qt::AlignRight},
            {"fits, centred", 1.5, Qt::AlignHCenter},
            {"just fits", 1.01, Qt::AlignRight},
            {"a little too wide", 0.9, Qt::AlignRight},
            {"too wide, left", 0.75, Qt::AlignLeft},
            {"far too wide, left", 0.4, Qt::AlignLeft},
            {"far too wide, right", 0.4, Qt::AlignRight},
        };
        const QString text = QStringLiteral("Ratar Đorđević Šćepan 12.345,67");
        const Font f;
        const double dpi = 300, px = dpi / 25.4;
        const double advance = textAdvance(text, f, 25.4);
        double fullHeight = 0;   // of the ink at the text's own size
        for (const Case& c : cases) {
            const double x = 10, w = advance * c.room;
            Page p;
            Canvas(p, {0, 0}).text(x, 10, w, 6, text, f, c.align);
            QImage img(int((x + w + 10) * px), int(30 * px), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter painter(&img);
            paintPage(painter, p, PageSetup{}, dpi);
            painter.end();
            QRect ink;
            for (int y = 0; y < img.height(); ++y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(line[x]) < 160) ink |= QRect(x, y, 1, 1);
            }
            const double boxLeft = x * px, boxRight = (x + w) * px;
            if (fullHeight == 0) fullHeight = ink.height();
            const QByteArray where = QByteArray(c.name) + ": ink " + QByteArray::number(ink.left()) + ".." +
                                     QByteArray::number(ink.right()) + " x " + QByteArray::number(ink.height()) + ", box " +
                                     QByteArray::number(boxLeft) + ".." + QByteArray::number(boxRight);
            QVERIFY2(!ink.isEmpty(), where);
            QVERIFY2(ink.left() >= boxLeft - 2 && ink.right() <= boxRight + 2, where);
            if (c.room >= 1) {
                QVERIFY2(ink.width() >= 0.95 * advance * px && ink.height() == fullHeight, where);   // its own size
            } else {
                // Smaller by the room it lacks, down to the least size allowed.
                const double scale = std::max(c.room, MinTextShrink);
                QVERIFY2(std::abs(ink.height() - scale * fullHeight) <= 3, where);
                if (c.room >= MinTextShrink) {
                    QVERIFY2(ink.width() >= 0.9 * (boxRight - boxLeft), where);   // whole
                } else {
                    QVERIFY2(ink.left() <= boxLeft + 3 && ink.right() >= boxRight - 3, where);   // cut at the edges
                }
            }
        }
    }

    // Pages painted one after another by one painter (the fonts kept from page to page, and let
    // go once there are many) look exactly as each page painted alone.
    void pagesPaintedInTurnLookAsAlone()
    {
        std::vector<Page> pages;
        for (int n = 0; n < 6; ++n) {
            Page p;
            p.number = n + 1;
            Canvas c(p, {0, 0});
            for (int i = 0; i < 12; ++i) {
                Font f;
                f.points = 6 + (n * 12 + i) % 40 * 0.25;   // 40 sizes: the kept fonts are let go
                f.bold = (i + n) % 3 == 0;
                c.text(2, 2 + i * 4, i % 2 ? 30 : 0, 4, QStringLiteral("Žito %1 Ćć 12.345,67").arg(i), f,
                       i % 4 == 1 ? Qt::AlignRight : Qt::AlignLeft, i == 5 ? Qt::blue : Qt::black);
            }
            c.line(2, 52, 60, 52);
            c.text(2, 54, 10, 4, QStringLiteral("preširok tekst za kutiju"), Font{});   // shrunk and cut
            pages.push_back(p);
        }
        const double dpi = 150, px = dpi / 25.4;
        QImage inTurn(int(70 * px), int(62 * px), QImage::Format_RGB32), alone(inTurn.size(), QImage::Format_RGB32);
        QPainter turn(&inTurn);
        PagePainter painter(turn, PageSetup{}, dpi);
        for (const Page& p : pages) {
            inTurn.fill(Qt::white);
            painter.paint(p);
            alone.fill(Qt::white);
            QPainter single(&alone);
            paintPage(single, p, PageSetup{}, dpi);
            single.end();
            QVERIFY2(inTurn == alone, qPrintable(QStringLiteral("page %1").arg(p.number)));
        }
    }

    // Landscape turns the paper; fanfold is 8.5 x 12 inches in either unit; the PDF's pages have
    // the layout's paper.
    void paper()
    {
        const std::vector<std::pair<PageSetup, QString>> papers = {
            {{Paper::A4, QPageLayout::Landscape, Unit::Millimetre}, QStringLiteral("842 x 595 pts")},
            {{Paper::Fanfold12, QPageLayout::Portrait, Unit::Mil}, QStringLiteral("612 x 864 pts")},
        };
        if (!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
            for (const auto& [setup, size] : papers) {
                Page p;
                p.number = 1;
                Canvas(p, {0, 0}).box(0, 0, setup.size().width(), setup.size().height());
                const QString file = m_dir->filePath(QStringLiteral("paper.pdf"));
                QVERIFY(writePdf(file, setup, {p}, PdfInfo{}));
                QProcess info;
                info.start(QStringLiteral("pdfinfo"), {file});
                QVERIFY(info.waitForFinished());
                const QString out = QString::fromUtf8(info.readAllStandardOutput());
                QVERIFY2(out.contains(size), qPrintable(out));
            }
        }
        PageSetup a4{Paper::A4, QPageLayout::Landscape, Unit::Millimetre};
        QCOMPARE(a4.size(), QSizeF(297, 210));
        PageSetup fan{Paper::Fanfold12, QPageLayout::Portrait, Unit::Mil};
        QCOMPARE(fan.size(), QSizeF(8500, 12000));
        QCOMPARE(printFamily(QStringLiteral("Arial")), QStringLiteral("Liberation Sans"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
