#pragma once
// The program's process-wide values, under the names the rest of the program has always used for
// them. One object for the process; every context reads and writes it on the GUI thread, so no
// lock is needed.
//
// Set at start-up: the period, the company lines, the version-check values, the scratch folder.
// Set by the frame's start-up work: BrojKopija, svedijus, SuvQueue and the active scale values.

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/startup/scalesettings.h"
#include "platform/types/datetime.h"

namespace odv {

// One band of the drying table, copied from SUSENJE.
struct SUV {
    double ODVLAGE = 0;
    double DOVLAGE = 0;
    double KOEF = 0;
    double KVLAGE = 0;
    double KSUSENJA = 0;
};

// The active scale settings are the base: every place that reads or sets them takes Globals as
// they are.
struct Globals : ScaleSettings {
    // The working year of the folder the program was started in, and the reporting period.
    int32_t RadnaGodina = 0;
    DayNumber OdDatuma = 0;
    DayNumber DoDatuma = 0;

    // The company header of certificates, cards and reports: three lines of at most 30 characters.
    QString NAZIVFIRME;
    QString ADRESA;
    QString MESTO;

    // Certificates.
    int16_t BrojKopija = 3;     // copies of an A4 certificate
    QString svedijus;           // "Ne" switches the standard-quality reduction off
    uint8_t IDUKILE = 0;        // check box of the weighing list, never saved
    QString printSettingsStamp; // ZERAR.INI as BrojKopija and svedijus were last read from it

    // The drying table, read once when the frame starts, in the order of SUS:Po_Vlagi.
    std::vector<SUV> SuvQueue;

    // The version check.
    QString VerzijaPrograma = QStringLiteral("1.0.0");
    QString VerzijeServer;
    QString VerzijeBaza = QStringLiteral("VERZIJE");
    QString VerzijeKorisnik = QStringLiteral("vzrnjd");
    QString VerzijeLozinka;
    QString VerzijeOwner;

    // A list's query filter handed to the report printed from it.
    QString UpitFilter;
    QString UpitFilter2;

    // The storage location of the period-and-location dialog.
    QString SHLOK;

    // File names of the work tables being built.
    QString ImeVZStanja, ImeVVStanja, ImeVPStanja, ImeVKStanja;
    QString ImeRekap, ImeRVP, ImeObrsus, ImeTKnjige;

    // Averages handed from a crop recap to its print.
    double PVL = 0, PLOM = 0, PPRIM = 0, PDEF = 0, PHL = 0;

    // Where the stock and turnover-book work tables are made (created at start-up).
    QString scratchFolder;
};

Globals& globals();

// The weighing lists announce that they are open, so that the frame can keep its "Odvage" entries
// off while any of them is open. Counted: two lists open and one closed still leaves them off.
class WeighingLists : public QObject {
    Q_OBJECT
public:
    static WeighingLists& instance();
    int openCount() const { return m_open; }
    void opened();          // OdvageOtvorene
    void closed();          // OdvageZatvorene; never below zero
    void reset();           // tests
signals:
    void openCountChanged(int count);
private:
    int m_open = 0;
};

inline void OdvageOtvorene() { WeighingLists::instance().opened(); }
inline void OdvageZatvorene() { WeighingLists::instance().closed(); }

// Held by a weighing list while it is open: announces the opening when made and the closing when
// destroyed, so a list that ends any way at all never leaves the entries off.
class WeighingListOpen {
public:
    WeighingListOpen() { OdvageOtvorene(); }
    ~WeighingListOpen() { OdvageZatvorene(); }
    WeighingListOpen(const WeighingListOpen&) = delete;
    WeighingListOpen& operator=(const WeighingListOpen&) = delete;
};

} // namespace odv
