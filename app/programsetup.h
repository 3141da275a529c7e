#pragma once
// What main() sets up around the frame, shared with the end-to-end test so that both start the
// program the same way.

namespace odv::startup {
class Program;
}

namespace odv::app {

// The windows' standard helpers (focus highlighting, Enter-key navigation) and mouse-wheel
// subscription, the placement on the visible desktop, what Help shows, and the device map of the
// COM port names from "Odvage.INI".
void configureWindows(startup::Program& program);

// Every subsystem's procedures, so that the frame's entries find them by name.
void registerProcedures();

} // namespace odv::app
