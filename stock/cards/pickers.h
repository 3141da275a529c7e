#pragma once
// The pickers: small lists of the crops or of the partners, sorted by code or by name on two
// tabs, with one button that opens the next window of the chain (a card, a recap, another
// picker) for the highlighted row. All twenty are one window (Picker) and one table of what
// differs (pickerTable): caption, table, whether the period is asked first, the button's caption,
// the next window, the variant of the list and the designed size.
//
// The next window is reached through the procedure registry by its name, never by its class, so
// a picker and the windows it opens do not know each other: a window of another subsystem that
// is not there yet shows "Procedure not defined", and works as soon as it registers. The next
// window runs in the picker's context and finds the chosen row in that context's buffer of the
// picker's table (a chained crop picker: the partner chosen before it in the Komit buffer, the
// crop in the Kulture buffer).
//
// Variant A: a header click sorts by that column, and typing on the name tab keeps the rows whose
// name contains the typed text (after a header click: whose value in the sorted column contains
// it). Variant B: no header sort, and typing on the name tab moves to the first name at or after
// the text, as on the code tab. A search text stops at 40 characters.
//
// Enter presses the button. The button is off while the list is empty: the next window would
// get a row the operator cannot see.

#include <QCoro/QCoroTask>
#include <QSize>
#include <vector>

#include "platform/ui/listwindow.h"

namespace odv::stock {

struct PickerConfig {
    const char* procedure;   // "IzborUlaz"
    bool variantA;           // header sort and the "contains" search on the name tab
    const char* caption;     // "IZABERI KULTURU"
    bool crops;              // Kulture; else Komit
    bool asksPeriod;         // the period dialog first; cancelled: the picker does not open
    const char* button;      // "VIDI KARTICU"
    const char* opens;       // the next window's procedure name
    int width, height;       // designed size in dialog units
};

// The twenty pickers.
const std::vector<PickerConfig>& pickerTable();
const PickerConfig* pickerConfig(const QString& procedure);

class Picker : public ui::ListWindow {
    Q_OBJECT
public:
    Picker(ui::Context& context, const PickerConfig& config);

    const PickerConfig& config() const { return m_config; }
    QPushButton* nextButton() const { return m_next; }

protected:
    void opened() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QCoro::Task<> openNext();
    void showStatusText(bool shown);

    const PickerConfig& m_config;
    QPushButton* m_next = nullptr;
};

// The procedure of one picker: the period first when it asks for it, then the picker.
QCoro::Task<> runPicker(ui::Context& context, const PickerConfig& config);

// Registers the twenty pickers by their procedure names.
void registerPickers();

} // namespace odv::stock
