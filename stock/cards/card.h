#pragma once
// Cards: the weighings of one party and/or one crop in the reporting period, listed with their
// totals and printed. One window (Card) and one report (printCard) serve every card of the
// program; a card is a row of data (CardConfig, CardReportConfig) saying what differs:
//
//   - the list: the key of Odvage it reads and the range on the key's leading fields (the crop
//     from the context's Kulture buffer, the party from its Komit buffer, as the picker or list
//     before the card left them), the period filter OdDatuma..DoDatuma (both days included), an
//     optional direction ("Ulaz"/"Izlaz", trailing blanks ignored), the columns (of the weighing,
//     of its owner through Komit or of its partner through AKomit), entries of one or two lines;
//   - the totals: exact sums (Decimal) over every row the list lets through (range, period,
//     direction and query), rounded once when shown, under their columns or in the bottom row,
//     and a balance (the first total less the second) where the card shows one;
//   - the buttons: each runs a report procedure by name through the procedure registry, with the
//     card's crop and party in the Odvage buffer (so an empty card prints its own, empty, card),
//     after handing the card's query to the report through UpitFilter, whole;
//   - a locator on the date: typing a date (day, day.month or day.month.year, as "d5" shows it;
//     a part left out taken from the highlighted row) puts the list on the first weighing of
//     that day, or the next day that has one; Backspace takes back a character, any moving key
//     ends the typing;
//   - a query button ("UPIT") where the card has one, row colours for weighings marked paid, a
//     panel of the highlighted weighing, a line with the query's text.
//
// The report (CardReportConfig): paper and orientation, the key and the range taken from the
// Odvage buffer, the same period and direction, the query handed over (applied with the report's
// own range and filter, then cleared), the columns with their pictures, groups with sums that
// restart (a footer per delivering partner, or per crop with the count), the closing totals, and
// the page header and footer. Sums are exact; their pictures are wide enough for a busy silo's
// year.
//
// Other subsystems configure more cards from these: add a CardConfig / CardReportConfig to their
// own table and register them with registerCard / registerCardReport.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSize>
#include <optional>
#include <vector>

#include "core/tables/records.h"
#include "platform/types/datetime.h"
#include "platform/report/outputs.h"
#include "platform/report/page.h"
#include "platform/report/report.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/query.h"

class QLabel;

namespace odv::stock {

// Which buffer a column reads: the weighing, its owner (Komit by ODV:VLASNIK), or its delivering
// partner or buyer (AKomit by ODV:DOVEZAO).
enum class Src { Weighing, Owner, Partner };

struct CardColumn {
    const char* header;
    Src src;
    const char* field;       // label in its table ("DATUM")
    const char* picture;     // "@d5"
    Qt::Alignment align = Qt::AlignLeft;
    const char* group = "";  // a heading over neighbouring columns ("KVALITET")
};

// The amounts a card sums, each from the weighing standing in the buffer.
enum class Amount {
    Bruto, Tara, Neto, Duguje, Potrazuje,
    Stanje,      // ODV:DUGUJE - ODV:POTRAZUJE
    NetoU,       // ODV:NETO for an intake weighing, -ODV:NETO for any other
    Count,       // 1 per weighing
    Sirovi,      // ODV:SIROVIKUKURUZ, the raw-maize quantity
    // The drying figures the weighing form stored (deductions negative); REAL ones taken to four
    // places, so their sums stay exact to the hundredth that is shown.
    UkLom, UkDefekt, UkPrimese, UkVlaga, UkSusenje, ObracunskaKolicina, NaRaspolaganju,
    DryingCharge,  // the charge for drying by the weighing's moisture band (dryingCharge)
};
Decimal amountOf(Amount a, const Odvage& w);
// The fields of a weighing that amountOf reads for `a`, and for any amount: for a read that
// takes only what it needs.
QStringList amountFields(Amount a);
QStringList amountFields();

// How a card takes its range from the buffers the caller left: the crop alone, or the party
// (Komit buffer) and the crop.
enum class CardRange { Crop, OwnerCrop, PartnerCrop };

struct CardTotal {
    const char* name;        // the display's object name ("UKDUGUJE")
    Amount amount;
    const char* under;       // the header of the column it stands under
    const char* picture;     // "@n-13"
    const char* prompt = ""; // "" under its column; else in the bottom row after this label ("NETO:")
};

struct CardButton {
    const char* caption;     // "KARTICA"
    const char* report;      // the report procedure it runs
    bool needsRow;           // off while the list is empty
};

// Where a card finds its crop and party: in the Kulture and Komit buffers (a picker's choice),
// or in the row of the stock or recap list that opened it, from which it also loads the Kulture
// and Komit records its header and its prints show.
enum class CardFrom {
    Buffers,
    RecapRow,         // Rekap: REK:SH_KOM, REK:SH_KUL
    OwnerStockRow,    // VVSTANJE: VVST:VLASNIK, VVST:SH_KUL
    PartnerStockRow,  // VKSTANJE: VKST:DOVEZAO and VKST:NAZIVV shown as they are; the crop from Kulture
};

struct CardConfig {
    const char* procedure;   // "VidiKarticu"
    const char* title;       // "KARTICA"
    const char* tab;         // "&1) Kartica"
    int key;                 // ODV_ByVlasnik
    CardRange range;
    const char* direction;   // "" every weighing, or "Ulaz" / "Izlaz"
    std::vector<CardColumn> columns;
    int lineBreakAfter;      // -1: one line; else the declared column that ends the first line
    std::vector<CardTotal> totals;
    const char* balance;     // "" none; else the prompt of totals[0] - totals[1] ("Saldo:")
    const char* balanceName; // its display's object name ("UKSALDO")
    const char* balancePicture;
    std::vector<CardButton> buttons;
    const char* queryName;   // "" no query; else the name its queries are kept under
    bool showQueryText;      // a line with the query's conditions (QUERYFILTER)
    bool paidColour;         // weighings marked paid in teal
    bool partyLine;          // the party's code, name and place under the crop
    bool panel;              // the highlighted weighing's owner, driver, vehicle, weights, partner
    QSize designed;          // pixels at the default font
    CardFrom from = CardFrom::Buffers;
    const char* netBalance = "";  // "" none; else the prompt of the signed nets' sum (NETOSALDO)
    // What the query window offers, in its order (header as title); empty: the list's columns.
    std::vector<CardColumn> queryItems = {};
    // The heading is the crop's name with the period as "od <date> do <date>" (otherwise the
    // crop's code and name and the period as "<date> - <date>").
    bool periodWords = false;
    bool closeButton = false;  // the window's "&Close" button shown
};

const std::vector<CardConfig>& cardTable();
const CardConfig* cardConfig(const QString& procedure);

// The list columns of a card over the context's buffers (also what its query and its report's
// query read).
std::vector<ui::Column> cardColumns(ui::Context& context, const CardConfig& config);
// The items a card's query is asked over (and its report's handed-over query is read by).
std::vector<ui::Column> cardQueryItems(ui::Context& context, const CardConfig& config);

class Card : public ui::ListWindow {
    Q_OBJECT
public:
    Card(ui::Context& context, const CardConfig& config);

    const CardConfig& config() const { return m_config; }
    // The totals as summed (exact) and the displays that show them.
    Decimal total(int i) const { return m_sums.at(size_t(i)); }
    Decimal balance() const;
    // The signed nets' sum of a card that shows it (0 on any other card, which does not sum it).
    Decimal netBalance() const { return m_netSum; }
    QLabel* totalDisplay(const QString& name) const;
    QPushButton* cardButton(int i) const { return m_buttons.at(size_t(i)); }
    QPushButton* queryButton() const { return m_query; }
    QLabel* queryText() const { return m_queryText; }
    QLabel* panelLabel(const QString& name) const;

    // The date as typed so far into the locator (none while the list locates another column).
    QString typedDate() const { return activeLocator() == ui::Locator::Date ? locatorText() : QString(); }

protected:
    QCoro::Task<bool> init() override;
    bool filterRow() override;
    void prepareRow() override;
    ui::RowStyle rowStyle() override;
    void rowChanged() override;
    void primeRange() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;
    QStringList totalsFields() const override;
    std::optional<ui::WorkerTotals> workerTotals() override;
    void filled() override;

private:
    QCoro::Task<> runReport(const QString& procedure);
    void showHeader();

    const CardConfig& m_config;
    QString m_crop;
    QString m_party;
    bool m_joinOwner = false;
    bool m_joinPartner = false;
    std::vector<Decimal> m_sums;
    std::vector<QLabel*> m_totalLabels;
    QLabel* m_balance = nullptr;
    std::vector<QPushButton*> m_buttons;
    QPushButton* m_query = nullptr;
    QLabel* m_queryText = nullptr;
    QLabel* m_cropLine = nullptr;
    QLabel* m_partyLabel = nullptr;
    QLabel* m_netBalance = nullptr;
    Decimal m_netSum;
    QString m_partyName;
    QString m_partyPlace;
    std::map<QString, QLabel*> m_panel;
};

// ---- Reports ----------------------------------------------------------------------------------

struct CardReportColumn {
    const char* heading;
    Src src;
    const char* field;       // "" for a column that holds a second field only
    const char* picture;
    double width;            // millimetres
    const char* group = "";  // a heading over neighbouring columns
    const char* field2 = ""; // a second value in the same column (time beside date)
    const char* picture2 = "";
    bool dryingCharge = false;  // the column shows the weighing's drying charge (dryingCharge)
};

struct CardReportSum {
    Amount amount;
    const char* under;       // heading of the column it stands under; "" beside its prompt
    const char* picture;
    const char* prompt = ""; // printed before it (in the column before `under`)
};

enum class ReportHeader {
    Card,          // company lines, "KARTICA", crop, period; the party at the right with its label
    Weighings,     // company lines, the title, crop, "od" .. "do"; date and time in the footer
};

enum class ReportGroup { None, Partner, Crop };

struct CardReportConfig {
    const char* procedure;   // "IspisKartice"
    report::Paper paper;
    QPageLayout::Orientation orientation;
    int key;
    std::vector<const char*> range;   // Odvage fields taken from the buffer, the key's leading ones
    const char* direction;
    const char* queryOf;     // "" none; else the card whose columns the handed-over query names
    ReportHeader header;
    const char* title;       // "KARTICA", "KANTARSKE POTVRDE - ULAZ"
    const char* partyLabel;  // "VLASNIK:", "PREDAO:" or ""
    bool joinOwner;
    bool joinPartner;
    std::vector<CardReportColumn> columns;
    ReportGroup group;
    const char* groupPrompt; // "UKUPNO:", "Ukupno odvaga:"
    std::vector<CardReportSum> groupSums;
    std::vector<CardReportSum> totals;
    // The owner and crop from the Komit and Kulture buffers (a picker's choice) in place of the
    // Odvage buffer.
    bool rangeFromPicker = false;
    Decimal minMoisture{};   // above 0: only weighings of at least this moisture
    bool moistureBands = false;  // after the totals, the intake and the charge per moisture band
};

// The moisture bands of the drying charge: (15, 16], (16, 17], ... (19, 20], above 20, charged at
// 5 %, 6.5 %, 8 %, 10 %, 12 % and 15 % of the standard-quality intake, each rounded to the
// hundredth (halves away from zero). -1: in no band.
int moistureBand(const Decimal& moisture);
Decimal bandIntake(const Odvage& w, int band);
Decimal bandCharge(const Odvage& w, int band);
Decimal dryingCharge(const Odvage& w);   // the charge of the weighing's band, 0 in none

const std::vector<CardReportConfig>& cardReportTable();
const CardReportConfig* cardReportConfig(const QString& procedure);

// What a run of a card report reads: the range from the Odvage buffer, the period, the query.
struct CardReportRun {
    std::unique_ptr<report::ReportLayout> layout;
    std::unique_ptr<report::RecordSource> source;
    report::PdfInfo pdf;
};
// Builds the report over the context's buffers; takes UpitFilter (and blanks it).
CardReportRun makeCardReport(ui::Context& context, const CardReportConfig& config, const QDateTime& printedAt);
// Pages without windows (tests, PDF).
report::Rendered renderCardReport(ui::Context& context, const CardReportConfig& config, const QDateTime& printedAt);
// The report for the operator: progress window, then the preview.
QCoro::Task<> printCard(ui::Context& context, const CardReportConfig& config);

// Registers every card window and card report of the tables by name.
void registerCards();

} // namespace odv::stock
