#pragma once
// What the lists over Odvage share: the names a row is joined to, the values the weighing lists
// compute for each row and the drawing of the row (the outbound test of its colours is
// core/tables' isOutbound).

#include <QIcon>
#include <QString>

#include "platform/types/decimal.h"
#include "platform/ui/pagemodel.h"

class QHBoxLayout;
class QSpinBox;

namespace odv {
struct Odvage;
namespace ui {
class Context;
class ListWindow;
}
} // namespace odv

namespace odv::weighing {

// Reads the crop, the owner and the delivering partner (or buyer) the weighing names into the
// context's buffers; a code that names nothing leaves that buffer cleared, so a row never shows
// the name of the row before. Tables that are not open are left alone.
void readWeighingNames(ui::Context& context, const Odvage& o);

// The values a weighing list shows beside the stored fields (FormirajRedOdvage).
struct OdvageRow {
    enum Icon { NoIcon = 0, RejectedIncomplete = 1, Incomplete = 2, Complete = 3 };

    Decimal JusNeto;        // 2 places: the standard-quality net once both weights are in, else 0
    Decimal Razlika;        // whole kilograms: JusNeto minus the net, rounded half away from zero
    Decimal ProcRazlika;    // 2 places: Razlika per 100 kg of net; 0 when the net is 0
    int32_t Neto = 0;       // gross minus tare, fraction dropped, once both weights are in
    Icon icon = NoIcon;     // a weight missing: 2 (1 for a rejected load); otherwise 3
};

OdvageRow FormirajRedOdvage(const Odvage& o);

// The drawing of a weighing's row, one for every list over Odvage:
// - the icons of the icon column (OdvageRow::Icon): 1 a red cross, 2 a blue bar, 3 a blue check
//   mark, none for anything else; made once, the same icon each time;
// - the colours: an outbound row in red text, highlighted a red bar with the list's own text colour;
// - the icon column itself, the list's last: a blank text with the icon of `row` (the list's
//   computed values of the row it describes); its number is returned.
QIcon weighingRowIcon(int icon);
ui::RowStyle weighingRowStyle(const Odvage& o);
int addWeighingIconColumn(ui::ListWindow& list, const QString& header, const OdvageRow& row);

// "Broj kopija": the copies of every A4 certificate printed from now on, anywhere (not saved),
// added to `row` under `list`; the focus goes back to the list once a value is set.
QSpinBox* addCertificateCopies(ui::ListWindow& list, QHBoxLayout* row);

} // namespace odv::weighing
