#pragma once
// How the active scale is read.
//
// A scale type (a row of TVAGE) tells how an indicator's frames are read: port, baud rate, the
// character that starts a frame, the frame length, where the weight stands in it, and by its name
// whether the digits are kilograms or tenths. The active scale settings are the one copy that the
// live reading and the weighing forms work from, process-wide, under the names the program has
// always used for them.

#include <QString>

#include "core/startup/scalesettings.h"

namespace odv::weighing {

// "MX100" and "MX100#" send tenths of a kilogram; every other type sends kilograms. Names are
// compared exactly, trailing blanks ignored.
bool readsTenths(const QString& typeName);

// The mode text that opens the scale port: "COM1:9600,N,8,1", "COM1: 300,N,8,1", "COM1:19200,N,8,1".
QString scalePortMode(const ScaleSettings& settings);

} // namespace odv::weighing
