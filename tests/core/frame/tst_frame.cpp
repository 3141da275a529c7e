// The frame: its menu and toolbar, starting procedures by name, the weighing entries while
// weighing lists are open, the alert keys, the navigation buttons, closing down, and the work of
// opening (start password, drying cache, scale).

#include <QProcess>
#include <QCoro/QCoroTask>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/housekeeping/housekeeping.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "eventports/devicemap.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "platform/ui/progress.h"

using namespace odv;
using namespace odv::frame;

namespace {

// A list that answers the navigation buttons it knows and records what it was asked to do.
class NavProbe : public ui::ProcedureWindow {
public:
    explicit NavProbe(ui::Context& c) : ProcedureWindow(c, QStringLiteral("BrowseProbe")) { resize(300, 200); }
    // Holds the buttons in the order they were carried out. Calls that only ask whether a button
    // applies leave no trace here, so a test can compare it with exactly the buttons it triggered.
    std::vector<int> done;
    // While false, a request to close ends the probe as cancelled at once. When true, the request
    // is left unanswered and the window stays open until something closes it without asking.
    bool askOnClose = false;
    bool toolbarAction(int button, bool perform) override
    {
        // The frame calls this in two ways: with perform false it only wants to know whether the
        // button applies, with perform true it wants the work done. The answer is the same in both
        // cases. Deleting is left out of the set on purpose of the tests, which expect button 3003
        // to stay disabled over this list.
        const bool applies = button == InsertButton || button == NextRecordButton;
        if (applies && perform) done.push_back(button);
        return applies;
    }

protected:
    // A form with changes asks before it closes; the test never answers.
    void closeRequested() override
    {
        if (!askOnClose) finish(ui::RequestCancelled);
    }
};

// The contexts in which runProbe was started, in order of starting. The pointers are kept only to
// be counted and compared by address; they do not keep a context alive, so they must not be
// followed later in a test.
std::vector<ui::Context*> g_started;
// The probe opened last. Being a QPointer it turns null when the window is destroyed, so a test
// has to check it before use, and after opening two lists it reaches the second one only.
QPointer<NavProbe> g_probe;
// One response for each probe that has ended, added after its call returns. The size therefore
// tells how many probes have finished, while the size of g_started tells how many were begun.
std::vector<uint8_t> g_probeResponses;

// Everything up to co_await runs within the triggering of the menu entry, so g_started and g_probe
// are set as soon as trigger() returns. The response is stored only when the coroutine resumes
// after the window has finished, which is why tests wait for g_probeResponses with QTRY_COMPARE.
QCoro::Task<> runProbe(ui::Context& ctx)
{
    g_started.push_back(&ctx);
    auto* w = new NavProbe(ctx);
    g_probe = w;
    g_probeResponses.push_back(co_await ctx.call(w));
}

// Walks down the submenus named in path and then looks for a plain entry.
// "Pregledi/Rekapitulacije/Susenje" descends three levels, and an empty path searches the bar
// itself, where "Odvage" is an entry without a menu. Titles must match exactly, ampersands
// included. A missing level or entry gives null, and an entry that opens a submenu is not
// returned.
QAction* findAction(QMenuBar* bar, const QString& path, const QString& text)
{
    QList<QAction*> actions = bar->actions();
    if (!path.isEmpty()) {
        for (const QString& title : path.split(QLatin1Char('/'))) {
            QMenu* sub = nullptr;
            for (QAction* a : actions)
                if (a->menu() && a->text() == title) sub = a->menu();
            if (!sub) return nullptr;
            actions = sub->actions();
        }
    }
    for (QAction* a : actions)
        if (!a->menu() && a->text() == text) return a;
    return nullptr;
}

// Writes one row to a table in folder, using a session of its own that is gone again before the
// frame under test starts. The buffer is cleared before fill runs, so a caller sets only the
// fields that matter to it. A failed check here marks the test as failed but returns only from
// this helper; the caller goes on.
void addRow(const QString& folder, const store::TableDeclPtr& decl, const std::function<void(store::Table&)>& fill)
{
    store::Session s(folder, &dictionary());
    PripremiTabele(s);
    store::Table& t = s.table(decl);
    QVERIFY(t.open());
    t.clearBuffer();
    fill(t);
    QCOMPARE(t.add(), store::Status::Ok);
    t.close();
}

} // namespace

// QtTest runs init() before and cleanup() after every test function, and for a data-driven test
// around every row. Each row of menuEntries or startPassword therefore gets a new folder, program
// and message recorder, and no test may rely on what an earlier one left.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The registry serves the whole test program, so it is filled once. "BrowseKulture" is
        // given the probe, which lets the tests open a list from the real menu entry without
        // needing any data for it. Whatever is registered here is no longer triggered by
        // menuEntries, which expects the "not defined" message.
        housekeeping::registerHousekeepingProcedures();
        ui::ProcedureRegistry::add(QStringLiteral("BrowseKulture"), runProbe);
        // A procedure that asks for the period first and opens nothing.
        ui::ProcedureRegistry::add(QStringLiteral("BrowseZStanja"), [](ui::Context& c) -> QCoro::Task<> {
            co_await askPeriodFirst(c);
        });
    }
    void init()
    {
        // The order counts: the folder must exist before the program is given its path, and the
        // documents folder is redirected before the program is constructed, so that nothing of the
        // test reaches the user's own documents. The fixed date keeps results independent of the
        // day of the run.
        m_dir = std::make_unique<QTemporaryDir>();
        m_work = m_dir->filePath(QStringLiteral("Silos/2025/ODV"));
        QVERIFY(QDir().mkpath(m_work));
        startup::setDocumentsFolderOverride(m_dir->filePath(QStringLiteral("docs")));
        m_program = std::make_unique<startup::Program>(startup::StartOptions{m_work, QDate(2025, 3, 15)});
        // Only the path is set; the folder itself is not made here. openingWork relies on that
        // when it checks that starting the frame has turned it into a real folder.
        globals().scratchFolder = m_dir->filePath(QStringLiteral("cache/Kavorin/TEMP"));
        m_rec = std::make_unique<ScopedRecorder>();
        // The count of open weighing lists belongs to a single shared object and outlives a test.
        // weighingEntriesStayOffWhileAnyWeighingListIsOpen ends with one list still counted as
        // open, so without this reset later frames would start with their weighing entries
        // disabled.
        WeighingLists::instance().reset();
        g_started.clear();
        g_probeResponses.clear();
    }
    void cleanup()
    {
        // Taken down from the top: windows end first, while the recorder, the program and its ini
        // file still exist for them to use, and the temporary folder goes last, after everything
        // that may have files in it.
        for (ui::Context* c : ui::Context::all()) c->closeAllCancelled();
        // Windows released with deleteLater() are normally deleted only when control returns to an
        // event loop. Sending the deferred deletions here makes them go before the program they
        // depend on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_rec.reset();
        m_program.reset();
        ui::environment() = ui::Environment{};
        startup::setDocumentsFolderOverride(QString());
        globals() = Globals{};
        ports::setDeviceMap(nullptr);
        m_dir.reset();
    }

    // An empty menu means that the entry sits directly on the bar. An empty procedure means that
    // the entry starts no procedure by name, so only its place and status text are checked. The
    // text serves as the row's name too, and all strings pass through UTF-8 because of letters
    // such as "č" and "ž".
    void menuEntries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("statusTip");
        QTest::addColumn<QString>("procedure");
        const QString none;
        auto row = [](const char* menu, const char* text, const char* tip, const char* proc) {
            QTest::newRow(text) << QString::fromUtf8(menu) << QString::fromUtf8(text) << QString::fromUtf8(tip) << QString::fromUtf8(proc);
        };
        row("&File", "&Print Setup ...", "Setup printer", "");
        row("&File", "Update (provera poslednje verzije programa)", "", "ProveriVerziju");
        row("&File", "Svedi na JUS i broj kopija", "", "PodesiBrojKopija");
        row("&File", "Prebaci na USB", "", "PrenosPodatakaNaUSB");
        row("&File", "E&xit", "Exit this application", "");
        row("&Edit", "Cu&t", "Cut Selection To Clipboard", "");
        row("&Edit", "&Copy", "Copy Selection To Clipboard", "");
        row("&Edit", "&Paste", "Paste From Clipboard", "");
        row("Matični podaci", "Kulture", "Browse Kulture", "BrowseKulture");
        row("Matični podaci", "Komitenti", "", "BrowseKomitenti");
        row("Matični podaci", "Skladišta - lokacije", "", "BrowseLokacije");
        row("Matični podaci", "Vrste obracuna", "", "VrsteObracuna");
        row("Matični podaci", "Tipovi vaga", "", "TipoviVaga");
        row("", "Odvage", "", "BrowseOdvage");
        row("", "Knjiženje", "", "NalogKnjizenja");
        row("Pregledi", "Stanja", "", "BrowseZStanja");
        row("Pregledi", "Stanja po lokacijama", "", "BrowseZStanjaLok");
        row("Pregledi", "KEP obrazac", "", "BrowseKEP");
        row("Pregledi", "Ulaz", "", "IzborUlaz");
        row("Pregledi", "Izlaz", "", "IzborIzlaz");
        row("Pregledi", "Kartice po kulturama", "", "IzborKulture");
        row("Pregledi", "Kartice po komitentima (vlasnici)", "", "IzborKomitenta");
        row("Pregledi", "Kartice po komitentima (robu predao)", "", "IzborPredao");
        row("Pregledi", "Nalozi", "", "IzaberiNalog");
        row("Pregledi/Rekapitulacije", "Komitent po kulturama", "", "RIzborKomitent");
        row("Pregledi/Rekapitulacije", "Kultura po komitentima (vlasnici)", "", "RIzborKulture");
        row("Pregledi/Rekapitulacije", "Kultura po komitentima (vlasnik-predao)", "", "RIzborKultureVP");
        row("Pregledi/Rekapitulacije", "Kultura po komitentima (predao)", "", "RIzborKulturePredao");
        row("Pregledi/Rekapitulacije", "Dnevni promet kulture (vlasnici)", "", "IzborDanKulturaVlasni");
        row("Pregledi/Rekapitulacije/Susenje", "Dnevni ulaz", "", "IzborKulS");
        row("Pregledi/Rekapitulacije/Susenje", "Kultura po komitentima", "", "IzborRKulKomSus");
        row("Pregledi/Rekapitulacije/Susenje", "Kartica susenja", "", "IzborKomitentaSus");
        row("Pregledi", "Vlasnicki listovi", "", "VidiListove");
        row("Pregledi", "Odbijena roba", "", "BrowseOdbijeno");
        row("&Window", "T&ile", "Arrange multiple opened windows", "");
        row("&Window", "&Cascade", "Arrange multiple opened windows", "");
        row("&Window", "&Arrange Icons", "Arrange the icons for minimized windows", "");
        row("Ostalo", "Obrisane odvage", "", "ObrisaneOdvage");
        row("Ostalo", "Psenica susenje", "", "IzborKomitentaSusenje");
        row("Ostalo/Otkup sirovog kukuruza", "Cenovnik kukuruza", "", "CenovnikKukuruza");
        row("Ostalo/Otkup sirovog kukuruza", "Tablica susenja", "", "BrowseSusenje");
        row("Ostalo/Otkup sirovog kukuruza", "Usluga susenja", "", "UslugaSusenja");
        row("Ostalo/Otkup sirovog kukuruza", "Kartice (vlasnik)", "", "IzborKomitentaKuk");
        row("&Help", "&Contents", "View the contents of the help file", "");
        row("&Help", "&Search for Help On...", "Search for help on a subject", "");
        row("&Help", "&How to Use Help", "Provides general instructions on using help", "");
        row("&Help", "Snimi komunikaciju", "", "LogCom");
        row("&Help", "About", "", "Info");
    }
    // Every entry is where it belongs with its status text; every entry that starts a procedure
    // that is not there shows "Procedure not defined" with the procedure's name.
    void menuEntries()
    {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QString, statusTip);
        QFETCH(QString, procedure);
        Main frame;
        QAction* a = findAction(frame.menuBar(), menu, text);
        QVERIFY(a);
        QCOMPARE(a->statusTip(), statusTip);
        // Standard entries and registered procedures stop here. Triggering them would open windows
        // or act on the frame instead of giving the message checked below.
        if (procedure.isEmpty() || ui::ProcedureRegistry::contains(procedure)) return;
        // An entry may be hidden when the frame opens, as "Obrisane odvage" is, so it is shown
        // first and triggered in a state in which an operator could choose it.
        a->setVisible(true);
        a->trigger();
        QCOMPARE((*m_rec)->messages().size(), size_t(1));
        QCOMPARE((*m_rec)->last()->title, QStringLiteral("Procedure not defined"));
        QCOMPARE((*m_rec)->last()->text, QStringLiteral("The Procedure %1 has not been defined.").arg(procedure));
    }

    void menuBarOrder()
    {
        Main frame;
        QStringList titles;
        for (QAction* a : frame.menuBar()->actions()) titles << a->text();
        // "Odvage" and "Knjiženje" stand between the menus as entries that act at once. The
        // ampersands are part of the text and have to be in the expected list.
        QCOMPARE(titles, QStringList({"&File", "&Edit", "Matični podaci", "Odvage", "Knjiženje", "Pregledi", "&Window", "Ostalo", "&Help"}));
        QCOMPARE(frame.windowTitle(), QStringLiteral("DOLM"));
    }

    void toolbar()
    {
        Main frame;
        QStringList tips;
        QList<int> numbers;
        for (QAction* a : frame.toolBar()->actions()) {
            if (a->isSeparator()) continue;
            numbers << a->data().toInt();
            tips << a->toolTip();
            // Each button carries its number as the action's data. With no child window open there
            // is nothing to navigate, so buttons numbered below OdvageButton are disabled and
            // those from it upwards are enabled.
            QCOMPARE(a->isEnabled(), a->data().toInt() >= OdvageButton);
        }
        // The order on the bar is not the order of the numbers: 3006 comes first and 3001 ninth.
        // The 13 tips compared next follow the same positions, from 3006 to 3013; the last two
        // buttons, 3014 and 3015, are left out of that comparison.
        QCOMPARE(numbers, QList<int>({3006, 3008, 3010, 3011, 3009, 3007, 3005, 3004, 3001, 3002, 3003, 3012, 3013, 3014, 3015}));
        QCOMPARE(tips.mid(0, 13), QStringList({"Go to the First Page", "Go to the Prior Page", "Go to the Prior Record", "Locate record",
                                               "Go to the Next Record", "Go to the Next Page", "Go to the Last Page", "Select This Record",
                                               "Insert a New Record", "Edit This Record", "Delete This Record", "Previous value", "Get Help"}));
        QCOMPARE(frame.action(QStringLiteral("button3014"))->text(), QStringLiteral("ODVAGE"));
    }

    // Choosing an entry twice gives two independent procedures, each in a context of its own.
    void everyStartHasItsOwnContext()
    {
        Main frame;
        frame.action(QStringLiteral("BrowseKulture"))->trigger();
        frame.action(QStringLiteral("BrowseKulture"))->trigger();
        QCOMPARE(g_started.size(), size_t(2));
        QVERIFY(g_started[0] != g_started[1]);
        // The frame has a context too, and a started procedure must not share it, or ending the
        // one would touch the other.
        QVERIFY(g_started[0] != &frame.context());
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 2);
        // One tab per open window, and the Window menu lists them.
        QTRY_COMPARE(frame.windowTabs()->count(), 2);
        QMenu* windowMenu = nullptr;
        for (QAction* a : frame.menuBar()->actions())
            if (a->text() == QLatin1String("&Window")) windowMenu = a->menu();
        QVERIFY(windowMenu);
        // The signal is sent by hand because the menu brings its window list up to date when it is
        // about to show; this gives the same result without popping up a menu that would wait for
        // the user.
        emit windowMenu->aboutToShow();
        const QList<QAction*> entries = windowMenu->actions();
        // The three arranging entries take indexes 0 to 2 and one further entry index 3, so the
        // two open windows are found at 4 and 5, numbered from 1.
        QCOMPARE(entries.size(), 3 + 1 + 2);
        QVERIFY(entries[4]->text().startsWith(QLatin1String("&1 ")));
        QVERIFY(entries[5]->text().startsWith(QLatin1String("&2 ")));
    }

    // Cut, copy and paste act on the field that has the focus, also in editors without the slots.
    void editEntriesActOnTheFocusedField()
    {
        Main frame;
        // The fields stand in a window of their own outside the frame, so the entries can reach
        // them only through the application's focus. That focus exists only once the window is
        // active, hence the wait before setFocus().
        QWidget form;
        auto* field = new QLineEdit(QStringLiteral("Pšenica"), &form);
        auto* spin = new QSpinBox(&form);
        spin->setRange(0, 1000);
        spin->move(0, 40);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        field->selectAll();
        frame.action(QStringLiteral("EditCut"))->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Pšenica"));
        frame.action(QStringLiteral("EditPaste"))->trigger();
        QCOMPARE(field->text(), QStringLiteral("Pšenica"));
        // A spin box has no public cut, copy or paste slots, unlike a line edit. The text 42 lies
        // within the range 0 to 1000, so its validator accepts it, and selecting everything first
        // makes the paste replace the 0 that is there instead of joining it.
        QGuiApplication::clipboard()->setText(QStringLiteral("42"));
        spin->setFocus();
        spin->selectAll();
        frame.action(QStringLiteral("EditPaste"))->trigger();
        QCOMPARE(spin->text(), QStringLiteral("42"));
    }

    void weighingEntriesStayOffWhileAnyWeighingListIsOpen()
    {
        Main frame;
        QAction* entry = frame.action(QStringLiteral("BrowseOdvage"));
        QAction* button = frame.action(QStringLiteral("button3014"));
        QAction* compact = frame.action(QStringLiteral("button3015"));
        // Open lists are counted, not just flagged. The call makes it 1 and the WeighingListOpen
        // object, which counts for as long as it lives, makes it 2. Closing the first leaves 1 and
        // the entries stay off; destroying the object leaves 0 and they come back. Button 3015 is
        // not tied to the count.
        OdvageOtvorene();
        auto second = std::make_unique<WeighingListOpen>();
        QVERIFY(!entry->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(compact->isEnabled());
        OdvageZatvorene();  // the first list closes
        QVERIFY(!entry->isEnabled());
        QVERIFY(!button->isEnabled());
        second.reset();
        QVERIFY(entry->isEnabled());
        QVERIFY(button->isEnabled());
        // A frame opened while a list is open starts with the entries off.
        OdvageOtvorene();
        Main later;
        QVERIFY(!later.action(QStringLiteral("BrowseOdvage"))->isEnabled());
    }

    void alertKeys()
    {
        Main frame;
        frame.show();
        frame.activateWindow();
        // Qt matches window shortcuts only in the active window, so the frame must be active
        // before keys are simulated.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QAction* obrisane = frame.action(QStringLiteral("ObrisaneOdvage"));
        QVERIFY(!obrisane->isVisible());
        QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(obrisane->isVisible());
        // Showing the entry is good for one use: Ctrl+O reveals it, choosing it starts the
        // procedure and hides it again, and the next Ctrl+O reveals it once more, even with the
        // list open.
        obrisane->trigger();
        QVERIFY(!obrisane->isVisible());
        // The deleted weighings list opened in a context of its own.
        bool listed = false;
        // The test is not handed the new context, so it looks through all of them for one whose
        // active window belongs to the procedure.
        for (ui::Context* c : ui::Context::all())
            if (c->activeWindow() && c->activeWindow()->procedureName() == QStringLiteral("ObrisaneOdvage")) listed = true;
        QVERIFY(listed);
        QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(obrisane->isVisible());

        // BrowseLozinka is not registered in this test program, so the message naming it proves
        // that the key combination got as far as starting that procedure.
        QTest::keyClick(&frame, Qt::Key_F10, Qt::ShiftModifier | Qt::AltModifier);
        QCOMPARE((*m_rec)->last()->text, QStringLiteral("The Procedure BrowseLozinka has not been defined."));
    }

    void navigationButtonsActOnTheActiveChild()
    {
        Main frame;
        frame.show();
        QAction* insert = frame.action(QStringLiteral("button3001"));
        QAction* next = frame.action(QStringLiteral("button3009"));
        QAction* del = frame.action(QStringLiteral("button3003"));
        frame.action(QStringLiteral("BrowseKulture"))->trigger();
        QVERIFY(g_probe);
        // The probe is the contents; the window that the MDI area knows and can activate is its
        // outer window. The cast gives null if the list was not opened as a child of the area.
        auto* sub = qobject_cast<QMdiSubWindow*>(g_probe->outerWindow());
        QVERIFY(sub);
        frame.mdiArea()->setActiveSubWindow(sub);
        QCOMPARE(frame.activeProcedureWindow(), g_probe.data());
        QVERIFY(insert->isEnabled());
        QVERIFY(next->isEnabled());
        QVERIFY(!del->isEnabled());
        insert->trigger();
        next->trigger();
        // Enabling the buttons has already asked the probe whether they apply. Only the two
        // triggered ones may appear here, in the order of the clicks.
        QCOMPARE(g_probe->done, std::vector<int>({3001, 3009}));
        g_probe->finish(ui::RequestCancelled);
        QTRY_COMPARE(g_probeResponses.size(), size_t(1));
        // The finished child has to be really deleted before the frame can be expected to have no
        // active procedure window and its buttons to be off again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frame.activeProcedureWindow());
        QVERIFY(!insert->isEnabled());
    }

    // A dialog started from the menu over a maximised list opens framed, at its designed size,
    // centred in the work area, also when it was last left maximised and stretched; the list stays
    // maximised while it shows and after it ends, however it ends. The same for a progress window.
    void dialogsOverAMaximisedListKeepItsState()
    {
        // Plants a bad remembered place for the dialog: wider than the frame's 1200, only 90 high,
        // low down and maximised. If any of it were applied, the size and position checks below
        // would fail.
        IniFile& ini = m_program->ini();
        for (const auto& [key, value] : {std::pair{"XPos", 0}, {"YPos", 500}, {"Width", 1300}, {"Height", 90}})
            ini.setValue(QStringLiteral("UnosPerioda"), QString::fromLatin1(key), value);
        ini.setValue(QStringLiteral("UnosPerioda"), QStringLiteral("Maximize"), QStringLiteral("Yes"));
        Main frame;
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.action(QStringLiteral("BrowseKulture"))->trigger();
        QVERIFY(g_probe);
        QPointer<QMdiSubWindow> list = qobject_cast<QMdiSubWindow*>(g_probe->outerWindow());
        QVERIFY(list);
        list->showMaximized();
        QVERIFY(list->isMaximized());
        // A QVERIFY that fails inside this lambda leaves only the lambda. Each caller therefore
        // asks currentTestFailed() afterwards and returns itself.
        auto checkDialog = [&](QWidget* dialog) {
            const QRect area = frame.mdiArea()->viewport()->rect();
            auto* sub = qobject_cast<QMdiSubWindow*>(dialog->parentWidget());
            QVERIFY(sub);
            QVERIFY(sub->isVisible());
            QVERIFY(!sub->isMaximized());
            QVERIFY(!(sub->windowFlags() & Qt::FramelessWindowHint));
            QVERIFY(sub->windowFlags() & Qt::WindowTitleHint);
            QVERIFY(!(sub->windowFlags() & Qt::WindowMaximizeButtonHint));
            QVERIFY(sub->geometry().top() > dialog->geometry().top());  // a title bar above the contents
            // In a frame 1200 wide half the area is at most about 600, so a dialog stretched to
            // the remembered 1300, or maximised like the list, cannot pass. The centre may be off
            // by one pixel because halving an odd width or height rounds.
            QVERIFY(sub->width() < area.width() / 2);
            QVERIFY(std::abs(sub->geometry().center().x() - area.center().x()) <= 1);
            QVERIFY(std::abs(sub->geometry().center().y() - area.center().y()) <= 1);
            QVERIFY(list->isMaximized());
        };

        // Each way of ending has its own route through the dialog, so each is tried in turn over
        // the same list. The list's state carries over from one pass to the next, and the failure
        // text names the ending that disturbed it.
        for (const QString& end : {QStringLiteral("Cancel"), QStringLiteral("Escape"), QStringLiteral("OK")}) {
            frame.action(QStringLiteral("BrowseZStanja"))->trigger();
            QCoreApplication::processEvents();
            UnosPerioda* dialog = nullptr;
            for (ui::Context* c : ui::Context::all())
                if (auto* d = qobject_cast<UnosPerioda*>(c->activeWindow())) dialog = d;
            QVERIFY(dialog);
            checkDialog(dialog);
            if (QTest::currentTestFailed()) return;
            // Its designed size (give or take the frame's rounding), however it was left last time.
            const QSize designed = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
            QVERIFY(std::abs(dialog->width() - designed.width()) <= 8);
            QVERIFY(std::abs(dialog->height() - designed.height()) <= 8);
            QCOMPARE(frame.mdiArea()->activeSubWindow(), dialog->parentWidget());
            if (end == QLatin1String("Cancel")) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            else if (end == QLatin1String("OK")) QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            else QTest::keyClick(dialog->fromField(), Qt::Key_Escape);
            // Control returns to the list through the event loop after the dialog has ended, so
            // this waits. Only then does it make sense to ask whether the list is still maximised.
            QTRY_VERIFY(frame.mdiArea()->activeSubWindow() == list);
            QVERIFY2(list->isMaximized(), qPrintable(end));
        }

        {
            // The block ends the progress window: at its brace the window is destroyed first and
            // its context after it, and the list is checked once more when both are gone.
            ui::Context ctx;
            ui::ProgressWindow progress(ctx, QStringLiteral("OBRADA U TOKU..."));
            QCoreApplication::processEvents();
            checkDialog(&progress);
            if (QTest::currentTestFailed()) return;
            // No close button is offered, since the operator must not dismiss the window while the
            // work goes on.
            QVERIFY(!(progress.outerWindow()->windowFlags() & Qt::WindowCloseButtonHint));
        }
        QCoreApplication::processEvents();
        QVERIFY(list->isMaximized());
        g_probe->finish(ui::RequestCancelled);
        QTRY_COMPARE(g_probeResponses.size(), size_t(1));
    }

    // Closing the frame closes every procedure's windows as cancelled, without asking, and keeps
    // the frame's place.
    void closingClosesEveryWindowAndKeepsThePlace()
    {
        auto frame = std::make_unique<Main>();
        QSignalSpy closed(frame.get(), &Main::closed);
        auto task = frame->start();
        QVERIFY(QCoro::waitFor(task));
        frame->setGeometry(30, 40, 800, 600);
        frame->action(QStringLiteral("BrowseKulture"))->trigger();
        frame->action(QStringLiteral("BrowseKulture"))->trigger();
        // g_probe is the second list, so one list would close willingly and the other would leave
        // a request unanswered. Both must still end as cancelled, which shows that the frame does
        // not merely request closing.
        g_probe->askOnClose = true;
        QVERIFY(frame->close());
        QCOMPARE(closed.count(), 1);
        QTRY_COMPARE(g_probeResponses.size(), size_t(2));
        QCOMPARE(g_probeResponses, std::vector<uint8_t>({ui::RequestCancelled, ui::RequestCancelled}));
        const IniFile& ini = m_program->ini();
        QCOMPARE(ini.value(QStringLiteral("Main"), QStringLiteral("Width")), QStringLiteral("800"));
        // After closing, the start password's table is no longer in use in the frame's session and
        // no procedure is left on its stack, although the frame object still exists.
        QCOMPARE(frame->context().session().table(tables().PRO).useCount(), 0);
        QCOMPARE(frame->context().procedures().depth(), 0);
        // The program ends with the frame destroyed while its children are still there.
        frame.reset();
    }

    void startPassword_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byOk");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("no row: nothing asked") << false << QString() << QString() << true << true;
        QTest::newRow("right password") << true << "Vaga#1" << "Vaga#1" << true << true;
        // Blanks after the typed password do not count, but letter case does. In the row with 16
        // characters typed for 15 stored, the extra one must make the passwords differ; it may not
        // be cut off to fit. The close box leads to the same comparison as OK.
        QTest::newRow("trailing blanks") << true << "Vaga#1" << "Vaga#1  " << true << true;
        QTest::newRow("other letter case ends the program") << true << "Vaga#1" << "VAGA#1" << true << false;
        QTest::newRow("16 typed for 15 stored") << true << "abcdefghijklmno" << "abcdefghijklmnop" << true << false;
        QTest::newRow("closed by the close box, right") << true << "Vaga#1" << "Vaga#1" << false << true;
        QTest::newRow("closed by the close box, empty") << true << "Vaga#1" << "" << false << false;
    }
    void startPassword()
    {
        QFETCH(bool, stored);
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, byOk);
        QFETCH(bool, goesOn);
        if (stored) {
            addRow(m_work, tables().PRO, [&](store::Table& t) {
                rec<Prolaz>(t).RBR = 1;
                rec<Prolaz>(t).LOZINKA = password;
            });
        }
        Main frame;
        QSignalSpy closed(&frame, &Main::closed);
        // start() runs until it first has to wait. With a password stored that is at the login
        // window, so the window can be looked for straight away; without one there is no window to
        // find.
        auto task = frame.start();
        auto* login = frame.findChild<QDialog*>(QStringLiteral("LoginWindow"));
        QCOMPARE(login != nullptr, stored);
        if (login) {
            QVERIFY(frame.isVisible());
            QCOMPARE(login->windowTitle(), QStringLiteral("UNESI LOZINKU"));
            login->findChild<QLineEdit*>(QStringLiteral("Lozinka"))->setText(typed);
            if (byOk) login->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            else login->close();
        }
        QCOMPARE(QCoro::waitFor(task), goesOn);
        // A refused password closes the frame once and shows no splash; an accepted one leaves it
        // open with the splash up. The frame's place is stored even when the start is refused.
        QCOMPARE(closed.count(), goesOn ? 0 : 1);
        QCOMPARE(bool(frame.splash()), goesOn);
        QVERIFY((*m_rec)->messages().empty());  // a wrong password ends the program silently
        if (!goesOn) QVERIFY(m_program->ini().contains(QStringLiteral("Main"), QStringLiteral("XPos")));
    }

    // A workstation that may not write the working folder: a missing start-password table means
    // no password, a missing drying table no bands and a missing scale table no scale; the frame
    // starts, with no word about files it could not make.
    void readOnlyWorkingFolderWithoutFrameTablesStarts_data()
    {
        QTest::addColumn<bool>("otherTables");
        QTest::newRow("only the password table missing") << true;
        QTest::newRow("an empty folder") << false;
    }
    void readOnlyWorkingFolderWithoutFrameTablesStarts()
    {
        QFETCH(bool, otherTables);
        // Mounting usually needs root. A separate file system is used because a read-only mount
        // also stops root from writing, which permissions on the folder would not.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), m_work}) != 0)
            QSKIP("a file system cannot be mounted here");
        // Unmounts on every way out, failed checks included, so that cleanup() can remove the
        // temporary folder. It is declared before the frame and so runs after the frame has been
        // destroyed.
        struct Unmount {
            QString f;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {f}); }
        } unmount{m_work};
        // The rows must be written before the remount below makes the folder read-only. The
        // password table is left out in both cases.
        if (otherTables) {
            addRow(m_work, tables().SUS, [](store::Table& t) {
                rec<SUSENJE>(t).ODVLAGE = 14.6;
                rec<SUSENJE>(t).DOVLAGE = 15;
            });
            addRow(m_work, tables().TVA, [](store::Table& t) { rec<TVAGE>(t).TIPVAGE = QStringLiteral("Zemic"); });
        }
        QVERIFY(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_work}) == 0);
        Main frame;
        auto task = frame.start();
        QVERIFY(!frame.findChild<QDialog*>(QStringLiteral("LoginWindow")));
        // With the two tables present there are two messages numbered 2, one for each, and the
        // single drying row gives one band. In the empty folder there are no messages and no
        // bands, and the missing password table is still not created.
        QVERIFY(QCoro::waitFor(task));
        // The tables that are there are opened read-only, as the operator is told (message 2).
        QCOMPARE((*m_rec)->numbers(), (otherTables ? std::vector<int>{2, 2} : std::vector<int>{}));
        QCOMPARE(globals().SuvQueue.size(), size_t(otherTables ? 1 : 0));
        QVERIFY(frame.splash());
        QVERIFY(!QFileInfo::exists(m_work + QStringLiteral("/PROLAZ.TPS")));
        frame.close();
    }

    void openingWork()
    {
        QFile zerar(m_work + QStringLiteral("/ZERAR.INI"));
        QVERIFY(zerar.open(QIODevice::WriteOnly));
        zerar.write("[BrojKopija]\r\nBrojKopija=2\r\n[svedijus]\r\nsvedijus=Ne\r\n");
        zerar.close();
        addRow(m_work, tables().SUS, [](store::Table& t) {
            rec<SUSENJE>(t).ODVLAGE = 14.6;
            rec<SUSENJE>(t).DOVLAGE = 15;
        });
        addRow(m_work, tables().TVA, [](store::Table& t) {
            rec<TVAGE>(t).TIPVAGE = QStringLiteral("Zemic");
            rec<TVAGE>(t).COMPORT = QStringLiteral("COM7");
            rec<TVAGE>(t).BAUDRATE = 9600;
            // Marks the scale that the start is to use; its type and port end up in the globals.
            rec<TVAGE>(t).SELEKTOVANA = 1;
        });
        auto map = std::make_shared<ports::TableDeviceMap>();
        // The device lies in a folder that does not exist, so opening it is sure to fail on any
        // machine. The scale's type is still taken over, but KantarAktivan becomes 0 and the
        // message names both the port and the device.
        map->set(QStringLiteral("COM7"), QStringLiteral("/nonexistent-dir/ttyX"));
        ports::setDeviceMap(map);

        Main frame;
        QVERIFY(QCoro::waitFor(frame.start()));
        const Globals& g = globals();
        QCOMPARE(int(g.BrojKopija), 2);
        QCOMPARE(g.svedijus, QStringLiteral("Ne"));
        QCOMPARE(g.SuvQueue.size(), size_t(1));
        QCOMPARE(g.KantarTip, QStringLiteral("Zemic"));
        QCOMPARE(int(g.KantarAktivan), 0);
        QVERIFY((*m_rec)->last()->text.startsWith(QStringLiteral("Greška u komunikaciji sa vagom !\nPort COM7, uređaj /nonexistent-dir/ttyX")));
        QVERIFY(QFileInfo(g.scratchFolder).isDir());
        QVERIFY(frame.splash());
        // The first thing the operator does closes the splash.
        frame.action(QStringLiteral("BrowseKulture"))->trigger();
        QVERIFY(!frame.splash());
    }

    // The program's own path: the [ComPorts] section of Odvage.INI names the device of the selected
    // scale's port; a port that answers keeps the scale active, without a message, and is let go.
    void openingWorkWithAScaleThatAnswers()
    {
        // A pseudo terminal stands in for the scale's serial line. The slave end can be opened
        // only after grantpt() and unlockpt(), and the master is held open until the end of the
        // test so that the line stays alive.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname() returns a buffer that a later call may overwrite, so the name is copied into a
        // QString at once.
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        addRow(m_work, tables().TVA, [](store::Table& t) {
            rec<TVAGE>(t).TIPVAGE = QStringLiteral("BM100");
            rec<TVAGE>(t).COMPORT = QStringLiteral("COM12");
            rec<TVAGE>(t).BAUDRATE = 9600;
            rec<TVAGE>(t).SELEKTOVANA = 1;
        });
        // The entry must be in the ini file before the device map is made from it; the map then
        // leads from COM12 to the slave end.
        m_program->ini().setValue(QStringLiteral("ComPorts"), QStringLiteral("COM12"), slave);
        ports::setDeviceMap(ports::deviceMapFromIni(m_program->ini()));

        Main frame;
        QVERIFY(QCoro::waitFor(frame.start()));
        const Globals& g = globals();
        QCOMPARE(int(g.KantarAktivan), 1);
        QCOMPARE(g.KantarComPort, QStringLiteral("COM12"));
        // The port number remains in the globals as a sign that the port could be opened, while
        // the open count of 0 shows that it was released again for whoever weighs next.
        QVERIFY(g.KantarPortId > 0);
        QVERIFY((*m_rec)->messages().empty());
        QCOMPARE(ports::openPortCount(), 0);
        ::close(master);
    }

private:
    // Declared first so that, even without cleanup(), the folder would be destroyed after the
    // program and the recorder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work;
    std::unique_ptr<startup::Program> m_program;
    std::unique_ptr<ScopedRecorder> m_rec;
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in a source file and not in a header, so its moc output has to be included below it.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
