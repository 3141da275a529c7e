// The order views: the picker opens the view of the highlighted order; the view lists the order's
// weighings, rejected loads and items together (nothing of other orders) with the five column
// totals, names read through the joins (blank when a code names nothing), and an order with
// nothing booked shows no rows and zero totals. The frame starts both order procedures by name.

#include "core/orders/orders.h"
#include "core/orders/vidinalog.h"
#include "bookedfolder.h"
#include "tests/fixtures/plainsql.h"
#include "tests/fixtures/totalsunder.h"
#include "platform/ui/query.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QFile>
#include <atomic>
#include <mutex>

using namespace ordtest;

namespace {

int columnOf(ListWindow* list, const QString& header)
{
    const auto& cols = list->columns();
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].header == header) return int(i);
    return -1;
}

// Order A: a complete intake weighing, an outbound item, and a rejected load with its first
// weight only whose owner code names no partner; one weighing of order B.
void bookOrderA(BookedFolder& f)
{
    f.order(QStringLiteral("A"));
    f.order(QStringLiteral("B"));
    f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
    f.book(QStringLiteral("B"), {0, QStringLiteral("Ulaz"), "30000", "10000", "20000", "20000"});
    f.book(QStringLiteral("A"), {2, QStringLiteral("Izlaz"), "500", "0", "500", "0", "500"});
    Booking rejected{1, QStringLiteral("Ulaz"), "9000"};
    rejected.owner = QStringLiteral("K9");
    f.book(QStringLiteral("A"), rejected);
}

// The five totals are exactly the order's sums, rounded once.
bool showsTheOrdersSums(VidiNalog* view, const OrderSums& a)
{
    const std::pair<VidiNalog::Total, int64_t> totals[] = {{VidiNalog::UkBruto, a.bruto}, {VidiNalog::UkTara, a.tara},
                                                           {VidiNalog::UkNeto, a.neto}, {VidiNalog::UkUlaz, a.duguje},
                                                           {VidiNalog::UkIzlaz, a.potrazuje}};
    for (const auto& [t, units] : totals) {
        if (view->total(t) == Decimal::fromUnits(units, 2).rounded(0)) continue;
        qWarning("total %d is %s, the order's %s", int(t), qPrintable(view->total(t).toString(2)),
                 qPrintable(Decimal::fromUnits(units, 2).toString(2)));
        return false;
    }
    return true;
}

void addCrop(BookedFolder& f, const QString& code, const QString& name)
{
    store::Table& kul = f.open(tables().KUL);
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = code;
    rec<Kulture>(kul).NAZIV = name;
    QCOMPARE(kul.add(), store::Status::Ok);
}

// A click on a column's header, as the operator sorts by it.
void clickHeader(ListWindow* list, int section)
{
    QHeaderView* h = list->view()->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(section) + 4, h->height() / 2));
}

// The view, counting the rows its GUI thread's totals hooks add.
class CountedView : public VidiNalog {
public:
    using VidiNalog::VidiNalog;
    int added = 0;

protected:
    void addToTotals() override
    {
        ++added;
        VidiNalog::addToTotals();
    }
};

QueryWindow* queryWindow(Context& ctx)
{
    return qobject_cast<QueryWindow*>(ctx.activeWindow());
}

// The query window opened from the view's button, one condition entered, OK pressed.
void queryBy(Context& ctx, VidiNalog* view, int column, int op, const QString& value)
{
    press(view->queryButton());
    QueryWindow* q = queryWindow(ctx);
    QVERIFY(q);
    q->operatorBox(column)->setCurrentIndex(op);
    q->valueEntry(column)->setText(value);
    press(q->okButton());
    settle();
}

} // namespace

class TestVidiNalog : public QObject {
    Q_OBJECT
private slots:
    void theViewShowsEverythingOfTheOrderWithItsTotals()
    {
        BookedFolder f;
        bookOrderA(f);
        ScopedRecorder msgs;
        Started<IzaberiNalog> s;
        IzaberiNalog* picker = s.window;
        QCOMPARE(picker->windowTitle(), QStringLiteral("NALOZI"));
        for (auto b : {ListWindow::SelectButton, ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton})
            QVERIFY(!picker->button(b)->isVisible());
        QVERIFY(highlight(picker, QStringLiteral("A")));
        press(picker->viewOrderButton());
        auto* view = qobject_cast<VidiNalog*>(s.ctx.activeWindow());
        QVERIFY(view);
        QCOMPARE(view->windowTitle(), QStringLiteral("STAVKE NALOGA"));
        QCOMPARE(column(view, 0), (QStringList{"00001", "00003", "00004"}));
        QCOMPARE(column(view, 2), (QStringList{"Pšenica", "Pšenica", "Pšenica"}));
        QCOMPARE(column(view, 15), (QStringList{"Vlasnik Jedan", "Vlasnik Jedan", ""}));
        const std::pair<VidiNalog::Total, int> totals[] = {{VidiNalog::UkBruto, 21500}, {VidiNalog::UkTara, 4000},
                                                           {VidiNalog::UkNeto, 8500},   {VidiNalog::UkUlaz, 7850},
                                                           {VidiNalog::UkIzlaz, 500}};
        std::vector<QLabel*> labels;
        QVERIFY(test::totalsShown(view));
        for (const auto& [t, v] : totals) {
            QCOMPARE(view->total(t), Decimal::fromInt(v));
            QCOMPARE(view->totalDisplay(t)->text(), Picture(QStringLiteral("@n-11.0")).format(int64_t(v)).trimmed());
            labels.push_back(view->totalDisplay(t));
        }
        QCOMPARE(test::headingsOverTotals(view, labels), (QStringList{"Bruto", "Tara", "Neto", "ULAZ", "IZLAZ"}));
        for (auto b : {ListWindow::ViewButton, ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton})
            QVERIFY(!view->button(b)->isVisible());
        view->closePressed();
        settle();
        // Back in the picker, on the same order.
        QCOMPARE(s.ctx.activeWindow(), static_cast<ProcedureWindow*>(picker));
        QCOMPARE(highlighted(picker), QStringLiteral("A"));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // Numbers up to the largest the numbering gives and sums past the totals' picture: every one
    // shows whole, the column wide enough for it, each total under its column.
    void numbersAndSumsShowWhole()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        {
            // The numbering goes on from the last number: up to 2,147,483,647.
            store::Table& t = f.open(tables().ODV);
            t.clearBuffer();
            Odvage& o = rec<Odvage>(t);
            o.BROJ = 2147483644;
            o.DATUM = dayNumber(QDate(2025, 3, 10));
            o.SH_KUL = QStringLiteral("PSE");
            o.NALOG = QStringLiteral("B");
            QCOMPARE(t.add(false), store::Status::Ok);
        }
        for (int i = 0; i < 3; ++i)
            f.book(QStringLiteral("A"), {2, QStringLiteral("Ulaz"), "999999999.99", "0", "999999999.99", "999999999.99"});
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("A")));
        VidiNalog* view = s.window;
        QCOMPARE(column(view, 0), (QStringList{"2147483645", "2147483646", "2147483647"}));
        QVERIFY(test::totalsShown(view));
        QCOMPARE(view->totalDisplay(VidiNalog::UkNeto)->text(), QStringLiteral("3,000,000,000"));
        QCOMPARE(view->totalDisplay(VidiNalog::UkUlaz)->text(), QStringLiteral("3,000,000,000"));
        const QStringList cut = test::cutFigures(view);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
        std::vector<QLabel*> labels;
        for (auto t : {VidiNalog::UkBruto, VidiNalog::UkTara, VidiNalog::UkNeto, VidiNalog::UkUlaz, VidiNalog::UkIzlaz})
            labels.push_back(view->totalDisplay(t));
        QCOMPARE(test::headingsOverTotals(view, labels), (QStringList{"Bruto", "Tara", "Neto", "ULAZ", "IZLAZ"}));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    void aQueryLimitsTheRowsAndTheTotals_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<int>("ukBruto");
        QTest::addColumn<int>("ukUlaz");
        QTest::newRow("gross at least 9000") << "Bruto" << int(QueryCondition::GreaterEqual) << "9,000"
                                             << QStringList{"00001", "00004"} << 21000 << 7850;
        QTest::newRow("owner name, any case") << "NAZIV VLASNIKA" << int(QueryCondition::Contains) << "jedan"
                                              << QStringList{"00001", "00003"} << 12500 << 7850;
        QTest::newRow("a date") << "Datum" << int(QueryCondition::Equal) << "10/03/25"
                                << QStringList{"00001", "00003", "00004"} << 21500 << 7850;
        QTest::newRow("no row matches") << "Neto" << int(QueryCondition::Greater) << "100000" << QStringList{} << 0 << 0;
        QTest::newRow("not a number: nothing") << "Tara" << int(QueryCondition::Equal) << "x" << QStringList{} << 0 << 0;
    }
    void aQueryLimitsTheRowsAndTheTotals()
    {
        QFETCH(QString, header);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, numbers);
        QFETCH(int, ukBruto);
        QFETCH(int, ukUlaz);
        BookedFolder f;
        bookOrderA(f);
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("A")));
        const int col = columnOf(s.window, header);
        QVERIFY(col >= 0);
        queryBy(s.ctx, s.window, col, op, value);
        QCOMPARE(column(s.window, 0), numbers);
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->total(VidiNalog::UkBruto), Decimal::fromInt(ukBruto));
        QCOMPARE(s.window->total(VidiNalog::UkUlaz), Decimal::fromInt(ukUlaz));
        // Cleared, the whole order is back.
        press(s.window->queryButton());
        QueryWindow* q = queryWindow(s.ctx);
        QCOMPARE(q->valueEntry(col)->text(), value);
        press(q->clearButton());
        press(q->okButton());
        settle();
        QCOMPARE(column(s.window, 0), (QStringList{"00001", "00003", "00004"}));
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->total(VidiNalog::UkBruto), Decimal::fromInt(21500));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // A query narrowing the view has its totals read on the worker, as the whole order has: the
    // GUI thread's hooks add no row, and the sums are plain SQL's with the same condition, a
    // looked-up name's among them (a code naming no row has a blank name).
    void aNarrowedViewTotalsOnTheWorker_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("where");
        QTest::newRow("owner's name") << "NAZIV VLASNIKA" << int(QueryCondition::Contains) << "jedan"
                                      << "fold_VLASNIK IN (SELECT fold_SH_KOM FROM kom.data WHERE NAZIV LIKE '%jedan%')";
        QTest::newRow("crop's name") << "Naziv" << int(QueryCondition::BeginsWith) << "p"
                                     << "fold_SH_KUL IN (SELECT fold_SH_KUL FROM kul.data WHERE NAZIV LIKE 'p%')";
        QTest::newRow("not a name, none too") << "NAZIV VLASNIKA" << int(QueryCondition::NotEqual) << "drugi"
                                              << "fold_VLASNIK NOT IN (SELECT fold_SH_KOM FROM kom.data WHERE NAZIV = 'Drugi')";
        QTest::newRow("gross") << "Bruto" << int(QueryCondition::GreaterEqual) << "20,000" << "BRUTO >= 2000000";
    }
    void aNarrowedViewTotalsOnTheWorker()
    {
        QFETCH(QString, header);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QString, where);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        f.partner(QStringLiteral("K2"), QStringLiteral("Drugi"));
        addCrop(f, QStringLiteral("KUK"), QStringLiteral("Kukuruz"));
        bookInTurns(f, 4000, {QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K9")},
                    {QStringLiteral("PSE"), QStringLiteral("KUK"), QStringLiteral("XXX"), QStringLiteral("KUK")});
        const QStringList sums = test::plainSqlRows(
            f.open(tables().ODV).path(),
            QStringLiteral("SELECT total(BRUTO), total(TARA), total(NETO), total(DUGUJE), total(POTRAZUJE) FROM data "
                           "WHERE fold_NALOG = CAST('A' AS BLOB) AND %1").arg(where),
            QLatin1Char('|'), {{QStringLiteral("kom"), f.open(tables().KOM).path()}, {QStringLiteral("kul"), f.open(tables().KUL).path()}});
        QCOMPARE(sums.size(), 1);
        const QStringList units = sums.front().split(QLatin1Char('|'));
        QCOMPARE(units.size(), 5);
        QVERIFY(units[0].toDouble() > 0);
        ScopedRecorder msgs;
        Started<CountedView> s(NoRequest, [](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            readInParts(c);
        });
        QVERIFY(test::totalsShown(s.window));
        queryBy(s.ctx, s.window, columnOf(s.window, header), op, value);
        QVERIFY(test::totalsShown(s.window));
        QVERIFY(s.window->totalsComplete());
        QCOMPARE(s.window->added, 0);
        const VidiNalog::Total order[] = {VidiNalog::UkBruto, VidiNalog::UkTara, VidiNalog::UkNeto, VidiNalog::UkUlaz, VidiNalog::UkIzlaz};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.window->total(order[i]), Decimal::fromUnits(int64_t(units[i].toDouble()), 2).rounded(0));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // Before and after on a name order as the list sorted by it does (Š and Ž before Č, as the
    // folded Windows-1250 bytes go), for the rows the GUI shows and for the totals the worker
    // sums; the letter case of the typed value does not matter.
    void aQueryOrdersNamesAsTheKeys_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("owners");
        QTest::newRow("before Č") << int(QueryCondition::Less) << "Č" << QStringList{"K3", "K4", "K6"};
        QTest::newRow("from č on") << int(QueryCondition::GreaterEqual) << "č" << QStringList{"K5"};
        QTest::newRow("after šarac") << int(QueryCondition::Greater) << "šarac" << QStringList{"K4", "K5"};
        QTest::newRow("up to Šarac") << int(QueryCondition::LessEqual) << "Šarac" << QStringList{"K3", "K6"};
    }
    void aQueryOrdersNamesAsTheKeys()
    {
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, owners);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        const QStringList codes{QStringLiteral("K3"), QStringLiteral("K4"), QStringLiteral("K5"), QStringLiteral("K6")};
        const QStringList names{QStringLiteral("Šarac"), QStringLiteral("Žitopromet"), QStringLiteral("Čolić"), QStringLiteral("Anić")};
        QStringList numbers;
        int bruto = 0;
        for (int i = 0; i < 4; ++i) {
            f.partner(codes[i], names[i]);
            const QByteArray gross = QByteArray::number(1000 * (i + 1));
            Booking b{0, QStringLiteral("Ulaz"), gross.constData(), "100", "0"};
            b.owner = codes[i];
            numbers << QStringLiteral("%1").arg(f.book(QStringLiteral("A"), b), 5, 10, QLatin1Char('0'));
            if (owners.contains(codes[i])) bruto += 1000 * (i + 1);
        }
        QStringList expected;
        for (int i = 0; i < 4; ++i)
            if (owners.contains(codes[i])) expected << numbers[i];
        ScopedRecorder msgs;
        Started<CountedView> s(NoRequest, [](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            readInParts(c);
        });
        queryBy(s.ctx, s.window, columnOf(s.window, QStringLiteral("NAZIV VLASNIKA")), op, value);
        QCOMPARE(column(s.window, 0), expected);
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->added, 0);
        QCOMPARE(s.window->total(VidiNalog::UkBruto), Decimal::fromInt(bruto));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // A header click on a looked-up name sorts the order as the plain join does (LEFT JOIN of the
    // crops, ORDER BY the name, then the record): a code naming no crop sorts with the blank
    // names, two crops of one name interleave by record, backwards the other way round. While
    // the pass reads its values the list says that it is sorting, not that it is empty.
    void aLookedUpNameSortsAsThePlainJoin()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        addCrop(f, QStringLiteral("JEC"), QStringLiteral("Ječam"));
        addCrop(f, QStringLiteral("JE2"), QStringLiteral("Ječam"));
        addCrop(f, QStringLiteral("KUK"), QStringLiteral("Kukuruz"));
        const char* const crops[] = {"KUK", "JEC", "XXX", "PSE", "JE2", "JEC", "XXX", "KUK"};
        QStringList n;
        for (const char* c : crops) {
            Booking b;
            b.crop = QString::fromLatin1(c);
            n << QStringLiteral("%1").arg(f.book(QStringLiteral("A"), b), 5, 10, QLatin1Char('0'));
            f.book(QStringLiteral("B"), b);
        }
        const QStringList ascending{n[2], n[6], n[1], n[4], n[5], n[0], n[7], n[3]};
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("A")));
        s.window->model().setValueSlice(2);
        const int naziv = columnOf(s.window, QStringLiteral("Naziv"));
        QSignalSpy ready(&s.window->model(), &PageModel::valuesReady);
        clickHeader(s.window, naziv);
        QVERIFY(s.window->model().buildingValues());
        auto* sorting = s.window->findChild<QLabel*>(QStringLiteral("sorting"));
        QVERIFY(sorting && sorting->isVisibleTo(s.window));
        QCOMPARE(sorting->text(), QStringLiteral("SORTIRANJE U TOKU..."));
        QVERIFY(ready.wait());
        QVERIFY(!sorting->isVisibleTo(s.window));
        QCOMPARE(column(s.window, 0), ascending);
        QCOMPARE(column(s.window, naziv).mid(1, 3), (QStringList{QString(), QStringLiteral("Ječam"), QStringLiteral("Ječam")}));
        clickHeader(s.window, naziv);
        if (s.window->model().buildingValues()) QVERIFY(ready.wait());
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(column(s.window, 0), descending);
        // Narrowed by a query on the name it is sorted by: the rows of that name, in that order.
        queryBy(s.ctx, s.window, naziv, QueryCondition::BeginsWith, QStringLiteral("je"));
        if (s.window->model().buildingValues()) QVERIFY(ready.wait());
        QCOMPARE(column(s.window, 0), (QStringList{n[5], n[4], n[1]}));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    void aKeptQueryIsLoadedAgainByName()
    {
        BookedFolder f;
        bookOrderA(f);
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("A")));
        const int col = columnOf(s.window, QStringLiteral("Bruto"));
        press(s.window->queryButton());
        QueryWindow* q = queryWindow(s.ctx);
        q->operatorBox(col)->setCurrentIndex(QueryCondition::Less);
        q->valueEntry(col)->setText(QStringLiteral("1000"));
        q->nameBox()->setCurrentText(QStringLiteral("mali"));
        QVERIFY(q->saveQuery());
        // Cancel leaves the list as it was.
        q->finish(RequestCancelled);
        settle();
        QCOMPARE(column(s.window, 0).size(), 3);
        press(s.window->queryButton());
        q = queryWindow(s.ctx);
        QCOMPARE(q->keptNames(), QStringList{"mali"});
        q->nameBox()->setCurrentText(QStringLiteral("mali"));
        QVERIFY(q->loadQuery());
        QCOMPARE(q->valueEntry(col)->text(), QStringLiteral("1000"));
        QCOMPARE(q->operatorBox(col)->currentIndex(), int(QueryCondition::Less));
        press(q->okButton());
        settle();
        QCOMPARE(column(s.window, 0), QStringList{"00003"});
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->total(VidiNalog::UkIzlaz), Decimal::fromInt(500));
        q = nullptr;
        s.close();
    }

    void anOrderWithNothingBookedShowsNoRowsAndZeroTotals()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("E"));
        f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("E")));
        QVERIFY(s.window->isEmpty());
        QVERIFY(test::totalsShown(s.window));
        for (int t = 0; t < VidiNalog::TotalCount; ++t) {
            QCOMPARE(s.window->total(VidiNalog::Total(t)), Decimal());
            QCOMPARE(s.window->totalDisplay(VidiNalog::Total(t))->text(), QStringLiteral("0"));
        }
        s.close();
        QVERIFY(msgs->messages().empty());
    }

    void theFrameStartsBothProceduresByName()
    {
        BookedFolder f;
        registerOrderProcedures();
        for (const char* name : {"NalogKnjizenja", "IzaberiNalog"}) {
            Context* ctx = ProcedureRegistry::start(QString::fromLatin1(name));
            QVERIFY(ctx);
            QVERIFY(ctx->activeWindow());
            QCOMPARE(ctx->activeWindow()->procedureName(), QString::fromLatin1(name));
            static_cast<ListWindow*>(ctx->activeWindow())->closePressed();
            settle();
        }
    }

    // An order of a year's file read in parts at once (threads of their own, each its own rows):
    // the five totals are exactly those of every record of the order, rounded once.
    void totalsReadInPartsAreTheOrdersWhole()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        const OrderSums a = bookInTurns(f, 4000);
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, [](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            readInParts(c);
        });
        QVERIFY(test::totalsShown(s.window));
        QVERIFY(s.window->totalsComplete());
        QVERIFY(showsTheOrdersSums(s.window, a));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // A read error met by the worker summing the order is not the end of the order: the operator
    // is told once which file failed, and no part of the sums stands as the order's totals.
    void damagedWeighingsLeaveTheTotalsBlank()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        {
            store::Table& odv = f.open(tables().ODV);
            store::Transaction tx(odv);
            for (int i = 0; i < 3000; ++i) f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
            QVERIFY(tx.commit());
        }
        const QString label = f.session.table(tables().ODV).label();
        const QString path = f.session.table(tables().ODV).path();
        f.session.closeAll();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 pages = file.size() / 4096;
            // Every page of the second half overwritten with the same garbage.
            for (qint64 p = pages / 2; p < pages - 1; ++p) {
                QVERIFY(file.seek(p * 4096 + 8));
                file.write(QByteArray(200, '\x5A'));
            }
        }
        ScopedRecorder msgs;
        // Too large to be checked whole when it opens: the damage is met while the rows are read.
        Started<VidiNalog> s(NoRequest, [](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            c.session().options().checkAtOpenBytes = 0;
        });
        QVERIFY(test::totalsShown(s.window));
        QVERIFY(!s.window->totalsComplete());
        for (int t = 0; t < VidiNalog::TotalCount; ++t)
            QVERIFY2(s.window->totalDisplay(VidiNalog::Total(t))->text().isEmpty(),
                     qPrintable(s.window->totalDisplay(VidiNalog::Total(t))->text()));
        QTest::qWait(50);
        QCOMPARE(int(msgs->messages().size()), 1);
        QCOMPARE(msgs->messages().front().number, 1);
        QVERIFY2(msgs->messages().front().text.contains(QStringLiteral("from the %1 file").arg(label)),
                 qPrintable(msgs->messages().front().text));
        // A sort reads no totals again: nothing new to tell, the figures stay blank.
        s.window->sortByColumn(-1);
        QVERIFY(s.window->totalsReady());
        QVERIFY(s.window->totalDisplay(VidiNalog::UkBruto)->text().isEmpty());
        s.close();
    }

    // Another workstation moves weighings of the order while the view sums it: each move copies
    // a weighing already summed to a new number, at the end of the order, and deletes the old
    // one, in one transaction; the order's sums never change. The totals are the order's exact
    // sums, read again after a move, or blank with a message saying they changed while read;
    // never a weighing counted twice shown as the order's total.
    void totalsOfAnOrderMovedMeanwhile_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("everyPass");   // a move after every page, not only after the first
        QTest::newRow("one part, one move") << 1 << false;
        QTest::newRow("four parts, one move") << 4 << false;
        QTest::newRow("four parts, a move after every page") << 4 << true;
    }

    void totalsOfAnOrderMovedMeanwhile()
    {
        QFETCH(int, parts);
        QFETCH(bool, everyPass);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        // Order A holds three pages of the worker's read.
        const OrderSums a = bookInTurns(f, 12000);
        f.session.closeAll();
        const QString folder = f.dir.path();
        std::mutex one;
        std::atomic<int> moved{0};
        // The other workstation: a session of its own on the reading thread, made for each move,
        // between two pages of the worker's read (each part's pages too); only once, or at every
        // page. (The worker's sessions are the ones that only read.)
        store::setBetweenPages([&](store::Table& read) {
            if (read.decl().name != tables().ODV->name || !read.readOnly()) return;
            std::lock_guard<std::mutex> hold(one);
            if (!everyPass && moved > 0) return;
            store::Session other(folder);
            store::Table& t = other.table(tables().ODV);
            if (!t.open()) return;
            store::Transaction tx(t);
            store::Cursor c(t, ODV_ByNalog);
            t.clearBuffer();
            rec<Odvage>(t).NALOG = QStringLiteral("A");
            c.setFrom();
            c.setRange(1);
            if (c.next() != store::Status::Ok) return;
            const int64_t old = t.position();
            if (t.addNumbered() == store::Status::Ok && t.fetch(old) == store::Status::Ok && t.erase() == store::Status::Ok &&
                tx.commit())
                ++moved;
        });
        struct Unhook {
            ~Unhook() { store::setBetweenPages(nullptr); }
        } unhook;
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, [parts](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            c.session().options().partsFromRecords = 1000;
            c.session().options().passParts = parts;
        });
        QVERIFY(test::totalsShown(s.window));
        QVERIFY(moved >= 1);
        if (!everyPass) {
            QVERIFY(s.window->totalsComplete());
            QVERIFY(showsTheOrdersSums(s.window, a));
            QVERIFY(msgs->messages().empty());
        } else {
            QVERIFY(!s.window->totalsComplete());
            for (int t = 0; t < VidiNalog::TotalCount; ++t) QVERIFY(s.window->totalDisplay(VidiNalog::Total(t))->text().isEmpty());
            QCOMPARE(int(msgs->messages().size()), 1);
            QVERIFY2(msgs->last()->text.contains(QStringLiteral("menjali su se dok su čitani")), qPrintable(msgs->last()->text));
        }
        s.close();
    }
};

QTEST_MAIN(TestVidiNalog)
#include "tst_vidinalog.moc"
