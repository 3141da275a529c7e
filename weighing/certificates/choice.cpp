/*
 * Narrows the choice test by test, the first match deciding: reduction switched off, then the
 * 12-inch button, then direction, crop and text prefixes for A4. Codes are compared exactly after
 * trimming, prefixes in either case. layoutName turns the chosen id into text.
 */
#include "weighing/certificates/choice.h"

namespace odv::weighing {

namespace {

QString rightTrimmed(QString s)
{
    while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);
    return s;
}

bool startsUpper(const QString& s, const QString& prefix)
{
    // Only the text is upper-cased, so the prefix must be passed in capitals; "sk 1" matches "SK",
    // "S" does not.
    return s.left(prefix.size()).toUpper() == prefix;
}

} // namespace

QString layoutName(LayoutId id)
{
    // Indexed by the enum value, so the names must keep the order of LayoutId.
    static const char* const names[LayoutCount] = {
        "KAN4_BEZJUS", "OTP4_BEZJUS", "KAN12_BEZJUS", "OTP12_BEZJUS", "KAN_A4", "KAN_A4R",
        "KAN_A4_K", "KAN_A4R_K", "KAN_12", "KAN_A4K", "KAN_A4K_K", "KAN_12K", "OTP_A4",
        "OTP_A4_K", "OTP_12", "KAN_A4_SK", "KAN_A4_SK_K",
    };
    return QString::fromLatin1(names[int(id)]);
}

bool isIntakeDirection(const QString& dp)
{
    return rightTrimmed(dp) == QLatin1String("Ulaz");
}

bool reductionOff(const QString& svedijus)
{
    return rightTrimmed(svedijus) == QLatin1String("Ne");
}

std::optional<LayoutId> chooseLayout(Button button, const ChoiceInput& in)
{
    const bool intake = isIntakeDirection(in.DP);
    const bool raw = in.SIROVIKUKURUZ != 0;
    // Decided before the weights are tested, so here the 12-inch button gets a layout even with a
    // zero TARA.
    if (reductionOff(in.svedijus)) {
        if (button == Button::A4) return intake ? LayoutId::KAN4_BEZJUS : LayoutId::OTP4_BEZJUS;
        return intake ? LayoutId::KAN12_BEZJUS : LayoutId::OTP12_BEZJUS;
    }
    if (button == Button::Inch12) {
        if (in.BRUTO.isZero() || in.TARA.isZero()) return std::nullopt;
        if (!intake) return LayoutId::OTP_12;
        return raw ? LayoutId::KAN_12K : LayoutId::KAN_12;
    }
    const bool kg = in.IDUKILE != 0;
    if (!intake) return kg ? LayoutId::OTP_A4_K : LayoutId::OTP_A4;
    if (raw) {
        if (startsUpper(in.KOMENTAR, QStringLiteral("SK"))) return kg ? LayoutId::KAN_A4_SK_K : LayoutId::KAN_A4_SK;
        return kg ? LayoutId::KAN_A4K_K : LayoutId::KAN_A4K;
    }
    if (startsUpper(in.OPIS, QStringLiteral("REPA"))) return kg ? LayoutId::KAN_A4R_K : LayoutId::KAN_A4R;
    return kg ? LayoutId::KAN_A4_K : LayoutId::KAN_A4;
}

} // namespace odv::weighing
