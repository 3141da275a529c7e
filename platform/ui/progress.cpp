#include "platform/ui/progress.h"

#include "platform/errors/dialogsink.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <set>

#include "platform/ui/context.h"
#include "platform/ui/window.h"

namespace odv::ui {

namespace {

// The thermometer counts in int; totals beyond it are scaled down.
constexpr int64_t kBarMax = 1000000;

int barValue(int64_t done, int64_t total)
{
    if (total <= 0) return 0;
    done = std::clamp<int64_t>(done, 0, total);
    if (total <= kBarMax) return static_cast<int>(done);
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kBarMax);
}

// The thermometer's maximum for a total.
int barRange(int64_t total)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 0), kBarMax));
}

// Puts `done` of `total` on a thermometer whose range is set, and the percentage beside it.
void showDone(QProgressBar& bar, QLabel& percent, int64_t done, int64_t total)
{
    const int v = barValue(done, total);
    if (bar.value() != v) bar.setValue(v);
    const int p = total > 0 ? static_cast<int>(std::clamp<int64_t>(done, 0, total) * 100 / total) : 0;
    percent.setText(QString::number(p) + QLatin1Char('%'));
}

// Tells the awaiting coroutine, on the GUI thread, that a worker has ended.
class WorkerWatch : public QObject {
    Q_OBJECT
signals:
    void done();
};

// The workers still running (touched on the GUI thread only). When the program ends while one
// runs, it is waited for before the application goes, so no work is cut off in the middle of a
// write and no thread outlives the objects it uses.
std::set<QThread*>& runningWorkers()
{
    static std::set<QThread*> workers;
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            for (QThread* t : runningWorkers()) t->wait();
        });
    }
    return workers;
}

} // namespace

ProgressWindow::ProgressWindow(Context& context, const QString& caption, QWidget* parent)
    : ProcedureWindow(context, QStringLiteral("ProgressWindow"), parent)
{
    if (!parent) setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(caption);
    // A message raised meanwhile (keys to rebuild) leaves the progress in sight.
    setProperty(kKeepInSight, true);
    // The text over the thermometer, the percentage beside it, Cancel at the right.
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->hide();
    layout->addWidget(m_text);
    // A thermometer row: the bar and its percentage beside it, hidden until work shows them. The
    // second is for work in two stages (reading, then writing what was read).
    const int percentWidth = fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4;
    auto addBarRow = [&](QProgressBar*& bar, QLabel*& percent) {
        auto* row = new QHBoxLayout;
        bar = new QProgressBar(this);
        bar->setTextVisible(false);
        bar->hide();
        percent = new QLabel(this);
        percent->setMinimumWidth(percentWidth);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        percent->hide();
        row->addWidget(bar, 1);
        row->addWidget(percent);
        layout->addLayout(row);
    };
    addBarRow(m_bar, m_percent);
    m_bar->setRange(0, 0);
    addBarRow(m_bar2, m_percent2);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelRequested = true;
        if (m_cancelFlag) m_cancelFlag->store(true);
        m_cancel->setEnabled(false);
        emit cancelled();
    });
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ProgressWindow::tick);
    setMinimumWidth(300);
    open();
}

ProgressWindow::ProgressWindow(Context& context, const QString& procedure, const QString& caption, Step step)
    : ProcedureWindow(context, procedure), m_step(std::move(step))
{
    setWindowTitle(caption);
    setDialog();
    setProperty(kKeepInSight, true);
    // The thermometer, the user text, the percentage under them and Cancel, one under the other.
    auto* v = new QVBoxLayout(this);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("thermometer"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_text = new QLabel(this);
    m_percent = new QLabel(QStringLiteral("0%"), this);
    m_percent->setAlignment(Qt::AlignCenter);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setToolTip(QStringLiteral("Cancel Report"));
    v->addWidget(m_bar);
    v->addWidget(m_text);
    v->addWidget(m_percent);
    v->addWidget(m_cancel, 0, Qt::AlignCenter);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelRequested = true;
        emit cancelled();
        finish(RequestCancelled);
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &ProgressWindow::tick);
}

ProgressWindow::~ProgressWindow()
{
    close();
    // The MDI child holding this window goes after it: this window leaves it as it is destroyed.
    if (m_sub) m_sub->deleteLater();
}

QWidget* ProgressWindow::outerWindow() const
{
    if (m_step) return const_cast<ProgressWindow*>(this)->ProcedureWindow::outerWindow();
    return m_sub ? m_sub.data() : const_cast<ProgressWindow*>(this);
}

void ProgressWindow::opened()
{
    if (m_step) m_timer->start();
}

void ProgressWindow::tick()
{
    if (m_step) {
        if (isFinished()) {
            m_timer->stop();
            return;
        }
        const uint8_t r = m_step(*this);
        if (r == NoResponse) return;
        m_timer->stop();
        finish(r);
        return;
    }
    if (m_second) {
        const int64_t total = m_second->total.load();
        // Empty, not busy, until its stage says how much there is.
        const int wanted = std::max(barRange(total), 1);
        if (m_bar2->maximum() != wanted) m_bar2->setRange(0, wanted);
        showDone(*m_bar2, *m_percent2, m_second->done.load(), total);
    }
    if (!m_done || !m_total) return;
    const int wanted = barRange(m_total->load());
    if (m_bar->maximum() != wanted) m_bar->setRange(0, wanted);
    setValue(m_done->load());
}

void ProgressWindow::setText(const QString& text)
{
    m_text->setText(text);
    if (m_step) return;   // a report's user text keeps its line, blank or not
    const bool shown = m_text->isHidden() && !text.isEmpty();
    m_text->setVisible(!text.isEmpty());
    // A longer text than the window was made for widens it rather than being cut off.
    if (shown || (m_open && m_text->sizeHint().width() > m_text->width())) fit();
}

QString ProgressWindow::text() const
{
    return m_text->text();
}

void ProgressWindow::setRange(int64_t total)
{
    m_bar->setRange(0, barRange(total));
    m_bar->setValue(0);
    const bool shown = m_bar->isHidden();
    m_bar->show();
    m_percent->show();
    m_percent->setText(QStringLiteral("0%"));
    if (shown) fit();
}

void ProgressWindow::setValue(int64_t done)
{
    showDone(*m_bar, *m_percent, done, m_total ? m_total->load() : m_bar->maximum());
}

void ProgressWindow::setCount(int64_t done)
{
    m_bar->setRange(0, 0);
    m_percent->setText(QString::number(done));
}

void ProgressWindow::follow(const std::atomic<int64_t>& done, const std::atomic<int64_t>& total, int intervalMs)
{
    m_done = &done;
    m_total = &total;
    setRange(total.load());
    m_timer->start(std::max(10, intervalMs));
}

void ProgressWindow::followSecond(const WorkProgress& progress, int intervalMs)
{
    m_second = &progress;
    m_bar2->setRange(0, 1);
    m_bar2->setValue(0);
    m_percent2->setText(QStringLiteral("0%"));
    const bool shown = m_bar2->isHidden();
    m_bar2->show();
    m_percent2->show();
    if (shown) fit();
    if (!m_timer->isActive()) m_timer->start(std::max(10, intervalMs));
}

void ProgressWindow::setCancellable(std::atomic<bool>* flag)
{
    m_cancelFlag = flag;
    const bool shown = m_cancel->isHidden();
    m_cancel->show();
    m_cancel->setEnabled(true);
    if (shown) fit();
}

void ProgressWindow::fit()
{
    // Long work: the window opened at the size of what it showed then; a part shown since must
    // not be squeezed or cut off. (A top-level window grows to its layout by itself.)
    if (!m_open) return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(m_sub.data())) {
        sub->setProperty("designedSize", sizeHint());
        centreDialog(*sub);
    } else if (QWidget* outer = outerWindow(); outer->isWindow()) {
        outer->resize(outer->size().expandedTo(outer->sizeHint()));
    }
}

void ProgressWindow::open()
{
    if (m_open || m_step) return;
    m_open = true;
    // Window-modal to the context: its own windows wait, the other contexts' windows do not.
    for (ProcedureWindow* w : context().windows()) {
        QWidget* outer = w->outerWindow();
        if (!outer || !outer->isEnabled()) continue;
        outer->setEnabled(false);
        m_disabled.emplace_back(outer);
    }
    if (!parentWidget()) {
        if (QMdiArea* area = environment().mdiArea) m_sub = addDialogSubWindow(*area, *this, false);
    }
    adjustSize();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(m_sub.data())) centreDialog(*sub);
    outerWindow()->show();
    outerWindow()->raise();
}

void ProgressWindow::close()
{
    if (!m_open) return;
    m_open = false;
    m_timer->stop();
    // Usable again before this goes, so that the window it covered takes the activation back.
    for (const QPointer<QWidget>& w : m_disabled)
        if (w) w->setEnabled(true);
    m_disabled.clear();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(m_sub.data())) returnActivation(*sub);
    outerWindow()->hide();
}

namespace {

// The long work of an open of `t` (store::prepareOpen), on a worker behind a progress window that
// says what is done; `t` is not touched once the work has begun.
QCoro::Task<bool> openOnWorker(Context& context, store::Table& t)
{
    store::Session& session = context.session();
    const QString folder = session.folder();
    const store::Dictionary* dictionary = session.dictionary();
    const store::StoreOptions options = session.options();
    const store::TableDeclPtr decl = t.declPtr();
    const QString label = t.label();
    auto work = std::make_shared<store::LongWork>();
    // The program answers meanwhile: the progress window says what the open is doing, and
    // the messages the open raises (the keys must be rebuilt) are shown as it raises them.
    ProgressWindow progress(context, QStringLiteral("PROVERA DATOTEKE..."));
    progress.follow(work->done, work->total);
    progress.setCancellable(&work->cancel);
    auto say = [&progress, work, label] {
        switch (work->stage.load()) {
        case store::LongWork::Checking: progress.setText(QStringLiteral("Provera datoteke %1").arg(label)); break;
        case store::LongWork::Waiting:
            progress.setText(QStringLiteral("Datoteku %1 drži drugi program; čeka se da završi").arg(label));
            break;
        case store::LongWork::Building: progress.setText(QStringLiteral("Ključevi datoteke %1 se prave iznova").arg(label)); break;
        case store::LongWork::Compacting: progress.setText(QStringLiteral("Datoteka %1 se sažima").arg(label)); break;
        }
    };
    say();
    QTimer stages;
    QObject::connect(&stages, &QTimer::timeout, &progress, say);
    stages.start(100);
    auto job = [folder, dictionary, options, decl, work] { return store::prepareOpen(folder, dictionary, options, decl, work.get()); };
    const bool ok = co_await runOnWorker(std::move(job));
    stages.stop();
    progress.close();
    co_return ok;
}

} // namespace

QCoro::Task<bool> prepareTables(Context& context, std::vector<store::Table*> tables)
{
    for (store::Table* t : tables) {
        if (!t || !store::openNeedsLongWork(*t)) continue;
        if (!co_await openOnWorker(context, *t)) co_return false;
    }
    co_return true;
}

QCoro::Task<bool> openForWindow(Context& context, store::Table& t, QPointer<QObject> owner)
{
    switch (t.openOrHandOver()) {
    case store::Table::OpenResult::Opened: co_return true;
    case store::Table::OpenResult::Failed: co_return false;
    case store::Table::OpenResult::LongWork: break;
    }
    const bool ok = co_await openOnWorker(context, t);
    // Once: a file the worker left needing more (changed again meanwhile) is mended by this open.
    co_return ok && owner && t.open();
}

namespace detail {

QCoro::Task<> runThread(std::function<void()> body)
{
    // The watch lives on the GUI thread, so the thread's `finished` reaches it queued, there.
    auto watch = std::make_unique<WorkerWatch>();
    QThread* thread = QThread::create(std::move(body));
    runningWorkers().insert(thread);
    QObject::connect(thread, &QThread::finished, qApp, [thread] { runningWorkers().erase(thread); });
    QObject::connect(thread, &QThread::finished, watch.get(), &WorkerWatch::done);
    // The thread object goes once the thread has ended, also when the awaiting window has gone.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // `done` can only be emitted from the event loop, which runs again once this coroutine has
    // suspended (and connected its awaiter).
    co_await qCoro(watch.get(), &WorkerWatch::done);
}

} // namespace detail

} // namespace odv::ui

#include "progress.moc"
