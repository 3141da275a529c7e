#pragma once
// The stock of a period, computed afresh from the weighings into the four stock work tables:
// VZSTANJE (per crop), VVSTANJE (per crop and owner), VKSTANJE (per crop and delivering partner
// or buyer) and VPSTANJE (per crop, owner and partner).
//
// buildStanje() is plain work over the table layer, with no widgets: it opens its own session
// (its own connections), so a stock window runs it on a worker thread while the progress window
// shows, and tests and benchmarks call it directly. The window then opens the built files in its
// own context with openStanje() and removes them with removeStanje() when it closes, in whatever
// way it closes.
//
// Every build makes four files of its own in the scratch folder; the names it returns are the
// only record of them, so each window removes exactly the files it built.

#include <cstdint>
#include <functional>
#include <optional>
#include <QString>

#include "platform/types/datetime.h"

namespace odv {
namespace store {
class Session;
}

namespace stock {

struct StanjeRequest {
    QString folder;          // the working folder: Odvage and the partners file
    QString scratchFolder;   // where the four work tables are made
    DayNumber od = 0;        // period, both ends included
    DayNumber doDatuma = 0;
    // Set: only the weighings of this storage location (trailing blanks ignored); a blank code
    // keeps the weighings that have no location. Unset: every location.
    std::optional<QString> location;
    // Called once per weighing read in the period (also for the weighings skipped), with the
    // number read so far and the number of weighings in the whole table. Runs on the building
    // thread.
    std::function<void(int64_t read, int64_t total)> progress;
};

// The file names (full paths) of the four tables of one build.
struct StanjeFiles {
    QString vz, vv, vp, vk;
    bool isEmpty() const { return vz.isEmpty() && vv.isEmpty() && vp.isEmpty() && vk.isEmpty(); }
};

struct StanjeResult {
    bool ok = false;
    QString error;           // why the build failed, naming the file (the files made so far are removed)
    // Messages of the table layer raised by a build that still succeeded (a partners file that
    // could not be opened leaves the names blank): collected on the building thread, for the
    // window to show on the GUI thread.
    QString warnings;
    StanjeFiles files;
    int64_t read = 0;        // weighings read in the period
    int64_t counted = 0;     // of them, counted into the tables
    // A figure of some row did not fit its stored field (a sum beyond
    // the LONG range): it is stored at the field's limit. The means are always computed from the
    // exact sums and are right.
    bool clipped = false;
};

// Builds the four tables of the request: chooses four fresh names in the scratch folder, creates
// the files, reads the period's weighings in date order once and writes every row once, all
// rows of a table in one transaction. The files are closed when it returns. Nothing is shown
// from here: the table layer's messages come back in `error` (or `warnings`).
StanjeResult buildStanje(const StanjeRequest& request);

// Opens the four built tables in a context's session (their instances take the names), so that
// the window and the windows it calls read them. False when a file cannot be opened; what was
// opened is closed again.
bool openStanje(store::Session& session, const StanjeFiles& files);

// Closes the four tables in the session when they are open under these names and deletes the four
// files, in the order VZSTANJE, VVSTANJE, VPSTANJE, VKSTANJE. Files of other builds are never
// touched. Safe to call with files that were never made.
void removeStanje(store::Session* session, const StanjeFiles& files);

// One fresh name: the stem, today's day number in five digits, the time of day in hundredths in
// seven, a random number from 1 to 999 in three, and ".TPS"; never a name that exists in the
// folder or that another build of this process holds.
QString freshStanjeName(const QString& scratchFolder, const QString& stem);

} // namespace stock
} // namespace odv
