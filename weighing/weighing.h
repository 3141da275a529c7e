#pragma once
// The weighing subsystem's procedures that the frame starts by name.

namespace odv::weighing {

// Registers "TipoviVaga", "LogCom", "BrowseOdbijeno", "PodesiBrojKopija" (and, as they come,
// the weighing lists).
void registerWeighingProcedures();

} // namespace odv::weighing
