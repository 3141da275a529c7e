#pragma once
// The printed recaps: one report, configured per procedure by a row of its traits table (paper,
// heading, columns, grouping, totals, the quality-means line, stamps). What differs:
//
//   procedure                  recap                 paper  order           groups  totals
//   IspisDanKulturaVlasnik     day per owner         12"    owner code      -       4 sums
//   IspisDanVlasniciA4         day per owner         A4     owner code      -       4 sums
//   IspisVlasnikaPoKulturama   owner per crop        A4     crop code       -       none
//   IspisKultureVlasnikA4      crop per owner        A4     owner code      -       means + 3 sums
//   IspisStanjaKulturePredao   crop per partner      12"    partner code    -       3 sums
//   IspisKulturePredaoA4       crop per partner      A4     partner code    -       3 sums
//   IspisStanjaKultureVP       crop per owner/partn. 12"    crop/owner/ptnr owner   3 sums, "UKUPNO:"
//   IspisKultureVPA4           crop per owner/partn. A4     crop/owner/ptnr owner   3 sums, "UKUPNO:"
//   IspisDanSusenje            drying, day per owner A4 l.  asked (*)       -       12 sums (day's net first)
//   IspisRekSusenje            drying, period        A4 l.  asked (*)       -       11 sums
//
// (*) The drying recaps ask for the order first: by owner code (then crop code) or by owner name.
//
// Figures have room for a busy silo's year: rows 15 characters, closing sums 17.
//
// A report prints the rows of the window's open work table, in its context. What the window hands
// over (its period, the name of its crop or owner, its crop means, the rows its query keeps) is
// the window's own, passed as an argument: nothing process-wide that another window could change.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>

#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "stock/recaps/recapbuild.h"

namespace odv::ui {
class Context;
}

namespace odv::stock {

struct RecapPrint {
    DayNumber od = 0;
    DayNumber doDatuma = 0;
    QString name;                       // the crop's name (or the owner's, for the owner recap)
    CropMeans means;
    std::function<bool()> accept;       // the rows to print (all when empty)
    // The order chosen in "Select the Order" (the reports that ask for one); empty: the report's
    // own order.
    QString order;
    QDateTime printedAt = QDateTime::currentDateTime();
};

// The report procedures of a recap window, in the order of its print buttons.
QStringList recapReports(RecapKind kind);
report::PageSetup recapPageSetup(const QString& procedure);
// The orders a report asks for before it prints, separated by "|" (empty: it does not ask).
QString recapOrders(const QString& procedure);

// Renders the report (tests); the table is the context's open work table.
report::Rendered renderRecap(ui::Context& context, const QString& procedure, const RecapPrint& print);
// The progress window, then the preview (printer or PDF).
QCoro::Task<report::ReportOutcome> printRecap(ui::Context& context, const QString& procedure, RecapPrint print);

} // namespace odv::stock
