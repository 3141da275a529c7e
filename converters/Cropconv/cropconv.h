#pragma once
// Cropconv: the crops table "Kulture" from its layout without a price to the current one, which
// adds the price per kilogram CENA (0.0 for every converted crop).

#include <QString>

#include "converters/common/conversion.h"
#include "platform/types/decimal.h"

namespace odv::cropconv {

// The crops record as older versions stored it (prefix SOURCE).
struct OldKulture {
    QString SH_KUL;
    QString NAZIV;
    Decimal VLAGA;
    Decimal PRIMESE;
    Decimal LOM;
    Decimal DEFEKT;
    Decimal GSM;
    Decimal HEKTOLITAR;
};

// The crops record as the program declares it now (prefix KUL).
struct Kulture {
    QString SH_KUL;
    QString NAZIV;
    Decimal VLAGA;
    Decimal PRIMESE;
    Decimal LOM;
    Decimal DEFEKT;
    Decimal GSM;
    Decimal HEKTOLITAR;
    double CENA = 0;
};

store::TableDeclPtr oldLayout();   // file "Kulture"
store::TableDeclPtr newLayout();   // file "CONV0001"
conv::Conversion conversion();

} // namespace odv::cropconv
