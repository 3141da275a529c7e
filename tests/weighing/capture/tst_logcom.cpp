// The serial capture window over a real pseudo-terminal: the test plays the device on the master
// side, the window opens the slave through the COM-name map, as the operator does.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "eventports/trace.h"
#include "platform/errors/dialogsink.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "weighing/capture/logcom.h"
#include "weighing/weighing.h"
#include "tests/fixtures/pty.h"

using namespace odv;
using namespace odv::ui;
using namespace odv::weighing;

// Lets Answer be the type of a test-data column; failedOpenShowsTheStopBox stores it with
// addColumn and reads it back with QFETCH.
Q_DECLARE_METATYPE(odv::Answer)

namespace {

constexpr int kWait = 20000;  // generous: conditions, not durations, are what is tested

using odv::test::Pty;

// The map is shared by the whole process, so what one test sets here would still be there in the
// next; cleanup() takes it out again.
void mapPorts(const QMap<QString, QString>& entries)
{
    ports::setDeviceMap(std::make_shared<ports::TableDeviceMap>(entries));
}

// One capture window in a context of its own, as the frame starts it.
struct Window {
    // The order of these three members matters: they are initialised from top to bottom, and the
    // call needs both the context and the window.
    Context ctx;
    // A QPointer, because the window can be deleted once it has closed; it then reads as null,
    // which is why the code below tests w before using it.
    QPointer<LogCom> w = new LogCom(ctx);
    // Becomes ready when the window has ended. Tests that close the window by some other way than
    // the destructor wait on this.
    QCoro::Task<uint8_t> task = ctx.call(w);
    ~Window()
    {
        // A test may have closed the window already, so Close is clicked just when it is still
        // running. The wait follows in both cases, so the call has ended before ctx is destroyed.
        if (w && !w->isFinished()) w->closeButton()->click();
        QCoro::waitFor(task);
    }
    // "Snimi komunikaciju": true when the port opened.
    bool openPort()
    {
        // A click rather than a direct call, so the test goes the operator's way. A failed open
        // can end the window during the click, hence the null and finished tests before the handle
        // is read.
        QTest::mouseClick(w->openButton(), Qt::LeftButton);
        return w && !w->isFinished() && w->portHandle() > 0;
    }
    QByteArray taken() const { return w->currentLine(); }
    // Every byte the window has taken: the logged lines and the current line.
    qsizetype bytesTaken() const { return qsizetype(w->loggedLines()) * LogCom::kLineLength + w->currentLine().size(); }
};

// Reads the log as it is on disk at this moment, also while the window is open. A missing file and
// an empty one both give an empty list, so a test that cares about the difference must check for
// the file itself.
QList<QByteArray> logLines(const QString& folder)
{
    QFile f(folder + QStringLiteral("/XXLOG"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting "a\r\nb\r\n" at the newline leaves an empty piece after the last one; it is no
    // line of the log. Empty lines further up are kept.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines) l.chop(l.endsWith('\r') ? 1 : 0);
    return lines;
}

// Reads the settings back from the controls as one text, for example "1|4800|N|8|1". A radio group
// with no button checked, or with two, makes the text shorter or longer, so comparing it also
// checks that each group has exactly one choice.
QString settingsOf(const LogCom& w)
{
    QStringList s;
    s << QString::number(w.portBox()->value()) << w.baudBox()->currentText();
    for (char p : {'N', 'E', 'O'})
        if (w.parityButton(p)->isChecked()) s << QString(QLatin1Char(p));
    for (int b : {7, 8})
        if (w.dataBitsButton(b)->isChecked()) s << QString::number(b);
    for (int b : {1, 2})
        if (w.stopBitsButton(b)->isChecked()) s << QString::number(b);
    return s.join(QLatin1Char('|'));
}

// Joins the keys in the order the ini file object lists them, so a comparison covers their names,
// number and order as well as the values.
QString iniSettings(const QString& folder)
{
    const IniFile ini(captureSettingsPath(folder));
    QStringList out;
    for (const QString& key : ini.keys(QStringLiteral("Comport Settings")))
        out << key + QLatin1Char('=') + ini.value(QStringLiteral("Comport Settings"), key);
    return out.join(QLatin1Char('|'));
}

} // namespace

// Each test starts from a fresh folder, ini file and environment, made by init() and taken down by
// cleanup(), while the two pseudo-terminals live as long as the test object. A test sends bytes
// through m_com1 or m_com8, the window takes them from the mapped port on its ticks, and the test
// then compares the window's fields with the XXLOG file. Settings go the same way through the
// controls and the settings file. Whatever a test opens it must also close, because cleanup() ends
// by checking that no port is left open.
class TestLogCom : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and, for a test with data, before every row, so
    // rows cannot see each other's log or settings.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        // Emptied first, so that a field not set below has its default and not a value from an
        // earlier test.
        environment() = Environment{};
        environment().folder = m_dir->path();
        environment().dictionary = &dictionary();
        // The environment gets a bare pointer and m_ini stays the owner, so the environment has to
        // be emptied before m_ini is released.
        environment().ini = m_ini.get();
        environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
        QVERIFY(!m_com1.slave.isEmpty() && !m_com8.slave.isEmpty());
        // COM5 leads to a path that does not exist; failedOpenShowsTheStopBox uses it to make the
        // open fail.
        mapPorts({{QStringLiteral("COM1"), m_com1.slave}, {QStringLiteral("COM8"), m_com8.slave},
                  {QStringLiteral("COM5"), QStringLiteral("/nonexistent/ttyCapture")}});
    }
    void cleanup()
    {
        ports::trace::resetCommandLine();
        // The output function set by openingAPortWritesTheChosenSettings refers to a local string
        // of that test, which is gone by now; it must not be called again.
        ports::trace::setDebuggerOutput(nullptr);
        ports::trace::resetOutputState();
        ports::setDeviceMap(nullptr);
        // Before m_ini.reset(), since the environment still points at that object. The folder goes
        // last, after the ini file that lies in it.
        environment() = Environment{};
        m_ini.reset();
        m_dir.reset();
        // Stands last because a failed QCOMPARE returns at once; by then everything above has been
        // undone and the next test is not affected.
        QCOMPARE(ports::openPortCount(), 0);
    }

    void opensFromTheMenuWithAnEmptyLogAndLampsOn();
    // Qt Test pairs a slot with the one of the same name plus _data: the latter fills the table,
    // and the test then runs once for each row. Renaming one means renaming the other.
    void keptSettingsAreOffered_data();
    void keptSettingsAreOffered();
    void openingAPortWritesTheChosenSettings_data();
    void openingAPortWritesTheChosenSettings();
    void failedOpenShowsTheStopBox_data();
    void failedOpenShowsTheStopBox();
    void receivedBytesAreShownAndLoggedInLinesOf127_data();
    void receivedBytesAreShownAndLoggedInLinesOf127();
    void preuzmiShowsEachCharacterUntilALineIsLogged();
    void preuzmiWaitsForTheOperatorBeforeTheNextCharacter();
    void sendWritesTheTextWithoutTrailingBlanks();
    void closingClosesOnlyItsOwnPort_data();
    void closingClosesOnlyItsOwnPort();
    void escapeClosesFromEveryControl();
    void oneTickTakesEverythingThatHasArrived();
    void garbageIsTakenByteForByte();

private:
    QString folder() const { return m_dir->path(); }
    // Opened without text mode, so the line ends reach the disk just as the caller wrote them.
    // QVERIFY returns from this helper alone: the test is marked as failed, but the caller goes
    // on.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
    Pty m_com1;
    Pty m_com8;
};

// Started by its menu name; a log left from before is gone, and before any port is open the
// four lines read as on.
void TestLogCom::opensFromTheMenuWithAnEmptyLogAndLampsOn()
{
    // Written before the window starts, so that there is an old log to be cleared.
    writeFile(QStringLiteral("XXLOG"), "an old capture\r\n");
    registerWeighingProcedures();
    QPointer<Context> ctx = ProcedureRegistry::start(QStringLiteral("LogCom"));
    QVERIFY(ctx);
    QPointer<LogCom> w = dynamic_cast<LogCom*>(ctx->activeWindow());
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Demonstration of Communication Functions"));
    QCOMPARE(w->sheet()->currentIndex(), int(LogCom::SettingsPage));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("XXLOG"))));
    // Existing with size 0 shows that the log is made anew at the start, not merely deleted.
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("XXLOG"))).size(), 0);

    // Runs one tick directly, so the lamps are checked after a known update and not whenever the
    // timer happens to fire.
    QCoro::waitFor(w->tick());
    for (auto line : {LogCom::CTS, LogCom::DSR, LogCom::RING, LogCom::CD}) {
        QCOMPARE(w->modemText(line)->text(), QStringLiteral("ON (HIGH)"));
        QCOMPARE(w->modemLamp(line)->color(), QColor(255, 0, 0));
    }
    w->closeButton()->click();
    // The context was started by the registry and not by this test; its pointer turning null shows
    // that closing the window also ended the context.
    QTRY_VERIFY_WITH_TIMEOUT(!ctx, kWait);
}

void TestLogCom::keptSettingsAreOffered_data()
{
    QTest::addColumn<QByteArray>("ini");  // empty: no file
    QTest::addColumn<QString>("shown");
    QTest::newRow("no file") << QByteArray() << "1|4800|N|8|1";
    QTest::newRow("kept")
        << QByteArray("[Comport Settings]\r\nComport=3\r\nBaudRate=9600\r\nParity=E\r\nDatabits=7\r\nStopBits=2\r\n")
        << "3|9600|E|7|2";
    // Section, keys and the parity letter are all found whatever their case. Databits and StopBits
    // are missing here, so they show the start values 8 and 1.
    QTest::newRow("other letter case")
        << QByteArray("[comport settings]\r\ncomport=64\r\nbaudrate=115200\r\nparity=o\r\n") << "64|115200|O|8|1";
    // None of the five values can be offered, so the window falls back to the same settings as
    // without a file.
    QTest::newRow("values the window cannot offer")
        << QByteArray("[Comport Settings]\r\nComport=99\r\nBaudRate=1234\r\nParity=X\r\nDatabits=9\r\nStopBits=x\r\n")
        << "1|4800|N|8|1";
}

void TestLogCom::keptSettingsAreOffered()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    // Has to be in place before Window is built, because the window is already open with its
    // settings once the constructor is done.
    if (!ini.isEmpty()) writeFile(QStringLiteral("sardeksettings.INI"), ini);
    Window win;
    QVERIFY(win.w && win.w->isOpen());
    QCOMPARE(settingsOf(*win.w), shown);
}

void TestLogCom::openingAPortWritesTheChosenSettings_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("saved");
    QTest::newRow("start values") << false << "Com1:4800,N,8,1"
                                  << "Comport=1|BaudRate=4800|Parity=N|Databits=8|StopBits=1";
    QTest::newRow("the operator's choice") << true << "Com8:19200,O,7,2"
                                           << "Comport=8|BaudRate=19200|Parity=O|Databits=7|StopBits=2";
}

void TestLogCom::openingAPortWritesTheChosenSettings()
{
    QFETCH(bool, choose);
    QFETCH(QString, mode);
    QFETCH(QString, saved);
    // Declared before the window, and so destroyed after it: trace lines written while the port
    // closes still have a string to go to.
    QByteArray traced;
    ports::trace::setCommandLine({QStringLiteral("odvage"), QStringLiteral("/debug")});
    ports::trace::setDebuggerOutput([&](const QByteArray& line) { traced += line; });
    Window win;
    if (choose) {
        win.w->portBox()->setValue(8);
        win.w->baudBox()->setCurrentText(QStringLiteral("19200"));
        win.w->parityButton('O')->click();
        win.w->dataBitsButton(7)->click();
        win.w->stopBitsButton(2)->click();
    }
    // Changing the controls saves nothing; the file first appears when a port has opened.
    QVERIFY(!QFile::exists(captureSettingsPath(folder())));
    QVERIFY2(win.openPort(), qPrintable(ports::ds_GetErrorText(win.w->portOwner().lastError())));
    QCOMPARE(win.w->sheet()->currentIndex(), int(LogCom::CommsPage));
    QCOMPARE(iniSettings(folder()), saved);

    // The port was opened from the mode text of the settings chosen (a pseudo-terminal keeps
    // only some of them: it always has 8 data bits and no parity).
    QVERIFY2(traced.contains(" About to NewPort: " + mode.toLatin1() + "\r\n"), traced.constData());
    QVERIFY2(traced.contains(" After NewPort. PortId " + QByteArray::number(win.w->portHandle()) + "\r\n"),
             traced.constData());
    // Reads the line settings from the pseudo-terminal itself, so this checks what reached the
    // device and not what the window believes.
    const termios t = (choose ? m_com8 : m_com1).settings();
    QCOMPARE(cfgetispeed(&t), choose ? speed_t(B19200) : speed_t(B4800));
    // The flag doubles as the expected value: the row with choose set asks for odd parity and 2
    // stop bits, the other for no parity and 1. The odd-parity flag is looked at because the
    // pseudo-terminal does not keep parity switched on.
    QCOMPARE(bool(t.c_cflag & PARODD), choose);
    QCOMPARE(bool(t.c_cflag & CSTOPB), choose);
}

void TestLogCom::failedOpenShowsTheStopBox_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("programEnds");
    QTest::newRow("Ignore closes the window") << Answer::Ignore << 0;
    QTest::newRow("Abort ends the program") << Answer::Abort << 1;
}

void TestLogCom::failedOpenShowsTheStopBox()
{
    QFETCH(Answer, answer);
    QFETCH(int, programEnds);
    // In place before the port is tried, so the error box goes to the recorder and takes the
    // queued answer instead of waiting for an operator.
    ScopedRecorder rec;
    rec->queueAnswer(answer);
    // The counter runs on through the whole program, so the test compares the growth and not the
    // total.
    const int fatals = ErrorManager::instance().fatalCount();
    Window win;
    win.w->portBox()->setValue(5);  // mapped to a device that is not there
    QVERIFY(!win.openPort());
    // Nobody clicks Close here: the window has to end by itself after the answer, with either one.
    QTRY_VERIFY_WITH_TIMEOUT(win.task.isReady(), kWait);
    QCOMPARE(win.ctx.GlobalResponse, uint8_t(RequestCancelled));

    QCOMPARE(rec->messages().size(), size_t(1));
    const ShownMessage& m = rec->messages().front();
    QCOMPARE(m.kind, MessageKind::Stop);
    QCOMPARE(m.title, QStringLiteral("Stop"));
    const QString opening = QStringLiteral("Error opening Comport: NewPort failed, Error opening port, port=Com5:4800,N,8,1, ");
    // The start and the end of the text are compared; what stands between them is left open.
    QVERIFY2(m.text.startsWith(opening), qPrintable(m.text));
    QVERIFY2(m.text.endsWith(QStringLiteral(", NewPort")), qPrintable(m.text));
    QCOMPARE(ErrorManager::instance().fatalCount(), fatals + programEnds);
    // Settings that did not open a port are not kept.
    QVERIFY(!QFile::exists(captureSettingsPath(folder())));
}

void TestLogCom::receivedBytesAreShownAndLoggedInLinesOf127_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<QByteArray>>("logged");  // while the window is open
    QTest::addColumn<QByteArray>("line");           // what stays on the line, logged when it closes

    QByteArray digits;
    for (int i = 0; i < 300; ++i) digits += char('0' + i % 10);
    // 300 characters make two full lines of 127, and 300 - 254 = 46 stay on the current line.
    QTest::newRow("300 characters") << digits << QList<QByteArray>{digits.left(127), digits.mid(127, 127)}
                                    << digits.mid(254);
    QTest::newRow("a blank between two letters") << QByteArray("A B") << QList<QByteArray>{} << QByteArray("A B");
    // The blank at the end is not on the line while nothing follows it; in the row above, the same
    // blank is there because a letter came after it.
    QTest::newRow("a blank after two letters") << QByteArray("AB ") << QList<QByteArray>{} << QByteArray("AB");
    const QByteArray frame("=  32480 kg");
    QTest::newRow("frames keep their blanks") << frame + frame << QList<QByteArray>{} << frame + frame;
    // A line that ends in a blank is logged without it; the next line starts with what followed.
    const QByteArray x126(126, 'x');
    QTest::newRow("blank at the end of a full line") << x126 + " y" << QList<QByteArray>{x126} << QByteArray("y");
}

void TestLogCom::receivedBytesAreShownAndLoggedInLinesOf127()
{
    QFETCH(QByteArray, received);
    QFETCH(QList<QByteArray>, logged);
    QFETCH(QByteArray, line);
    {
        // The inner block ends the window's life before the last check, because closing is what
        // writes the current line to the log.
        Window win;
        QVERIFY(win.openPort());
        m_com1.send(received);
        QTRY_COMPARE_WITH_TIMEOUT(win.taken(), line, kWait);
        QCOMPARE(win.w->loggedLines(), int(logged.size()));
        QCOMPARE(logLines(folder()), logged);
        QCOMPARE(win.w->receiveField(LogCom::CommsPage)->text(), QString::fromLatin1(line));
        QCOMPARE(win.w->receiveField(LogCom::SettingsPage)->text(), QString::fromLatin1(line));
        // Shows the last byte received, even a blank that is not on the line: for "AB " the field
        // holds a blank while the line is "AB".
        QCOMPARE(win.w->lastCharField()->text(), QString(QLatin1Char(received.back())));
    }
    // Closing the window logs the rest of the capture.
    QCOMPARE(logLines(folder()), logged + QList<QByteArray>{line});
}

// With "Preuzmi", every character is shown until a full line has gone into the log.
void TestLogCom::preuzmiShowsEachCharacterUntilALineIsLogged()
{
    ScopedRecorder rec;
    Window win;
    win.w->echoBox()->click();
    QVERIFY(win.w->echoBox()->isChecked());
    QVERIFY(win.openPort());
    QByteArray letters;
    for (int i = 0; i < 130; ++i) letters += char('A' + i % 26);
    m_com1.send(letters);
    // 130 letters less one full line of 127 leave three; once they are on the line, all the
    // letters have been dealt with.
    QTRY_COMPARE_WITH_TIMEOUT(win.taken(), letters.mid(127), kWait);

    // One box more than a line has characters: the 128th letter still gets its box, then the full
    // line is in the log, the check mark is off and the last two letters come without a box.
    QCOMPARE(rec->messages().size(), size_t(128));
    for (size_t i = 0; i < 128; ++i) {
        QCOMPARE(rec->messages()[i].kind, MessageKind::Plain);
        QCOMPARE(rec->messages()[i].text, QString(QLatin1Char(letters[qsizetype(i)])));
    }
    QVERIFY(!win.w->echoBox()->isChecked());
    QCOMPARE(logLines(folder()), QList<QByteArray>{letters.left(127)});
}

// The reading waits for OK: while a box is open, the timer's ticks take nothing further.
void TestLogCom::preuzmiWaitsForTheOperatorBeforeTheNextCharacter()
{
    // Finds the message boxes on the screen now. The list is built anew at each call, because
    // boxes come and go while the test waits.
    auto boxes = [] {
        QList<QMessageBox*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) out << b;
        return out;
    };
    ScopedRecorder restore;  // brings the previous sink back at the end
    // Real boxes are needed here: the recorder answers at once, so the reading would have nothing
    // to wait for.
    ErrorManager::instance().setSink(std::make_shared<DialogSink>());
    Window win;
    win.w->echoBox()->setChecked(true);
    QVERIFY(win.openPort());
    m_com1.send("AB");

    for (const char c : {'A', 'B'}) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, kWait);
        QCOMPARE(boxes().front()->text(), QString(QLatin1Char(c)));
        // Four tick periods are enough for a second box to appear if a tick went on reading while
        // the first one is open.
        QTest::qWait(4 * LogCom::kTickMs);  // ticks pass meanwhile
        QCOMPARE(boxes().size(), 1);
        // A character joins the line after its box is answered: nothing is there while A is shown,
        // and just "A" while B is shown.
        QCOMPARE(win.taken(), c == 'A' ? QByteArray() : QByteArray("A"));
        QTest::mouseClick(boxes().front()->button(QMessageBox::Ok), Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(win.taken(), QByteArray("AB"), kWait);
    QCOMPARE(boxes().size(), 0);
}

void TestLogCom::sendWritesTheTextWithoutTrailingBlanks()
{
    ScopedRecorder rec;
    Window win;
    QVERIFY(win.openPort());
    win.w->sendField()->setText(QStringLiteral("  Č20;  "));
    QTest::mouseClick(win.w->sendButton(), Qt::LeftButton);
    // Six bytes: the two leading blanks, one byte for Č, and "20;". The literal is split in two
    // because the digits after \xC8 would otherwise be read as part of the hex number.
    QCOMPARE(m_com1.receive(6), QByteArray("  \xC8" "20;"));

    // A character the line cannot carry is refused with a message; nothing goes out.
    win.w->sendField()->setText(QStringLiteral("ЖX"));
    QTest::mouseClick(win.w->sendButton(), Qt::LeftButton);
    QCOMPARE(rec->messages().size(), size_t(1));
    QVERIFY(rec->last()->text.contains(QStringLiteral("Ж")));
    // The X could have been sent, yet the whole text is held back. An empty read also shows that
    // no trailing blank followed the first text.
    QCOMPARE(m_com1.receive(1), QByteArray());
}

void TestLogCom::closingClosesOnlyItsOwnPort_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("&Done") << "Done";
    QTest::newRow("Close") << "Close";
    QTest::newRow("close box") << "box";
    QTest::newRow("Escape") << "Escape";
}

void TestLogCom::closingClosesOnlyItsOwnPort()
{
    QFETCH(QString, how);
    // Another window's port, open before the capture window's and after it.
    ports::PortOwner other;
    const ports::PortHandle otherPort = ports::NewPort(other, QStringLiteral("COM8:9600,N,8,1"));
    QVERIFY(otherPort > 0);
    {
        Window win;
        QVERIFY(win.openPort());
        QCOMPARE(ports::openPortCount(), 2);
        if (how == QLatin1String("Done")) QTest::mouseClick(win.w->doneButton(), Qt::LeftButton);
        else if (how == QLatin1String("Close")) QTest::mouseClick(win.w->closeButton(), Qt::LeftButton);
        else if (how == QLatin1String("Escape")) QTest::keyClick(win.w->sendField(), Qt::Key_Escape);
        else win.w->outerWindow()->close();
        QTRY_VERIFY_WITH_TIMEOUT(win.task.isReady(), kWait);
        QCOMPARE(ports::openPortCount(), 1);
        // The total alone would not tell which port survived; counting by owner shows that it is
        // the other one.
        QCOMPARE(ports::openPortCount(&other), 1);
    }
    // The other port still reads; the capture window's device is free for the next one to open.
    m_com8.send("ok");
    QByteArray buffer(8, ' ');
    qint32 n = 0;
    // The bytes may arrive late or one at a time, so the counts are added up over at most 400
    // tries, 5 ms apart. Each read may overwrite the buffer, as just the number of bytes is
    // checked.
    for (int i = 0; i < 400 && n < 2; ++i) {
        n += ports::ReadPort(other, otherPort, buffer, 0);
        if (n < 2) QTest::qWait(5);
    }
    QCOMPARE(n, 2);
    ports::PortOwner next;
    // Opening COM1 again works only if the closed window has let go of the device.
    QVERIFY(ports::NewPort(next, QStringLiteral("COM1:4800,N,8,1")) > 0);
    // Both owners must give up their ports here, or the count in cleanup() would not be zero.
    ports::KillAllPorts(next);
    ports::KillAllPorts(other);
}

// Escape, from whichever control has the focus, closes the window as Close does; the fields
// without a prompt beside them are named for a screen reader.
void TestLogCom::escapeClosesFromEveryControl()
{
    // Escape ends the window, so each control needs a new one: round i tries control i. With 10
    // controls there are 11 windows, the last of which finds nothing left to try and ends the
    // loop.
    for (int i = 0;; ++i) {
        Window win;
        // Setting the focus takes effect in an active window, so this comes before any setFocus().
        QVERIFY(QTest::qWaitForWindowActive(win.w));
        QList<QWidget*> controls;
        // Takes what the Tab key can reach. Controls with a focus proxy are left out, since the
        // focus would land on another widget and the check below would wait in vain.
        for (QWidget* c : win.w->findChildren<QWidget*>())
            if (c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) && !c->focusProxy()) controls << c;
        // Without a lower limit, a search that found no controls would end the loop at once and
        // the test would pass without pressing a key.
        QVERIFY(controls.size() >= 10);
        if (i == 0) {
            for (QWidget* f : {win.w->lastCharField(), win.w->receiveField(LogCom::SettingsPage)}) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
                QVERIFY(a && !a->text(QAccessible::Name).isEmpty());
            }
        }
        if (i == controls.size()) break;
        controls[i]->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), controls[i]);
        // Put together before the key is pressed, because the control may be gone with its window
        // by the time a failure is reported.
        const QString control = controls[i]->objectName() + QLatin1Char(' ') + QString::fromLatin1(controls[i]->metaObject()->className());
        QTest::keyClick(controls[i], Qt::Key_Escape);
        QTRY_VERIFY2_WITH_TIMEOUT(win.task.isReady(), qPrintable(control), kWait);
    }
}

// However fast the sender, what has arrived by a tick is taken by that tick.
void TestLogCom::oneTickTakesEverythingThatHasArrived()
{
    Window win;
    QVERIFY(win.openPort());
    // With the timer stopped, the single tick called below is the one that takes the bytes.
    win.w->timer()->stop();
    QByteArray burst;
    for (int i = 0; i < 3000; ++i) burst += char('a' + i % 26);
    m_com1.send(burst);
    QTest::qWait(300);  // the bytes' hop to the slave side
    QCoro::waitFor(win.w->tick());
    QCOMPARE(win.bytesTaken(), burst.size());
    // 3000 / 127 gives 23 lines, or 2921 bytes, and the remaining 79 must be on the current line.
    QCOMPARE(win.w->loggedLines(), 3000 / LogCom::kLineLength);
    QCOMPARE(win.taken(), burst.right(3000 % LogCom::kLineLength));
}

// Every byte value, in random runs: each byte is taken and shown as one sign, nothing is lost.
void TestLogCom::garbageIsTakenByteForByte()
{
    ScopedRecorder rec;
    Window win;
    QVERIFY(win.openPort());
    QByteArray garbage;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) garbage += char(b);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 5000; ++i) garbage += char(random.bounded(256));
    garbage += 'Z';  // the last byte is no blank: the line keeps everything since the last log
    m_com1.send(garbage);
    QTRY_COMPARE_WITH_TIMEOUT(win.bytesTaken(), garbage.size(), kWait);
    // 1024 + 5000 + 1 = 6025 bytes make 47 full lines (5969 bytes) and leave 56 on the current
    // line.
    QCOMPARE(win.w->loggedLines(), int(garbage.size() / LogCom::kLineLength));
    QCOMPARE(win.taken(), garbage.right(garbage.size() % LogCom::kLineLength));
    // Equal sizes mean one sign per byte, also for zero bytes and those above 127; a multi-byte
    // decoding would give a different count.
    QCOMPARE(win.w->receiveField(LogCom::CommsPage)->text().size(), win.taken().size());
    QVERIFY(rec->messages().empty());
    QVERIFY(win.w->isOpen());
}

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLogCom)
#include "tst_logcom.moc"
