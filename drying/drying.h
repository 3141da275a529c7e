#pragma once
// Drying and raw-maize purchase: the drying table and the raw-maize price list.

namespace odv::drying {

// Registers the procedures the frame starts by name ("BrowseSusenje", "CenovnikKukuruza").
void registerDryingProcedures();

} // namespace odv::drying
