#pragma once
// The active scale settings: the one copy of how the selected indicator is read, process-wide,
// under the names the program has always used for them. The frame fills them at start-up from the
// first selected scale type, the scale-types form when a row is confirmed, and the live reading and
// the weighing forms read them.

#include <QString>
#include <cstdint>
#include <vector>

#include "core/tables/records.h"

namespace odv {

struct ScaleSettings {
    uint8_t KantarAktivan = 0;          // 1: a scale is in use
    QString KantarTip;
    QString KantarComPort;              // every character of the port name (COM12 stays COM12)
    int32_t KantarBaudRate = 0;
    QString KantarStartSimbol;          // one character
    int16_t KantarDuzinaSekvence = 0;   // frame length, start character and blanks not counted
    int16_t KantarOdPozicije = 0;       // first position of the weight, 0 = no window
    int16_t KantarDoPozicije = 0;       // last position of the weight, 0 = no window
    uint8_t KantarHash = 0;             // the type chosen at start-up has "#" in its name
    int32_t KantarPortId = -1;          // handle of the last open of the scale port; negative when it failed
};

// A confirmed scale-type row becomes the active one: the scale is active exactly when the row is
// selected. KantarHash (fixed at start-up) and the port handle are not touched.
void applyScaleType(ScaleSettings& settings, const TVAGE& row);

// Start-up: the first selected row in key order becomes active, with KantarHash from its name.
// Returns false, and leaves the scale inactive, when no row is selected.
bool loadSelectedScale(ScaleSettings& settings, const std::vector<TVAGE>& rowsInKeyOrder);

} // namespace odv
