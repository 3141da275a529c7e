#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QtTest>

#include "eventports/desktop/lasterror.h"
#include "eventports/desktop/placement.h"

using namespace odv::eventports;

Q_DECLARE_METATYPE(ScreenRect)

namespace {

ScreenRect rect(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

} // namespace

namespace QTest {
template <>
char* toString(const ScreenRect& r)
{
    return qstrdup(QStringLiteral("(%1,%2 %3x%4)").arg(r.left).arg(r.top).arg(r.width()).arg(r.height()).toLatin1().constData());
}
} // namespace QTest

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ds_SetAppFrame(nullptr); }

    void keepOnDesktop_data()
    {
        QTest::addColumn<ScreenRect>("window");
        QTest::addColumn<ScreenRect>("virtualScreen");
        QTest::addColumn<ScreenRect>("workArea");
        QTest::addColumn<bool>("avoidTaskbar");
        QTest::addColumn<ScreenRect>("expected");
        // One 1920 x 1080 screen with the taskbar at the bottom, unless a row says otherwise.
        const ScreenRect screen = rect(0, 0, 1920, 1080);
        const ScreenRect bottomBar = rect(0, 0, 1920, 1040);
        QTest::newRow("inside stays") << rect(100, 100, 800, 600) << screen << bottomBar << true << rect(100, 100, 800, 600);
        QTest::newRow("partly off the left edge") << rect(-300, 100, 800, 600) << screen << bottomBar << true << rect(0, 100, 800, 600);
        QTest::newRow("wider than the screen") << rect(100, 100, 2200, 600) << screen << bottomBar << true << rect(0, 100, 1920, 600);
        QTest::newRow("on the taskbar") << rect(100, 900, 800, 300) << screen << bottomBar << true << rect(100, 740, 800, 300);
        QTest::newRow("on the taskbar, not avoiding it") << rect(100, 900, 800, 300) << screen << bottomBar << false << rect(100, 780, 800, 300);
        QTest::newRow("taller than the work area") << rect(100, -50, 800, 1200) << screen << bottomBar << true << rect(100, 0, 800, 1040);
        // Whether the taskbar is avoided is judged by where the window was: this one met no part
        // of the work area's span.
        QTest::newRow("far beyond right and bottom") << rect(5000, 5000, 800, 600) << screen << bottomBar << true << rect(1120, 480, 800, 600);
        QTest::newRow("taskbar at the top") << rect(100, 10, 800, 300) << screen << rect(0, 40, 1920, 1040) << true << rect(100, 40, 800, 300);
        QTest::newRow("taskbar at the left") << rect(20, 100, 800, 300) << screen << rect(60, 0, 1860, 1080) << true << rect(60, 100, 800, 300);
        QTest::newRow("taskbar at the right") << rect(1500, 100, 400, 300) << screen << rect(0, 0, 1860, 1080) << true << rect(1460, 100, 400, 300);
        // A second monitor, 1280 x 1080, left of the primary one; the taskbar is on the primary.
        const ScreenRect twoScreens = rect(-1280, 0, 3200, 1080);
        QTest::newRow("on the left monitor stays") << rect(-1000, 100, 800, 600) << twoScreens << bottomBar << true << rect(-1000, 100, 800, 600);
        QTest::newRow("left monitor's bottom has no taskbar") << rect(-1000, 700, 800, 380) << twoScreens << bottomBar << true << rect(-1000, 700, 800, 380);
        QTest::newRow("off the left monitor") << rect(-1500, 100, 800, 600) << twoScreens << bottomBar << true << rect(-1280, 100, 800, 600);
        QTest::newRow("no virtual screen: the work area") << rect(-10, 1000, 800, 100) << ScreenRect{} << bottomBar << false << rect(0, 940, 800, 100);
    }
    void keepOnDesktop()
    {
        QFETCH(ScreenRect, window);
        QFETCH(ScreenRect, virtualScreen);
        QFETCH(ScreenRect, workArea);
        QFETCH(bool, avoidTaskbar);
        QFETCH(ScreenRect, expected);
        QCOMPARE(odv::eventports::keepOnDesktop(window, virtualScreen, workArea, avoidTaskbar), expected);
    }

    void keepInClientArea_data()
    {
        QTest::addColumn<ScreenRect>("window");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<ScreenRect>("expected");
        QTest::addColumn<bool>("shrunk");
        // The frame's client area is 1000 x 700.
        QTest::newRow("inside stays") << rect(100, 100, 400, 300) << true << rect(100, 100, 400, 300) << false;
        QTest::newRow("partly beyond the right edge") << rect(800, 100, 400, 300) << true << rect(600, 100, 400, 300) << false;
        QTest::newRow("above and left of the area") << rect(-50, -20, 400, 300) << true << rect(0, 0, 400, 300) << false;
        QTest::newRow("larger, resizable") << rect(50, 50, 1200, 800) << true << rect(0, 0, 1000, 700) << true;
        QTest::newRow("larger, fixed size") << rect(50, 50, 1200, 800) << false << rect(0, 0, 1200, 800) << false;
        QTest::newRow("left of the area and too wide") << rect(-100, 0, 1200, 300) << true << rect(0, 0, 1000, 300) << true;
        QTest::newRow("below the bottom") << rect(0, 650, 400, 300) << false << rect(0, 400, 400, 300) << false;
    }
    void keepInClientArea()
    {
        QFETCH(ScreenRect, window);
        QFETCH(bool, resizable);
        QFETCH(ScreenRect, expected);
        QFETCH(bool, shrunk);
        const ClientPlacement p = odv::eventports::keepInClientArea(window, 1000, 700, resizable);
        QCOMPARE(p.rect, expected);
        QCOMPARE(p.shrunk, shrunk);
    }

    // On the real (offscreen) screen: the window moves in; only a resizable one changes size.
    void movesATopLevelWindow_data()
    {
        QTest::addColumn<bool>("resizable");
        QTest::newRow("resizable") << true;
        QTest::newRow("fixed size") << false;
    }
    void movesATopLevelWindow()
    {
        QFETCH(bool, resizable);
        const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
        QWidget w;
        const QSize size(desk.width() + 200, 100);
        if (resizable) w.resize(size);
        else w.setFixedSize(size);
        w.move(desk.left() - 300, desk.top() + 10);
        QCOMPARE(isResizable(w), resizable);
        QCOMPARE(ds_VisibleOnDesktop(w), 0);
        QCOMPARE(w.frameGeometry().left(), desk.left());
        QCOMPARE(w.frameGeometry().top(), desk.top() + 10);
        QCOMPARE(w.width(), resizable ? desk.width() : size.width());

        // With a rectangle: the values are corrected, the window stays where it is.
        int left = desk.left() - 50, top = desk.top() + 20, width = desk.width() + 10, height = 50;
        const QRect before = w.geometry();
        QCOMPARE(ds_VisibleOnDesktop(&w, left, top, width, height, false), 0);
        QCOMPARE(left, desk.left());
        QCOMPARE(top, desk.top() + 20);
        QCOMPARE(width, resizable ? desk.width() : desk.width() + 10);
        QCOMPARE(height, 50);
        QCOMPARE(w.geometry(), before);
    }

    void aWindowWithoutRectangleFails()
    {
        QWidget w;
        w.setGeometry(0, 0, 0, 0);
        w.setMaximumSize(0, 0);
        QCOMPARE(ds_VisibleOnDesktop(w), 1);
        QCOMPARE(lastError().code(), ErrVisibleOnDesktop);
        QCOMPARE(lastError().function(), QStringLiteral("ds_VisibleOnDesktop"));
    }

    // An MDI child is kept inside the frame's client area, once the frame is known.
    void mdiChildStaysInTheFrame()
    {
        QMainWindow frame;
        auto* area = new QMdiArea;
        frame.setCentralWidget(area);
        frame.resize(900, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* inner = new QWidget;
        QMdiSubWindow* child = area->addSubWindow(inner);
        child->show();
        const QSize client = area->viewport()->size();
        child->setGeometry(client.width() - 100, 10, 300, 200);

        QCOMPARE(ds_VisibleOnAppframe(*child), 1);  // no frame known yet
        QCOMPARE(child->geometry().left(), client.width() - 100);
        ds_SetAppFrame(child);  // an MDI child never becomes the frame
        QCOMPARE(appFrame(), nullptr);

        // Through the placement every window does, from the window inside the child; it names
        // the frame holding the MDI area when start-up has not.
        visibleOnDesktop(*inner);
        QCOMPARE(appFrame(), &frame);
        QCOMPARE(child->geometry(), QRect(client.width() - 300, 10, 300, 200));

        // A rectangle is ignored for an MDI child; the child itself is placed.
        child->setGeometry(20, 20, client.width() + 100, client.height() + 50);
        int l = -5000, t = -5000, wd = 1, ht = 1;
        QCOMPARE(ds_VisibleOnDesktop(inner, l, t, wd, ht, true), 0);
        QCOMPARE(l, -5000);
        QCOMPARE(child->geometry(), QRect(QPoint(0, 0), client));
        QVERIFY(inner->width() < client.width());  // the contents followed the shrunk child
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
