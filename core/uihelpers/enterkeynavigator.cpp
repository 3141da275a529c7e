/*
 * Moves the focus on Enter and arrow keys by filtering the key presses of a window's controls.
 * init() or initButtons() walks the controls once and stores a bit mask of keys for each in
 * m_keys; eventFilter() looks that mask up on a key press and either calls moveFocus(), clicks a
 * button or lets the key through. Exclusions and tab-stop overrides are read only while init()
 * builds the masks, apart from the override pairs, which moveFocus() searches again on each move.
 * They must therefore be in place before init().
 */
#include "core/uihelpers/enterkeynavigator.h"

#include "core/uihelpers/controlkind.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace odv::uihelpers {

namespace {

constexpr const char* kExcludedProperty = "odvNoEnterNavigation";

} // namespace

void excludeFromEnterNavigation(QWidget* control)
{
    if (control) control->setProperty(kExcludedProperty, true);
}

EnterKeyNavigator::EnterKeyNavigator(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("EnterKeyNavigator"));
}

EnterKeyNavigator::~EnterKeyNavigator() = default;

EnterKeyNavigator* EnterKeyNavigator::of(const QWidget* window)
{
    // Only direct children are searched, so a navigator that belongs to a window nested inside
    // this one is not returned by mistake.
    return window ? window->findChild<EnterKeyNavigator*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void EnterKeyNavigator::addExcludedControl(QWidget* control)
{
    // A control that already carries the exclusion property is not stored either, since
    // isExcluded() covers both ways of excluding.
    if (!control || isExcluded(control)) return;
    m_excluded.emplace_back(control);
}

bool EnterKeyNavigator::isExcluded(const QWidget* control) const
{
    if (!control) return false;
    if (control->property(kExcludedProperty).toBool()) return true;
    // A QPointer turns null when its control dies, and control is not null here, so a dead entry
    // can never match a new widget.
    return std::any_of(m_excluded.begin(), m_excluded.end(), [&](const QPointer<QWidget>& p) { return p == control; });
}

void EnterKeyNavigator::addNextTabStop(QWidget* from, QWidget* to)
{
    if (from && to) m_nextTabStops.emplace_back(from, to);
}

void EnterKeyNavigator::init(bool keepListArrows)
{
    if (m_inited || !m_window) return;
    for (QWidget* control : controlsOf(m_window)) {
        const ControlKind kind = controlKind(control);
        unsigned keys = 0;
        // Excluded controls start from an empty mask, but the button and tab-stop bits below are
        // still added to it.
        if (!isExcluded(control)) {
            switch (kind) {
            case ControlKind::Entry: keys = KeyDown | KeyEnter | KeyUp; break;
            case ControlKind::SpinBox:
            case ControlKind::Combo: keys = KeyEnter; break;
            case ControlKind::DropList:
            case ControlKind::List: keys = KeyEnter | (keepListArrows ? 0u : unsigned(KeyRight | KeyLeft)); break;
            case ControlKind::Button: keys = KeyUp | KeyDown | KeyRight | KeyLeft; break;
            case ControlKind::Radio: keys = KeyEnter; break;
            case ControlKind::Check: keys = KeyEnter | KeyUp | KeyDown | KeyRight | KeyLeft; break;
            default: break;
            }
        }
        // Enter presses a button whether or not the button is left alone otherwise.
        if (kind == ControlKind::Button) keys |= PressOnEnter;
        // An entry field that is the start of an override ends up with Down, Enter, Up and Tab: 4
        // + 1 + 2 + 32 = 39.
        for (const auto& [from, to] : m_nextTabStops) {
            if (from == control) keys |= KeyTab;
            if (to == control) keys |= KeyBacktab;
        }
        registerKeys(control, keys);
    }
    registerWindow();
    m_inited = true;
}

void EnterKeyNavigator::initButtons()
{
    if (m_inited || !m_window) return;
    for (QWidget* control : controlsOf(m_window))
        if (controlKind(control) == ControlKind::Button) registerKeys(control, PressOnEnter);
    registerWindow();
    m_inited = true;
}

void EnterKeyNavigator::registerWindow()
{
    // The window has no destroyed handler as the controls do: the navigator is its child and goes
    // with it.
    m_keys[m_window.data()] |= PressFocused;
    m_window->installEventFilter(this);
}

void EnterKeyNavigator::registerKeys(QWidget* control, unsigned keys)
{
    if (!keys) return;
    m_keys[control] = keys;
    control->installEventFilter(this);
    // The hash is keyed by address, so the entry must go with the control; otherwise an object
    // created later at the same address would inherit its keys.
    connect(control, &QObject::destroyed, this, [this](QObject* o) { m_keys.remove(o); });
}

void EnterKeyNavigator::moveFocus(QWidget* control, bool forward)
{
    // Overrides also steer Enter and the arrows, not just Tab. The first matching pair wins, and a
    // pair whose other end has been destroyed is passed over in favour of the normal tab order.
    for (const auto& [from, to] : m_nextTabStops) {
        if (forward && from == control && to) {
            to->setFocus(Qt::TabFocusReason);
            return;
        }
        if (!forward && to == control && from) {
            from->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
    // The window's own tab order, exactly as a Tab key would move it. The key goes to the
    // control's parent so that a control which keeps Tab for itself (a table view) cannot hold it.
    QWidget* target = control->parentWidget() ? control->parentWidget() : control;
    // sendEvent() delivers synchronously, so the event can live on the stack. If the target is the
    // window, this filter sees the event too, but the window's mask has no Tab bits and lets it
    // through.
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(target, &tab);
}

bool EnterKeyNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_inited || event->type() != QEvent::KeyPress) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    const unsigned keys = m_keys.value(watched);
    if (!control || !keys) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    // Keypad keys carry KeypadModifier; without removing it, Enter on the numeric keypad would be
    // rejected as a modified key.
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
    const int key = ke->key();

    if (key == Qt::Key_Tab && mods == Qt::NoModifier && (keys & KeyTab)) {
        moveFocus(control, true);
        return true;
    }
    // This has to come before the modifier check below, because a backward Tab carries Shift.
    if ((key == Qt::Key_Backtab || (key == Qt::Key_Tab && mods == Qt::ShiftModifier)) && (keys & KeyBacktab)) {
        moveFocus(control, false);
        return true;
    }
    if (mods != Qt::NoModifier) return false;

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only the window's mask has this bit, so this branch handles an Enter that was passed up
        // to the window.
        if (keys & PressFocused) {
            // Passed up from a control that did not take it: a button of this window made after
            // init(), which Qt leaves unpressed outside a dialog.
            QWidget* focus = QApplication::focusWidget();
            auto* b = qobject_cast<QAbstractButton*>(focus);
            if (!b || controlKind(b) != ControlKind::Button || !m_window->isAncestorOf(b)) return false;
            // A disabled button still consumes the key.
            if (b->isEnabled()) b->click();
            return true;
        }
        if (keys & PressOnEnter) {
            // A default or auto-default push button presses itself on Enter.
            if (auto* pb = qobject_cast<QPushButton*>(control); pb && (pb->autoDefault() || pb->isDefault())) return false;
            if (auto* b = qobject_cast<QAbstractButton*>(control); b && b->isEnabled()) b->click();
            return true;
        }
        // Reached only by masks without a press bit, so a button never moves the focus on Enter.
        if (keys & KeyEnter) {
            moveFocus(control, true);
            return true;
        }
        return false;
    case Qt::Key_Up:
        // Without the bit the key goes on to the control: a spin box registers only KeyEnter and
        // so keeps Up for stepping.
        if (!(keys & KeyUp)) return false;
        moveFocus(control, false);
        return true;
    case Qt::Key_Left:
        if (!(keys & KeyLeft)) return false;
        moveFocus(control, false);
        return true;
    case Qt::Key_Down:
        if (!(keys & KeyDown)) return false;
        moveFocus(control, true);
        return true;
    case Qt::Key_Right:
        if (!(keys & KeyRight)) return false;
        moveFocus(control, true);
        return true;
    default:
        return false;
    }
}

} // namespace odv::uihelpers
