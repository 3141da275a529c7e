#pragma once
// The program's tables and its data dictionary.
//
// Naming rule, used everywhere:
//   - a table's declaration is reached by its prefix:           tables().ODV, tables().AKO, ...
//   - its record struct is named as the table (records.h):        Odvage, AKomit, ...
//   - a key's index is the key's label with '_' for the colon:    ODV_ByBroj, KUL_BySh_Kul, ...
//     (indexes into TableDecl::keys, in declaration order; Table::get(ODV_ByBroj)).
//
// The second view of the partner file has the prefix AKO throughout, for its fields and its keys
// alike: its keys are AKO_BySh_Kom / AKO_ByNaziv and messages show "AKO:BySh_Kom".
//
// Typical use in a context:
//   store::Table& kul = session.table(tables().KUL);
//   rec<Kulture>(kul).SH_KUL = code;
//   if (kul.get(KUL_BySh_Kul) == store::Status::Ok) ...
//
// The work tables (VZSTANJE, VVSTANJE, VKSTANJE, VPSTANJE, Rekap, RVP, TKnjiga) are declared
// without a file name: the window that builds one gives its own instance a fresh name
// (Table::setFileName), so two windows never share a file. OBRSUS always lives in OBRSUS_DAT.

#include <QDateTime>
#include <QString>
#include <string_view>

#include "core/tables/records.h"
#include "platform/store/decl.h"
#include "platform/store/dictionary.h"

namespace odv {

namespace store {
class Session;
}

struct Tables {
    // Lasting tables of the working folder.
    store::TableDeclPtr ODV;   // Odvage    "ODVAGE"
    store::TableDeclPtr OBRO;  // OBRISANI  "OBRISANI"
    store::TableDeclPtr KOM;   // Komit     "Komit"
    store::TableDeclPtr AKO;   // AKomit    "Komit", the partner in its second role
    store::TableDeclPtr KUL;   // Kulture   "KULTURE"
    store::TableDeclPtr VRS;   // Vrste     "VRSTE"
    store::TableDeclPtr NAL;   // Nalozi    "NALOZI"
    store::TableDeclPtr LOK;   // Lokacija  "LOKACIJA"
    store::TableDeclPtr TVA;   // TVAGE     "TVAGE"
    store::TableDeclPtr PRO;   // Prolaz    "PROLAZ", enciphered
    store::TableDeclPtr KCE;   // KCenov    "KCENOV"
    store::TableDeclPtr SUS;   // SUSENJE   "SUSENJE"
    // Work tables.
    store::TableDeclPtr VZST;  // VZSTANJE  per window
    store::TableDeclPtr VVST;  // VVSTANJE  per window
    store::TableDeclPtr VKST;  // VKSTANJE  per window
    store::TableDeclPtr VPST;  // VPSTANJE  per window
    store::TableDeclPtr REK;   // Rekap     per window, deny write
    store::TableDeclPtr RVP;   // RVP       per window, deny write
    store::TableDeclPtr OBR;   // OBRSUS    "OBRSUS_DAT", deny write
    store::TableDeclPtr TKN;   // TKnjiga   per window
    // Log and remote version tables.
    store::TableDeclPtr XXL;   // XXLOG     text file "XXLOG"
    store::TableDeclPtr LVE;   // LVER      on the SQL server
    store::TableDeclPtr LVEX;  // LVERX     on the SQL server
};

// The declarations, made once for the process and shared by every context (they never change).
const Tables& tables();

// ---- Keys, by table, in declaration order --------------------------------------------------

inline constexpr int ODV_ByBroj = 0;           // primary, auto-numbered
inline constexpr int ODV_ByDatum = 1;
inline constexpr int ODV_BySh_Kul = 2;
inline constexpr int ODV_ByVlasnik = 3;
inline constexpr int ODV_ByNalog = 4;
inline constexpr int ODV_ByDovezao = 5;
inline constexpr int ODV_ByVrsta_obr = 6;
inline constexpr int ODV_Po_Vozacu = 7;
inline constexpr int ODV_Po_Sh_Lok = 8;
inline constexpr int ODV_Po_Vlasniku_Predao = 9;

inline constexpr int OBRO_ByRECID = 0;         // primary
inline constexpr int OBRO_ByBroj = 1;

inline constexpr int KOM_BySh_Kom = 0;         // primary
inline constexpr int KOM_ByNaziv = 1;
inline constexpr int AKO_BySh_Kom = 0;         // primary
inline constexpr int AKO_ByNaziv = 1;

inline constexpr int KUL_BySh_Kul = 0;         // primary
inline constexpr int KUL_ByNaziv = 1;

inline constexpr int VRS_Po_kulturi = 0;       // primary (SH_KUL, BROJ_OBR)
inline constexpr int NAL_ByNalog = 0;          // primary
inline constexpr int LOK_Po_Sh_Lok = 0;        // primary
inline constexpr int TVA_PO_TIPU = 0;          // primary
inline constexpr int PRO_Po_rbr = 0;           // primary
inline constexpr int KCE_Po_Vlagi = 0;         // primary
inline constexpr int SUS_Po_Vlagi = 0;         // no duplicates, not primary

inline constexpr int VZST_PO_SHKUL = 0;        // primary
inline constexpr int VVST_PO_SHKUL = 0;        // primary
inline constexpr int VVST_PO_NAZIVV = 1;
inline constexpr int VKST_PO_SHKUL = 0;        // primary
inline constexpr int VKST_PO_NAZIVV = 1;
inline constexpr int VPST_PO_NAZIVP = 0;       // the first key of VPSTANJE is not its primary key
inline constexpr int VPST_PO_SHKUL = 1;        // primary
inline constexpr int VPST_PO_DOVEZAO = 2;

inline constexpr int REK_Po_Kulturi = 0;       // primary
inline constexpr int REK_Po_Komitentu = 1;     // no duplicates, not primary
inline constexpr int REK_Po_Stanju = 2;        // SH_KUL, STANJE descending
inline constexpr int RVP_Po_Kulturi = 0;       // primary

inline constexpr int OBR_Po_Broju = 0;         // primary
inline constexpr int OBR_Po_Vlasniku = 1;

inline constexpr int TKN_Po_RB = 0;            // primary
inline constexpr int TKN_Po_Datumu = 1;

inline constexpr int LVE_PO_PROGRAMU = 0;      // primary
inline constexpr int LVEX_PO_COMP = 0;         // primary
// XXLOG has no key.

// ---- The data dictionary -------------------------------------------------------------------
//
// Every table above, in the order of the members of Tables; the seven relations that carry
// rules (restrict or cascade, as parent of Odvage and of Vrste); the eight field checks.
// Relations without rules are left out on purpose: they only let a window reach related rows,
// which the windows here do by reading the related table by its key.
const store::Dictionary& dictionary();

// Prepares a context's session for the dictionary: every table gets its instance with a cleared
// record buffer. Files are opened later, by the windows that use them.
void PripremiTabele(store::Session& session);
// Releases what a context holds of the tables: every table it has open is closed.
void OslobodiTabele(store::Session& session);

// ---- Helpers on the records ----------------------------------------------------------------

// An intake weighing: ODV:DP is "Ulaz", trailing blanks ignored (letter case counts).
bool isIntake(const QString& dp);
// The same of the field as a raw read gives it (its stored UTF-8 bytes).
bool isIntake(std::string_view dp);
// An outbound weighing: ODV:DP is "Izlaz", trailing blanks ignored (letter case counts).
bool isOutbound(const QString& dp);

// OBRO:RECID for a deletion at `at` (its local date and time): "2024.03.07-14:05:09", and
// "2024.03.07- 9:05:03" before ten o'clock (the hour in two places, a blank for a leading zero).
// Returned without the blanks that pad the stored field to 30 characters (keys ignore them).
// Two deletions in one second would share a stamp, and the stamp is OBRISANI's primary key: the
// archive then retries with `sequence` 2, 3, ... which appends "-2", "-3", ... so every copy
// keeps a key of its own and still sorts right after the first copy of that second.
QString deletionStamp(const QDateTime& at, int sequence = 1);

} // namespace odv
