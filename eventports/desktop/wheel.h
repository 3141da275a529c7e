#pragma once
// The mouse-wheel subscription of a window.
//
// Every window subscribes when it opens: the window and each of its lists (the lists it has at
// that moment). Turning the wheel without Ctrl goes on as usual, so lists scroll; with Ctrl the
// turn is taken away from the list (it does not scroll or page) and the window gets
// WheelForwardEvent or WheelBackwardEvent posted instead. No window of the program answers these
// two events, so Ctrl with the wheel does nothing.
//
// The subscription is a child of the window and goes with it; winAlertRemoveAll ends it earlier.

#include <QEvent>

class QObject;
class QWidget;

namespace odv::eventports {

inline constexpr QEvent::Type WheelForwardEvent = static_cast<QEvent::Type>(1451);
inline constexpr QEvent::Type WheelBackwardEvent = static_cast<QEvent::Type>(1452);

// Subscribes the window and its lists; a second call for the same window changes nothing.
QObject* winAlertWheel(QWidget& window);
// Removes the window's subscriptions.
void winAlertRemoveAll(QWidget& window);

} // namespace odv::eventports
