#pragma once
// The turnover book (TKnjiga): one line per weighing of the reporting period that moved
// standard-quality goods, valued at the crop's price; intakes on the debit side, everything
// else on the credit side.
//
// The book is a work table: the window that shows it takes a fresh file name in the scratch
// folder (newTurnoverBookName), builds the book into it (buildTurnoverBook, a plain function
// over the table layer, fit to run on a worker thread with a session of its own) and removes
// the file when it closes (removeTurnoverBook).

#include <QString>
#include <atomic>
#include <cstdint>

#include "platform/store/store.h"
#include "platform/types/datetime.h"

namespace odv::stock {

// "zzz_tmptk_" + day number (5 digits) + time of day in hundredths (7 digits) + `random` (3 digits),
// all with leading zeros, no extension (the table files' default extension applies).
QString turnoverBookName(DayNumber day, TimeOfDay time, int random);

// A full path in `scratchFolder` for a new book: today's date, the current time and a random number
// from 1 to 999, drawn again while a file of that name (with or without ".TPS") already exists,
// so two windows never share a book. Empty when no free name was found.
QString newTurnoverBookName(const QString& scratchFolder);

// How far a build is; written by the build, read by the progress window from another thread.
// `cancel`, set by the window (it is being closed), stops the build at the next weighing.
struct TurnoverBookProgress {
    std::atomic<int64_t> total{0};  // every weighing of the table, not only the period's
    std::atomic<int64_t> done{0};   // weighings read so far
    std::atomic<bool> cancel{false};
};

struct TurnoverBookResult {
    store::Status status = store::Status::Ok;  // not Ok: the book could not be made or written whole
    QString error;          // not Ok, or a read error: the file and the cause, for the window's message
    int lines = 0;          // lines in the book (the last line number given)
    bool readError = false; // reading the weighings stopped early: status Error, no line written
    bool cancelled = false; // stopped on `cancel`: the book is not complete
};

// Builds the book for the period from..to (both days included) into the TKnjiga file `bookPath`.
//
// The weighings are read in date and number order from the first day of the period up to the
// first weighing after its last day. A weighing whose standard-quality net is 0 makes no line,
// nor does a weighing or rejected load whose gross or tare is still 0 (a truck on the yard, which
// stock counts nothing for either); any other (a negative net too, a complete rejected load, an
// order item booked without weighing with its tare 0) makes one, numbered 1, 2, 3, ... in that
// order. The line reads "<number, at least 5 digits>-<crop name>,<partner name>,<partner
// place>", the partner being the one who delivered or bought the goods (ODV:DOVEZAO), not the
// owner. Its value, the standard-quality net times the crop's price, is computed exactly and
// goes to the debit when the direction is "Ulaz" and to the credit otherwise. A crop or partner
// without a row reads as blank names and a price of 0.
//
// A book whose folder is missing or not writable is not attempted: the result is Error and no
// message is shown (the caller reports it and closes its window; the program goes on). A line
// the table refuses stops the build as an Error, with nothing written: a statutory book never
// has a silent gap. A read error ends the build early with `readError` and its cause in `error`.
// The table layer's messages raised during the build are collected, not shown, and come back in
// `error`. The lines are written in one transaction. Tables already open in `session` stay open; those
// the build opened are closed again, so a worker's own session can be dropped afterwards.
TurnoverBookResult buildTurnoverBook(store::Session& session, const QString& bookPath, DayNumber from,
                                     DayNumber to, TurnoverBookProgress* progress = nullptr);

// Closes every use of the book in `session` and deletes its file. The instance keeps the name so
// that a second call is harmless.
bool removeTurnoverBook(store::Session& session, const QString& bookPath);

} // namespace odv::stock
