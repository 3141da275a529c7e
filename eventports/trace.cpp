/*
 * Builds trace lines and sends each one either to a file named on the command line or to a
 * replaceable output function. ds_Debug is the switched entry: it checks "/debug", composes the
 * line and passes it to ds_DebugOutput, which itself checks no switch and chooses the destination.
 * Settings, callbacks and the open file live in one process-wide TraceState behind one mutex. That
 * mutex is not recursive, so callbacks and command-line lookups run only after it has been
 * released.
 */
#include "eventports/trace.h"

#include "platform/types/cp1250.h"

#include <QCoreApplication>
#include <QFile>
#include <QTime>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace odv::ports {

namespace {

struct TraceState {
    std::mutex mutex;
    // Empty means never set, which differs from a set but empty list: only the former falls back
    // to the application's arguments.
    std::optional<QStringList> commandLine;
    std::function<void(const QByteArray&)> debuggerOutput;
    std::function<void(const QString&)> stopHandler;
    // The trace file: looked up on the first line; then open, or failed for good.
    bool optionRead = false;
    QString path;
    // Failed is kept apart from NotOpened so that an unopenable file is tried once and not again
    // on every line.
    enum class File { NotOpened, Open, Failed } file = File::NotOpened;
    int fd = -1;
};

TraceState& state()
{
    static TraceState s;
    return s;
}

// Takes the state mutex itself, so a caller that already holds it would deadlock; hasSwitch and
// optionValue inherit this rule. The list is returned by value and stays valid if another thread
// replaces the command line.
QStringList arguments()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.commandLine) return *s.commandLine;
    }
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

QString rtrimmed(const QString& s) { return cp1250::rtrim(s); }

void toDebugger(const QByteArray& line)
{
    std::function<void(const QByteArray&)> out;
    {
        std::lock_guard lock(state().mutex);
        // Copied under the lock and called outside it, so the output function may itself trace or
        // install another function without deadlocking.
        out = state().debuggerOutput;
    }
    if (out) {
        out(line);
    } else {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
}

// write may accept fewer bytes than asked, so the loop continues from where it stopped; an
// interrupted call is repeated, and any other error gives up with part of the data possibly
// written.
bool writeAll(int fd, const char* p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// Descriptions of the events this library posts or names; the window-event values that need the
// state of a subscription are not traced here.
QString eventDescription(int event)
{
    switch (event) {
    case 0: return QString();
    case 6781: return QStringLiteral(" Sardek Message, QX::WM_TaskbarRestart, Reload icons!");
    case 6783: return QStringLiteral(" Sardek Message, QX::WM_QueryEndSession");
    case 6784: return QStringLiteral(" Sardek Message, QX::WM_EndSession Aborted");
    case 6785: return QStringLiteral(" Sardek Message, QX::WM_EndSession Now!");
    case 6787: return QStringLiteral(" Sardek Message, SERVICE_CONTROL_SHUTDOWN");
    case 6790: return QStringLiteral(" Sardek Message, Taskbar load icon");
    case 6792: return QStringLiteral(" Sardek Message, Taskbar mouse move");
    case 6793: return QStringLiteral(" Sardek Message, Taskbar mouseleft down");
    case 6794: return QStringLiteral(" Sardek Message, Taskbar mouseleft up");
    case 6795: return QStringLiteral(" Sardek Message, Taskbar double left click");
    case 6796: return QStringLiteral(" Sardek Message, Taskbar mouseright down");
    case 6797: return QStringLiteral(" Sardek Message, Taskbar mouseright up");
    case 6881: return QStringLiteral(" Sardek Message, Comms Transmit Buffer Empty");
    case 6882: return QStringLiteral(" Sardek Message, Comms Character(s) Received");
    case 6883: return QStringLiteral(" Sardek Message, Comms Handshaking lines changed");
    case 7306: return QStringLiteral(" Sardek Message, Taskbar balloon opened");
    case 7307: return QStringLiteral(" Sardek Message, Taskbar balloon closed");
    case 7308: return QStringLiteral(" Sardek Message, Taskbar balloon timeout, closed");
    default: break;
    }
    // For example, 1030 gives "EVENT:User 6". A number outside this range and the list above gets
    // no description, so the line shows just the number.
    if (event >= 1024 && event <= 4095) return QStringLiteral("EVENT:User ") + QString::number(event - 1024);
    return QString();
}

} // namespace

namespace trace {

void setCommandLine(const QStringList& args)
{
    std::lock_guard lock(state().mutex);
    state().commandLine = args;
}

void resetCommandLine()
{
    std::lock_guard lock(state().mutex);
    state().commandLine.reset();
}

bool hasSwitch(const QString& name)
{
    const QStringList args = arguments();
    // Starts at 1 because the first argument is the program itself. The whole argument must match:
    // "/debug=1" does not count as "/debug".
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString optionValue(const QString& name)
{
    const QStringList args = arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString a = args[i];
        if (a.startsWith(QLatin1Char('/'))) a.remove(0, 1);
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // Splits at the first "=", so "/DebugOutputFile=/tmp/a=b" yields "/tmp/a=b". The first
        // match wins, even when its value is empty.
        if (eq > 0 && a.left(eq).compare(name, Qt::CaseInsensitive) == 0) return a.mid(eq + 1);
    }
    return QString();
}

void setDebuggerOutput(std::function<void(const QByteArray&)> output)
{
    std::lock_guard lock(state().mutex);
    state().debuggerOutput = std::move(output);
}

void setStopHandler(std::function<void(const QString&)> handler)
{
    std::lock_guard lock(state().mutex);
    state().stopHandler = std::move(handler);
}

void stop(const QString& text)
{
    std::function<void(const QString&)> handler;
    {
        std::lock_guard lock(state().mutex);
        handler = state().stopHandler;
    }
    if (handler) handler(text);
    else toDebugger(cp1250::encode(QStringLiteral("Stop: ") + text + QStringLiteral("\r\n")));
}

void resetOutputState()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Closed under the same lock that ds_DebugOutput holds while writing, so no line loses its
    // descriptor halfway. The command line and the callbacks are left as they are.
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.optionRead = false;
    s.path.clear();
    s.file = TraceState::File::NotOpened;
}

} // namespace trace

void ds_DebugOutput(const QString& text, bool addLineEnd)
{
    QByteArray line = cp1250::encode(rtrimmed(text));
    if (addLineEnd) line += "\r\n";

    auto& s = state();
    bool readOption = false;
    {
        std::lock_guard lock(s.mutex);
        readOption = !s.optionRead;
    }
    QString path;
    // Looked up between two locked sections because optionValue locks the mutex too. Two threads
    // may both get here; the second check of optionRead below lets only the first one store its
    // path.
    if (readOption) path = trace::optionValue(QStringLiteral("DebugOutputFile"));

    int fd = -1;
    {
        std::lock_guard lock(s.mutex);
        if (!s.optionRead) {
            s.optionRead = true;
            s.path = path;
        }
        if (!s.path.isEmpty() && s.file == TraceState::File::NotOpened) {
            const QByteArray p = QFile::encodeName(s.path);
            s.fd = ::open(p.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
            // Only a missing file is created; any other failure, such as a denied permission,
            // marks the file Failed and lines go to the debugger output until resetOutputState.
            if (s.fd < 0 && errno == ENOENT) s.fd = ::open(p.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            s.file = s.fd >= 0 ? TraceState::File::Open : TraceState::File::Failed;
        }
        if (s.file == TraceState::File::Open) fd = s.fd;

        if (fd >= 0) {
            const QTime now = QTime::currentTime();
            // At 12:03:07 and 45 ms the line starts with "12:03:07:4 ", at 450 ms with
            // "12:03:07:45 ".
            QByteArray stamped = now.toString(QStringLiteral("hh:mm:ss")).toLatin1() + ':'
                                 + QByteArray::number(now.msec() / 10) + ' ' + line;
            // Appended in pieces of at most 1024 bytes, each whole.
            for (qsizetype at = 0; at < stamped.size(); at += 1024)
                writeAll(fd, stamped.constData() + at, std::min<qsizetype>(1024, stamped.size() - at));
            // The lock is held until here, so the pieces of one line are not mixed with those of
            // another thread.
            return;
        }
    }
    toDebugger(line);
}

void ds_Debug(const QString& text, const QString& windowName, int event, int field)
{
    Q_UNUSED(field);
    if (!trace::hasSwitch(QStringLiteral("/debug"))) return;
    // The name is cut to 40 characters before trimming, and the blank follows even an empty name.
    // Window "Main", event 6882 and text "Open" give "Main 6882 Open Sardek Message, Comms
    // Character(s) Received".
    QString line = rtrimmed(windowName.left(40)) + QLatin1Char(' ');
    if (event != 0) line += QString::number(event) + QLatin1Char(' ');
    line += rtrimmed(text) + eventDescription(event);
    ds_DebugOutput(line, true);
}

QChar ds_HexDigit(quint32 value)
{
    if (value >= 16) return QLatin1Char('#');
    return QLatin1Char("0123456789ABCDEF"[value]);
}

QString ds_Hex(quint32 value, int digits)
{
    digits = std::clamp(digits, 1, 255);
    QString out(digits, QLatin1Char('0'));
    // Fills from the right and leaves position 0 for whatever remains: 0x1A3 in four digits gives
    // "01A3", but in two digits 0x1A is left over, which ds_HexDigit turns into "#", giving "#3".
    for (int i = digits - 1; i > 0; --i) {
        out[i] = ds_HexDigit(value & 0xFu);
        value >>= 4;
    }
    out[0] = ds_HexDigit(value);
    return out;
}

} // namespace odv::ports
