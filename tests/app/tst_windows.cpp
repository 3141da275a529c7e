// The window in use stays in use: with two lists open and the one in use maximised, a dialog
// started from the menu (copies, the period dialogs, About), the lists' query window and a list
// started from the menu all give the activation back when they end, to the window that had it,
// maximised as the operator left it, with its highlighted row and its focus, so that the next
// key press reaches the window the operator sees. The dialogs open framed at their designed
// size, centred, and Escape ends them. The program is started as main() starts it.

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/housekeeping/housekeeping.h"
#include "core/housekeeping/verzija.h"
#include "core/masterdata/kulture.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/pagemodel.h"
#include "platform/ui/query.h"
#include "stock/balances/stockviews.h"
#include "stock/cards/kep.h"
#include "weighing/capture/logcom.h"
#include "weighing/lists/odvage.h"
#include "weighing/settings/podesibrojkopija.h"
#include "tests/app/runningprogram.h"

using namespace odv;

namespace {

template <class W>
W* openWindow()
{
    for (ui::Context* c : ui::Context::all())
        for (ui::ProcedureWindow* w : c->windows())
            if (auto* x = qobject_cast<W*>(w); x && !x->isFinished() && x->outerWindow()->isVisible()) return x;
    return nullptr;
}

template <class W>
W* waitFor()
{
    W* w = nullptr;
    for (int i = 0; i < 400 && !(w = openWindow<W>()); ++i) QTest::qWait(10);
    return w;
}

QMdiSubWindow* subOf(ui::ProcedureWindow* w)
{
    return qobject_cast<QMdiSubWindow*>(w->outerWindow());
}

QString highlighted(ui::ListWindow* list)
{
    const ui::PageRow* row = list->model().currentRow();
    return row ? row->texts.value(0) : QString();
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_run.start(
            [](store::Session& s) {
                // Six weighings of one crop at a price: six lines in each list.
                store::Table& kul = s.table(tables().KUL);
                QVERIFY(kul.open());
                kul.clearBuffer();
                rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
                rec<Kulture>(kul).NAZIV = QStringLiteral("Pšenica");
                rec<Kulture>(kul).CENA = 25.5;
                QCOMPARE(kul.add(), store::Status::Ok);
                store::Table& odv = s.table(tables().ODV);
                QVERIFY(odv.open());
                for (int i = 1; i <= 6; ++i) {
                    odv.clearBuffer();
                    Odvage& o = rec<Odvage>(odv);
                    o.BROJ = i;
                    o.DATUM = dayNumber(QDate(2026, 3, i));
                    o.SH_KUL = QStringLiteral("PSE");
                    o.DP = QStringLiteral("Ulaz");
                    o.BRUTO = Decimal::fromInt(12000 + 1000 * i);
                    o.TARA = Decimal::fromInt(12000);
                    o.NETO = o.BRUTO - o.TARA;
                    o.JUSNETO = Decimal::fromInt(1000 * i);
                    QCOMPARE(odv.add(false), store::Status::Ok);
                }
            },
            QSize(1200, 800)));

        // ODVAGE, maximised by the operator, then the turnover book over it, maximised as well.
        m_run.frame->action(QStringLiteral("BrowseOdvage"))->trigger();
        m_odvage = waitFor<weighing::BrowseOdvage>();
        QVERIFY(m_odvage);
        subOf(m_odvage)->showMaximized();
        QTRY_COMPARE(m_odvage->model().rows().size(), size_t(6));
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
        m_run.frame->action(QStringLiteral("BrowseKEP"))->trigger();
        auto* period = waitFor<frame::UnosPerioda>();
        QVERIFY(period);
        // A dialog has its own title bar: the frame goes on naming the maximised list behind it.
        QTRY_COMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(period));
        QCOMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
        QTest::mouseClick(period->okButton(), Qt::LeftButton);
        m_kep = waitFor<stock::BrowseKEP>();
        QVERIFY(m_kep);
        QTRY_COMPARE(m_kep->model().rows().size(), size_t(6));
        QCOMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(m_kep));
        subOf(m_kep)->showMaximized();
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KEP OBRAZAC]"));
        // The operator moves down two lines.
        m_kep->view()->setFocus();
        QTest::keyClick(m_kep->view(), Qt::Key_Down);
        QTest::keyClick(m_kep->view(), Qt::Key_Down);
        QCOMPARE(m_kep->model().current(), 2);
        m_row = highlighted(m_kep);
    }
    void cleanupTestCase() { m_run.stop(); }

    void dialogsFromTheMenuGiveTheActivationBack_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("end");
        for (const char* end : {"Escape", "Cancel", "OK"}) QTest::newRow(end) << "PodesiBrojKopija" << end;
        QTest::newRow("Stanja, Escape") << "BrowseZStanja" << "Escape";
        QTest::newRow("Stanja, Cancel") << "BrowseZStanja" << "Cancel";
        QTest::newRow("Stanja po lokacijama, Escape") << "BrowseZStanjaLok" << "Escape";
        QTest::newRow("Stanja po lokacijama, Cancel") << "BrowseZStanjaLok" << "Cancel";
        QTest::newRow("About, Escape") << "Info" << "Escape";
        QTest::newRow("About, close box") << "Info" << "Close";
    }
    void dialogsFromTheMenuGiveTheActivationBack()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, end);
        m_run.frame->action(procedure)->trigger();
        ui::ProcedureWindow* dialog = nullptr;
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
        if (procedure == QLatin1String("PodesiBrojKopija")) {
            auto* d = waitFor<weighing::PodesiBrojKopija>();
            dialog = d;
            if (d) {
                ok = d->findChild<QPushButton*>(QStringLiteral("OK"));
                cancel = d->findChild<QPushButton*>(QStringLiteral("Cancel"));
            }
        } else if (procedure == QLatin1String("BrowseZStanja")) {
            auto* d = waitFor<frame::UnosPerioda>();
            dialog = d;
            if (d) ok = d->okButton(), cancel = d->cancelButton();
        } else if (procedure == QLatin1String("BrowseZStanjaLok")) {
            auto* d = waitFor<stock::UnosPeriodaLok>();
            dialog = d;
            if (d) ok = d->okButton(), cancel = d->cancelButton();
        } else {
            dialog = waitFor<housekeeping::Info>();
        }
        QVERIFY(dialog);
        checkFramedAndCentred(dialog);
        if (QTest::currentTestFailed()) return;
        QPointer<ui::ProcedureWindow> alive(dialog);
        if (end == QLatin1String("Escape")) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && (focus == subOf(dialog) || subOf(dialog)->isAncestorOf(focus)), "the dialog has the focus");
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (end == QLatin1String("OK")) {
            QVERIFY(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        } else if (end == QLatin1String("Cancel")) {
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            subOf(dialog)->close();
        }
        QTRY_VERIFY(!alive || alive->isFinished());
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        checkTurnoverBookInUse();
    }

    // The turnover book's "&UPIT": framed over the maximised list at its designed size, and
    // Escape cancels it as its Cancel does, the list's query untouched.
    void theQueryWindowIsADialog()
    {
        QTest::mouseClick(m_kep->queryButton(), Qt::LeftButton);
        auto* query = waitFor<ui::QueryWindow>();
        QVERIFY(query);
        checkFramedAndCentred(query);
        if (QTest::currentTestFailed()) return;
        QPointer<ui::QueryWindow> alive(query);
        query->valueEntry(m_kep->columnOf(QStringLiteral("RB")))->setText(QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        QVERIFY(ui::currentQuery(*m_kep).isEmpty());
        QCOMPARE(m_kep->model().rows().size(), size_t(6));
        checkTurnoverBookInUse();
    }

    void releaseNotesAreADialog()
    {
        auto* ctx = new ui::Context(m_run.frame.get());
        rec<LVER>(ctx->table(tables().LVE)).OPIS = QStringLiteral("Nova verzija.");
        auto* notes = new housekeeping::PokaziVer(*ctx);
        auto task = ctx->call(notes);
        checkFramedAndCentred(notes);
        if (QTest::currentTestFailed()) return;
        notes->notes()->setFocus();
        QTest::keyClick(notes->notes(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), uint8_t(ui::RequestCancelled));
        checkTurnoverBookInUse();
        ctx->deleteLater();
    }

    // A list opened over a period dialog takes the maximised state from the book (the area keeps
    // one child maximised); when it closes, the dialog is in front again with the book maximised
    // behind it, as it was before, and the frame's title names the book again.
    void aListOverADialogLeavesTheWindowBehindAsItWas()
    {
        m_run.frame->action(QStringLiteral("BrowseZStanja"))->trigger();
        auto* period = waitFor<frame::UnosPerioda>();
        QVERIFY(period);
        checkFramedAndCentred(period);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KEP OBRAZAC]"));

        m_run.frame->action(QStringLiteral("BrowseKulture"))->trigger();
        auto* crops = waitFor<BrowseKulture>();
        QVERIFY(crops);
        QTRY_COMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(crops));
        QTRY_VERIFY(subOf(crops)->isMaximized());
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KULTURE]"));
        QPointer<BrowseKulture> alive(crops);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());

        QTRY_COMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(period));
        QVERIFY(!subOf(period)->isMaximized());
        QVERIFY(subOf(m_kep)->isMaximized());
        QVERIFY(!subOf(m_odvage)->isMaximized());
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KEP OBRAZAC]"));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && period->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "no focus");

        QPointer<frame::UnosPerioda> dialog(period);
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->outerWindow()->isVisible());
        checkTurnoverBookInUse();
    }

    // ODVAGE's "Broj kopija" shows the count the next certificate prints with, whoever set it:
    // the settings dialog of this workstation, or another workstation through ZERAR.INI.
    void theCopiesBoxShowsWhatWillPrint()
    {
        QSpinBox* box = m_odvage->copiesBox();
        QCOMPARE(box->value(), int(globals().BrojKopija));
        m_run.frame->action(QStringLiteral("PodesiBrojKopija"))->trigger();
        auto* settings = waitFor<weighing::PodesiBrojKopija>();
        QVERIFY(settings);
        const int saved = box->value() == 5 ? 6 : 5;
        QTRY_VERIFY(settings->copiesField()->hasFocus());
        settings->copiesField()->selectAll();
        QTest::keyClicks(settings->copiesField(), QString::number(saved));
        QPointer<ui::ProcedureWindow> alive(settings);
        QTest::mouseClick(settings->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        QCOMPARE(int(globals().BrojKopija), saved);
        QCOMPARE(box->value(), saved);
        checkTurnoverBookInUse();
        if (QTest::currentTestFailed()) return;

        // Another workstation saves 4, replacing the file as a save does.
        const QString path = startup::zerarIniPath(ui::environment().folder);
        QSaveFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[BrojKopija]\r\nBrojKopija=4\r\n[svedijus]\r\nsvedijus=Da\r\n");
        QVERIFY(other.commit());
        QTRY_COMPARE(box->value(), 4);
        QCOMPARE(int(globals().BrojKopija), 4);
        checkTurnoverBookInUse();
    }

    // Ctrl+Tab between two maximised lists, as the operator goes back and forth: each comes back
    // with the focus where it was left (its list, not the next of its buttons), so Enter in
    // KULTURE opens its highlighted crop for change, never the delete of Delete's button.
    void ctrlTabKeepsEachWindowsFocus()
    {
        QMdiArea* area = m_run.frame->mdiArea();
        m_run.frame->action(QStringLiteral("BrowseKulture"))->trigger();
        auto* crops = waitFor<BrowseKulture>();
        QVERIFY(crops);
        QTRY_COMPARE(area->activeSubWindow(), subOf(crops));
        QTRY_VERIFY(subOf(crops)->isMaximized());
        QTRY_VERIFY(!crops->model().rows().empty());
        QTRY_COMPARE(QApplication::focusWidget(), crops->view());
        for (int i = 1; i <= 7; ++i) {
            ctrlTab();
            ui::ListWindow* front = i % 2 ? static_cast<ui::ListWindow*>(m_kep) : crops;
            QTRY_COMPARE(area->activeSubWindow(), subOf(front));
            QVERIFY(subOf(front)->isMaximized());
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus == front->view(), qPrintable(QStringLiteral("switch %1: %2 \"%3\"").arg(i).arg(
                                                 focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none"),
                                                 focus ? focus->property("text").toString() : QString())));
        }
        QCOMPARE(highlighted(m_kep), m_row);
        // KULTURE in front: Enter opens its crop for change.
        QCOMPARE(area->activeSubWindow(), subOf(m_kep));
        ctrlTab();
        QTRY_COMPARE(area->activeSubWindow(), subOf(crops));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ui::ProcedureWindow* form = nullptr;
        QTRY_VERIFY((form = area->activeSubWindow() ? qobject_cast<ui::ProcedureWindow*>(area->activeSubWindow()->widget()) : nullptr)
                    && form != crops && form->isOpen());
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        QPointer<ui::ProcedureWindow> alive(form);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        QTRY_COMPARE(area->activeSubWindow(), subOf(crops));
        QPointer<BrowseKulture> list(crops);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!list || !list->outerWindow()->isVisible());
        checkTurnoverBookInUse();
    }

    // "Snimi komunikaciju" by the keyboard, over the maximised book: the Help menu opened as Alt
    // and the arrows open it, Down to the entry, Enter. It opens on its first field; Tab goes
    // round its own controls; Escape closes it.
    void theCaptureWindowByKeyboard()
    {
        QMdiArea* area = m_run.frame->mdiArea();
        QMenuBar* bar = m_run.frame->menuBar();
        QAction* help = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String("&Help")) help = a;
        QVERIFY(help);
        bar->setActiveAction(help);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        for (int i = 0; i < 10 && !(menu->activeAction() && menu->activeAction()->text() == QLatin1String("Snimi komunikaciju")); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QVERIFY(menu->activeAction() && menu->activeAction()->text() == QLatin1String("Snimi komunikaciju"));
        QTest::keyClick(menu, Qt::Key_Return);
        auto* capture = waitFor<weighing::LogCom>();
        QVERIFY(capture);
        QTRY_COMPARE(area->activeSubWindow(), subOf(capture));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(capture->portBox()));
        QSet<QWidget*> visited;
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && capture->isAncestorOf(focus) && focus->isVisible(),
                     qPrintable(QStringLiteral("Tab %1: %2").arg(i).arg(focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->objectName() : QStringLiteral("no focus"))));
            visited.insert(focus);
        }
        QVERIFY(visited.contains(capture->portBox()));
        QVERIFY(visited.contains(capture->closeButton()));
        QPointer<weighing::LogCom> alive(capture);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        checkTurnoverBookInUse();
    }

    // Stanja after its period: a list over the maximised book; closing it gives the book back.
    // Closing the book gives ODVAGE back, maximised as the operator left it.
    void listsFromTheMenuGiveTheActivationBack()
    {
        m_run.frame->action(QStringLiteral("BrowseZStanja"))->trigger();
        auto* period = waitFor<frame::UnosPerioda>();
        QVERIFY(period);
        QTest::mouseClick(period->okButton(), Qt::LeftButton);
        auto* stanja = waitFor<stock::StockList>();
        QVERIFY(stanja);
        QTRY_COMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(stanja));
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [%1]").arg(stanja->windowTitle()));
        QPointer<stock::StockList> alive(stanja);
        subOf(stanja)->close();
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
        checkTurnoverBookInUse();
        if (QTest::currentTestFailed()) return;

        const QString odvageRow = highlighted(m_odvage);
        QPointer<QMdiSubWindow> kep = subOf(m_kep);
        kep->close();
        QTRY_VERIFY(!kep || !kep->isVisible());
        QCOMPARE(m_run.frame->mdiArea()->activeSubWindow(), subOf(m_odvage));
        QVERIFY(subOf(m_odvage)->isMaximized());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && m_odvage->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "no focus");
        QCOMPARE(highlighted(m_odvage), odvageRow);
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
    }

    // The frame's title names the maximised window in front, and only it, through a session:
    // whatever was maximised before and has been restored or has gone leaves no name behind.
    // ODVAGE maximised; the drying day recap through its period and its crop picker; back out.
    void theTitleNamesOnlyTheWindowInFront()
    {
        QMdiArea* area = m_run.frame->mdiArea();
        QVERIFY(subOf(m_odvage)->isMaximized());
        QCOMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
        m_run.frame->action(QStringLiteral("IzborKulS"))->trigger();
        auto* period = waitFor<frame::UnosPerioda>();
        QVERIFY(period);
        QTRY_COMPARE(area->activeSubWindow(), subOf(period));
        QCOMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(area->activeSubWindow() && area->activeSubWindow()->windowTitle() == QLatin1String("IZABERI KULTURU"));
        QPointer<QMdiSubWindow> picker = area->activeSubWindow();
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [IZABERI KULTURU]"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The recap (after the window that works it out has gone).
        const auto recapInFront = [area, &picker] {
            QMdiSubWindow* s = area->activeSubWindow();
            return s && s != picker && qobject_cast<ui::ListWindow*>(s->widget()) && s->isMaximized();
        };
        QTRY_VERIFY(recapInFront());
        QPointer<QMdiSubWindow> recap = area->activeSubWindow();
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [%1]").arg(recap->windowTitle()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(area->activeSubWindow(), picker.data());
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [IZABERI KULTURU]"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(area->activeSubWindow(), subOf(m_odvage));
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));

        m_run.frame->action(QStringLiteral("BrowseKulture"))->trigger();
        auto* crops = waitFor<BrowseKulture>();
        QVERIFY(crops);
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KULTURE]"));
        // The operator restores it: no window fills the frame, none is named.
        subOf(crops)->showNormal();
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM"));
        subOf(crops)->showMaximized();
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [KULTURE]"));
        QPointer<QMdiSubWindow> cropsSub = subOf(crops);
        cropsSub->close();
        QTRY_VERIFY(!cropsSub || !cropsSub->isVisible());
        QTRY_COMPARE(area->activeSubWindow(), subOf(m_odvage));
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM - [ODVAGE]"));
        QPointer<QMdiSubWindow> odvage = subOf(m_odvage);
        odvage->close();
        QTRY_VERIFY(!odvage || !odvage->isVisible());
        QTRY_COMPARE(m_run.frame->windowTitle(), QStringLiteral("DOLM"));
    }

private:
    // Framed, at its designed size (not stretched over the area), centred, the book maximised behind.
    void checkFramedAndCentred(ui::ProcedureWindow* dialog)
    {
        QMdiSubWindow* sub = subOf(dialog);
        QVERIFY(sub);
        QTRY_COMPARE(m_run.frame->mdiArea()->activeSubWindow(), sub);
        const QRect area = m_run.frame->mdiArea()->viewport()->rect();
        QVERIFY(!sub->isMaximized());
        QVERIFY(sub->windowFlags() & Qt::WindowTitleHint);
        QVERIFY(sub->geometry().top() < dialog->mapTo(sub, QPoint(0, 0)).y() + sub->geometry().top());
        QVERIFY2(sub->width() < area.width() * 3 / 4 && sub->height() < area.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(sub->width()).arg(sub->height()).arg(area.width()).arg(area.height())));
        QVERIFY(std::abs(sub->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(std::abs(sub->geometry().center().y() - area.center().y()) <= 1);
        QVERIFY(subOf(m_kep)->isMaximized());
    }

    // The book is the active window again, maximised, with its row and the focus in its list, and
    // the arrow keys move its highlight; ODVAGE behind it is as the area left it (not maximised).
    // Ctrl+Tab as a keyboard gives it: Ctrl down, Tab, Ctrl up.
    void ctrlTab()
    {
        QWidget* f = QApplication::focusWidget();
        QVERIFY(f);
        QTest::keyPress(f, Qt::Key_Control);
        QTest::keyClick(f, Qt::Key_Tab, Qt::ControlModifier);
        QWidget* now = QApplication::focusWidget();
        QTest::keyRelease(now ? now : f, Qt::Key_Control);
        QTest::qWait(20);
    }

    void checkTurnoverBookInUse()
    {
        QMdiArea* area = m_run.frame->mdiArea();
        QTRY_COMPARE(area->activeSubWindow(), subOf(m_kep));
        QVERIFY(subOf(m_kep)->isMaximized());
        QVERIFY(!subOf(m_odvage)->isMaximized());
        QCOMPARE(highlighted(m_kep), m_row);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == m_kep->view(), focus ? qPrintable(QStringLiteral("%1 %2 in %3").arg(QString::fromLatin1(focus->metaObject()->className()), focus->property("text").toString(), focus->window()->windowTitle())) : "no focus");
        QTest::keyClick(focus, Qt::Key_Down);
        QCOMPARE(m_kep->model().current(), 3);
        QTest::keyClick(focus, Qt::Key_Up);
        QCOMPARE(highlighted(m_kep), m_row);
    }

    test::RunningProgram m_run;
    QPointer<weighing::BrowseOdvage> m_odvage;
    QPointer<stock::BrowseKEP> m_kep;
    QString m_row;
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
