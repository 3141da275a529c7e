#pragma once
// Drying and raw-maize purchase: the drying table, the raw-maize price list and the drying service.

namespace odv::drying {

// Registers the procedures started by name: the frame's "BrowseSusenje", "CenovnikKukuruza" and
// "UslugaSusenja", and the drying service's printout "IspisSusenja".
void registerDryingProcedures();

} // namespace odv::drying
