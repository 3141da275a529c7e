#pragma once
// Weighconv: the weighings table "Odvage" from its layout without the paid marker to the current
// one, which adds PLACENO as its last field (0 for every converted weighing).

#include <cstdint>
#include <QString>

#include "converters/common/conversion.h"
#include "platform/types/decimal.h"

namespace odv::weighconv {

// The 38 fields both layouts share (prefix IN in the old one, ODV in the new one).
struct OldOdvage {
    int32_t BROJ = 0;
    int32_t DATUM = 0;
    QString SH_KUL;
    QString NALOG;
    QString OPIS;
    QString DP;
    QString VLASNIK;
    QString DOVEZAO;
    QString VOZILO;
    Decimal BRUTO;
    Decimal TARA;
    Decimal NETO;
    Decimal VLAGA;
    Decimal PRIMESE;
    Decimal LOM;
    Decimal DEFEKT;
    Decimal GSM;
    Decimal HEKTOLITAR;
    Decimal JUSNETO;
    Decimal DUGUJE;
    Decimal POTRAZUJE;
    int16_t BROJ_OBR = 0;
    QString VOZAC;
    QString LK;
    QString SH_LOK;
    int32_t VREME = 0;
    uint8_t STATUS = 0;
    QString KOMENTAR;
    uint32_t SIROVIKUKURUZ = 0;
    double UKLOM = 0;
    double UKDEFEKT = 0;
    double UKPRIMESE = 0;
    double UKHL = 0;
    double UKVLAGA = 0;
    double UKGSM = 0;
    Decimal OBRACUNSKAKOLICINA;
    double UKSUSENJE = 0;
    Decimal NARASPLAGANJU;
};

struct Odvage : OldOdvage {
    uint8_t PLACENO = 0;
};

store::TableDeclPtr oldLayout();   // file "Odvage"
store::TableDeclPtr newLayout();   // file "CONV0001"
conv::Conversion conversion();

} // namespace odv::weighconv
