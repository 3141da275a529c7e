#pragma once
// Drying and raw-maize purchase: the drying table, the raw-maize price list and the drying service.

namespace odv::drying {

// Registers the procedures the frame starts by name ("BrowseSusenje", "CenovnikKukuruza", "UslugaSusenja").
void registerDryingProcedures();

} // namespace odv::drying
