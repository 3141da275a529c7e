// The drying and raw-maize entries of the frame's menu, with the procedures the program itself
// registers: each entry starts its procedure in a context of its own, the period-bound ones with
// the period dialog first (its OK opens the picker), the tables and the drying service with
// their lists; closing the window ends the context.

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QtTest>

#include "app/programsetup.h"
#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "platform/ui/listwindow.h"
#include "stock/cards/pickers.h"
#include "stock/recaps/recapwindow.h"
#include "tests/stock/cards/cardfolder.h"

using namespace cardtest;

namespace {

// Runs the event loop until the context's active window is an open T, for 5000 ms at most. The
// condition assigns w on each try, so a window of another type sets it to null and the wait goes
// on; callers check the pointer.
template <class T>
T* waitOpen(Context& ctx)
{
    T* w = nullptr;
    (void)QTest::qWaitFor([&] { return (w = qobject_cast<T*>(ctx.activeWindow())) && w->isOpen(); }, 5000);
    return w;
}

} // namespace

class TestDryingMenu : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the other slots, so the procedures are registered when entries()
    // builds its frame.
    void initTestCase() { app::registerProcedures(); }

    void entries_data()
    {
        // The procedure name finds the action; menu, entry and caption are texts to compare.
        // Several rows share a caption, such as KOMITENTI, so the caption alone does not identify
        // a procedure.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<bool>("period");
        QTest::addColumn<QString>("caption");
        QTest::newRow("daily drying recap") << "Susenje" << "Dnevni ulaz" << "IzborKulS" << true << "IZABERI KULTURU";
        QTest::newRow("drying recap per owner") << "Susenje" << "Kultura po komitentima" << "IzborRKulKomSus" << true
                                                << "IZABERI KULTURU";
        QTest::newRow("intake card with drying") << "Susenje" << "Kartica susenja" << "IzborKomitentaSus" << true << "KOMITENTI";
        QTest::newRow("drying-charge statement") << "Ostalo" << "Psenica susenje" << "IzborKomitentaSusenje" << true << "KOMITENTI";
        QTest::newRow("raw-maize price list") << "Otkup sirovog kukuruza" << "Cenovnik kukuruza" << "CenovnikKukuruza" << false
                                              << "CENOVNIK SIROVOG KUKURUZA";
        QTest::newRow("drying table") << "Otkup sirovog kukuruza" << "Tablica susenja" << "BrowseSusenje" << false
                                      << "TABELA SUSENJA KUKURUZA";
        QTest::newRow("drying service") << "Otkup sirovog kukuruza" << "Usluga susenja" << "UslugaSusenja" << false
                                        << "USLUGA SUSENJA KUKURUZA";
        QTest::newRow("purchase card") << "Otkup sirovog kukuruza" << "Kartice (vlasnik)" << "IzborKomitentaKuk" << true
                                       << "KOMITENTI";
    }
    void entries()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, procedure);
        QFETCH(bool, period);
        QFETCH(QString, caption);
        // Declared before the frame, so it is destroyed after it.
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        frame::Main frame;
        QAction* a = frame.action(procedure);
        QVERIFY(a);
        QCOMPARE(a->text(), entry);
        // The entry sits in its own submenu.
        bool inMenu = false;
        // An action can be attached to several objects; one menu with the right title is enough.
        for (QObject* o : a->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o)) inMenu = inMenu || m->title() == menu;
        QVERIFY2(inMenu, qPrintable(menu));
        a->setVisible(true);
        // Counted just before the trigger, as the frame has a context of its own; exactly one more
        // must appear, at the back of the list.
        const size_t before = Context::all().size();
        a->trigger();
        QTRY_COMPARE(Context::all().size(), before + 1);
        Context* ctx = Context::all().back();
        QVERIFY(ctx != &frame.context());
        // Becomes null when the context is destroyed, which the end of the test waits for; ctx
        // itself must not be used after that.
        QPointer<Context> guard(ctx);
        if (period) {
            auto* d = waitOpen<frame::UnosPerioda>(*ctx);
            QVERIFY(d);
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        }
        auto* w = waitOpen<ui::ListWindow>(*ctx);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        // Only the period-bound rows must end in a picker, of either kind; for the others any list
        // window will do.
        QVERIFY(!period || qobject_cast<stock::Picker*>(w) || qobject_cast<stock::RecapPicker*>(w));
        w->closePressed();
        QTRY_VERIFY(!guard);
        // Covers the whole run, from building the frame to closing the window.
        QVERIFY(msgs->messages().empty());
    }
};

QTEST_MAIN(TestDryingMenu)
#include "tst_dryingmenu.moc"
