// The program end to end, started as main() starts it (start-up, the windows' helpers and
// placement, the registered procedures, the frame's opening work): the frame shows its menu and
// toolbar, "Matični podaci" / "Kulture" opens the crops list in a context of its own, the toolbar's
// buttons act on it, a crop added through the form is in KULTURE.TPS afterwards, and closing the
// frame closes what is open and keeps the windows' places in Odvage.INI.

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "app/programsetup.h"
#include "core/frame/mainframe.h"
#include "core/housekeeping/housekeeping.h"
#include "core/masterdata/kulture.h"
#include "core/masterdata/masterdata.h"
#include "core/startup/startup.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"

using namespace odv;

namespace {

QAction* menuEntry(QMenuBar* bar, const QString& menu, const QString& text)
{
    for (QAction* m : bar->actions()) {
        if (!m->menu() || m->text() != menu) continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == text) return a;
    }
    return nullptr;
}

template <class W>
W* windowOf(QMdiArea* mdi)
{
    for (QMdiSubWindow* s : mdi->subWindowList())
        if (auto* w = qobject_cast<W*>(s->widget()); w && !w->isFinished()) return w;
    return nullptr;
}

void typeInto(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    for (QChar c : text) {
        if (c.unicode() < 0x80) QTest::keyClick(e, char(c.unicode()));
        else QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

class TestOdvage : public QObject {
    Q_OBJECT
private slots:
    void aCropAddedFromTheMenuIsInTheTableFile()
    {
        QTemporaryDir dir;
        const QString work = dir.filePath(QStringLiteral("Silos/2026/ODV"));
        QVERIFY(QDir().mkpath(work));
        startup::setDocumentsFolderOverride(dir.filePath(QStringLiteral("Documents")));
        ScopedRecorder shown;

        auto program = std::make_unique<startup::Program>(startup::StartOptions{work, QDate(2026, 5, 20)});
        app::configureWindows(*program);
        app::registerProcedures();
        QCOMPARE(globals().OdDatuma, dayNumber(2026, 1, 1));
        QCOMPARE(globals().DoDatuma, dayNumber(2026, 5, 20));

        // Two crops are there already.
        {
            store::Session s(work, &dictionary());
            PripremiTabele(s);
            store::Table& kul = s.table(tables().KUL);
            QVERIFY(kul.open());
            for (const char* code : {"JEC", "SOJ"}) {
                kul.clearBuffer();
                rec<Kulture>(kul).SH_KUL = QString::fromLatin1(code);
                QCOMPARE(kul.add(), store::Status::Ok);
            }
        }

        auto frame = std::make_unique<frame::Main>();
        QSignalSpy closed(frame.get(), &frame::Main::closed);
        QVERIFY(QCoro::waitFor(frame->start()));
        QVERIFY(frame->isVisible());
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        QStringList menus;
        for (QAction* a : frame->menuBar()->actions()) menus << a->text();
        QCOMPARE(menus.size(), 9);
        QVERIFY(frame->toolBar()->isVisible());
        int buttons = 0;
        for (QAction* a : frame->toolBar()->actions()) buttons += !a->isSeparator();
        QCOMPARE(buttons, 15);

        QAction* kulture = menuEntry(frame->menuBar(), QStringLiteral("Matični podaci"), QStringLiteral("Kulture"));
        QVERIFY(kulture);
        kulture->trigger();
        auto* list = windowOf<BrowseKulture>(frame->mdiArea());
        QVERIFY(list);
        QVERIFY(&list->context() != &frame->context());
        QCOMPARE(list->windowTitle(), QStringLiteral("KULTURE"));
        QCOMPARE(list->model().rows().size(), size_t(2));

        // The toolbar's buttons act on the list.
        frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->outerWindow()));
        QCOMPARE(frame->activeProcedureWindow(), list);
        auto button = [&](int n) { return frame->action(QStringLiteral("button%1").arg(n)); };
        QTRY_VERIFY(button(3009)->isEnabled());
        QVERIFY(!button(3004)->isEnabled());   // select: only in a lookup
        for (int n : {3001, 3002, 3003, 3005, 3006, 3007, 3008, 3010, 3011, 3013})
            QVERIFY2(button(n)->isEnabled(), qPrintable(QString::number(n)));
        QVERIFY(!button(3012)->isEnabled());
        button(3009)->trigger();
        QCOMPARE(rec<Kulture>(list->table()).SH_KUL, QStringLiteral("SOJ"));
        button(3006)->trigger();
        QCOMPARE(rec<Kulture>(list->table()).SH_KUL, QStringLiteral("JEC"));
        button(3013)->trigger();
        QCOMPARE(shown->last()->text, QStringLiteral("No help file is installed with this program."));
        shown->clear();

        button(3001)->trigger();
        auto* form = windowOf<UpdateKulture>(frame->mdiArea());
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        auto edit = [&](int i) { return static_cast<QLineEdit*>(form->bindings()[size_t(i)]->widget()); };
        // Enter moves to the next field; the form's buttons take no navigation keys.
        auto* navigator = uihelpers::EnterKeyNavigator::of(form);
        QVERIFY(navigator);
        for (auto b : {ui::FormWindow::OkButton, ui::FormWindow::CancelButton, ui::FormWindow::HelpButton})
            QVERIFY(navigator->isExcluded(form->button(b)));
        typeInto(edit(0), QStringLiteral("PSE"));
        QTest::keyClick(edit(0), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), edit(1));
        typeInto(edit(1), QStringLiteral("Pšenica"));
        typeInto(edit(2), QStringLiteral("13"));
        typeInto(edit(8), QStringLiteral("24.5"));
        QTest::mouseClick(form->button(ui::FormWindow::OkButton), Qt::LeftButton);
        QTRY_VERIFY(!windowOf<UpdateKulture>(frame->mdiArea()));
        QTRY_COMPARE(list->model().rows().size(), size_t(3));
        QCOMPARE(list->model().currentRow()->texts.value(1), QStringLiteral("Pšenica"));

        // In the next new crop the toolbar's previous value puts back the code saved last.
        QTest::mouseClick(list->button(ui::ListWindow::InsertButton), Qt::LeftButton);
        form = windowOf<UpdateKulture>(frame->mdiArea());
        QVERIFY(form);
        frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->outerWindow()));
        edit(1)->setFocus();
        QVERIFY(form->toolbarAction(3012, false));
        edit(0)->setFocus();
        button(3012)->trigger();
        QCOMPARE(edit(0)->text(), QStringLiteral("PSE"));
        QCOMPARE(edit(1)->text(), QString());
        shown->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(ui::FormWindow::CancelButton), Qt::LeftButton);
        QTRY_VERIFY(!windowOf<UpdateKulture>(frame->mdiArea()));
        QCOMPARE(shown->last()->title, QStringLiteral("Changes will be lost!"));
        shown->clear();

        // Closing the frame closes the list as well, before the program ends (main() quits on a
        // queued call, after the windows' own ends).
        QPointer<BrowseKulture> listAlive(list);
        QVERIFY(frame->close());
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(!listAlive);
        frame.reset();
        program->finish();
        QVERIFY(shown->messages().empty());

        // The table file of the working folder holds the crop and its default calculation kind.
        QVERIFY(QFileInfo::exists(QDir(work).filePath(QStringLiteral("KULTURE.TPS"))));
        {
            store::Session s(work, &dictionary());
            PripremiTabele(s);
            store::Table& kul = s.table(tables().KUL);
            QVERIFY(kul.open());
            rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
            QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
            QCOMPARE(rec<Kulture>(kul).NAZIV, QStringLiteral("Pšenica"));
            QCOMPARE(rec<Kulture>(kul).VLAGA, Decimal::fromInt(13));
            QCOMPARE(rec<Kulture>(kul).CENA, 24.5);
            store::Table& vrs = s.table(tables().VRS);
            QVERIFY(vrs.open());
            rec<Vrste>(vrs).SH_KUL = QStringLiteral("PSE");
            rec<Vrste>(vrs).BROJ_OBR = 0;
            QCOMPARE(vrs.get(VRS_Po_kulturi), store::Status::Ok);
        }
        // The places of the frame and of both windows are kept.
        const IniFile ini(startup::programIniPath());
        for (const char* section : {"Main", "BrowseKulture", "UpdateKulture"})
            QVERIFY2(ini.contains(QString::fromLatin1(section), QStringLiteral("XPos")), section);
        program.reset();
        ui::environment() = ui::Environment{};
        startup::setDocumentsFolderOverride(QString());
    }
};

QTEST_MAIN(TestOdvage)
#include "tst_odvage.moc"
