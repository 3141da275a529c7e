#pragma once
// Scale types and the active scale settings.
//
// A scale type (a row of TVAGE) tells how an indicator's frames are read: port, baud rate, the
// character that starts a frame, the frame length, where the weight stands in it, and by its name
// whether the digits are kilograms or tenths. The active scale settings are the one copy that the
// live reading and the weighing forms work from, process-wide, under the names the program has
// always used for them.

#include <QString>
#include <vector>

namespace odv::weighing {

// The values of one scale-type row, as the table holds them.
struct ScaleType {
    QString TIPVAGE;            // type name, also the key
    QString COMPORT;            // "COM1", "COM12"
    qint32 BAUDRATE = 0;
    QString STARTSIMBOL;        // one character
    qint16 DUZINASEKVENCE = 0;  // frame length, start character and blanks not counted
    quint8 SELEKTOVANA = 0;
    qint16 ODPOZICIJE = 0;      // first position of the weight, 0 = no window
    qint16 DOPOZICIJE = 0;      // last position of the weight, 0 = no window
};

struct ScaleSettings {
    quint8 KantarAktivan = 0;          // 1: a scale is in use
    QString KantarComPort;             // every character of the port name (COM12 stays COM12)
    qint32 KantarBaudRate = 0;
    QString KantarStartSimbol;
    qint16 KantarDuzinaSekvence = 0;
    QString KantarTip;
    qint16 KantarOdPozicije = 0;
    qint16 KantarDoPozicije = 0;
    quint8 KantarHash = 0;             // the type chosen at start-up has "#" in its name
    qint32 KantarPortId = 0;           // handle of the last open of the scale port; negative when it failed
};

// Start-up: the first selected row in key order becomes active, with KantarHash from its name.
// Returns false (and leaves the scale inactive) when no row is selected.
bool loadSelectedScale(ScaleSettings& settings, const std::vector<ScaleType>& rowsInKeyOrder);

// OK of the scale-type form: the edited row becomes the active one; the scale is active exactly
// when that row is selected. KantarHash and the port handle are not touched.
void applyScaleType(ScaleSettings& settings, const ScaleType& row);

// "MX100" and "MX100#" send tenths of a kilogram; every other type sends kilograms. Names are
// compared exactly, trailing blanks ignored.
bool readsTenths(const QString& typeName);

// The mode text that opens the scale port: "COM1:9600,N,8,1", "COM1: 300,N,8,1", "COM1:19200,N,8,1".
QString scalePortMode(const ScaleSettings& settings);

} // namespace odv::weighing
