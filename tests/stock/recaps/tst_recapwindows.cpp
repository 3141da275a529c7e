// The recaps as the operator meets them: a menu entry, the period dialog, the picker, the recap
// built behind its progress window, its rows and totals, its reports, and its work file gone
// when it closes.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QProcess>
#include <map>
#include <sqlite3.h>

#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "platform/report/preview.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/recaps/orderchoice.h"
#include "stock/recaps/recapreport.h"
#include "stock/recaps/recapwindow.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "tests/stock/recaps/recapfixture.h"
#include "tests/fixtures/totalsunder.h"
#include "tests/fixtures/busyyear.h"
#include "tests/fixtures/pagecheck.h"

using namespace mdtest;
using namespace odv::stock;
using odv::report::PreviewWindow;

namespace {

// The texts of report pages, one line per printed line (texts at one height, left to right).
QStringList printedLines(const odv::report::HeldPages& pages)
{
    QStringList out;
    for (int i = 0; i < pages.count(); ++i) {
        std::map<long, std::multimap<double, QString>> lines;
        for (const auto& e : pages.page(i).elements)
            if (e.kind == odv::report::Element::Kind::Text && !e.text.trimmed().isEmpty())
                lines[lround(e.rect.y() * 2)].emplace(e.rect.x(), e.text.trimmed());
        for (const auto& [y, texts] : lines) {
            QStringList l;
            for (const auto& [x, t] : texts) l << t;
            out << l.join(QLatin1Char(' '));
        }
    }
    return out;
}

QStringList totals(RecapWindow* w)
{
    QStringList out;
    for (QLabel* l : w->totalDisplays()) out << l->text();
    return out;
}

void typeDate(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    typeText(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

} // namespace

class TestRecapWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<WeighedFolder> m_folder;
    QString m_pdf;

    QStringList workFiles() const { return QDir(m_folder->dir.path()).entryList({QStringLiteral("TMP*")}, QDir::Files); }

    // Starts a menu entry, confirms the period 1-31 March 2025 and waits for the picker.
    RecapPicker* startPicker(const QString& procedure, Context*& ctx)
    {
        ctx = ProcedureRegistry::start(procedure);
        if (!ctx) return nullptr;
        auto* dlg = qobject_cast<odv::frame::UnosPerioda*>(ctx->activeWindow());
        if (!dlg) return nullptr;
        typeDate(dlg->fromField(), QStringLiteral("1.3.2025"));
        typeDate(dlg->toField(), QStringLiteral("31.3.2025"));
        dlg->okButton()->click();
        RecapPicker* picker = nullptr;
        (void)QTest::qWaitFor([&] { return (picker = qobject_cast<RecapPicker*>(ctx->activeWindow())) && picker->isOpen(); }, 5000);
        return picker;
    }

    // The picker's button on the highlighted code, then the recap once it is built and shown.
    RecapWindow* openRecap(Context* ctx, RecapPicker* picker, const QString& code)
    {
        if (!highlight(picker, code)) return nullptr;
        QTest::mouseClick(picker->openButton(), Qt::LeftButton);
        RecapWindow* w = nullptr;
        (void)QTest::qWaitFor([&] { return (w = qobject_cast<RecapWindow*>(ctx->activeWindow())) && w->isOpen(); }, 10000);
        return w;
    }

    // Presses a print button and reads the preview (the lines it prints; its first page as an
    // image at 100 dots per inch; a PDF file through the preview's PDF button); closes it again.
    struct Printed {
        QStringList lines;
        QImage firstPage;
        QString progressCaption;
    };
    // A report that asks for its order first gets the first one (Enter on the list).
    Printed print(Context* ctx, QPushButton* button, const QString& procedure, bool pdf = false,
                  const std::function<void(IzborRedosleda*)>& answer = {})
    {
        Printed out;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!recapOrders(procedure).isEmpty()) {
            IzborRedosleda* order = nullptr;
            if (!QTest::qWaitFor([&] { return (order = qobject_cast<IzborRedosleda*>(ctx->activeWindow())) && order->isOpen(); },
                                 5000)) {
                out.lines << QStringLiteral("no order window");
                return out;
            }
            if (answer)
                answer(order);
            else
                QTest::keyClick(order->list(), Qt::Key_Return);
        }
        PreviewWindow* preview = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    if (auto* p = qobject_cast<odv::ui::ProgressWindow*>(ctx->activeWindow())) out.progressCaption = p->windowTitle();
                    return (preview = qobject_cast<PreviewWindow*>(ctx->activeWindow())) != nullptr;
                },
                5000)) {
            out.lines << QStringLiteral("no preview");
            return out;
        }
        out.lines = printedLines(preview->pages());
        const odv::report::PageSetup setup = recapPageSetup(procedure);
        const QSizeF inches = setup.size() / setup.unitsPerInch();
        out.firstPage = QImage(int(inches.width() * 100), int(inches.height() * 100), QImage::Format_RGB32);
        out.firstPage.fill(Qt::white);
        {
            QPainter painter(&out.firstPage);
            odv::report::paintPage(painter, preview->pages().page(0), setup, 100);
        }
        if (pdf) {
            QTest::mouseClick(preview->pdfButton(), Qt::LeftButton);
            (void)QTest::qWaitFor([&] { return preview->printed() == 1; }, 5000);
        }
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        settle();
        return out;
    }

private slots:
    void initTestCase()
    {
        registerRecapProcedures();
        PreviewWindow::pdfFileChooser() = [this](QWidget*) -> QCoro::Task<QString> {
            const QString file = m_pdf;  // a copy: the member stays
            co_return file;
        };
    }

    void init()
    {
        m_folder = std::make_unique<WeighedFolder>();
        QVERIFY(recapfixture::write(m_folder->dir.path()));
        m_pdf = m_folder->dir.filePath(QStringLiteral("recap.pdf"));
        odv::globals().NAZIVFIRME = QStringLiteral("Silos Banat d.o.o.");
        odv::globals().ADRESA = QStringLiteral("Industrijska 4");
        odv::globals().MESTO = QStringLiteral("Zrenjanin");
    }
    // Every recap entry of the menu: period, picker, the recap's rows and totals, each of its
    // reports (body lines between the heading and the footer), and no work file once it closes.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("pickerCaption");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("totals");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("under");  // the heading over each total

        QTest::newRow("day per owner") << "IzborDanKulturaVlasni" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN"
                                       << QStringList{"K1", "K2", "K3"} << QStringList{"6,800", "30,000", "0", "36,800"}
                                       << QStringList{"K1 Prvi vlasnik 5,800 30,000 35,800", "K2 Drugi vlasnik 1,000 1,000",
                                                      "K3 Treći vlasnik 0 0", "6,800 30,000 0 36,800"}
            << QStringList{"PRETHODNO STANJE", "ULAZ", "IZLAZ", "STANJE"};
        QTest::newRow("owner per crop") << "RIzborKomitent" << "K1" << "KOMITENTI" << "STANJE VLASNIKA PO ARTIKLIMA"
                                        << QStringList{"KUK", "PSE"} << QStringList{}
                                        << QStringList{"KUK Kukuruz 5,000 0 5,000", "PSE Pšenica 39,800 4,000 35,800"}
            << QStringList{};
        QTest::newRow("crop per owner") << "RIzborKulture" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN"
                                        << QStringList{"K1", "K2", "K3"} << QStringList{"40,800", "4,000", "36,800", "39,000"}
                                        << QStringList{"K1 Prvi vlasnik 15.50 39,800 4,000 35,800", "K2 Drugi vlasnik 12.00 1,000 1,000",
                                                       "K3 Treći vlasnik 0", "15.41", "40,800 4,000 36,800"}
            << QStringList{"ULAZ", "IZLAZ", "STANJE", "Neto stanje"};
        QTest::newRow("crop per partner") << "RIzborKulturePredao" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN"
                                          << QStringList{"D1", "D2"} << QStringList{"40,800", "4,000", "36,800"}
                                          << QStringList{"D1 Prevoznik 10,800 4,000 6,800", "D2 Drugi prevoznik 30,000 30,000",
                                                         "40,800 4,000 36,800"}
                                          << QStringList{"ULAZ", "IZLAZ", "STANJE"};
        QTest::newRow("crop per owner and partner")
            << "RIzborKultureVP" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN" << QStringList{"K1", "K2", "K3"}
            << QStringList{"40,800", "4,000", "36,800"}
            << QStringList{"K1 Prvi vlasnik", "D1 Prevoznik 9,800 4,000 5,800", "D2 Drugi prevoznik 30,000 0 30,000",
                           "39,800 4,000 35,800", "K2 Drugi vlasnik", "D1 Prevoznik 1,000 0 1,000", "1,000 0 1,000",
                           "K3 Treći vlasnik", "D2 Drugi prevoznik 0 0 0", "0 0 0", "UKUPNO: 40,800 4,000 36,800"}
            << QStringList{"Ulaz", "Izlaz", "Stanje"};
        // The drying recaps: the intake net of the day (under the balance before it) and of the
        // period; this folder's weighings carry no drying figures.
        QTest::newRow("drying, day") << "IzborKulS" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA"
                                     << QStringList{"K1", "K2", "K3"}
                                     << QStringList{"30,000.00", "0", "0.00", "0.00", "0.00", "0.00", "6,800", "0", "36,800"}
                                     << QStringList{"K1 Prvi vlasnik 5,800 0 0 0 30,000 0 35,800", "K2 Drugi vlasnik 1,000 0 0 0 0 0 1,000",
                                                    "K3 Treći vlasnik 0 0 0 0 0 0 0", "30,000 0 0 0 0 0 0 0 0 30,000 0 36,800"}
            << QStringList{"Neto", "Sirovi Kukuruz", "Vlaga", "Obr. Kolicina", "Susenje", "Na Rasplaganju", "PRETHODNO STANJE", "IZLAZ", "STANJE"};
        QTest::newRow("drying, period") << "IzborRKulKomSus" << "PSE" << "IZABERI KULTURU" << "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA"
                                        << QStringList{"K1", "K2", "K3"}
                                        << QStringList{"43,000", "0", "0", "0", "0", "0", "4,000", "36,800"}
                                        << QStringList{"K1 Prvi vlasnik 0 0 0 39,800 4,000 35,800", "K2 Drugi vlasnik 0 0 0 1,000 0 1,000",
                                                       "K3 Treći vlasnik 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 40,800 4,000 36,800"}
            << QStringList{"Neto", "Sirovo", "Vlaga", "Obr. Kolicina", "Susenje", "Na Rasplaganju", "IZLAZ", "STANJE"};
    }
    void menuEntries()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, code);
        QFETCH(QString, pickerCaption);
        QFETCH(QString, caption);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, totals);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, under);
        ScopedRecorder msgs;
        Context* ctx = nullptr;
        RecapPicker* picker = startPicker(procedure, ctx);
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), pickerCaption);
        RecapWindow* w = openRecap(ctx, picker, code);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->od(), recapfixture::kOd);
        QCOMPARE(w->doDatuma(), recapfixture::kDo);
        QCOMPARE(codes(w), rows);
        QCOMPARE(::totals(w), totals);
        QCOMPARE(test::headingsOverTotals(w, w->totalDisplays()), under);
        QCOMPARE(workFiles(), (QStringList{w->workFile(), w->workFile() + QStringLiteral(".lock")}));
        // Every report of the recap prints the same body (the 12-inch and A4 twins alike).
        const QStringList reports = recapReports(w->kind());
        QCOMPARE(int(w->printButtons().size()), int(reports.size()));
        for (int i = 0; i < reports.size(); ++i) {
            const Printed out = print(ctx, w->printButtons()[size_t(i)], reports[i]);
            QCOMPARE(out.progressCaption, QStringLiteral("Report Rekap"));
            const QStringList& lines = out.lines;
            const int head = int(lines.indexOf(QRegularExpression(QStringLiteral("^(SIFRA|Šifra|ŠIFRA) .*"))));
            QVERIFY2(head > 0, qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(lines.mid(head + 1, printed.size()), printed);
            QVERIFY(lines.last().contains(QStringLiteral("Strana")));
        }
        // The operator widens every column; opened again with those widths, each total still
        // stands under its own column.
        test::widenColumns(w, 60);
        const int widened = w->view()->horizontalHeader()->sectionSize(0);
        w->closePressed();
        settle();
        QVERIFY(workFiles().isEmpty());
        w = openRecap(ctx, picker, code);
        QVERIFY(w);
        QCOMPARE(w->view()->horizontalHeader()->sectionSize(0), widened);
        QCOMPARE(test::headingsOverTotals(w, w->totalDisplays()), under);
        w->closePressed();
        settle();
        QVERIFY(workFiles().isEmpty());
        picker->closePressed();
        settle();
        QVERIFY(msgs->messages().empty());
    }

    // The crop per owner: its period is the build's even when the period changes meanwhile; the
    // query narrows the list and the report, never the crop means; the net balance colours a
    // row; the card is a procedure of its own; the report reads back from a PDF.
    void cropPerOwner()
    {
        {
            // An owner whose net is below the standard-quality amount (a bonus for quality).
            store::Table& odv = m_folder->open(tables().ODV);
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.DATUM = recapfixture::kOd + 6;
            o.SH_KUL = QStringLiteral("PSE");
            o.VLASNIK = QStringLiteral("K4");
            o.DP = QStringLiteral("Ulaz");
            o.BRUTO = Decimal::fromInt(11000);
            o.TARA = Decimal::fromInt(10000);
            o.NETO = Decimal::fromInt(1000);
            o.DUGUJE = Decimal::fromInt(1100);
            QCOMPARE(odv.addNumbered(), store::Status::Ok);
            odv.close();
        }
        ScopedRecorder msgs;
        Context* ctx = nullptr;
        RecapPicker* picker = startPicker(QStringLiteral("RIzborKulture"), ctx);
        QVERIFY(picker);
        RecapWindow* w = openRecap(ctx, picker, QStringLiteral("PSE"));
        QVERIFY(w);
        QCOMPARE(codes(w), (QStringList{"K1", "K2", "K3", "K4"}));
        for (const PageRow& r : w->model().rows())
            QCOMPARE(r.style.text == QColor(255, 0, 0), r.texts.value(0) == QLatin1String("K4"));

        // Another window changes the period: this recap prints the period it was built for.
        odv::globals().OdDatuma = dayNumber(2025, 1, 1);
        odv::globals().DoDatuma = dayNumber(2025, 1, 31);
        applyQuery(*w, Query({QueryCondition{0, QueryCondition::Equal, QStringLiteral("k1")}}));
        QCOMPARE(codes(w), QStringList{"K1"});
        QCOMPARE(::totals(w), (QStringList{"39,800", "4,000", "35,800", "36,000"}));
        QPushButton* ispis = w->printButtons().front();
        QCOMPARE(ispis->text(), QStringLiteral("&ISPIS"));
        const Printed p = print(ctx, ispis, QStringLiteral("IspisKultureVlasnikA4"), true);
        QVERIFY(p.lines.contains(QStringLiteral("STANJE NA DAN 31/03/25")));
        // Three owners left out by the query: the crop means still cover them, weighted by intake
        // ((39800 x 15.50 + 1000 x 12.00 + 1100 x 0) / 41900).
        const int head = int(p.lines.indexOf(QRegularExpression(QStringLiteral("^SIFRA .*"))));
        QCOMPARE(p.lines.mid(head + 1, 3),
                 (QStringList{"K1 Prvi vlasnik 15.50 39,800 4,000 35,800", "15.01", "39,800 4,000 35,800"}));

        // The PDF: the heading, Serbian letters and the figures come back as text.
        QProcess pt;
        pt.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_pdf, QStringLiteral("-")});
        QVERIFY(pt.waitForFinished());
        QVERIFY2(QFileInfo(m_pdf).size() > 0, qPrintable(pt.readAllStandardError()));
        const QString text = QString::fromUtf8(pt.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("STANJE NA DAN 31/03/25")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Pšenica (ponderisani ulaz)")));
        QVERIFY(text.contains(QStringLiteral("35,800")));
        // The page as it prints (ODV_RECAP_PNG keeps it for a look).
        QVERIFY(!p.firstPage.isNull());
        const QString png = qEnvironmentVariable("ODV_RECAP_PNG", m_folder->dir.filePath(QStringLiteral("recap.png")));
        QVERIFY(p.firstPage.save(png));

        // No card procedure is registered here: the operator is told so.
        QVERIFY(w->cardButton()->isEnabled());
        QTest::mouseClick(w->cardButton(), Qt::LeftButton);
        settle();
        QVERIFY(msgs->last());
        QVERIFY(msgs->last()->text.contains(QStringLiteral("VidiRekKarticu")));

        w->closePressed();
        settle();
        picker->closePressed();
        settle();
        QVERIFY(workFiles().isEmpty());
    }

    // The drying recaps ask for the order of the printed rows first: owner code (the first item,
    // taken with Enter or a double click), owner name (Down, then Enter or a click on OK); Esc, Cancel and
    // the close box end the report with nothing printed, and the recap stays as it was.
    void dryingReportOrder_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("day") << "IzborKulS";
        QTest::newRow("period") << "IzborRKulKomSus";
    }
    void dryingReportOrder()
    {
        QFETCH(QString, picker);
        ScopedRecorder msgs;
        Context* ctx = nullptr;
        RecapPicker* p = startPicker(picker, ctx);
        QVERIFY(p);
        RecapWindow* w = openRecap(ctx, p, QStringLiteral("PSE"));
        QVERIFY(w);
        const QString procedure = recapReports(w->kind()).front();
        QPushButton* ispis = w->printButtons().front();
        auto owners = [](const QStringList& lines) {
            QStringList out;
            for (const QString& l : lines)
                if (l.contains(QRegularExpression(QStringLiteral("^K\\d ")))) out << l.left(2);
            return out;
        };
        using Answer = std::function<void(IzborRedosleda*)>;
        const Answer enter = [](IzborRedosleda* o) {
            QCOMPARE(o->windowTitle(), QStringLiteral("Select the Order"));
            QCOMPARE(o->list()->count(), 2);
            QCOMPARE(o->list()->item(0)->text(), QStringLiteral("PO ŠIFRI VLASNIKA"));
            QCOMPARE(o->list()->item(1)->text(), QStringLiteral("PO NAZIVU VLASNIKA"));
            QCOMPARE(o->list()->currentRow(), 0);
            QTest::keyClick(o->list(), Qt::Key_Return);
        };
        const Answer byNameEnter = [](IzborRedosleda* o) {
            QTest::keyClick(o->list(), Qt::Key_Down);
            QTest::keyClick(o->list(), Qt::Key_Return);
        };
        const Answer byNameOk = [](IzborRedosleda* o) {
            QTest::keyClick(o->list(), Qt::Key_Down);
            QTest::mouseClick(o->okButton(), Qt::LeftButton);
        };
        const Answer doubleClick = [](IzborRedosleda* o) {
            QListWidget* l = o->list();
            const QRect r = l->visualItemRect(l->item(0));
            // The first click of the two presses the item; the test's double click event alone does not.
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
        };
        const QStringList byCode{"K1", "K2", "K3"};
        const QStringList byName{"K2", "K1", "K3"};   // Drugi, Prvi, Treći
        QCOMPARE(owners(print(ctx, ispis, procedure, false, enter).lines), byCode);
        QCOMPARE(owners(print(ctx, ispis, procedure, false, byNameEnter).lines), byName);
        QCOMPARE(owners(print(ctx, ispis, procedure, false, byNameOk).lines), byName);
        QCOMPARE(owners(print(ctx, ispis, procedure, false, doubleClick).lines), byCode);

        const Answer cancels[] = {
            [](IzborRedosleda* o) { QTest::keyClick(o->list(), Qt::Key_Escape); },
            [](IzborRedosleda* o) { QTest::mouseClick(o->cancelButton(), Qt::LeftButton); },
            [](IzborRedosleda* o) { o->outerWindow()->close(); },
        };
        for (const Answer& cancel : cancels) {
            QTest::mouseClick(ispis, Qt::LeftButton);
            IzborRedosleda* o = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (o = qobject_cast<IzborRedosleda*>(ctx->activeWindow())) && o->isOpen(); }, 5000));
            QPointer<IzborRedosleda> gone(o);
            cancel(o);
            QTRY_VERIFY(!gone);
            settle();
            QCOMPARE(ctx->activeWindow(), static_cast<odv::ui::ProcedureWindow*>(w));
            QVERIFY(w->isEnabled());
        }
        QCOMPARE(codes(w), byCode);
        w->closePressed();
        settle();
        p->closePressed();
        settle();
        QVERIFY(workFiles().isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    // The busy year's daily maize recap with drying (order items booked at the largest net a
    // weighing holds among the loads): every figure prints whole, nothing is cut. RECAP_PDF keeps
    // the PDF.
    void busyYearDryingRecapPrintsWhole()
    {
        using namespace odv;
        QVERIFY(test::fillBusyYear(m_folder->dir.path(), 3000, 12, 99000));
        RecapRequest req;
        req.folder = m_folder->dir.path();
        req.file = freshRecapName(req.folder, recapTraits(RecapKind::DanSusenje).digit);
        req.kind = RecapKind::DanSusenje;
        req.code = QStringLiteral("KUK");
        req.name = QStringLiteral("Kukuruz");
        req.od = test::busyYearFirstDay();
        req.doDatuma = test::busyYearLastDay();
        const RecapResult built = buildRecap(req);
        QVERIFY2(built.ok, qPrintable(built.error));
        ui::Context ctx;
        store::Table& rek = ctx.table(tables().REK);
        rek.setFileName(req.file);
        QVERIFY(rek.open());
        RecapPrint print;
        print.od = req.od;
        print.doDatuma = req.doDatuma;
        print.name = req.name;
        const QString procedure = recapReports(RecapKind::DanSusenje).front();
        const report::Rendered r = renderRecap(ctx, procedure, print);
        QCOMPARE(r.state, report::ReportEngine::State::Done);
        const report::PageSetup setup = recapPageSetup(procedure);
        for (const report::Page& page : r.pages) {
            const QStringList cut = test::cutTexts(page, setup);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
            for (const report::Element& e : page.elements) QVERIFY2(!e.text.contains(QLatin1Char('#')), qPrintable(e.text));
        }
        const QString pdf = qEnvironmentVariableIsEmpty("RECAP_PDF") ? m_folder->dir.filePath(QStringLiteral("dan.pdf"))
                                                                      : qEnvironmentVariable("RECAP_PDF");
        QString error;
        QVERIFY2(report::writePdf(pdf, setup, r.pages, {}, &error), qPrintable(error));
        rek.close();
        rek.removeFile();
    }

    // The drying recaps' closing sums at the widths a busy year reaches: short sums beside
    // 13-character ones ("148,598" / "4,010,134,010", from column to column) and a row where every
    // sum is 14 characters wide. No two printed figures touch, none is cut, every one is whole.
    void dryingRecapSumsNeverTouch_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QStringList>("values");   // the figures of the summed columns, in turn
        QTest::newRow("day, wide sums after short ones") << "IspisDanSusenje" << QStringList{"148598", "4010134010"};
        QTest::newRow("day, wide sums after wide ones") << "IspisDanSusenje" << QStringList{"4010134010", "12000000000"};
        QTest::newRow("period, wide sums after short ones") << "IspisRekSusenje" << QStringList{"148598", "4010134010"};
        QTest::newRow("period, wide sums after wide ones") << "IspisRekSusenje" << QStringList{"4010134010", "12000000000"};
    }
    void dryingRecapSumsNeverTouch()
    {
        using namespace odv;
        QFETCH(QString, procedure);
        QFETCH(QStringList, values);
        ui::Context ctx;
        store::Table& rek = ctx.table(tables().REK);
        rek.setFileName(freshRecapName(m_folder->dir.path(), recapTraits(RecapKind::DanSusenje).digit));
        QVERIFY(rek.open());
        rek.clearBuffer();
        Rekap& r = store::rec<Rekap>(rek);
        r.SH_KUL = QStringLiteral("KUK");
        r.SH_KOM = QStringLiteral("K1");
        r.NAZIV = QStringLiteral("Vlasnik");
        int column = 0;
        auto figure = [&] { return recapfixture::kg(qPrintable(values[column++ % 2])); };
        r.NETO = figure();
        r.UKLOM = figure().toDouble();
        r.UKDEFEKT = figure().toDouble();
        r.UKPRIMESE = figure().toDouble();
        r.SIROVIKUKURUZ = figure();
        r.UKVLAGA = figure().toDouble();
        r.OBRACUNSKAKOLICINA = figure();
        r.UKSUSENJE = figure().toDouble();
        r.NARASPLAGANJU = figure();
        r.ULAZ = figure().toDouble();
        r.IZLAZ = figure().toDouble();
        r.STANJE = figure().toDouble();
        QCOMPARE(rek.add(false), store::Status::Ok);
        RecapPrint print;
        print.od = recapfixture::kOd;
        print.doDatuma = recapfixture::kDo;
        print.name = QStringLiteral("Kukuruz");
        const report::Rendered out = renderRecap(ctx, procedure, print);
        QCOMPARE(out.state, report::ReportEngine::State::Done);
        const report::PageSetup setup = recapPageSetup(procedure);
        QStringList sums;
        for (const report::Page& page : out.pages) {
            const QStringList cut = test::cutTexts(page, setup);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
            const QStringList touching = test::overlaps(page, setup);
            QVERIFY2(touching.isEmpty(), qPrintable(touching.join(QLatin1Char('|'))));
            for (const report::Element& e : page.elements)
                if (e.font.bold && e.text.contains(QLatin1Char(','))) sums << e.text;
        }
        // Every closing sum whole, the short and the wide ones.
        for (const QString& v : values) {
            const QString whole = QLocale(QLocale::English).toString(v.toLongLong());
            QVERIFY2(sums.count(whole) >= 5, qPrintable(whole + QLatin1String(": ") + sums.join(QLatin1Char('|'))));
        }
        // RECAP_SUMS_PDF keeps the print of the last case.
        if (!qEnvironmentVariableIsEmpty("RECAP_SUMS_PDF")) {
            QString error;
            QVERIFY2(report::writePdf(qEnvironmentVariable("RECAP_SUMS_PDF"), setup, out.pages, {}, &error), qPrintable(error));
        }
        rek.close();
        rek.removeFile();
    }

    // The drying recaps, the day's and the period's, of a busy day in the frame: every figure of
    // the list and of its totals shows whole and each total stands under its column, also scrolled
    // sideways (at the designed size an amount cut at the list's edge is whole at the end of one
    // scroll), when it first opens and after the operator maximised it, widened NAZIV and opened
    // it again.
    // RECAP_SHOTS names a folder for the window's pictures.
    void dryingDayListShowsFiguresWhole_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QStringList>("under");
        QTest::newRow("day") << "IzborKulS"
                             << QStringList{"Neto", "Sirovi Kukuruz", "Vlaga", "Obr. Kolicina", "Susenje", "Na Rasplaganju",
                                            "PRETHODNO STANJE", "IZLAZ", "STANJE"};
        QTest::newRow("period") << "IzborRKulKomSus"
                                << QStringList{"Neto", "Sirovo", "Vlaga", "Obr. Kolicina", "Susenje", "Na Rasplaganju", "IZLAZ",
                                               "STANJE"};
    }
    void dryingDayListShowsFiguresWhole()
    {
        using namespace odv;
        QFETCH(QString, procedure);
        QFETCH(QStringList, under);
        {
            store::Session s(m_folder->dir.path(), &dictionary());
            store::Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            store::Transaction tx(odv);
            // K1: 1,497,035 kg in before the day, three loads at the largest net on the day.
            const struct {
                DayNumber day;
                const char* net;
            } loads[] = {{recapfixture::kOd + 2, "1497035"}, {recapfixture::kDo, "999999999.99"},
                         {recapfixture::kDo, "999999999.99"}, {recapfixture::kDo, "999999999.99"}};
            for (const auto& l : loads) {
                odv.clearBuffer();
                Odvage& o = store::rec<Odvage>(odv);
                o.DATUM = l.day;
                o.SH_KUL = QStringLiteral("KUK");
                o.VLASNIK = QStringLiteral("K1");
                o.DP = QStringLiteral("Ulaz");
                o.NETO = recapfixture::kg(l.net);
                o.BRUTO = o.NETO;
                o.DUGUJE = o.NETO;
                o.SIROVIKUKURUZ = uint32_t(o.NETO.toInt64Truncated());
                o.UKVLAGA = -o.NETO.toDouble() / 50;
                o.OBRACUNSKAKOLICINA = o.NETO;
                o.UKSUSENJE = -o.NETO.toDouble() / 100;
                o.NARASPLAGANJU = o.NETO;
                QCOMPARE(odv.addNumbered(), store::Status::Ok);
            }
            QVERIFY(tx.commit());
            s.closeAll();
        }
        QMainWindow frame;
        auto* area = new QMdiArea(&frame);
        frame.setCentralWidget(area);
        frame.resize(1024, 700);
        frame.show();
        ui::environment().mdiArea = area;
        struct Reset {
            ~Reset() { odv::ui::environment().mdiArea = nullptr; }
        } reset;
        const QString shots = qEnvironmentVariable("RECAP_SHOTS");
        auto shoot = [&](const QString& name) {
            if (!shots.isEmpty())
                frame.grab().save(QDir(shots).filePath(name + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()) +
                                                       QStringLiteral(".png")));
        };
        ScopedRecorder msgs;
        Context* ctx = nullptr;
        RecapPicker* picker = startPicker(procedure, ctx);
        QVERIFY(picker);
        RecapWindow* w = openRecap(ctx, picker, QStringLiteral("KUK"));
        QVERIFY(w);
        settle();
        auto check = [&](const char* when) {
            QStringList cut = test::cutFigures(w);
            // At its designed size an amount cut at the list's edge is whole at the end of one scroll.
            if (qstrcmp(when, "opened") == 0) cut += test::figuresOutOfSight(w);
            QVERIFY2(cut.isEmpty(), qPrintable(QString::fromLatin1(when) + QLatin1String(": ") + cut.join(QLatin1Char('|'))));
            QCOMPARE(test::headingsOverTotals(w, w->totalDisplays()), under);
            // Scrolled sideways to either end and between: each total has its column's place and width.
            QHeaderView* h = w->view()->horizontalHeader();
            QScrollBar* bar = w->view()->horizontalScrollBar();
            for (const int v : {0, bar->maximum() / 2, bar->maximum()}) {
                bar->setValue(v);
                settle();
                for (QLabel* l : w->totalDisplays()) {
                    const int c = w->columnOf(l->objectName().mid(2));
                    const int x = h->viewport()->mapTo(w, QPoint(h->sectionViewportPosition(c), 0)).x();
                    QCOMPARE(l->mapTo(w, QPoint(0, 0)).x(), x);
                    QCOMPARE(l->width(), h->sectionSize(c));
                }
            }
            bar->setValue(0);
            settle();
        };
        QCOMPARE(::totals(w).last(), QStringLiteral("3,001,502,035"));
        shoot(QStringLiteral("drying-opened"));
        check("opened");
        if (QTest::currentTestFailed()) return;
        // Maximised, NAZIV 80 pixels wider; closed and opened again.
        w->outerWindow()->showMaximized();
        settle();
        QHeaderView* h = w->view()->horizontalHeader();
        h->resizeSection(1, h->sectionSize(1) + 80);
        const int naziv = h->sectionSize(1);
        settle();
        shoot(QStringLiteral("drying-maximised"));
        check("maximised");
        if (QTest::currentTestFailed()) return;
        w->closePressed();
        settle();
        w = openRecap(ctx, picker, QStringLiteral("KUK"));
        QVERIFY(w);
        settle();
        QCOMPARE(w->view()->horizontalHeader()->sectionSize(1), naziv);
        shoot(QStringLiteral("drying-reopened"));
        check("reopened");
        if (QTest::currentTestFailed()) return;
        w->outerWindow()->showNormal();
        settle();
        shoot(QStringLiteral("drying-restored"));
        check("restored");
        w->closePressed();
        settle();
        picker->closePressed();
        settle();
        QVERIFY(msgs->messages().empty());
    }

    // The owner recap shows the net balance of the highlighted crop.
    void ownerNetBalance()
    {
        Context* ctx = nullptr;
        RecapPicker* picker = startPicker(QStringLiteral("RIzborKomitent"), ctx);
        QVERIFY(picker);
        RecapWindow* w = openRecap(ctx, picker, QStringLiteral("K1"));
        QVERIFY(w);
        QVERIFY(highlight(w, QStringLiteral("PSE")));
        QCOMPARE(w->netDisplay()->text(), QStringLiteral("36,000"));
        QVERIFY(highlight(w, QStringLiteral("KUK")));
        QCOMPARE(w->netDisplay()->text(), QStringLiteral("5,000"));
        w->closePressed();
        settle();
        picker->closePressed();
        settle();
    }

    // Cancelling the period opens nothing and makes no file.
    void cancelledPeriod()
    {
        Context* ctx = ProcedureRegistry::start(QStringLiteral("RIzborKulturePredao"));
        QVERIFY(ctx);
        QPointer<QObject> alive(ctx);
        auto* dlg = qobject_cast<odv::frame::UnosPerioda*>(ctx->activeWindow());
        QVERIFY(dlg);
        dlg->cancelButton()->click();
        QTRY_VERIFY(!alive);
        QVERIFY(workFiles().isEmpty());
    }

    // Two recaps open at once each have their file; closing one removes only its own.
    void twoRecapsOwnTheirFiles()
    {
        Context* a = nullptr;
        Context* b = nullptr;
        RecapPicker* pa = startPicker(QStringLiteral("RIzborKulture"), a);
        RecapPicker* pb = startPicker(QStringLiteral("RIzborKultureVP"), b);
        QVERIFY(pa && pb);
        RecapWindow* wa = openRecap(a, pa, QStringLiteral("PSE"));
        RecapWindow* wb = openRecap(b, pb, QStringLiteral("PSE"));
        QVERIFY(wa && wb);
        const QString fb = wb->workFile();
        QCOMPARE(workFiles().size(), 4);  // two tables, each with its owner's lock
        wa->closePressed();
        settle();
        QCOMPARE(workFiles(), (QStringList{fb, fb + QStringLiteral(".lock")}));
        wb->closePressed();
        settle();
        QVERIFY(workFiles().isEmpty());
        pa->closePressed();
        pb->closePressed();
        settle();
    }

    // A build that fails (a weighings file of another layout): the message names the file and
    // the cause, the recap does not open, no work file is left, the picker stays.
    void aFailedBuild()
    {
        const QString odvPath = m_folder->dir.filePath(QStringLiteral("ODVAGE.TPS"));
        QVERIFY(QFileInfo::exists(odvPath));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(odvPath.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE odv_layout SET size = size + 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ScopedRecorder msgs;
        Context* ctx = nullptr;
        RecapPicker* picker = startPicker(QStringLiteral("RIzborKulture"), ctx);
        QVERIFY(picker);
        QVERIFY(highlight(picker, QStringLiteral("PSE")));
        QTest::mouseClick(picker->openButton(), Qt::LeftButton);
        QTRY_VERIFY(!msgs->messages().empty());
        settle();
        QVERIFY2(msgs->last()->text.contains(odvPath), qPrintable(msgs->last()->text));
        QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Rekapitulacija ne može da se napravi")));
        QTRY_COMPARE(ctx->activeWindow(), static_cast<odv::ui::ProcedureWindow*>(picker));
        QVERIFY(workFiles().isEmpty());
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        picker->closePressed();
        settle();
    }

    void cleanup()
    {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }
};

QTEST_MAIN(TestRecapWindows)
#include "tst_recapwindows.moc"
