#pragma once
// Enter-key navigation: Enter and the arrow keys move the focus through a window's fields as Tab
// and Shift+Tab do, the way the weighbridge staff type.
//
// The navigator is an event filter on each control of its window, installed by init() on the
// controls that exist then (controls created later get no keys). What a key does depends on the
// kind of control (controlkind.h):
//
//   entry field                   Enter, Down: next field; Up: previous field
//   spin box, combo box           Enter: next field (Up and Down keep stepping / choosing)
//   list, drop-down list          Enter: next field; Right / Left: next / previous field unless
//                                 the lists keep their arrows (Up and Down stay with the list)
//   button                        Up, Left: previous field; Down, Right: next field
//   radio button                  Enter: next field (the arrows stay with the radio group)
//   check box                     Enter, Down, Right: next field; Up, Left: previous field
//   text and rich-text boxes      nothing: Enter starts a new line, the arrows move the caret
//
// Enter on a button presses it, excluded or not (a plain QWidget window has no default button,
// so Qt would otherwise ignore the key), also on a button made after init(): an Enter that no
// control took reaches the window, which presses its focused button. An excluded control gets no
// navigation keys. Keys with Ctrl, Alt or Shift pass through untouched.
//
// A window without Enter-key navigation (a list) still gets Enter on its buttons: initButtons().
//
// The navigator is a child of its window and dies with it.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

#include <QWidget>

namespace odv::uihelpers {

class EnterKeyNavigator : public QObject {
    Q_OBJECT
public:
    explicit EnterKeyNavigator(QWidget* window);
    ~EnterKeyNavigator() override;

    // Leave this control alone. Call before init(); a control added twice counts once.
    void addExcludedControl(QWidget* control);
    // Overrides the window's tab order: Tab on `from` goes to `to`, Shift+Tab on `to` back to
    // `from`. Call before init().
    void addNextTabStop(QWidget* from, QWidget* to);
    // Registers the keys on every control of the window; the navigator is inert until then.
    // Runs once; a second call does nothing.
    void init(bool keepListArrows = false);
    // Only Enter on a button, which presses it; every other key is left to the controls. Runs
    // once, like init(); the two exclude each other.
    void initButtons();

    bool isInited() const { return m_inited; }
    bool isExcluded(const QWidget* control) const;
    QWidget* window() const { return m_window; }

    // The navigator attached to a window, or null.
    static EnterKeyNavigator* of(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Keys : unsigned {
        KeyEnter = 1u << 0,
        KeyUp = 1u << 1,
        KeyDown = 1u << 2,
        KeyLeft = 1u << 3,
        KeyRight = 1u << 4,
        KeyTab = 1u << 5,       // the tab-order override starts here
        KeyBacktab = 1u << 6,   // the tab-order override ends here
        PressOnEnter = 1u << 7, // a button: Enter clicks it
        PressFocused = 1u << 8, // the window: an Enter no control took clicks its focused button
    };
    void registerWindow();
    void registerKeys(QWidget* control, unsigned keys);
    void moveFocus(QWidget* control, bool forward);

    QPointer<QWidget> m_window;
    std::vector<QPointer<QWidget>> m_excluded;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_nextTabStops;
    QHash<const QObject*, unsigned> m_keys;
    bool m_inited = false;
};

// Marks a control to be left alone by the navigator that init() attaches later; what a window
// does in its own initialisation for its OK, Cancel and Help buttons.
void excludeFromEnterNavigation(QWidget* control);

} // namespace odv::uihelpers
