#pragma once
// The start password: row 1 of Prolaz, kept through the list BrowseLozinka and the form
// UpdateLozinka. The frame opens the list only on Shift+Alt+F10; the frame asks for the password
// at the next start. The table file itself is enciphered.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {

class BrowseLozinka : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseLozinka(ui::Context& context);
};

class UpdateLozinka : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateLozinka(ui::Context& context);

protected:
    // Only row 1 is ever asked for: a new row is row 1 (refused as a duplicate while it exists).
    void primeRecord() override;
};

} // namespace odv
