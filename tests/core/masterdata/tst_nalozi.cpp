// The order windows: the order lookup that starts empty and returns an order added in it, Close
// that answers cancelled but keeps what was saved, a new code carried into weighings and order
// items (and nothing else of the order), deletion refused while anything names the order, and
// the order's date as the operator types it.

#include "core/masterdata/nalozi.h"
#include "weighedfolder.h"

using namespace mdtest;

namespace {

constexpr int kNalog = 0, kDatum = 1, kOpis = 2;

// The weighing form's order lookup: the typed code stands in the order buffer.
std::function<void(Context&)> lookingFor(const QString& code)
{
    return [code](Context& c) {
        store::Table& t = c.table(tables().NAL);
        t.clearBuffer();
        rec<Nalozi>(t).NALOG = code;
    };
}

} // namespace

class TestNalozi : public QObject {
    Q_OBJECT
private slots:
    void anOrderAddedInTheLookupIsChosenAtOnce()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<BrowseNalozi> s(SelectRecord, lookingFor(QStringLiteral("N7")));
        BrowseNalozi* list = s.window;
        QCOMPARE(list->windowTitle(), QStringLiteral("NALOZI"));
        QVERIFY(list->isEmpty());
        QVERIFY(list->button(ListWindow::SelectButton)->isVisible());
        QVERIFY(!list->button(ListWindow::SelectButton)->isEnabled());
        press(list->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        QVERIFY(form);
        // A new order starts blank: no code, no date, no description.
        for (int i : {kNalog, kDatum, kOpis}) QCOMPARE(entry(form, i)->text(), QString());
        typeEntry(form, kNalog, QStringLiteral("N7"));
        typeEntry(form, kDatum, QStringLiteral("15/03/25"));
        typeEntry(form, kOpis, QStringLiteral("Žetva pšenice"));
        pressOk(form);
        QVERIFY(ended(form));
        QCOMPARE(highlighted(list), QStringLiteral("N7"));
        QCOMPARE(list->model().currentRow()->texts.value(1), QStringLiteral("15/03/25"));
        press(list->button(ListWindow::SelectButton));
        QCOMPARE(s.result(), uint8_t(RequestCompleted));
        const Nalozi& chosen = rec<Nalozi>(s.ctx.table(tables().NAL));
        QCOMPARE(chosen.NALOG, QStringLiteral("N7"));
        QCOMPARE(chosen.DATUM, dayNumber(QDate(2025, 3, 15)));
        QCOMPARE(chosen.OPIS, QStringLiteral("Žetva pšenice"));
        QVERIFY(msgs->messages().empty());
    }

    void closingTheLookupAnswersCancelledAndKeepsWhatWasSaved()
    {
        WeighedFolder f;
        f.order(QStringLiteral("N1"), QDate(2025, 3, 1), QStringLiteral("Prvi"));
        f.order(QStringLiteral("N3"), QDate(2025, 3, 3), QStringLiteral("Treći"));
        ScopedRecorder msgs;
        Started<BrowseNalozi> s(SelectRecord, lookingFor(QStringLiteral("N2")));
        BrowseNalozi* list = s.window;
        // Opened at the nearest following order.
        QCOMPARE(highlighted(list), QStringLiteral("N3"));
        press(list->button(ListWindow::ChangeButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        QCOMPARE(entry(form, kOpis)->text(), QStringLiteral("Treći"));
        typeEntry(form, kOpis, QStringLiteral("Izmenjen"));
        pressOk(form);
        press(list->button(ListWindow::InsertButton));
        form = calledForm(s.ctx);
        typeEntry(form, kNalog, QStringLiteral("N2"));
        pressOk(form);
        QCOMPARE(s.close(), uint8_t(RequestCancelled));
        // The caller's buffer is as it was; the orders are saved.
        QCOMPARE(rec<Nalozi>(s.ctx.table(tables().NAL)).NALOG, QStringLiteral("N2"));
        QCOMPARE(rec<Nalozi>(s.ctx.table(tables().NAL)).OPIS, QString());
        QVERIFY(f.has(tables().NAL, NAL_ByNalog, &Nalozi::NALOG, QStringLiteral("N2")));
        Started<BrowseNalozi> again;
        QCOMPARE(codes(again.window), (QStringList{"N1", "N2", "N3"}));
        QVERIFY(highlight(again.window, QStringLiteral("N3")));
        QCOMPARE(again.window->model().currentRow()->texts.value(2), QStringLiteral("Izmenjen"));
        again.close();
        QVERIFY(msgs->messages().empty());
    }

    // A new code moves every weighing and item of the order with it; its date and description stay
    // the order's own. The order cannot go while anything names it, and goes once nothing does.
    void aNewCodeMovesTheWeighingsAndTheOrderGoesOnlyWhenEmpty()
    {
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Vlasnik"));
        f.location(QStringLiteral("S1"));
        f.order(QStringLiteral("A"), QDate(2025, 3, 1), QStringLiteral("Staro"));
        f.order(QStringLiteral("C"));
        const int w1 = f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("S1"), QStringLiteral("A"));
        f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("S1"), QStringLiteral("C"));
        const int item = f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("S1"), QStringLiteral("A"), 2);
        ScopedRecorder msgs;
        Started<BrowseNalozi> s;
        QVERIFY(highlight(s.window, QStringLiteral("A")));
        press(s.window->button(ListWindow::ChangeButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        typeEntry(form, kNalog, QStringLiteral("B"));
        typeEntry(form, kDatum, QStringLiteral("20/04/25"));
        typeEntry(form, kOpis, QStringLiteral("Novo"));
        pressOk(form);
        QVERIFY(ended(form));
        QVERIFY(msgs->messages().empty());
        QStringList orders;
        for (const Odvage& w : f.weighings()) {
            orders << w.NALOG;
            QCOMPARE(w.DATUM, dayNumber(QDate(2025, 3, 10)));
            QCOMPARE(w.OPIS, QStringLiteral("utovar"));
        }
        QCOMPARE(orders, (QStringList{"B", "C", "B"}));

        // Refused while a weighing or an item names it.
        for (int left : {w1, item}) {
            QVERIFY(highlight(s.window, QStringLiteral("B")));
            msgs->clear();
            msgs->queueAnswer(Answer::Yes);
            press(s.window->button(ListWindow::DeleteButton));
            settle();
            QCOMPARE(msgs->numbers(), (std::vector<int>{11, 36}));
            QVERIFY(f.has(tables().NAL, NAL_ByNalog, &Nalozi::NALOG, QStringLiteral("B")));
            store::Table& odv = f.open(tables().ODV);
            rec<Odvage>(odv).BROJ = left;
            QCOMPARE(odv.get(ODV_ByBroj), store::Status::Ok);
            QCOMPARE(odv.erase(), store::Status::Ok);
        }
        QVERIFY(highlight(s.window, QStringLiteral("B")));
        msgs->clear();
        msgs->queueAnswer(Answer::Yes);
        press(s.window->button(ListWindow::DeleteButton));
        settle();
        QCOMPARE(msgs->numbers(), std::vector<int>{11});
        QCOMPARE(codes(s.window), QStringList{"C"});
        s.close();
    }

    void theDateIsTypedAsDayMonthYear_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QDate>("date");
        QTest::newRow("day/month/year") << "07/03/25" << true << QDate(2025, 3, 7);
        QTest::newRow("blank: no date") << "" << true << QDate();
        QTest::newRow("no such day") << "31/02/25" << false << QDate();
        QTest::newRow("not a date") << "danas" << false << QDate();
    }
    void theDateIsTypedAsDayMonthYear()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        QFETCH(QDate, date);
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<BrowseNalozi> s;
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        typeEntry(form, kNalog, QStringLiteral("N1"));
        typeEntry(form, kDatum, typed);
        pressOk(form);
        QCOMPARE(ended(form), saved);
        QCOMPARE(f.has(tables().NAL, NAL_ByNalog, &Nalozi::NALOG, QStringLiteral("N1")), saved);
        if (saved) {
            QCOMPARE(rec<Nalozi>(s.ctx.table(tables().NAL)).DATUM, date.isValid() ? dayNumber(date) : 0);
        } else {
            // The form stays open with what was typed, and nothing half-written is saved.
            QCOMPARE(entry(form, kDatum)->text(), typed);
            form->closeCancelled();
            settle();
            // ... and says which field takes what.
            QCOMPARE(msgs->messages().size(), size_t(1));
            QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
            QVERIFY2(msgs->last()->text.startsWith(QStringLiteral("Neispravna vrednost u polju \"Datum\"")), qPrintable(msgs->last()->text));
            QVERIFY2(msgs->last()->text.contains(QStringLiteral("Polje prima datum, na primer ")), qPrintable(msgs->last()->text));
        }
        if (saved) QVERIFY(msgs->messages().empty());
        s.close();
    }
};

QTEST_MAIN(TestNalozi)
#include "tst_nalozi.moc"
