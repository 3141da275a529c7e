// What a screen reader says: every window the menu opens, and the windows they lead to (the list
// after its period, the card or recap after its picker, the form behind a list's Insert), is
// walked in the running program, and each control the operator can reach there (every control
// that takes the focus, and every button) must have a role and a name of its own: none without
// a name, and no two of a kind side by side with the same one (five "=" boxes, six "..."
// buttons). The program is started as main() starts it.

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <set>
#include <tuple>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/query.h"
#include "stock/balances/stockviews.h"
#include "stock/cards/pickers.h"
#include "stock/recaps/recapwindow.h"
#include "tests/app/runningprogram.h"

using namespace odv;

namespace {

std::vector<ui::ProcedureWindow*> openWindows()
{
    std::vector<ui::ProcedureWindow*> out;
    for (ui::Context* c : ui::Context::all())
        for (ui::ProcedureWindow* w : c->windows())
            if (!w->isFinished() && w->outerWindow()->isVisible()) out.push_back(w);
    return out;
}

QString describe(QWidget* w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// The controls of `window` without a role or a name, or named as another control of their kind
// beside them (radio buttons "Da" and "Ne" of two groups are told apart by their groups).
QStringList unnamedControls(ui::ProcedureWindow* window)
{
    QStringList out;
    std::map<std::tuple<QWidget*, int, QString>, QWidget*> names;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window->window()) continue;
        const bool focusable = (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled();
        if (!focusable && !qobject_cast<QAbstractButton*>(w)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->role() == QAccessible::NoRole) {
            out << QStringLiteral("%1: no role").arg(describe(w));
            continue;
        }
        const QString name = a->text(QAccessible::Name).trimmed();
        if (name.isEmpty()) {
            out << QStringLiteral("%1: no name").arg(describe(w));
            continue;
        }
        const auto [at, fresh] = names.emplace(std::tuple{w->parentWidget(), int(a->role()), name}, w);
        if (!fresh) out << QStringLiteral("%1 and %2: both \"%3\"").arg(describe(at->second), describe(w), name);
    }
    return out;
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_run.start(
            [](store::Session& s) {
                // A crop, a partner (owner and deliverer), and a few weighings: every picker has a row.
                store::Table& kul = s.table(tables().KUL);
                QVERIFY(kul.open());
                kul.clearBuffer();
                rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK");
                rec<Kulture>(kul).NAZIV = QStringLiteral("Kukuruz");
                QCOMPARE(kul.add(), store::Status::Ok);
                store::Table& kom = s.table(tables().KOM);
                QVERIFY(kom.open());
                kom.clearBuffer();
                rec<Komit>(kom).SH_KOM = QStringLiteral("00001");
                rec<Komit>(kom).NAZIV = QStringLiteral("Ratar");
                QCOMPARE(kom.add(), store::Status::Ok);
                store::Table& odv = s.table(tables().ODV);
                QVERIFY(odv.open());
                for (int i = 1; i <= 3; ++i) {
                    odv.clearBuffer();
                    Odvage& o = rec<Odvage>(odv);
                    o.BROJ = i;
                    o.DATUM = dayNumber(QDate(2026, 3, i));
                    o.SH_KUL = QStringLiteral("KUK");
                    o.VLASNIK = QStringLiteral("00001");
                    o.DOVEZAO = QStringLiteral("00001");
                    o.DP = QStringLiteral("Ulaz");
                    o.JUSNETO = Decimal::fromInt(1000 * i);
                    QCOMPARE(odv.add(false), store::Status::Ok);
                }
            },
            QSize(1280, 800)));
    }
    void cleanupTestCase() { m_run.stop(); }

    void everyControlHasANameAndARole_data()
    {
        QTest::addColumn<QString>("procedure");
        for (const char* p :
             {"ProveriVerziju", "PodesiBrojKopija", "BrowseKulture", "BrowseKomitenti", "BrowseLokacije", "VrsteObracuna", "TipoviVaga",
              "BrowseOdvage", "NalogKnjizenja", "BrowseZStanja", "BrowseZStanjaLok", "BrowseKEP", "IzborUlaz", "IzborKulture",
              "IzborKomitenta", "IzborPredao", "IzaberiNalog", "RIzborKomitent", "RIzborKulture", "RIzborKultureVP",
              "IzborDanKulturaVlasni", "IzborKulS", "IzborRKulKomSus", "IzborKomitentaSus", "BrowseOdbijeno",
              "IzborKomitentaSusenje", "CenovnikKukuruza", "BrowseSusenje", "UslugaSusenja", "IzborKomitentaKuk", "LogCom",
              "Info"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    // Each window as it opens; then the way on: OK of a period, the picker's next window, a list's
    // Insert (its form) and its query window.
    void everyControlHasANameAndARole()
    {
        QFETCH(QString, procedure);
        QAction* action = m_run.frame->action(procedure);
        QVERIFY(action);
        std::set<ui::ProcedureWindow*> before;
        for (ui::ProcedureWindow* w : openWindows()) before.insert(w);
        std::vector<QPointer<ui::ProcedureWindow>> visited;
        QStringList faults;
        action->trigger();
        for (int step = 0; step < 4; ++step) {
            ui::ProcedureWindow* next = nullptr;
            for (int i = 0; i < 300 && !next; ++i) {
                for (ui::ProcedureWindow* w : openWindows()) {
                    const bool seen = before.count(w) > 0 ||
                                      std::any_of(visited.begin(), visited.end(), [w](const auto& v) { return v == w; });
                    if (!seen && w->isOpen()) next = w;
                }
                if (!next) QTest::qWait(10);
            }
            if (!next) break;
            visited.emplace_back(next);
            QTest::qWait(20);
            // A window may end as soon as it has opened.
            if (!visited.back() || visited.back()->isFinished()) break;
            for (const QString& f : unnamedControls(next)) faults << QStringLiteral("%1: %2").arg(next->procedureName(), f);
            // The way on.
            if (auto* period = qobject_cast<frame::UnosPerioda*>(next)) {
                QTest::mouseClick(period->okButton(), Qt::LeftButton);
            } else if (auto* period = qobject_cast<stock::UnosPeriodaLok*>(next)) {
                QTest::mouseClick(period->okButton(), Qt::LeftButton);
            } else if (auto* picker = qobject_cast<stock::Picker*>(next); picker && picker->nextButton()) {
                QTRY_VERIFY(!picker->model().rows().empty());
                QTest::mouseClick(picker->nextButton(), Qt::LeftButton);
            } else if (auto* picker = qobject_cast<stock::RecapPicker*>(next)) {
                QTRY_VERIFY(!picker->model().rows().empty());
                QTest::mouseClick(picker->openButton(), Qt::LeftButton);
            } else if (auto* list = qobject_cast<ui::ListWindow*>(next)) {
                checkQueryWindow(list, faults);
                QPushButton* insert = list->button(ui::ListWindow::InsertButton);
                if (!insert || !insert->isVisible() || !insert->isEnabled()) break;
                QTest::mouseClick(insert, Qt::LeftButton);
            } else {
                break;
            }
        }
        QVERIFY2(!visited.empty(), "no window opened");
        // Closed, the last first, without questions.
        for (auto it = visited.rbegin(); it != visited.rend(); ++it)
            if (*it && !(*it)->isFinished()) (*it)->closeCancelled();
        for (const auto& v : visited) QTRY_VERIFY(!v || !v->outerWindow()->isVisible());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The frame's toolbar: every button is heard by a name of its own, the navigation buttons by
    // what their tips say (whether a list is in front or not) and the two weighing lists by theirs.
    void theToolbarButtonsAreNamed()
    {
        QToolBar* bar = m_run.frame->toolBar();
        QStringList faults;
        std::set<QString> heard;
        int buttons = 0;
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            if (!b->isVisible() || !b->defaultAction()) continue;  // the overflow arrow
            ++buttons;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
            const QString tip = b->defaultAction()->toolTip();
            if (name.isEmpty()) faults << QStringLiteral("%1: no name").arg(b->defaultAction()->objectName());
            else if (!heard.insert(name).second) faults << QStringLiteral("%1: \"%2\" twice").arg(b->defaultAction()->objectName(), name);
            else if (!tip.isEmpty() && name != tip && name != b->text()) faults << QStringLiteral("%1: \"%2\", tip \"%3\"").arg(b->defaultAction()->objectName(), name, tip);
        }
        QCOMPARE(buttons, 15);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        auto nameOf = [bar](const QString& action) {
            QWidget* w = bar->widgetForAction(bar->findChild<QAction*>(action));
            QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            return a ? a->text(QAccessible::Name) : QString();
        };
        QCOMPARE(nameOf(QStringLiteral("button3001")), QStringLiteral("Insert a New Record"));
        QCOMPARE(nameOf(QStringLiteral("button3014")), QStringLiteral("ODVAGE"));
        QCOMPARE(nameOf(QStringLiteral("button3015")), QStringLiteral("Odvage - sažeti pregled"));
    }

private:
    // The list's query window, if it has one: checked, then cancelled.
    void checkQueryWindow(ui::ListWindow* list, QStringList& faults)
    {
        QPushButton* button = nullptr;
        for (QPushButton* b : list->findChildren<QPushButton*>()) {
            const QString text = b->text().remove(QLatin1Char('&'));
            if (b->isVisible() && b->isEnabled() && (text == QLatin1String("Query") || text == QLatin1String("UPIT"))) button = b;
        }
        if (!button) return;
        QTest::mouseClick(button, Qt::LeftButton);
        ui::QueryWindow* query = nullptr;
        for (int i = 0; i < 300 && !query; ++i) {
            for (ui::ProcedureWindow* w : openWindows())
                if (auto* q = qobject_cast<ui::QueryWindow*>(w); q && q->isOpen()) query = q;
            if (!query) QTest::qWait(10);
        }
        QVERIFY(query);
        for (const QString& f : unnamedControls(query)) faults << QStringLiteral("%1: %2").arg(query->procedureName(), f);
        QPointer<ui::QueryWindow> alive(query);
        query->closeCancelled();
        QTRY_VERIFY(!alive || !alive->outerWindow()->isVisible());
    }

    test::RunningProgram m_run;
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
