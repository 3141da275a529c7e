#pragma once
// Orders: the list BrowseNalozi (the order lookup of the weighing form) and the form UpdateNalozi,
// through which the order lists add, change, view and delete orders. A weighing or an order item
// names its order by code: a new code is carried into them, and an order still named cannot go.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {

// The tab and the three columns (order, date, description) that every list of orders shows, with
// their designed widths in dialog units.
void addOrderColumns(ui::ListWindow& list, int nalogWidth = 28, int datumWidth = 45, int opisWidth = 80);

class BrowseNalozi : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseNalozi(ui::Context& context);
};

class UpdateNalozi : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateNalozi(ui::Context& context);
};

} // namespace odv
