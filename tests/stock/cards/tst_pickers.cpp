// The pickers: the table of the twenty, the period asked first (and a cancelled one opening
// nothing), the two tabs and their searches, Enter and the button opening the next window by
// name with the chosen rows in the buffers, a chain of two pickers, a target that is not there
// yet, and the button off on an empty list.

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/uihelpers/standardhelpers.h"
#include "stock/cards/cards.h"
#include "tests/stock/cards/cardfolder.h"

using namespace cardtest;

namespace {

// What a next window saw in its context's buffers when it ran.
struct Seen {
    QString crop;
    QString party;
    DayNumber from = 0;
};
std::vector<Seen> g_seen;

QCoro::Task<> recordTarget(Context& ctx)
{
    g_seen.push_back({rec<Kulture>(ctx.table(tables().KUL)).SH_KUL, rec<Komit>(ctx.table(tables().KOM)).SH_KOM,
                      globals().OdDatuma});
    co_return;
}

// The window of a context opened last, once it is there.
template <class T>
T* waitFor(Context& ctx)
{
    for (int i = 0; i < 300; ++i) {
        if (auto* w = qobject_cast<T*>(ctx.activeWindow())) return w;
        QTest::qWait(10);
    }
    return nullptr;
}

void answerPeriod(Context& ctx, bool ok, const QString& from = QString())
{
    auto* d = waitFor<frame::UnosPerioda>(ctx);
    QVERIFY(d);
    if (!from.isEmpty()) {
        d->fromField()->setFocus();
        d->fromField()->selectAll();
        typeText(d->fromField(), from);
        QTest::keyClick(d->fromField(), Qt::Key_Tab);
    }
    QTest::mouseClick(ok ? d->okButton() : d->cancelButton(), Qt::LeftButton);
    settle();
}

} // namespace

class TestPickers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerCardProcedures(); }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_seen.clear();
    }

    // Twenty pickers; fifteen ask for the period; every one is registered; the windows they open
    // are pickers themselves or named procedures, never a class they include.
    void table()
    {
        QCOMPARE(int(pickerTable().size()), 20);
        int asking = 0;
        QStringList opened;
        for (const PickerConfig& c : pickerTable()) {
            asking += c.asksPeriod ? 1 : 0;
            QVERIFY2(ProcedureRegistry::contains(QString::fromLatin1(c.procedure)), c.procedure);
            opened << QString::fromLatin1(c.opens);
        }
        QCOMPARE(asking, 15);
        // A picker opened by another never asks again; one started from the menu always does.
        for (const PickerConfig& c : pickerTable())
            QCOMPARE(c.asksPeriod, !opened.contains(QString::fromLatin1(c.procedure)));
        // Every chained picker is opened by exactly one partner picker.
        for (const char* chained : {"KojaKultura", "KojaKulturaPredao", "IzborKulturaSus", "KojaKulturaSusenje", "KojaKulturaKuk"}) {
            QCOMPARE(opened.count(QString::fromLatin1(chained)), 1);
            QVERIFY(!pickerConfig(QString::fromLatin1(chained))->asksPeriod);
        }
        // The cards of this subsystem are registered; the recaps and drying figures are not yet.
        for (const char* card : {"VidiUlaz", "VidiIzlaz", "KarticaKulture", "VidiKarticu", "VidiKarticuPredao"})
            QVERIFY2(ProcedureRegistry::contains(QString::fromLatin1(card)), card);
    }

    // From the menu: the period first; cancelled, no picker opens and the period stays; confirmed,
    // the picker opens on the code tab and its button hands the chosen crop to the next window.
    void fromTheMenu()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        frame::Main frame;
        environment().mdiArea = frame.mdiArea();
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        const DayNumber before = globals().OdDatuma;

        Context* ctx = frame.startProcedure(QStringLiteral("IzborKulture"));
        QVERIFY(ctx);
        QPointer<Context> guard(ctx);
        answerPeriod(*ctx, false, QStringLiteral("01/03/25"));
        QTRY_VERIFY(!guard);
        QCOMPARE(globals().OdDatuma, before);
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 0);

        // The menu entry itself starts the same procedure.
        frame.action(QStringLiteral("IzborUlaz"))->trigger();
        ctx = Context::all().back();
        answerPeriod(*ctx, true, QStringLiteral("01/03/25"));
        QCOMPARE(globals().OdDatuma, dayNumber(2025, 3, 1));
        auto* p = waitFor<Picker>(*ctx);
        QVERIFY(p);
        QCOMPARE(p->windowTitle(), QStringLiteral("IZABERI KULTURU"));
        QCOMPARE(p->currentTab(), 0);
        QCOMPARE(codes(p), (QStringList{"KUK", "PSE"}));
        QCOMPARE(p->nextButton()->text(), QStringLiteral("VIDI KARTICU"));
        // The list names its file in the frame's status bar while it has the focus, and while
        // the mouse is over it.
        QTRY_VERIFY(p->view()->hasFocus());
        QTRY_COMPARE(frame.statusBar()->currentMessage(), QStringLiteral("Browsing the Kulture file"));
        frame.statusBar()->clearMessage();
        QTest::mouseMove(p->view()->viewport(), p->view()->viewport()->rect().center());
        QTRY_COMPARE(frame.statusBar()->currentMessage(), QStringLiteral("Browsing the Kulture file"));

        // Its target is there: the intake card of the highlighted crop.
        ProcedureRegistry::add(QStringLiteral("VidiUlaz"), recordTarget);
        QTest::keyClick(p->view(), Qt::Key_Down);
        QCOMPARE(highlighted(p), QStringLiteral("PSE"));
        QTest::keyClick(p->view(), Qt::Key_Return);
        QTRY_COMPARE(int(g_seen.size()), 1);
        QCOMPARE(g_seen[0].crop, QStringLiteral("PSE"));
        // Back on the picker, the list re-read and in focus.
        QTRY_VERIFY(p->view()->hasFocus() || QApplication::focusWidget() == nullptr);
        QCOMPARE(highlighted(p), QStringLiteral("PSE"));
        p->closePressed();
        settle();
        registerCardProcedures();
        globals().OdDatuma = before;
        environment().mdiArea = nullptr;
        QVERIFY(msgs->messages().empty());
    }

    // Every menu entry of a picker starts it: the period dialog first, and its Cancel opens nothing.
    void everyMenuEntry()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        frame::Main frame;
        int entries = 0;
        for (const PickerConfig& c : pickerTable()) {
            if (!c.asksPeriod) continue;
            QAction* a = frame.action(QString::fromLatin1(c.procedure));
            QVERIFY2(a, c.procedure);
            a->setVisible(true);
            a->trigger();
            Context* ctx = Context::all().back();
            QPointer<Context> guard(ctx);
            QVERIFY2(waitFor<frame::UnosPerioda>(*ctx), c.procedure);
            answerPeriod(*ctx, false);
            QTRY_VERIFY(!guard);
            ++entries;
        }
        QCOMPARE(entries, 15);
        QVERIFY(msgs->messages().empty());
    }

    // A partner picker, then its crop picker (which does not ask again), then the card: the card
    // sees the partner of the first and the crop of the second.
    void chain()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        ProcedureRegistry::add(QStringLiteral("VidiKarticuPredao"), recordTarget);
        Context* ctx = ProcedureRegistry::start(QStringLiteral("IzborPredao"));
        answerPeriod(*ctx, true);
        auto* partners = waitFor<Picker>(*ctx);
        QVERIFY(partners);
        QCOMPARE(partners->windowTitle(), QStringLiteral("KOMITENTI"));
        QCOMPARE(partners->view()->statusTip(), QStringLiteral("Browsing the Komit file"));
        QCOMPARE(codes(partners), (QStringList{"D1", "D2", "K1", "K2"}));
        QVERIFY(highlight(partners, QStringLiteral("D2")));
        press(partners->nextButton());
        auto* crops = waitFor<Picker>(*ctx);
        QVERIFY(crops && crops != partners);
        QCOMPARE(crops->config().procedure, "KojaKulturaPredao");
        QVERIFY(!qobject_cast<frame::UnosPerioda*>(ctx->activeWindow()));
        QVERIFY(highlight(crops, QStringLiteral("KUK")));
        press(crops->nextButton());
        QTRY_COMPARE(int(g_seen.size()), 1);
        QCOMPARE(g_seen[0].party, QStringLiteral("D2"));
        QCOMPARE(g_seen[0].crop, QStringLiteral("KUK"));
        crops->closePressed();
        settle();
        QTRY_VERIFY(ctx->activeWindow() == partners);
        partners->closePressed();
        settle();
        registerCardProcedures();
        QVERIFY(msgs->messages().empty());
    }

    // Variant A filters the name tab by "contains", any letter case, Backspace brings the rows
    // back; variant B moves to the first name at or after the text.
    void nameSearch()
    {
        WeighedFolder f;
        seedCards(f);
        struct Case {
            const char* picker;
            QStringList rowsAfterTyping;
            QString highlightedAfter;
        };
        for (const Case& c : {Case{"IzborKomitenta", {"K2"}, "K2"}, Case{"IzborKomitentaSusenje", {"K2", "D2", "D1", "K1"}, "D2"}}) {
            Context ctx;
            auto* p = new Picker(ctx, *pickerConfig(QString::fromLatin1(c.picker)));
            auto task = ctx.call(p);
            QTRY_VERIFY(p->isVisible());
            p->selectTab(1);
            typeInto(p, QStringLiteral("ban"));
            // Variant B: "BAN" sorts after "Agro Banat", before "Mlin Čenej".
            QCOMPARE(highlighted(p), c.highlightedAfter);
            QCOMPARE(codes(p), c.rowsAfterTyping);
            if (c.rowsAfterTyping.size() == 1) {
                for (int i = 0; i < 3; ++i) QTest::keyClick(p->view(), Qt::Key_Backspace);
                QCOMPARE(codes(p).size(), 4);
            }
            p->closePressed();
            QCoro::waitFor(task);
        }
    }

    // Enter on the focused button presses it, in a list as in a form (the helpers every window
    // gets); Enter on the list still does what it did.
    void enterOnTheFocusedButton()
    {
        WeighedFolder f;
        seedCards(f);
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ProcedureRegistry::add(QStringLiteral("VidiUlaz"), recordTarget);
        Context ctx;
        auto* p = new Picker(ctx, *pickerConfig(QStringLiteral("IzborUlaz")));
        auto task = ctx.call(p);
        QTRY_VERIFY(p->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(p));
        QTest::keyClick(p->view(), Qt::Key_Down);
        p->nextButton()->setFocus();
        QTest::keyClick(p->nextButton(), Qt::Key_Return);
        QTRY_COMPARE(int(g_seen.size()), 1);
        QCOMPARE(g_seen[0].crop, QStringLiteral("PSE"));
        QTest::keyClick(p->view(), Qt::Key_Return);
        QTRY_COMPARE(int(g_seen.size()), 2);
        p->closePressed();
        QCoro::waitFor(task);
        environment().attachHelpers = nullptr;
        registerCardProcedures();
    }

    // A header click on the name tab of a variant A picker: typing still keeps the rows whose
    // value in the sorted column contains the text, ascending and descending, by name or by code;
    // the text typed before the click is emptied. A search text stops at 40 characters.
    void headerClickKeepsTheFilter()
    {
        WeighedFolder f;
        seedCards(f);
        // Addresses, a column no key sorts by.
        store::Table& kom = f.open(tables().KOM);
        for (const auto& [code, address] : {std::pair{"K1", "Glavna 1"}, {"K2", "Banatska 2"}, {"D1", "Glavna 3"}, {"D2", "Sremska 4"}}) {
            rec<Komit>(kom).SH_KOM = QString::fromLatin1(code);
            QCOMPARE(kom.get(KOM_BySh_Kom), store::Status::Ok);
            rec<Komit>(kom).ADRESA = QString::fromLatin1(address);
            QCOMPARE(kom.put(), store::Status::Ok);
        }
        kom.close();
        Context ctx;
        auto* p = new Picker(ctx, *pickerConfig(QStringLiteral("IzborKomitenta")));
        auto task = ctx.call(p);
        QTRY_VERIFY(p->isVisible());
        p->selectTab(1);
        QHeaderView* h = p->view()->horizontalHeader();
        auto clickHeader = [&](int column) {
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
            settle();
        };
        struct Step {
            int column;         // the header clicked
            const char* typed;
            QStringList rows;
        };
        const Step steps[] = {
            {1, "AR", {"D1", "K1"}},      // by name ascending: "Prevoz Šarić", "Ratar Đorđe"
            {1, "ar", {"K1", "D1"}},      // the same header again: descending
            {0, "1", {"D1", "K1"}},       // by code: the codes that contain "1"
            {2, "glav", {"K1", "D1"}},    // by address, which no key holds
        };
        for (const Step& s : steps) {
            clickHeader(s.column);
            QVERIFY(p->locatorText().isEmpty());
            QCOMPARE(codes(p).size(), 4);
            typeInto(p, QString::fromLatin1(s.typed));
            QCOMPARE(codes(p), s.rows);
            // Read again meanwhile (a window it opened has closed): a shorter text still brings
            // the other rows back.
            p->refresh();
            for (int i = 0; i < int(strlen(s.typed)); ++i) QTest::keyClick(p->view(), Qt::Key_Backspace);
            QCOMPARE(codes(p).size(), 4);
        }

        typeInto(p, QString(45, QLatin1Char('x')));
        QCOMPARE(p->locatorText(), QString(40, QLatin1Char('x')));
        QVERIFY(p->isEmpty());
        QTest::keyClick(p->view(), Qt::Key_Backspace);
        QCOMPARE(p->locatorText().size(), 39);
        p->closePressed();
        QCoro::waitFor(task);
    }

    // A target that does not exist yet answers "Procedure not defined"; an empty list keeps the
    // button off, and Enter does nothing.
    void notDefinedAndEmpty()
    {
        WeighedFolder f;
        seedCards(f);
        ScopedRecorder msgs;
        {
            Context ctx;
            auto* p = new Picker(ctx, *pickerConfig(QStringLiteral("RIzborKulture")));
            auto task = ctx.call(p);
            QTRY_VERIFY(p->isVisible());
            QCOMPARE(p->nextButton()->text(), QStringLiteral("VIDI REKAPITULACIJU"));
            press(p->nextButton());
            settle();
            QVERIFY(msgs->last());
            QCOMPARE(msgs->last()->title, QStringLiteral("Procedure not defined"));
            QVERIFY(msgs->last()->text.contains(QStringLiteral("StanjeKultureVlasnici")));
            QVERIFY(ctx.activeWindow() == p);
            p->closePressed();
            QCoro::waitFor(task);
        }
        {
            Context ctx;
            auto* p = new Picker(ctx, *pickerConfig(QStringLiteral("IzborKomitentaKuk")));
            auto task = ctx.call(p);
            QTRY_VERIFY(p->isVisible());
            p->selectTab(1);
            typeInto(p, QStringLiteral("zzz"));
            QVERIFY(p->isEmpty());
            QVERIFY(!p->nextButton()->isEnabled());
            const size_t before = msgs->messages().size();
            QTest::keyClick(p->view(), Qt::Key_Return);
            settle();
            QCOMPARE(msgs->messages().size(), before);
            p->closePressed();
            QCoro::waitFor(task);
        }
    }
};

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
