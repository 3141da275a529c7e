/*
 * One filter object per window watches the window, its lists and their viewports, and turns a
 * wheel event with Ctrl into a posted event for the window. The object is found again among the
 * window's children, which is how a second subscription is avoided and a removal finds its target.
 */
#include "eventports/desktop/wheel.h"

#include "eventports/desktop/lasterror.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace odv::eventports {

namespace {

class WheelSubscription : public QObject {
public:
    explicit WheelSubscription(QWidget& window) : QObject(&window), m_window(&window)
    {
        setObjectName(QStringLiteral("WheelSubscription"));
        window.installEventFilter(this);
        // A list scrolls through its viewport, which gets the wheel first.
        for (QAbstractItemView* list : window.findChildren<QAbstractItemView*>()) {
            if (list->window() != window.window()) continue;  // a combo box's popup list
            list->installEventFilter(this);
            list->viewport()->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || !m_window) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        // A purely sideways turn has a y of 0: it posts nothing, yet is still swallowed below.
        const int delta = wheel->angleDelta().y();
        // The event queue takes ownership of the posted event and deletes it.
        if (delta > 0) QCoreApplication::postEvent(m_window, new QEvent(WheelForwardEvent));
        else if (delta < 0) QCoreApplication::postEvent(m_window, new QEvent(WheelBackwardEvent));
        return true;
    }

private:
    QPointer<QWidget> m_window;
};

WheelSubscription* subscriptionOf(QWidget& window)
{
    // dynamic_cast is used because the class has no Q_OBJECT macro, which qobject_cast would need.
    for (QObject* child : window.children())
        if (auto* s = dynamic_cast<WheelSubscription*>(child)) return s;
    return nullptr;
}

} // namespace

QObject* winAlertWheel(QWidget& window)
{
    lastError().enterFunction(QStringLiteral("WinAlert"));
    if (WheelSubscription* s = subscriptionOf(window)) return s;
    return new WheelSubscription(window);
}

void winAlertRemoveAll(QWidget& window)
{
    lastError().enterFunction(QStringLiteral("WinAlert"));
    // Qt drops a destroyed object from the filter lists of the objects it watched, so nothing has
    // to be unhooked first.
    delete subscriptionOf(window);
}

} // namespace odv::eventports
