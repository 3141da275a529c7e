// The drying table and the raw-maize price list through what an operator does with the keys and
// the pop-up menu: the lists' texts and order, adding, changing, viewing and deleting a band, a
// second band with the same lower bound refused in both tables, the bands as the weighing
// computation finds them by moisture, and the drying copy taken at start-up left alone by edits.

#include <QMenu>
#include <QTabBar>

#include "core/frame/startupwork.h"
#include "drying/tablice.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "weighing/jusneto.h"

using namespace mdtest;

namespace {

// One row of the drying table in the order of its columns. The tests fill it by position, as in
// {15.01, 16, 0.0125, 0.985, 1.25}, so moving a field would shift the values without any error
// from the compiler.
struct Band {
    double od, doV, koef, kvlage, ksusenja;
};

// Writes a band straight into the table file, past the form, for tests that need rows in place
// before a window opens. A rejected row fails the QCOMPARE here.
void addBand(WeighedFolder& f, const Band& b)
{
    store::Table& t = f.open(tables().SUS);
    t.clearBuffer();
    SUSENJE& r = rec<SUSENJE>(t);
    // Filled by position again: the members of SUSENJE must keep the order of Band, lower and
    // upper bound first.
    r = SUSENJE{b.od, b.doV, b.koef, b.kvlage, b.ksusenja};
    QCOMPARE(t.add(), store::Status::Ok);
}

void addPrice(WeighedFolder& f, double od, double doV, double cena)
{
    store::Table& t = f.open(tables().KCE);
    t.clearBuffer();
    rec<KCenov>(t) = KCenov{od, doV, cena};
    QCOMPARE(t.add(), store::Status::Ok);
}

// Every row of a table in key order, read afresh from its file, one line of text per row.
template <class R>
QStringList stored(WeighedFolder& f, const store::TableDeclPtr& decl, int key, std::function<QString(const R&)> text)
{
    // A session of its own on the same folder, so the rows come from what was saved and not from a
    // buffer of the fixture or the window. Tests call this both while a list is still open and
    // after it has closed.
    store::Session s(f.dir.path(), &dictionary());
    store::Table& t = s.table(decl);
    t.open();
    QStringList out;
    store::Cursor c(t, key);
    // The cursor is placed before the first row of the chosen key; the loop then runs until next()
    // returns anything but Ok, so an empty table gives an empty list.
    c.setStart();
    while (c.next() == store::Status::Ok) out << text(rec<R>(t));
    return out;
}

QStringList bands(WeighedFolder& f)
{
    return stored<SUSENJE>(f, tables().SUS, SUS_Po_Vlagi, [](const SUSENJE& r) {
        // arg() writes a double with at most six significant digits and no trailing zeros: a
        // stored 0.0100 reads "0.01" and 16.00 reads "16". Expected texts for stored rows
        // therefore differ from those the list shows.
        return QStringLiteral("%1-%2 %3 %4 %5").arg(r.ODVLAGE).arg(r.DOVLAGE).arg(r.KOEF).arg(r.KVLAGE).arg(r.KSUSENJA);
    });
}

QStringList prices(WeighedFolder& f)
{
    return stored<KCenov>(f, tables().KCE, KCE_Po_Vlagi,
                          [](const KCenov& r) { return QStringLiteral("%1-%2 %3").arg(r.ODVLAGE).arg(r.DOVLAGE).arg(r.CENA); });
}

// Sends the key to the list's inner view and lets the resulting events run, so that a called form
// or question has appeared before the next line looks for it.
void key(ListWindow* list, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(list->view(), k, mods);
    settle();
}

// The form the Insert key opens, filled and confirmed.
QPointer<FormWindow> insertThroughForm(ListWindow* list, Context& ctx, const QStringList& values)
{
    key(list, Qt::Key_Insert);
    QPointer<FormWindow> form = calledForm(ctx);
    // A plain test instead of QVERIFY, whose bare return would not compile in a function with a
    // result. The null pointer goes back to the caller.
    if (!form) return form;
    for (int i = 0; i < values.size(); ++i) typeEntry(form, i, values[i]);
    pressOk(form);
    return form;
}

// What the weighing computation takes out of 10000 kg of raw maize at a moisture, through a
// drying kind (98: the drying coefficient; 97: the moisture factor), with the drying copy given.
double dryingDeduction(const std::vector<SUV>& queue, int kind, int moistureHundredths)
{
    // Gross 25000 less tare 15000 agrees with the net 10000, a round figure that lets each
    // expected deduction be read off the coefficient: 10000 x 0.005 is 50 kg. The moisture comes
    // in hundredths, so 1550 means 15.50.
    Odvage odv;
    odv.DP = QStringLiteral("Ulaz");
    odv.BRUTO = Decimal::fromInt(25000);
    odv.TARA = Decimal::fromInt(15000);
    odv.NETO = Decimal::fromInt(10000);
    odv.VLAGA = Decimal::fromUnits(moistureHundredths, 2);
    Kulture kul;
    // The crop's own moisture is fixed at 14.00 for every case. The lookup cases go below it too:
    // 12.00 still finds its band and gives -50.
    kul.VLAGA = Decimal::fromUnits(1400, 2);
    Vrste vrs;
    vrs.OBR_VLAGE = QStringLiteral("Da");
    vrs.GG_VLAGE = Decimal::fromInt(kind);
    ObracunJusNeto(odv, kul, vrs, queue);
    // The deduction carries a minus sign: 50 kg taken out is returned as -50.0.
    return odv.UKVLAGA;
}

} // namespace

// Each test builds its own folder, so they do not depend on each other's rows. The one shared
// piece is m_entered, filled once in initTestCase, which Qt Test runs first, and only read by the
// lookup test.
class TestTablice : public QObject {
    Q_OBJECT
    std::vector<SUV> m_entered;

private slots:
    // Runs after every test function and every data row. Objects marked with deleteLater() are
    // destroyed here, so windows of one test do not live on into the next.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The bands of the lookup cases, entered through the form out of order, overlapping at 16.00
    // and one with its bounds the wrong way round, then copied as the program's start copies them.
    void initTestCase()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<BrowseSusenje> s;
        // The order of entry is 16, 15.01, 20, 12, so the sorted result below can only come from
        // the key. The last bound of one band, 16.00, is the first of another, and 20-18 can hold
        // no moisture at all.
        for (const QStringList& b : {QStringList{"16.00", "17.00", "0.0200", "0.9700", "1.50"},
                                     QStringList{"15.01", "16.00", "0.0100", "0.9800", "1.25"},
                                     QStringList{"20.00", "18.00", "0.0500", "0.9000", "3.00"},
                                     QStringList{"12.00", "15.00", "0.0050", "0.9900", "1.00"}}) {
            QPointer<FormWindow> form = insertThroughForm(s.window, s.ctx, b);
            QVERIFY(ended(form));
        }
        QVERIFY(msgs->messages().empty());
        s.close();
        // Stored as entered: no check beyond the key.
        QCOMPARE(bands(f), (QStringList{"12-15 0.005 0.99 1", "15.01-16 0.01 0.98 1.25", "16-17 0.02 0.97 1.5",
                                        "20-18 0.05 0.9 3"}));
        // A local Globals takes the copy, so the program-wide one stays untouched. The folder goes
        // away with this function; m_entered keeps the bands for later tests.
        Globals g;
        frame::loadDryingCache(f.session, g);
        m_entered = g.SuvQueue;
        QCOMPARE(m_entered.size(), size_t(4));
    }

    void theListsShowTheirBandsInMoistureOrder_data()
    {
        QTest::addColumn<bool>("priceList");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("firstRow");
        QTest::newRow("drying table") << false << QStringLiteral("TABELA SUSENJA KUKURUZA")
                                      << QStringList{"OD VLAGE", "DO VLAGE", "KOEFICIJENT", "K. VLAGA", "SUSENJE"}
                                      << QStringList{"15.01", "16.00", "0.0125", "0.9850", "1.25"};
        QTest::newRow("price list") << true << QStringLiteral("CENOVNIK SIROVOG KUKURUZA")
                                    << QStringList{"OD VLAGE", "DO VLAGE", "CENA"} << QStringList{"15.01", "16.00", "22.75"};
    }
    void theListsShowTheirBandsInMoistureOrder()
    {
        QFETCH(bool, priceList);
        QFETCH(QString, caption);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, firstRow);
        WeighedFolder f;
        // Rows go in as 18.50, 15.01, 16.00 in both tables, so a list in order of entry would fail
        // the comparison of codes.
        addBand(f, {18.5, 20, 0.04, 0.95, 2.5});
        addBand(f, {15.01, 16, 0.0125, 0.985, 1.25});
        addBand(f, {16, 18.49, 0.02, 0.97, 1.5});
        addPrice(f, 18.5, 20, 19);
        addPrice(f, 15.01, 16, 22.75);
        addPrice(f, 16, 18.49, 21.5);
        ScopedRecorder msgs;
        // A generic lambda because the two lists are different window classes. It returns nothing,
        // as the Qt Test macros inside need; a failed check leaves the lambda, and the lines after
        // its call still run.
        auto check = [&](auto& s) {
            ListWindow* list = s.window;
            QCOMPARE(list->windowTitle(), caption);
            auto* tabs = list->findChild<QTabBar*>();
            QCOMPARE(tabs->count(), 1);
            QCOMPARE(tabs->tabText(0), QStringLiteral("&1) Vlaga"));
            QStringList shown;
            for (int c = 0; c < list->model().columnCount(); ++c) shown << list->model().headerData(c, Qt::Horizontal).toString();
            QCOMPARE(shown, headers);
            QCOMPARE(codes(list), (QStringList{"15.01", "16.00", "18.50"}));
            QCOMPARE(list->model().rows()[0].texts, firstRow);
            // Worked with the keys and the pop-up menu: no standard button in sight.
            for (auto b : {ListWindow::SelectButton, ListWindow::ViewButton, ListWindow::InsertButton, ListWindow::ChangeButton,
                           ListWindow::DeleteButton, ListWindow::CloseButton, ListWindow::HelpButton})
                QVERIFY(list->button(b)->isHidden());
            // The locator on the lower bound.
            typeInto(list, QStringLiteral("16"));
            QCOMPARE(highlighted(list), QStringLiteral("16.00"));
            typeInto(list, QStringLiteral(".6"));
            // The locator adds to what was typed before: "16" and ".6" make 16.6. No band starts
            // there, so the highlight goes to the next lower bound above it, 18.50.
            QCOMPARE(highlighted(list), QStringLiteral("18.50"));
            // The pop-up menu offers the four requests.
            emit list->view()->customContextMenuRequested(QPoint(4, 4));
            auto* menu = list->findChild<QMenu*>(QStringLiteral("listMenu"));
            QVERIFY(menu);
            QStringList offered;
            for (QAction* a : menu->actions()) {
                // Only the entries before the first separator are compared; whatever follows it in
                // the menu is left out of this check.
                if (a->isSeparator()) break;
                offered << a->text();
                QVERIFY(a->isEnabled());
            }
            QCOMPARE(offered, (QStringList{"&Insert", "&Change", "&Delete", "&View"}));
            menu->close();
            QCOMPARE(s.close(), uint8_t(RequestCompleted));
        };
        if (priceList) {
            Started<CenovnikKukuruza> s;
            check(s);
        } else {
            Started<BrowseSusenje> s;
            check(s);
        }
        QVERIFY(msgs->messages().empty());
    }

    // Insert, Ctrl+Enter, Shift+Enter and Delete, each through its form or its question.
    void theKeysCallTheForm()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<BrowseSusenje> s;
        ListWindow* list = s.window;

        key(list, Qt::Key_Insert);
        QPointer<FormWindow> form = calledForm(s.ctx);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        QVERIFY(form->button(FormWindow::HelpButton)->isHidden());
        QStringList prompts;
        for (const auto& b : form->bindings()) prompts << b->prompt()->text();
        QCOMPARE(prompts, (QStringList{"Od Vlage", "Do Vlage", "KOEF", "K. VLAGA", "SUSENJE"}));
        const QStringList values{"15.01", "16.00", "0.0125", "0.9850", "1.25"};
        for (int i = 0; i < values.size(); ++i) typeEntry(form, i, values[i]);
        pressOk(form);
        QVERIFY(ended(form));
        QCOMPARE(bands(f), QStringList{"15.01-16 0.0125 0.985 1.25"});

        // Ctrl+H in a new band's field puts back what the last saved band had there.
        key(list, Qt::Key_Insert);
        form = calledForm(s.ctx);
        entry(form, 2)->setFocus();
        QTest::keyClick(entry(form, 2), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(entry(form, 2)->text().trimmed(), QStringLiteral("0.0125"));
        msgs->queueAnswer(Answer::Yes);  // "Are you sure you want to cancel?"
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QVERIFY(ended(form));
        QCOMPARE(bands(f).size(), qsizetype(1));
        // Drops the cancel question from the record, so that the count at the end of this test
        // covers the delete questions alone.
        msgs->clear();

        key(list, Qt::Key_Return, Qt::ControlModifier);
        form = calledForm(s.ctx);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        QCOMPARE(entry(form, 2)->text().trimmed(), QStringLiteral("0.0125"));
        typeEntry(form, 2, QStringLiteral("0.0150"));
        pressOk(form);
        QVERIFY(ended(form));
        // The same change is checked twice: in the file, where the value reads 0.015, and in the
        // list, which must have refreshed its row and shows four decimals, 0.0150.
        QCOMPARE(bands(f), QStringList{"15.01-16 0.015 0.985 1.25"});
        QCOMPARE(list->model().rows()[0].texts.value(2), QStringLiteral("0.0150"));

        key(list, Qt::Key_Return, Qt::ShiftModifier);
        form = calledForm(s.ctx);
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        for (int i = 0; i < 5; ++i) QVERIFY(entry(form, i)->isReadOnly());
        pressOk(form);
        QVERIFY(ended(form));

        // Answers are queued before the key is sent, because the question is asked and answered
        // while the key is being handled. The first Delete is refused and must leave the row, the
        // second removes it.
        msgs->queueAnswer(Answer::No);
        key(list, Qt::Key_Delete);
        QCOMPARE(s.ctx.windows().size(), size_t(1));  // only the question, never the form
        QCOMPARE(msgs->last()->title, QStringLiteral("Confirm Delete"));
        QCOMPARE(bands(f).size(), qsizetype(1));
        msgs->queueAnswer(Answer::Yes);
        key(list, Qt::Key_Delete);
        QCOMPARE(bands(f), QStringList());
        QVERIFY(list->isEmpty());
        // Two questions, one for each Delete: neither the change nor the view in between raised a
        // message.
        QCOMPARE(msgs->numbers().size(), size_t(2));
        s.close();
    }

    void aSecondBandWithTheSameLowerBoundIsRefused_data()
    {
        QTest::addColumn<bool>("priceList");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("keyName");
        QTest::newRow("drying table, new band") << false << false << QStringLiteral("SUS:Po_Vlagi");
        QTest::newRow("drying table, band moved onto another") << false << true << QStringLiteral("SUS:Po_Vlagi");
        QTest::newRow("price list, new band") << true << false << QStringLiteral("KCE:Po_Vlagi");
        QTest::newRow("price list, band moved onto another") << true << true << QStringLiteral("KCE:Po_Vlagi");
    }
    void aSecondBandWithTheSameLowerBoundIsRefused()
    {
        QFETCH(bool, priceList);
        QFETCH(bool, change);
        QFETCH(QString, keyName);
        WeighedFolder f;
        // Both tables are filled whichever one the row tests, so the final comparisons also show
        // that the other table was not touched.
        addBand(f, {15.01, 16, 0.01, 0.98, 1.25});
        addBand(f, {16.01, 17, 0.02, 0.97, 1.5});
        addPrice(f, 15.01, 16, 22.75);
        addPrice(f, 16.01, 17, 21.5);
        const QStringList bandsBefore = bands(f);
        const QStringList pricesBefore = prices(f);
        ScopedRecorder msgs;
        auto run = [&](auto& s) {
            ListWindow* list = s.window;
            if (change) {
                QVERIFY(highlight(list, QStringLiteral("15.01")));
                key(list, Qt::Key_Return, Qt::ControlModifier);
            } else {
                key(list, Qt::Key_Insert);
            }
            QPointer<FormWindow> form = calledForm(s.ctx);
            QVERIFY(form);
            // The typed band 16.01-16.50 shares only its lower bound with the stored 16.01-17,
            // which is enough for the refusal. When changing, it is the 15.01 band that is moved
            // onto 16.01.
            typeEntry(form, 0, QStringLiteral("16.01"));
            typeEntry(form, 1, QStringLiteral("16.50"));
            typeEntry(form, 2, QStringLiteral("9"));
            pressOk(form);
            QCOMPARE(msgs->numbers(), std::vector<int>{15});
            QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: ") + keyName);
            QVERIFY(!ended(form));
            // The refused form stays open with its entries, so cancelling it asks for
            // confirmation; without a queued answer the question would have none.
            msgs->queueAnswer(Answer::Yes);
            QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QVERIFY(ended(form));
            QCOMPARE(codes(list), (QStringList{"15.01", "16.01"}));
            s.close();
        };
        if (priceList) {
            Started<CenovnikKukuruza> s;
            run(s);
        } else {
            Started<BrowseSusenje> s;
            run(s);
        }
        QCOMPARE(bands(f), bandsBefore);
        QCOMPARE(prices(f), pricesBefore);
    }

    // The price list keeps bands as entered, whatever their bounds, and is read by nothing else.
    void thePriceListKeepsWhatIsEntered()
    {
        WeighedFolder f;
        // One band in the drying table beside three prices: the copy loaded at the end must hold
        // exactly one entry, which shows that no price gets into it.
        addBand(f, {15.01, 16, 0.01, 0.98, 1.25});
        ScopedRecorder msgs;
        Started<CenovnikKukuruza> s;
        for (const QStringList& p : {QStringList{"17.00", "16.00", "20.10"}, QStringList{"15.00", "18.00", "0"},
                                     QStringList{"14.00", "15.50", "23456.78"}})
            QVERIFY(ended(insertThroughForm(s.window, s.ctx, p)));
        QVERIFY(msgs->messages().empty());
        QCOMPARE(codes(s.window), (QStringList{"14.00", "15.00", "17.00"}));
        // Commas are removed so that the comparison does not depend on digit grouping. The file
        // check below expects 23456.8 for the same price, because its text keeps six significant
        // digits.
        QCOMPARE(s.window->model().rows()[0].texts.value(2).remove(QLatin1Char(',')), QStringLiteral("23456.78"));
        s.close();
        QCOMPARE(prices(f), (QStringList{"14-15.5 23456.8", "15-18 0", "17-16 20.1"}));
        Globals g;
        frame::loadDryingCache(f.session, g);
        QCOMPARE(g.SuvQueue.size(), size_t(1));
    }

    // Expected values follow from 10000 kg. Kind 98 takes the coefficient: 16.00 lies in two
    // bands, and -100 is 10000 x 0.01 from the lower one, where the upper would give -200. Kind 97
    // takes the factor less one: 10000 x (0.98 - 1) is -200. With no band found both count as 0,
    // hence 0 kg for kind 98 but the whole -10000 for kind 97.
    void aBandIsFoundByItsMoisture_data()
    {
        QTest::addColumn<bool>("emptyTable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("moisture");  // hundredths of a percent
        QTest::addColumn<double>("deducted");
        QTest::newRow("inside the lowest band") << false << 98 << 1400 << -50.0;
        QTest::newRow("lower bound included") << false << 98 << 1200 << -50.0;
        QTest::newRow("upper bound included") << false << 98 << 1500 << -50.0;
        QTest::newRow("below every band") << false << 98 << 1199 << 0.0;
        QTest::newRow("a shared bound belongs to the band that starts lower") << false << 98 << 1600 << -100.0;
        QTest::newRow("inside the next band") << false << 98 << 1650 << -200.0;
        QTest::newRow("gap between bands") << false << 98 << 1750 << 0.0;
        QTest::newRow("between reversed bounds") << false << 98 << 1900 << 0.0;
        QTest::newRow("on a reversed band's lower bound") << false << 98 << 2000 << 0.0;
        QTest::newRow("moisture factor of the band") << false << 97 << 1600 << -200.0;
        QTest::newRow("moisture factor outside every band") << false << 97 << 1750 << -10000.0;
        QTest::newRow("empty table, drying coefficient") << true << 98 << 1600 << 0.0;
        QTest::newRow("empty table, moisture factor") << true << 97 << 1600 << -10000.0;
    }
    void aBandIsFoundByItsMoisture()
    {
        QFETCH(bool, emptyTable);
        QFETCH(int, kind);
        QFETCH(int, moisture);
        QFETCH(double, deducted);
        QCOMPARE(dryingDeduction(emptyTable ? std::vector<SUV>{} : m_entered, kind, moisture), deducted);
    }

    // What the table holds when the program starts is what the weighings use until the next start.
    void anEditCountsFromTheNextStart()
    {
        WeighedFolder f;
        addBand(f, {15.01, 16, 0.01, 0.98, 1.25});
        // globals() is shared by the whole test program, so the queue is saved here and put back
        // on the last line.
        const std::vector<SUV> before = globals().SuvQueue;
        frame::loadDryingCache(f.session, globals());
        QCOMPARE(globals().SuvQueue.size(), size_t(1));

        ScopedRecorder msgs;
        {
            Started<BrowseSusenje> s;
            key(s.window, Qt::Key_Return, Qt::ControlModifier);
            QPointer<FormWindow> form = calledForm(s.ctx);
            typeEntry(form, 2, QStringLiteral("0.0300"));
            pressOk(form);
            QVERIFY(ended(form));
            QVERIFY(ended(insertThroughForm(s.window, s.ctx, {"16.01", "18.00", "0.0200", "0.9700", "1.50"})));
            s.close();
        }
        QVERIFY(msgs->messages().empty());
        QCOMPARE(bands(f), (QStringList{"15.01-16 0.03 0.98 1.25", "16.01-18 0.02 0.97 1.5"}));
        QCOMPARE(globals().SuvQueue.size(), size_t(1));
        QCOMPARE(globals().SuvQueue[0].KOEF, 0.01);
        // 15.50 is still charged at the old 0.01, giving -100, though the file already holds 0.03.
        // 17.00 finds nothing, because the band added through the form is not in the copy.
        QCOMPARE(dryingDeduction(globals().SuvQueue, 98, 1550), -100.0);
        QCOMPARE(dryingDeduction(globals().SuvQueue, 98, 1700), 0.0);

        // The next start takes the table as it now is.
        store::Session restarted(f.dir.path(), &dictionary());
        PripremiTabele(restarted);
        frame::loadDryingCache(restarted, globals());
        // Now the edited coefficient counts, 10000 x 0.03, and on the next line the added band,
        // 10000 x 0.02.
        QCOMPARE(dryingDeduction(globals().SuvQueue, 98, 1550), -300.0);
        QCOMPARE(dryingDeduction(globals().SuvQueue, 98, 1700), -200.0);
        globals().SuvQueue = before;
    }
};

QTEST_MAIN(TestTablice)
#include "tst_tablice.moc"
