// The order views: the picker opens the view of the highlighted order; the view lists the order's
// weighings, rejected loads and items together (nothing of other orders) with the five column
// totals, names read through the joins (blank when a code names nothing), and an order with
// nothing booked shows no rows and zero totals. The frame starts both order procedures by name.

#include "core/orders/orders.h"
#include "core/orders/vidinalog.h"
#include "bookedfolder.h"

using namespace ordtest;

class TestVidiNalog : public QObject {
    Q_OBJECT
private slots:
    void theViewShowsEverythingOfTheOrderWithItsTotals()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("B"));
        // A complete intake weighing, an outbound item, and a rejected load with its first weight
        // only (no amounts); one weighing of another order; an owner code that names no partner.
        f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
        f.book(QStringLiteral("B"), {0, QStringLiteral("Ulaz"), "30000", "10000", "20000", "20000"});
        f.book(QStringLiteral("A"), {2, QStringLiteral("Izlaz"), "500", "0", "500", "0", "500"});
        Booking rejected{1, QStringLiteral("Ulaz"), "9000"};
        rejected.owner = QStringLiteral("K9");
        f.book(QStringLiteral("A"), rejected);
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
        for (const auto& [t, v] : totals) {
            QCOMPARE(view->total(t), Decimal::fromInt(v));
            QCOMPARE(view->totalDisplay(t)->text(), Picture(QStringLiteral("@n-11.0")).format(int64_t(v)).trimmed());
        }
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

    void anOrderWithNothingBookedShowsNoRowsAndZeroTotals()
    {
        BookedFolder f;
        f.order(QStringLiteral("A"));
        f.order(QStringLiteral("E"));
        f.book(QStringLiteral("A"), {0, QStringLiteral("Ulaz"), "12000", "4000", "8000", "7850"});
        ScopedRecorder msgs;
        Started<VidiNalog> s(NoRequest, onOrder(QStringLiteral("E")));
        QVERIFY(s.window->isEmpty());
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
};

QTEST_MAIN(TestVidiNalog)
#include "tst_vidinalog.moc"
