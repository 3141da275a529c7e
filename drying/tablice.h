#pragma once
// The two reference tables of the raw-maize purchase, one moisture band per row:
// - the drying table SUSENJE (BrowseSusenje, UpdateSusenje), whose coefficients the weighing
//   form and the drying service take from the copy SuvQueue made when the program starts, so
//   that what is changed here counts from the next start on;
// - the raw-maize price list KCenov (CenovnikKukuruza, UpdateCenov), kept for reference only.
// A band is keyed by its lower moisture bound: a second band with the same lower bound is refused.
// The bounds and coefficients are otherwise stored as entered (bands may overlap or leave gaps;
// of overlapping bands the one with the lower starting bound wins).

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

namespace odv {

class CenovnikKukuruza : public ui::ListWindow {
    Q_OBJECT
public:
    explicit CenovnikKukuruza(ui::Context& context);
};

class UpdateCenov : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateCenov(ui::Context& context);
};

class BrowseSusenje : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseSusenje(ui::Context& context);
};

class UpdateSusenje : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UpdateSusenje(ui::Context& context);
};

} // namespace odv
