/*
 * Two process-wide handler pointers are reached by two paths. SIGTERM travels from onSigterm
 * through a pipe to signalled(), which runs endSession and then queues the close-down; the session
 * manager's request goes through commitData to queryEndSession, whose answer may cancel it. A
 * single SessionEnd object owns the pipe, the notifier and the old signal disposition.
 * Uninstalling deletes that object but leaves the handler pointers set.
 */
#include "eventports/desktop/sessionend.h"

#include "eventports/desktop/lasterror.h"
#include "eventports/trace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace odv::eventports {

namespace {

std::atomic<EndSessionHandler> g_endSession{nullptr};
std::atomic<OkToEndSessionHandler> g_okToEndSession{nullptr};

// The write end of the self-pipe, read by the signal handler.
volatile sig_atomic_t g_signalFd = -1;

extern "C" void onSigterm(int)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const char byte = 1;
    if (g_signalFd >= 0) {
        // The write end does not block, so a full pipe makes this fail at once instead of hanging
        // the handler. Nothing is lost by that, as the bytes already waiting wake the notifier.
        const ssize_t r = ::write(g_signalFd, &byte, 1);
        (void)r;
    }
    errno = saved;
}

QString number(quintptr v) { return QString::number(v); }

QString currentThread() { return number(reinterpret_cast<quintptr>(QThread::currentThreadId())); }

class SessionEnd : public QObject {
public:
    SessionEnd() : QObject(QCoreApplication::instance())
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_read = fds[0];
        m_write = fds[1];
        // The descriptor is published before the handler is installed, so that the first signal
        // already finds the pipe.
        g_signalFd = m_write;
        struct sigaction sa = {};
        sa.sa_handler = onSigterm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        m_installed = ::sigaction(SIGTERM, &sa, &m_previous) == 0;
        m_notifier = new QSocketNotifier(m_read, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::signalled);
        // The connection is direct because cancel() only counts while the signal is being emitted.
        // With a plain QCoreApplication the cast gives null and only SIGTERM is handled.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::commitDataRequest, this, &SessionEnd::commitData, Qt::DirectConnection);
    }
    ~SessionEnd() override
    {
        // The old disposition goes back first, so that later signals no longer reach onSigterm
        // while the pipe is taken down. The notifier goes before the descriptor it watches is
        // closed.
        if (m_installed) ::sigaction(SIGTERM, &m_previous, nullptr);
        g_signalFd = -1;
        delete m_notifier;
        if (m_read >= 0) ::close(m_read);
        if (m_write >= 0) ::close(m_write);
    }

    std::function<void()> closeDown;

private:
    void signalled()
    {
        char buf[64];
        // Reading until the non-blocking pipe is empty turns several SIGTERMs that arrived
        // together into one endSession.
        while (::read(m_read, buf, sizeof buf) > 0) {
        }
        endSession(false);
        // Run from the event loop, away from this notifier's signal, so that the close-down may
        // even uninstall this handling.
        if (closeDown) QMetaObject::invokeMethod(QCoreApplication::instance(), closeDown, Qt::QueuedConnection);
    }

    void commitData(QSessionManager& manager)
    {
        if (!queryEndSession(true)) manager.cancel();
    }

    int m_read = -1;
    int m_write = -1;
    bool m_installed = false;
    struct sigaction m_previous = {};
    QSocketNotifier* m_notifier = nullptr;
};

// A child of the application: it goes, and SIGTERM gets its old disposition back, at the latest
// when the application goes.
QPointer<SessionEnd>& instance()
{
    // The pointer turns null when the application or uninstallSessionEndHandling deletes the
    // object, so a later install builds a new one.
    static QPointer<SessionEnd> s;
    return s;
}

} // namespace

EndSessionHandler ds_SetEndSessionHandler(EndSessionHandler handler)
{
    lastError().enterFunction(QStringLiteral("ds_SetEndSessionHandler"));
    return g_endSession.exchange(handler);
}

OkToEndSessionHandler ds_SetOkToEndSessionHandler(OkToEndSessionHandler handler)
{
    lastError().enterFunction(QStringLiteral("ds_SetOkToEndSessionHandler"));
    return g_okToEndSession.exchange(handler);
}

qint32 queryEndSession(bool logOff)
{
    if (ports::trace::hasSwitch(QStringLiteral("/CheckshutDownStops"))) {
        const QString slot = number(reinterpret_cast<quintptr>(g_endSession.load()));
        ports::ds_DebugOutput(QStringLiteral("  ShowStop2 : ") + slot);
        ports::trace::stop(QStringLiteral("fp_EndSessionHandler: ") + slot);
    }
    // The pointer is loaded once, so the one tested is the one called even if another thread
    // replaces it in between.
    const OkToEndSessionHandler ok = g_okToEndSession.load();
    if (!ok) return 1;
    const qint32 answer = ok(logOff ? 1 : 0);
    const QString thread = currentThread();
    ports::ds_DebugOutput(QStringLiteral("  It's going down... the ship's going down.....  thread: ") + QString::number(answer)
                          + QStringLiteral(" thread: ") + thread + QStringLiteral(" wa:thread ") + thread);
    if (answer) {
        ports::ds_DebugOutput(QStringLiteral("  Posting event...."));
        ports::ds_DebugOutput(QStringLiteral("  Returning(1)...."));
        return 1;
    }
    return 0;
}

void endSession(bool logOff)
{
    if (const EndSessionHandler h = g_endSession.load()) h(logOff ? 1 : 0);
}

void installSessionEndHandling(std::function<void()> closeDown)
{
    if (!instance()) instance() = new SessionEnd;
    instance()->closeDown = std::move(closeDown);
}

void uninstallSessionEndHandling()
{
    // Deleting null does nothing, so this may be called without an install or twice.
    delete instance().data();
}

} // namespace odv::eventports
