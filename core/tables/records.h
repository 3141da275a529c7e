#pragma once
// Record buffers of the program's tables: one struct per table, one member per field, named as
// the field's label without the table prefix (Odvage::BROJ is ODV:BROJ).
//
// Member types follow the stored field types: BYTE uint8_t, SHORT int16_t, LONG (dates as day
// numbers and times as hundredths of a second included) int32_t, ULONG uint32_t, REAL double,
// DECIMAL Decimal, STRING and CSTRING QString. The order of the members is of no consequence:
// the stored layout (order, sizes, places) is fixed by the declarations in tables.h.
//
// Three structs extend another where the tables share their fields:
//   - AKomit is Komit: the same partner row seen in its second role, with a buffer of its own;
//   - OBRISANI is Odvage plus RECID, so an archive copy is `static_cast<Odvage&>(obro) = odv`;
//   - the four stock tables share the block of figures StockFigures.

#include <cstdint>
#include <QString>

#include "platform/types/decimal.h"

namespace odv {

// One weighing, or one order item booked without weighing.
struct Odvage {
    int32_t BROJ = 0;          // auto-numbered
    int32_t DATUM = 0;
    QString SH_KUL;            // Kulture
    QString NALOG;             // Nalozi
    QString OPIS;
    QString DP;                // "Ulaz" / "Izlaz", see isIntake()
    QString VLASNIK;           // Komit
    QString DOVEZAO;           // AKomit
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
    int16_t BROJ_OBR = 0;      // Vrste, with SH_KUL
    QString VOZAC;
    QString LK;
    QString SH_LOK;            // Lokacija
    int32_t VREME = 0;
    uint8_t STATUS = 0;        // 0 weighing, 1 rejected load, 2 order item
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
    uint8_t PLACENO = 0;
};

// A deleted weighing: every field of the weighing, then the moment of the deletion.
struct OBRISANI : Odvage {
    QString RECID;             // deletionStamp()
};

struct Komit {
    QString SH_KOM;
    QString NAZIV;
    QString ADRESA;
    QString MESTO;
    QString PIB;
    QString BPR;
    QString RACUN;
};

// The partner file in its second role (delivering partner or buyer).
struct AKomit : Komit {};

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

struct Vrste {
    QString SH_KUL;
    int16_t BROJ_OBR = 0;
    QString NAZIV;
    QString OBR_VLAGE;         // "Da" / "Ne"
    Decimal GG_VLAGE;
    QString OBR_PRIMESE;
    Decimal GG_PRIMESE;
    QString OBR_LOM;
    Decimal GG_LOMA;
    QString OBR_DEFEKT;
    Decimal GG_DEFEKTA;
    QString OBR_HEKTO;
    Decimal GG_HEKTO;
    QString OBR_GSM;
    QString OBR_MANIP;
};

struct Nalozi {
    QString NALOG;
    int32_t DATUM = 0;
    QString OPIS;
};

struct Lokacija {
    QString SH_LOK;
    QString NAZIVLOK;
};

struct TVAGE {
    QString TIPVAGE;
    QString COMPORT;
    int32_t BAUDRATE = 0;
    QString STARTSIMBOL;
    int16_t DUZINASEKVENCE = 0;
    uint8_t SELEKTOVANA = 0;
    int16_t ODPOZICIJE = 0;
    int16_t DOPOZICIJE = 0;
};

struct Prolaz {
    int32_t RBR = 0;
    QString LOZINKA;
};

struct KCenov {
    double ODVLAGE = 0;
    double DOVLAGE = 0;
    double CENA = 0;
};

struct SUSENJE {
    double ODVLAGE = 0;
    double DOVLAGE = 0;
    double KOEF = 0;
    double KVLAGE = 0;
    double KSUSENJA = 0;
};

// The figures every stock table carries, summed over the weighings of a period.
struct StockFigures {
    // The counts are LONG: a busy silo weighs more than 32,767 trucks of one crop in a year.
    // The sums and products are whole numbers of 19 digits (DECIMAL(10,0)): a year of a million
    // weighings at the largest net a weighing holds, times the largest hectolitre mass, fits.
    int32_t UKU = 0;
    double UVLAGA = 0;
    double UPRIM = 0;
    double ULOM = 0;
    double UDEFEKT = 0;
    double UHL = 0;
    Decimal UNETO;
    Decimal UJUS;
    int32_t UKI = 0;
    double IVLAGA = 0;
    double IPRIM = 0;
    double ILOM = 0;
    double IDEFEKT = 0;
    double IHL = 0;
    Decimal INETO;
    Decimal IJUS;
    Decimal STANJE;
    Decimal STANJEJUS;
    Decimal PUVLAGA;
    Decimal PUPRIM;
    Decimal PULOM;
    Decimal PUDEFEKT;
    Decimal PUHL;
    Decimal PIVLAGA;
    Decimal PIPRIM;
    Decimal PILOM;
    Decimal PIDEFEKT;
    Decimal PIHL;
    Decimal UNETOV;
    Decimal UNETOP;
    Decimal UNETOL;
    Decimal UNETOD;
    Decimal UNETOH;
    Decimal INETOV;
    Decimal INETOP;
    Decimal INETOL;
    Decimal INETOD;
    Decimal INETOH;
};

// Stock per crop.
struct VZSTANJE : StockFigures {
    QString SH_KUL;
};

// Stock per crop and owner.
struct VVSTANJE : StockFigures {
    QString SH_KUL;
    QString VLASNIK;
    QString NAZIVV;            // owner's name
};

// Stock per crop and delivering partner or buyer.
struct VKSTANJE : StockFigures {
    QString SH_KUL;
    QString DOVEZAO;
    QString NAZIVV;            // that partner's name
};

// Stock per crop, owner and delivering partner.
struct VPSTANJE : StockFigures {
    QString SH_KUL;
    QString VLASNIK;
    QString DOVEZAO;
    QString NAZIVV;            // owner's name
    QString NAZIVP;            // delivering partner's name
};

// Recap per partner and crop.
struct Rekap {
    QString SH_KOM;
    QString NAZIV;
    QString SH_KUL;
    QString NAZIVKULTURE;
    double ULAZ = 0;
    double IZLAZ = 0;
    double STANJE = 0;
    double STANJEPRE = 0;
    Decimal VLAGA;
    Decimal LOM;
    Decimal PRIMESE;
    Decimal DEFEKT;
    Decimal HEKTOLITAR;
    Decimal GSM;
    Decimal SIROVIKUKURUZ;
    double UKLOM = 0;
    double UKDEFEKT = 0;
    double UKPRIMESE = 0;
    double UKHL = 0;
    double UKVLAGA = 0;
    double UKGSM = 0;
    Decimal OBRACUNSKAKOLICINA;
    double UKSUSENJE = 0;
    Decimal NARASPLAGANJU;
    Decimal NETO;
};

// Recap per owner, crop and delivering partner.
struct RVP {
    QString SH_KOM;
    QString NAZIV;
    QString SH_KUL;
    QString NAZIVKULTURE;
    double ULAZ = 0;
    double IZLAZ = 0;
    double STANJE = 0;
    double STANJEPRE = 0;
    QString DOVEZAO;
    QString NAZIVDOVEZAO;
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
    Decimal NETO;
};

// One weighing charged for drying.
struct OBRSUS {
    int32_t BROJ = 0;
    int32_t DATUM = 0;
    QString VLASNIK;
    QString DOVEZAO;
    Decimal VLAGA;
    Decimal JUSNETO;
    uint32_t SIROVIKUKURUZ = 0;
    double KOEF = 0;
    Decimal DUGUJE;
};

// One line of the turnover book.
struct TKnjiga {
    int32_t RB = 0;
    int32_t DATUM = 0;
    QString OPIS;
    double ZADUZENJE = 0;
    double RAZDUZENJE = 0;
    int32_t DATUMUPLATE = 0;
    double IZNOSUPLATE = 0;
};

// One line of the serial capture log.
struct XXLOG {
    QString RED;
};

// A released version of a program (remote).
struct LVER {
    QString SH_PROG;
    QString VERZIJA;
    int32_t DATUM = 0;
    QString OPIS;
};

// An update started from a workstation (remote).
struct LVERX {
    QString COMP_NAME;
    QString SH_PROG;
    QString STARA;
    int32_t DATUM = 0;
    int32_t VREME = 0;
};

} // namespace odv
