#pragma once
// The drying-service printout "OBRAČUN SUŠENJA KUKURUZA" (IspisSusenja): the rows of the open
// work table of its context in number order, each with its owner's name, narrowed by the query
// the list hands over in UpitFilter2 (taken whole and blanked), and the total of the drying
// amounts after the last row.

#include <QCoro/QCoroTask>
#include <memory>

#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/context.h"

namespace odv::drying {

// The printout over the context's open work table, narrowed by `query` (a list query in its kept
// form, empty for none).
struct DryingServiceReport {
    report::ReportLayout layout;
    std::unique_ptr<report::RecordSource> source;
};
std::unique_ptr<DryingServiceReport> dryingServiceReport(ui::Context& context, const QString& query);
report::PdfInfo dryingServicePdfInfo();

// For the operator: progress "Report OBRSUS", then the preview.
QCoro::Task<> IspisSusenja(ui::Context& context);

} // namespace odv::drying
