#pragma once
// The last error of the window-event operations.
//
// Window events, placement and system information are asked for on the thread that runs the
// windows, not on behalf of one procedure's ports, so their error state belongs to the calling
// thread (the serial operations keep theirs per PortOwner). Each operation names itself here
// first, which clears the previous error; a failure leaves a code and a detail text.

#include "eventports/porterrors.h"

namespace odv::eventports {

constexpr quint32 ErrVisibleOnDesktop = 0xA0000055u;  // "ds_VisibleOnDesktop error"

ports::PortErrorState& lastError();

} // namespace odv::eventports
