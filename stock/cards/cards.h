#pragma once
// The windows of the stock cards: the pickers in front of the cards, recaps and drying figures,
// and the cards with their printed reports, registered by procedure name for the frame's menu
// and for one another.

namespace odv::stock {

void registerCardProcedures();

} // namespace odv::stock
