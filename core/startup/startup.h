#pragma once
// Program start-up and shut-down: what runs before the frame opens and after it has closed.
//
//   - the error manager's sink is the caller's (main installs the dialog sink, tests a recorder);
//   - "Odvage.INI" is opened in "Kavorin/Dolm" under the Documents folder (created when missing;
//     a folder that cannot be made only means window positions are not kept);
//   - the contexts' environment: working folder, data dictionary, INI, the tables' per-context set-up;
//   - the working year and the reporting period from the working folder's path;
//   - the company lines and the version-check settings;
//   - the scratch folder of the work tables.
//
// Settings, and where they are kept:
//   ZERAR.INI in the working folder (one firm, one year):
//     [BrojKopija] BrojKopija=3      copies of an A4 certificate (missing, 0 or not a number: 3)
//     [svedijus]   svedijus=Ne       "Ne" switches the standard-quality reduction off
//     [Firma]      NAZIVFIRME=...    the company header, three lines of at most 30 characters
//                  ADRESA=...
//                  MESTO=...
//   Odvage.INI in Documents/Kavorin/Dolm (the workstation):
//     [Odvage]     ScratchFolder=... where the work tables are made (default: below the cache folder)
//                  VerzijeServer=... host of the version server
//                  VerzijeOdbc=...   an ODBC connection string used instead (core/housekeeping/verzija.h)
//                  UpdaterCommand=.. the updater the version check starts (default "zedezoz")
//     [ComPorts]   COM1=/dev/ttyUSB0 the device of a port name (default COMn: /dev/ttyS(n-1))

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

#include "core/startup/globals.h"
#include "platform/types/datetime.h"

namespace odv {
class IniFile;
}

namespace odv::startup {

// ---- The working year and the period ------------------------------------------------------

// The working folder is ".../<year>/<folder>": the year is the name of the folder above the last
// one, when it is four digits (1801 to 9999). Separators of either kind; a trailing one is ignored.
std::optional<int> workingYear(const QString& folder);

struct Period {
    DayNumber from = 0;
    DayNumber to = 0;
    bool operator==(const Period&) const = default;
};

// 1 January of the year to 31 December of it, or to today while the year is not over. A later
// year than today's gives a period that ends before it starts (kept: the operator changes it).
// Without a year, the current year is taken: 1 January of it to today.
Period defaultPeriod(std::optional<int> year, const QDate& today);

// ---- Settings ------------------------------------------------------------------------------

// The Documents folder (QStandardPaths), unless overridden (tests).
QString documentsFolder();
void setDocumentsFolderOverride(const QString& folder);
// Documents/Kavorin/Dolm/Odvage.INI
QString programIniPath();

// ZERAR.INI in the folder, found whatever the letter case of its name; the name to create when
// there is none.
QString zerarIniPath(const QString& workingFolder);
// BrojKopija and svedijus. A count that is missing, 0, negative or not a number gives 3;
// svedijus keeps its first two characters and is empty when missing.
void readPrintSettings(const QString& workingFolder, Globals& g);
// The same two settings again when ZERAR.INI changed since they were last read (another
// workstation or an editor saved it): a certificate and the standard-quality net follow the file
// as it is now, and a count set for this session only (a weighing list's copies) stays until the
// file changes. A file that was read and is missing or empty now changes nothing until it holds
// something again. True when they were read again.
bool refreshPrintSettings(const QString& workingFolder, Globals& g);
// The three company lines, each cut to 30 characters.
void readCompanyLines(const QString& workingFolder, Globals& g);

// The scratch folder, always as an absolute path: the configured one, or "Kavorin/TEMP" below the
// user's cache folder. A relative configured folder is taken in `workingFolder` (the current
// folder when empty), where the table layer opens relative names, so the folder that is made and
// checked is the one the work tables are opened in.
QString scratchFolderFor(const IniFile* programIni, const QString& workingFolder = QString());
// Creates the folder with every missing parent; false when it cannot be made (nothing is shown:
// the work tables that need it report it when they are created).
bool makeScratchFolder(const QString& folder);

// The version-check values: VerzijaPrograma and the server, database, user, password and their
// connection text VerzijeOwner (each part without trailing blanks, joined by ",").
void setVersionValues(const IniFile* programIni, Globals& g);

// ---- The session end -----------------------------------------------------------------------

// Whether the desktop session may end: always.
int DozvoliKrajSesije(int logOff);
// The session ends: nothing to do here; the frame closes as on Exit.
void KrajSesije(int logOff);

// ---- The whole start-up --------------------------------------------------------------------

struct StartOptions {
    QString workingFolder;     // empty: the current folder
    QDate today;               // invalid: today
};

// What start-up leaves for the program's end.
class Program {
public:
    explicit Program(const StartOptions& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    IniFile& ini() { return *m_ini; }
    QString workingFolder() const { return m_folder; }
    // Writes the INI's pending values (the program's end).
    void finish();

private:
    std::unique_ptr<IniFile> m_ini;
    QString m_folder;
    bool m_finished = false;
};

} // namespace odv::startup
