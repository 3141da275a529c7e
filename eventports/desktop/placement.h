#pragma once
// Keeping windows on the visible desktop.
//
// A window restores its last place from "Odvage.INI" when it opens; after a change of screens or
// resolution that place may lie partly or wholly outside what the user can see. Every window
// answers its own placement event (odv::ui::VisibleOnDesktopEvent) with visibleOnDesktop(): a
// top-level window is moved back into the virtual screen (all monitors), kept off the taskbar,
// and shrunk when it is resizable and too large; an MDI child is kept inside the frame's client
// area (the MDI area's viewport) the same way.
//
// The computations are plain functions over rectangles (keepOnDesktop, keepInClientArea); the
// functions over widgets read the geometry from Qt and apply the result. Nothing here throws or
// shows a message: failures return 1 and leave ErrVisibleOnDesktop in lastError().

#include <QRect>

class QWidget;

namespace odv::eventports {

// left, top, right, bottom with right = left + width and bottom = top + height.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    static ScreenRect of(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    QRect toQRect() const { return QRect(left, top, width(), height()); }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The window's outer rectangle moved (and, where it must, cut to the area) so that it lies in the
// visible desktop: the virtual screen, or the work area when the virtual screen has no width.
// With avoidTaskbar, the area loses the strip that the work area leaves free at one horizontal
// and one vertical edge (the taskbar), when the window reaches into the work area's span there.
// The caller changes the window's size only when it is resizable.
ScreenRect keepOnDesktop(const ScreenRect& window, const ScreenRect& virtualScreen, const ScreenRect& workArea,
                         bool avoidTaskbar);

// An MDI child's rectangle kept inside a client area 0..width, 0..height. A child that does not
// fit goes to the area's left (top) edge and, when resizable, is cut to the area (shrunk).
struct ClientPlacement {
    ScreenRect rect;
    bool shrunk = false;
};
ClientPlacement keepInClientArea(const ScreenRect& window, int areaWidth, int areaHeight, bool resizable);

// The application frame: a window that is not an MDI child becomes it; an MDI child is ignored.
void ds_SetAppFrame(QWidget* window);
QWidget* appFrame();

// Whether a window can be resized (an MDI child also by the window inside it).
bool isResizable(const QWidget& window);

// Moves the window onto the visible desktop; an MDI child (the QMdiSubWindow or the widget in
// it) is kept inside the frame's client area instead. 0 when done, 1 when the geometry could not
// be read.
int ds_VisibleOnDesktop(QWidget& window, bool avoidTaskbar = true);
// Corrects the rectangle in place and moves nothing: left and top always, width and height only
// when the window is resizable (no window counts as resizable). For an MDI child the rectangle is
// ignored and the child itself is kept inside the frame's client area.
int ds_VisibleOnDesktop(QWidget* window, int& left, int& top, int& width, int& height, bool avoidTaskbar = true);
// Keeps an MDI child inside the client area of the application frame. 1 when no frame is known
// (ds_SetAppFrame) or the window is not an MDI child.
int ds_VisibleOnAppframe(QWidget& window);

// The placement every window does when it has opened (odv::ui::Environment::placeOnDesktop),
// with the taskbar avoided. For an MDI child whose frame has not been named with ds_SetAppFrame,
// the window holding the child's MDI area is named first.
void visibleOnDesktop(QWidget& window);

} // namespace odv::eventports
