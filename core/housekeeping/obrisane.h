#pragma once
// The list of deleted weighings, ObrisaneOdvage: the archive copies the weighing form makes in
// OBRISANI before it deletes a weighing. Read-only: no form, and nothing restores, changes or
// removes a copy.

#include "platform/ui/listwindow.h"

namespace odv::housekeeping {

class ObrisaneOdvage : public ui::ListWindow {
    Q_OBJECT
public:
    explicit ObrisaneOdvage(ui::Context& context);
};

} // namespace odv::housekeeping
