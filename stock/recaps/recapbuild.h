#pragma once
// The crop recaps, computed afresh from the weighings into a work table that belongs to the
// window showing them (Rekap, or RVP for the recap per owner and delivering partner).
//
// One builder serves every recap. A recap is a row of the traits table (recapTraits): which key
// of Odvage it scans (the weighings of one crop, or of one owner, read as a key-prefix range),
// what one row stands for (owner, crop, delivering partner, or owner and partner), and which
// figures a weighing adds to its row. buildRecap() reads that range once, groups the weighings in
// memory on their folded codes and writes every row once, in one transaction. It is a plain
// function over the table layer with no widgets: a recap window runs it on a worker thread
// behind its progress window; tests and benchmarks call it directly.
//
// Adding a recap: add a RecapKind and its row to the traits table, and, when its rows carry
// figures of their own, a case in Figures::add and in the row writer of recapbuild.cpp. The
// window (RecapWindow) and the report (recapreport.h) are configured the same way, by kind. The
// drying recaps of a crop per owner (for the day and for the period) are such rows: they add the
// weighings' drying figures (raw maize, the six deductions, settlement quantity, drying charge,
// quantity at disposal) and the intake net.
//
// Codes compare as the tables' keys do, everywhere in a recap: letter case folded, trailing
// blanks ignored. Two spellings of one code are one row (the first spelling met is stored), and
// the range scan keeps every weighing of the chosen crop or owner whatever its spelling.
// Sums are exact (hundredths of a kilogram in integers) and become the stored REAL figure once.
// The recap's period is the request's: the window keeps it and its list, reports and cards use it.

#include <QString>
#include <cstdint>

#include "platform/types/datetime.h"
#include "platform/types/decimal.h"
#include "stock/codes.h"

namespace odv::ui {
struct WorkProgress;
}

namespace odv::stock {

enum class RecapKind {
    DanKultureVlasnici,      // RekKultureVlasnici: the crop's day per owner
    VlasnikPoKulturama,      // RekVlasnikaPoKulturama: the owner per crop, with the net balance
    KulturaVlasnici,         // StanjeKultureVlasnici: the crop per owner, net balance, quality means
    KulturaPredao,           // StanjeKulturePredao: the crop per delivering partner
    KulturaVP,               // StanjeKultureVP: the crop per owner and delivering partner (RVP)
    DanSusenje,              // RekKulSDan: the crop's day per owner with the drying figures
    PeriodSusenje,           // RKulKomSus: the crop per owner with the drying figures of the period
};

enum class RecapScan { Crop, Owner };                       // the weighings of the chosen crop / owner
enum class RecapGroup { Owner, Crop, Partner, OwnerPartner };

struct RecapTraits {
    RecapKind kind;
    const char* procedure;   // the window's procedure name
    int digit;               // the work file's name: "TMP" digit, four digits, ".DAT"
    bool rvp;                // the table is RVP (else Rekap)
    RecapScan scan;
    RecapGroup group;
};

const RecapTraits& recapTraits(RecapKind kind);
// The kind whose window has this procedure name; false when none.
bool recapKindOf(const QString& procedure, RecapKind& kind);

// The crop means of the recap per owner: the owners' means weighted by their standard-quality
// intake; 0 when there was no intake.
struct CropMeans {
    double vlaga = 0, lom = 0, primese = 0, defekt = 0, hektolitar = 0;   // PVL, PLOM, PPRIM, PDEF, PHL
};

struct RecapRequest {
    QString folder;          // the working folder (Odvage, the partners and crops files)
    QString file;            // the work file, a name in the folder (see freshRecapName)
    RecapKind kind = RecapKind::KulturaVlasnici;
    QString code;            // the chosen crop (a crop recap) or owner (the owner recap)
    QString name;            // its name, copied into every row
    DayNumber od = 0;        // the period, both ends included
    DayNumber doDatuma = 0;
    ui::WorkProgress* progress = nullptr;   // weighings read of all of them; polled from another thread
    ui::WorkProgress* written = nullptr;    // then rows written of all of them, when a window shows it
};

struct RecapResult {
    bool ok = false;
    QString error;           // the file and the cause; the work file is then removed
    int rows = 0;
    int64_t read = 0;        // weighings of the range read
    int64_t counted = 0;     // of them, in the period
    CropMeans means;
};

// Creates the work file (made empty first), fills it and closes it. A read error of the weighings
// fails the build: a recap is never shown as if the weighings had ended there.
RecapResult buildRecap(const RecapRequest& request);

// A fresh work-file name in `folder` for a recap with this digit: "TMP" n, a random number from
// 1 to 9999 in four digits, ".DAT"; up to five numbers are tried, never a file that exists or a
// name another recap of this process holds (until releaseRecapName). Empty when all five were taken.
QString freshRecapName(const QString& folder, int digit);
void releaseRecapName(const QString& folder, const QString& name);

} // namespace odv::stock
