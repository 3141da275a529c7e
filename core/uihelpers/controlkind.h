#pragma once
// The kinds of control the window helpers tell apart, read off the Qt widget class.
//
// A single-line text box is a QLineEdit and counts as an entry field; QPlainTextEdit and a
// QTextEdit without rich text are (multi-line) text boxes, a QTextEdit that takes rich text is a
// rich-text box. An editable QComboBox is a combo box, a non-editable one a drop-down list.
// The pieces a compound control is built from (the line edit inside a spin box or a combo, the
// popup list of a combo, a list's viewport) are not controls of their own: controlOf() maps them
// to the control they belong to.

#include <QList>

class QWidget;

namespace odv::uihelpers {

enum class ControlKind {
    Other,        // anything the helpers do not know
    Entry,        // QLineEdit
    TextBox,      // multi-line plain text
    RichTextBox,  // QTextEdit accepting rich text
    SpinBox,      // QAbstractSpinBox (spin boxes, date and time edits)
    Combo,        // editable QComboBox
    DropList,     // non-editable QComboBox
    List,         // QAbstractItemView
    Button,       // push and tool buttons
    Radio,        // QRadioButton
    Check,        // QCheckBox
    Prompt,       // QLabel
    Group,        // QGroupBox
    Sheet,        // QTabWidget, QTabBar
    Progress,     // QProgressBar
};

ControlKind controlKind(const QWidget* w);

// The control a widget is part of: the widget itself, or the spin box, combo box or list that
// contains it. Null for null.
QWidget* controlOf(QWidget* w);

// The controls of a window in creation order: every descendant that is a control of its own
// (not a piece of a compound control, not in a separate window such as a popup or an MDI child).
QList<QWidget*> controlsOf(QWidget* window);

// True when the widget sits on a tool bar.
bool onToolBar(const QWidget* w);

} // namespace odv::uihelpers
