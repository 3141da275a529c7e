#pragma once
// The net of a weighing reduced to standard quality (the "JUS" net), the deduction or bonus of
// each quality measure, the raw-maize and drying amounts, and the intake or outbound amount by
// which every stock view counts the weighing.
//
// Pure functions over the record buffers: the weighing, the crop and the calculation kind the
// form has loaded for it (cleared buffers when a row is missing: no switch is then "Da" and no
// rule applies) and the drying table as cached at start-up. Only the weighing changes; writing it
// is the caller's business. Nothing is shown and nothing is refused.

#include <vector>

#include "core/startup/globals.h"
#include "core/tables/records.h"

namespace odv {

// The full computation, run by the weighing form when OK is accepted (whatever the request),
// before the record is saved, deleted or closed:
//   ObracunJusNeto(odv, kul, vrs, globals().SuvQueue);
// Writes JUSNETO (whole kilograms, or two decimals for a "REPA" document), DUGUJE and POTRAZUJE
// (only once gross and tare are both taken, else 0), SIROVIKUKURUZ and the six UK amounts; the
// billable, drying and disposal amounts only for the drying-service kind (moisture limit 97).
void ObracunJusNeto(Odvage& odv, const Kulture& kul, const Vrste& vrs, const std::vector<SUV>& suvQueue);

// The quality field the operator has just left.
enum class QualityField { Vlaga, Primese, Lom, Defekt, Gsm, Hektolitar };

// The entry computation, run when one of the six quality fields is accepted while it still holds
// the focus, so the form can show the JUS net as the measures are typed: the six quality rules on
// the net, then the intake or outbound amount. No drying rules, no handling deduction, no
// rounding, no amount field written; the full computation at OK replaces all of it.
void ObracunJusNetoUnos(Odvage& odv, const Kulture& kul, const Vrste& vrs, QualityField left);

// The first band of the drying table, in its order, whose moisture range (bounds included)
// holds the moisture; null when none does. Shared with the drying service, which must find the
// same band the weighing computation found.
const SUV* dryingBand(const std::vector<SUV>& suvQueue, const Decimal& moisture);

// A complete weighing (gross and tare taken) of the drying service (moisture limit 97, with the
// moisture rule on) whose moisture no band of the drying table holds. The computation would book
// it with factors of 0, the whole raw amount deducted and 0 kg left to the owner, so the weighing
// form refuses to save it until the table holds the moisture. The drying coefficient (98) is not
// such a weighing: outside every band it charges no drying and keeps its shrink.
bool outsideDryingTable(const Odvage& odv, const Vrste& vrs, const std::vector<SUV>& suvQueue);

// The drying amount of a raw-maize quantity at a band's coefficient: the floating-point product
// taken to 15 significant digits, then to two places, halves away from zero.
Decimal dryingAmount(uint32_t rawKg, double koef);

} // namespace odv
