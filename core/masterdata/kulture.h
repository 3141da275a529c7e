#pragma once
// Crops: the list BrowseKulture and the form UpdateKulture over Kulture. The list is also the
// crop lookup of the forms that name a crop.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {

class BrowseKulture : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseKulture(ui::Context& context);
};

class UpdateKulture : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateKulture(ui::Context& context);

protected:
    void recordSaved() override;
};

// Gives the crop in `crop` its default calculation kind 0 (no name, limits 0, every switch "Ne")
// unless it has one. Works through a Vrste instance of its own, so no Vrste buffer of the
// context changes, and reports nothing.
void addDefaultKind(store::Session& session, const QString& crop);

} // namespace odv
