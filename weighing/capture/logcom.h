#pragma once
// The serial capture window "Demonstration of Communication Functions" (LogCom): the operator
// opens any serial port with settings of his choice, watches and logs what arrives, sends a
// short text and sees the four modem input lines. It serves to find out what a scale indicator
// sends before its scale type is set up; it has nothing to do with the active scale settings.
//
// - The settings (port 1 to 64, baud rate, parity, data and stop bits) come from
//   "SardekSettings.ini" in the working folder and are written back once a port has opened.
// - Every received byte goes onto the current line; when a byte arrives on a full line of 127
//   characters, that line becomes one record of the text log XXLOG. The log is made anew, empty,
//   each time the window opens; what is left on the line when the window closes is logged too.
//   Blanks inside a line are kept; blanks at its end count only when something follows them.
// - With "Preuzmi" checked, each received character is shown in a box with one OK button and the
//   reading waits for it, until a full line has been logged (that clears "Preuzmi").
// - A 50 ms timer reads everything that has arrived on each tick, so a fast sender is never left
//   waiting in the port, then shows the four modem lines (a line that cannot be read shows on).
// - The port belongs to this window: "&Done", "Close" and the close box all close it, and no
//   other window's port is touched. Escape closes it as "Close" does.

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QWidget>

#include "eventports/serialport.h"
#include "platform/ui/window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace odv::store {
class Table;
}

namespace odv::weighing {

// The port settings of the capture window.
struct CaptureSettings {
    qint32 port = 1;        // COM1 to COM64
    qint32 baudRate = 4800;
    char parity = 'N';      // N, E or O
    int dataBits = 8;       // 7 or 8
    int stopBits = 1;       // 1 or 2
    bool operator==(const CaptureSettings&) const = default;
};

inline const char* const kCaptureSettingsSection = "Comport Settings";

// "SardekSettings.ini" in the folder, found whatever the letter case of its name.
QString captureSettingsPath(const QString& folder);
// The five keys; a missing key, or a value the window cannot offer, gives the start value.
CaptureSettings readCaptureSettings(const QString& folder);
bool writeCaptureSettings(const QString& folder, const CaptureSettings& s);
// "Com1:4800,N,8,1": numbers in plain decimal.
QString captureModeText(const CaptureSettings& s);

// A lamp of a modem line: a small filled circle.
class ModemLamp : public QWidget {
    Q_OBJECT
public:
    explicit ModemLamp(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_color;
};

class LogCom : public ui::ProcedureWindow {
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    static constexpr int kLineLength = 127;
    // At most this much is taken in one tick, so that even an endless stream leaves the window
    // responsive; it is hundreds of times what the fastest line delivers in a tick.
    static constexpr int kMaxBytesPerTick = 256 * 1024;

    enum Page { SettingsPage = 0, CommsPage = 1 };
    enum ModemLine { CTS = 0, DSR = 1, RING = 2, CD = 3 };

    explicit LogCom(ui::Context& c);
    ~LogCom() override;

    // The controls, for the operator's hands in tests.
    QTabWidget* sheet() const { return m_sheet; }
    QSpinBox* portBox() const { return m_port; }
    QComboBox* baudBox() const { return m_baud; }
    QRadioButton* parityButton(char parity) const;
    QRadioButton* dataBitsButton(int bits) const;
    QRadioButton* stopBitsButton(int bits) const;
    QCheckBox* echoBox() const { return m_echo; }
    QLineEdit* lastCharField() const { return m_lastCharField; }
    QLineEdit* receiveField(Page page) const { return m_receive[page]; }
    QLineEdit* sendField() const { return m_send; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* sendButton() const { return m_sendButton; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* modemText(ModemLine line) const { return m_modemText[line]; }
    ModemLamp* modemLamp(ModemLine line) const { return m_modemLamp[line]; }
    QTimer* timer() const { return m_timer; }

    ports::PortOwner& portOwner() { return m_owner; }
    ports::PortHandle portHandle() const { return m_handle; }
    CaptureSettings settings() const { return m_settings; }
    // The current line as received, without its trailing blanks.
    QByteArray currentLine() const;
    // Lines written to XXLOG since the window opened.
    int loggedLines() const { return m_loggedLines; }

    // One timer tick: everything that has arrived, then the modem lines. A tick that finds the
    // previous one still waiting for the operator does nothing.
    QCoro::Task<> tick();

protected:
    QCoro::Task<bool> init() override;
    void opened() override;
    void kill() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCoro::Task<> openPressed();
    void sendPressed();
    void donePressed();
    void takeControls();
    void showSettings();
    void take(char c);
    void logLine(const QByteArray& line);
    void showLine();
    void showModemLines();

    ports::PortOwner m_owner;
    ports::PortHandle m_handle = 0;
    CaptureSettings m_settings;
    store::Table* m_log = nullptr;
    QByteArray m_line;      // as received, trailing blanks included
    QByteArray m_pending;   // read, taken up to m_pendingAt (the operator may be looking at one of them)
    qsizetype m_pendingAt = 0;
    char m_lastChar = ' ';
    int m_loggedLines = 0;
    bool m_busy = false;
    bool m_opening = false;

    QTabWidget* m_sheet = nullptr;
    QSpinBox* m_port = nullptr;
    QComboBox* m_baud = nullptr;
    QRadioButton* m_parity[3] = {};
    QRadioButton* m_dataBits[2] = {};
    QRadioButton* m_stopBits[2] = {};
    QCheckBox* m_echo = nullptr;
    QLineEdit* m_lastCharField = nullptr;
    QLineEdit* m_receive[2] = {};
    QLineEdit* m_send = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_modemText[4] = {};
    ModemLamp* m_modemLamp[4] = {};
    QTimer* m_timer = nullptr;
};

} // namespace odv::weighing
