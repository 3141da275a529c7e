#pragma once
// The end of the desktop session and an orderly end on SIGTERM.
//
// Two process-wide handlers, plain functions that the program registers at start-up: the
// OK-to-end-session handler answers whether the session may end (nonzero: yes), the
// end-of-session handler is told that it ends now. Both get the log-off flag (1 when the user logs
// off, 0 when the system shuts down). Setting one returns the one set before (null when none).
//
// Where the questions come from:
// - The desktop's session manager asks through QGuiApplication::commitDataRequest: the
//   OK-to-end-session handler answers (1 without a handler); an answer of 0 cancels the log-off.
//   The session manager only asks at log-off, so the flag is 1.
// - SIGTERM (what the system sends at shutdown, and what a service manager sends) means the
//   session ends now: the end-of-session handler runs with the flag 0, then the program closes
//   down as the frame's Exit does, through the close-down function given to
//   installSessionEndHandling. The signal handler only writes a byte to a pipe; the work is done
//   on the GUI thread when the pipe's notifier fires.
//
// The session-end trace lines are written to the trace output whatever the switches; with
// "/CheckshutDownStops" a stop text naming the end-of-session handler is shown first.

#include <QtGlobal>
#include <functional>

namespace odv::eventports {

using EndSessionHandler = void (*)(qint32 logOff);
using OkToEndSessionHandler = qint32 (*)(qint32 logOff);

EndSessionHandler ds_SetEndSessionHandler(EndSessionHandler handler);
OkToEndSessionHandler ds_SetOkToEndSessionHandler(OkToEndSessionHandler handler);

// The session asks whether it may end: the OK-to-end-session handler's answer, 1 without one.
qint32 queryEndSession(bool logOff);
// The session ends now: the end-of-session handler runs, when one is set.
void endSession(bool logOff);

// Connects the session manager's question and SIGTERM (see above). `closeDown` ends the program as
// the frame's Exit does; it may be called again by a later SIGTERM. Needs a QGuiApplication for the
// session manager; SIGTERM is handled with any QCoreApplication. Installing again replaces
// `closeDown`.
void installSessionEndHandling(std::function<void()> closeDown);
// Puts back SIGTERM's previous disposition and disconnects the session manager.
void uninstallSessionEndHandling();

} // namespace odv::eventports
