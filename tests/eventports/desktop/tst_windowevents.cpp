/*
 * Tests how the desktop layer answers the end of a session, turns Ctrl+wheel into posted events,
 * names window messages and reads the host and user names. The session handlers are plain function
 * pointers, so they report through two global vectors that the tests read back. Wheel tests send a
 * synthetic event to a real list widget and then look both at its scroll bar and at what was
 * posted to the window around it. Handlers, signal handling and trace output are process-wide, so
 * each test depends on the reset that runs after the one before.
 */
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <csignal>

#include "eventports/desktop/lasterror.h"
#include "eventports/desktop/messagenames.h"
#include "eventports/desktop/sessionend.h"
#include "eventports/desktop/sysinfo.h"
#include "eventports/desktop/wheel.h"
#include "eventports/trace.h"

using namespace odv::eventports;
namespace trace = odv::ports::trace;

namespace {

std::vector<qint32> g_calls;
qint32 allowEnd(qint32 logOff)
{
    g_calls.push_back(logOff);
    return 1;
}
qint32 refuseEnd(qint32 logOff)
{
    g_calls.push_back(logOff);
    return 0;
}
std::vector<qint32> g_ended;
void sessionEnds(qint32 logOff) { g_ended.push_back(logOff); }
void otherEnd(qint32) {}

// A window that records the events posted to it.
class Window : public QWidget {
public:
    // 200 rows in a window 200 pixels high give the scroll bar a range to move in; without one, no
    // wheel turn could show as a changed value.
    Window()
    {
        auto* l = new QVBoxLayout(this);
        list = new QListWidget(this);
        for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
        l->addWidget(list);
        resize(200, 200);
    }
    QListWidget* list;
    QList<int> posted;

protected:
    // Records only the two wheel events and still hands every event to QWidget, so showing and
    // layout work as usual.
    bool event(QEvent* e) override
    {
        if (e->type() == WheelForwardEvent || e->type() == WheelBackwardEvent) posted.append(e->type());
        return QWidget::event(e);
    }
};

// Delivers the event synchronously, so the target has handled it on return. The delta is vertical,
// in eighths of a degree: 120 is one notch forward, -120 one notch back.
void turnWheel(QWidget* target, int delta, Qt::KeyboardModifiers mods)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

} // namespace

class TestWindowEvents : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after every test function and data row, failed ones too. The trace callback
    // must go because it holds a reference to a local list of the test that set it.
    void cleanup()
    {
        ds_SetEndSessionHandler(nullptr);
        ds_SetOkToEndSessionHandler(nullptr);
        uninstallSessionEndHandling();
        trace::setDebuggerOutput(nullptr);
        g_calls.clear();
        g_ended.clear();
    }

    void settingAHandlerReturnsThePreviousOne()
    {
        // A null result here relies on no handler being left over from an earlier test.
        QVERIFY(ds_SetOkToEndSessionHandler(allowEnd) == nullptr);
        QVERIFY(ds_SetOkToEndSessionHandler(refuseEnd) == &allowEnd);
        QVERIFY(ds_SetOkToEndSessionHandler(nullptr) == &refuseEnd);
        QVERIFY(ds_SetEndSessionHandler(sessionEnds) == nullptr);
        QVERIFY(ds_SetEndSessionHandler(otherEnd) == &sessionEnds);
        QCOMPARE(lastError().function(), QStringLiteral("ds_SetEndSessionHandler"));
    }

    // The session may end when the handler says so, and always without one; the answer is traced
    // whatever the switches.
    void theQueryIsAnsweredByTheHandler()
    {
        QStringList lines;
        trace::setDebuggerOutput([&](const QByteArray& line) { lines << QString::fromLatin1(line).trimmed(); });
        QCOMPARE(queryEndSession(true), 1);
        QVERIFY(g_calls.empty());

        ds_SetOkToEndSessionHandler(allowEnd);
        QCOMPARE(queryEndSession(true), 1);
        QCOMPARE(g_calls, std::vector<qint32>{1});
        // The lines of both queries gather in one list; the size check keeps the indexing below in
        // range.
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("It's going down... the ship's going down.....  thread: 1 thread: ")));
        QCOMPARE(lines[1], QStringLiteral("Posting event...."));
        QCOMPARE(lines[2], QStringLiteral("Returning(1)...."));

        ds_SetOkToEndSessionHandler(refuseEnd);
        QCOMPARE(queryEndSession(false), 0);
        // The bool reaches the handler as a number: true gave 1 in the earlier query, false adds
        // 0.
        QCOMPARE(g_calls, (std::vector<qint32>{1, 0}));
    }

    // SIGTERM closes the program down in order: nothing runs in the signal handler; on the next
    // turn of the event loop the end-of-session handler runs and then the close-down.
    void sigtermClosesDownInOrder()
    {
        int closed = 0;
        std::vector<int> order;
        struct sigaction before = {};
        // A null new action only reads the current one. It must be read before installing, to have
        // something to compare with at the end.
        QCOMPARE(::sigaction(SIGTERM, nullptr, &before), 0);
        ds_SetEndSessionHandler(sessionEnds);
        installSessionEndHandling([&] {
            ++closed;
            // Stores how many end-of-session calls had been made by then: 1 if the handler came
            // first, 0 if the close-down did.
            order.push_back(int(g_ended.size()));
        });
        QCOMPARE(::raise(SIGTERM), 0);
        // raise() returns only after the signal handler has run, so a zero here shows that the
        // work was put off.
        QCOMPARE(closed, 0);
        QVERIFY(g_ended.empty());
        // Runs the event loop until the close-down has happened or the wait times out.
        QTRY_COMPARE(closed, 1);
        QCOMPARE(g_ended, std::vector<qint32>{0});
        QCOMPARE(order, std::vector<int>{1});  // the handler ran before the close-down

        uninstallSessionEndHandling();
        struct sigaction now = {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &now), 0);
        QVERIFY(now.sa_handler == before.sa_handler);  // the test framework's own handler
    }

    void ctrlWheelIsTakenFromTheList_data()
    {
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("posted");
        QTest::newRow("wheel scrolls the list") << true << int(Qt::NoModifier) << -120 << true << 0;
        QTest::newRow("Ctrl, backward") << true << int(Qt::ControlModifier) << -120 << false << int(WheelBackwardEvent);
        QTest::newRow("Ctrl, forward") << true << int(Qt::ControlModifier) << 120 << false << int(WheelForwardEvent);
        QTest::newRow("Ctrl after the subscription is removed") << false << int(Qt::ControlModifier) << -120 << true << 0;
    }
    void ctrlWheelIsTakenFromTheList()
    {
        QFETCH(bool, subscribed);
        QFETCH(int, mods);
        QFETCH(int, delta);
        QFETCH(bool, scrolls);
        QFETCH(int, posted);
        Window w;
        winAlertWheel(w);
        // A second filter or subscription would show up as two entries in the posted list, where
        // one is expected.
        winAlertWheel(w);  // once is enough
        if (!subscribed) winAlertRemoveAll(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QScrollBar* bar = w.list->verticalScrollBar();
        // Starts away from the top, since a forward turn at 0 could not move the bar and would
        // look like a wheel event that was taken.
        bar->setValue(50);
        turnWheel(w.list->viewport(), delta, Qt::KeyboardModifiers(mods));
        // The wheel events arrive through the queue, so it is emptied before the recorded list is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value() != 50, scrolls);
        QCOMPARE(w.posted, posted ? QList<int>{posted} : QList<int>{});
    }

    void messageNames_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("name");
        QTest::newRow("session end query") << 17 << "QX::WM_QUERYENDSESSION";
        // The 25 characters include the "QX::" prefix: 4 plus the 21 of the shortened name.
        QTest::newRow("cut to 25 characters") << 80 << "QX::WM_INPUTLANGCHANGEREQ";
        QTest::newRow("first of two names") << 256 << "QX::WM_KEYDOWN";
        QTest::newRow("wheel") << 522 << "QX::WM_MOUSEWHEEL";
        QTest::newRow("last row") << 927 << "QX::WM_COALESCE_LAST";
        QTest::newRow("no name") << 4 << "";
    }
    void messageNames()
    {
        QFETCH(int, message);
        QFETCH(QString, name);
        QCOMPARE(messageName(message), name);
        QCOMPARE(messageNameCount(), 183);
    }

    void workstationAndUser()
    {
        const QString host = ds_GetWorkstationName();
        QVERIFY(!host.isEmpty());
        QVERIFY(!host.endsWith(QLatin1Char(' ')));
        // The function name is recorded on success as well, not just after an error.
        QCOMPARE(lastError().function(), QStringLiteral("ds_GetWorkstationName"));
        const QString user = ds_GetUserName();
        QVERIFY(!user.isEmpty());
        QVERIFY(!user.endsWith(QLatin1Char(' ')));
        QCOMPARE(lastError().code(), 0u);
    }
};

QTEST_MAIN(TestWindowEvents)
#include "tst_windowevents.moc"
