/*
 * Drives the serial port library against pseudo-terminals, so that no hardware is needed. init()
 * gives each test two fresh ones and maps COM1 and COM12 to their slave paths; the test opens the
 * slave through NewPort and plays the device on the master side. Handles belong to a PortOwner,
 * and the tests close what they opened before cleanup() counts the open ports. What a
 * pseudo-terminal cannot supply, line counters and a transmitter state, comes from a scripted
 * driver that the monitor's thread asks. Events arrive through Qt's event loop, so the tests have
 * to keep it running while they wait.
 */
#include "eventports/serialport.h"
#include "eventports/trace.h"
#include "tests/fixtures/pty.h"

#include <QtTest>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace odv::ports;

namespace {

using odv::test::Pty;

// Bytes written on the master side reach the slave's reader after a short hop; poll for them.
qint32 readWithin(PortOwner& owner, PortHandle h, QByteArray& buffer, qint32 count, int expected)
{
    // Tries up to 200 times, 5 ms apart, so about a second at the longest. The result is the count
    // of the last read and not a sum, which matches what the buffer then holds.
    qint32 n = 0;
    for (int i = 0; i < 200 && n < expected; ++i) {
        n = ReadPort(owner, h, buffer, count);
        if (n < expected) QTest::qWait(5);
    }
    return n;
}

// Counts the events a port posts. Posted events are delivered in the thread the receiver lives in,
// so the plain counters need no lock, but they move only while the test runs its event loop, as
// qWait and the QTRY macros do.
class RecordingReceiver : public QObject {
public:
    int charsReceived = 0;
    int transmitEmpty = 0;
    int linesChanged = 0;
    bool event(QEvent* e) override
    {
        // The port events are numbers outside the named values of QEvent::Type, hence the switch
        // over int.
        switch (int(e->type())) {
        case kEventCharsReceived: ++charsReceived; return true;
        case kEventTransmitEmpty: ++transmitEmpty; return true;
        case kEventLinesChanged: ++linesChanged; return true;
        default: return QObject::event(e);
        }
    }
};

// A port's driver as the test has it answer: counts it keeps and whether its transmitter is
// empty, or that it answers neither.
class ScriptedDriver : public CommDriver {
public:
    // Guards all the fields below: the monitor asks from its own thread while the test changes the
    // answers.
    std::mutex mutex;
    Counters counts;
    bool empty = true;
    // An errno value to return in place of an answer; 0 means that the call succeeds.
    int countersError = 0;
    int transmitterError = 0;
    // Counts the calls of counters(), failed ones included. A rising number tells a test that the
    // monitor is running, a steady one that it has ended.
    int asked = 0;

    int counters(int, Counters& out) override
    {
        std::lock_guard lock(mutex);
        ++asked;
        if (countersError) return countersError;
        out = counts;
        return 0;
    }
    int transmitterEmpty(int, bool& e) override
    {
        std::lock_guard lock(mutex);
        if (transmitterError) return transmitterError;
        e = empty;
        return 0;
    }
    // Runs f under the lock, so that several fields change as one step for the monitor. The mutex
    // is not recursive: f must not call change() or timesAsked().
    template <class F>
    void change(F f)
    {
        std::lock_guard lock(mutex);
        f();
    }
    int timesAsked()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
};

// The trace lines written while it lives (written from the monitor's thread as well).
struct TraceLines {
    std::mutex mutex;
    QStringList lines;
    TraceLines()
    {
        // "/debug" without an output file sends the lines to the debugger callback, which is set
        // next.
        trace::setCommandLine({QStringLiteral("odvage"), QStringLiteral("/debug")});
        trace::setDebuggerOutput([this](const QByteArray& line) {
            std::lock_guard lock(mutex);
            lines << QString::fromUtf8(line);
        });
    }
    ~TraceLines()
    {
        // The callback holds this object's address, so it has to be removed before the members go.
        trace::setDebuggerOutput(nullptr);
        trace::resetCommandLine();
    }
    // Hands out a copy made under the lock, so the caller can search it while the monitor goes on
    // writing.
    QStringList all()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openFromModeText_data();
    void openFromModeText();
    void lineSettings_data();
    void lineSettings();
    void refusedModes_data();
    void refusedModes();
    void openIsExclusive();
    void handlesAreCheckedAndNeverReused();
    void closingOneOwnersPortsLeavesOthersOpen();
    void readAndWriteCounts();
    void writeGivesUpAfterItsTimeOut();
    void modemLinesWithoutModemReadAsOn();
    void commEventsReportArrivals();
    void commEventsOfTheDriver();
    void commEventsWhereTheDriverAnswersNeither();
    void stopTextWithQXDebug();

private:
    // The lines behind COM1 and COM12, made anew for each data row, so that no bytes or settings
    // pass from one row to the next.
    std::unique_ptr<Pty> m_com1;
    std::unique_ptr<Pty> m_com12;
};

// Runs before each test function and each data row. The device map must be in place before a
// NewPort looks up its name.
void TestSerialPort::init()
{
    m_com1 = std::make_unique<Pty>();
    m_com12 = std::make_unique<Pty>();
    QVERIFY(!m_com1->slave.isEmpty() && !m_com12->slave.isEmpty());
    auto map = std::make_shared<TableDeviceMap>();
    map->set(QStringLiteral("COM1"), m_com1->slave);
    map->set(QStringLiteral("COM12"), m_com12->slave);
    // A mapped name whose device cannot exist, for the "device missing" row of
    // refusedModes_data().
    map->set(QStringLiteral("COM5"), QStringLiteral("/nonexistent-dir/ttyX"));
    setDeviceMap(map);
}

// The count comes first, while the lines still exist, so that a port left open is reported for the
// test that left it. The pseudo-terminals go last.
void TestSerialPort::cleanup()
{
    QCOMPARE(openPortCount(), 0);
    setDeviceMap(nullptr);
    trace::resetCommandLine();
    trace::setStopHandler(nullptr);
    m_com1.reset();
    m_com12.reset();
}

void TestSerialPort::openFromModeText_data()
{
    // A pseudo-terminal keeps eight data bits and no parity whatever it is asked; those are
    // checked on the parsed settings below.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("onCom12");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStopBits");
    // The speeds are termios constants such as B9600, because cfgetospeed() returns these and not
    // necessarily the rate as a number.
    QTest::newRow("COM1:9600,N,8,1") << "COM1:9600,N,8,1" << false << int(B9600) << false;
    QTest::newRow("letter case of COM ignored") << "Com1:4800,N,8,1" << false << int(B4800) << false;
    QTest::newRow("COM12 keeps both digits") << "COM12:19200,E,8,2" << true << int(B19200) << true;
    // modeText() supplies the mode here, so the row also shows that NewPort accepts what
    // modeText() builds.
    QTest::newRow("blank before a short rate") << modeText(QStringLiteral("COM1"), 300) << false << int(B300) << false;
    QTest::newRow("keyword form") << "COM1:baud=2400 parity=O data=8 stop=2" << false << int(B2400) << true;
    QTest::newRow("device path instead of a COM name") << "%1:1200,N,8,1" << false << int(B1200) << false;
}

void TestSerialPort::openFromModeText()
{
    QFETCH(QString, mode);
    QFETCH(bool, onCom12);
    QFETCH(int, speed);
    QFETCH(bool, twoStopBits);
    const Pty& line = onCom12 ? *m_com12 : *m_com1;
    // The path of the slave is new for each row, so the data row can hold just a place for it.
    if (mode.contains(QLatin1String("%1"))) mode = mode.arg(line.slave);

    PortOwner owner;
    const PortHandle h = NewPort(owner, mode);
    QVERIFY2(h > 0, qPrintable(ds_GetErrorText(owner.lastError())));
    QCOMPARE(owner.lastError().code(), 0u);

    const termios t = line.settings();
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStopBits);
    // Binary line without flow control; reads come back at once.
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));

    // Filled with x to show that a read which gets nothing still overwrites the whole buffer with
    // blanks.
    QByteArray buffer(8, 'x');
    QCOMPARE(ReadPort(owner, h, buffer, 0), 0);
    QCOMPARE(buffer, QByteArray(8, ' '));

    // Both directions reach the line the name maps to, bytes unchanged.
    QCOMPARE(WritePort(owner, h, QByteArray("\r\n\x00\xff", 4), 4), 4);
    QCOMPARE(line.receive(4), QByteArray("\r\n\x00\xff", 4));
    // Ten bytes go out but the buffer holds eight, so the read returns "=0012340" and leaves the
    // \r\n on the line.
    line.send(QByteArray("=0012340\r\n"));
    QCOMPARE(readWithin(owner, h, buffer, 0, 8), 8);
    QCOMPARE(buffer, QByteArray("=0012340"));
    KillAllPorts(owner);
}

void TestSerialPort::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QChar>("parity");
    QTest::addColumn<int>("dataBits");
    // Stop bits are counted in halves so that 1.5 stays a whole number: 1 is 2, 1.5 is 3 and 2 is
    // 4.
    QTest::addColumn<int>("stopHalves");
    // Starting from 1200,M,6,1.5 each time, so that what a text leaves out shows.
    QTest::newRow("all four") << "9600,N,8,1" << true << 9600 << QChar('N') << 8 << 2;
    QTest::newRow("blank before the rate") << " 300,E,7,2" << true << 300 << QChar('E') << 7 << 4;
    QTest::newRow("lower-case parity") << "19200,o,8,1" << true << 19200 << QChar('O') << 8 << 2;
    QTest::newRow("rate only") << "4800" << true << 4800 << QChar('M') << 6 << 3;
    // The parity is empty and the stop bits are absent; both keep their starting values M and 3,
    // while the rate and the data bits change.
    QTest::newRow("empty items keep their value") << "2400,,7" << true << 2400 << QChar('M') << 7 << 3;
    QTest::newRow("keywords") << "baud=57600 parity=S data=5 stop=1.5" << true << 57600 << QChar('S') << 5 << 3;
    // The rate 9600 is good and stands before the bad parity, yet 1200 is expected: a refused text
    // changes nothing, not even the items already read.
    QTest::newRow("bad parity") << "9600,X,8,1" << false << 1200 << QChar('M') << 6 << 3;
    QTest::newRow("nine data bits") << "9600,N,9,1" << false << 1200 << QChar('M') << 6 << 3;
    QTest::newRow("three stop bits") << "9600,N,8,3" << false << 1200 << QChar('M') << 6 << 3;
    QTest::newRow("not a rate") << "fast,N,8,1" << false << 1200 << QChar('M') << 6 << 3;
    QTest::newRow("empty") << "" << false << 1200 << QChar('M') << 6 << 3;
}

void TestSerialPort::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, baud);
    QFETCH(QChar, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopHalves);
    LineSettings line {1200, 'M', 6, 3};
    // The parser changes the settings in place, so both its result and the whole record are
    // compared, for refused texts as well.
    QCOMPARE(parseLineSettings(text, line), ok);
    QCOMPARE(line, (LineSettings {baud, parity.toLatin1(), dataBits, stopHalves}));
}

void TestSerialPort::refusedModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint32>("inputBuffer");
    QTest::addColumn<quint32>("code");
    QTest::newRow("no colon") << "COM1" << 512 << ErrOpenPort;
    QTest::newRow("three characters") << "COM" << 512 << ErrOpenPort;
    QTest::newRow("four-digit port") << "COM1234:9600,N,8,1" << 512 << ErrOpenPort;
    QTest::newRow("COM0") << "COM0:9600,N,8,1" << 512 << ErrOpenPort;
    // 255 is the highest port number with a default device, so 256 is the first one refused.
    QTest::newRow("COM256") << "COM256:9600,N,8,1" << 512 << ErrOpenPort;
    QTest::newRow("letters for the number") << "COMX:9600,N,8,1" << 512 << ErrOpenPort;
    QTest::newRow("no name before the colon") << ":9600,N,8,1" << 512 << ErrOpenPort;
    QTest::newRow("device missing") << "COM5:9600,N,8,1" << 512 << ErrOpenPort;
    QTest::newRow("unknown name without a device") << "LPT7:9600,N,8,1" << 512 << ErrOpenPort;
    // The name and the mode are good here, so the refusal comes from the buffer size alone and has
    // a code of its own.
    QTest::newRow("negative buffer size") << "COM1:9600,N,8,1" << -1 << ErrSetBuffers;
}

void TestSerialPort::refusedModes()
{
    QFETCH(QString, mode);
    QFETCH(qint32, inputBuffer);
    QFETCH(quint32, code);
    PortOwner owner;
    QCOMPARE(NewPort(owner, mode, inputBuffer), -1);
    QCOMPARE(owner.lastError().code(), code);
    // The detail repeats the mode text as it was given, even where no port name could be taken
    // from it.
    QVERIFY(owner.lastError().detail().startsWith(QStringLiteral("port=") + mode));
    QCOMPARE(owner.lastError().function(), QStringLiteral("NewPort"));
    // A refused open must leave nothing behind. The negative buffer size matters here, since its
    // port name leads to a device that exists.
    QCOMPARE(openPortCount(), 0);
}

void TestSerialPort::openIsExclusive()
{
    PortOwner first;
    PortOwner second;
    const PortHandle h = NewPort(first, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h > 0);
    // Neither the same owner nor another one gets the device while it is open.
    QCOMPARE(NewPort(first, QStringLiteral("COM1:9600,N,8,1")), -1);
    QCOMPARE(first.lastError().code(), ErrOpenPort);
    QCOMPARE(NewPort(second, QStringLiteral("COM1:9600,N,8,1")), -1);
    // The system's text for EBUSY ends the detail, which tells a device in use from one that is
    // missing, though both have the code ErrOpenPort.
    QVERIFY(second.lastError().detail().endsWith(ds_SysErrorText(EBUSY)));
    // The same device under its path is the same device.
    QCOMPARE(NewPort(second, m_com1->slave + QStringLiteral(":9600,N,8,1")), -1);

    // Closing through the owner that has the port frees the device, and the second owner then gets
    // it.
    QVERIFY(ClosePort(first, h));
    const PortHandle h2 = NewPort(second, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h2 > 0);
    KillAllPorts(second);
}

void TestSerialPort::handlesAreCheckedAndNeverReused()
{
    PortOwner owner;
    QByteArray buffer(4, ' ');
    // Zero, negative, small and very large numbers while no port is open: each must be refused
    // with an error and must not reach a slot. Reading and writing report different codes, so both
    // are checked for each handle.
    for (const PortHandle bad : {0, -1, 1, 255, 12345, 0x7FFFFFFF}) {
        QCOMPARE(ReadPort(owner, bad, buffer, 0), -1);
        QCOMPARE(owner.lastError().code(), ErrReadFile);
        QCOMPARE(WritePort(owner, bad, QByteArray("x"), 1), -1);
        QCOMPARE(owner.lastError().code(), ErrWriteFile);
        QVERIFY(!ClosePort(owner, bad));
    }

    const PortHandle old = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(old > 0);
    QVERIFY(ClosePort(owner, old));
    // The number was good a moment ago; after ClosePort it is treated like one that never existed.
    QCOMPARE(ReadPort(owner, old, buffer, 0), -1);
    QCOMPARE(WritePort(owner, old, QByteArray("x"), 1), -1);
    QVERIFY(!ClosePort(owner, old));

    // The same port opened again in the same slot gets a new handle; the old one stays refused.
    const PortHandle fresh = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(fresh > 0);
    QVERIFY(fresh != old);
    QCOMPARE(WritePort(owner, old, QByteArray("old"), 3), -1);
    // The line receives "new" and nothing of "old", so the refused write did not reach the port
    // that now has the device.
    QCOMPARE(WritePort(owner, fresh, QByteArray("new"), 3), 3);
    QCOMPARE(m_com1->receive(3), QByteArray("new"));

    // Another owner holding a copy of the handle cannot use it.
    PortOwner stranger;
    QCOMPARE(WritePort(stranger, fresh, QByteArray("x"), 1), -1);
    QVERIFY(!ClosePort(stranger, fresh));
    // The stranger's ClosePort was refused, so the port is still open and still counted for its
    // real owner.
    QCOMPARE(openPortCount(&owner), 1);
    KillAllPorts(owner);
}

void TestSerialPort::closingOneOwnersPortsLeavesOthersOpen()
{
    // Held by pointer so that the test can end this owner while the other one lives on.
    auto weighingForm = std::make_unique<PortOwner>();
    PortOwner captureWindow;
    const PortHandle scale = NewPort(*weighingForm, QStringLiteral("COM1:9600,N,8,1"));
    const PortHandle capture = NewPort(captureWindow, QStringLiteral("COM12:4800,N,8,1"));
    QVERIFY(scale > 0 && capture > 0);

    KillAllPorts(captureWindow);
    QCOMPARE(openPortCount(&captureWindow), 0);
    QCOMPARE(WritePort(captureWindow, capture, QByteArray("x"), 1), -1);
    QCOMPARE(WritePort(*weighingForm, scale, QByteArray("ok"), 2), 2);
    QCOMPARE(m_com1->receive(2), QByteArray("ok"));

    KillAllPorts(captureWindow);  // nothing left to close: nothing happens
    QCOMPARE(openPortCount(weighingForm.get()), 1);

    // An owner that ends takes its ports with it.
    weighingForm.reset();
    QCOMPARE(openPortCount(), 0);
}

void TestSerialPort::readAndWriteCounts()
{
    PortOwner owner;
    const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h > 0);

    // Count 0 reads up to the buffer's length; the rest waits for the next read.
    m_com1->send(QByteArray(30, 'a'));
    QByteArray buffer(20, '?');
    QCOMPARE(readWithin(owner, h, buffer, 0, 20), 20);
    QCOMPARE(buffer, QByteArray(20, 'a'));
    QCOMPARE(readWithin(owner, h, buffer, 5, 5), 5);
    // The buffer keeps its length of 20 when fewer bytes are read; the places after them are
    // filled with blanks, not left with old data.
    QCOMPARE(buffer, QByteArray(5, 'a') + QByteArray(15, ' '));
    QCOMPARE(readWithin(owner, h, buffer, 0, 5), 5);
    // An empty line gives 0 and no error, unlike the -1 for a bad handle.
    QCOMPARE(ReadPort(owner, h, buffer, 0), 0);
    QCOMPARE(buffer, QByteArray(20, ' '));
    QCOMPARE(owner.lastError().code(), 0u);

    // Count 0 writes the text without its trailing blanks; a count beyond the buffer is cut to it.
    QCOMPARE(WritePort(owner, h, QByteArray("abc      "), 0), 3);
    QCOMPARE(WritePort(owner, h, QByteArray("de"), 50), 2);
    QCOMPARE(m_com1->receive(5), QByteArray("abcde"));
    KillAllPorts(owner);
}

// Nobody drains the line: a write must come back after its time-out with what went through,
// not hang.
void TestSerialPort::writeGivesUpAfterItsTimeOut()
{
    PortOwner owner;
    const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h > 0);
    // One byte at a time makes each result plain: 1 went through, 0 timed out. A larger chunk
    // could go through in part.
    const QByteArray chunk(1, 'z');
    int accepted = 0;
    qint32 last = 1;
    // The 4 MiB limit ends the loop on a line that never fills up; the check for 0 below then
    // fails instead of the test running on.
    while (last == 1 && accepted < 4 * 1024 * 1024) {
        last = WritePort(owner, h, chunk, 1);
        accepted += last;
    }
    // A time-out is no error: the result is 0, not -1, and the owner's code stays 0.
    QCOMPARE(last, 0);
    QVERIFY(accepted > 0);
    QCOMPARE(owner.lastError().code(), 0u);
    KillAllPorts(owner);
}

void TestSerialPort::modemLinesWithoutModemReadAsOn()
{
    PortOwner owner;
    const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h > 0);
    // The open pseudo-terminal has no modem lines, and 0 and 4711 are no open ports. All of them
    // read as 1, so a caller cannot tell "on" from "not known" by this result.
    for (const PortHandle handle : {h, PortHandle(0), PortHandle(4711)}) {
        QCOMPARE(CdHigh(owner, handle), 1);
        QCOMPARE(RingHigh(owner, handle), 1);
        QCOMPARE(DsrHigh(owner, handle), 1);
        QCOMPARE(CtsHigh(owner, handle), 1);
    }
    QCOMPARE(owner.lastError().function(), QStringLiteral("CtsHigh"));
    KillAllPorts(owner);
}

void TestSerialPort::commEventsReportArrivals()
{
    PortOwner owner;
    RecordingReceiver receiver;
    // Set before the port opens, so that the monitor has a receiver from its first event on.
    owner.setEventReceiver(&receiver);
    // The last argument starts the monitor together with the port; commEventsOfTheDriver() does it
    // separately with UseCommEvents.
    const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"), kDefaultBufferSize, kDefaultBufferSize, true);
    QVERIFY2(h > 0, qPrintable(ds_GetErrorText(owner.lastError())));

    m_com1->send("=0012340");
    QTRY_COMPARE(receiver.charsReceived, 1);
    // Reported once until the reader has emptied the port.
    m_com1->send("=0012340");
    QTest::qWait(50);
    QCOMPARE(receiver.charsReceived, 1);
    QByteArray buffer(64, ' ');
    // Both texts, 8 bytes each, are still unread, although just one event told of them.
    QCOMPARE(readWithin(owner, h, buffer, 0, 16), 16);
    // The 0 shows that the port is empty, the state from which the next arrival is reported again.
    QCOMPARE(ReadPort(owner, h, buffer, 0), 0);
    m_com1->send("=0000100");
    QTRY_COMPARE(receiver.charsReceived, 2);
    KillAllPorts(owner);
}

// Where the driver keeps counts and knows its transmitter: a change of a modem line, a break or a
// line error posts 6883 once; what was written posts 6881 once it has all gone, and not again
// until the next write; nothing is posted while nothing changes, and nothing after StopCommEvents.
void TestSerialPort::commEventsOfTheDriver()
{
    auto driver = std::make_shared<ScriptedDriver>();
    // The driver serves the whole process and cleanup() does not reset it, so the test sets
    // nullptr at its end.
    setCommDriver(driver);
    PortOwner owner;
    RecordingReceiver receiver;
    owner.setEventReceiver(&receiver);
    const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"));
    QVERIFY(h > 0);
    QCOMPARE(UseCommEvents(owner, h), 0u);
    QCOMPARE(owner.lastError().code(), 0u);
    // Several rounds of asking without an event show that the first counts are taken as the
    // starting point and not reported as a change.
    QTRY_VERIFY(driver->timesAsked() > 3);
    QTest::qWait(30);
    QCOMPARE(receiver.linesChanged, 0);
    QCOMPARE(receiver.transmitEmpty, 0);

    using C = CommDriver::Counters;
    // Pointers to members let one loop raise each counter on its own, so a counter the monitor
    // ignored would be named by its text.
    const std::pair<const char*, quint32 C::*> changes[] = {
        {"CTS", &C::cts}, {"DSR", &C::dsr}, {"ring", &C::ring}, {"carrier", &C::carrier}, {"break", &C::breaks},
        {"frame error", &C::frameErrors}, {"parity error", &C::parityErrors}, {"overrun", &C::overruns},
        {"buffer overrun", &C::bufferOverruns}};
    int expected = 0;
    for (const auto& [what, count] : changes) {
        // A structured binding cannot be captured by reference before C++20, so count gets a copy
        // of its own.
        driver->change([&, count = count] { ++(driver->counts.*count); });
        ++expected;
        QTRY_COMPARE_WITH_TIMEOUT(receiver.linesChanged, expected, 2000);
        // QTRY_COMPARE stops as soon as the number is right; the further wait gives a second,
        // unwanted event time to arrive.
        QTest::qWait(30);
        QVERIFY2(receiver.linesChanged == expected, what);
    }

    // Written while the transmitter still holds bytes: reported once it is empty.
    driver->change([&] { driver->empty = false; });
    QCOMPARE(WritePort(owner, h, QByteArray("=0012340")), 8);
    QTest::qWait(50);
    QCOMPARE(receiver.transmitEmpty, 0);
    driver->change([&] { driver->empty = true; });
    QTRY_COMPARE(receiver.transmitEmpty, 1);
    QTest::qWait(50);
    QCOMPARE(receiver.transmitEmpty, 1);
    QCOMPARE(WritePort(owner, h, QByteArray("=0012340")), 8);
    QTRY_COMPARE(receiver.transmitEmpty, 2);
    QCOMPARE(receiver.linesChanged, expected);

    StopCommEvents(owner, h);
    // This change and the write after it would each post an event if the monitor were still
    // running.
    driver->change([&] { ++driver->counts.cts; });
    QCOMPARE(WritePort(owner, h, QByteArray("x")), 1);
    QTest::qWait(50);
    QCOMPARE(receiver.linesChanged, expected);
    QCOMPARE(receiver.transmitEmpty, 2);
    KillAllPorts(owner);
    setCommDriver(nullptr);
}

// A pseudo-terminal keeps no counts and cannot tell whether its transmitter is empty: the
// monitor has nothing to wait for and records 0xA000002A as its own error (traced with
// "/debug"); the owner's last error stays clear and arrivals are still reported. A driver that
// fails later, while the monitor waits, ends the monitor the same way.
void TestSerialPort::commEventsWhereTheDriverAnswersNeither()
{
    // The library's own text for the code serves as the filter on the trace lines, so the test
    // does not repeat its wording.
    const QString failed = libraryErrorText(ErrWaitCommEvent);
    QVERIFY(!failed.isEmpty());
    {
        // Declared before the owner and so destroyed after it: a line traced while the port closes
        // still finds the list.
        TraceLines traced;
        PortOwner owner;
        RecordingReceiver receiver;
        owner.setEventReceiver(&receiver);
        const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"), kDefaultBufferSize, kDefaultBufferSize, true);
        QVERIFY(h > 0);
        // The monitor's failure is its own. The open has succeeded, and its caller must not find
        // an error left by another thread.
        QCOMPARE(owner.lastError().code(), 0u);
        QTRY_VERIFY(!traced.all().filter(failed).isEmpty());
        const QString line = traced.all().filter(failed).front();
        QVERIFY2(line.contains(QStringLiteral("MonitorCommEvents")), qPrintable(line));
        // Either errno is accepted, since it is the system that decides how it refuses the request
        // on a pseudo-terminal.
        QVERIFY2(line.contains(ds_SysErrorText(ENOTTY)) || line.contains(ds_SysErrorText(EINVAL)), qPrintable(line));
        m_com1->send("=0012340");
        QTRY_COMPARE(receiver.charsReceived, 1);
        QCOMPARE(receiver.linesChanged, 0);
        KillAllPorts(owner);
    }
    {
        auto driver = std::make_shared<ScriptedDriver>();
        setCommDriver(driver);
        TraceLines traced;
        PortOwner owner;
        RecordingReceiver receiver;
        owner.setEventReceiver(&receiver);
        const PortHandle h = NewPort(owner, QStringLiteral("COM1:9600,N,8,1"), kDefaultBufferSize, kDefaultBufferSize, true);
        QVERIFY(h > 0);
        QTRY_VERIFY(driver->timesAsked() > 2);
        QVERIFY(traced.all().filter(failed).isEmpty());
        // The error and the raised count appear in one step. The driver returns the error before
        // it copies the counts, so the DSR change must not be reported.
        driver->change([&] {
            driver->countersError = EIO;
            ++driver->counts.dsr;
        });
        QTRY_VERIFY(!traced.all().filter(failed).isEmpty());
        QVERIFY(traced.all().filter(failed).front().contains(ds_SysErrorText(EIO)));
        // Read after the failure was traced. If the number stays the same for 50 ms, the monitor
        // has stopped asking.
        const int asked = driver->timesAsked();
        QTest::qWait(50);
        QCOMPARE(driver->timesAsked(), asked);
        QCOMPARE(receiver.linesChanged, 0);
        KillAllPorts(owner);
        setCommDriver(nullptr);
    }
}

void TestSerialPort::stopTextWithQXDebug()
{
    trace::setCommandLine({QStringLiteral("odvage"), QStringLiteral("/QXDebug")});
    QStringList stops;
    trace::setStopHandler([&](const QString& text) { stops << text; });
    PortOwner owner;
    QVERIFY(NewPort(owner, QStringLiteral("COM12:9600,N,8,1")) > 0);
    // arg() replaces every %1, so the path of the slave is expected in both places, after "from"
    // and after "Parm:".
    QCOMPARE(stops, QStringList{QStringLiteral("Opening Port : 12 from  %1 Mode: COM12:9600,N,8,1 Parm: %1").arg(m_com12->slave)});
    KillAllPorts(owner);
}

// A QCoreApplication is enough to deliver the posted events, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
