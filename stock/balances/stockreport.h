#pragma once
// The printed stock reports, one report in four configurations:
//
//   IspisStanjaK   "STANJE PO ARTIKLIMA"   VZSTANJE, every crop
//   IspisStanjaKV  "STANJE PO VLASNICIMA"  VVSTANJE, the owners of one crop, by name
//   IspisStanjaP   "STANJE PREDAO/KUPAC"   VKSTANJE, the partners of one crop, by name
//   IspisStanjaKP  "PREDAO/KUPAC"          VPSTANJE, the partners of one crop and owner
//
// A4 landscape: the company lines, the title, the period the tables were built for, a ruled
// heading, one line per row (code, name, intake, outbound, balance) and the closing totals of the
// counts and kilograms (summed exactly). The range comes from the record buffers of the calling
// list (the crop of the selected stock row; for IspisStanjaKP the selected owner row), and the
// query the list handed over in UpitFilter applies once and is blanked when the report starts.
// A report that reads no row (a handed-over query may leave none) prints nothing and says nothing.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <memory>

#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/context.h"
#include "platform/ui/listwindow.h"
#include "stock/balances/stockviews.h"

namespace odv::stock {

struct StockReportConfig {
    const char* procedure;
    StockLevel level;
    const char* title;
    const char* codeHeader;
    const char* nameHeader;
    bool ownerLine = false;   // "VLASNIK:" and the owner's name in the page header
};

const StockReportConfig& stockReportConfig(const QString& procedure);

// The layout and its source over the context's tables; `accept` (may be empty) restricts rows.
struct StockReport {
    report::ReportLayout layout;
    std::unique_ptr<report::RecordSource> source;
};
std::unique_ptr<StockReport> stockReport(ui::Context& context, const StockReportConfig& config, const StockBuild& build,
                                         std::function<bool()> accept, const QDateTime& printedAt);

// The report as the list's "&ISPIS" runs it: takes UpitFilter (blanking it), applies it through
// the list's columns, then progress, preview, printer or PDF.
QCoro::Task<report::ReportOutcome> printStockReport(ui::Context& context, const StockReportConfig& config,
                                                    const StockBuild& build, const std::vector<ui::Column>& columns);

report::PdfInfo stockReportPdfInfo();

} // namespace odv::stock
