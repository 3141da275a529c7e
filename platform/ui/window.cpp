#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <memory>

#include "platform/ini/inifile.h"

namespace odv::ui {

namespace {

// A child window of the frame. The area restores a maximised child as it maximises the one it
// activates, and the restore hides the child for a moment: the toolkit then moves the focus on
// to the child's next control, as a Tab would (from the list to its first button). The child
// comes back with the focus where the operator left it, not one control on each time.
class ChildWindow : public QMdiSubWindow {
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    bool focusNextPrevChild(bool next) override
    {
        // Hidden: nothing in it can be reached, and its own focus is kept for its return.
        if (!isVisible()) return true;
        return QMdiSubWindow::focusNextPrevChild(next);
    }
};

// How the operator left a child when another one was activated over it: maximised or not, and
// the field that had the focus. The activation comes back to it in that state.
class ActivationReturn : public QObject {
public:
    ActivationReturn(QMdiArea& area, QMdiSubWindow& sub) : QObject(&sub), m_area(&area), m_sub(&sub)
    {
        setObjectName(QStringLiteral("odvActivationReturn"));
    }

    static ActivationReturn* of(QMdiSubWindow& sub)
    {
        return sub.findChild<ActivationReturn*>(QStringLiteral("odvActivationReturn"), Qt::FindDirectChildrenOnly);
    }

    // Another child is about to become active over `left`.
    static void remember(QMdiSubWindow& left)
    {
        left.setProperty("odvLeftMaximized", left.isMaximized());
        if (ActivationReturn* r = of(left)) {
            QWidget* focus = QApplication::focusWidget();
            r->m_focus = focus && left.isAncestorOf(focus) ? focus : nullptr;
        }
    }

    void handOver()
    {
        if (!m_area || m_area->activeSubWindow() != m_sub) return;  // the operator is elsewhere
        QMdiSubWindow* target = nullptr;
        const QList<QMdiSubWindow*> order = m_area->subWindowList(QMdiArea::ActivationHistoryOrder);
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            QMdiSubWindow* s = *it;
            if (s == m_sub || s->isHidden() || !s->isEnabled() || s->isMinimized()) continue;
            target = s;
            break;
        }
        if (!target) return;
        // Activated as it is: the area would otherwise maximise it when any child is maximised
        // (and restore that one), whatever state the operator had given it.
        const bool dontMaximize = m_area->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
        m_area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
        restoreBehindDialog(*target, order);
        m_area->setActiveSubWindow(target);
        m_area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, dontMaximize);
        const QVariant maximized = target->property("odvLeftMaximized");
        if (maximized.isValid()) {
            if (maximized.toBool() && !target->isMaximized()) target->showMaximized();
            else if (!maximized.toBool() && target->isMaximized()) target->showNormal();
        }
        if (ActivationReturn* r = of(*target); r && r->m_focus && target->isAncestorOf(r->m_focus) && r->m_focus->isVisible() &&
                                                r->m_focus->isEnabled())
            r->m_focus->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    // A dialog framed over a maximised window shows that window maximised behind it until it ends.
    // A list opened meanwhile took the maximised state over (the area keeps one child maximised)
    // and has now gone: the window the dialog was opened over gets back the state it was left in.
    void restoreBehindDialog(QMdiSubWindow& dialog, const QList<QMdiSubWindow*>& order)
    {
        if (!dialog.property("designedSize").isValid()) return;
        const qsizetype at = order.indexOf(&dialog);
        for (qsizetype i = at - 1; i >= 0; --i) {
            QMdiSubWindow* behind = order[i];
            if (behind == m_sub || behind->isHidden() || behind->isMinimized()) continue;
            if (behind->property("odvLeftMaximized").toBool() && !behind->isMaximized()) behind->showMaximized();
            return;
        }
    }

    QPointer<QMdiArea> m_area;
    QPointer<QMdiSubWindow> m_sub;
    QPointer<QWidget> m_focus;
};

} // namespace

void returnActivation(QMdiSubWindow& sub)
{
    if (ActivationReturn* r = ActivationReturn::of(sub)) r->handOver();
}

void followActivation(QMdiArea& area, QMdiSubWindow& sub)
{
    if (ActivationReturn::of(sub)) return;
    new ActivationReturn(area, sub);
    // Connected before the area's own handler, which restores a maximised child it leaves.
    QPointer<QMdiArea> guarded(&area);
    QPointer<QMdiSubWindow> self(&sub);
    QObject::connect(&sub, &QMdiSubWindow::aboutToActivate, &area, [guarded, self] {
        if (!guarded || !self) return;
        if (QMdiSubWindow* left = guarded->activeSubWindow(); left && left != self) ActivationReturn::remember(*left);
    });
}

int dialogUnits(const QWidget& w, int units)
{
    return units * w.fontMetrics().horizontalAdvance(QLatin1Char('0')) / 4;
}

QMdiSubWindow* addDialogSubWindow(QMdiArea& area, QWidget& dialog, bool closeBox)
{
    Qt::WindowFlags flags = Qt::SubWindow | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (closeBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Its designed size: the size it was given, else what its layout asks for.
    const QSize designed = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    auto* sub = new ChildWindow(nullptr, flags);
    sub->setWidget(&dialog);
    sub->setProperty("designedSize", designed);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // The area maximises the child it activates when the child it leaves is maximised (and
    // restores that one): not for a dialog. Connected before the area's own handler, this runs
    // first; the one connected after the area's puts the area's setting back.
    QPointer<QMdiArea> guarded(&area);
    auto keep = std::make_shared<bool>(false);
    QObject::connect(sub, &QMdiSubWindow::aboutToActivate, &area, [guarded, keep] {
        *keep = guarded->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
        guarded->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    });
    followActivation(area, *sub);
    area.addSubWindow(sub);
    QObject::connect(sub, &QMdiSubWindow::aboutToActivate, &area, [guarded, keep] {
        guarded->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, *keep);
    });
    centreDialog(*sub);
    return sub;
}

void centreDialog(QMdiSubWindow& sub)
{
    if (sub.isMaximized() || sub.isMinimized()) sub.showNormal();
    QWidget* viewport = sub.parentWidget();
    QSize designed = sub.sizeHint();
    if (QWidget* w = sub.widget(); w && sub.property("designedSize").isValid())
        designed += sub.property("designedSize").toSize().expandedTo(w->minimumSizeHint()) - w->sizeHint();
    designed = designed.expandedTo(sub.minimumSizeHint());
    QSize size = designed;
    QPoint at(0, 0);
    if (viewport) {
        const QRect area = viewport->rect();
        size = designed.boundedTo(area.size()).expandedTo(sub.minimumSizeHint());
        at = QPoint(std::max(0, (area.width() - size.width()) / 2), std::max(0, (area.height() - size.height()) / 2));
    }
    sub.setGeometry(QRect(at, size));
}

ProcedureWindow::ProcedureWindow(Context& context, const QString& procedureName, QWidget* parent)
    : QWidget(parent), m_context(context), m_procedure(procedureName)
{
    setObjectName(procedureName);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ProcedureWindow::~ProcedureWindow()
{
    if (m_open) m_context.windowClosed(this);
}

QWidget* ProcedureWindow::outerWindow()
{
    return m_sub ? static_cast<QWidget*>(m_sub.data()) : static_cast<QWidget*>(this);
}

QCoro::Task<bool> ProcedureWindow::init()
{
    co_return true;
}

QCoro::Task<uint8_t> ProcedureWindow::run()
{
    QPointer<ProcedureWindow> self(this);
    QPointer<Context> alive(&m_context);
    Context& ctx = m_context;
    m_running = true;
    ctx.procedures().push(m_procedure);
    m_request = ctx.GlobalRequest;
    ctx.GlobalRequest = NoRequest;
    ctx.GlobalResponse = NoResponse;

    const bool ok = co_await init();
    if (!self) {
        ctx.procedures().pop();
        ctx.GlobalResponse = RequestCancelled;
        co_return RequestCancelled;
    }
    if (ok && !m_finished) {
        if (QMdiArea* area = environment().mdiArea) {
            if (m_dialog) {
                m_sub = addDialogSubWindow(*area, *this);
            } else {
                auto* sub = new ChildWindow;
                sub->setWidget(this);
                sub->setAttribute(Qt::WA_DeleteOnClose, false);
                followActivation(*area, *sub);
                area->addSubWindow(sub);
                m_sub = sub;
            }
            m_sub->installEventFilter(this);
        }
        if (m_dialog) {
            if (m_sub) centreDialog(*m_sub);
            else if (!testAttribute(Qt::WA_Resized)) resize(sizeHint().expandedTo(minimumSizeHint()));
        } else {
            restoreGeometry();
        }
        m_open = true;
        ctx.windowOpened(this);
        if (environment().attachHelpers) environment().attachHelpers(*this);
        outerWindow()->show();
        activateWindow();
        QCoreApplication::postEvent(this, new QEvent(VisibleOnDesktopEvent));
        opened();
        if (self && !m_finished) co_await qCoro(this, &ProcedureWindow::ended);
    }
    // The end resumes from the event loop: by then the context may be gone (the program closing
    // down); its tables went with it, so there is nothing left to close.
    if (!alive) {
        if (self) self->deleteLater();
        co_return RequestCancelled;
    }
    if (!self) {
        ctx.procedures().pop();
        ctx.GlobalResponse = RequestCancelled;
        co_return RequestCancelled;
    }
    // A dialog's place is still kept in the settings as before, though it opens as designed. Kept
    // as the operator left it, before the window that takes the activation back changes it.
    if (m_open) saveGeometry();
    // The caller takes the activation back as this window goes: it must be usable by then. The
    // hand-over comes before kill(): the area may restore this window's size as the other one is
    // maximised again, and the window must still be whole to lay itself out.
    if (m_caller) m_caller->setCalling(false);
    if (m_sub) returnActivation(*m_sub);
    kill();
    if (m_open) {
        m_open = false;
        ctx.windowClosed(this);
    }
    ctx.procedures().pop();
    const uint8_t r = m_response == NoResponse ? uint8_t(RequestCancelled) : m_response;
    ctx.GlobalResponse = r;
    m_running = false;
    outerWindow()->hide();
    if (m_sub) m_sub->deleteLater();
    else deleteLater();
    co_return r;
}

void ProcedureWindow::finish(uint8_t response)
{
    if (m_finished) return;
    if (response != NoResponse) m_response = response;
    m_finished = true;
    emit ended(m_response);
}

void ProcedureWindow::closeCancelled()
{
    m_response = RequestCancelled;
    finish(RequestCancelled);
}

void ProcedureWindow::setCalling(bool waiting)
{
    outerWindow()->setEnabled(!waiting);
}

void ProcedureWindow::reactivate(bool maximized)
{
    if (m_finished) return;
    QPointer<QWidget> focus = focusWidget();
    if (m_sub) {
        if (QMdiArea* area = m_sub->mdiArea()) {
            if (area->activeSubWindow() != m_sub) area->setActiveSubWindow(m_sub);
        }
        // The frame maximises the window it activates when the one before was maximised: the
        // caller keeps the state it had when it called instead.
        if (maximized && !m_sub->isMaximized()) m_sub->showMaximized();
        else if (!maximized && m_sub->isMaximized()) m_sub->showNormal();
    }
    activateWindow();
    if (focus && isAncestorOf(focus)) focus->setFocus(Qt::ActiveWindowFocusReason);
}

void ProcedureWindow::closeEvent(QCloseEvent* e)
{
    if (m_finished || !m_running) {
        e->accept();
        return;
    }
    e->ignore();
    closeRequested();
}

void ProcedureWindow::keyPressEvent(QKeyEvent* e)
{
    if (m_dialog && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_running && !m_finished) {
        closeRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ProcedureWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The type first: while the child is being destroyed its events must not touch the pointer.
    if (e->type() == QEvent::Close && watched == m_sub.data() && !m_finished && m_running) {
        e->ignore();
        closeRequested();
        return true;
    }
    // A dialog without a field to focus (About) has the focus on its frame: Escape ends it there too.
    if (e->type() == QEvent::KeyPress && watched == m_sub.data() && m_dialog && m_running && !m_finished) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
            closeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

bool ProcedureWindow::event(QEvent* e)
{
    if (e->type() == VisibleOnDesktopEvent) {
        // The area may have changed its size since the dialog was placed (the frame's row of
        // window tabs appearing): centred in the area as it is now.
        if (m_dialog && m_sub) centreDialog(*m_sub);
        if (environment().placeOnDesktop) {
            environment().placeOnDesktop(*outerWindow());
        } else if (m_sub && environment().mdiArea) {
            // Keep the child inside the frame's client area.
            const QRect area = environment().mdiArea->viewport()->rect();
            QRect g = m_sub->geometry();
            if (g.width() > area.width()) g.setWidth(area.width());
            if (g.height() > area.height()) g.setHeight(area.height());
            g.moveLeft(std::clamp(g.left(), 0, std::max(0, area.width() - g.width())));
            g.moveTop(std::clamp(g.top(), 0, std::max(0, area.height() - g.height())));
            m_sub->setGeometry(g);
        }
        return true;
    }
    return QWidget::event(e);
}

void ProcedureWindow::restoreGeometry()
{
    IniFile* ini = environment().ini;
    QWidget* w = outerWindow();
    if (!ini || !ini->contains(m_procedure, QStringLiteral("XPos"))) {
        w->resize(w->sizeHint().expandedTo(w->minimumSizeHint()));
        return;
    }
    const int x = ini->intValue(m_procedure, QStringLiteral("XPos"));
    const int y = ini->intValue(m_procedure, QStringLiteral("YPos"));
    // A size saved smaller than the window's minimum (a layout made larger since, a larger font)
    // grows to it: the window never hides its own controls.
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    const int width = std::max(ini->intValue(m_procedure, QStringLiteral("Width"), w->width()), least.width());
    const int height = std::max(ini->intValue(m_procedure, QStringLiteral("Height"), w->height()), least.height());
    w->setGeometry(x, y, width, height);
    if (ini->value(m_procedure, QStringLiteral("Maximize")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
    else if (ini->value(m_procedure, QStringLiteral("Minimize")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

void ProcedureWindow::saveGeometry()
{
    IniFile* ini = environment().ini;
    if (!ini) return;
    QWidget* w = outerWindow();
    const bool max = w->isMaximized();
    const bool min = w->isMinimized();
    ini->setValue(m_procedure, QStringLiteral("Maximize"), max ? QStringLiteral("Yes") : QStringLiteral("No"));
    ini->setValue(m_procedure, QStringLiteral("Minimize"), min ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (!max && !min) {
        const QRect g = w->geometry();
        ini->setValue(m_procedure, QStringLiteral("XPos"), g.x());
        ini->setValue(m_procedure, QStringLiteral("YPos"), g.y());
        ini->setValue(m_procedure, QStringLiteral("Width"), g.width());
        ini->setValue(m_procedure, QStringLiteral("Height"), g.height());
    }
}

} // namespace odv::ui
