/*
 * Checks the texts and trace lines by which a failed port operation becomes known. Error codes go
 * straight through ds_GetErrorText, while one test makes a real NewPort fail and follows the error
 * into its owner's state and out again as text. The trace test sets switches as a command line
 * would, causes two lines and looks for them in a file or in the debugger callback. Switches,
 * callback and device map are shared by the whole process, so they have to be put back between
 * tests.
 */
#include "eventports/porterrors.h"
#include "eventports/serialport.h"
#include "eventports/trace.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace odv::ports;

class TestPortErrors : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void errorText_data();
    void errorText();
    void lastErrorOfAFailedOpen();
    void hex_data();
    void hex();
    void traceOutput_data();
    void traceOutput();
};

// Qt Test calls this after each test function and each data row. The debugger callback of
// traceOutput() refers to a local QByteArray of that function, so it must be gone before anything
// else traces.
void TestPortErrors::cleanup()
{
    trace::resetCommandLine();
    trace::resetOutputState();
    trace::setDebuggerOutput(nullptr);
}

void TestPortErrors::errorText_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no error") << 0u << "";
    QTest::newRow("open failed") << 0xA0000014u << "NewPort failed, Error opening port";
    QTest::newRow("first code") << 0xA0000001u << "ds_GetTempPath failed, TempPath is longer than 260 chars";
    QTest::newRow("last code") << 0xA0000058u << "ds_StatusGrip error";
    // One past the last code, 0xA0000058, so the upper bound of the table is tested from both
    // sides.
    QTest::newRow("above the table") << 0xA0000059u << "Unknown Sardek error code";
    QTest::newRow("library bit alone") << 0x20000000u << "Unknown Sardek error code";
    // The expected text is asked from strerror at run time, because its wording depends on the C
    // library and the locale.
    QTest::newRow("system code") << 5u << QString::fromLocal8Bit(std::strerror(5));
    QTest::newRow("system code without a text") << 0x12345u << "Unknown Sardek error code";
}

void TestPortErrors::errorText()
{
    QFETCH(quint32, code);
    QFETCH(QString, text);
    QCOMPARE(ds_GetErrorText(code, false), text);
}

// The text a caller shows after a failed open: code text, detail and the operation, and it stays
// with the owner whose call failed.
void TestPortErrors::lastErrorOfAFailedOpen()
{
    // COM3 leads into a folder that does not exist, so the open fails with ENOENT, whose text is
    // expected in the message below.
    auto map = std::make_shared<TableDeviceMap>();
    map->set(QStringLiteral("COM3"), QStringLiteral("/nonexistent-dir/tty"));
    setDeviceMap(map);
    PortOwner failing;
    PortOwner other;
    // Entering a function records its name but no error, so the text stays empty as long as the
    // code is 0.
    other.lastError().enterFunction(QStringLiteral("ReadPort"));
    QCOMPARE(ds_GetErrorText(other.lastError()), QString());

    QCOMPARE(NewPort(failing, QStringLiteral("COM3:9600,N,8,1")), -1);
    QCOMPARE(failing.lastError().code(), ErrOpenPort);
    QCOMPARE(ds_GetErrorText(failing.lastError()),
             QStringLiteral("NewPort failed, Error opening port, port=COM3:9600,N,8,1, ") + ds_SysErrorText(ENOENT) + QStringLiteral(", NewPort"));
    QCOMPARE(other.lastError().code(), 0u);

    // The next operation of the same owner clears it.
    KillAllPorts(failing);
    QCOMPARE(ds_GetErrorText(failing.lastError()), QString());
    // cleanup() does not touch the device map, so the test removes its own.
    setDeviceMap(nullptr);
}

void TestPortErrors::hex_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("hex");
    QTest::newRow("1000 in six") << 1000u << 6 << "0003E8";
    // 16777216 is 0x1000000, seven hex digits. It does not fit in six, so a # takes the first
    // place and the result keeps its width.
    QTest::newRow("too big for six") << 16777216u << 6 << "#00000";
    QTest::newRow("fits exactly") << 0xFFFFFFu << 6 << "FFFFFF";
    QTest::newRow("one digit") << 0u << 1 << "0";
    QTest::newRow("one digit too big") << 16u << 1 << "#";
    QTest::newRow("full width") << 0xA0000035u << 8 << "A0000035";
}

void TestPortErrors::hex()
{
    QFETCH(quint32, value);
    QFETCH(int, digits);
    QFETCH(QString, hex);
    QCOMPARE(ds_Hex(value, digits), hex);
}

void TestPortErrors::traceOutput_data()
{
    // A %1 in a switch stands for the path of the trace file, which traceOutput() fills in once
    // its temporary folder exists.
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("fileInMissingFolder");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<bool>("toDebugger");
    QTest::newRow("no switch: nothing") << QStringList{} << false << false << false;
    QTest::newRow("/debug without a file: debugger output") << QStringList{QStringLiteral("/debug")} << false << false << true;
    QTest::newRow("/debug with a file") << QStringList{QStringLiteral("/DEBUG"), QStringLiteral("DebugOutputFile=%1")} << false << true << false;
    QTest::newRow("file in a missing folder: debugger output")
        << QStringList{QStringLiteral("/debug"), QStringLiteral("DebugOutputFile=%1")} << true << false << true;
    QTest::newRow("a file but no /debug: nothing") << QStringList{QStringLiteral("DebugOutputFile=%1")} << false << false << false;
}

void TestPortErrors::traceOutput()
{
    QFETCH(QStringList, switches);
    QFETCH(bool, fileInMissingFolder);
    QFETCH(bool, toFile);
    QFETCH(bool, toDebugger);

    QTemporaryDir dir;
    // The folder "missing" is not created, so the trace file cannot be opened and the lines have
    // to go to the debugger callback.
    const QString file = dir.filePath(fileInMissingFolder ? QStringLiteral("missing/trace.log") : QStringLiteral("trace.log"));
    QStringList args{QStringLiteral("odvage")};
    for (const QString& s : switches) args << (s.contains(QLatin1String("%1")) ? s.arg(file) : s);
    trace::setCommandLine(args);
    QByteArray debugger;
    trace::setDebuggerOutput([&](const QByteArray& line) { debugger += line; });

    // The three trailing blanks are there to be dropped: both outputs are expected to hold " Port
    // opened", with one blank in front.
    ds_Debug(QStringLiteral("Port opened   "));
    PortErrorState state;
    state.enterFunction(QStringLiteral("ReadPort"));
    // Setting an error writes a trace line by itself, which is the second line expected below.
    state.setError(ErrReadFile, QStringLiteral("Input/output error"));

    QFile f(file);
    const bool haveFile = f.open(QIODevice::ReadOnly);
    QCOMPARE(haveFile, toFile);
    if (toFile) {
        // One line each: "hh:mm:ss:" with the hundredths without a leading zero, a blank, the line.
        const QByteArray content = f.readAll();
        static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{1,2} (.*)\\r\\n$"));
        const QList<QByteArray> lines = content.split('\n');
        QCOMPARE(lines.size(), 3);  // two lines and the empty rest
        // split() took the line feed away while the pattern ends in \r\n, so it is put back before
        // matching.
        const auto first = line.match(QString::fromLatin1(lines[0] + '\n'));
        const auto second = line.match(QString::fromLatin1(lines[1] + '\n'));
        QVERIFY2(first.hasMatch(), lines[0].constData());
        QVERIFY2(second.hasMatch(), lines[1].constData());
        QCOMPARE(first.captured(1), QStringLiteral(" Port opened"));
        QCOMPARE(second.captured(1), QStringLiteral(" ReadPort API call to ReadFile failed, Input/output error, ReadPort"));
    }
    // The debugger gets the lines without the time, so here they can be compared byte for byte.
    if (toDebugger)
        QCOMPARE(debugger, QByteArray(" Port opened\r\n ReadPort API call to ReadFile failed, Input/output error, ReadPort\r\n"));
    else
        QVERIFY(debugger.isEmpty());
}

QTEST_GUILESS_MAIN(TestPortErrors)
#include "tst_porterrors.moc"
