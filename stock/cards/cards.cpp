/*
 * Makes the pickers, cards and card reports available by procedure name.
 */
#include "stock/cards/cards.h"

#include "stock/cards/card.h"
#include "stock/cards/pickers.h"

namespace odv::stock {

void registerCardProcedures()
{
    registerPickers();
    registerCards();
}

} // namespace odv::stock
