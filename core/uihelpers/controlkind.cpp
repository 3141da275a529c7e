/*
 * Sorts Qt widgets into kinds of control and links the inner widgets of a compound control, such
 * as a spin box's line edit, to the control the user sees. One function climbs from an inner
 * widget to its control; another goes down from a window and lists its controls without those
 * pieces. Both rely on the same test for compound controls. Nothing is stored between calls, and a
 * null widget gives a neutral answer: Other, null, an empty list or false.
 */
#include "core/uihelpers/controlkind.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>

namespace odv::uihelpers {

namespace {

// Controls whose children are pieces of themselves.
bool isCompound(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w);
}

} // namespace

ControlKind controlKind(const QWidget* w)
{
    if (!w) return ControlKind::Other;
    // The line edit inside a spin box or an editable combo is also an Entry; pass it through
    // controlOf first to get the outer control's kind.
    if (qobject_cast<const QLineEdit*>(w)) return ControlKind::Entry;
    if (qobject_cast<const QPlainTextEdit*>(w)) return ControlKind::TextBox;
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->acceptRichText() ? ControlKind::RichTextBox : ControlKind::TextBox;
    if (qobject_cast<const QAbstractSpinBox*>(w)) return ControlKind::SpinBox;
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable() ? ControlKind::Combo : ControlKind::DropList;
    if (qobject_cast<const QAbstractItemView*>(w)) return ControlKind::List;
    // Radio buttons and check boxes derive from QAbstractButton, so they must be tested before it
    // or they would be reported as Button.
    if (qobject_cast<const QRadioButton*>(w)) return ControlKind::Radio;
    if (qobject_cast<const QCheckBox*>(w)) return ControlKind::Check;
    if (qobject_cast<const QAbstractButton*>(w)) return ControlKind::Button;
    if (qobject_cast<const QLabel*>(w)) return ControlKind::Prompt;
    if (qobject_cast<const QGroupBox*>(w)) return ControlKind::Group;
    if (qobject_cast<const QTabWidget*>(w) || qobject_cast<const QTabBar*>(w)) return ControlKind::Sheet;
    if (qobject_cast<const QProgressBar*>(w)) return ControlKind::Progress;
    return ControlKind::Other;
}

QWidget* controlOf(QWidget* w)
{
    QWidget* control = w;
    for (QWidget* cur = w; cur;) {
        QWidget* parent = cur->parentWidget();
        if (!parent) break;
        // Stop at a window, unless it is the popup of a compound control (a combo's list).
        if (cur->isWindow() && !isCompound(parent)) break;
        // The climb goes on after a match, so the outermost compound wins: a spin box editing a
        // table cell yields the table.
        if (isCompound(parent)) control = parent;
        cur = parent;
    }
    return control;
}

QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> out;
    if (!window) return out;
    const auto all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        bool own = !w->isWindow();
        // The windows inside an MDI area (the frame's children) have controls of their own.
        for (QWidget* p = w->parentWidget(); own && p && p != window; p = p->parentWidget())
            if (p->isWindow() || isCompound(p) || qobject_cast<QMdiSubWindow*>(p)) own = false;
        if (own) out.append(w);
    }
    return out;
}

bool onToolBar(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<const QToolBar*>(p)) return true;
    return false;
}

} // namespace odv::uihelpers
