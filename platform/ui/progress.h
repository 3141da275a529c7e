#pragma once
// Long work behind a progress window.
//
// Long work (the stock and recap builds, the turnover book, the drying service, conversions,
// long reports) is a plain function over the table layer with no widgets. A window runs it on a
// worker thread with runOnWorker() while a ProgressWindow shows, and resumes when it is done:
//
//     ProgressWindow progress(context(), QStringLiteral("OBRADA U TOKU..."));
//     progress.follow(*counter);                                  // the thermometer, polled
//     auto work = [request, counter] { return build(request, counter.get()); };
//     const Result r = co_await runOnWorker(std::move(work));
//     progress.close();
//
// Name the work function before the co_await, as above: GCC 12 mishandles a lambda temporary with
// captures inside a co_await operand (its captures are destroyed twice).
//
// The work runs on a thread of its own; the awaiting coroutine suspends and the one event loop of
// the program goes on meanwhile (no nested loop): every other window, a weighing form's live
// reading included, stays live. The coroutine resumes on the GUI thread once the work has
// returned, with the work's return value.
//
// Rules for the work function:
//   - It touches no widget and no Context: it opens a store::Session of its own (its own
//     connections) and closes what it opened before it returns.
//   - Everything it needs is copied into it (capture by value); it must not reach into the
//     window, which may be gone by the time the work ends.
//   - It holds a MessageCapture (platform/errors) while it runs: the table layer's messages are
//     then collected and come back in its result as the failure text, and the window reports
//     them on the GUI thread. (Without a capture, a message raised on the worker is shown on the
//     GUI thread anyway, never from the worker.)
//   - Progress and cancelling go through atomics the window reads (WorkProgress, or the work's
//     own counters): the progress window polls them with a timer.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/ui/window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace odv::ui {

// How far a piece of work is, and whether the operator asked it to stop: written by the work,
// read by the progress window (or the other way round for `cancel`), from different threads.
struct WorkProgress {
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<bool> cancel{false};
};

// The small window shown while long work runs, in two variants:
//
//   - Long work run by its caller (a build, the drying service): a caption ("OBRADA U TOKU...",
//     "KEPU KNJIGA ..."), a line of text, optionally a thermometer with its percentage beside it
//     and a Cancel button. It opens when made and closes with close() or when destroyed.
//     Window-modal to its context: while it shows, the other windows of its context are disabled
//     (they resume when it closes, however it closes), and the windows of other contexts stay
//     usable.
//   - A report's window, called as a procedure (Context::call): caption "Report Odvage" or the
//     report's own, the thermometer, a blank user text, the percentage under it and "Cancel"
//     ("Cancel Report"). It keeps its place in "Odvage.INI" under the report's procedure, drives
//     the report's `step` on a timer while it is open, and ends with the response `step` gives
//     (or cancelled when the operator presses Cancel or closes it).
//
// It is an MDI child of the frame when there is one, else a top-level window (tests). It never
// runs an event loop of its own.
class ProgressWindow : public ProcedureWindow {
    Q_OBJECT
public:
    // One step of a report's work; returns NoResponse while there is more to do, else the
    // response the window ends with.
    using Step = std::function<uint8_t(ProgressWindow&)>;

    ProgressWindow(Context& context, const QString& caption, QWidget* parent = nullptr);
    ProgressWindow(Context& context, const QString& procedure, const QString& caption, Step step);
    ~ProgressWindow() override;

    void setText(const QString& text);
    QString text() const;
    // Shows the thermometer, from 0 to `total` (a total of 0 shows it empty).
    void setRange(int64_t total);
    void setValue(int64_t done);
    // For work that cannot tell how far it is: a busy thermometer and the count done so far in
    // place of the percentage.
    void setCount(int64_t done);
    // Follows counters written by the work, every `intervalMs`; the counters must outlive the
    // window (keep them in a shared_ptr that the work holds too).
    void follow(const std::atomic<int64_t>& done, const std::atomic<int64_t>& total, int intervalMs = 100);
    void follow(const WorkProgress& progress, int intervalMs = 100) { follow(progress.done, progress.total, intervalMs); }
    // Work in two stages: a second thermometer under the first, following the second stage's
    // counters (it stays at 0 until that stage sets its total). Long work only.
    void followSecond(const WorkProgress& progress, int intervalMs = 100);
    // Offers Cancel; pressing it sets `flag` (the work polls it), emits cancelled() and disables
    // the button. Without a flag only the signal is given. A report's window offers it always.
    void setCancellable(std::atomic<bool>* flag = nullptr);
    bool cancelRequested() const { return m_cancelRequested; }

    // Long work: shows the window and disables the other windows of the context. Done by the
    // constructor.
    void open();
    // Long work: hides it and gives the context's windows back. Also done by the destructor.
    void close();

    QLabel* textLabel() const { return m_text; }
    QProgressBar* thermometer() const { return m_bar; }
    QProgressBar* secondThermometer() const { return m_bar2; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* outerWindow() const;
    bool usesEnterNavigation() const override { return false; }

signals:
    void cancelled();

protected:
    void opened() override;

private:
    void tick();
    void fit();

    Step m_step;                                  // a report's window only
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
    const std::atomic<int64_t>* m_done = nullptr;
    const std::atomic<int64_t>* m_total = nullptr;
    QProgressBar* m_bar2 = nullptr;               // long work in two stages
    QLabel* m_percent2 = nullptr;
    const WorkProgress* m_second = nullptr;
    std::atomic<bool>* m_cancelFlag = nullptr;
    bool m_cancelRequested = false;
    bool m_open = false;
    QPointer<QWidget> m_sub;                      // long work: the MDI child holding the window
    std::vector<QPointer<QWidget>> m_disabled;    // long work: the context's windows it disabled
};

// Does on a worker, behind a progress window, the long work an open of each table may need before
// the file can be used (store::openNeedsLongWork: the whole check of a large file whose damage is
// known, keys made again), so that the opens that follow are quick. False when one of those opens
// failed (its message has been shown) or the operator stopped waiting for another program. A
// window calls it before it opens its tables; the context may be gone when it returns.
QCoro::Task<bool> prepareTables(Context& context, std::vector<store::Table*> tables);
// Opens `t` for a window, after prepareTables(): where the open's own whole check finds the keys
// wrong after all (no mark said so beforehand, or another program's write began meanwhile), they
// are made on a worker behind the same progress window, and the file is opened once more. False
// when the open failed (its message has been shown), or when `owner` went meanwhile (nothing is
// open then, and the context may be gone).
QCoro::Task<bool> openForWindow(Context& context, store::Table& t, QPointer<QObject> owner);

namespace detail {
// Runs `body` on a new thread; resumes on the GUI thread after it has returned.
QCoro::Task<> runThread(std::function<void()> body);
} // namespace detail

// Runs `work` (a plain function, see the rules above) on a worker thread and resumes the awaiting
// coroutine on the GUI thread with its return value. An exception thrown by the work is thrown
// again at the co_await.
template <class F>
auto runOnWorker(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    struct State {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    // Made as a named function before the await: GCC 12 loses writes made through the captures
    // of a lambda temporary in a co_await operand.
    std::function<void()> body = [state, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) work();
            else state->value.emplace(work());
        } catch (...) {
            state->error = std::current_exception();
        }
    };
    co_await detail::runThread(std::move(body));
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

} // namespace odv::ui
