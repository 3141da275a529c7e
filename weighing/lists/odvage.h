#pragma once
// The weighing lists, "ODVAGE": the weighings of Odvage that the operator works with (status 0
// and rejected loads, never order items booked without weighing), in number order, each row
// joined to its crop and partners, with the standard-quality net and its difference from the net,
// an icon for the state of the weighing and outbound rows in red. Insert, Change, Delete and View
// open the weighing form; the two print buttons print the highlighted weighing's certificate on
// A4 or 12-inch paper through the certificate dispatchers.
//
//   BrowseOdvage  the main list: the quality measures in the list, paid weighings in teal, the
//                 copy count and the bonuses-in-kilograms switch that every certificate printed
//                 anywhere uses. While it is open the frame's "Odvage" entries are off.
//   Odvage640     the compact list: the quality measures of the highlighted row under the list;
//                 it may be open as often as wanted, beside the main one.

#include <QIcon>
#include <optional>

#include "core/startup/globals.h"
#include "platform/ui/listwindow.h"
#include "weighing/lists/weighingrows.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QSpinBox;

namespace odv::weighing {

// What both lists share.
class WeighingList : public ui::ListWindow {
    Q_OBJECT
public:
    // The computed values of the highlighted row (all zero while the list is empty).
    const OdvageRow& rowValues() const { return m_row; }
    // The icons of the icon column (weighingRowIcon).
    QIcon rowIcon(int icon) const { return weighingRowIcon(icon); }
    int iconColumn() const { return m_iconColumn; }
    QPushButton* printA4Button() const { return m_printA4; }
    QPushButton* print12Button() const { return m_print12; }

    // The certificate dispatchers the print buttons start, by name.
    static QString a4Dispatcher() { return QStringLiteral("IspisPotvrdeA4"); }
    static QString inchDispatcher() { return QStringLiteral("IspisPotvrde12"); }

protected:
    WeighingList(ui::Context& context, const QString& procedureName);

    // The last column: a blank text with the row's icon.
    void addIconColumn();
    void addPrintButtons(const QString& a4Label, const QString& inchLabel);
    // A prompt and a value display in a row of displays under the list.
    QLabel* display(QHBoxLayout* row, const QString& prompt, const QString& name, int chars);

    bool filterRow() override;
    // What filterRow tests: a sort's pass by a looked-up or computed column reads it alone.
    QStringList totalsFields() const override { return {QStringLiteral("STATUS")}; }
    void prepareRow() override;
    ui::RowStyle rowStyle() override;
    void rowChanged() override;
    // The displays under the list, for the highlighted row (`any` false: the list is empty).
    virtual void showRow(bool any) = 0;

    OdvageRow m_row;

private:
    // Starts a dispatcher in this list's context, as a plain call; a name not (yet) registered
    // shows "Procedure not defined".
    QCoro::Task<> print(QString procedure);

    int m_iconColumn = -1;
    QPushButton* m_printA4 = nullptr;
    QPushButton* m_print12 = nullptr;
};

class BrowseOdvage : public WeighingList {
    Q_OBJECT
public:
    explicit BrowseOdvage(ui::Context& context);

    QSpinBox* copiesBox() const { return m_copies; }          // "Broj kopija"
    QCheckBox* bonusesBox() const { return m_bonuses; }       // "ISPIS BONIFIKACIJA U kg"
    QLabel* valueDisplay(const QString& name) const;          // VLASNIK VOZAC VREME NETO JUSNETO Razloka ProcRazlika

protected:
    QCoro::Task<bool> init() override;
    void opened() override;
    void kill() override;
    ui::RowStyle rowStyle() override;
    void showRow(bool any) override;

private:
    QSpinBox* m_copies = nullptr;
    QCheckBox* m_bonuses = nullptr;
    // Held from the opening to the closing: the frame keeps its "Odvage" entries off meanwhile.
    std::optional<WeighingListOpen> m_announced;
};

class Odvage640 : public WeighingList {
    Q_OBJECT
public:
    explicit Odvage640(ui::Context& context);

    QLabel* valueDisplay(const QString& name) const;  // DATUM PREDAO VOZAC VREME VLAGA ... HEKTOLITAR Razlika ProcRazlika NETO JUSNETO

protected:
    void showRow(bool any) override;
};

} // namespace odv::weighing
