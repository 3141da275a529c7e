/*
 * Captures what arrives on a serial port into a log table, one record per full line, and shows it
 * in a two-page window. After init has emptied the log and loaded the port settings, opened starts
 * a timer; pressing the open button turns the settings into a mode text, opens the port and turns
 * to the second page. Each timer tick then reads what has come in and hands it byte by byte to
 * take, which builds m_line and passes full lines to logLine. A positive m_handle is what lets a
 * tick read. kill must run while the log is still open, because it writes the unfinished line
 * before closing the table.
 */
#include "weighing/capture/logcom.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/tables/tables.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "eventports/trace.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include "platform/ui/accessnames.h"

namespace odv::weighing {

namespace {

const QString kSection = QString::fromLatin1(kCaptureSettingsSection);
// Both the choices of the drop list and the check on the stored value, so a rate that passes the
// check in readCaptureSettings is found again by findData in showSettings.
const QList<int> kBaudRates = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// In the order of the radio buttons None, Even, Odd: the index here is the index in m_parity, both
// when showing the settings and when taking them back.
constexpr char kParities[3] = {'N', 'E', 'O'};
const QColor kLineOn(255, 0, 0);
const QColor kLineOff(128, 128, 128);

QByteArray rtrimmed(const QByteArray& b)
{
    // Only blanks are cut, not tabs or control bytes, so a line ending in CR keeps it and the
    // blanks before it. "AB" with two blanks goes from n = 4 to n = 2; a line of nothing but
    // blanks becomes empty.
    qsizetype n = b.size();
    while (n > 0 && b[n - 1] == ' ') --n;
    return b.left(n);
}

// What arrives may be anything: control bytes are shown as their pictures (␍ ␊ ...) and a byte
// without a character as the replacement mark, so the field shows every byte as one sign.
QString visible(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0x8A would be negative and pass the test for
        // control bytes below, so the comparison is made unsigned.
        const auto b = static_cast<unsigned char>(ch);
        // The pictures stand in the order of the control codes: CR, 0x0D, becomes 0x240D. DEL lies
        // outside that run and needs its own case.
        if (b < 0x20) out += QChar(char16_t(0x2400 + b));
        else if (b == 0x7F) out += QChar(char16_t(0x2421));
        else if (cp1250::toUnicode(b) == 0) out += QChar(char16_t(0xFFFD));
        else out += QChar(cp1250::toUnicode(b));
    }
    return out;
}

// Text that is not a whole number gives def. The range is not checked here; the caller has to do
// it.
int numberOr(const IniFile& ini, const QString& key, int def)
{
    bool ok = false;
    const int v = ini.value(kSection, key).toInt(&ok);
    return ok ? v : def;
}

void trace(const QString& text)
{
    ports::ds_Debug(text);
}

QLabel* prompt(const QString& text, QWidget* buddy, QWidget* parent)
{
    // The buddy ties the text to its control, so that accessibility tools can name the control by
    // it.
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// An option group: radio buttons in a titled box, one per value.
QGroupBox* optionGroup(const QString& title, const QStringList& texts, QRadioButton** buttons, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < texts.size(); ++i) {
        // The caller's array must have a slot for each text. Position i is also the button's id in
        // the group, and the select and read-back code relies on that order.
        buttons[i] = new QRadioButton(texts[i], box);
        group->addButton(buttons[i], i);
        layout->addWidget(buttons[i]);
    }
    return box;
}

} // namespace

// ---- Settings -------------------------------------------------------------------------------

QString captureSettingsPath(const QString& folder)
{
    const QString name = QStringLiteral("SardekSettings.ini");
    const QDir dir(folder);
    // The name is matched without regard to case, because on a case-sensitive file system a file
    // spelled differently would be missed on reading, and saving would put a second one beside it.
    // If there is no such file, the standard name is returned, ready for saving.
    for (const QString& e : dir.entryList(QDir::Files | QDir::Hidden))
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return dir.filePath(name);
}

// Each value falls back to its default on its own: a rate of 14400, which is not in the list, is
// replaced while the other values stay. showSettings uses the button for each value without a null
// check, so what leaves here must be something the window offers.
CaptureSettings readCaptureSettings(const QString& folder)
{
    const IniFile ini(captureSettingsPath(folder));
    CaptureSettings s;
    const CaptureSettings def;
    s.port = numberOr(ini, QStringLiteral("Comport"), def.port);
    // The same range as the spin box. Without this check a stored 70 would be shown as 64, a port
    // nobody chose.
    if (s.port < 1 || s.port > 64) s.port = def.port;
    s.baudRate = numberOr(ini, QStringLiteral("BaudRate"), def.baudRate);
    if (!kBaudRates.contains(s.baudRate)) s.baudRate = def.baudRate;
    // A small "e" counts as "E", but the whole text must be that one letter: "Even" matches
    // nothing and leaves the default set below.
    const QString parity = ini.value(kSection, QStringLiteral("Parity")).toUpper();
    s.parity = def.parity;
    for (char p : kParities)
        if (parity == QLatin1Char(p)) s.parity = p;
    s.dataBits = numberOr(ini, QStringLiteral("Databits"), def.dataBits);
    if (s.dataBits != 7 && s.dataBits != 8) s.dataBits = def.dataBits;
    s.stopBits = numberOr(ini, QStringLiteral("StopBits"), def.stopBits);
    if (s.stopBits != 1 && s.stopBits != 2) s.stopBits = def.stopBits;
    return s;
}

// The keys must stay the same as those in readCaptureSettings.
bool writeCaptureSettings(const QString& folder, const CaptureSettings& s)
{
    IniFile ini(captureSettingsPath(folder));
    ini.setValue(kSection, QStringLiteral("Comport"), s.port);
    ini.setValue(kSection, QStringLiteral("BaudRate"), s.baudRate);
    // Written as a letter, which is what the reader compares with; the bare char could be taken
    // for a number.
    ini.setValue(kSection, QStringLiteral("Parity"), QString(QLatin1Char(s.parity)));
    ini.setValue(kSection, QStringLiteral("Databits"), s.dataBits);
    ini.setValue(kSection, QStringLiteral("StopBits"), s.stopBits);
    return ini.save();
}

// Port 1 at 9600 baud, no parity, 8 data bits and 1 stop bit gives "Com1:9600,N,8,1", the text
// handed to NewPort.
QString captureModeText(const CaptureSettings& s)
{
    return QStringLiteral("Com%1:%2,%3,%4,%5")
        .arg(s.port)
        .arg(s.baudRate)
        .arg(QLatin1Char(s.parity))
        .arg(s.dataBits)
        .arg(s.stopBits);
}

// ---- Lamp -----------------------------------------------------------------------------------

ModemLamp::ModemLamp(QWidget* parent) : QWidget(parent), m_color(kLineOn)
{
    setFixedSize(sizeHint());
}

void ModemLamp::setColor(const QColor& c)
{
    // Every tick sets the colour, mostly to the one already shown; leaving here spares the
    // repaint.
    if (c == m_color) return;
    m_color = c;
    update();
}

void ModemLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(m_color);
    // One pixel is left free on each side so that the outline is not cut off at the widget's edge.
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

// ---- Window ---------------------------------------------------------------------------------

LogCom::LogCom(ui::Context& c) : ProcedureWindow(c, QStringLiteral("LogCom"))
{
    setWindowTitle(QStringLiteral("Demonstration of Communication Functions"));
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    setFont(f);

    m_sheet = new QTabWidget(this);
    m_sheet->tabBar()->hide();
    // The pages are turned by the window, never by the operator: the hidden tab bar must not take
    // the focus (where no key reaches a control, and Escape and Tab go astray).
    m_sheet->setFocusPolicy(Qt::NoFocus);
    m_sheet->tabBar()->setFocusPolicy(Qt::NoFocus);

    // Page " Comport Settings ".
    auto* settingsPage = new QWidget;
    m_port = new QSpinBox(settingsPage);
    m_port->setObjectName(QStringLiteral("ComPort"));
    m_port->setRange(1, 64);
    m_baud = new ui::NamedDropList(settingsPage);
    m_baud->setObjectName(QStringLiteral("BaudRate"));
    // The rate goes in as item data too; showSettings searches by it and takeControls reads it
    // back, so neither has to parse the shown text.
    for (int rate : kBaudRates) m_baud->addItem(QString::number(rate), rate);
    QGroupBox* parity = optionGroup(QStringLiteral("Parity"),
                                    {QStringLiteral(" None"), QStringLiteral(" Even"), QStringLiteral(" Odd")}, m_parity,
                                    settingsPage);
    QGroupBox* dataBits =
        optionGroup(QStringLiteral(" Data bits "), {QStringLiteral(" 7"), QStringLiteral(" 8")}, m_dataBits, settingsPage);
    QGroupBox* stopBits =
        optionGroup(QStringLiteral("Stop Bits"), {QStringLiteral(" 1"), QStringLiteral(" 2")}, m_stopBits, settingsPage);
    m_lastCharField = new QLineEdit(settingsPage);
    m_lastCharField->setObjectName(QStringLiteral("TEMPCHAR"));
    m_lastCharField->setReadOnly(true);
    m_lastCharField->setMaximumWidth(m_lastCharField->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 12);
    // No prompt stands beside it: a screen reader names it by this.
    m_lastCharField->setAccessibleName(QStringLiteral("Last Character"));
    // While this is ticked, tick shows each byte and waits for the operator to acknowledge it
    // before adding it to the line. take clears the tick when a line is full, so the rest runs
    // through without stopping.
    m_echo = new QCheckBox(QStringLiteral("Preuzmi"), settingsPage);
    m_echo->setObjectName(QStringLiteral("Preuzmi"));
    m_open = new QPushButton(QStringLiteral("Snimi komunikaciju"), settingsPage);
    m_open->setObjectName(QStringLiteral("SnimiKomunikaciju"));

    auto* settingsLayout = new QGridLayout(settingsPage);
    settingsLayout->addWidget(prompt(QStringLiteral("Com Port:"), m_port, settingsPage), 0, 0);
    settingsLayout->addWidget(m_port, 0, 1);
    settingsLayout->addWidget(prompt(QStringLiteral("Baud Rate:"), m_baud, settingsPage), 1, 0);
    settingsLayout->addWidget(m_baud, 1, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(parity);
    options->addWidget(dataBits);
    options->addWidget(stopBits);
    settingsLayout->addLayout(options, 2, 0, 1, 3);
    settingsLayout->addWidget(m_lastCharField, 3, 0);
    settingsLayout->addWidget(m_echo, 3, 1);
    settingsLayout->addWidget(m_open, 3, 2);

    // Page " Comms ".
    auto* commsPage = new QWidget;
    m_send = new QLineEdit(commsPage);
    m_send->setObjectName(QStringLiteral("SendString"));
    // The same length that sendPressed pads to.
    m_send->setMaxLength(20);
    m_sendButton = new QPushButton(QStringLiteral("&Send"), commsPage);
    m_sendButton->setObjectName(QStringLiteral("Send"));
    m_done = new QPushButton(QStringLiteral("&Done"), commsPage);
    m_done->setObjectName(QStringLiteral("Done"));
    m_done->setToolTip(QStringLiteral("Close the Communication Ports"));

    auto* commsLayout = new QGridLayout(commsPage);
    auto* sendBox = new QGroupBox(QStringLiteral("Send String"), commsPage);
    auto* sendLayout = new QHBoxLayout(sendBox);
    sendLayout->addWidget(m_send);
    sendLayout->addWidget(m_sendButton);
    commsLayout->addWidget(sendBox, 0, 0, 1, 3);
    auto* receiveBox = new QGroupBox(QStringLiteral("Receive String"), commsPage);
    auto* receiveLayout = new QVBoxLayout(receiveBox);
    // One field per page, as a widget can stand on one page only; showLine writes the same text
    // into both.
    for (int page : {SettingsPage, CommsPage}) {
        m_receive[page] = new QLineEdit(page == SettingsPage ? settingsPage : receiveBox);
        m_receive[page]->setObjectName(QStringLiteral("ReceiveString"));
        m_receive[page]->setReadOnly(true);
        m_receive[page]->setMinimumWidth(m_receive[page]->fontMetrics().horizontalAdvance(QString(64, QLatin1Char('0'))));
        // Both show the current line: one name on either page.
        m_receive[page]->setAccessibleName(QStringLiteral("Receive String"));
    }
    settingsLayout->addWidget(m_receive[SettingsPage], 4, 0, 1, 3);
    // A larger window (maximised among maximised lists) leaves the room below and to the right,
    // the settings as laid out.
    settingsLayout->setRowStretch(5, 1);
    settingsLayout->setColumnStretch(3, 1);
    receiveLayout->addWidget(m_receive[CommsPage]);
    receiveLayout->addWidget(
        new QLabel(QStringLiteral("(the receiving code is attached to the Windows Timer)"), receiveBox));
    commsLayout->addWidget(receiveBox, 1, 0, 1, 3);
    // The order must follow the values CTS, DSR, RING and CD that showModemLines switches on, as
    // one index picks the label, the lamp and the query.
    const QString lineNames[4] = {QStringLiteral("Clear to Send pin (CTS):"), QStringLiteral("Data Set Ready pin (DSR):"),
                                  QStringLiteral("Ring Indicator pin (RI):"), QStringLiteral("Carrier Detect pin (CD):")};
    for (int i = 0; i < 4; ++i) {
        m_modemLamp[i] = new ModemLamp(commsPage);
        // Starts as ON, like the lamp beside it, until the first tick sets both to what the port
        // reports.
        m_modemText[i] = new QLabel(QStringLiteral("ON (HIGH)"), commsPage);
        commsLayout->addWidget(new QLabel(lineNames[i], commsPage), 2 + i, 0);
        commsLayout->addWidget(m_modemLamp[i], 2 + i, 1);
        commsLayout->addWidget(m_modemText[i], 2 + i, 2);
    }
    commsLayout->addWidget(m_done, 6, 2, Qt::AlignRight);
    commsLayout->setRowStretch(7, 1);
    commsLayout->setColumnStretch(3, 1);

    m_sheet->addTab(settingsPage, QStringLiteral(" Comport Settings "));
    m_sheet->addTab(commsPage, QStringLiteral(" Comms "));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("CONNECT"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("Close"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(picture);
    bottom->addStretch();
    bottom->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sheet);
    layout->addLayout(bottom);

    for (QPushButton* b : {m_open, m_sendButton, m_done, m_close}) {
        // With autoDefault a focused button is pressed by Enter, so Enter must not move the focus
        // on from it.
        b->setAutoDefault(true);
        uihelpers::excludeFromEnterNavigation(b);
    }

    m_timer = new QTimer(this);
    // Only set up here; opened starts the timer and kill stops it.
    m_timer->setInterval(kTickMs);
    // The lambdas drop the tasks that tick and openPressed return, so nothing waits for those to
    // end. The flags m_busy and m_opening keep a second run from starting while the first is
    // suspended.
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    connect(m_open, &QPushButton::clicked, this, [this] { openPressed(); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendPressed(); });
    connect(m_done, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(m_close, &QPushButton::clicked, this, [this] { finish(ui::RequestCancelled); });
}

LogCom::~LogCom() = default;

// Gives null for a letter that is not in kParities; the two functions below do the same for other
// numbers of bits.
QRadioButton* LogCom::parityButton(char parity) const
{
    for (int i = 0; i < 3; ++i)
        if (kParities[i] == parity) return m_parity[i];
    return nullptr;
}

QRadioButton* LogCom::dataBitsButton(int bits) const
{
    return bits == 7 ? m_dataBits[0] : bits == 8 ? m_dataBits[1] : nullptr;
}

QRadioButton* LogCom::stopBitsButton(int bits) const
{
    return bits == 1 ? m_stopBits[0] : bits == 2 ? m_stopBits[1] : nullptr;
}

QByteArray LogCom::currentLine() const
{
    // Trimmed for showing and for testing whether there is anything to log. m_line itself keeps
    // its trailing blanks, since they count towards the full line length.
    return rtrimmed(m_line);
}

// Removing the file has to come before opening the table. The first step that fails returns false,
// and the settings are then neither read nor shown.
QCoro::Task<bool> LogCom::init()
{
    // The log starts empty every time.
    m_log = &context().table(tables().XXL);
    if (!m_log->removeFile()) {
        MessageParams p;
        p.file = m_log->label();
        p.errorText = QStringLiteral("the old log cannot be removed");
        ErrorManager::instance().notify(12, p, &context().procedures());
        co_return false;
    }
    if (!m_log->open()) co_return false;
    m_settings = readCaptureSettings(context().session().folder());
    showSettings();
    co_return true;
}

void LogCom::opened()
{
    // Opened from the keyboard as from the mouse: the operator starts on the port number.
    m_port->setFocus(Qt::ActiveWindowFocusReason);
    // Ticks run before a port is open as well. With m_handle at 0 they read nothing and only
    // refresh the fields and lamps.
    m_timer->start();
}

void LogCom::kill()
{
    // Stopped first, so that no new tick reads from the port while it is being closed.
    m_timer->stop();
    // The rest of the capture is part of it: the last, shorter line goes into the log as well.
    if (!currentLine().isEmpty()) logLine(m_line);
    // Emptied once logged, so that a second call would not log the same line again.
    m_line.clear();
    ports::KillAllPorts(m_owner);
    // A tick still waiting for an acknowledgement tests this when it goes on, and leaves without
    // adding its byte.
    m_handle = 0;
    if (m_log) m_log->close();
}

void LogCom::keyPressEvent(QKeyEvent* e)
{
    // Escape reaches the window from any of its controls, none of which keeps it.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !isFinished()) {
        closeRequested();
        return;
    }
    ProcedureWindow::keyPressEvent(e);
}

void LogCom::showSettings()
{
    m_port->setValue(m_settings.port);
    m_baud->setCurrentIndex(m_baud->findData(m_settings.baudRate));
    parityButton(m_settings.parity)->setChecked(true);
    dataBitsButton(m_settings.dataBits)->setChecked(true);
    stopBitsButton(m_settings.stopBits)->setChecked(true);
}

void LogCom::takeControls()
{
    // Takes in a number typed but not yet interpreted, so that value() matches what the operator
    // sees.
    m_port->interpretText();
    m_settings.port = m_port->value();
    m_settings.baudRate = m_baud->currentData().toInt();
    for (int i = 0; i < 3; ++i)
        if (m_parity[i]->isChecked()) m_settings.parity = kParities[i];
    // One button of a group is always checked after showSettings, so "not 7" means 8, and below
    // "not 2" means 1.
    m_settings.dataBits = m_dataBits[0]->isChecked() ? 7 : 8;
    m_settings.stopBits = m_stopBits[1]->isChecked() ? 2 : 1;
}

QCoro::Task<> LogCom::openPressed()
{
    // The wait for the error message below lets other events run, so a second press could get here
    // before the first is done.
    if (m_opening || isFinished()) co_return;
    m_opening = true;
    QPointer<LogCom> self(this);
    takeControls();
    const QString mode = captureModeText(m_settings);
    trace(QStringLiteral("About to NewPort: ") + mode);
    // A second open replaces this window's own port; it never leaves one behind unreachable.
    if (m_handle > 0) ports::ClosePort(m_owner, m_handle);
    // Cleared before the new attempt: if that fails, ticks go on running behind the error message
    // and must not read through the closed handle.
    m_handle = 0;
    const ports::PortHandle handle =
        ports::NewPort(m_owner, mode, ports::kDefaultBufferSize, ports::kDefaultBufferSize, false);
    trace(QStringLiteral("After NewPort. PortId ") + QString::number(handle));
    if (handle < 0) {
        // The error text is fetched before the wait, during which ticks call the port functions
        // again with the same owner.
        const QString text = QStringLiteral("Error opening Comport: ") + ports::ds_GetErrorText(m_owner.lastError());
        // Abort ends the program (the error manager's business); either way this window closes.
        co_await ErrorManager::instance().stop(text);
        // The window may have been destroyed during the wait; then not even m_opening may be
        // touched.
        if (!self) co_return;
        m_opening = false;
        finish(ui::RequestCancelled);
        co_return;
    }
    m_handle = handle;
    m_sheet->setCurrentIndex(CommsPage);
    // The button pressed has gone with its page: the focus goes to the text to send.
    m_send->setFocus(Qt::OtherFocusReason);
    // Saved only once the port has opened, so settings that failed do not replace the stored ones.
    writeCaptureSettings(context().session().folder(), m_settings);
    m_opening = false;
}

void LogCom::sendPressed()
{
    const QString text = m_send->text().left(20);
    // Checked before encoding, so text with a character outside code page 1250 is refused as a
    // whole and nothing is sent.
    if (const QChar bad = cp1250::firstUnencodable(text); !bad.isNull()) {
        ErrorManager::instance().message(QStringLiteral("Slanje"),
                                         QStringLiteral("Znak \u201E%1\u201C ne može da se pošalje.").arg(QString(bad)));
        return;
    }
    // The code page has one byte per character, so 20 characters make at most 20 bytes, and
    // shorter text is filled up: "AB" goes out as 2 letters and 18 blanks.
    const QByteArray bytes = cp1250::encode(text).leftJustified(20, ' ');
    trace(QStringLiteral("About to WritePort(") + QString::number(m_handle) + QStringLiteral("): ") + cp1250::rtrim(text));
    const qint32 written = ports::WritePort(m_owner, m_handle, bytes, 0);
    trace(QStringLiteral("After WritePort. Result: ") + QString::number(written));
}

void LogCom::donePressed()
{
    trace(QStringLiteral("About to KillAllPorts"));
    ports::KillAllPorts(m_owner);
    // Set to 0 at once, so that a tick suspended at its acknowledgement leaves instead of reading
    // on. Unlike the Close button, this one ends the window as completed.
    m_handle = 0;
    trace(QStringLiteral("After KillAllPorts"));
    finish(ui::RequestCompleted);
}

QCoro::Task<> LogCom::tick()
{
    // The timer keeps firing while a tick waits for an acknowledgement. A second one running then
    // would take later bytes before the one being shown.
    if (m_busy || isFinished()) co_return;
    m_busy = true;
    QPointer<LogCom> self(this);
    qsizetype taken = 0;
    QByteArray buffer;
    // The limit is tested before each read, not within it, so a tick can exceed it by up to one
    // buffer. Bytes left in m_pending by an earlier tick come first and do not count towards it.
    // The limit lets the window respond even when data never stops coming.
    while (m_handle > 0 && (m_pendingAt < m_pending.size() || taken < kMaxBytesPerTick)) {
        if (m_pendingAt >= m_pending.size()) {
            trace(QStringLiteral("About to ReadPort(") + QString::number(m_handle) + QStringLiteral("): ")
                  + visible(QByteArray(1, m_lastChar)));
            // Also brings the buffer back to its full size for the next read; afterwards only the
            // first n bytes are used.
            buffer.fill(' ', ports::kDefaultBufferSize);
            const qint32 n = ports::ReadPort(m_owner, m_handle, buffer, 0);
            trace(QStringLiteral("After ReadPort. result: ") + QString::number(n));
            // Nothing read or an error ends the reading for this tick, but the fields and lamps
            // below are still refreshed.
            if (n <= 0) break;
            m_pending = buffer.left(n);
            m_pendingAt = 0;
            taken += n;
        }
        while (m_pendingAt < m_pending.size()) {
            // The position moves on before the wait below, so the byte cannot be handled twice.
            const char c = m_pending[m_pendingAt++];
            m_lastChar = c;
            // Tested for each byte, as take may clear the box in the middle of a block; the
            // remaining bytes then pass without a stop.
            if (m_echo->isChecked()) {
                m_lastCharField->setText(visible(QByteArray(1, c)));
                showLine();
                co_await ErrorManager::instance().acknowledge(QString(), visible(QByteArray(1, c)));
                // Three things may have happened during the wait: the window was destroyed, it was
                // finished, or its port was closed. Only if it still exists may m_busy be reset.
                if (!self || isFinished() || m_handle <= 0) {
                    if (self) m_busy = false;
                    co_return;
                }
            }
            take(c);
        }
    }
    // Without acknowledgement the bytes are not shown one by one; the field gets the last byte of
    // the whole tick.
    m_lastCharField->setText(visible(QByteArray(1, m_lastChar)));
    showLine();
    showModemLines();
    m_busy = false;
}

void LogCom::take(char c)
{
    // Tested before the byte is added, so a full line stays in m_line, visible in the window,
    // until the next byte arrives. That byte writes it to the log and starts the new line. If no
    // more comes, kill writes it.
    if (m_line.size() >= kLineLength) {
        logLine(m_line);
        m_line.clear();
        m_echo->setChecked(false);
    }
    m_line.append(c);
}

void LogCom::logLine(const QByteArray& line)
{
    // Without an open table the line is dropped without a message.
    if (!m_log || !m_log->isOpen()) return;
    rec<XXLOG>(*m_log).RED = cp1250::decode(line);
    // A failure is the table layer's message.
    if (m_log->add(false) == store::Status::Ok) ++m_loggedLines;
}

void LogCom::showLine()
{
    const QString text = visible(currentLine()).left(255);
    // Setting the text of a line edit moves its cursor and clears the selection, so it is done
    // only when the text has changed.
    for (QLineEdit* e : m_receive)
        if (e->text() != text) e->setText(text);
}

void LogCom::showModemLines()
{
    // The first text of a pair starts the trace line before the query, as in "About to check
    // CTSHigh(3)" for handle 3; the second goes before the result, as in "CTSHigh: ON (HIGH)".
    static const char* const names[4][2] = {
        {"CTSHigh(", "CTSHigh: "}, {"DSRHigh(", "DSRHigh "}, {"RINGHigh(", "RINGHigh "}, {"CDHigh(", "CDHigh "}};
    for (int i = 0; i < 4; ++i) {
        trace(QStringLiteral("About to check ") + QLatin1String(names[i][0]) + QString::number(m_handle) + QLatin1Char(')'));
        int high = 1;
        switch (i) {
        case CTS: high = ports::CtsHigh(m_owner, m_handle); break;
        case DSR: high = ports::DsrHigh(m_owner, m_handle); break;
        case RING: high = ports::RingHigh(m_owner, m_handle); break;
        case CD: high = ports::CdHigh(m_owner, m_handle); break;
        }
        const QString text = high ? QStringLiteral("ON (HIGH)") : QStringLiteral("OFF (LOW)");
        if (m_modemText[i]->text() != text) m_modemText[i]->setText(text);
        m_modemLamp[i]->setColor(high ? kLineOn : kLineOff);
        trace(QLatin1String(names[i][1]) + text);
    }
}

} // namespace odv::weighing
