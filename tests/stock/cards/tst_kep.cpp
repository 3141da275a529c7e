// The turnover-book window and its print, as the operator meets them: the menu's procedure asks
// for the period, the book is built behind "KEPU KNJIGA ...", the list shows the period's lines
// with exact totals and follows a query, the print carries the query over whole, leaves the zero
// lines out and carries its sums from page to page; the book's file lives exactly as long as the
// window, also when the build is cancelled or fails.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <sqlite3.h>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "platform/report/outputs.h"
#include "platform/report/preview.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/cards/kep.h"
#include "stock/cards/turnoverbook.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "tests/fixtures/bookrecount.h"
#include "tests/fixtures/busyyear.h"
#include "tests/fixtures/pagecheck.h"
#include "tests/fixtures/totalsunder.h"

using namespace mdtest;
using namespace odv::stock;
using odv::report::Element;
using odv::report::Page;

namespace {

const QDate kFrom(2026, 3, 1);
const QDate kTo(2026, 3, 31);

struct Weighing {
    int broj;
    QDate date;
    const char* crop;
    const char* dp;
    const char* partner;
    const char* jusneto;
    uint8_t status = 0;
    int bruto = 30000;   // both weights taken unless a line says otherwise
    int tara = 10000;
};

// A working folder with crops at their prices, partners with their places, a location and a
// scratch folder for the books.
struct Book : WeighedFolder {
    QString scratch;

    Book()
    {
        scratch = dir.filePath(QStringLiteral("TEMP"));
        QDir(dir.path()).mkpath(QStringLiteral("TEMP"));
        globals() = Globals{};
        globals().scratchFolder = scratch;
        globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
        globals().OdDatuma = dayNumber(2026, 1, 1);
        globals().DoDatuma = dayNumber(2026, 12, 31);
        store::Table& kul = open(tables().KUL);
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
        QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
        rec<Kulture>(kul).CENA = 25.5;
        QCOMPARE(kul.put(), store::Status::Ok);
        crop("SOJA", QStringLiteral("Soja"), 40);
        crop("KUK", QStringLiteral("Kukuruz"), 0);
        crop("ZOB", QStringLiteral("Zob"), 0.1);
        placedPartner("P1", QStringLiteral("Agro Plod"), QStringLiteral("Novi Sad"));
        placedPartner("P2", QStringLiteral("Žitoprodukt"), QStringLiteral("Čačak"));
    }

    void crop(const char* code, const QString& name, double price)
    {
        store::Table& t = open(tables().KUL);
        t.clearBuffer();
        rec<Kulture>(t).SH_KUL = QString::fromLatin1(code);
        rec<Kulture>(t).NAZIV = name;
        rec<Kulture>(t).CENA = price;
        QCOMPARE(t.add(), store::Status::Ok);
    }
    void placedPartner(const char* code, const QString& name, const QString& place)
    {
        store::Table& t = open(tables().KOM);
        t.clearBuffer();
        rec<Komit>(t).SH_KOM = QString::fromLatin1(code);
        rec<Komit>(t).NAZIV = name;
        rec<Komit>(t).MESTO = place;
        QCOMPARE(t.add(), store::Status::Ok);
    }
    void add(const std::vector<Weighing>& ws)
    {
        store::Table& odv = open(tables().ODV);
        store::Transaction tx(odv);
        for (const Weighing& w : ws) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.BROJ = w.broj;
            o.DATUM = dayNumber(w.date);
            o.SH_KUL = QString::fromLatin1(w.crop);
            o.DP = QString::fromLatin1(w.dp);
            o.VLASNIK = QStringLiteral("P1");
            o.DOVEZAO = QString::fromLatin1(w.partner);
            o.JUSNETO = *Decimal::parse(QString::fromLatin1(w.jusneto));
            o.STATUS = w.status;
            o.BRUTO = Decimal::fromInt(w.bruto);
            o.TARA = Decimal::fromInt(w.tara);
            QCOMPARE(odv.add(false), store::Status::Ok);
        }
        QVERIFY(tx.commit());
    }
    QStringList scratchFiles() const { return QDir(scratch).entryList(QDir::Files); }
};

// The month of the fixture: every kind of line, and what makes none.
void seed(Book& b)
{
    b.location(QStringLiteral("L2"), QStringLiteral("Magacin Šid"));
    b.location(QStringLiteral("L1"), QStringLiteral("Silos Čenej"));
    b.add({
        {2, QDate(2026, 3, 2), "SOJA", "Izlaz", "P2", "500"},      // credit 20000.00
        {1, QDate(2026, 3, 2), "PSE", "Ulaz", "P1", "1000"},       // debit 25500.00, first: same day, lower number
        {3, QDate(2026, 3, 5), "PSE", "", "P1", "200"},            // blank direction: credit 5100.00
        {4, QDate(2026, 3, 5), "PSE", "Ulaz", "P1", "0"},          // no line
        {5, QDate(2026, 3, 6), "KUK", "Ulaz", "P2", "300"},        // price 0: listed, not printed
        {6, QDate(2026, 3, 7), "PSE", "Ulaz", "P2", "-100"},       // debit -2550.00
        {7, QDate(2026, 2, 27), "PSE", "Ulaz", "P1", "100"},       // before the period
        {8, QDate(2026, 4, 1), "PSE", "Ulaz", "P1", "100"},        // after it
        {9, QDate(2026, 3, 10), "SOJA", "Ulaz", "P1", "12.35", 1}, // rejected load: debit 494.00
        // Trucks still on the yard, their standard-quality net worked out from the first weight:
        // no line, no number, in the list, the print and the totals alike.
        {10, QDate(2026, 3, 11), "PSE", "Ulaz", "P2", "28184", 0, 28184, 0},
        {11, QDate(2026, 3, 11), "SOJA", "Izlaz", "P1", "12380", 0, 0, 12380},
        {12, QDate(2026, 3, 12), "PSE", "Ulaz", "P1", "31040", 1, 31040, 0},  // turned away before its tare
    });
}

report::PreviewWindow* previewOf(Context& ctx)
{
    for (int i = 0; i < 500; ++i) {
        if (auto* p = qobject_cast<report::PreviewWindow*>(ctx.activeWindow())) return p;
        QTest::qWait(10);
    }
    return nullptr;
}

// Every text of every page of the preview.
QStringList previewTexts(report::PreviewWindow* p)
{
    QStringList out;
    for (int i = 0; i < p->pageCount(); ++i)
        for (const Element& e : p->pages().page(i).elements)
            if (e.kind == Element::Kind::Text && !e.text.isEmpty()) out << e.text;
    return out;
}

QStringList descriptionsOf(const QStringList& texts)
{
    QStringList out;
    for (const QString& t : texts)
        if (t.size() > 6 && t.at(5) == QLatin1Char('-') && t.left(5).toInt() > 0) out << t;
    return out;
}

// Answers the period dialog as the operator does: types both dates and presses OK (or Cancel).
void answerPeriod(Context& ctx, const QDate& from, const QDate& to, bool ok = true)
{
    frame::UnosPerioda* dlg = nullptr;
    for (int i = 0; i < 200 && !dlg; ++i) {
        dlg = qobject_cast<frame::UnosPerioda*>(ctx.activeWindow());
        if (!dlg) QTest::qWait(5);
    }
    QVERIFY(dlg);
    const Picture d5(QStringLiteral("@d5"));
    for (auto [field, date] : {std::pair{dlg->fromField(), from}, std::pair{dlg->toField(), to}}) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, d5.formatDate(dayNumber(date)));
    }
    QTest::mouseClick(ok ? dlg->okButton() : dlg->cancelButton(), Qt::LeftButton);
}

BrowseKEP* openedBook(Context& ctx)
{
    BrowseKEP* w = nullptr;
    for (int i = 0; i < 2000 && !(w && w->isVisible()); ++i) {
        w = qobject_cast<BrowseKEP*>(ctx.activeWindow());
        if (!(w && w->isVisible())) QTest::qWait(10);
    }
    return w && w->isVisible() ? w : nullptr;
}

ui::ProgressWindow* progressShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ui::ProgressWindow*>(w); p && p->isVisible()) return p;
    return nullptr;
}

// Another program holding a file exclusively, until release().
struct FileHold {
    sqlite3* db = nullptr;
    explicit FileHold(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    void release()
    {
        if (!db) return;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~FileHold() { release(); }
};

// The sums a page footer shows: the texts under the two amount columns at the footer's line.
std::pair<QString, QString> footerSums(const Page& p)
{
    QString debit, credit;
    for (const Element& e : p.elements) {
        if (e.kind != Element::Kind::Text || std::abs(e.rect.y() - 274) > 0.01) continue;
        if (std::abs(e.rect.x() - (6 + 137)) < 0.01) debit = e.text;
        if (std::abs(e.rect.x() - (6 + 166)) < 0.01) credit = e.text;
    }
    return {debit, credit};
}

} // namespace

class TestKep : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerTurnoverBookProcedures(); }
    void cleanup()
    {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The book from the menu's procedure: the period's lines in date and number order with their
    // descriptions and exact totals, the list following a query and a period changed elsewhere,
    // the print (the query handed over whole, zero lines left out, the closing sums), its PDF,
    // and the file gone when the window closes.
    void bookFromTheMenu()
    {
        Book b;
        seed(b);
        ScopedRecorder msgs;
        QVERIFY(ProcedureRegistry::contains(QStringLiteral("BrowseKEP")));
        QVERIFY(ProcedureRegistry::contains(QStringLiteral("IspisTKnjige")));
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseKEP"));
        QVERIFY(ctx);
        QPointer<Context> alive(ctx);
        answerPeriod(*ctx, kFrom, kTo);
        BrowseKEP* w = openedBook(*ctx);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("KEP OBRAZAC "));
        QCOMPARE(dateOf(globals().OdDatuma), kFrom);
        const QString file = w->bookFile();
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("zzz_tmptk_")));
        QCOMPARE(b.scratchFiles().size(), 2);  // the book, and the lock its owner holds while it lives

        QCOMPARE(codes(w), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QVERIFY(highlight(w, QStringLiteral("1")));
        QCOMPARE(w->model().currentRow()->texts.value(2).trimmed(), QStringLiteral("00001-Pšenica,Agro Plod,Novi Sad"));
        QCOMPARE(w->model().currentRow()->texts.value(3).trimmed(), QStringLiteral("25,500.00"));
        QCOMPARE(w->model().currentRow()->texts.value(4).trimmed(), QString());
        QVERIFY(highlight(w, QStringLiteral("4")));
        QCOMPARE(w->model().currentRow()->texts.value(2).trimmed(), QStringLiteral("00005-Kukuruz,Žitoprodukt,Čačak"));
        QCOMPARE(w->model().currentRow()->texts.value(3).trimmed(), QString());
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("23,444.00"));
        QCOMPARE(w->creditDisplay()->text(), QStringLiteral("25,100.00"));
        // The balance and the payments on the line below, under the debits and the credits.
        QCOMPARE(test::headingsOverTotals(w, {w->debitDisplay(), w->creditDisplay(), w->balanceDisplay(), w->paymentsDisplay()}),
                 (QStringList{"Zaduženje", "Razduženje", "Zaduženje", "Razduženje"}));
        QVERIFY(w->balanceDisplay()->mapTo(w, QPoint(0, 0)).y() > w->debitDisplay()->mapTo(w, QPoint(0, 0)).y());
        QVERIFY(test::cutFigures(w).isEmpty());
        if (!qEnvironmentVariableIsEmpty("KEP_SHOT")) {
            // Scrolled to the amounts.
            w->view()->horizontalScrollBar()->setValue(w->view()->horizontalScrollBar()->maximum());
            QCoreApplication::processEvents();
            w->outerWindow()->grab().save(qEnvironmentVariable("KEP_SHOT"));
            w->view()->horizontalScrollBar()->setValue(0);
        }
        QCOMPARE(w->balanceDisplay()->text(), QStringLiteral("-1,656.00"));
        QCOMPARE(w->paymentsDisplay()->text(), QStringLiteral("0.00"));

        // A period changed in another window hides the lines outside it; the book stays.
        globals().DoDatuma = dayNumber(2026, 3, 5);
        w->refresh();
        QCOMPARE(codes(w), (QStringList{"1", "2", "3"}));
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("25,500.00"));
        globals().DoDatuma = dayNumber(kTo);
        w->refresh();

        // "&UPIT": a query longer than 1,024 characters in its kept form, whose last condition
        // keeps the debits only: the list and the print both follow all of it.
        QCOMPARE(w->queryButton()->text(), QStringLiteral("&UPIT"));
        QTest::mouseClick(w->queryButton(), Qt::LeftButton);
        QueryWindow* qw = nullptr;
        QTRY_VERIFY((qw = qobject_cast<QueryWindow*>(ctx->activeWindow())));
        qw->operatorBox(2)->setCurrentIndex(QueryCondition::NotEqual);
        QTest::keyClicks(qw->valueEntry(2), QString(1100, QLatin1Char('A')));
        qw->operatorBox(3)->setCurrentIndex(QueryCondition::Greater);
        QTest::keyClicks(qw->valueEntry(3), QStringLiteral("0"));
        QTest::mouseClick(qw->okButton(), Qt::LeftButton);
        QTRY_VERIFY(ctx->activeWindow() == w);
        QCOMPARE(currentQuery(*w).conditions().size(), size_t(2));
        QVERIFY(currentQuery(*w).toText(w->columns()).size() > 1024);
        QCOMPARE(codes(w), (QStringList{"1", "6"}));
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("25,994.00"));
        QCOMPARE(w->creditDisplay()->text(), QStringLiteral("0.00"));

        QVERIFY(w->printButton()->isEnabled());
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        report::PreviewWindow* p = previewOf(*ctx);
        QVERIFY(p);
        QVERIFY(globals().UpitFilter2.isEmpty());
        QCOMPARE(descriptionsOf(previewTexts(p)),
                 (QStringList{"00001-Pšenica,Agro Plod,Novi Sad", "00009-Soja,Agro Plod,Novi Sad"}));
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(ctx->activeWindow() == w);

        // The whole book: the zero line is listed but not printed; the sums close it.
        applyQuery(*w, Query());
        QCOMPARE(codes(w).size(), 6);
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        p = previewOf(*ctx);
        QVERIFY(p);
        QCOMPARE(p->pageCount(), 1);
        const Page page = p->pages().page(0);
        const QStringList texts = previewTexts(p);
        QCOMPARE(descriptionsOf(texts), (QStringList{"00001-Pšenica,Agro Plod,Novi Sad", "00002-Soja,Žitoprodukt,Čačak",
                                                      "00003-Pšenica,Agro Plod,Novi Sad", "00006-Pšenica,Žitoprodukt,Čačak",
                                                      "00009-Soja,Agro Plod,Novi Sad"}));
        for (const QString& t : {QStringLiteral("KNJIGA EVIDENCIJE PROMETA ZA 2026.GODINU"), QStringLiteral("obrazac KEP"),
                                 QStringLiteral("Silos Čenej"), QStringLiteral("Silos Ravnica d.o.o."), QStringLiteral("SALDO:"),
                                 QStringLiteral("-1,656.00"), QStringLiteral("23,444.00"), QStringLiteral("25,100.00"),
                                 QStringLiteral("-2,550.00"), QStringLiteral("Strana 1"), QStringLiteral("01/03/26"),
                                 QStringLiteral("31/03/26")})
            QVERIFY2(texts.contains(t), qPrintable(t));
        QVERIFY(!texts.contains(QStringLiteral("00005-Kukuruz,Žitoprodukt,Čačak")));
        // The footer's running sums on the one page equal the closing ones.
        QCOMPARE(footerSums(page), (std::pair<QString, QString>{"23,444.00", "25,100.00"}));
        const QStringList cut = test::cutTexts(page, {});
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        const QStringList clash = test::overlaps(page, {});
        QVERIFY2(clash.isEmpty(), qPrintable(clash.join(QStringLiteral(" | "))));

        // Its PDF, read back.
        const QString pdf = b.dir.filePath(QStringLiteral("kep.pdf"));
        const auto chooser = report::PreviewWindow::pdfFileChooser();
        report::PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
        QTest::mouseClick(p->pdfButton(), Qt::LeftButton);
        QTRY_COMPARE(p->printed(), 1);
        report::PreviewWindow::pdfFileChooser() = chooser;
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString text = test::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            for (const QString& t : {QStringLiteral("KNJIGA EVIDENCIJE PROMETA ZA 2026.GODINU"),
                                     QStringLiteral("00002-Soja,Žitoprodukt,Čačak"), QStringLiteral("Razduženje"),
                                     QStringLiteral("knjiženja"), QStringLiteral("OPIS EVIDENTIRANE PROMENE")})
                QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" in ") + text));
            const QString info = test::run(QStringLiteral("pdfinfo"), {pdf});
            QVERIFY2(info.contains(QStringLiteral("Creator:         knj")), qPrintable(info));
            const QString meta = test::run(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf});
            QVERIFY2(meta.contains(QStringLiteral("<pdf:Producer>IspisTKnjige</pdf:Producer>")), qPrintable(meta));
            const QString look = qEnvironmentVariable("ODV_REPORT_PNG");
            if (!look.isEmpty())
                test::run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), pdf,
                                                       QDir(look).filePath(QStringLiteral("kep"))});
        }
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(ctx->activeWindow() == w);

        QTest::mouseClick(w->button(ListWindow::CloseButton), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QVERIFY(b.scratchFiles().isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    // A book of several pages: each page footer carries the exact sum of every line printed up
    // to the end of its page, the last one equals the closing sums; line numbers and page numbers
    // beyond the form's widths print whole; the title's year is that of the period's end.
    void runningSumsAcrossPages()
    {
        Book b;
        std::vector<Weighing> ws;
        // 1.005 a line (10.05 kg at 0.10): a sum in floating point falls short of every half.
        for (int i = 1; i <= 101; ++i)
            ws.push_back({i, QDate(2025, 12, 20).addDays(i % 20), "ZOB", i % 3 ? "Ulaz" : "Izlaz", "P1", "10.05"});
        b.add(ws);
        const QString path = newTurnoverBookName(b.scratch);
        const TurnoverBookResult built =
            buildTurnoverBook(b.session, path, dayNumber(2025, 12, 15), dayNumber(2026, 1, 15));
        QCOMPARE(built.status, store::Status::Ok);
        QCOMPARE(built.lines, 101);
        {
            // A line number of a very busy year.
            store::Table& t = b.open(tables().TKN);
            t.clearBuffer();
            rec<TKnjiga>(t).RB = 1234567;
            rec<TKnjiga>(t).DATUM = dayNumber(2026, 1, 15);
            rec<TKnjiga>(t).OPIS = QStringLiteral("99999-Zob,Agro Plod,Novi Sad");
            rec<TKnjiga>(t).ZADUZENJE = 1.005;
            QCOMPARE(t.add(), store::Status::Ok);
            t.close();
        }
        globals().OdDatuma = dayNumber(2025, 12, 15);
        globals().DoDatuma = dayNumber(2026, 1, 15);
        Context ctx;
        ctx.table(tables().TKN).setFileName(path);
        const auto r = turnoverBookReport(ctx, QString());
        const report::Rendered out = report::render(r->layout, *r->source);
        QCOMPARE(out.state, report::ReportEngine::State::Done);
        QCOMPARE(out.records, qint64(102));
        QVERIFY(out.pages.size() >= 3);

        Decimal debit, credit;
        const Decimal each = Decimal::fromUnits(1005, 3);
        const Picture sum(QStringLiteral("@n-15.2b"));
        QStringList all;
        for (const Page& page : out.pages) {
            for (const Element& e : page.elements) {
                if (e.kind != Element::Kind::Text || e.rect.y() < 56 || e.rect.y() > 270) continue;
                all << e.text;
                // A detail line's description: count its amount on its side.
                if (e.text.size() > 6 && e.text.at(5) == QLatin1Char('-')) {
                    const int broj = e.text.left(5).toInt();
                    (broj == 99999 || broj % 3 ? debit : credit) += each;
                }
            }
            QCOMPARE(footerSums(page), (std::pair<QString, QString>{sum.format(debit.rounded(2)).trimmed(),
                                                                    sum.format(credit.rounded(2)).trimmed()}));
            QVERIFY(test::cutTexts(page, r->layout.setup).isEmpty());
        }
        // 69 debits and 33 credits of 1.005, each sum rounded once, halves away from zero.
        QCOMPARE(debit, Decimal::fromUnits(69345, 3));
        QCOMPARE(credit, Decimal::fromUnits(33165, 3));
        QCOMPARE(footerSums(out.pages.back()), (std::pair<QString, QString>{"69.35", "33.17"}));
        // The closing band: the saldo, then the debit and credit sums.
        QVERIFY(all.contains(QStringLiteral("SALDO:")));
        QVERIFY(all.contains(QStringLiteral("36.18")));
        QCOMPARE(all.count(QStringLiteral("69.35")), 1);
        QVERIFY(all.contains(QStringLiteral("1234567")));
        QVERIFY(all.contains(QStringLiteral("101")));
        const QString first = report::textDump(out.pages.front(), r->layout.setup);
        QVERIFY2(first.contains(QStringLiteral("KNJIGA EVIDENCIJE PROMETA ZA 2026.GODINU")), qPrintable(first));
        // With no location the place stays blank.
        QVERIFY(!first.contains(QStringLiteral("Čenej")));
        QVERIFY(removeTurnoverBook(ctx.session(), path));
    }

    // The book maximised in the frame 1,280 pixels wide, with a busy year's amounts (lines up to
    // what their picture holds, sums past a billion dinars): every amount and every sum under the
    // columns is whole in sight as it stands, the description giving up the few pixels the figures
    // need; restored, the description has its designed width again. KEP_MAX_SHOT names a file
    // for the maximised window's picture.
    void maximisedBookShowsFiguresWhole()
    {
        Book b;
        std::vector<Weighing> ws;
        for (int i = 0; i < 24; ++i)   // 99,999,999.81 dinars a line (3,921,568.62 kg at 25.50)
            ws.push_back({i + 1, QDate(2026, 3, 1 + i), "PSE", i % 2 ? "Izlaz" : "Ulaz", i % 3 ? "P1" : "P2", "3921568.62"});
        b.add(ws);
        ScopedRecorder msgs;
        frame::Main frame;
        environment().mdiArea = frame.mdiArea();
        struct Reset {
            ~Reset() { environment().mdiArea = nullptr; }
        } reset;
        frame.resize(1280, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        Context* ctx = frame.startProcedure(QStringLiteral("BrowseKEP"));
        QVERIFY(ctx);
        QPointer<Context> alive(ctx);
        answerPeriod(*ctx, kFrom, kTo);
        BrowseKEP* w = openedBook(*ctx);
        QVERIFY(w);
        QVERIFY(test::totalsShown(w));
        QHeaderView* h = w->view()->horizontalHeader();
        const int opis = h->sectionSize(2);
        w->outerWindow()->showMaximized();
        QTRY_VERIFY(w->outerWindow()->isMaximized());
        QTest::qWait(50);
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("1,199,999,997.72"));
        QCOMPARE(w->model().rows().front().texts.value(3).trimmed(), QStringLiteral("99,999,999.81"));
        if (!qEnvironmentVariableIsEmpty("KEP_MAX_SHOT")) frame.grab().save(qEnvironmentVariable("KEP_MAX_SHOT"));
        QVERIFY2(test::cutFigures(w).isEmpty(), qPrintable(test::cutFigures(w).join(QLatin1Char('|'))));
        const QStringList hidden = test::figuresOutOfSight(w, true);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('|'))));
        QVERIFY(h->sectionSize(2) < opis);

        w->outerWindow()->showNormal();
        QTRY_VERIFY(!w->outerWindow()->isMaximized());
        QTRY_COMPARE(h->sectionSize(2), opis);
        w->closePressed();
        QTRY_VERIFY(!alive);
        QVERIFY(msgs->messages().empty());
    }

    // A busy year's book (a large silo's year with order items booked at the largest net a
    // weighing holds): every amount, page-footer and closing sum prints whole, far past a billion
    // dinars, and nothing is cut. BUSY_YEAR_ROWS sets the weighings (3,000 by default),
    // BUSY_YEAR_PDF a file to keep the PDF in.
    void busyYearSumsPrintWhole()
    {
        Book b;
        const int rows = qEnvironmentVariableIsSet("BUSY_YEAR_ROWS") ? qEnvironmentVariableIntValue("BUSY_YEAR_ROWS") : 3000;
        QVERIFY(test::fillBusyYear(b.dir.path(), rows, 12));
        const QString path = newTurnoverBookName(b.scratch);
        const TurnoverBookResult built = buildTurnoverBook(b.session, path, test::busyYearFirstDay(), test::busyYearLastDay());
        QCOMPARE(built.status, store::Status::Ok);
        QVERIFY(built.lines > rows * 9 / 10);
        globals().OdDatuma = test::busyYearFirstDay();
        globals().DoDatuma = test::busyYearLastDay();

        // The closing sums as they must read: exact sums of the printed lines, rounded once.
        Decimal debit, credit;
        {
            store::Table& t = b.open(tables().TKN);
            t.setFileName(path);
            QVERIFY(t.open());
            store::Cursor c(t, TKN_Po_RB);
            c.setStart();
            while (c.next() == store::Status::Ok) {
                debit += Decimal::fromDouble(rec<TKnjiga>(t).ZADUZENJE, 8);
                credit += Decimal::fromDouble(rec<TKnjiga>(t).RAZDUZENJE, 8);
            }
            t.close();
        }
        QVERIFY(debit > Decimal::fromInt(100000000000LL));   // far past what 15 characters hold
        const auto grouped = [](const Decimal& v) {
            QString digits = v.rounded(2).toString();
            for (qsizetype at = digits.indexOf(QLatin1Char('.')) - 3; at > (digits.startsWith(QLatin1Char('-')) ? 1 : 0); at -= 3)
                digits.insert(at, QLatin1Char(','));
            return digits;
        };

        Context ctx;
        ctx.table(tables().TKN).setFileName(path);
        const auto r = turnoverBookReport(ctx, QString());
        const report::Rendered out = report::render(r->layout, *r->source);
        QCOMPARE(out.state, report::ReportEngine::State::Done);
        for (const Page& page : out.pages) {
            const QStringList cut = test::cutTexts(page, r->layout.setup);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
        }
        QCOMPARE(footerSums(out.pages.back()), (std::pair<QString, QString>{grouped(debit), grouped(credit)}));

        const QString pdf = qEnvironmentVariableIsSet("BUSY_YEAR_PDF") ? qEnvironmentVariable("BUSY_YEAR_PDF")
                                                                      : b.dir.filePath(QStringLiteral("knjiga.pdf"));
        QString error;
        QVERIFY2(report::writePdf(pdf, r->layout.setup, out.pages, turnoverBookPdfInfo(), &error), qPrintable(error));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils not installed");
        const QString text = test::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("SALDO:")));
        QVERIFY2(text.contains(grouped(debit)), qPrintable(grouped(debit)));
        QVERIFY2(text.contains(grouped(debit - credit)), qPrintable(grouped(debit - credit)));
        QVERIFY2(!text.contains(QLatin1Char('#')), qPrintable(text.mid(text.indexOf(QLatin1Char('#')) - 300, 400)));
        QVERIFY(removeTurnoverBook(ctx.session(), path));
    }

    // The printed book held to a recount of the weighings by plain SQL: every line number of the
    // book and of the print, every printed amount, each page footer's running sums and the
    // closing sums. Trucks on the yard and loads turned away before their second weight make no
    // line and take no number; order items booked without weighing do. A month like the demo's,
    // and a busy year (BUSY_YEAR_ROWS weighings, 3,000 by default, about one in a hundred with
    // its tare still to take, and order items at the largest net).
    void printedBookHoldsToARecount_data()
    {
        QTest::addColumn<int>("busyRows");
        QTest::newRow("a month with trucks on the yard") << 0;
        QTest::newRow("a busy year")
            << (qEnvironmentVariableIsSet("BUSY_YEAR_ROWS") ? qEnvironmentVariableIntValue("BUSY_YEAR_ROWS") : 3000);
    }
    void printedBookHoldsToARecount()
    {
        QFETCH(int, busyRows);
        Book b;
        DayNumber from = dayNumber(kFrom), to = dayNumber(kTo);
        if (busyRows == 0) {
            seed(b);
        } else {
            QVERIFY(test::fillBusyYear(b.dir.path(), busyRows, 12));
            from = test::busyYearFirstDay();
            to = test::busyYearLastDay();
        }
        const QString odvFile = b.open(tables().ODV).path();
        const QString kulFile = b.open(tables().KUL).path();
        b.session.closeAll();
        const std::vector<test::RecountedLine> expected = test::recountBook(odvFile, kulFile, from, to);
        QVERIFY(!expected.empty());
        if (busyRows == 0) {
            // 1, 2, 3, 5, 6 and 9; none of the yard's.
            QCOMPARE(expected.size(), size_t(6));
            QCOMPARE(expected.back().broj, 9);
        }

        const QString path = newTurnoverBookName(b.scratch);
        const TurnoverBookResult built = buildTurnoverBook(b.session, path, from, to);
        QCOMPARE(built.status, store::Status::Ok);
        QCOMPARE(built.lines, int(expected.size()));
        {
            store::Table& t = b.open(tables().TKN);
            t.setFileName(path);
            QVERIFY(t.open());
            store::Cursor c(t, TKN_Po_RB);
            c.setStart();
            size_t i = 0;
            for (; c.next() == store::Status::Ok; ++i) {
                const TKnjiga& l = rec<TKnjiga>(t);
                QVERIFY(i < expected.size());
                const test::RecountedLine& e = expected[i];
                QCOMPARE(l.RB, e.rb);
                QVERIFY2(l.OPIS.startsWith(QString::number(e.broj).rightJustified(5, QLatin1Char('0')) + QLatin1Char('-')),
                         qPrintable(l.OPIS));
                QCOMPARE(Decimal::fromDouble(l.ZADUZENJE, 8).rounded(2), e.debit.rounded(2));
                QCOMPARE(Decimal::fromDouble(l.RAZDUZENJE, 8).rounded(2), e.credit.rounded(2));
            }
            QCOMPARE(i, expected.size());
            t.close();
        }

        // The print: the lines with an amount, numbered as in the book; each footer the exact sums
        // of every line printed up to its page's end, rounded once.
        globals().OdDatuma = from;
        globals().DoDatuma = to;
        Context ctx;
        ctx.table(tables().TKN).setFileName(path);
        const auto r = turnoverBookReport(ctx, QString());
        const report::Rendered out = report::render(r->layout, *r->source);
        QCOMPARE(out.state, report::ReportEngine::State::Done);
        Decimal debit, credit;
        test::checkPrintedBook(expected, int(out.pages.size()), [&](int p) -> const report::Page& { return out.pages[size_t(p)]; },
                               &debit, &credit);
        if (QTest::currentTestFailed()) return;
        const QString closing = report::textDump(out.pages.back(), r->layout.setup);
        QVERIFY2(closing.contains(test::bookAmount(debit - credit, false)), qPrintable(test::bookAmount(debit - credit, false)));
        if (busyRows > 0) qInfo("%zu lines, %zu pages", expected.size(), out.pages.size());
        QVERIFY(removeTurnoverBook(ctx.session(), path));
    }

    // Another program commits to the book's file while the list's totals are read over its
    // pages (the book's list sums on the event loop, never on a worker): the pass reads again and
    // shows the book as it stands after the commit, never lines read before it summed with lines
    // read after it.
    void listTotalsUnderACommittingWriter()
    {
        Book b;
        std::vector<Weighing> ws;
        for (int i = 1; i <= 1500; ++i) ws.push_back({i, QDate(2026, 3, 1 + i % 28), "PSE", "Ulaz", "P1", "100"});
        b.add(ws);
        ScopedRecorder msgs;
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseKEP"));
        QVERIFY(ctx);
        answerPeriod(*ctx, kFrom, kTo);
        QPointer<BrowseKEP> w = openedBook(*ctx);
        QVERIFY(w);
        QVERIFY(test::totalsShown(w));
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("3,825,000.00"));   // 1,500 lines of 2,550.00

        // After a page of the pass: the first line's debit raised by 1,000.00 in one commit.
        int commits = 0;
        store::setBetweenPages([&](store::Table& read) {
            if (commits || !w || read.decl().name != tables().TKN->name || !w->model().passRunning()) return;
            sqlite3* db = nullptr;
            if (sqlite3_open(read.path().toUtf8().constData(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "UPDATE data SET ZADUZENJE = ZADUZENJE + 1000 WHERE RB = 1", nullptr, nullptr, nullptr) == SQLITE_OK)
                ++commits;
            sqlite3_close(db);
        });
        struct Unhook {
            ~Unhook() { store::setBetweenPages(nullptr); }
        } unhook;
        w->refresh();
        QVERIFY(test::totalsShown(w));
        QCOMPARE(commits, 1);
        QVERIFY(w->totalsComplete());
        QCOMPARE(w->debitDisplay()->text(), QStringLiteral("3,826,000.00"));
        QCOMPARE(w->balanceDisplay()->text(), QStringLiteral("3,826,000.00"));
        QVERIFY(msgs->messages().empty());
        w->closePressed();
        QTRY_VERIFY(!w);
    }

    // The window closed while its book is still being built (the program closing it): the build
    // stops, no list opens and the file is gone.
    void closedWhileBuilding()
    {
        Book b;
        seed(b);
        const QString odvPath = b.session.table(tables().ODV).path();
        b.session.closeAll();
        ScopedRecorder msgs;
        FileHold hold(odvPath);
        Started<BrowseKEP> s;
        answerPeriod(s.ctx, kFrom, kTo);
        QTRY_VERIFY(progressShown());
        QCOMPARE(progressShown()->windowTitle(), QStringLiteral("KEPU KNJIGA ..."));
        QVERIFY(progressShown()->thermometer()->isVisible());
        QVERIFY(!progressShown()->cancelButton() || !progressShown()->cancelButton()->isVisible());
        static_cast<ProcedureWindow*>(s.window)->closeCancelled();  // as the frame closing down does
        hold.release();
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        settle();
        QVERIFY(!progressShown());
        QVERIFY(b.scratchFiles().isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    // A weighings file damaged past its first pages: no book is made of the weighings before the
    // damage (a read error is not the end of the data); the operator is told which file, and the
    // window leaves nothing behind.
    void aDamagedWeighingsFileMakesNoBook()
    {
        Book b;
        seed(b);
        std::vector<Weighing> more;
        for (int i = 0; i < 3000; ++i) more.push_back({100 + i, QDate(2026, 3, 1 + i % 28), "PSE", "Ulaz", "P1", "10"});
        b.add(more);
        const QString odvPath = b.session.table(tables().ODV).path();
        b.session.closeAll();
        {
            QFile file(odvPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(file.seek(size / 2));
            QVERIFY(file.write(QByteArray(int(size / 2 - 4096), '\xA5')) > 0);
        }
        ScopedRecorder msgs;
        Started<BrowseKEP> s;
        answerPeriod(s.ctx, kFrom, kTo);
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        settle();
        QCOMPARE(msgs->messages().size(), size_t(1));
        QVERIFY2(msgs->last()->text.startsWith(QStringLiteral("Knjiga evidencije prometa ne može da se napravi")),
                 qPrintable(msgs->last()->text));
        QVERIFY(msgs->last()->text.contains(odvPath));
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        QVERIFY(b.scratchFiles().isEmpty());
        QVERIFY(!progressShown());
    }

    // What stops the window before its list: a cancelled period (nothing made, nothing said), a
    // scratch folder that is missing, a line the book refuses. Each leaves no file behind and
    // the program goes on.
    void nothingLeftBehind_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("period cancelled") << "cancel" << QString();
        QTest::newRow("scratch folder missing") << "folder" << QStringLiteral("ne postoji");
        QTest::newRow("a refused line") << "line" << QStringLiteral("red 2 (odvaga 2) ne može da se upiše");
    }
    void nothingLeftBehind()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Book b;
        seed(b);
        if (what == QLatin1String("folder")) globals().scratchFolder = b.dir.filePath(QStringLiteral("nema"));
        if (what == QLatin1String("line")) {
            // A crop name written by another program, with a character the book cannot hold.
            const QString kulPath = b.session.table(tables().KUL).path();
            b.session.closeAll();
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(kulPath.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE data SET NAZIV = 'Soja \xe2\x98\x83' WHERE SH_KUL = 'SOJA'", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_changes(db), 1);
            sqlite3_close(db);
        }
        ScopedRecorder msgs;
        Started<BrowseKEP> s;
        answerPeriod(s.ctx, kFrom, kTo, what != QLatin1String("cancel"));
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        settle();
        QVERIFY(b.scratchFiles().isEmpty());
        QVERIFY(!progressShown());
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        if (message.isEmpty()) {
            QVERIFY(msgs->messages().empty());
        } else {
            QCOMPARE(msgs->messages().size(), size_t(1));
            QVERIFY2(msgs->last()->text.contains(message), qPrintable(msgs->last()->text));
            QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Knjiga evidencije prometa ne može da se napravi")));
        }
    }
};

QTEST_MAIN(TestKep)
#include "tst_kep.moc"
