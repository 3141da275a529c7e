#pragma once
// Serial ports over POSIX termios.
//
// A port is opened from a mode text such as "COM1:9600,N,8,1": the port name before the colon
// (mapped to a device file through the DeviceMap, see devicemap.h), then baud rate, parity letter,
// data bits and stop bits. Every open port sits in a process-wide table of 255 slots.
//
// What differs from a plain port table, on purpose:
// - Handles are opaque and checked: a handle carries its slot and a generation number, so a
//   closed or unknown handle is refused by every operation and a slot that is filled again gives
//   a new handle; an old copy of a handle never reaches the port that replaced it.
// - Every port has an owner, the PortOwner of the procedure (context) that opened it. Only the
//   owner reads, writes, resets and closes it; KillAllPorts closes the calling owner's ports only,
//   so closing one window's port leaves another window's port open.
// - A device is opened exclusively (flock, plus TIOCEXCL where the driver has it), also within one
//   process; a second open of the same device fails like a busy port.
// - The last error belongs to the owner, not to a thread.
//
// Reads never wait: they return at once with what has arrived. A write may take up to
// 1000 ms per byte plus 1000 ms and returns the number of bytes that went out by then.
// Nothing is thrown and nothing is shown; failures leave a code and a detail in the owner's
// PortErrorState (porterrors.h).

#include "eventports/devicemap.h"
#include "eventports/porterrors.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace odv::ports {

using PortHandle = qint32;  // 1 or more; negative values report a failed open

constexpr qint32 kDefaultBufferSize = 512;

// Events posted to an owner's event receiver by a port opened with comm events.
constexpr int kEventTransmitEmpty = 6881;   // what was written has left the port
constexpr int kEventCharsReceived = 6882;
constexpr int kEventLinesChanged = 6883;    // CTS, DSR, ring or carrier changed, a break, a line error

// The calling procedure's identity towards the port table and its last error. Destroying the
// owner closes the ports it still holds.
class PortOwner {
public:
    PortOwner();
    ~PortOwner();
    PortOwner(const PortOwner&) = delete;
    PortOwner& operator=(const PortOwner&) = delete;

    quint64 id() const { return m_id; }
    PortErrorState& lastError() { return m_errors; }
    const PortErrorState& lastError() const { return m_errors; }

    // Where "characters received" events go for the owner's ports opened with comm events.
    void setEventReceiver(QObject* receiver) { m_receiver = receiver; }
    QObject* eventReceiver() const { return m_receiver; }

private:
    quint64 m_id;
    PortErrorState m_errors;
    QPointer<QObject> m_receiver;
};

// Opens the port of the mode text. Returns its handle, or -1 (error 0xA0000014 when the device
// cannot be opened or is held by someone else, 0xA0000015 for a negative buffer size). With comm
// events, a failure to start the monitoring returns that error code (negative) and closes the port.
PortHandle NewPort(PortOwner& owner, const QString& mode, qint32 inputBufferSize = kDefaultBufferSize,
                   qint32 outputBufferSize = kDefaultBufferSize, bool useCommEvents = false);

// Applies the settings of the mode text to the owner's open port of that name: raw (binary)
// line, DTR and RTS on, no flow control, reads that return at once, the write time-outs. Settings
// the system cannot apply are skipped. Returns 1 when the time-outs were set, else 0.
int ResetPort(PortOwner& owner, const QString& mode, bool strip = true);

// Fills the buffer with blanks, then reads up to count bytes (0: the buffer's whole length) into
// its start. Returns the number read; 0 when nothing has arrived or the read failed (the error is
// then recorded); -1 for a closed, unknown or foreign handle.
qint32 ReadPort(PortOwner& owner, PortHandle handle, QByteArray& buffer, qint32 count = 0);

// Writes count bytes from the start of the buffer (0: its length without trailing blanks).
// Returns the number written before the time-out or a failure; -1 for a refused handle.
qint32 WritePort(PortOwner& owner, PortHandle handle, const QByteArray& buffer, qint32 count = 0);

// Closes every port of this owner.
void KillAllPorts(PortOwner& owner);

// Closes one port of this owner; false (error 0xA0000034) for a refused handle.
bool ClosePort(PortOwner& owner, PortHandle handle);

// Modem input lines: 1 when on, else 0. A line whose state cannot be read (a refused handle, a
// device without modem lines) reads as on.
int CdHigh(PortOwner& owner, PortHandle handle);
int RingHigh(PortOwner& owner, PortHandle handle);
int DsrHigh(PortOwner& owner, PortHandle handle);
int CtsHigh(PortOwner& owner, PortHandle handle);

// Comm events: when characters arrive on the port, kEventCharsReceived is posted once to the
// owner's event receiver; a ReadPort that finds nothing arms it again. Needs an event loop on the
// calling thread. Returns 0 or 0xA0000029.
//
// A monitor of its own, on a thread of its own, asks the port's driver every 10 ms for what it
// counts and posts, where the driver reports them: kEventLinesChanged when a modem input line
// changed, a break arrived or a frame, parity or overrun error was counted since it last asked
// (the driver's counters, which the kernel's wait for a line change compares too; a wait would
// neither wake for a break or an error nor end when the port closes), and kEventTransmitEmpty once
// everything written since it last said so has left the port (nothing queued, the transmitter's
// shift register empty). A driver that reports neither (a pseudo-terminal) gives the monitor
// nothing to wait for: it records 0xA000002A as its own last error, traced with "/debug", and
// ends; the owner's last error and the arrivals' events are not touched. StopCommEvents, closing
// the port and a second UseCommEvents on it end the monitor.
quint32 UseCommEvents(PortOwner& owner, PortHandle handle);
void StopCommEvents(PortOwner& owner, PortHandle handle);

// What the comm-events monitor asks a port's driver. The system's answers by default; tests put
// answers of their own in its place (before UseCommEvents; a monitor keeps the one it started with).
class CommDriver {
public:
    // Running counts of the driver: changes of each modem input line, breaks and line errors.
    struct Counters {
        quint32 cts = 0, dsr = 0, ring = 0, carrier = 0;
        quint32 breaks = 0, frameErrors = 0, parityErrors = 0, overruns = 0, bufferOverruns = 0;
        bool operator==(const Counters&) const = default;
    };
    virtual ~CommDriver() = default;
    // 0, or the system's error number when the driver keeps no such counts.
    virtual int counters(int fd, Counters& out) = 0;
    // Whether nothing written is left to go out: 0, or the error number when it cannot tell.
    virtual int transmitterEmpty(int fd, bool& empty) = 0;
};
void setCommDriver(std::shared_ptr<CommDriver> driver);   // nullptr: the system's again

// The device map used by every open; the default maps COMn to /dev/ttyS(n-1).
void setDeviceMap(std::shared_ptr<const DeviceMap> map);
std::shared_ptr<const DeviceMap> deviceMap();

// How many ports are open, of one owner or (nullptr) of the whole process.
int openPortCount(const PortOwner* owner = nullptr);

// Line settings as a mode text gives them.
struct LineSettings {
    qint32 baud = 9600;
    char parity = 'N';     // N E O M S
    int dataBits = 8;      // 5 to 8
    int stopHalves = 2;    // stop bits times two: 2, 3 (one and a half) or 4
    bool operator==(const LineSettings&) const = default;
};

// Reads the settings part of a mode text into `line`, in either form:
//   9600,N,8,1                                (later items may be left out or empty)
//   baud=9600 parity=N data=8 stop=1
// Items left out keep their value; a text that cannot be read leaves `line` as it was and gives false.
bool parseLineSettings(const QString& text, LineSettings& line);

// The mode text of a port at a baud rate with no parity, 8 data bits and 1 stop bit: the name, a
// colon, the rate right-aligned in four positions (five from 10000 on) and ",N,8,1".
QString modeText(const QString& portName, qint32 baudRate);

} // namespace odv::ports
