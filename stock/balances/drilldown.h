#pragma once
// The weighings behind a stock row, one list in three configurations:
//
//   BrowsePOdvage  "ODVAGE VLASNIK-PREDAO/KUPAC"  the crop, owner and partner of a VPSTANJE row
//   VidiVOdvage    "ODVAGE VLASNIKA"              the crop and owner of a VVSTANJE row
//   VidiPOdvage    "ODVAGE PREDAO/KUPAC"          every crop of a VKSTANJE row's partner, in the period
//
// Each lists weighings of status 0 and 1 (rejected loads show here although the stock leaves
// them out; order items booked without weighing never do), with the standard-quality net, its
// difference from the net, outbound rows in red and an icon for the state of the weighing. The
// two print buttons print the highlighted weighing's certificate through the dispatchers
// IspisPotvrdeA4 and IspisPotvrde12. While one is open the frame's weighing-list entries are off.
//
// The period of VidiPOdvage is the period the stock was built for, not whatever the period
// dialog holds by the time the list is opened.

#include <QIcon>
#include <optional>

#include "core/startup/globals.h"
#include "platform/ui/listwindow.h"
#include "stock/balances/stockviews.h"
#include "weighing/lists/weighingrows.h"

class QSpinBox;

namespace odv::stock {

struct DrillDownConfig {
    const char* procedure;
    const char* caption;
    StockLevel level;          // the stock table whose row selects the weighings
    bool inPeriod = false;     // only the weighings of the build's period
};

const DrillDownConfig& drillDownConfig(const QString& procedure);
// The drill-down of a stock list's rows (none for the per-crop list).
const DrillDownConfig* drillDownFor(StockLevel level);

class WeighingDrillDown : public ui::ListWindow {
    Q_OBJECT
public:
    WeighingDrillDown(ui::Context& context, const DrillDownConfig& config, std::shared_ptr<const StockBuild> build);

    const DrillDownConfig& config() const { return m_config; }
    const weighing::OdvageRow& rowValues() const { return m_row; }
    QPushButton* printA4Button() const { return m_printA4; }
    QPushButton* print12Button() const { return m_print12; }
    QSpinBox* copiesBox() const { return m_copies; }
    QLabel* valueDisplay(const QString& name) const;   // Razloka ProcRazlika NETO JUSNETO PREDAO VREME VLASNIK PARTNER
    int iconColumn() const { return m_iconColumn; }

protected:
    QCoro::Task<bool> init() override;
    void kill() override;
    bool filterRow() override;
    // What filterRow tests: a sort's pass by a looked-up or computed column reads it alone.
    QStringList totalsFields() const override { return {QStringLiteral("STATUS"), QStringLiteral("DATUM")}; }
    void prepareRow() override;
    void primeRange() override;
    ui::RowStyle rowStyle() override;
    void rowChanged() override;

private:
    QCoro::Task<> print(QString dispatcher);

    const DrillDownConfig& m_config;
    std::shared_ptr<const StockBuild> m_build;
    weighing::OdvageRow m_row;
    int m_iconColumn = -1;
    QPushButton* m_printA4 = nullptr;
    QPushButton* m_print12 = nullptr;
    QSpinBox* m_copies = nullptr;
    std::optional<WeighingListOpen> m_announced;
};

} // namespace odv::stock
