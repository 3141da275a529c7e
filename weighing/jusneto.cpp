#include "weighing/jusneto.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/tables/tables.h"

namespace odv {

namespace {

const Decimal kHundred = Decimal::fromInt(100);
const Decimal kNinety = Decimal::fromInt(90);

// The moisture limits that select the raw-maize drying rules instead of the moisture rule.
const Decimal kShrinkOnly = Decimal::fromInt(99);
const Decimal kShrinkAndDrying = Decimal::fromInt(98);
const Decimal kDryingService = Decimal::fromInt(97);

// A switch of the calculation kind is on when it holds "Da" (trailing blanks do not count).
bool isDa(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return QStringView(s).left(n) == QLatin1String("Da");
}

// Sugar-beet documents start with "REPA" in any letter case and take the proportional rule.
bool isRepa(const QString& opis)
{
    return opis.left(4).toUpper() == QLatin1String("REPA");
}

// Stored into a two-place field or working value: rounded half away from zero.
Decimal twoPlaces(const Decimal& d)
{
    return d.rounded(2);
}

// Rounded to whole kilograms, half away from zero, kept with the fields' two places.
Decimal wholeKg(const Decimal& d)
{
    return d.rounded(0).rounded(2);
}

// base x percent / 100, rounded once to two places.
Decimal percentOf(const Decimal& base, const Decimal& percent)
{
    return Decimal::divide(base * percent, kHundred, 2);
}

// Broken kernels and hectolitre mass count half a point per point of difference (exact).
Decimal halfOf(const Decimal& d)
{
    return Decimal::divide(d, Decimal::fromInt(2), d.scale() + 1);
}

// A floating-point result taken into decimal arithmetic through its 15 significant digits, all of
// them, so that a product such as 19979 x 0.045 counts as 899.055 and not as the binary value
// just below, and 66.78499999999985 as 66.7849999999999 (not 66.785).
Decimal fromFloat(double v)
{
    if (!std::isfinite(v) || v == 0) return {};
    const int digits = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    return Decimal::fromDouble(v, std::clamp(15 - digits, 0, static_cast<int>(Decimal::MaxCarryScale)));
}

// Raw maize in whole kilograms, the fraction dropped. The field is unsigned: the negative net of
// an outbound weighing whose gross is not yet taken counts as no raw maize.
uint32_t rawKg(const Decimal& j)
{
    const int64_t kg = j.toInt64Truncated();
    return static_cast<uint32_t>(std::clamp<int64_t>(kg, 0, std::numeric_limits<uint32_t>::max()));
}

// The moisture shrink of raw maize, J x (1 - (100 - moisture) / (100 - base moisture)). Computed
// as J x (moisture - base) / (100 - base), the same quantity, with a single rounding of the exact
// quotient; a base moisture of 100 has no shrink.
Decimal moistureShrink(const Decimal& j, const Decimal& moisture, const Decimal& base)
{
    const Decimal divisor = kHundred - base;
    if (divisor.isZero()) return {};
    return Decimal::divide(j * (moisture - base), divisor, 2);
}

// The change of the JUS net (increase minus reduction) caused by each quality measure, 0 for a
// measure the calculation kind does not apply. Every rule works on the net, not on what the
// rules before it left.
struct QualityChanges {
    Decimal vlaga, primese, lom, defekt, gsm, hl;
};

QualityChanges qualityChanges(const Odvage& odv, const Kulture& kul, const Vrste& vrs)
{
    const Decimal n = twoPlaces(odv.NETO);
    QualityChanges c;

    // Moisture. Limits of 90 and more are the raw-maize codes or switch the rule off. The bonus
    // stops at the limit: grain drier than it earns no more than grain at it.
    if (isDa(vrs.OBR_VLAGE) && vrs.GG_VLAGE < kNinety) {
        const Decimal& x = odv.VLAGA;
        const Decimal& b = kul.VLAGA;
        if (x > b)
            c.vlaga = -percentOf(n, x - b);
        else if (!vrs.GG_VLAGE.isZero())
            c.vlaga = percentOf(n, b - std::max(x, vrs.GG_VLAGE));
    }
    // Impurities: a non-zero limit only switches the bonus on, it does not cap it.
    if (isDa(vrs.OBR_PRIMESE)) {
        const Decimal& x = odv.PRIMESE;
        const Decimal& b = kul.PRIMESE;
        if (x > b)
            c.primese = -percentOf(n, x - b);
        else if (!vrs.GG_PRIMESE.isZero())
            c.primese = percentOf(n, b - x);
    }
    if (isDa(vrs.OBR_LOM) && odv.LOM > kul.LOM)
        c.lom = -percentOf(n, halfOf(odv.LOM - kul.LOM));
    if (isDa(vrs.OBR_DEFEKT) && odv.DEFEKT > kul.DEFEKT)
        c.defekt = -percentOf(n, odv.DEFEKT - kul.DEFEKT);
    if (isDa(vrs.OBR_GSM))
        c.gsm = -percentOf(n, odv.GSM);
    // Hectolitre mass: the bonus stops at the limit.
    if (isDa(vrs.OBR_HEKTO)) {
        const Decimal& x = odv.HEKTOLITAR;
        const Decimal& b = kul.HEKTOLITAR;
        if (x < b)
            c.hl = -percentOf(n, halfOf(b - x));
        else if (!vrs.GG_HEKTO.isZero())
            c.hl = percentOf(n, halfOf(std::min(x, vrs.GG_HEKTO) - b));
    }
    return c;
}

// Only a complete weighing (gross and tare both taken) counts into stock, as intake or outbound.
void setStockAmounts(Odvage& odv, const Decimal& j)
{
    odv.DUGUJE = Decimal::fromUnits(0, 2);
    odv.POTRAZUJE = Decimal::fromUnits(0, 2);
    if (odv.BRUTO.isZero() || odv.TARA.isZero()) return;
    if (isIntake(odv.DP))
        odv.DUGUJE = j;
    else
        odv.POTRAZUJE = j;
}

// The proportional rule of sugar-beet documents, from the net again: impurities as usual, then
// the hectolitre measure (the sugar content) scales what is left by measured / base, without a
// limit. A base of 0 leaves the hectolitre measure out.
Decimal repaJusNeto(Odvage& odv, const Kulture& kul, const Vrste& vrs, const Decimal& primese)
{
    Decimal j = twoPlaces(odv.NETO) + primese;
    odv.UKPRIMESE = primese.toDouble();

    Decimal r, i;
    if (isDa(vrs.OBR_HEKTO) && !kul.HEKTOLITAR.isZero()) {
        const double p = j.toDouble();
        const double h = odv.HEKTOLITAR.toDouble();
        const double b = kul.HEKTOLITAR.toDouble();
        if (odv.HEKTOLITAR < kul.HEKTOLITAR)
            r = twoPlaces(fromFloat(p - p * h / b));
        else
            i = twoPlaces(fromFloat(p * h / b - p));
    }
    j = j - r + i;
    odv.UKHL = (i - r).toDouble();
    return j;
}

} // namespace

const SUV* dryingBand(const std::vector<SUV>& suvQueue, const Decimal& moisture)
{
    const double v = moisture.toDouble();
    for (const SUV& band : suvQueue)
        if (band.ODVLAGE <= v && v <= band.DOVLAGE) return &band;
    return nullptr;
}

bool outsideDryingTable(const Odvage& odv, const Vrste& vrs, const std::vector<SUV>& suvQueue)
{
    if (odv.BRUTO.isZero() || odv.TARA.isZero()) return false;
    // Only the drying service: outside every band its moisture factor of 0 deducts the whole raw
    // amount. The drying coefficient (98) outside every band charges no drying, which is right
    // for maize too dry (or too wet) for the table, and is booked.
    if (!isDa(vrs.OBR_VLAGE) || vrs.GG_VLAGE != kDryingService) return false;
    return dryingBand(suvQueue, odv.VLAGA) == nullptr;
}

Decimal dryingAmount(uint32_t rawKg, double koef)
{
    return twoPlaces(fromFloat(static_cast<double>(rawKg) * koef));
}

void ObracunJusNeto(Odvage& odv, const Kulture& kul, const Vrste& vrs, const std::vector<SUV>& suvQueue)
{
    odv.DUGUJE = Decimal::fromUnits(0, 2);
    odv.POTRAZUJE = Decimal::fromUnits(0, 2);
    odv.SIROVIKUKURUZ = 0;
    Decimal j = twoPlaces(odv.NETO);

    const QualityChanges c = qualityChanges(odv, kul, vrs);
    j = j + c.vlaga + c.primese + c.lom + c.defekt + c.gsm + c.hl;
    odv.UKVLAGA = c.vlaga.toDouble();
    odv.UKPRIMESE = c.primese.toDouble();
    odv.UKLOM = c.lom.toDouble();
    odv.UKDEFEKT = c.defekt.toDouble();
    odv.UKGSM = c.gsm.toDouble();
    odv.UKHL = c.hl.toDouble();

    // Raw maize dried in the silo: the moisture limit is a code of the drying rules, which start
    // from what the other quality rules left.
    const bool moisture = isDa(vrs.OBR_VLAGE);
    const Decimal& limit = vrs.GG_VLAGE;
    const bool handling = isDa(vrs.OBR_GSM) && isDa(vrs.OBR_MANIP);
    // The handling deduction of the drying kinds: a share of the raw maize, added to the GSM change.
    const auto deductHandling = [&](const Decimal& raw) {
        const Decimal r = percentOf(raw, kul.GSM);
        j = j - r;
        odv.UKGSM = (c.gsm - r).toDouble();
    };
    if (moisture && limit == kShrinkOnly) {
        odv.SIROVIKUKURUZ = rawKg(j);
        Decimal r = moistureShrink(j, odv.VLAGA, kul.VLAGA);
        j = j - r;
        if (handling) {
            r = percentOf(Decimal::fromInt(odv.SIROVIKUKURUZ), kul.GSM);
            j = j - r;
        }
        // With the handling deduction this holds that deduction alone; the shrink is only in J.
        odv.UKVLAGA = (-r).toDouble();
    } else if (moisture && limit == kShrinkAndDrying) {
        odv.SIROVIKUKURUZ = rawKg(j);
        const Decimal raw = Decimal::fromInt(odv.SIROVIKUKURUZ);
        j = j - moistureShrink(j, odv.VLAGA, kul.VLAGA);
        if (handling) deductHandling(raw);
        const SUV* band = dryingBand(suvQueue, odv.VLAGA);
        const double koef = band ? band->KOEF : 0;
        // The drying deduction alone: the shrink is in J but in no amount field.
        const Decimal r = dryingAmount(odv.SIROVIKUKURUZ, koef);
        j = j - r;
        odv.UKVLAGA = (-r).toDouble();
    } else if (moisture && limit == kDryingService) {
        // The drying service is paid in kind; there is no shrink formula. Outside every drying
        // band the moisture factor is 0 and the whole raw amount is deducted.
        odv.SIROVIKUKURUZ = rawKg(j);
        const Decimal raw = Decimal::fromInt(odv.SIROVIKUKURUZ);
        if (handling) deductHandling(raw);
        const SUV* band = dryingBand(suvQueue, odv.VLAGA);
        const double moistureFactor = band ? band->KVLAGE : 0;
        const double dryingRate = band ? band->KSUSENJA : 0;

        j = wholeKg(j);
        Decimal r = twoPlaces(raw - fromFloat(static_cast<double>(odv.SIROVIKUKURUZ) * moistureFactor));
        j = j - r;
        odv.UKVLAGA = (-r).toDouble();

        j = wholeKg(j);
        odv.OBRACUNSKAKOLICINA = j;
        const Decimal hundredths = Decimal::divide(odv.OBRACUNSKAKOLICINA, kHundred, 4);
        r = twoPlaces(fromFloat(hundredths.toDouble() * dryingRate));
        j = j - r;
        odv.UKSUSENJE = (-r).toDouble();

        j = wholeKg(j);
        odv.NARASPLAGANJU = j;
        // The JUS net of the drying service is the billable quantity, before the drying charge.
        j = odv.OBRACUNSKAKOLICINA;
    }

    // The handling deduction of ordinary kinds, on what the rules left; no amount field.
    if (isDa(vrs.OBR_MANIP) && limit < kNinety)
        j = j - percentOf(j, kul.GSM);

    j = wholeKg(j);
    setStockAmounts(odv, j);

    // Sugar beet: the JUS net is recomputed and keeps two decimals, the stock amounts stay.
    if (isRepa(odv.OPIS))
        j = repaJusNeto(odv, kul, vrs, c.primese);
    odv.JUSNETO = j;
}

void ObracunJusNetoUnos(Odvage& odv, const Kulture& kul, const Vrste& vrs, QualityField left)
{
    const QualityChanges c = qualityChanges(odv, kul, vrs);
    Decimal j = twoPlaces(odv.NETO) + c.vlaga + c.primese + c.lom + c.defekt + c.gsm;
    // Leaving the hectolitre field of a sugar-beet document does not count the hectolitre rule,
    // leaving any other field does.
    if (!(left == QualityField::Hektolitar && isRepa(odv.OPIS)))
        j = j + c.hl;
    setStockAmounts(odv, j);
    odv.JUSNETO = j;
}

} // namespace odv
