#pragma once
// Storage locations: the list BrowseLokacije and the form UpdateLokacije over Lokacija. The list
// is also the location lookup of the forms and dialogs that name a location.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {

class BrowseLokacije : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseLokacije(ui::Context& context);
};

class UpdateLokacije : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateLokacije(ui::Context& context);
};

} // namespace odv
