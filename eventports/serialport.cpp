/*
 * Opens, sets up, reads and writes serial devices through handles that belong to one owner. One
 * table under one mutex holds the slots; reads, writes and line queries look the handle up under
 * the lock, copy the shared pointers they need and touch the device after letting the lock go.
 * NewPort fills a slot, then has ResetPort apply the line settings and, if asked, UseCommEvents
 * start the reports. Arriving data is reported by a socket notifier, line changes and finished
 * output by a monitor thread, and both end as events posted to the owner's receiver.
 */
#include "eventports/serialport.h"

#include "eventports/trace.h"
#include "platform/types/cp1250.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace odv::ports {

namespace {

// A slot number has to fit the low byte of a handle; 0 is kept free to mean "no slot".
constexpr int kSlots = 255;
// The largest handle is 0x7FFFFF << 8 | 0xFF = 0x7FFFFFFF, the highest positive value of a signed
// 32-bit number.
constexpr quint32 kMaxGeneration = 0x7FFFFFu;  // handle = generation << 8 | slot stays positive
constexpr quint32 ErrCloseHandle = 0xA0000034u;

// The open file of one device; closed when the last user lets go, so that a read running while
// another call closes the port never touches a file descriptor that was reused meanwhile.
struct Device {
    int fd = -1;
    // An flock lock belongs to the open file and would outlast the close while a duplicate of the
    // descriptor is open, for instance in a forked child; the explicit unlock ends it now.
    ~Device()
    {
        if (fd < 0) return;
#ifdef TIOCNXCL
        ::ioctl(fd, TIOCNXCL);
#endif
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
};

// The system's answers to the comm-events monitor.
class SystemCommDriver : public CommDriver {
public:
    // Returns 0 or an errno value and leaves out untouched on failure. The counts are passed by
    // position, so their order has to match the fields of Counters.
    int counters(int fd, Counters& out) override
    {
#if defined(__linux__) && defined(TIOCGICOUNT)
        serial_icounter_struct c {};
        if (::ioctl(fd, TIOCGICOUNT, &c) != 0) return errno;
        out = Counters{quint32(c.cts), quint32(c.dsr), quint32(c.rng), quint32(c.dcd), quint32(c.brk),
                       quint32(c.frame), quint32(c.parity), quint32(c.overrun), quint32(c.buf_overrun)};
        return 0;
#else
        Q_UNUSED(fd);
        Q_UNUSED(out);
        return ENOTTY;
#endif
    }
    int transmitterEmpty(int fd, bool& empty) override
    {
#if defined(TIOCSERGETLSR) && defined(TIOCOUTQ)
        unsigned int lsr = 0;
        if (::ioctl(fd, TIOCSERGETLSR, &lsr) != 0) return errno;
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return errno;
        // Both conditions are needed: with the kernel's queue already at 0, the last characters
        // can still be inside the hardware, and only TIOCSER_TEMT tells that these have gone too.
        empty = queued == 0 && (lsr & TIOCSER_TEMT);
        return 0;
#else
        Q_UNUSED(fd);
        Q_UNUSED(empty);
        return ENOTTY;
#endif
    }
};

// Takes the monitor's events to the owner's receiver on the owner's thread: the monitor posts
// only to this object, which lives until the monitor has ended, never to a receiver that the
// owner's thread may be deleting meanwhile.
class CommRelay : public QObject {
public:
    explicit CommRelay(QObject* receiver) : m_receiver(receiver) {}
    // Runs on the thread that created the relay, so the check of the receiver and the post happen
    // there. Other events must reach QObject::event, which also carries out the deferred delete. A
    // new event is posted because the dispatcher deletes the one passed in.
    bool event(QEvent* e) override
    {
        const int type = int(e->type());
        if (type != kEventTransmitEmpty && type != kEventLinesChanged) return QObject::event(e);
        if (m_receiver) QCoreApplication::postEvent(m_receiver, new QEvent(e->type()));
        return true;
    }

private:
    QPointer<QObject> m_receiver;
};

// MonitorCommEvents: one per port with comm events, on a thread of its own (see serialport.h).
class CommMonitor {
public:
    static constexpr int kTickMs = 10;

    CommMonitor(std::shared_ptr<Device> device, std::shared_ptr<CommDriver> driver, QObject* receiver)
        : m_device(std::move(device)), m_driver(std::move(driver)), m_relay(new CommRelay(receiver))
    {
        // Made before the thread starts, since run() polls it. If eventfd fails, the value is -1,
        // which poll ignores; the wait is then a plain pause of one tick, and stop() takes effect
        // at the end of it.
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~CommMonitor()
    {
        // The thread has to be joined before its wake descriptor is closed. The relay goes last
        // through deleteLater, which queues behind the events the thread has already posted to it.
        stop();
        if (m_wake >= 0) ::close(m_wake);
        m_relay->deleteLater();
    }
    CommMonitor(const CommMonitor&) = delete;
    CommMonitor& operator=(const CommMonitor&) = delete;

    // Something was written: the next time nothing is left to go out is reported.
    void written() { m_written.store(true); }

    void stop()
    {
        // The flag is set before the wake-up, so that a thread roused by it finds the flag set. A
        // second call does no harm, as a joined thread is no longer joinable.
        m_stop.store(true);
        if (m_wake >= 0) {
            const quint64 one = 1;
            (void)!::write(m_wake, &one, sizeof one);
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // postEvent may be called from any thread and takes over the event.
    void post(int event) { QCoreApplication::postEvent(m_relay, new QEvent(static_cast<QEvent::Type>(event))); }

    // The monitor's own last error, as the thread it runs on has one.
    void fail(int err)
    {
        // Kept in the monitor's own state, because the owner's last error is used by another
        // thread and has no lock.
        m_errors.enterFunction(QStringLiteral("MonitorCommEvents"));
        m_errors.setError(ErrWaitCommEvent, ds_SysErrorText(err));
    }

    void run()
    {
        const int fd = m_device->fd;
        Counters last;
        bool empty = false;
        // The first two answers decide what is watched. A device may support only one of them, and
        // the loop then goes on with that one; an error later on, in either, ends the whole
        // monitor.
        const int linesError = m_driver->counters(fd, last);
        const int transmitError = m_driver->transmitterEmpty(fd, empty);
        bool lines = linesError == 0;
        bool transmit = transmitError == 0;
        if (!lines && !transmit) {
            // Nothing to wait for on this port.
            fail(linesError);
            return;
        }
        while (!m_stop.load()) {
            // Waits one tick, or less when stop() writes to the descriptor. The result is not
            // needed, as the stop flag is looked at next.
            pollfd p {m_wake, POLLIN, 0};
            (void)::poll(&p, 1, kTickMs);
            if (m_stop.load()) break;
            if (lines) {
                Counters now;
                if (const int err = m_driver->counters(fd, now)) {
                    fail(err);
                    break;
                }
                // Compared with the previous tick, so several changes within one tick give a
                // single event.
                if (!(now == last)) post(kEventLinesChanged);
                last = now;
            }
            // Taken before the driver is asked: a write after that is reported after it has gone.
            if (transmit && m_written.exchange(false)) {
                if (const int err = m_driver->transmitterEmpty(fd, empty)) {
                    fail(err);
                    break;
                }
                // While output is still on its way the flag goes back up and the next tick asks
                // again. Writes that follow each other closely can therefore share one event.
                if (empty) post(kEventTransmitEmpty);
                else m_written.store(true);
            }
        }
    }

    using Counters = CommDriver::Counters;
    // This share keeps the descriptor open for as long as the thread uses it, even after the slot
    // has let go of the device.
    std::shared_ptr<Device> m_device;
    std::shared_ptr<CommDriver> m_driver;
    // Owned by the monitor but never deleted directly, since events for it may still be queued.
    CommRelay* m_relay;
    PortErrorState m_errors;
    std::atomic<bool> m_stop{false};
    // Raised by WritePort on the caller's thread and taken down by the monitor's thread, hence
    // atomic.
    std::atomic<bool> m_written{false};
    int m_wake = -1;
    std::thread m_thread;
};

// One entry of the table, read and changed only with the table locked. The generation outlives the
// freeing of the slot, so that a handle from an earlier use no longer matches once the slot is
// taken again.
struct Slot {
    std::shared_ptr<Device> device;
    bool inUse = false;
    quint32 generation = 0;
    quint64 owner = 0;
    qint32 inputBufferSize = 0;
    qint32 outputBufferSize = 0;
    bool commEvents = false;
    QString portName;
    QString path;
    LineSettings line;
    quint32 writeMultiplier = 0;
    quint32 writeConstant = 0;
    QPointer<QSocketNotifier> notifier;
    std::shared_ptr<CommMonitor> monitor;
};

struct Table {
    std::mutex mutex;
    std::array<Slot, kSlots + 1> entries;  // 1 to 255
    std::shared_ptr<const DeviceMap> map = std::make_shared<TableDeviceMap>();
    std::shared_ptr<CommDriver> driver = std::make_shared<SystemCommDriver>();
};

Table& table()
{
    // Built at the first call, which C++ makes safe between threads, and then shared by all owners
    // until the program ends.
    static Table t;
    return t;
}

// Starts at 1, because an owner of 0 marks a freed slot.
std::atomic<quint64> g_nextOwner{1};

QString rtrimmed(const QString& s) { return cp1250::rtrim(s); }

// Slot 12 in generation 3 gives 3 * 256 + 12 = 780; findSlot takes it apart again as 780 & 0xFF =
// 12 and 780 >> 8 = 3.
PortHandle makeHandle(int slot, quint32 generation) { return static_cast<PortHandle>((generation << 8) | static_cast<quint32>(slot)); }

// The slot of a valid handle of this owner, or 0. Call with the table locked.
int findSlot(const Table& t, quint64 owner, PortHandle handle)
{
    // This also turns away what a failed NewPort returned: -1, or an error code whose top bit
    // makes it negative.
    if (handle <= 0) return 0;
    const int slot = handle & 0xFF;
    const quint32 generation = static_cast<quint32>(handle) >> 8;
    if (slot < 1 || slot > kSlots) return 0;
    const Slot& s = t.entries[slot];
    // Refuses a closed port, a handle from an earlier use of the slot, and a handle that belongs
    // to another owner.
    if (!s.inUse || s.generation != generation || s.owner != owner) return 0;
    return slot;
}

// Call with the table locked and on the notifier's own thread, since Qt does not allow a socket
// notifier to be switched from another one.
void stopNotifier(Slot& s)
{
    if (s.notifier) {
        // Switched off at once, because deleteLater leaves the notifier alive until the event loop
        // runs, and the descriptor may be closed before that.
        s.notifier->setEnabled(false);
        s.notifier->deleteLater();
    }
    s.notifier.clear();
    // The monitor never takes the table's lock, so it ends while the lock is held.
    s.monitor.reset();
}

// Notifier and monitor end before the device is let go. The reset drops only the table's share: a
// read or write under way holds another one, and the descriptor is closed when that ends. The
// generation stays as it is.
void freeSlot(Slot& s)
{
    stopNotifier(s);
    s.device.reset();
    s.inUse = false;
    s.owner = 0;
    s.commEvents = false;
}

// The name part of a mode text.
struct ModeName {
    bool ok = false;
    QString portName;   // "COM12", or the text before the colon
    QString path;       // device file
    // Names other than COMn have no number of their own and try the last slot first.
    int preferredSlot = kSlots;
    int error = ENOENT;
};

// "com12:9600,N,8,1" has its colon at 5, so the digits are "12", the name becomes "COM12" and the
// preferred slot 12. "COM256:" passes the colon test but fails the range test. "LPT1:" keeps its
// name and the default slot. A result with ok false carries ENOENT as its error.
ModeName parseModeName(const QString& mode, const DeviceMap& map)
{
    ModeName r;
    const qsizetype colon = mode.indexOf(QLatin1Char(':'));
    if (mode.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0) {
        // The colon stands right after one to three digits: COM1: to COM255:. Every digit counts.
        if (colon < 4 || colon > 6) return r;
        const QString digits = mode.mid(3, colon - 3);
        for (QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return r;
        const int n = digits.toInt();
        if (n < 1 || n > kSlots) return r;
        r.portName = QStringLiteral("COM") + digits;
        r.preferredSlot = n;
    } else {
        if (colon <= 0) return r;
        r.portName = mode.left(colon);
    }
    // A name with a slash is taken as the device file itself and does not go through the map:
    // "/dev/ttyUSB0:9600" opens /dev/ttyUSB0.
    r.path = r.portName.contains(QLatin1Char('/')) ? r.portName : map.devicePath(r.portName);
    r.ok = !r.path.isEmpty();
    return r;
}

// Blanks around the number are allowed; on failure value keeps what it had.
bool parseInt(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) value = v;
    return ok;
}

// termios takes named constants and not plain numbers, so the rate has to match an entry exactly.
// 14400 is not listed and gives false, with speed left unset.
bool speedOf(qint32 baud, speed_t& speed)
{
    static const std::pair<qint32, speed_t> kSpeeds[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
    };
    for (const auto& [b, s] : kSpeeds)
        if (b == baud) {
            speed = s;
            return true;
        }
    return false;
}

// Raw binary line, DTR and RTS on, no flow control, reads that return at once. Returns true when
// the system took the settings (the "time-outs"): a device that refuses them still counts as open.
bool applyLine(int fd, const LineSettings& line, bool lineValid)
{
    // Starts from the device's present settings, so flags that are not named below keep their
    // state. A file that is not a terminal fails here and nothing is changed.
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return false;
    // Without these flags bytes come in as they were sent: no stripped eighth bit, no exchange of
    // CR and LF, and XON and XOFF characters are plain data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL ignores the carrier line, so a device that does not raise it neither blocks nor hangs
    // up the port; CREAD turns the receiver on.
    tio.c_cflag |= CREAD | CLOCAL;
#ifdef CRTSCTS
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    if (lineValid) {
        // The size is one field of several bits, so the old value has to be cleared before a new
        // one is added.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
        switch (line.dataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
        }
        tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
        tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
        // CMSPAR makes the parity bit a fixed one: with PARODD it is always 1 (mark), without it
        // always 0 (space). 'N' needs no flag and falls to the default.
        switch (line.parity) {
        case 'E': tio.c_cflag |= PARENB; break;
        case 'O': tio.c_cflag |= PARENB | PARODD; break;
#ifdef CMSPAR
        case 'M': tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
#endif
        default: break;
        }
        // Counted in halves: 2 is one stop bit, 3 is one and a half, 4 is two. termios has only
        // one flag for this, so both 3 and 4 set it.
        if (line.stopHalves > 2) tio.c_cflag |= CSTOPB;
        else tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        speed_t speed;
        if (speedOf(line.baud, speed)) {
            ::cfsetispeed(&tio, speed);
            ::cfsetospeed(&tio, speed);
        } else {
            // The device keeps the speed it had, while the other settings are still applied.
            ds_Debug(QStringLiteral("ResetPort: baud rate %1 not supported").arg(line.baud));
        }
    }
    // With both at 0 a read does not wait. On an empty line, together with O_NONBLOCK, it may give
    // 0 or EAGAIN; ReadPort takes either as "nothing there".
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // TCSANOW does not wait for pending output. POSIX lets the call succeed when only some of the
    // changes were taken.
    const bool ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
    return ok;
}

// What the reset takes as settings: the text after the name's colon, without trailing blanks. A
// name is never read as a setting, with or without strip.
QString settingsText(const QString& mode)
{
    const QString trimmed = rtrimmed(mode);
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    // "COM1:9600,N,8,1  " gives "9600,N,8,1"; a text without a colon comes back whole.
    return colon >= 0 ? trimmed.mid(colon + 1) : trimmed;
}

// What a call needs from its slot, copied under the lock so that the work can go on without it.
// The shared pointers keep device and monitor alive if the port is closed meanwhile. An empty
// device means that the handle was not valid.
struct Lookup {
    std::shared_ptr<Device> device;
    std::shared_ptr<CommMonitor> monitor;
    int slot = 0;
    bool commEvents = false;
    quint32 writeMultiplier = 0;
    quint32 writeConstant = 0;
};

// The answer holds for the moment of the call only; whoever goes back to the slot later has to
// lock the table and check the handle again, as ReadPort does.
Lookup lookup(PortOwner& owner, PortHandle handle)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Lookup r;
    r.slot = findSlot(t, owner.id(), handle);
    if (!r.slot) return r;
    const Slot& s = t.entries[r.slot];
    r.device = s.device;
    r.monitor = s.monitor;
    r.commEvents = s.commEvents;
    r.writeMultiplier = s.writeMultiplier;
    r.writeConstant = s.writeConstant;
    return r;
}

QString handleDetail(PortHandle handle) { return QStringLiteral("handle=") + QString::number(handle) + QStringLiteral(", ") + ds_SysErrorText(EBADF); }

// Gives 0 only when the device answered and the line is low. A bad handle or a device without
// modem lines counts as high, and no error is stored for it.
int modemLine(PortOwner& owner, PortHandle handle, const char* name, int bit)
{
    owner.lastError().enterFunction(QString::fromLatin1(name));
    const Lookup l = lookup(owner, handle);
    if (!l.device) return 1;
    int status = 0;
    if (::ioctl(l.device->fd, TIOCMGET, &status) != 0) return 1;
    return (status & bit) ? 1 : 0;
}

} // namespace

bool parseLineSettings(const QString& text, LineSettings& line)
{
    // Changes go to a copy that is handed over at the end, so a text that fails halfway leaves
    // line as it was. Settings the text does not mention keep their values.
    LineSettings out = line;
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    auto parity = [&](const QString& p) {
        const QString u = p.trimmed().toUpper();
        // The length test is needed because contains() would also accept a run of letters such as
        // "NE".
        if (u.size() != 1 || !QStringLiteral("NEOMS").contains(u)) return false;
        out.parity = u[0].toLatin1();
        return true;
    };
    auto stop = [&](const QString& s) {
        const QString v = s.trimmed();
        // Kept in halves so that "1.5" fits a whole number, as 3.
        if (v == QLatin1String("1")) out.stopHalves = 2;
        else if (v == QLatin1String("1.5")) out.stopHalves = 3;
        else if (v == QLatin1String("2")) out.stopHalves = 4;
        else return false;
        return true;
    };
    auto data = [&](const QString& d) {
        int bits = 0;
        if (!parseInt(d, bits) || bits < 5 || bits > 8) return false;
        out.dataBits = bits;
        return true;
    };
    auto baud = [&](const QString& b) {
        int rate = 0;
        if (!parseInt(b, rate) || rate <= 0) return false;
        out.baud = rate;
        return true;
    };

    // An equals sign anywhere selects the long form, "baud=9600 parity=N data=8 stop=1"; otherwise
    // the text is read as "9600,N,8,1".
    if (t.contains(QLatin1Char('='))) {
        const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            // Each piece needs a key and its own equals sign, so "baud = 9600" with blanks fails
            // at the piece "baud".
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            if (eq <= 0) return false;
            const QString key = part.left(eq).toLower();
            const QString value = part.mid(eq + 1);
            bool ok = true;
            if (key == QLatin1String("baud")) ok = baud(value);
            else if (key == QLatin1String("parity")) ok = parity(value);
            else if (key == QLatin1String("data")) ok = data(value);
            else if (key == QLatin1String("stop")) ok = stop(value);
            // to, xon, odsr, octs, dtr, rts, idsr: handshaking is fixed by the reset
            if (!ok) return false;
        }
    } else {
        // The place decides the meaning and an empty place changes nothing: "9600,,7" sets speed
        // and data bits and keeps parity and stop bits. A fifth part is accepted but not read.
        const QStringList parts = t.split(QLatin1Char(','));
        if (parts.size() > 5) return false;
        if (!parts[0].trimmed().isEmpty() && !baud(parts[0])) return false;
        if (parts.size() > 1 && !parts[1].trimmed().isEmpty() && !parity(parts[1])) return false;
        if (parts.size() > 2 && !parts[2].trimmed().isEmpty() && !data(parts[2])) return false;
        if (parts.size() > 3 && !parts[3].trimmed().isEmpty() && !stop(parts[3])) return false;
    }
    line = out;
    return true;
}

PortOwner::PortOwner() : m_id(g_nextOwner.fetch_add(1)) {}

// Closes the ports the owner still holds; handles kept elsewhere stop matching.
PortOwner::~PortOwner()
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (int i = 1; i <= kSlots; ++i)
        if (t.entries[i].inUse && t.entries[i].owner == m_id) freeSlot(t.entries[i]);
}

// No map brings back the default rule. ResetPort finds a port by its mapped path, so after a
// change it no longer finds one that was opened under a different path.
void setDeviceMap(std::shared_ptr<const DeviceMap> map)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.map = map ? std::move(map) : std::make_shared<TableDeviceMap>();
}

// Hands out a share, so a map in use stays alive when another one is set meanwhile.
std::shared_ptr<const DeviceMap> deviceMap()
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.map;
}

// Without an owner the ports of all owners are counted.
int openPortCount(const PortOwner* owner)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    int n = 0;
    for (int i = 1; i <= kSlots; ++i)
        if (t.entries[i].inUse && (!owner || t.entries[i].owner == owner->id())) ++n;
    return n;
}

QString modeText(const QString& portName, qint32 baudRate)
{
    // Shorter rates are filled with blanks on the left: 300 gives "COM1: 300,N,8,1" and 9600 gives
    // "COM1:9600,N,8,1". Longer ones such as 115200 are not cut.
    const int width = baudRate < 10000 ? 4 : 5;
    return portName + QLatin1Char(':') + QStringLiteral("%1").arg(baudRate, width) + QStringLiteral(",N,8,1");
}

// Returns a positive handle, -1 when the port could not be opened, or the code of UseCommEvents
// turned into a negative handle. On every early return the local device pointer closes the
// descriptor by itself.
PortHandle NewPort(PortOwner& owner, const QString& mode, qint32 inputBufferSize, qint32 outputBufferSize, bool useCommEvents)
{
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("NewPort"));
    const QString portDetail = QStringLiteral("port=") + rtrimmed(mode) + QStringLiteral(", ");
    if (mode.size() <= 3) {
        err.setError(ErrOpenPort, portDetail + ds_SysErrorText(ENOENT));
        return -1;
    }

    const ModeName name = parseModeName(mode, *deviceMap());
    if (!name.ok) {
        err.setError(ErrOpenPort, portDetail + ds_SysErrorText(name.error));
        return -1;
    }
    if (trace::hasSwitch(QStringLiteral("/QXDebug")))
        trace::stop(QStringLiteral("Opening Port : ") + QString::number(name.preferredSlot) + QStringLiteral(" from  ") + name.path
                    + QStringLiteral(" Mode: ") + mode + QStringLiteral(" Parm: ") + name.path);

    auto device = std::make_shared<Device>();
    const QByteArray path = QFile::encodeName(name.path);
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the device from
    // becoming the controlling terminal, and O_CLOEXEC keeps started programs from holding the
    // port.
    device->fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device->fd < 0) {
        err.setError(ErrOpenPort, portDetail + ds_SysErrorText(errno));
        return -1;
    }
    // Exclusive: another open of the same device, in this process or another, is refused.
    if (::flock(device->fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before the close, which may change errno. A lock held elsewhere is reported as a
        // busy device.
        const int e = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(device->fd);
        // Otherwise the destructor would unlock and close a number that may by then belong to
        // another file.
        device->fd = -1;
        err.setError(ErrOpenPort, portDetail + ds_SysErrorText(e));
        return -1;
    }
#ifdef TIOCEXCL
    ::ioctl(device->fd, TIOCEXCL);
#endif

    // Negative sizes are refused for everything but LPT names; 0 is allowed and takes the default
    // below.
    if (!mode.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive) && (inputBufferSize < 0 || outputBufferSize < 0)) {
        err.setError(ErrSetBuffers, portDetail + QStringLiteral("Inb=") + QString::number(inputBufferSize) + QStringLiteral(", Outb=")
                                        + QString::number(outputBufferSize) + QStringLiteral(", ") + ds_SysErrorText(EINVAL));
        return -1;
    }
    if (inputBufferSize == 0) inputBufferSize = kDefaultBufferSize;
    if (outputBufferSize == 0) outputBufferSize = kDefaultBufferSize;
    // What arrived while nobody had the port open is not part of this reading.
    ::tcflush(device->fd, TCIFLUSH);

    PortHandle handle = -1;
    {
        // The block ends the lock before ResetPort is called: that function locks the same mutex,
        // which is not recursive, and would wait for ever.
        Table& t = table();
        std::lock_guard lock(t.mutex);
        int slot = 0;
        // COM3 gets slot 3 when it is free; otherwise the search takes the first free one from 1
        // upwards.
        if (!t.entries[name.preferredSlot].inUse) slot = name.preferredSlot;
        for (int i = 1; !slot && i <= kSlots; ++i)
            if (!t.entries[i].inUse) slot = i;
        if (!slot) {
            err.setError(ErrOpenPort, portDetail + ds_SysErrorText(EMFILE));
            return -1;
        }
        Slot& s = t.entries[slot];
        // Goes from the maximum back to 1 and not to 0. The first use of slot 1 gives generation 1
        // and so the handle 257.
        s.generation = s.generation >= kMaxGeneration ? 1 : s.generation + 1;
        s.device = device;
        s.inUse = true;
        s.owner = owner.id();
        s.inputBufferSize = inputBufferSize;
        s.outputBufferSize = outputBufferSize;
        s.commEvents = useCommEvents;
        s.portName = name.portName;
        s.path = name.path;
        s.notifier.clear();
        handle = makeHandle(slot, s.generation);
    }

    // Needs the slot filled above, as it looks the port up by owner and path. Its result is left
    // aside, since a device that refuses the settings still counts as open; it also sets the write
    // time-outs.
    ResetPort(owner, mode, true);

    if (useCommEvents) {
        const quint32 code = UseCommEvents(owner, handle);
        if (code != 0) {
            // A port whose monitoring cannot start is closed again, so that no slot is left behind.
            Table& t = table();
            std::lock_guard lock(t.mutex);
            if (const int slot = findSlot(t, owner.id(), handle)) freeSlot(t.entries[slot]);
            // The code has its top bit set, so it comes out negative and cannot be mistaken for a
            // handle.
            return static_cast<PortHandle>(code);
        }
    }
    return handle;
}

// Finds the port by the name in the mode text, not by a handle. Returns 1 when the device took the
// settings, and 0 when it refused them, the name is not valid or this owner has no such port open.
int ResetPort(PortOwner& owner, const QString& mode, bool strip)
{
    Q_UNUSED(strip);
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("ResetPort"));
    const ModeName name = parseModeName(mode, *deviceMap());
    if (!name.ok) return 0;

    std::shared_ptr<Device> device;
    LineSettings line;
    bool commEvents = false;
    int slot = 0;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        // The owner's port of that device (an exclusive open: there is at most one).
        for (int i = 1; i <= kSlots; ++i) {
            const Slot& s = t.entries[i];
            if (s.inUse && s.owner == owner.id() && s.path == name.path) {
                slot = i;
                break;
            }
        }
        if (!slot) return 0;
        device = t.entries[slot].device;
        line = t.entries[slot].line;
        commEvents = t.entries[slot].commEvents;
    }

    // Starts from the slot's present settings, so parts left out of the text stay. A text that is
    // not understood still gets the raw mode, with speed and format untouched.
    const bool lineValid = parseLineSettings(settingsText(mode), line);
    if (!lineValid) ds_Debug(QStringLiteral("ResetPort: settings not understood: ") + mode);
    const bool ok = applyLine(device->fd, line, lineValid);

    Table& t = table();
    std::lock_guard lock(t.mutex);
    Slot& s = t.entries[slot];
    // The lock was free while the device was being set, so the slot may have been closed or taken
    // again; only the same device gets the new values.
    if (s.inUse && s.device == device) {
        if (lineValid) s.line = line;
        // A write of 10 bytes may take 10 * 1000 + 1000 = 11000 ms. With comm events both are 0,
        // which WritePort reads as no limit at all.
        s.writeMultiplier = commEvents ? 0 : 1000;
        s.writeConstant = commEvents ? 0 : 1000;
    }
    return ok ? 1 : 0;
}

// The size of buffer is the room on offer and does not change; what was not received stays blank,
// and the result tells how many bytes are real. A bad handle gives -1, while a failed read gives 0
// with the error stored.
qint32 ReadPort(PortOwner& owner, PortHandle handle, QByteArray& buffer, qint32 count)
{
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("ReadPort"));
    // A count of 0 or less, or beyond the buffer, means the whole buffer.
    if (count <= 0 || count > buffer.size()) count = static_cast<qint32>(buffer.size());
    buffer.fill(' ');

    const Lookup l = lookup(owner, handle);
    if (!l.device) {
        err.setError(ErrReadFile, handleDetail(handle));
        return -1;
    }
    qint32 got = 0;
    if (count > 0) {
        for (;;) {
            const ssize_t r = ::read(l.device->fd, buffer.data(), static_cast<size_t>(count));
            if (r >= 0) {
                got = static_cast<qint32>(r);
                break;
            }
            if (errno == EINTR) continue;
            // An empty line is not an error; only other causes are stored.
            if (errno != EAGAIN && errno != EWOULDBLOCK) err.setError(ErrReadFile, ds_SysErrorText(errno));
            break;
        }
    }
    // The notifier switched itself off at its last report and is armed again only here. A caller
    // therefore has to read until it gets 0, or no further arrival is reported. The handle is
    // checked again because the port may have been closed since the lookup.
    if (got == 0 && l.commEvents) {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        if (findSlot(t, owner.id(), handle) == l.slot && t.entries[l.slot].notifier) t.entries[l.slot].notifier->setEnabled(true);
    }
    return got;
}

// Returns the bytes handed to the system, which may be fewer than asked for after a time-out or an
// error; -1 stands for a bad handle only.
qint32 WritePort(PortOwner& owner, PortHandle handle, const QByteArray& buffer, qint32 count)
{
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("WritePort"));
    // Without a count, trailing blanks are taken as padding and not sent: "ATZ   " sends 3 bytes.
    // An explicit count sends them.
    if (count <= 0) {
        qsizetype n = buffer.size();
        while (n > 0 && buffer[n - 1] == ' ') --n;
        count = static_cast<qint32>(n);
    }
    if (count > buffer.size()) count = static_cast<qint32>(buffer.size());

    const Lookup l = lookup(owner, handle);
    if (!l.device) {
        err.setError(ErrWriteFile, handleDetail(handle));
        return -1;
    }

    using Clock = std::chrono::steady_clock;
    const bool limited = l.writeMultiplier != 0 || l.writeConstant != 0;
    // One deadline for the whole call, not for each wait. The 64-bit product is needed: 1000 ms
    // for 3000000 bytes no longer fits 32 bits.
    const auto deadline = Clock::now() + std::chrono::milliseconds(qint64(l.writeMultiplier) * count + l.writeConstant);
    qint32 written = 0;
    while (written < count) {
        const ssize_t w = ::write(l.device->fd, buffer.constData() + written, static_cast<size_t>(count - written));
        if (w > 0) {
            written += static_cast<qint32>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            err.setError(ErrWriteFile, ds_SysErrorText(errno));
            break;
        }
        // -1 lets poll wait without end, which is the case with no time-outs set.
        int wait = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;  // the time-out: what went out is the result
            // At most one second at a time, which keeps the value within an int; the loop then
            // looks at the deadline again.
            wait = static_cast<int>(std::min<qint64>(left, 1000));
        }
        pollfd p {l.device->fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) {
            err.setError(ErrWriteFile, ds_SysErrorText(errno));
            break;
        }
        // A line that has failed or hung up makes poll return at once every time, so without this
        // exit the loop could spin.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            err.setError(ErrWriteFile, ds_SysErrorText(EIO));
            break;
        }
    }
    // Told only after the bytes are with the driver, so that the monitor does not find an empty
    // line before they arrive there.
    if (written > 0 && l.monitor) l.monitor->written();
    return written;
}

// Closes the same ports as the owner's destructor, but the owner stays usable and can open new
// ones.
void KillAllPorts(PortOwner& owner)
{
    owner.lastError().enterFunction(QStringLiteral("KillAllPorts"));
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (int i = 1; i <= kSlots; ++i)
        if (t.entries[i].inUse && t.entries[i].owner == owner.id()) freeSlot(t.entries[i]);
}

// A second close with the same handle finds no slot and returns false with an error.
bool ClosePort(PortOwner& owner, PortHandle handle)
{
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("ClosePort"));
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const int slot = findSlot(t, owner.id(), handle);
    if (!slot) {
        err.setError(ErrCloseHandle, handleDetail(handle));
        return false;
    }
    freeSlot(t.entries[slot]);
    return true;
}

int CdHigh(PortOwner& owner, PortHandle handle) { return modemLine(owner, handle, "CdHigh", TIOCM_CAR); }
int RingHigh(PortOwner& owner, PortHandle handle) { return modemLine(owner, handle, "RingHigh", TIOCM_RNG); }
int DsrHigh(PortOwner& owner, PortHandle handle) { return modemLine(owner, handle, "DsrHigh", TIOCM_DSR); }
int CtsHigh(PortOwner& owner, PortHandle handle) { return modemLine(owner, handle, "CtsHigh", TIOCM_CTS); }

// Returns 0 or the stored error code. Calling it again on the same port keeps the notifier, arms
// it and starts a new monitor.
quint32 UseCommEvents(PortOwner& owner, PortHandle handle)
{
    PortErrorState& err = owner.lastError();
    err.enterFunction(QStringLiteral("UseCommEvents"));
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const int slot = findSlot(t, owner.id(), handle);
    if (!slot) return err.setError(ErrSetCommMask, handleDetail(handle));
    // The notifier and the posted events both depend on Qt's event loop.
    if (!QCoreApplication::instance()) return err.setError(ErrSetCommMask, QStringLiteral("no event loop"));
    Slot& s = t.entries[slot];
    if (!s.notifier) {
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(s.device->fd), QSocketNotifier::Read);
        QPointer<QObject> receiver = owner.eventReceiver();
        // With the notifier as context the connection ends together with it, and the guarded
        // pointer skips the post when the receiver has been deleted.
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, receiver] {
            // One report per arrival: the next ReadPort that finds the port empty arms it again.
            notifier->setEnabled(false);
            if (receiver) QCoreApplication::postEvent(receiver, new QEvent(static_cast<QEvent::Type>(kEventCharsReceived)));
        });
        s.notifier = notifier;
    }
    s.notifier->setEnabled(true);
    // One monitor at a time on a device: a new one takes the place of the one before.
    s.monitor.reset();
    // The monitor takes the driver that is set at this moment; a later setCommDriver reaches only
    // monitors started after it.
    s.monitor = std::make_shared<CommMonitor>(s.device, t.driver, owner.eventReceiver());
    return 0;
}

void setCommDriver(std::shared_ptr<CommDriver> driver)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.driver = driver ? std::move(driver) : std::make_shared<SystemCommDriver>();
}

// The port stays open and the last error is left alone; a handle that is not valid is ignored.
void StopCommEvents(PortOwner& owner, PortHandle handle)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (const int slot = findSlot(t, owner.id(), handle)) stopNotifier(t.entries[slot]);
}

} // namespace odv::ports
