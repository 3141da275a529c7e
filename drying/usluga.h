#pragma once
// The drying service: for every weighing whose calculation kind dries raw maize in the silo
// (moisture limit 98), the raw-maize quantity, the coefficient of its moisture band in the drying
// table as copied at start-up, and the drying amount to be charged, with their total.
//
// The figures live in a work table (OBRSUS) that belongs to the window: UslugaSusenja takes a
// fresh file name in the working folder when it opens (newDryingServiceName), builds the table
// (buildDryingService, a plain function over the table layer, run on a worker thread with a
// session of its own while "OBRADA U TOKU..." shows, so the other windows stay live) and deletes
// the file when it closes (removeDryingService), whatever way it closes.

#include <QLabel>
#include <QString>
#include <vector>

#include "core/startup/globals.h"
#include "platform/store/store.h"
#include "platform/types/decimal.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/progress.h"

namespace odv::drying {

// "TMP1" + `random` with four digits (leading zeros) + ".DAT".
QString dryingServiceName(int random);

// A name in `folder` for a new work table: up to five random numbers from 1 to 9999, the first
// whose file does not exist yet. Empty when all five were taken.
QString newDryingServiceName(const QString& folder);

struct DryingServiceResult {
    store::Status status = store::Status::Ok;  // not Ok: the file could not be made or written
    QString error;           // not Ok: the file and the cause, for the window's message
    int rows = 0;
    bool readError = false;  // reading the weighings stopped early: status Error, no row kept
};

// Builds the work table `path` (made empty first) from every weighing of the folder, in number
// order, whatever its date, direction, status or weights: a weighing whose calculation kind has
// the moisture limit 98 gets a row with its number, date, owner, deliverer, moisture, JUS net and
// raw-maize quantity, the coefficient of the first band of `suvQueue` holding its moisture (0 in
// none) and the drying amount, raw maize x coefficient. A weighing without a kind row is left out.
// A folder that is missing or not writable is not attempted. A weighing that cannot be read stops
// the build with an error naming the weighings file, and no row is kept. The table layer's
// messages raised meanwhile are collected, not shown: a failure comes back as the result's error
// text, which the window reports; the work files that killed builds left in the folder are
// removed first. Tables already open in `session` stay open; those the build opened are closed.
// `progress`, when given, counts the weighings read out of all of them (read from another thread).
DryingServiceResult buildDryingService(store::Session& session, const QString& path, const std::vector<SUV>& suvQueue,
                                       ui::WorkProgress* progress = nullptr);

// Closes every use of the work table in `session` and deletes its file; harmless a second time.
bool removeDryingService(store::Session& session, const QString& path);

// The list's columns (the work table's fields and the owner's name): the window shows them and
// the printout reads a handed-over query through them.
std::vector<ui::Column> dryingServiceColumns(ui::Context& context);

// The window: the list of the work table with the total of the drying amounts under it.
class UslugaSusenja : public ui::ListWindow {
    Q_OBJECT
public:
    explicit UslugaSusenja(ui::Context& context);

    QString workFile() const { return m_path; }
    Decimal total() const { return m_total; }
    QLabel* totalDisplay() const { return m_totalLabel; }  // UKUPNOSUSENJE
    QPushButton* queryButton() const { return m_query; }   // "UPIT"
    QPushButton* printButton() const { return m_print; }   // "ISPIS"

protected:
    QCoro::Task<bool> init() override;
    void kill() override;
    void prepareRow() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;

private:
    QCoro::Task<> print();

    QString m_path;  // this window's own work file; empty until it is made
    Decimal m_total;
    QLabel* m_totalLabel = nullptr;
    QPushButton* m_query = nullptr;
    QPushButton* m_print = nullptr;
};

} // namespace odv::drying
