#pragma once
// Scale types: the list TipoviVaga and the form UpdateTVAGE over TVAGE.
//
// The form's OK makes the confirmed row the active scale (the process-wide Kantar... values the
// weighing forms and the live reading work from): the scale is active exactly when that row is
// marked selected, whether or not it is the row chosen at start-up. KantarHash (fixed at start-up)
// and the port handle are left alone, and the port is not reopened: a weighing form opened
// afterwards opens it with the new settings. Marking one row selected does not unmark the others.
//
// The active scale changes only once the row is stored: a save that is refused (a duplicate type
// name) leaves the scale as it was, so the active settings are always those of a row of the table.

#include <QIcon>

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {
struct Globals;
struct TVAGE;
}

namespace odv::weighing {

class TipoviVaga : public ui::ListWindow {
    Q_OBJECT
public:
    explicit TipoviVaga(ui::Context& context);
};

class UpdateTVAGE : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateTVAGE(ui::Context& context);

protected:
    void recordSaved() override;
};

// The "S" column of the list: a mark for a selected row, a cross for the others.
QIcon selectedScaleIcon();
QIcon unselectedScaleIcon();

} // namespace odv::weighing
