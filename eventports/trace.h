#pragma once
// Trace lines of the serial library, switched on by options on the program's command line.
//
// "/debug"            ds_Debug writes its lines; every recorded library error is traced in full
// "/QXDebug"          NewPort hands a stop text to the stop handler before it opens a device
// DebugOutputFile=<p> trace lines go to that file (appended, one time-stamped line each) instead of
//                     the debugger output
// ("/debugWinAlert", "/debugWaitRelease", "/CheckshutDownStops" and "/QuorelDebug" belong to the
// window-event half of the library and are answered by hasSwitch() as well.)
//
// A trace line in the file is "hh:mm:ss:" and the hundredths of the second without a leading zero,
// a blank and the text, ended by CR LF. The debugger output gets the bare line; here it is a
// replaceable function that writes to standard error unless set otherwise.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace odv::ports {

namespace trace {

// The command line the switches are looked up in. Until it is set, the running application's
// arguments are used (none without a QCoreApplication).
void setCommandLine(const QStringList& arguments);
void resetCommandLine();
// True when the switch is one of the arguments (letter case ignored).
bool hasSwitch(const QString& name);
// The value of an option written as name=value (a leading "/" and letter case ignored), or empty.
QString optionValue(const QString& name);

// Where lines go when there is no trace file. The default writes to standard error.
void setDebuggerOutput(std::function<void(const QByteArray& line)> output);
// What "/QXDebug" does with the stop text of NewPort. The default sends it to the debugger output
// and goes on; the program may install a box with Abort and Ignore.
void setStopHandler(std::function<void(const QString& text)> handler);
void stop(const QString& text);

// Forgets the trace file and whether it could be opened, so that the next line looks at the
// option again (tests; the program opens the file once).
void resetOutputState();

} // namespace trace

// One trace line: the text without trailing blanks and, with addLineEnd, CR LF.
void ds_DebugOutput(const QString& text, bool addLineEnd = true);

// With "/debug": the window name (at most 40 characters), a blank, the event number and a blank
// when an event is given, then the text and the event's description. Without it: nothing.
void ds_Debug(const QString& text, const QString& windowName = QString(), int event = 0, int field = 0);

// Exactly `digits` upper-case hexadecimal digits with leading zeros; when the value needs more,
// the first position shows "#".
QString ds_Hex(quint32 value, int digits);
QChar ds_HexDigit(quint32 value);

} // namespace odv::ports
