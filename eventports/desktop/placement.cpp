/*
 * Rectangles are corrected by plain arithmetic, one axis at a time, and the functions over widgets
 * wrap that arithmetic: they turn Qt geometry into a ScreenRect, have keepOnDesktop or
 * keepInClientArea correct it, and touch the widget only when the result differs. visibleOnDesktop
 * leads into ds_VisibleOnDesktop, which hands an MDI child on to ds_VisibleOnAppframe. The frame
 * pointer is the one piece of state kept here between calls, and it must be set before an MDI
 * child can be placed.
 */
#include "eventports/desktop/placement.h"

#include "eventports/desktop/lasterror.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace odv::eventports {

namespace {

QPointer<QWidget>& frameSlot()
{
    // A QPointer turns null when the frame is destroyed, so appFrame() never returns a dangling
    // pointer.
    static QPointer<QWidget> frame;
    return frame;
}

// The MDI child a widget is, or sits in directly; null for other widgets.
QMdiSubWindow* mdiChild(QWidget& w)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(&w)) return sub;
    // The cast of a null parent gives null, so a top-level widget needs no test of its own.
    return qobject_cast<QMdiSubWindow*>(w.parentWidget());
}

bool within(int v, int from, int to) { return v >= from && v <= to; }

// One axis of keeping a rectangle inside [lo, hi]: a start before lo moves the whole rectangle;
// an end beyond hi moves it back when it fits, else it spans lo..hi.
void keepInside(int& start, int& end, int lo, int hi)
{
    if (start < lo) {
        end += lo - start;
        start = lo;
    }
    // This also catches an end that the first step pushed past hi. With lo 0 and hi 100, -20..50
    // becomes 0..70 and 70..130 becomes 40..100, while -20..130 first becomes 0..150 and is then
    // cut to 0..100.
    if (end > hi) {
        const int d = end - hi;
        if (start - d >= lo) {
            start -= d;
            end -= d;
        } else {
            start = lo;
            end = hi;
        }
    }
}

// The same within 0..size for an MDI child, which may only be cut when it is resizable.
bool keepInsideClient(int& start, int& end, int size, bool resizable)
{
    bool shrunk = false;
    if (start < 0) {
        // start is negative here, so the subtraction lengthens end by the same amount and the
        // length is kept.
        end -= start;
        start = 0;
        if (end > size && resizable) {
            end = size;
            shrunk = true;
        }
    }
    if (end > size) {
        const int d = end - size;
        // start >= d means that the child still fits after moving back by d. For size 100, 70..130
        // moves to 40..100; -20..130 ends as 0..100 when resizable, else as 0..150, which hangs
        // over the far edge but keeps its start in view.
        if (start >= d) {
            start -= d;
            end -= d;
        } else {
            const int length = end - start;
            start = 0;
            if (resizable) {
                end = size;
                shrunk = true;
            } else {
                end = length;
            }
        }
    }
    return shrunk;
}

int fail(const QString& detail)
{
    lastError().setError(ErrVisibleOnDesktop, detail);
    return 1;
}

} // namespace

ScreenRect keepOnDesktop(const ScreenRect& window, const ScreenRect& virtualScreen, const ScreenRect& workArea,
                         bool avoidTaskbar)
{
    ScreenRect area = virtualScreen.width() == 0 ? workArea : virtualScreen;
    if (avoidTaskbar) {
        // The callers pass the primary screen's work area, while the virtual screen spans all
        // monitors, so a gap between the two may be a neighbouring monitor. A gap of half the work
        // area or more is therefore left in the area.
        const int halfHeight = workArea.height() / 2;
        const int halfWidth = workArea.width() / 2;
        // The third test of each pair of edges finds a window that spans the whole work area, with
        // both ends outside it.
        const bool meetsHorizontally = within(window.left + 5, workArea.left, workArea.right)
            || within(window.right - 5, workArea.left, workArea.right) || within(workArea.left, window.left, window.right);
        const bool meetsVertically = within(window.top + 5, workArea.top, workArea.bottom)
            || within(window.bottom - 5, workArea.top, workArea.bottom) || within(workArea.top, window.top, window.bottom);
        // A strip of zero width is no taskbar; testing it would hide one at the opposite edge.
        const int aboveWork = workArea.top - area.top;
        const int belowWork = area.bottom - workArea.bottom;
        // At most one strip is cut for each axis, top before bottom and left before right. With a
        // work area of 1920 by 1040 at 0,0 in a virtual screen of 3840 by 1080, the 40 below are
        // under 520 and go, while the 1920 to the right are not under 960 and stay.
        if (aboveWork > 0 && aboveWork < halfHeight && meetsHorizontally) area.top = workArea.top;
        else if (belowWork > 0 && belowWork < halfHeight && meetsHorizontally) area.bottom = workArea.bottom;
        const int leftOfWork = workArea.left - area.left;
        const int rightOfWork = area.right - workArea.right;
        if (leftOfWork > 0 && leftOfWork < halfWidth && meetsVertically) area.left = workArea.left;
        else if (rightOfWork > 0 && rightOfWork < halfWidth && meetsVertically) area.right = workArea.right;
    }
    ScreenRect r = window;
    // This cuts an oversized window whether or not it can be resized. The callers drop the new
    // size for a fixed one, which then starts at the area's left or top edge and runs over the
    // other.
    keepInside(r.left, r.right, area.left, area.right);
    keepInside(r.top, r.bottom, area.top, area.bottom);
    return r;
}

ClientPlacement keepInClientArea(const ScreenRect& window, int areaWidth, int areaHeight, bool resizable)
{
    ClientPlacement p{window, false};
    p.shrunk = keepInsideClient(p.rect.left, p.rect.right, areaWidth, resizable);
    // The call stands before the || so that the vertical axis is corrected even when the
    // horizontal one has already shrunk.
    p.shrunk = keepInsideClient(p.rect.top, p.rect.bottom, areaHeight, resizable) || p.shrunk;
    return p;
}

void ds_SetAppFrame(QWidget* window)
{
    // A null window passes this test and clears the frame.
    if (window && mdiChild(*window)) return;
    frameSlot() = window;
}

QWidget* appFrame() { return frameSlot(); }

bool isResizable(const QWidget& window)
{
    auto fixed = [](const QWidget& w) {
        return w.minimumSize() == w.maximumSize() || (w.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    };
    if (fixed(window)) return false;
    if (auto* sub = qobject_cast<const QMdiSubWindow*>(&window); sub && sub->widget()) return !fixed(*sub->widget());
    return true;
}

int ds_VisibleOnDesktop(QWidget& window, bool avoidTaskbar)
{
    lastError().enterFunction(QStringLiteral("ds_VisibleOnDesktop"));
    if (QMdiSubWindow* sub = mdiChild(window)) return ds_VisibleOnAppframe(*sub);
    // A widget deep inside a window stands for its top-level window, and the outer rectangle
    // includes the title bar and borders, which must be visible too.
    QWidget& w = *window.window();
    const QRect outer = w.frameGeometry();
    if (outer.width() <= 0 || outer.height() <= 0) return fail(QStringLiteral("the window has no rectangle"));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return fail(QStringLiteral("no screen"));
    const ScreenRect work = ScreenRect::of(screen->availableGeometry());
    if (work.width() <= 0 || work.height() <= 0) return fail(QStringLiteral("no work area"));
    const ScreenRect before = ScreenRect::of(outer);
    const ScreenRect after = keepOnDesktop(before, ScreenRect::of(screen->virtualGeometry()), work, avoidTaskbar);
    if (after == before) return 0;
    const QPoint shift(after.left - before.left, after.top - before.top);
    if (!shift.isNull()) w.move(w.pos() + shift);
    // The size is changed by the difference, because width() and height() leave out the window's
    // borders. An outer height of 1000 cut to 900 takes a content height of 970 to 870, and the
    // borders keep their 30.
    if (isResizable(w) && (after.width() != before.width() || after.height() != before.height()))
        w.resize(w.width() + after.width() - before.width(), w.height() + after.height() - before.height());
    return 0;
}

int ds_VisibleOnDesktop(QWidget* window, int& left, int& top, int& width, int& height, bool avoidTaskbar)
{
    lastError().enterFunction(QStringLiteral("ds_VisibleOnDesktop"));
    if (window)
        if (QMdiSubWindow* sub = mdiChild(*window)) return ds_VisibleOnAppframe(*sub);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return fail(QStringLiteral("no screen"));
    const ScreenRect work = ScreenRect::of(screen->availableGeometry());
    if (work.width() <= 0 || work.height() <= 0) return fail(QStringLiteral("no work area"));
    const ScreenRect after = keepOnDesktop({left, top, left + width, top + height},
                                           ScreenRect::of(screen->virtualGeometry()), work, avoidTaskbar);
    left = after.left;
    top = after.top;
    if (!window || isResizable(*window)) {
        width = after.width();
        height = after.height();
    }
    return 0;
}

int ds_VisibleOnAppframe(QWidget& window)
{
    lastError().enterFunction(QStringLiteral("ds_VisibleOnAppframe"));
    if (!appFrame()) return 1;
    QMdiSubWindow* sub = mdiChild(window);
    QWidget* client = sub ? sub->parentWidget() : nullptr;
    if (!client) return fail(QStringLiteral("the window is not a child of the frame"));
    // geometry() is relative to the parent, the same widget whose width and height bound the area,
    // so no coordinates need mapping.
    const QRect g = sub->geometry();
    if (g.width() <= 0 || g.height() <= 0) return fail(QStringLiteral("the window has no rectangle"));
    // Qt resizes the child's contents itself when its size changes, so a shrunk child needs no
    // further notice to lay itself out again.
    const ClientPlacement p = keepInClientArea(ScreenRect::of(g), client->width(), client->height(), isResizable(*sub));
    if (p.rect.toQRect() != g) sub->setGeometry(p.rect.toQRect());
    return 0;
}

void visibleOnDesktop(QWidget& window)
{
    // The frame of an MDI child is the window holding its MDI area, should start-up not have
    // named it yet; without one the child would never be kept inside.
    if (!appFrame())
        if (QMdiSubWindow* sub = mdiChild(window); sub && sub->mdiArea()) ds_SetAppFrame(sub->mdiArea()->window());
    ds_VisibleOnDesktop(window, true);
}

} // namespace odv::eventports
