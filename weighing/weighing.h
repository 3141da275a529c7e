#pragma once
// The weighing subsystem's procedures that the frame starts by name.

namespace odv::weighing {

// Registers "TipoviVaga", "LogCom", "BrowseOdbijeno", "PodesiBrojKopija" and the weighing lists
// "BrowseOdvage" and "Odvage640", and the certificate dispatchers "IspisPotvrdeA4" and "IspisPotvrde12".
void registerWeighingProcedures();

} // namespace odv::weighing
