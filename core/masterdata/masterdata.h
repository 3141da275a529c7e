#pragma once
// Master data: crops (and, as they come, calculation kinds, partners, storage locations).

namespace odv {

// Registers the master-data procedures the frame starts by name ("BrowseKulture").
void registerMasterdataProcedures();

} // namespace odv
