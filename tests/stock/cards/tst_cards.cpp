// The cards: which weighings each lists and the exact totals under it, the paid rows in teal,
// the print button on an empty card, the query narrowing window and print alike (handed over
// whole, however long), every card report through its button (rows, group sums, closing sums,
// pages), sums beyond ten million kilograms, and one report read back from a PDF.

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "stock/cards/cards.h"
#include "weighing/jusneto.h"
#include "stock/recaps/recapbuild.h"
#include "tests/stock/cards/cardfolder.h"
#include "tests/fixtures/totalsunder.h"
#include "tests/fixtures/busyyear.h"
#include "tests/fixtures/pagecheck.h"

using namespace cardtest;

namespace {

// Opens a card as its picker does: the crop and party in the buffers, the card by name.
struct OpenCard {
    Context ctx;
    Card* card = nullptr;
    std::optional<QCoro::Task<>> task;
    Procedure body;

    OpenCard(const QString& procedure, const QString& crop, const QString& party = QString(),
             const std::function<void(Context&)>& row = {})
    {
        choose(ctx, crop, party);
        if (row) row(ctx);
        body = ProcedureRegistry::find(procedure);
        task.emplace(body(ctx));
        for (int i = 0; i < 300 && !card; ++i) {
            card = qobject_cast<Card*>(ctx.activeWindow());
            if (!card) QTest::qWait(10);
        }
        // The totals are read on a worker while the first page shows.
        if (card) test::totalsShown(card);
    }
    ~OpenCard()
    {
        if (card && !card->isFinished()) card->closePressed();
        if (task) QCoro::waitFor(*task);
    }
};

// One column of every row the card lets through (the first line of a two-line entry).
QStringList column(ListWindow* list, int c)
{
    QStringList out;
    list->model().loadFirst();
    for (;;) {
        for (const auto& r : list->model().rows()) out << r.texts.value(c).section(QLatin1Char('\n'), 0, 0);
        if (list->model().scroll(list->model().pageSize()) == 0) break;
    }
    list->model().loadFirst();
    return out;
}

// Presses a card's button and returns the texts of the preview its report opened (closed again).
QStringList printed(OpenCard& o, int button)
{
    QTest::mouseClick(o.card->cardButton(button), Qt::LeftButton);
    report::PreviewWindow* p = previewIn(o.ctx);
    if (!p) return {QStringLiteral("<no preview>")};
    const QStringList texts = previewTexts(p);
    QTest::mouseClick(p->closeButton(), Qt::LeftButton);
    for (int i = 0; i < 100 && o.ctx.activeWindow() != o.card; ++i) QTest::qWait(10);
    return texts;
}

// Whether `want` appear in this order in `texts` (others may stand between them).
bool inOrder(const QStringList& texts, const QStringList& want)
{
    int at = 0;
    for (const QString& w : want) {
        at = texts.indexOf(w, at);
        if (at < 0) return false;
        ++at;
    }
    return true;
}

// 3000 more weighings as a year adds them, the owners, crops and directions in turn (so that a
// card's rows lie all over the file), from two months before the period to three after it, with
// amounts to the hundredth.
void addYearInTurns(WeighedFolder& f)
{
    store::Table& odv = f.open(tables().ODV);
    store::Transaction tx(odv);
    const char* directions[] = {"Ulaz", "Izlaz", "", "Ulaz"};
    for (int i = 0; i < 3000; ++i) {
        const int64_t bruto = 20000 + (i * 37) % 9000;
        const int64_t tara = 8000 + (i * 11) % 3000;
        addCardWeighing(f, {i % 5 == 0 ? "KUK" : "PSE", directions[i % 4], i % 3 == 0 ? "K2" : "K1", i % 2 ? "D1" : "D2",
                            QDate(2024, 11, 1).addDays(i / 6), bruto, tara, (i * 7919) % 10000003, (i * 104729) % 3000017,
                            uint8_t(i % 7 == 0 ? 2 : 0)});
    }
    QVERIFY(tx.commit());
}

// A busy year's weighings in the folder (numbers past 99,999), the period that year, no query.
bool fillBusyYear(WeighedFolder& f)
{
    if (!test::fillBusyYear(f.dir.path(), 3000, 12, 99000)) return false;
    globals().OdDatuma = test::busyYearFirstDay();
    globals().DoDatuma = test::busyYearLastDay();
    globals().UpitFilter.clear();
    return true;
}

// The busy year's intake card of KUK, made to be run.
CardReportRun busyYearIntakeCard(Context& ctx)
{
    choose(ctx, QStringLiteral("KUK"));
    rec<Odvage>(ctx.table(tables().ODV)).SH_KUL = QStringLiteral("KUK");
    return makeCardReport(ctx, *cardReportConfig(QStringLiteral("IspisKartUlaz")), QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
}

// A context whose lists read their worker totals in four parts, also over a small table.
void readInParts(Context& c)
{
    c.session().options().partsFromRecords = 1000;
    c.session().options().passParts = 4;
}

// A card whose rows could not all be read: its totals stand blank, and the operator was told
// once (message 1) which file failed.
void totalsBlankAndToldOnce(Card* card, ScopedRecorder& msgs, const QString& label)
{
    QVERIFY(!card->totalsComplete());
    for (const char* name : {"UKDUGUJE", "UKPOTRAZUJE", "UKSALDO"}) {
        QLabel* l = card->totalDisplay(QString::fromLatin1(name));
        QVERIFY2(l, name);
        QVERIFY2(l->text().isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral("=") + l->text()));
    }
    QTest::qWait(50);
    QCOMPARE(int(msgs->messages().size()), 1);
    const ShownMessage& m = msgs->messages().front();
    QCOMPARE(m.number, 1);
    QVERIFY2(m.text.contains(QStringLiteral("from the %1 file").arg(label)), qPrintable(m.text));
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestCards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerCardProcedures(); }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Each card over the same folder: the weighings it lists (period ends included, another crop,
    // other days and, on the direction cards, a blank direction left out; rejected loads and
    // order items kept) and its totals, exact and rounded once.
    void cards_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("party");
        QTest::addColumn<int>("numberColumn");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("totals");   // name=text
        QTest::addColumn<QString>("exactFirst");    // the first total, exact
        QTest::newRow("owner") << "VidiKarticu" << "PSE" << "K1" << 2 << QStringList{"00001", "00003", "00002", "00004"}
                               << QStringList{"UKDUGUJE=20,500", "UKPOTRAZUJE=21,000", "UKSALDO=-500"} << "20500.35";
        QTest::newRow("partner") << "VidiKarticuPredao" << "PSE" << "D1" << 2 << QStringList{"00001", "00003", "00005"}
                                 << QStringList{"UKDUGUJE=22,500", "UKPOTRAZUJE=5,000", "UKSALDO=17,500"} << "22500.25";
        QTest::newRow("crop") << "KarticaKulture" << "PSE" << "" << 2
                              << QStringList{"00001", "00003", "00005", "00002", "00009", "00004"}
                              << QStringList{"UKDUGUJE=51,300", "UKPOTRAZUJE=21,000", "SALDO=30,300"} << "51300.35";
        QTest::newRow("intake") << "VidiUlaz" << "PSE" << "" << 0 << QStringList{"00001", "00005", "00009", "00004"}
                                << QStringList{"UKBRUTO=81,000", "UKTARA=32,000", "UKNETO=49,000", "UKJUS=51,300"} << "81000.00";
        QTest::newRow("outbound") << "VidiIzlaz" << "PSE" << "" << 0 << QStringList{"00002"}
                                  << QStringList{"UKBRUTO=25,000", "UKTARA=9,000", "UKNETO=16,000", "UKJUS=16,000"} << "25000.00";
        QTest::newRow("empty") << "VidiIzlaz" << "KUK" << "" << 0 << QStringList{}
                               << QStringList{"UKBRUTO=0", "UKTARA=0", "UKNETO=0", "UKJUS=0"} << "0.00";
    }
    void cards()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, crop);
        QFETCH(QString, party);
        QFETCH(int, numberColumn);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, totals);
        QFETCH(QString, exactFirst);
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(procedure, crop, party);
        QVERIFY(o.card);
        QTRY_VERIFY(o.card->isVisible());
        QCOMPARE(column(o.card, numberColumn), numbers);
        for (const QString& t : totals) {
            QLabel* l = o.card->totalDisplay(t.section(QLatin1Char('='), 0, 0));
            QVERIFY2(l, qPrintable(t));
            QCOMPARE(l->text(), t.section(QLatin1Char('='), 1));
        }
        QCOMPARE(o.card->total(0).toString(2), exactFirst);
        // Each total under its own column (a heading of two lines names it on one of them).
        std::vector<QLabel*> labels;
        for (const CardTotal& t : o.card->config().totals) labels.push_back(o.card->totalDisplay(QString::fromLatin1(t.name)));
        const QStringList headings = test::headingsOverTotals(o.card, labels);
        for (size_t i = 0; i < labels.size(); ++i) {
            QVERIFY2(headings[int(i)].split(QLatin1Char('\n')).contains(QString::fromUtf8(o.card->config().totals[i].under)),
                     qPrintable(headings[int(i)]));
            // Right-aligned as the figures it sums, also under a text column of the first line.
            QVERIFY2(labels[i]->alignment() & Qt::AlignRight, qPrintable(labels[i]->objectName()));
        }
        // CARD_SHOTS names a folder for the cards' pictures.
        if (!qEnvironmentVariableIsEmpty("CARD_SHOTS"))
            o.card->outerWindow()->grab().save(QDir(qEnvironmentVariable("CARD_SHOTS")).filePath(procedure + QStringLiteral(".png")));
        // A print button that needs a row is off on an empty card.
        if (procedure.startsWith(QLatin1String("Vidi")) && o.card->config().buttons[0].needsRow)
            QCOMPARE(o.card->cardButton(0)->isEnabled(), !numbers.isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    // Weighings marked paid are teal on the intake card only.
    void paidRows()
    {
        WeighedFolder f;
        seedCards(f);
        for (const char* card : {"VidiUlaz", "VidiKarticu"}) {
            OpenCard o(QString::fromLatin1(card), QStringLiteral("PSE"), QStringLiteral("K1"));
            QTRY_VERIFY(o.card->isVisible());
            QStringList teal;
            o.card->model().loadFirst();
            for (const auto& r : o.card->model().rows())
                if (r.style.text.isValid()) teal << r.texts.value(o.card->config().lineBreakAfter >= 0 ? 0 : 2).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(teal, qstrcmp(card, "VidiUlaz") == 0 ? QStringList{"00004"} : QStringList{});
        }
    }

    // A query narrows the list, its totals and its print alike; it reaches the report whole even
    // when its text is longer than 1,024 characters, and the report blanks the hand-over.
    void queryWindowAndPrint()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiUlaz"), QStringLiteral("PSE"));
        QTRY_VERIFY(o.card->isVisible());
        QVERIFY(o.card->queryButton() && o.card->queryButton()->text() == QStringLiteral("UPIT"));
        const QString longValue(1100, QLatin1Char('x'));
        // "Potvrda" <> a long text (true for every row), then the owner's code: the condition that
        // narrows stands after the first 1,024 characters.
        const Query q({QueryCondition{3, QueryCondition::NotEqual, longValue}, QueryCondition{4, QueryCondition::Equal, QStringLiteral("K2")}});
        QVERIFY(q.toText(queryItems(*o.card)).size() > 1024);
        applyQuery(*o.card, q);
        QCOMPARE(column(o.card, 0), (QStringList{"00005", "00009"}));
        // Narrowed by the query, the totals are read on the worker as the whole card's are.
        QTRY_VERIFY(o.card->totalsReady());
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKJUS"))->text(), QStringLiteral("30,800"));
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKBRUTO"))->text(), QStringLiteral("40,000"));

        const QStringList texts = printed(o, 0);
        QVERIFY2(texts.contains(QStringLiteral("00005")) && texts.contains(QStringLiteral("00009")), qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("00001")) && !texts.contains(QStringLiteral("00004")));
        QVERIFY2(inOrder(texts, {"Ukupno odvaga:", "2", "40.000", "12.000", "28.000", "30.800"}), qPrintable(texts.join('|')));
        QVERIFY(globals().UpitFilter.isEmpty());
        // The list is as it was.
        QCOMPARE(column(o.card, 0), (QStringList{"00005", "00009"}));
        QVERIFY(msgs->messages().empty());

        // Each card offers its own items, fields it does not list among them, and a condition on
        // such a field narrows the list.
        struct Case {
            const char* card;
            int count;
            int item;
            const char* title;
            const char* value;
            QStringList rows;
        };
        const Case cases[] = {
            {"VidiUlaz", 25, 20, "Odbijeno", "1", {"00004"}},
            {"VidiUlaz", 25, 24, "Placeno", "1", {"00004"}},
            {"VidiIzlaz", 24, 17, "Vrsta obracuna", "0", {"00002"}},
            {"KarticaKulture", 22, 19, "Broj licne karte", "nema", {}},
        };
        for (const Case& c : cases) {
            OpenCard card(QString::fromLatin1(c.card), QStringLiteral("PSE"));
            QTRY_VERIFY(card.card->isVisible());
            const auto& items = queryItems(*card.card);
            QCOMPARE(int(items.size()), c.count);
            QCOMPARE(items[size_t(c.item)].header, QString::fromUtf8(c.title));
            QCOMPARE(items[0].header, QString::fromLatin1(qstrcmp(c.card, "KarticaKulture") == 0 ? "BROJ ODVAGE" : "Broj odvage"));
            applyQuery(*card.card, Query({QueryCondition{c.item, QueryCondition::Equal, QString::fromUtf8(c.value)}}));
            QCOMPARE(column(card.card, 0), c.rows);
        }
    }

    // Every card report through its card's button: header, rows in key order, group sums that
    // restart, closing sums, the page footer.
    void reports_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("party");
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("inOrder");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("IspisKartice")
            << "VidiKarticu" << "PSE" << "K1" << 0
            << QStringList{"Silos Ravnica d.o.o.", "KARTICA", "Pšenica", "VLASNIK: K1", "Ratar Đorđe", "ROBU PREDAO", "00001",
                           "Prevoz Šarić", "20,000.00", "13.50", "19,500", "00003", "00002", "Mlin Čenej", "16,000", "00004",
                           "42,000.00", "-500", "SALDO:", "20,500", "21,000", "Strana 1"}
            << QStringList{"00005", "00006", "00007", "00008", "UKUPNO: Prevoz Šarić"};
        QTest::newRow("IspisKarticaVlasnikPredao")
            << "VidiKarticu" << "PSE" << "K1" << 1
            << QStringList{"VLASNIK: K1", "00001", "00003", "UKUPNO: Prevoz Šarić", "25,000.00", "14,500", "19,500", "5,000",
                           "00002", "00004", "UKUPNO: Mlin Čenej", "17,000.00", "-15,000", "1,000", "16,000",
                           "42,000.00", "-500", "SALDO:", "20,500", "21,000"}
            << QStringList{"00005", "00009"};
        QTest::newRow("IspisKarticePredao")
            << "VidiKarticuPredao" << "PSE" << "D1" << 0
            << QStringList{"KARTICA", "PREDAO: D1", "Prevoz Šarić", "ŠIFRA VLASNIKA", "00001", "K1", "00003", "00005", "K2",
                           "25,000.00", "17,500", "SALDO:", "22,500", "5,000", "Strana 1"}
            << QStringList{"00002", "00004", "ROBU PREDAO"};
        QTest::newRow("IspisKarticeKulture")
            << "KarticaKulture" << "PSE" << "" << 0
            << QStringList{"KARTICA", "Pšenica", "KVALITET", "00001", "Ratar Đorđe", "Prevoz Šarić", "00003", "00005",
                           "Agro Banat", "00002", "00009", "00004", "28,000", "30,300", "STANJE:", "51,300", "21,000"}
            << QStringList{"00006", "00007", "00008"};
        QTest::newRow("IspisKarticeKulture12")
            << "KarticaKulture" << "PSE" << "" << 1 << QStringList{"KARTICA", "00001", "00004", "28,000", "30,300", "STANJE:"}
            << QStringList{"00006"};
        QTest::newRow("IspisKartUlaz")
            << "VidiUlaz" << "PSE" << "" << 0
            << QStringList{"KANTARSKE POTVRDE - ULAZ", "Pšenica", "od 01/01/25 do 31/12/25", "Predao", "00001", "30.000",
                           "13,50", "00005", "00009", "11,20", "00004", "Ukupno odvaga:", "4", "81.000", "32.000", "49.000",
                           "51.300", "Strana 1"}
            << QStringList{"00002", "00003"};
        QTest::newRow("IspisKartIzlaz")
            << "VidiIzlaz" << "PSE" << "" << 0
            << QStringList{"KANTARSKE POTVRDE - IZLAZ", "Kupac", "00002", "Mlin Čenej", "Ukupno odvaga:", "1", "25.000",
                           "9.000", "16.000", "16.000"}
            << QStringList{"00001", "00003"};
    }
    void reports()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, crop);
        QFETCH(QString, party);
        QFETCH(int, button);
        QFETCH(QStringList, inOrder);
        QFETCH(QStringList, absent);
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(procedure, crop, party);
        QTRY_VERIFY(o.card->isVisible());
        // The report prints the card whatever row is highlighted.
        QTest::keyClick(o.card->view(), Qt::Key_End);
        if (!qEnvironmentVariableIsEmpty("CARD_PDF_DIR")) {
            // CARD_PDF_DIR=<folder> keeps each report as a PDF for a look at it.
            QTest::mouseClick(o.card->cardButton(button), Qt::LeftButton);
            report::PreviewWindow* p = previewIn(o.ctx);
            QVERIFY(p);
            const QString file = qEnvironmentVariable("CARD_PDF_DIR") + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf");
            const CardReportConfig& c = *cardReportConfig(QString::fromLatin1(QTest::currentDataTag()));
            report::PageSetup setup;
            setup.paper = c.paper;
            setup.orientation = c.orientation;
            QVERIFY(report::writePdf(file, setup, p->pages(), {}));
            QTest::mouseClick(p->closeButton(), Qt::LeftButton);
            QTRY_VERIFY(o.ctx.activeWindow() == o.card);
        }
        const QStringList texts = printed(o, button);
        QVERIFY2(::inOrder(texts, inOrder), qPrintable(texts.join(QLatin1Char('|'))));
        for (const QString& a : absent) QVERIFY2(!texts.contains(a), qPrintable(a));
        QVERIFY(msgs->messages().empty());
    }

    // The cards behind a stock or recap row take the owner (or partner) and crop from the row,
    // load the header records from it, and sum the signed nets beside the amounts.
    void rowCards()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        {
            OpenCard o(QStringLiteral("VidiRekKarticu"), QStringLiteral("KUK"), QStringLiteral("D1"), [](Context& c) {
                rec<Rekap>(c.table(tables().REK)).SH_KOM = QStringLiteral("K2");
                rec<Rekap>(c.table(tables().REK)).SH_KUL = QStringLiteral("PSE");
            });
            QTRY_VERIFY(o.card->isVisible());
            QCOMPARE(column(o.card, 2), (QStringList{"00005", "00009"}));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("UKDUGUJE"))->text(), QStringLiteral("30,800"));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("NETOSALDO"))->text(), QStringLiteral("28,000"));
            const QStringList texts = printed(o, 0);
            QVERIFY2(inOrder(texts, {"KARTICA", "Pšenica", "VLASNIK: K2", "Agro Banat", "00005", "00009", "30,800"}),
                     qPrintable(texts.join('|')));
        }
        {
            OpenCard o(QStringLiteral("VidiKarticuVlasnika"), QStringLiteral("KUK"), QString(), [](Context& c) {
                rec<VVSTANJE>(c.table(tables().VVST)).VLASNIK = QStringLiteral("K1");
                rec<VVSTANJE>(c.table(tables().VVST)).SH_KUL = QStringLiteral("PSE");
            });
            QTRY_VERIFY(o.card->isVisible());
            QCOMPARE(column(o.card, 2), (QStringList{"00001", "00003", "00002", "00004"}));
            // 20,000 + 1,000 in, 5,000 + 16,000 out.
            QCOMPARE(o.card->totalDisplay(QStringLiteral("NETOSALDO"))->text(), QStringLiteral("0"));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("UKSALDO"))->text(), QStringLiteral("-500"));
        }
        {
            OpenCard o(QStringLiteral("VidiKarticuPst"), QStringLiteral("PSE"), QStringLiteral("K1"), [](Context& c) {
                rec<VKSTANJE>(c.table(tables().VKST)).DOVEZAO = QStringLiteral("D1");
                rec<VKSTANJE>(c.table(tables().VKST)).NAZIVV = QStringLiteral("Prevoz Šarić");
            });
            QTRY_VERIFY(o.card->isVisible());
            QCOMPARE(column(o.card, 2), (QStringList{"00001", "00003", "00005"}));
            QCOMPARE(o.card->config().buttons.size(), size_t(0));
            QCOMPARE(o.card->findChild<QLabel*>(QStringLiteral("partyLine"))->text(), QStringLiteral("D1  Prevoz Šarić"));
            QVERIFY(!o.card->totalDisplay(QStringLiteral("NETOSALDO")));
        }
        QVERIFY(msgs->messages().empty());
    }

    // The intake and outbound cards head their list with the crop's name and the period in words,
    // and close from their own "&Close" button.
    void directionCardHeadingAndClose_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("intake") << "VidiUlaz";
        QTest::newRow("outbound") << "VidiIzlaz";
    }
    void directionCardHeadingAndClose()
    {
        QFETCH(QString, procedure);
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(procedure, QStringLiteral("PSE"));
        QVERIFY(o.card);
        QTRY_VERIFY(o.card->isVisible());
        const QString name = rec<Kulture>(o.ctx.table(tables().KUL)).NAZIV.trimmed();
        QVERIFY(!name.isEmpty());
        QLabel* heading = o.card->findChild<QLabel*>(QStringLiteral("cropLine"));
        QVERIFY(heading);
        QCOMPARE(heading->text().simplified(), name + QStringLiteral(" od 01.01.2025 do 31.12.2025"));
        QPushButton* close = o.card->button(ListWindow::CloseButton);
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->text(), QStringLiteral("&Close"));
        QPointer<Card> card(o.card);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!card || card->isFinished());
        o.card = card;   // a window already gone is not closed again
        QVERIFY(msgs->messages().empty());
    }

    // The purchase card's totals stand each after its label, in one row under the list.
    void purchaseCardTotalsAfterLabels()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiKarticuKuk"), QStringLiteral("PSE"), QStringLiteral("K1"));
        QTRY_VERIFY(o.card->isVisible());
        const QList<QLabel*> labels = o.card->findChildren<QLabel*>();
        const auto promptOf = [&](const QString& text) -> QLabel* {
            for (QLabel* l : labels)
                if (l->text() == text && l->isVisible()) return l;
            return nullptr;
        };
        int rowY = -1;
        int lastRight = -1;
        for (const auto& [prompt, name] : {std::pair{"NETO:", "UKDUGUJE"}, std::pair{"SIROVI:", "UKPOTRAZUJE"}, std::pair{"SUV:", "UKSALDO"}}) {
            QLabel* p = promptOf(QString::fromLatin1(prompt));
            QLabel* v = o.card->totalDisplay(QString::fromLatin1(name));
            QVERIFY2(p && v, prompt);
            const QRect pr(p->mapTo(o.card, QPoint(0, 0)), p->size());
            const QRect vr(v->mapTo(o.card, QPoint(0, 0)), v->size());
            // Right after its label, on the label's line, after the total before it.
            QVERIFY2(pr.right() < vr.left() && vr.left() - pr.right() < 20, prompt);
            QVERIFY2(vr.top() < pr.bottom() && pr.top() < vr.bottom(), prompt);
            QVERIFY2(pr.left() > lastRight, prompt);
            if (rowY < 0) rowY = vr.center().y();
            QVERIFY2(qAbs(vr.center().y() - rowY) < 4, prompt);
            lastRight = vr.right();
        }
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKDUGUJE"))->text(), QStringLiteral("21,000.00"));
        QVERIFY(msgs->messages().empty());
    }

    // The purchase card: the owner's intakes only, with raw and dry quantities; its prints in
    // date order and by delivering partner with subtotals.
    void purchaseCard()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiKarticuKuk"), QStringLiteral("PSE"), QStringLiteral("K1"));
        QTRY_VERIFY(o.card->isVisible());
        QCOMPARE(column(o.card, 2), (QStringList{"00001", "00004"}));
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKDUGUJE"))->text(), QStringLiteral("21,000.00"));
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKPOTRAZUJE"))->text(), QStringLiteral("22,100.00"));
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKSALDO"))->text(), QStringLiteral("20,500.35"));
        QStringList texts = printed(o, 0);
        QVERIFY2(inOrder(texts, {"VLASNIK: K1", "SIROVI", "SUV", "00001", "21,000", "19,500", "00004", "1,100", "1,000",
                                 "21,000.00", "22,100", "20,500"}),
                 qPrintable(texts.join('|')));
        texts = printed(o, 1);
        QVERIFY2(inOrder(texts, {"00001", "Prevoz Šarić", "20,000.00", "21,000", "19,500", "00004", "Mlin Čenej",
                                 "1,000.00", "1,100", "1,000", "21,000.00", "22,100", "20,500"}),
                 qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("00002")) && !texts.contains(QStringLiteral("00003")));
        QVERIFY(msgs->messages().empty());
    }

    // The intake card with drying: the stored reductions, summed exactly (a REAL deduction of
    // -1500.125 and one of -700.2 make -2,200.33), and its prints, the one by partner without a
    // line over all partners.
    void dryingCard()
    {
        WeighedFolder f;
        seedCards(f);
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D1", QDate(2025, 9, 1), 30000, 10000, 1800000, 0, 0, 0, 2500, 19800}, [](Odvage& o) {
            o.UKLOM = -120.5;
            o.UKPRIMESE = -80.25;
            o.UKVLAGA = -1500.125;
            o.UKSUSENJE = -350.3;
            o.OBRACUNSKAKOLICINA = Decimal::fromInt(18300);
            o.NARASPLAGANJU = Decimal::fromUnits(1794970, 2);
        });
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D2", QDate(2025, 9, 2), 20000, 8000, 1100000, 0, 0, 0, 2200, 11900}, [](Odvage& o) {
            o.UKLOM = -0.1;
            o.UKVLAGA = -700.2;
            o.UKSUSENJE = -0.2;
            o.OBRACUNSKAKOLICINA = Decimal::fromInt(11200);
            o.NARASPLAGANJU = Decimal::fromUnits(1119980, 2);
        });
        addCardWeighing(f, {"KUK", "Izlaz", "K2", "D2", QDate(2025, 9, 3), 20000, 8000, 0, 1200000});
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiKarticuSus"), QStringLiteral("KUK"), QStringLiteral("K2"));
        QTRY_VERIFY(o.card->isVisible());
        QCOMPARE(column(o.card, 2), (QStringList{"00010", "00011"}));
        const QStringList want{"NETO=32,000.00", "UKLOM=-120.60", "UKDEFEKT=0.00", "UKPRIMESE=-80.25", "SIROVIKUKURUZ=31,700",
                               "UKVLAGA=-2,200.33", "OBRACUNSKAKOLICINA=29,500.00", "UKSUSENJE=-350.50", "NARASPLAGANJU=29,149.50"};
        for (const QString& t : want)
            QCOMPARE(o.card->totalDisplay(t.section(QLatin1Char('='), 0, 0))->text(), t.section(QLatin1Char('='), 1));
        QStringList texts = printed(o, 0);
        QVERIFY2(inOrder(texts, {"VLASNIK: K2", "OBR. KOLIČINA", "RASPOLOŽIVO", "00010", "-120.50", "19,800.00", "-1,500.13",
                                 "00011", "32,000.00", "-120.60", "-2,200.33", "29,500.00", "-350.50", "29,149.50", "Strana 1"}),
                 qPrintable(texts.join('|')));
        texts = printed(o, 1);
        QVERIFY2(inOrder(texts, {"00010", "Prevoz Šarić", "20,000.00", "-1,500.13", "17,949.70", "00011", "Mlin Čenej",
                                 "12,000.00", "11,199.80", "Strana 1"}),
                 qPrintable(texts.join('|')));
        QVERIFY2(!texts.contains(QStringLiteral("32,000.00")), qPrintable(texts.join('|')));
        QVERIFY(msgs->messages().empty());
    }

    // The drying card of a busy year's owner (sums past 100,000,000 kg, reductions past a
    // million): at its designed size in the frame every figure and every sum under its column
    // shows whole, in sight as the card opens or scrolled sideways to its end. CARD_SHOT names a
    // file for the frame's picture.
    void dryingCardBusyYearWhole()
    {
        WeighedFolder f;
        seedCards(f);
        for (int day = 1; day <= 2; ++day) {
            addCardWeighing(f, {"KUK", "Ulaz", "K2", "D1", QDate(2025, 9, day), 80000000, 5000000, 7500000000, 0, 0, 0, 2500, 75000000},
                            [](Odvage& o) {
                                o.UKLOM = -750000.25;
                                o.UKDEFEKT = -750000.25;
                                o.UKPRIMESE = -750000.25;
                                o.UKVLAGA = -4500000.5;
                                o.UKSUSENJE = -750000.25;
                                o.OBRACUNSKAKOLICINA = Decimal::fromInt(69000000);
                                o.NARASPLAGANJU = Decimal::fromInt(68250000);
                            });
        }
        QMainWindow frame;
        auto* area = new QMdiArea(&frame);
        frame.setCentralWidget(area);
        frame.resize(1280, 800);
        frame.show();
        environment().mdiArea = area;
        struct Reset {
            ~Reset() { odv::ui::environment().mdiArea = nullptr; }
        } reset;
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiKarticuSus"), QStringLiteral("KUK"), QStringLiteral("K2"));
        QTRY_VERIFY(o.card->isVisible());
        QCOMPARE(o.card->totalDisplay(QStringLiteral("NETO"))->text(), QStringLiteral("150,000,000.00"));
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKVLAGA"))->text(), QStringLiteral("-9,000,001.00"));
        QTest::qWait(50);
        if (!qEnvironmentVariableIsEmpty("CARD_SHOT")) frame.grab().save(qEnvironmentVariable("CARD_SHOT"));
        QVERIFY2(test::cutFigures(o.card).isEmpty(), qPrintable(test::cutFigures(o.card).join(QLatin1Char('|'))));
        const QStringList hidden = test::figuresOutOfSight(o.card);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('|'))));
        QVERIFY(msgs->messages().empty());
    }

    // The drying-charge statement: wet intakes only (moisture 15.10 and up), each charged by its
    // band, the bands' table and the charge over all; band edges as the bands are tested.
    void dryingChargeStatement()
    {
        struct Band {
            int moisture;       // hundredths
            int64_t duguje;     // hundredths
            int band;
            const char* charge;
        };
        for (const Band& b : {Band{1500, 100000, -1, "0.00"}, Band{1505, 100000, 0, "50.00"}, Band{1510, 1010, 0, "0.51"}, Band{1600, 100000, 0, "50.00"},
                              Band{1601, 100000, 1, "65.00"}, Band{1650, 100010, 1, "65.01"}, Band{2000, 100000, 4, "120.00"},
                              Band{2001, 100000, 5, "150.00"}}) {
            Odvage w;
            w.VLAGA = Decimal::fromUnits(b.moisture, 2);
            w.DUGUJE = Decimal::fromUnits(b.duguje, 2);
            QCOMPARE(moistureBand(w.VLAGA), b.band);
            QCOMPARE(dryingCharge(w).toString(2), QString::fromLatin1(b.charge));
        }

        WeighedFolder f;
        seedCards(f);
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D1", QDate(2025, 9, 1), 30000, 10000, 100010, 0, 0, 0, 1650});  // 10: 65.01
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D2", QDate(2025, 9, 2), 20000, 8000, 1010, 0, 0, 0, 1550});     // 11: 0.51
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D2", QDate(2025, 9, 3), 20000, 8000, 500000, 0, 0, 0, 1505});   // 12: dry enough
        addCardWeighing(f, {"KUK", "Izlaz", "K2", "D2", QDate(2025, 9, 4), 20000, 8000, 0, 500000, 0, 0, 2200});  // 13: outbound
        addCardWeighing(f, {"KUK", "Ulaz", "K2", "D2", QDate(2025, 9, 5), 20000, 8000, 1000000, 0, 0, 0, 2200});  // 14: 1500.00
        ScopedRecorder msgs;
        Context ctx;
        choose(ctx, QStringLiteral("KUK"), QStringLiteral("K2"));
        // Straight from its picker: the owner and crop come from the picker's buffers.
        rec<Odvage>(ctx.table(tables().ODV)).VLASNIK = QStringLiteral("K1");
        const report::Rendered r = renderCardReport(ctx, *cardReportConfig(QStringLiteral("IspisKarticeSusenja")),
                                                    QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
        QCOMPARE(r.state, report::ReportEngine::State::Done);
        const QStringList texts = dumpTexts(report::textDump(r.pages, {}));
        QVERIFY2(inOrder(texts, {"SPECIFIKACIJA ZA OBRAČUN SUŠENJA", "VLASNIK: K2", "OBRAČUN", "00010", "1,000", "65",
                                 "00011", "10", "1", "00014", "10,000", "1,500", "11,010", "1,566", "15.1 - 16.0", "10",
                                 "5%", "1", "16.1 - 17.0", "1,000", "6.5%", "65", "preko 20.1", "10,000", "15%", "1,500",
                                 "OBRAČUNATA KOLIČINA ZA TROŠKOVE SUŠENJA", "1,566"}),
                 qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("00012")) && !texts.contains(QStringLiteral("00013")));
        if (!qEnvironmentVariableIsEmpty("CARD_PDF_DIR")) {
            report::PageSetup setup;
            QVERIFY(report::writePdf(qEnvironmentVariable("CARD_PDF_DIR") + QStringLiteral("/IspisKarticeSusenja.pdf"), setup, r.pages, {}));
        }
        QVERIFY(msgs->messages().empty());
    }

    // Raw maize weighed and computed as the weighing form computes it, against a drying table of
    // two bands with a gap between them: moisture inside the first band, on its bounds, in the
    // gap, on the last band's upper bound and above it. The purchase card lists the figures the
    // computation stored (a load the table does not hold keeps no settlement quantity), its
    // totals and its print agree; the charge statement charges the wet ones by its own bands.
    void rawMaizeAcrossDryingBands()
    {
        const std::vector<SUV> table = {{14.01, 16.00, 0, 0.98, 3}, {16.51, 18.00, 0, 0.96, 4}};
        Kulture kul;
        kul.SH_KUL = QStringLiteral("KUK");
        kul.VLAGA = Decimal::fromInt(14);
        Vrste vrs;
        vrs.SH_KUL = kul.SH_KUL;
        vrs.OBR_VLAGE = QStringLiteral("Da");
        vrs.GG_VLAGE = Decimal::fromInt(97);
        struct Load {
            int moisture;            // hundredths of a percent
            const char* dry;         // the stored standard-quality intake (DUGUJE)
        };
        // 10,000 kg each: band 1 keeps 98 %, band 2 96 %; outside the table nothing is settled.
        const Load loads[] = {{1500, "9800.00"}, {1401, "9800.00"}, {1600, "9800.00"},
                              {1620, "0.00"},    {1800, "9600.00"}, {2200, "0.00"}};
        WeighedFolder f;
        seedCards(f);
        int day = 1;
        double storedDrying = 0;   // the drying charges the weighing computation stored
        for (const Load& l : loads) {
            addCardWeighing(f, {"KUK", "Ulaz", "K2", "D1", QDate(2025, 10, day++), 20000, 10000, 0, 0, 0, 0, l.moisture},
                            [&](Odvage& o) {
                                ObracunJusNeto(o, kul, vrs, table);
                                storedDrying += o.UKSUSENJE;
                                QCOMPARE(o.DUGUJE.toString(2), QString::fromLatin1(l.dry));
                                QCOMPARE(o.SIROVIKUKURUZ, 10000u);
                            });
        }
        ScopedRecorder msgs;
        {
            OpenCard o(QStringLiteral("VidiKarticuKuk"), QStringLiteral("KUK"), QStringLiteral("K2"));
            QTRY_VERIFY(o.card->isVisible());
            QCOMPARE(column(o.card, 8), (QStringList{"15.00", "14.01", "16.00", "16.20", "18.00", "22.00"}));
            QCOMPARE(column(o.card, 6), QStringList(6, QStringLiteral("10,000")));
            QCOMPARE(column(o.card, 7), (QStringList{"9,800", "9,800", "9,800", "", "9,600", ""}));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("UKDUGUJE"))->text(), QStringLiteral("60,000.00"));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("UKPOTRAZUJE"))->text(), QStringLiteral("60,000.00"));
            QCOMPARE(o.card->totalDisplay(QStringLiteral("UKSALDO"))->text(), QStringLiteral("39,000.00"));
            const QStringList texts = printed(o, 0);
            QVERIFY2(inOrder(texts, {"15.00", "10,000", "9,800", "16.20", "10,000", "0", "18.00", "10,000", "9,600", "22.00",
                                     "10,000", "0", "60,000.00", "60,000", "39,000"}),
                     qPrintable(texts.join('|')));
        }
        // The charge statement: 16.00 in "15.1 - 16.0" (5 %), 18.00 in "17.1 - 18.0" (8 %), the two
        // loads without settlement charged nothing; 15.00 and 14.01 are not wet enough to print.
        Context ctx;
        choose(ctx, QStringLiteral("KUK"), QStringLiteral("K2"));
        const report::Rendered r = renderCardReport(ctx, *cardReportConfig(QStringLiteral("IspisKarticeSusenja")),
                                                    QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
        QCOMPARE(r.state, report::ReportEngine::State::Done);
        const QStringList texts = dumpTexts(report::textDump(r.pages, {}));
        QVERIFY2(inOrder(texts, {"16.00", "9,800", "490", "16.20", "18.00", "9,600", "768", "22.00", "19,400", "1,258",
                                 "15.1 - 16.0", "9,800", "5%", "490", "17.1 - 18.0", "9,600", "8%", "768",
                                 "OBRAČUNATA KOLIČINA ZA TROŠKOVE SUŠENJA", "1,258"}),
                 qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("15.00")) && !texts.contains(QStringLiteral("14.01")));

        // The drying recap of the period over the same loads: the owner's one row carries the
        // intake at standard quality and the raw maize of the card, and the drying charges the
        // weighings stored (all of them; the charge statement above charges by its own bands and
        // leaves out the loads not wet enough to print).
        RecapRequest rq;
        rq.folder = f.dir.path();
        rq.file = freshRecapName(rq.folder, recapTraits(RecapKind::PeriodSusenje).digit);
        rq.kind = RecapKind::PeriodSusenje;
        rq.code = QStringLiteral("KUK");
        rq.od = dayNumber(QDate(2025, 10, 1));
        rq.doDatuma = dayNumber(QDate(2025, 10, 31));
        const RecapResult built = buildRecap(rq);
        QVERIFY2(built.ok, qPrintable(built.error));
        QCOMPARE(built.rows, 1);
        {
            store::Session s(f.dir.path(), &dictionary());
            store::Table& t = s.table(tables().REK);
            t.setFileName(rq.file);
            QVERIFY(t.open());
            store::Cursor c(t, REK_Po_Kulturi);
            c.setStart();
            QCOMPARE(c.next(), store::Status::Ok);
            const Rekap& w = rec<Rekap>(t);
            QCOMPARE(w.SH_KOM, QStringLiteral("K2"));
            QCOMPARE(w.ULAZ, 39000.0);
            QCOMPARE(w.NETO.toString(2), QStringLiteral("60000.00"));
            QCOMPARE(w.SIROVIKUKURUZ.toString(0), QStringLiteral("60000"));
            QVERIFY(storedDrying != 0);
            QCOMPARE(w.UKSUSENJE, storedDrying);
            QCOMPARE(c.next(), store::Status::NotFound);
        }
        releaseRecapName(rq.folder, rq.file);
        QVERIFY(msgs->messages().empty());
    }

    // A read error met while summing the totals is not the end of the list: the operator is told
    // which file failed, and the part summed so far is not shown as the card's totals.
    void damagedWeighingsLeaveNoTotals()
    {
        WeighedFolder f;
        seedCards(f);
        {
            store::Table& odv = f.open(tables().ODV);
            store::Transaction tx(odv);
            for (int i = 0; i < 3000; ++i)
                addCardWeighing(f, {"PSE", "Ulaz", "K1", "D1", QDate(2025, 2, 1).addDays(i / 10), 30000, 10000, 100000, 0},
                                [i](Odvage& o) { o.OPIS = QStringLiteral("Otpremnica broj %1").arg(i); });
            QVERIFY(tx.commit());
        }
        const QString label = f.session.table(tables().ODV).label();
        const QString path = f.session.table(tables().ODV).path();
        f.session.closeAll();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 pages = file.size() / 4096;
            for (qint64 p = pages / 3; p < pages - 1; p += 2) {
                QVERIFY(file.seek(p * 4096 + 8));
                file.write(QByteArray(100, '\x5A'));
            }
        }
        ScopedRecorder msgs;
        // Too large to be checked whole when it opens: the damage is met while the rows are read.
        OpenCard o(QStringLiteral("VidiKarticu"), QStringLiteral("PSE"), QStringLiteral("K1"),
                   [](Context& c) { c.session().options().checkAtOpenBytes = 0; });
        QVERIFY(o.card);
        QTRY_VERIFY(o.card->isVisible());
        QVERIFY(test::totalsShown(o.card));
        // The page, the pass over the rows and the page again at the window's size all meet the
        // damage: the operator is told once which file failed, never once per read.
        totalsBlankAndToldOnce(o.card, msgs, label);
        if (QTest::currentTestFailed()) return;
        // The window taking another size reads the page again: nothing new to tell.
        o.card->outerWindow()->resize(o.card->outerWindow()->size() + QSize(40, 200));
        QTest::qWait(50);
        QCOMPARE(int(msgs->messages().size()), 1);
        // Each thing the operator does that meets the damage says so again, once.
        for (int key : {Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown}) {
            const size_t before = msgs->messages().size();
            QTest::keyClick(o.card->view(), Qt::Key(key));
            QVERIFY(msgs->messages().size() - before <= 1);
        }
        // Sorting by a header reads every row again (its values, the totals): told once more.
        const size_t before = msgs->messages().size();
        QHeaderView* header = o.card->view()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(5) + 5, header->height() / 2));
        QCOMPARE(o.card->sortColumn(), 5);
        QCOMPARE(msgs->messages().size(), before + 1);
        for (const ShownMessage& shown : msgs->messages()) QCOMPARE(shown.number, 1);
    }

    // A year's card read in parts at once (several threads, each its own rows): the totals are
    // exactly those of the hooks' pass over the same rows (a query that lets every row through
    // sums them on the list's own buffer), to the hundredth, with the period and the direction
    // tested as there.
    void totalsReadInPartsAreThoseOfTheRows_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("party");
        QTest::newRow("owner's card, with its net") << "VidiKarticu" << "PSE" << "K1";
        QTest::newRow("intake card of a crop: the direction tested") << "VidiUlaz" << "PSE" << "";
    }
    void totalsReadInPartsAreThoseOfTheRows()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, crop);
        QFETCH(QString, party);
        WeighedFolder f;
        seedCards(f);
        addYearInTurns(f);
        ScopedRecorder msgs;
        OpenCard o(procedure, crop, party, [](Context& c) { readInParts(c); });
        QVERIFY(o.card);
        QVERIFY(test::totalsShown(o.card));
        QVERIFY(o.card->totalsComplete());
        std::vector<Decimal> inParts;
        QStringList shown;
        for (size_t i = 0; i < o.card->config().totals.size(); ++i) {
            inParts.push_back(o.card->total(int(i)));
            shown << o.card->totalDisplay(QString::fromLatin1(o.card->config().totals[i].name))->text();
        }
        const Decimal net = o.card->netBalance();
        QVERIFY(inParts[0] != Decimal::fromUnits(0, 2));

        const std::vector<Column>& items = queryItems(*o.card);
        int number = -1;
        for (size_t i = 0; i < items.size() && number < 0; ++i)
            if (items[i].field.isValid() && items[i].field.label() == QLatin1String("ODV:BROJ")) number = int(i);
        QVERIFY(number >= 0);
        const int passes = o.card->totalsPasses();
        applyQuery(*o.card, Query({QueryCondition{number, QueryCondition::GreaterEqual, QStringLiteral("0")}}));
        QVERIFY(test::totalsShown(o.card));
        QCOMPARE(o.card->totalsPasses(), passes + 1);
        for (size_t i = 0; i < inParts.size(); ++i) {
            QCOMPARE(o.card->total(int(i)), inParts[i]);
            QCOMPARE(o.card->totalDisplay(QString::fromLatin1(o.card->config().totals[i].name))->text(), shown[qsizetype(i)]);
        }
        QCOMPARE(o.card->netBalance(), net);
        QVERIFY(msgs->messages().empty());
    }

    // Another workstation re-dates a weighing of the card (to the period's last day) while the
    // card's totals are read with a query on a name, which gives the worker no test, so the
    // totals are read over the list's own pages: the weighing, read at its old day, would be read
    // again at its new one and counted twice. The pass reads again and shows the figures of one
    // moment, those the card had before (a weighing re-dated within the period changes none);
    // when every pass meets a commit, the figures stay blank and the operator is told why.
    void totalsWithANameQueryUnderACommittingWriter_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("everyPass");   // a commit in every pass, else in the first only
        QTest::newRow("intake card, owner's name") << "VidiUlaz" << "Naziv vlasnika" << false;
        QTest::newRow("intake card, partner's name") << "VidiUlaz" << "Naziv predao" << false;
        QTest::newRow("outbound card, buyer's name") << "VidiIzlaz" << "Naziv kupca" << false;
        QTest::newRow("outbound card, owner's name, a commit in every pass") << "VidiIzlaz" << "Naziv vlasnika" << true;
    }
    void totalsWithANameQueryUnderACommittingWriter()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, item);
        QFETCH(bool, everyPass);
        WeighedFolder f;
        // More rows of the crop than one page of a pass holds (1,024), so a commit falls between two.
        QVERIFY(test::fillBusyYear(f.dir.path(), 9000, 0, 99000));
        globals().OdDatuma = test::busyYearFirstDay();
        globals().DoDatuma = test::busyYearLastDay();
        globals().UpitFilter.clear();
        const QString folder = f.dir.path();
        const QString direction = procedure == QLatin1String("VidiUlaz") ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
        f.session.closeAll();

        ScopedRecorder msgs;
        OpenCard o(procedure, QStringLiteral("KUK"));
        QVERIFY(o.card);
        QVERIFY(test::totalsShown(o.card));
        QVERIFY(o.card->totalsComplete());
        // The whole card's figures, read on the worker before anything moves.
        std::vector<Decimal> before;
        QStringList shown;
        for (size_t i = 0; i < o.card->config().totals.size(); ++i) {
            before.push_back(o.card->total(int(i)));
            shown << o.card->totalDisplay(QString::fromLatin1(o.card->config().totals[i].name))->text();
        }
        QVERIFY(before[0] != Decimal::fromUnits(0, 2));

        // The other workstation: the card's first weighing of the period moves to its last day.
        int commits = 0;
        bool committing = false;
        store::setBetweenPages([&](store::Table& read) {
            if (committing || read.decl().name != tables().ODV->name || !o.card->model().passRunning()) return;
            if (!everyPass && commits > 0) return;
            committing = true;
            store::Session other(folder);
            store::Table& t = other.table(tables().ODV);
            if (t.open()) {
                store::Cursor c(t, ODV_BySh_Kul);
                t.clearBuffer();
                rec<Odvage>(t).SH_KUL = QStringLiteral("KUK");
                rec<Odvage>(t).DATUM = test::busyYearFirstDay();
                c.setFrom();
                c.setRange(1);
                while (c.next() == store::Status::Ok) {
                    if (rec<Odvage>(t).DP != direction || rec<Odvage>(t).DATUM == test::busyYearLastDay()) continue;
                    rec<Odvage>(t).DATUM = test::busyYearLastDay();
                    if (t.put() == store::Status::Ok) ++commits;
                    else qWarning("not moved: %s", qPrintable(t.lastError()));
                    break;
                }
            }
            other.closeAll();
            committing = false;
        });
        struct Unhook {
            ~Unhook() { store::setBetweenPages(nullptr); }
        } unhook;

        const std::vector<Column>& items = queryItems(*o.card);
        int at = -1;
        for (size_t i = 0; i < items.size() && at < 0; ++i)
            if (items[i].header == item) at = int(i);
        QVERIFY(at >= 0);
        // Every row's name passes: the figures are the whole card's.
        applyQuery(*o.card, Query({QueryCondition{at, QueryCondition::NotEqual, QStringLiteral("nema")}}));
        QVERIFY(test::totalsShown(o.card, 60000));
        QVERIFY(commits >= 1);
        if (everyPass) {
            QVERIFY(commits >= 3);
            QVERIFY(!o.card->totalsComplete());
            for (const CardTotal& t : o.card->config().totals)
                QCOMPARE(o.card->totalDisplay(QString::fromLatin1(t.name))->text(), QString());
            QCOMPARE(int(msgs->messages().size()), 1);
            QCOMPARE(msgs->messages().front().title, QStringLiteral("Podaci su se menjali"));
            QVERIFY2(msgs->messages().front().text.contains(QStringLiteral("menjali su se dok su čitani")),
                     qPrintable(msgs->messages().front().text));
            return;
        }
        QCOMPARE(commits, 1);
        QVERIFY(o.card->totalsComplete());
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(o.card->total(int(i)), before[i]);
            QCOMPARE(o.card->totalDisplay(QString::fromLatin1(o.card->config().totals[i].name))->text(), shown[qsizetype(i)]);
        }
        QVERIFY(msgs->messages().empty());
    }

    // One damaged table page, whose rows belong to one part: that part fails, the totals stay
    // blank (never the other parts' sums), and the operator is told once which file failed.
    void damageInOnePartLeavesNoTotals()
    {
        WeighedFolder f;
        seedCards(f);
        addYearInTurns(f);
        const QString label = f.session.table(tables().ODV).label();
        const QString path = f.session.table(tables().ODV).path();
        f.session.closeAll();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            const qint64 pages = bytes.size() / 4096;
            // A leaf of the weighings' rows (the layout's are at the file's start), in the middle.
            qint64 leaf = pages / 2;
            while (leaf < pages && bytes.at(leaf * 4096) != 13) ++leaf;
            QVERIFY(leaf < pages);
            QVERIFY(file.seek(leaf * 4096 + 8));
            file.write(QByteArray(100, '\x5A'));
        }
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiKarticu"), QStringLiteral("PSE"), QStringLiteral("K1"), [](Context& c) {
            readInParts(c);
            c.session().options().checkAtOpenBytes = 0;   // the damage is met while the rows are read
        });
        QVERIFY(o.card);
        QVERIFY(test::totalsShown(o.card));
        totalsBlankAndToldOnce(o.card, msgs, label);
    }

    // The date locator: what is typed puts the list on the first weighing of that day, or of the
    // next day that has one; a day or month left out comes from the highlighted row.
    void dateLocator()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        // The owner's wheat by date: 00001 1.1., 00003 1.3., 00002 15.6., 00004 31.12.2025.
        OpenCard o(QStringLiteral("VidiKarticu"), QStringLiteral("PSE"), QStringLiteral("K1"));
        QVERIFY(o.card);
        QTRY_VERIFY(o.card->isVisible());
        auto highlighted = [&] {
            const PageRow* r = o.card->model().currentRow();
            return r ? r->texts.value(2) : QString();
        };
        struct Case {
            const char* typed;    // "<" a Backspace
            const char* row;
        };
        const Case cases[] = {
            {"1.3", "00003"},            // month from the highlighted row's year
            {"2.3", "00002"},            // no weighing that day: the next day that has one
            {"15", "00003"},             // the day alone: in the highlighted row's month (15.1.)
            {"31.12.25", "00004"},       // two-digit year
            {"15062025", "00002"},       // digits alone, as d5 shows them without separators
            {"31.12<<", "00003"},        // Backspace: back to "31.", the 31st of January
            {"1x .3", "00003"},          // letters and blanks are not typed into a date
            {"31.4", "00002"},           // past the month's end: the days after it
            {"1.13", "00001"},           // no such month: the list stays
        };
        for (const Case& c : cases) {
            QTest::keyClick(o.card->view(), Qt::Key_Home);   // a move ends the typing
            QCOMPARE(highlighted(), QStringLiteral("00001"));
            const QString typed = QString::fromLatin1(c.typed);
            for (int i = 0; i < typed.size(); ++i) {
                if (typed.at(i) == QLatin1Char('<')) {
                    QTest::keyClick(o.card->view(), Qt::Key_Backspace);
                } else {
                    QTest::keyClick(o.card->view(), typed.at(i).toLatin1());
                }
            }
            QVERIFY2(highlighted() == QLatin1String(c.row), qPrintable(typed + QStringLiteral(": ") + highlighted()));
        }
        // Typing goes on from where it stands: "3" then "1.12" is the 31st of December.
        QTest::keyClick(o.card->view(), Qt::Key_Home);
        QTest::keyClicks(o.card->view(), QStringLiteral("3"));
        QCOMPARE(highlighted(), QStringLiteral("00003"));
        QTest::keyClicks(o.card->view(), QStringLiteral("1.12"));
        QCOMPARE(highlighted(), QStringLiteral("00004"));
        QCOMPARE(o.card->typedDate(), QStringLiteral("31.12"));
        // Sorted by another column by its header, the locator is that column's again.
        o.card->sortByColumn(5);   // Neto
        QVERIFY(o.card->typedDate().isEmpty());
        QTest::keyClicks(o.card->view(), QStringLiteral("16000"));
        QCOMPARE(highlighted(), QStringLiteral("00002"));
        QVERIFY(o.card->typedDate().isEmpty());
        // Sorted by the date by its header, ascending, typing is a date again; descending, it is not.
        o.card->sortByColumn(0);   // Datum
        QTest::keyClicks(o.card->view(), QStringLiteral("1.3"));
        QCOMPARE(highlighted(), QStringLiteral("00003"));
        QCOMPARE(o.card->typedDate(), QStringLiteral("1.3"));
        o.card->sortByColumn(0);
        QTest::keyClicks(o.card->view(), QStringLiteral("31.12"));
        QVERIFY(o.card->typedDate().isEmpty());
        QVERIFY(msgs->messages().empty());

        // The crop card locates the same way within its crop.
        OpenCard crop(QStringLiteral("KarticaKulture"), QStringLiteral("PSE"));
        QTRY_VERIFY(crop.card->isVisible());
        QTest::keyClicks(crop.card->view(), QStringLiteral("1.4."));
        QCOMPARE(crop.card->model().currentRow()->texts.value(2), QStringLiteral("00005"));
    }

    // A weighing without a partner (blank code, or a code no partner has) shows a blank name,
    // never the name of the row before it; a condition on the name finds it by the blank and
    // not by that other name, in the window and in the print.
    void rowWithoutPartner()
    {
        WeighedFolder f;
        seedCards(f);
        addCardWeighing(f, {"PSE", "Ulaz", "K1", "", QDate(2025, 7, 8), 20000, 10000, 1000000, 0});    // 10: no partner
        addCardWeighing(f, {"PSE", "Ulaz", "K1", "X9", QDate(2025, 7, 9), 20000, 10000, 1000000, 0});  // 11: unknown partner
        ScopedRecorder msgs;
        OpenCard o(QStringLiteral("VidiUlaz"), QStringLiteral("PSE"));
        QTRY_VERIFY(o.card->isVisible());
        // Two-line entries: "PREDAO" stands under "Broj".
        QStringList partners;
        o.card->model().loadFirst();
        do {
            for (const auto& r : o.card->model().rows())
                partners << r.texts.value(0).section(QLatin1Char('\n'), 0, 0) + QLatin1Char('=') +
                                r.texts.value(0).section(QLatin1Char('\n'), 1).trimmed();
        } while (o.card->model().scroll(o.card->model().pageSize()) != 0);
        QCOMPARE(partners, (QStringList{"00001=Prevoz Šarić", "00005=Prevoz Šarić", "00009=Mlin Čenej", "00010=",
                                        "00011=", "00004=Mlin Čenej"}));
        const int predao = 21;
        QCOMPARE(queryItems(*o.card)[size_t(predao)].header, QStringLiteral("Naziv predao"));
        applyQuery(*o.card, Query({QueryCondition{predao, QueryCondition::Equal, QString()}}));
        QCOMPARE(column(o.card, 0), (QStringList{"00010", "00011"}));
        applyQuery(*o.card, Query({QueryCondition{predao, QueryCondition::Contains, QStringLiteral("mlin")}}));
        QCOMPARE(column(o.card, 0), (QStringList{"00009", "00004"}));
        const QStringList texts = printed(o, 0);
        QVERIFY2(inOrder(texts, {"00009", "00004", "Ukupno odvaga:", "2"}), qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("00010")) && !texts.contains(QStringLiteral("00011")));
        QVERIFY(msgs->messages().empty());
    }

    // A query handed over or kept names each item by its table and field: the partner's and the
    // owner's names (both NAZIV) come back each on its own item, and a field the items hold twice
    // on the one the condition was set on. A text with no such twin reads as it always did.
    void queryTextNamesEachItem()
    {
        WeighedFolder f;
        seedCards(f);
        OpenCard o(QStringLiteral("VidiUlaz"), QStringLiteral("PSE"));
        QTRY_VERIFY(o.card->isVisible());
        std::vector<Column> items = queryItems(*o.card);
        const int predao = 21, vlasnik = 22, owner = 4;
        QCOMPARE(items[size_t(predao)].header, QStringLiteral("Naziv predao"));
        QCOMPARE(items[size_t(vlasnik)].header, QStringLiteral("Naziv vlasnika"));
        QCOMPARE(items[size_t(owner)].header, QStringLiteral("Sifra vlasnika"));
        const Query both({QueryCondition{vlasnik, QueryCondition::Equal, QStringLiteral("Agro Banat")},
                          QueryCondition{predao, QueryCondition::BeginsWith, QStringLiteral("Mlin")}});
        const QString text = both.toText(items);
        QCOMPARE(text, QStringLiteral("KOM:NAZIV,0,Agro%20Banat;AKO:NAZIV,7,Mlin"));
        const Query back = Query::fromText(text, items);
        QCOMPARE(int(back.conditions().size()), 2);
        QCOMPARE(back.conditions()[0].column, vlasnik);
        QCOMPARE(back.conditions()[1].column, predao);
        applyQuery(*o.card, back);
        QCOMPARE(column(o.card, 0), (QStringList{"00009"}));
        const QStringList texts = printed(o, 0);
        QVERIFY2(inOrder(texts, {"00009", "Ukupno odvaga:", "1"}), qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("00005")) && !texts.contains(QStringLiteral("00004")));

        // The owner's code offered twice: the second is numbered, the first keeps its plain name.
        Column twin = items[size_t(owner)];
        twin.header = QStringLiteral("Vlasnik (2)");
        items.push_back(twin);
        const int second = int(items.size()) - 1;
        const Query onTwin({QueryCondition{second, QueryCondition::Equal, QStringLiteral("K2")}});
        QCOMPARE(onTwin.toText(items), QStringLiteral("ODV:VLASNIK#2,0,K2"));
        QCOMPARE(Query::fromText(onTwin.toText(items), items).conditions().at(0).column, second);
        const Query onFirst({QueryCondition{owner, QueryCondition::Equal, QStringLiteral("K2")}});
        QCOMPARE(onFirst.toText(items), QStringLiteral("ODV:VLASNIK,0,K2"));
        QCOMPARE(Query::fromText(QStringLiteral("ODV:VLASNIK,0,K2"), items).conditions().at(0).column, owner);
    }

    // A report without a query reads only the fields it prints, sums, groups and filters by; one
    // handed a query (which may test any column) reads whole rows. Both print a card alike.
    void reportReadsWhatItPrints()
    {
        WeighedFolder f;
        seedCards(f);
        const QDateTime at(QDate(2026, 1, 5), QTime(9, 30));
        int compared = 0;
        for (const CardReportConfig& config : cardReportTable()) {
            if (!*config.queryOf) continue;
            Context ctx;
            choose(ctx, QStringLiteral("PSE"), QStringLiteral("K1"));
            auto render = [&] {
                rec<Odvage>(ctx.table(tables().ODV)).SH_KUL = QStringLiteral("PSE");
                const report::Rendered r = renderCardReport(ctx, config, at);
                return r.state == report::ReportEngine::State::Done ? report::textDump(r.pages, {}) : QString();
            };
            globals().UpitFilter.clear();
            const QString projected = render();
            const std::vector<Column> items = cardQueryItems(ctx, *cardConfig(QString::fromLatin1(config.queryOf)));
            int number = -1;
            for (size_t i = 0; i < items.size() && number < 0; ++i)
                if (items[i].field.isValid() && items[i].field.label() == QLatin1String("ODV:BROJ")) number = int(i);
            QVERIFY2(number >= 0, config.procedure);
            globals().UpitFilter = Query({QueryCondition{number, QueryCondition::GreaterEqual, QStringLiteral("0")}}).toText(items);
            const QString whole = render();
            QVERIFY2(projected.contains(QStringLiteral("0000")), config.procedure);   // some weighing printed
            QCOMPARE(projected, whole);
            ++compared;
        }
        QVERIFY(compared >= 4);
    }

    // A read that takes only the fields an amount names gives that amount as the whole record
    // does: every amount of a weighing with every figure set (a moisture in a charged band).
    void amountsReadOnlyTheirFields_data()
    {
        QTest::addColumn<int>("amount");
        const char* names[] = {"Bruto", "Tara", "Neto", "Duguje", "Potrazuje", "Stanje", "NetoU", "Count", "Sirovi", "UkLom",
                               "UkDefekt", "UkPrimese", "UkVlaga", "UkSusenje", "ObracunskaKolicina", "NaRaspolaganju",
                               "DryingCharge"};
        for (int a = int(Amount::Bruto); a <= int(Amount::DryingCharge); ++a) QTest::newRow(names[a]) << a;
    }
    void amountsReadOnlyTheirFields()
    {
        QFETCH(int, amount);
        const Amount a = Amount(amount);
        WeighedFolder f;
        addCardWeighing(f, {"PSE", "Ulaz", "K1", "P1", QDate(2025, 5, 5), 30000, 12000, 1750050, 25, 0, 0, 1750, 9000},
                        [](Odvage& o) {
                            o.UKLOM = -12.34567;
                            o.UKDEFEKT = -1.5;
                            o.UKPRIMESE = -2.25;
                            o.UKVLAGA = -300.125;
                            o.UKSUSENJE = -40.5;
                            o.OBRACUNSKAKOLICINA = Decimal::fromInt(17100);
                            o.NARASPLAGANJU = Decimal::fromInt(16900);
                        });
        store::Table& t = f.open(tables().ODV);
        auto read = [&](const QStringList* fields) {
            store::Cursor c(t, ODV_ByBroj);
            if (fields) c.setProjection(store::Projection(t.decl(), *fields));
            c.setStart();
            if (c.next() != store::Status::Ok) return QStringLiteral("<not read>");
            return amountOf(a, rec<Odvage>(t)).toString(6);
        };
        const QStringList fields = amountFields(a);
        const QString whole = read(nullptr);
        QVERIFY(whole != Decimal::fromInt(0).toString(6) || a == Amount::Count);
        QCOMPARE(read(&fields), whole);
        for (const QString& field : fields) QVERIFY2(amountFields().contains(field), qPrintable(field));
    }

    // A busy silo's year: sums above 9,999,999 kg print in full, never as overflow marks.
    void bigSums()
    {
        WeighedFolder f;
        seedCards(f);
        for (int i = 0; i < 3; ++i)
            addCardWeighing(f, {"KUK", "Ulaz", "K1", "D1", QDate(2025, 8, 1 + i), 4000000, 0, 400000000, 0});
        Context ctx;
        choose(ctx, QStringLiteral("KUK"));
        rec<Odvage>(ctx.table(tables().ODV)).SH_KUL = QStringLiteral("KUK");
        const report::Rendered r =
            renderCardReport(ctx, *cardReportConfig(QStringLiteral("IspisKartUlaz")), QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
        QCOMPARE(r.state, report::ReportEngine::State::Done);
        const QStringList texts = dumpTexts(report::textDump(r.pages, {}));
        QVERIFY2(inOrder(texts, {"Ukupno odvaga:", "4", "12.017.000", "10.000", "12.007.000", "12.007.000"}), qPrintable(texts.join('|')));
        for (const QString& t : texts) QVERIFY2(!t.contains(QLatin1Char('#')), qPrintable(t));

        OpenCard o(QStringLiteral("KarticaKulture"), QStringLiteral("KUK"));
        QTRY_VERIFY(o.card->isVisible());
        QCOMPARE(o.card->totalDisplay(QStringLiteral("UKDUGUJE"))->text(), QStringLiteral("12,007,000"));
    }

    // A busy year's intake card (weighing numbers past 99,999, order items booked at the largest
    // net a weighing holds): every number and sum prints whole, nothing is cut. CARD_PDF_DIR
    // keeps the PDF.
    void busyYearCardPrintsWhole()
    {
        WeighedFolder f;
        QVERIFY(fillBusyYear(f));
        Context ctx;
        CardReportRun rr = busyYearIntakeCard(ctx);
        report::PageList pages;
        report::ReportEngine engine(*rr.layout, *rr.source, pages);
        QCOMPARE(engine.runToEnd(), report::ReportEngine::State::Done);
        bool sixDigits = false;
        for (const report::Page& page : pages.pages) {
            const QStringList cut = test::cutTexts(page, rr.layout->setup);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
            for (const report::Element& e : page.elements) {
                QVERIFY2(!e.text.contains(QLatin1Char('#')), qPrintable(e.text));
                sixDigits = sixDigits || (e.text.size() == 6 && e.text.toInt() >= 100000);
            }
        }
        QVERIFY(sixDigits);
        const QString file = qEnvironmentVariableIsEmpty("CARD_PDF_DIR") ? f.dir.filePath(QStringLiteral("ulaz.pdf"))
                                                                         : qEnvironmentVariable("CARD_PDF_DIR") + QStringLiteral("/busy-ulaz.pdf");
        QString error;
        QVERIFY2(report::writePdf(file, rr.layout->setup, pages.pages, rr.pdf, &error), qPrintable(error));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils not installed");
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY2(!text.contains(QLatin1Char('#')), qPrintable(text.mid(text.indexOf(QLatin1Char('#')) - 300, 400)));
        QVERIFY(text.contains(QStringLiteral("Ukupno odvaga:")));
    }

    // Another workstation saves a weighing while a card is printed page by page: the print
    // would carry the file as it was before and after the save at once, so it is refused with a
    // message saying the figures changed while read, never finished as complete.
    void aCardPrintedWhileAWeighingIsSavedIsRefused()
    {
        WeighedFolder f;
        QVERIFY(fillBusyYear(f));
        const QString folder = f.dir.path();
        bool saved = false, saving = false;
        store::setBetweenPages([&](store::Table& read) {
            if (saved || saving || read.decl().name != tables().ODV->name) return;
            saving = true;
            store::Session other(folder);
            store::Table& t = other.table(tables().ODV);
            store::Cursor c(t, ODV_ByBroj);
            if (t.open()) {
                c.setStart();
                if (c.next() == store::Status::Ok) {
                    rec<Odvage>(t).DATUM = rec<Odvage>(t).DATUM + 1;
                    saved = t.put() == store::Status::Ok;
                }
            }
            saving = false;
        });
        struct Unhook {
            ~Unhook() { store::setBetweenPages(nullptr); }
        } unhook;
        Context ctx;
        CardReportRun rr = busyYearIntakeCard(ctx);
        report::PageList pages;
        report::ReportEngine engine(*rr.layout, *rr.source, pages);
        QVERIFY(engine.runToEnd() != report::ReportEngine::State::Done);
        QVERIFY(saved);
        QVERIFY2(engine.error().contains(QStringLiteral("menjali su se dok su čitani")), qPrintable(engine.error()));
    }

    // One card report as a PDF, read back as text.
    void pdf()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils not installed");
        WeighedFolder f;
        seedCards(f);
        Context ctx;
        choose(ctx, QStringLiteral("PSE"), QStringLiteral("K1"));
        Odvage& w = rec<Odvage>(ctx.table(tables().ODV));
        w.VLASNIK = QStringLiteral("K1");
        w.SH_KUL = QStringLiteral("PSE");
        const CardReportConfig& c = *cardReportConfig(QStringLiteral("IspisKarticaVlasnikPredao"));
        CardReportRun rr = makeCardReport(ctx, c, QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
        report::PageList pages;
        report::ReportEngine engine(*rr.layout, *rr.source, pages);
        QCOMPARE(engine.runToEnd(), report::ReportEngine::State::Done);
        const QString file = f.dir.filePath(QStringLiteral("kartica.pdf"));
        QString error;
        QVERIFY2(report::writePdf(file, rr.layout->setup, pages.pages, rr.pdf, &error), qPrintable(error));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        for (const QString& s : {QStringLiteral("KARTICA"), QStringLiteral("Ratar Đorđe"), QStringLiteral("UKUPNO: Mlin Čenej"),
                                 QStringLiteral("SALDO:"), QStringLiteral("42,000.00"), QStringLiteral("Strana 1")})
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        QVERIFY2(info.contains(QStringLiteral("Creator:         Odvage")), qPrintable(info));
        // CARD_PDF_DIR=<folder> keeps the file for a look at it.
        if (!qEnvironmentVariableIsEmpty("CARD_PDF_DIR")) QFile::copy(file, qEnvironmentVariable("CARD_PDF_DIR") + QStringLiteral("/kartica.pdf"));
    }
};

QTEST_MAIN(TestCards)
#include "tst_cards.moc"
