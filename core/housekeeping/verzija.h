#pragma once
// The program-version check, ProveriVerziju: asks the version tables on the maker's server
// (LVER, LVERX, reached through ODBC) whether a newer version exists, shows its release notes in
// PokaziVer, logs the workstation that takes the update, starts the updater and ends the program.
//
// Settings in Odvage.INI, section [Odvage]:
//   VerzijeServer=host        the version server (SQL Server through the FreeTDS ODBC driver);
//                             the connection is made from VerzijeOwner (server, database, user,
//                             password)
//   VerzijeOdbc=...           a whole ODBC connection string, used instead when set
//   UpdaterCommand=...        the updater and its arguments (default "zedezoz"); a bare name is
//                             looked for in the working folder first, then on the search path
//
// The server is reached on a worker thread while the wait window shows, so an unreachable server
// never freezes the other windows. Each trip to the server (the connection with the query, and
// the log of an update) is bounded: a server that does not answer in time is taken for one that
// cannot be reached.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

#include "platform/ui/window.h"

class QTextBrowser;

namespace odv::housekeeping {

// This program's code in the version tables.
inline const char* const kProgramCode = "odvage";

// The ODBC connection string of the version tables (see above).
QString versionConnection();
// The updater command (see above).
QString updaterCommand();
// Starts the updater without waiting for it; false when it could not be started.
bool startUpdater(const QString& command, const QString& workingFolder);

// What ends the program once the updater has started (tests replace it; empty: the default,
// which leaves the event loop so that the program ends at once without asking anything).
void setProgramEnd(std::function<void()> end);

// How long one trip to the version server may take (default 30 seconds; tests shorten it). The
// ODBC driver's login time-out is set to the same, so that a server that takes the connection and
// never answers is given up on after this long, not at the driver's own default.
void setCheckBound(std::chrono::milliseconds bound);

// The wait window "SAČEKAJ TRENUTAK" shown while the server is asked.
class CekajVerziju : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit CekajVerziju(ui::Context& c);
};

// The release notes of the row in the context's LVER buffer, "AKTUELNE PROMENE".
class PokaziVer : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit PokaziVer(ui::Context& c);
    QTextBrowser* notes() const { return m_notes; }

private:
    QTextBrowser* m_notes = nullptr;
};

QCoro::Task<> ProveriVerziju(ui::Context& ctx);

} // namespace odv::housekeeping
