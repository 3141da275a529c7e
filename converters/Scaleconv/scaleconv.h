#pragma once
// Scaleconv: the scale types table "TVAGE" from its layout without the weight's positions to the
// current one, which adds ODPOZICIJE and DOPOZICIJE (both 0 for every converted scale type).

#include <cstdint>
#include <QString>

#include "converters/common/conversion.h"

namespace odv::scaleconv {

// The scale type as older versions stored it (prefix SOURCE).
struct OldTvage {
    QString TIPVAGE;
    QString COMPORT;
    int32_t BAUDRATE = 0;
    QString STARTSIMBOL;
    int16_t DUZINASEKVENCE = 0;
    uint8_t SELEKTOVANA = 0;
};

// The scale type as the program declares it now (prefix TVA).
struct Tvage {
    QString TIPVAGE;
    QString COMPORT;
    int32_t BAUDRATE = 0;
    QString STARTSIMBOL;
    int16_t DUZINASEKVENCE = 0;
    uint8_t SELEKTOVANA = 0;
    int16_t ODPOZICIJE = 0;
    int16_t DOPOZICIJE = 0;
};

store::TableDeclPtr oldLayout();   // file "TVAGE"
store::TableDeclPtr newLayout();   // file "CONV0001"
conv::Conversion conversion();

} // namespace odv::scaleconv
