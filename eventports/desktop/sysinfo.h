#pragma once
// The workstation's name and the logged-on user's name, as the version check records them.
//
// There is no registry and no run-time binding of system libraries here: the host name comes from
// the system directly, so the registry's computer name is never needed as a fallback.

#include <QString>

namespace odv::eventports {

// The host name without trailing blanks; "0" when the system gives none.
QString ds_GetWorkstationName();
// The login name of the user running the program (the password database, else $USER or
// $LOGNAME), without trailing blanks; the empty text when there is none.
QString ds_GetUserName();

} // namespace odv::eventports
