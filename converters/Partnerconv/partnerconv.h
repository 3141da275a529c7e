#pragma once
// Partnerconv: adds the partners of the legacy partner-name file "NAZIVI.DAT" to the partners
// table "KOMIT" of the working folder, one partner per legacy record with an account number.
//
// The legacy file is a sequence of fixed records of 228 bytes in Windows-1250, without a header:
//   LASTUSER 1, ANALITIKA 5, NAZIV1 30, NAZIV2 30, ADRESA 30, SEDISTE 30, ZIRORACUN 22,
//   KONTAKT 30, TELEFONI 30, TEKUCI 20
// Its records are read in ascending account number (letter case and trailing blanks ignored);
// records with a blank account number are not imported.

#include <QCoro/QCoroTask>
#include <QString>
#include <vector>

#include "platform/store/decl.h"

namespace odv::partnerconv {

inline constexpr int kLegacyRecordSize = 228;

struct Nazivi {
    uint8_t LASTUSER = 0;
    QString ANALITIKA;
    QString NAZIV1;
    QString NAZIV2;
    QString ADRESA;
    QString SEDISTE;
    QString ZIRORACUN;
    QString KONTAKT;
    QString TELEFONI;
    QString TEKUCI;
};

// The partners record as the program declares it (prefix KOM).
struct Komit {
    QString SH_KOM;
    QString NAZIV;
    QString ADRESA;
    QString MESTO;
    QString PIB;
    QString BPR;
    QString RACUN;
};

store::TableDeclPtr partnersLayout();   // file "KOMIT"

// One legacy record as stored (for fixtures): each text cut or filled with blanks to its width.
QByteArray encodeLegacy(const Nazivi& r);
// The records of a legacy file's bytes; false when the bytes are not whole records.
bool decodeLegacy(const QByteArray& bytes, std::vector<Nazivi>* out);
// The partner made of a legacy record.
Komit toPartner(const Nazivi& r);

struct ImportResult {
    bool ok = false;
    int imported = 0;   // partners added
    int skipped = 0;    // legacy records whose code "KOMIT" already has
    QString message;    // what the operator is shown when !ok
};

// Imports "NAZIVI.DAT" of `folder` into its "KOMIT", all or nothing.
ImportResult importPartners(const QString& folder);

// The program: the import, then "Gotovo" (or the error) in a box with one OK button.
QCoro::Task<ImportResult> runImport(QString folder);

} // namespace odv::partnerconv
