#pragma once
// The turnover-book window "KEP OBRAZAC " (BrowseKEP) and the printed book "KNJIGA EVIDENCIJE
// PROMETA" (IspisTKnjige).
//
// BrowseKEP asks for the period, builds the book into a work table of its own in the scratch
// folder (on a worker, behind "KEPU KNJIGA ..."), lists its lines of the current period with
// their totals, narrows them with a query and prints them. The work table goes when the window
// goes, whatever way it goes: closed, cancelled while the book is built, or refused by an error.
//
// IspisTKnjige prints the open book of its context: every line with an amount (zero lines stay in
// the list only), narrowed by the query the list hands over in UpitFilter2 (taken whole and
// blanked), with the sums carried from page to page in the page footers and the closing "SALDO:".

#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/types/decimal.h"
#include "platform/ui/listwindow.h"

class QLabel;
class QPushButton;

namespace odv::stock {

// The list's columns over the book (RB, DATUM, OPIS, Zaduženje, Razduženje): the window shows
// them and the printed book reads a handed-over query through them.
std::vector<ui::Column> turnoverBookColumns(ui::Context& context);

class BrowseKEP : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseKEP(ui::Context& context);

    // This window's own book file; empty until a name was taken.
    QString bookFile() const { return m_path; }
    Decimal UKZADUZENJE() const { return m_debit; }
    Decimal UKRAZDUZENJE() const { return m_credit; }
    Decimal UKSALDO() const { return m_debit - m_credit; }
    QLabel* debitDisplay() const { return m_debitLabel; }
    QLabel* creditDisplay() const { return m_creditLabel; }
    QLabel* balanceDisplay() const { return m_balanceLabel; }
    QLabel* paymentsDisplay() const { return m_paymentsLabel; }
    QPushButton* printButton() const { return m_print; }   // "&ISPIS"
    QPushButton* queryButton() const { return m_query; }   // "&UPIT"

protected:
    QCoro::Task<bool> init() override;
    void kill() override;
    bool filterRow() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;

private:
    QCoro::Task<> print();

    QString m_path;
    Decimal m_debit;
    Decimal m_credit;
    QLabel* m_debitLabel = nullptr;
    QLabel* m_creditLabel = nullptr;
    QLabel* m_balanceLabel = nullptr;
    QLabel* m_paymentsLabel = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_query = nullptr;
};

// The printed book over the context's open book, narrowed by `query` (a list query in its kept
// form, empty for none). The source reads the book; the layout prints from its buffers.
struct TurnoverBookReport {
    report::ReportLayout layout;
    std::unique_ptr<report::RecordSource> source;
};
std::unique_ptr<TurnoverBookReport> turnoverBookReport(ui::Context& context, const QString& query);
report::PdfInfo turnoverBookPdfInfo();

// The print for the operator: progress "Report TKnjiga", then the preview.
QCoro::Task<> IspisTKnjige(ui::Context& context);

// Registers "BrowseKEP" (the menu's "KEP obrazac") and "IspisTKnjige".
void registerTurnoverBookProcedures();

} // namespace odv::stock
