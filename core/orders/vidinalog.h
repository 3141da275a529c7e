#pragma once
// The order views: the picker IzaberiNalog (the orders, read-only, with a button that opens the
// view of the highlighted order) and VidiNalog, everything booked under one order (weighings,
// rejected loads and order items together) with the column totals of weights and amounts.

#include <array>

#include "platform/types/decimal.h"
#include "platform/ui/listwindow.h"

class QLabel;

namespace odv {

class IzaberiNalog : public ui::ListWindow {
    Q_OBJECT
public:
    explicit IzaberiNalog(ui::Context& context);

    QPushButton* viewOrderButton() const { return m_view; }

private:
    QCoro::Task<> openView();
    QPushButton* m_view = nullptr;
};

class VidiNalog : public ui::ListWindow {
    Q_OBJECT
public:
    enum Total { UkBruto, UkTara, UkNeto, UkUlaz, UkIzlaz, TotalCount };

    explicit VidiNalog(ui::Context& context);

    // A total as last computed (whole kilograms), and its display.
    Decimal total(Total t) const { return m_totals[size_t(t)]; }
    QLabel* totalDisplay(Total t) const { return m_labels[size_t(t)]; }
    QPushButton* queryButton() const { return m_query; }

protected:
    // The records of the order that stands in the orders buffer.
    void primeRange() override;
    void prepareRow() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;
    std::optional<ui::WorkerTotals> workerTotals() override;

private:
    std::array<Decimal, TotalCount> m_sums;
    std::array<Decimal, TotalCount> m_totals;
    std::array<QLabel*, TotalCount> m_labels{};
    QPushButton* m_query = nullptr;
};

} // namespace odv
