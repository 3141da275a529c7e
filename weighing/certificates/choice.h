#pragma once
// Which certificate a weighing gets: by the print button (A4 or 12-inch), the standard-quality
// switch, the bonuses-in-kilograms check box, the direction, raw maize, and the "SK" comment and
// "REPA" document codes. A pure function, so the whole choice is testable without printing.

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/types/decimal.h"

namespace odv::weighing {

// The seventeen certificate layouts, by their procedure names.
enum class LayoutId {
    KAN4_BEZJUS, OTP4_BEZJUS, KAN12_BEZJUS, OTP12_BEZJUS,
    KAN_A4, KAN_A4R, KAN_A4_K, KAN_A4R_K, KAN_12,
    KAN_A4K, KAN_A4K_K, KAN_12K,
    OTP_A4, OTP_A4_K, OTP_12,
    KAN_A4_SK, KAN_A4_SK_K,
};
inline constexpr int LayoutCount = 17;

QString layoutName(LayoutId id);

enum class Button { A4, Inch12 };

struct ChoiceInput {
    QString svedijus;             // "Ne": no reduction to standard quality
    uint8_t IDUKILE = 0;          // bonuses in kilograms (A4 only)
    QString DP;                   // "Ulaz": intake
    uint32_t SIROVIKUKURUZ = 0;   // raw maize
    QString KOMENTAR;             // "SK...": the manipulation-allowance certificate
    QString OPIS;                 // "REPA...": the sugar-beet captions
    Decimal BRUTO;
    Decimal TARA;
};

// The layout, or none when the 12-inch button meets an unfinished weighing ("Merenja nisu zavrsena").
std::optional<LayoutId> chooseLayout(Button button, const ChoiceInput& in);

// The shared tests of the codes.
bool isIntakeDirection(const QString& dp);          // "Ulaz", trailing blanks ignored, case as written
bool reductionOff(const QString& svedijus);         // "Ne", trailing blanks ignored, case as written

} // namespace odv::weighing
