#pragma once
// Direct posting: quantities booked into the weighings table under an order without weighing
// them. The posting list NalogKnjizenja (the orders, kept through the order form, with a button
// that opens the items of the highlighted order), the items list StavkeNaloga (the order's
// records of status 2 only, with intake and outbound totals) and the item form UpdateStavke.
//
// An item is numbered from the weighings' own auto-number and keeps its quantity in the weighing's
// amount fields, so everything that sums the amounts counts it like a weighing's net.

#include "platform/types/decimal.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

class QLabel;

namespace odv {

struct Odvage;

namespace ui {
class Lookup;
}

// The status of a record booked without weighing.
inline constexpr uint8_t kOrderItemStatus = 2;

// The amounts of an item from its quantity (ODV:JUSNETO) and direction: gross and net equal the
// quantity, tare 0, and the quantity goes to DUGUJE for "Ulaz" and to POTRAZUJE otherwise.
void bookItemAmounts(Odvage& item);

class NalogKnjizenja : public ui::ListWindow {
    Q_OBJECT
public:
    explicit NalogKnjizenja(ui::Context& context);

    QPushButton* itemsButton() const { return m_items; }

private:
    QCoro::Task<> openItems();
    QPushButton* m_items = nullptr;
};

class StavkeNaloga : public ui::ListWindow {
    Q_OBJECT
public:
    explicit StavkeNaloga(ui::Context& context);

    // The totals as last computed (whole kilograms) and as shown.
    Decimal ukUlaz() const { return m_ukUlaz; }
    Decimal ukIzlaz() const { return m_ukIzlaz; }
    QLabel* ukUlazDisplay() const { return m_ulazLabel; }
    QLabel* ukIzlazDisplay() const { return m_izlazLabel; }

protected:
    // The items of the order that stands in the orders buffer.
    void primeRange() override;
    bool filterRow() override;
    void prepareRow() override;
    ui::RowStyle rowStyle() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;
    QStringList totalsFields() const override;
    std::optional<ui::WorkerTotals> workerTotals() override;

private:
    Decimal m_sumUlaz, m_sumIzlaz;
    Decimal m_ukUlaz, m_ukIzlaz;
    QLabel* m_ulazLabel = nullptr;
    QLabel* m_izlazLabel = nullptr;
};

class UpdateStavke : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateStavke(ui::Context& context);

protected:
    // A new item: intake, status 2, the order's date.
    void primeRecord() override;
    QCoro::Task<bool> completeRecord() override;
    // The names beside the codes.
    void beforeDisplay() override;

private:
    QCoro::Task<bool> acceptCode(ui::Lookup* lookup, int fieldNo);
    QCoro::Task<bool> acceptAmounts();
    ui::Lookup* codeLookup(ui::Binding& code, const store::TableDeclPtr& list, int key, const QString& listField,
                           std::function<ui::ProcedureWindow*(ui::Context&)> factory);
};

} // namespace odv
