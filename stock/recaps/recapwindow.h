#pragma once
// The recap windows: one list window class, configured per recap (caption, tabs, columns,
// totals, buttons), over the work table its own build made. The window takes the chosen crop (or
// owner) from the context's record buffer and the period as it stands when it opens; it builds
// on a worker behind "SACEKAJ MALO...", lists the rows, prints them through the recap report
// and removes its work file when it closes, in whatever way it closes. Its list, reports and
// cards use the period of its build, never one changed afterwards in another window.
//
// The recap pickers (RecapPicker) put the chosen crop or owner into the buffer and call it.

#include <QLabel>
#include <vector>

#include "platform/ui/listwindow.h"
#include "stock/recaps/recapbuild.h"

class QPushButton;

namespace odv::stock {

class RecapWindow : public ui::ListWindow {
    Q_OBJECT
public:
    RecapWindow(ui::Context& context, RecapKind kind);

    RecapKind kind() const { return m_kind; }
    QString workFile() const { return m_file; }
    DayNumber od() const { return m_od; }
    DayNumber doDatuma() const { return m_do; }
    QString chosenCode() const { return m_code; }
    QString chosenName() const { return m_name; }
    const CropMeans& means() const { return m_means; }
    // The totals under the list, in the order they are shown (empty when the recap has none).
    const std::vector<QLabel*>& totalDisplays() const { return m_totalLabels; }
    QLabel* netDisplay() const { return m_net; }           // "Neto stanje:" of the highlighted row
    QPushButton* cardButton() const { return m_card; }      // "VIDI KARTICU"
    QPushButton* queryButton() const { return m_query; }    // "&UPIT"
    const std::vector<QPushButton*>& printButtons() const { return m_print; }

protected:
    QCoro::Task<bool> init() override;
    void kill() override;
    ui::RowStyle rowStyle() override;
    void rowChanged() override;
    void beginTotals() override;
    void addToTotals() override;
    void endTotals() override;

private:
    QCoro::Task<> print(QString procedure);
    QCoro::Task<> card();

    RecapKind m_kind;
    QString m_file;
    QString m_code, m_name;
    DayNumber m_od = 0, m_do = 0;
    CropMeans m_means;
    QLabel* m_info = nullptr;
    QLabel* m_net = nullptr;
    QPushButton* m_card = nullptr;
    QPushButton* m_query = nullptr;
    std::vector<QPushButton*> m_print;
    std::vector<ui::FieldRef> m_totalFields;
    std::vector<Picture> m_totalPictures;
    std::vector<Decimal> m_totals;
    std::vector<QLabel*> m_totalLabels;
};

// The picker in front of a recap: the crops or the partners, by code or by name, with one button
// that opens the recap for the highlighted row.
class RecapPicker : public ui::ListWindow {
    Q_OBJECT
public:
    RecapPicker(ui::Context& context, const QString& procedure, RecapKind next);
    QPushButton* openButton() const { return m_open; }

private:
    QCoro::Task<> openRecap();
    RecapKind m_next;
    QPushButton* m_open = nullptr;
};

// Registers the recap windows, their pickers (where no other picker is registered under the
// name) and nothing else.
void registerRecapProcedures();

} // namespace odv::stock
