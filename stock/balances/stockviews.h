#pragma once
// The stock windows over the four stock work tables (stanje.h):
//
//   BrowseZStanja     "Stanja": asks for the period, builds the tables on a worker behind
//                     "OBRADA U TOKU...", lists the stock per crop; its window owns the four files
//                     and removes them when it closes, whatever way it closes.
//   BrowseZStanjaLok  "Stanja po lokacijama": the same for the weighings of one storage location,
//                     asked for with the period in UnosPeriodaLok.
//   BrowseVStanja     per owner of the selected crop        BrowseSamoPSt  per delivering partner
//   BrowsePStanja     per delivering partner of the selected crop and owner
//
// All five are one list (StockList) and a row of stockListConfigs(): what differs is the table,
// its order and range, the name column, the totals and the buttons. The four printed stock
// reports are one report (stockreport.h) and the three weighing drill-downs one list
// (drilldown.h), each with its own table of configurations.
//
// Every window called from a stock window works on the build's own record (StockBuild): the
// period it was built for is the period its lists show, print and drill down into, even when the
// period is changed meanwhile in another window.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>
#include <vector>

#include "platform/types/datetime.h"
#include "platform/ui/listwindow.h"
#include "stock/balances/stanje.h"

namespace odv::frame {
class PeriodFields;
}

namespace odv::stock {

// What one stock window built: the period and location it counted, and its four files.
struct StockBuild {
    DayNumber od = 0;
    DayNumber doDatuma = 0;
    std::optional<QString> location;
    StanjeFiles files;
};

// The four tables, from the widest group to the narrowest.
enum class StockLevel { Crop, Owner, Partner, OwnerPartner };

enum class StockAction {
    Print,            // the list's report, with the list's query handed over
    Query,            // query by example
    OwnersList,       // BrowseVStanja of the selected crop
    PartnersList,     // BrowseSamoPSt of the selected crop
    OwnerPartnerList, // BrowsePStanja of the selected crop and owner
    Weighings,        // the weighing drill-down of the selected row
    Procedure,        // a procedure of another part of the program, by name (the cards)
};

struct StockButton {
    const char* text;
    StockAction action;
    const char* procedure = nullptr;   // Procedure: its registered name
    bool inMenu = true;                // repeated in the list's pop-up menu
};

// A field of the list's table that its query window offers.
struct StockQueryItem {
    const char* title;
    const char* field;
    const char* picture;
};

struct StockListConfig {
    StockLevel level;
    const char* procedure;
    const char* caption;
    const char* tab;
    const char* nameHeader;
    bool builds = false;               // the window that builds and owns the tables
    bool byLocation = false;           // its build counts one storage location
    bool totals = false;               // totals under the list
    std::vector<StockButton> buttons;  // in the order shown; the menu repeats them in menuOrder
    std::vector<int> menuOrder;        // indexes into buttons
    std::vector<StockQueryItem> queryItems = {};  // in the query window's order; empty: the columns
};

// The configurations, by procedure name: BrowseZStanja, BrowseZStanjaLok, BrowseVStanja,
// BrowseSamoPSt, BrowsePStanja.
const StockListConfig& stockListConfig(const QString& procedure);

// Pictures of the stock figures: wide enough for a busy silo's year (a count of a million
// weighings, a LONG of kilograms with its sign).
QString stockCountPicture();
QString stockMeanPicture();
QString stockKgPicture();

class StockList : public ui::ListWindow {
    Q_OBJECT
public:
    // `build` is the caller's build; a building list makes its own and leaves `build` unused.
    StockList(ui::Context& context, const StockListConfig& config, std::shared_ptr<StockBuild> build = {});
    ~StockList() override;

    const StockListConfig& config() const { return m_config; }
    std::shared_ptr<const StockBuild> build() const { return m_build; }
    QPushButton* actionButton(const QString& text) const;
    QLabel* periodDisplay() const { return m_period; }
    QLabel* headingDisplay() const { return m_heading; }
    // UKUBR UKUNETO UKUJUS UKIBR UKINETO UKIJUS UKSTANJE UKJUS
    QLabel* totalDisplay(const QString& name) const;

protected:
    QCoro::Task<bool> init() override;
    void opened() override;
    void kill() override;
    void prepareRow() override;
    void primeRange() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;

private:
    QCoro::Task<bool> buildTables();
    QCoro::Task<> runAction(StockButton b);
    void removeTables();

    const StockListConfig& m_config;
    QPointer<ui::Context> m_ctx;
    std::shared_ptr<StockBuild> m_build;
    bool m_ownsFiles = false;
    QLabel* m_period = nullptr;
    QLabel* m_heading = nullptr;
    std::vector<QPushButton*> m_actionButtons;
    std::vector<std::pair<QString, QLabel*>> m_totalLabels;
    std::vector<Decimal> m_sums;
};

// "UNESI PERIOD ZA PREGLED" with a storage location: edits OdDatuma, DoDatuma and SHLOK. "&OK"
// takes the fields (a date is checked as in UnosPerioda; a location that does not exist is chosen
// from the location list first); "&Cancel", Escape and the close box leave all three as they were.
class UnosPeriodaLok : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit UnosPeriodaLok(ui::Context& context);
    QLineEdit* fromField() const { return m_from; }
    QLineEdit* toField() const { return m_to; }
    QLineEdit* locationField() const { return m_location; }
    QPushButton* lookupButton() const { return m_lookup; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    QCoro::Task<bool> init() override;
    void kill() override;

private:
    // A typed location: blank or existing stands; else the location list, whose choice replaces
    // it. False: nothing chosen, the focus is back on the field.
    QCoro::Task<bool> acceptLocation();
    QCoro::Task<bool> chooseLocation();
    QCoro::Task<> ok();

    frame::PeriodFields* m_period = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_location = nullptr;
    QPushButton* m_lookup = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_lokOpen = false;
    bool m_busy = false;
};

// The period the stock of a context was built for, once its stock window has built its tables:
// what the cards and other procedures started by name from the stock lists use in place of the
// live OdDatuma..DoDatuma. None before (or without) a build.
std::optional<std::pair<DayNumber, DayNumber>> stockPeriod(const ui::Context& context);

// The procedures the frame starts by name: BrowseZStanja, BrowseZStanjaLok.
void registerStockProcedures();

} // namespace odv::stock
