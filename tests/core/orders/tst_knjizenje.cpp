// Direct posting: an item opened from an order's items list takes the order, the order's date and
// the weighings' next number, and is in the file from the moment its form opens; its quantity goes
// to the amounts by direction; a cancelled item gives its number back; the items list shows only
// items, red when outbound, with exact intake and outbound totals; a deleted item leaves no
// archive copy; a missing partner code keeps the form open on its entry.

#include "core/orders/knjizenje.h"
#include "bookedfolder.h"
#include "tests/fixtures/totalsunder.h"

#include <QHBoxLayout>

using namespace ordtest;

namespace {

StavkeNaloga* itemsList(Context& ctx)
{
    return qobject_cast<StavkeNaloga*>(ctx.activeWindow());
}

// Fills a new item's codes and quantity as the operator types them.
void fillItem(FormWindow* form, const QString& quantity, bool partner = true)
{
    typeField(form, "SH_KUL", QStringLiteral("PSE"));
    typeField(form, "BROJ_OBR", QStringLiteral("0"));
    typeField(form, "SH_LOK", QStringLiteral("S1"));
    typeField(form, "VLASNIK", QStringLiteral("K1"));
    if (partner) typeField(form, "DOVEZAO", QStringLiteral("K1"));
    typeField(form, "OPIS", QStringLiteral("Prenos"));
    typeField(form, "JUSNETO", quantity);
}

} // namespace

class TestKnjizenje : public QObject {
    Q_OBJECT
private slots:
    void anItemTakesItsOrderAndTheWeighingsNextNumber()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"), QDate(2025, 3, 1));
        f.order(QStringLiteral("B"), QDate(2025, 4, 2));
        f.book(QStringLiteral("B"), {});
        ScopedRecorder msgs;
        Started<NalogKnjizenja> s;
        QCOMPARE(s.window->windowTitle(), QStringLiteral("NALOZI"));
        QVERIFY(!s.window->button(ListWindow::SelectButton)->isVisible());
        QVERIFY(highlight(s.window, QStringLiteral("A")));
        press(s.window->itemsButton());
        StavkeNaloga* items = itemsList(s.ctx);
        QVERIFY(items);
        QCOMPARE(items->windowTitle(), QStringLiteral("STAVKE NALOGA"));
        QVERIFY(items->isEmpty());

        press(items->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        QCOMPARE(shownIn(form, "BROJ"), QStringLiteral("00002"));
        QCOMPARE(shownIn(form, "DATUM"), QStringLiteral("01/03/25"));
        // The number is held by a record in the file from the start.
        QCOMPARE(f.weighings().size(), size_t(2));
        fillItem(form, QStringLiteral("1500"));
        pressOk(form);
        QVERIFY(ended(form));
        QVERIFY(msgs->messages().empty());

        const Odvage item = f.weighings().back();
        QCOMPARE(item.BROJ, 2);
        QCOMPARE(item.NALOG, QStringLiteral("A"));
        QCOMPARE(item.STATUS, uint8_t(2));
        QCOMPARE(item.DP, QStringLiteral("Ulaz"));
        QCOMPARE(item.DATUM, dayNumber(QDate(2025, 3, 1)));
        QCOMPARE(item.SH_KUL, QStringLiteral("PSE"));
        QCOMPARE(item.VLASNIK, QStringLiteral("K1"));
        QCOMPARE(item.OPIS, QStringLiteral("Prenos"));
        for (const Decimal& v : {item.BRUTO, item.NETO, item.JUSNETO, item.DUGUJE}) QCOMPARE(v, Decimal::fromInt(1500));
        QVERIFY(item.TARA.isZero());
        QVERIFY(item.POTRAZUJE.isZero());
        QVERIFY(test::totalsShown(items));
        QCOMPARE(items->ukUlaz(), Decimal::fromInt(1500));
        QVERIFY(items->model().currentRow()->style.text != QColor(255, 0, 0));
        // A weighing added afterwards numbers on after the item.
        QCOMPARE(f.book(QStringLiteral("A"), {}), 3);

        // The same item turned outbound: the quantity moves to the outbound amount.
        QVERIFY(highlight(items, QStringLiteral("00002")));
        press(items->button(ListWindow::ChangeButton));
        form = calledForm(s.ctx);
        clickRadio(form, QStringLiteral("Izlaz"));
        pressOk(form);
        QVERIFY(ended(form));
        Odvage changed;
        for (const Odvage& o : f.weighings())
            if (o.BROJ == 2) changed = o;
        QCOMPARE(changed.DP, QStringLiteral("Izlaz"));
        QVERIFY(changed.DUGUJE.isZero());
        QCOMPARE(changed.POTRAZUJE, Decimal::fromInt(1500));
        QCOMPARE(changed.BRUTO, Decimal::fromInt(1500));
        QVERIFY(test::totalsShown(items));
        QCOMPARE(items->ukUlaz(), Decimal());
        QCOMPARE(items->ukIzlaz(), Decimal::fromInt(1500));
        QCOMPARE(items->model().currentRow()->style.text, QColor(255, 0, 0));
        QVERIFY(msgs->messages().empty());
        items->closePressed();
        settle();
        s.close();
    }

    void aCancelledItemGivesItsNumberBack_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("untouched: no question") << false;
        QTest::newRow("typed: asked first") << true;
    }
    void aCancelledItemGivesItsNumberBack()
    {
        QFETCH(bool, typed);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.book(QStringLiteral("A"), {});
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("A")));
        for (int round = 0; round < 2; ++round) {
            press(s.window->button(ListWindow::InsertButton));
            QPointer<FormWindow> form = calledForm(s.ctx);
            QCOMPARE(shownIn(form, "BROJ"), QStringLiteral("00002"));
            QCOMPARE(f.weighings().size(), size_t(2));
            if (typed) {
                typeField(form, "OPIS", QStringLiteral("greška"));
                msgs->queueAnswer(Answer::Yes);
            }
            QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QVERIFY(ended(form));
            QCOMPARE(msgs->messages().size(), size_t(typed ? round + 1 : 0));
            QCOMPARE(f.weighings().size(), size_t(1));
        }
        QVERIFY(s.window->isEmpty());
        s.close();
    }

    void theListShowsOnlyItemsWithExactTotals_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("ulaz");
        QTest::addColumn<QString>("izlaz");
        QTest::newRow("items of A") << "A" << QStringList{"00003", "00004", "00005"} << "1500" << "500";
        // Four items of 0.15, 0.15, 0.15 and 0.05 kg make exactly 0.50, which rounds up to 1.
        QTest::newRow("fractions add exactly") << "C" << QStringList{"00007", "00008", "00009", "00010"} << "1" << "0";
        QTest::newRow("nothing booked") << "D" << QStringList{} << "0" << "0";
    }
    void theListShowsOnlyItemsWithExactTotals()
    {
        QFETCH(QString, order);
        QFETCH(QStringList, numbers);
        QFETCH(QString, ulaz);
        QFETCH(QString, izlaz);
        BookedFolder f;
        for (const char* o : {"A", "B", "C", "D"}) f.order(QString::fromLatin1(o));
        // A weighing and a rejected load of A with amounts of their own: not items.
        f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
        f.book(QStringLiteral("A"), {1, QStringLiteral("Ulaz"), "9000", "0", "0", "900"});
        f.book(QStringLiteral("A"), {2, QStringLiteral("Ulaz"), "1200", "0", "1200", "1200"});
        f.book(QStringLiteral("A"), {2, QStringLiteral("Ulaz"), "300", "0", "300", "300"});
        f.book(QStringLiteral("A"), {2, QStringLiteral("Izlaz"), "500", "0", "500", "0", "500"});
        f.book(QStringLiteral("B"), {2, QStringLiteral("Ulaz"), "700", "0", "700", "700"});
        for (const char* q : {"0.15", "0.15", "0.15", "0.05"}) f.book(QStringLiteral("C"), {2, QStringLiteral("Ulaz"), q, "0", q, q});
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(order));
        QCOMPARE(column(s.window, 0), numbers);
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->ukUlaz(), *Decimal::parse(ulaz));
        QCOMPARE(s.window->ukIzlaz(), *Decimal::parse(izlaz));
        QCOMPARE(s.window->ukUlazDisplay()->text(), Picture(QStringLiteral("@n-11.0")).format(*Decimal::parse(ulaz)).trimmed());
        QCOMPARE(test::headingsOverTotals(s.window, {s.window->ukUlazDisplay(), s.window->ukIzlazDisplay()}),
                 (QStringList{"ULAZ", "IZLAZ"}));
        QVERIFY(!s.window->button(ListWindow::SelectButton)->isVisible());
        if (!numbers.isEmpty()) {
            // The crop's and the owner's names are read for each row.
            QCOMPARE(s.window->model().rows().front().texts.value(2), QStringLiteral("Pšenica"));
            QCOMPARE(s.window->model().rows().front().texts.value(3), QStringLiteral("Vlasnik Jedan"));
        }
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // The items of a large order read in parts at once: their totals are exactly those of every
    // item (weighings and rejected loads left out), rounded once.
    void itemTotalsReadInPartsAreTheOrdersWhole()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        const OrderSums a = bookInTurns(f, 4000);
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, [](Context& c) {
            onOrder(QStringLiteral("A"))(c);
            readInParts(c);
        });
        QVERIFY(test::totalsShown(s.window));
        QVERIFY(s.window->totalsComplete());
        QCOMPARE(s.window->ukUlaz(), Decimal::fromUnits(a.itemsDuguje, 2).rounded(0));
        QCOMPARE(s.window->ukIzlaz(), Decimal::fromUnits(a.itemsPotrazuje, 2).rounded(0));
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    void aDeletedItemLeavesNoArchiveCopy()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.book(QStringLiteral("A"), {2, QStringLiteral("Ulaz"), "1200", "0", "1200", "1200"});
        f.book(QStringLiteral("A"), {2, QStringLiteral("Izlaz"), "500", "0", "500", "0", "500"});
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("A")));
        QVERIFY(highlight(s.window, QStringLiteral("00001")));
        msgs->queueAnswer(Answer::Yes);
        press(s.window->button(ListWindow::DeleteButton));
        settle();
        QCOMPARE(msgs->numbers(), std::vector<int>{11});
        QCOMPARE(column(s.window, 0), QStringList{"00002"});
        QVERIFY(test::totalsShown(s.window));
        QCOMPARE(s.window->ukUlaz(), Decimal());
        QCOMPARE(s.window->ukIzlaz(), Decimal::fromInt(500));
        QCOMPARE(f.open(tables().OBRO).records(), int64_t(0));
        s.close();
    }

    // Passing through a blank code entry runs its lookup; the partner's runs only when typed in.
    void leavingABlankCodeEntryOpensItsList_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("list");
        QTest::newRow("location") << "SH_LOK" << "BrowseLokacije";
        QTest::newRow("owner") << "VLASNIK" << "BrowseKomitenti";
        QTest::newRow("partner: untouched, no lookup") << "DOVEZAO" << "";
    }
    void leavingABlankCodeEntryOpensItsList()
    {
        QFETCH(QString, field);
        QFETCH(QString, list);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("A")));
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        QWidget* entry = bindingOf(form, field.toLatin1().constData())->widget();
        QApplication::setActiveWindow(form->outerWindow());
        QVERIFY(QTest::qWaitForWindowActive(form->outerWindow()));
        entry->setFocus();
        QVERIFY(entry->hasFocus());
        bindingOf(form, "OPIS")->widget()->setFocus();
        settle();
        ProcedureWindow* active = s.ctx.activeWindow();
        if (list.isEmpty()) {
            QCOMPARE(active, static_cast<ProcedureWindow*>(form.data()));
        } else {
            QCOMPARE(active->procedureName(), list);
            static_cast<ListWindow*>(active)->closePressed();
            settle();
            QVERIFY(!ended(form));
        }
        form->closeCancelled();
        settle();
        QCOMPARE(f.weighings().size(), size_t(0));
        s.close();
    }

    // The lookup button beside a focused blank entry opens its list once: the form waiting for the
    // list is not the operator leaving the entry.
    void theLookupButtonOfAFocusedEntryOpensOneList_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("blank, untouched") << "";
        QTest::newRow("a code typed, not yet accepted") << "X";
    }
    void theLookupButtonOfAFocusedEntryOpensOneList()
    {
        QFETCH(QString, typed);
        BookedFolder f;
        f.order(QStringLiteral("A"));
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("A")));
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        Binding* loc = bindingOf(form, "SH_LOK");
        QApplication::setActiveWindow(form->outerWindow());
        QVERIFY(QTest::qWaitForWindowActive(form->outerWindow()));
        loc->widget()->setFocus();
        QVERIFY(loc->widget()->hasFocus());
        typeText(loc->widget(), typed);
        auto* button = qobject_cast<QPushButton*>(loc->row()->itemAt(1)->widget());
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        QCOMPARE(s.ctx.windows().size(), size_t(3));
        auto* lookup = qobject_cast<ListWindow*>(s.ctx.activeWindow());
        QCOMPARE(lookup->procedureName(), QStringLiteral("BrowseLokacije"));
        QVERIFY(highlight(lookup, QStringLiteral("S1")));
        press(lookup->button(ListWindow::SelectButton));
        settle();
        QCOMPARE(s.ctx.windows().size(), size_t(2));
        QCOMPARE(qobject_cast<QLineEdit*>(loc->widget())->text(), QStringLiteral("S1"));
        form->closeCancelled();
        settle();
        s.close();
    }

    // An order gone from the orders file (another workstation deleted it after the list was
    // opened): the item's order check refuses the save, the form stays open, and Cancel leaves
    // nothing of the item behind.
    void anItemOfAnOrderThatIsGoneIsNotWritten()
    {
        BookedFolder f;
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("Z")));
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        fillItem(form, QStringLiteral("700"));
        pressOk(form);
        QVERIFY(!ended(form));
        QCOMPARE(msgs->numbers(), std::vector<int>{18});
        QVERIFY(f.weighings().front().JUSNETO.isZero());
        msgs->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QVERIFY(ended(form));
        QCOMPARE(f.weighings().size(), size_t(0));
        s.close();
    }

    void aMissingPartnerKeepsTheFormOpenOnItsEntry()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        ScopedRecorder msgs;
        Started<StavkeNaloga> s(NoRequest, onOrder(QStringLiteral("A")));
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        fillItem(form, QStringLiteral("800"), false);
        // OK: the blank partner is not a partner, so its list opens as a lookup.
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        auto* lookup = qobject_cast<ListWindow*>(s.ctx.activeWindow());
        QVERIFY(lookup);
        QCOMPARE(lookup->procedureName(), QStringLiteral("BrowseAKomit"));
        QVERIFY(lookup->isSelectMode());
        lookup->closePressed();
        settle();
        QVERIFY(!ended(form));
        QCOMPARE(QApplication::focusWidget(), bindingOf(form, "DOVEZAO")->widget());
        // The item stays as the open form left it: not completed.
        QCOMPARE(f.weighings().size(), size_t(1));
        QVERIFY(f.weighings().front().JUSNETO.isZero());
        typeField(form, "DOVEZAO", QStringLiteral("K1"));
        pressOk(form);
        QVERIFY(ended(form));
        QCOMPARE(f.weighings().front().DUGUJE, Decimal::fromInt(800));
        QVERIFY(msgs->messages().empty());
        s.close();
    }
};

QTEST_MAIN(TestKnjizenje)
#include "tst_knjizenje.moc"
