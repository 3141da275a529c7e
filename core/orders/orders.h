#pragma once
// Orders beyond their own list and form: direct posting of order items and the order views.

namespace odv {

// Registers the procedures the frame starts by name: "NalogKnjizenja" (the menu entry
// "Knjiženje") and "IzaberiNalog" ("Nalozi" under "Pregledi").
void registerOrderProcedures();

} // namespace odv
