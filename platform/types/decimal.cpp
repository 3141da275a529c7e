#include "platform/types/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace odv {

namespace {
using i128 = __int128;

constexpr int64_t kPow10[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
    100000000LL, 1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

// 10^n for 0 <= n <= 38 (10^38 is the largest power of ten below 2^127).
i128 pow10i(int n)
{
    i128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// A magnitude beyond every int64, standing for "too large" where a product would leave 128 bits.
constexpr i128 kTooLarge = static_cast<i128>(1) << 100;

// Divides by 10^n rounding half away from zero; a negative n multiplies, saturating at
// kTooLarge (every caller refuses a result outside int64 anyway).
i128 shiftDownRounded(i128 v, int n)
{
    if (n == 0 || v == 0) return v;
    if (n < 0) {
        const i128 sign = v < 0 ? -1 : 1;
        if (-n > 30) return sign * kTooLarge;
        const i128 m = pow10i(-n);
        if ((v < 0 ? -v : v) > kTooLarge / m) return sign * kTooLarge;
        return v * m;
    }
    // |v| < 2^127 < 0.5 * 10^39: nothing is left after dividing by 10^39 or more.
    if (n > 38) return 0;
    const i128 d = pow10i(n);
    i128 q = v / d;
    i128 r = v % d;
    if (r < 0) r = -r;
    if (r >= d - r) q += (v < 0 ? -1 : 1);
    return q;
}

bool fitsI64(i128 v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// An exact value, units of 10^-s, as 64-bit units at the most places (at most `maxScale`) that
// fit, rounded once from the exact value (never place by place, which would round twice). A sum
// or product that needs more places than 64 bits hold keeps its integer part exact; only a value
// whose integer part does not fit overflows.
bool narrowTo64(i128 v, int s, int maxScale, int64_t& units, int& scale)
{
    for (int t = std::min(s, maxScale); t >= 0; --t) {
        const i128 r = shiftDownRounded(v, s - t);
        if (fitsI64(r)) {
            units = static_cast<int64_t>(r);
            scale = t;
            return true;
        }
    }
    return false;
}

} // namespace

Decimal Decimal::fromUnits(int64_t units, int scale)
{
    Decimal d;
    if (scale < 0) {
        i128 v = shiftDownRounded(units, scale);
        if (!fitsI64(v)) { d.m_overflow = true; return d; }
        units = static_cast<int64_t>(v);
        scale = 0;
    }
    if (scale > MaxCarryScale) {
        i128 v = shiftDownRounded(units, scale - MaxCarryScale);
        units = static_cast<int64_t>(v);
        scale = MaxCarryScale;
    }
    d.m_units = units;
    d.m_scale = static_cast<int8_t>(scale);
    return d;
}

Decimal Decimal::fromDouble(double v, int scale)
{
    scale = std::clamp(scale, 0, static_cast<int>(MaxCarryScale));
    if (!std::isfinite(v)) return fromUnits(0, scale);
    // The value to 15 significant digits: a mantissa of 15 digits and its power of ten. It is
    // rounded to `scale` places once, from those digits; rounding first to some fixed number of
    // places would round twice and could move the last place (66.7849999999999 would become
    // 66.785 and then 66.79).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    const char* p = buf;
    const bool neg = *p == '-';
    if (neg) ++p;
    i128 mantissa = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + (*p - '0');
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    if (neg) mantissa = -mantissa;
    // value = mantissa * 10^(exp10 - 14); its units at `scale` are mantissa * 10^(exp10 - 14 + scale).
    const i128 r = shiftDownRounded(mantissa, 14 - exp10 - scale);
    if (!fitsI64(r)) {
        Decimal d;
        d.m_overflow = true;
        return d;
    }
    return fromUnits(static_cast<int64_t>(r), scale);
}

std::optional<Decimal> Decimal::parse(const QString& textIn)
{
    const QString text = textIn.trimmed();
    if (text.isEmpty()) return Decimal();
    int i = 0;
    bool neg = false;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) {
        neg = text[0] == QLatin1Char('-');
        ++i;
    }
    i128 units = 0;
    int scale = 0;
    bool seenPoint = false;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            anyDigit = true;
            if (units > pow10i(30)) return std::nullopt;
            units = units * 10 + (c.unicode() - '0');
            if (seenPoint) ++scale;
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (neg) units = -units;
    while (scale > MaxScale || (!fitsI64(units) && scale > 0)) {
        units = shiftDownRounded(units, 1);
        --scale;
    }
    if (!fitsI64(units)) return std::nullopt;
    return fromUnits(static_cast<int64_t>(units), scale);
}

Decimal Decimal::rounded(int places) const
{
    if (places < 0) places = 0;
    if (places > MaxCarryScale) places = MaxCarryScale;
    i128 v = shiftDownRounded(m_units, m_scale - places);
    if (!fitsI64(v)) {
        Decimal d;
        d.m_overflow = true;
        return d;
    }
    Decimal d = fromUnits(static_cast<int64_t>(v), places);
    d.m_overflow = m_overflow;
    return d;
}

int64_t Decimal::unitsAt(int places) const
{
    i128 v = shiftDownRounded(m_units, m_scale - places);
    if (!fitsI64(v)) return 0;
    return static_cast<int64_t>(v);
}

double Decimal::toDouble() const
{
    return static_cast<double>(m_units) / static_cast<double>(kPow10[m_scale]);
}

int64_t Decimal::toInt64Truncated() const
{
    return m_units / kPow10[m_scale];
}

QString Decimal::toString() const
{
    const bool neg = m_units < 0;
    uint64_t a = neg ? uint64_t(0) - static_cast<uint64_t>(m_units) : static_cast<uint64_t>(m_units);
    const uint64_t p = static_cast<uint64_t>(kPow10[m_scale]);
    QString s = QString::number(a / p);
    if (m_scale > 0)
        s += QLatin1Char('.') + QString::number(a % p).rightJustified(m_scale, QLatin1Char('0'));
    if (neg) s.prepend(QLatin1Char('-'));
    return s;
}

int Decimal::integerDigits() const
{
    uint64_t a = m_units < 0 ? uint64_t(0) - static_cast<uint64_t>(m_units) : static_cast<uint64_t>(m_units);
    a /= static_cast<uint64_t>(kPow10[m_scale]);
    int n = 0;
    while (a) { ++n; a /= 10; }
    return n;
}

bool Decimal::fits(int digits, int places) const
{
    if (m_overflow) return false;
    const Decimal r = rounded(places);
    if (r.m_overflow) return false;
    return r.integerDigits() <= digits - places;
}

Decimal Decimal::operator-() const
{
    Decimal d;
    if (m_units == std::numeric_limits<int64_t>::min()) {
        d.m_overflow = true;
        return d;
    }
    d = fromUnits(-m_units, m_scale);
    d.m_overflow = m_overflow;
    return d;
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    const int s = std::max(a.m_scale, b.m_scale);
    const i128 v = static_cast<i128>(a.m_units) * pow10i(s - a.m_scale) + static_cast<i128>(b.m_units) * pow10i(s - b.m_scale);
    Decimal r;
    int64_t units = 0;
    int scale = 0;
    if (!narrowTo64(v, s, s, units, scale)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(units, scale);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    // Not a + (-b): negating the most negative value would overflow where the difference does not.
    const int s = std::max(a.m_scale, b.m_scale);
    const i128 v = static_cast<i128>(a.m_units) * pow10i(s - a.m_scale) - static_cast<i128>(b.m_units) * pow10i(s - b.m_scale);
    Decimal r;
    int64_t units = 0;
    int scale = 0;
    if (!narrowTo64(v, s, s, units, scale)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(units, scale);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    // |ua * ub| < 2^126: the exact product always fits 128 bits.
    const i128 v = static_cast<i128>(a.m_units) * static_cast<i128>(b.m_units);
    const int s = a.m_scale + b.m_scale;
    Decimal r;
    int64_t units = 0;
    int scale = 0;
    if (!narrowTo64(v, s, Decimal::MaxCarryScale, units, scale)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(units, scale);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, int scale)
{
    if (b.m_units == 0) return fromUnits(0, scale);
    scale = std::clamp(scale, 0, static_cast<int>(MaxCarryScale));
    // a/b = (ua * 10^-sa) / (ub * 10^-sb); result units at `scale`:
    // ua * 10^(scale - sa + sb) / ub, rounded half away from zero.
    const int shift = scale - a.m_scale + b.m_scale;
    const bool negative = (a.m_units < 0) != (b.m_units < 0);
    i128 num = static_cast<i128>(a.m_units);
    i128 den = static_cast<i128>(b.m_units);
    if (num < 0) num = -num;
    if (den < 0) den = -den;
    if (shift < 0) den *= pow10i(-shift); // at most 10^18 more: below 10^37
    // Long division, one decimal digit at a time, so that no intermediate leaves 128 bits
    // however large the shift.
    i128 q = num / den;
    i128 r = num % den;
    for (int i = 0; i < shift && q <= std::numeric_limits<int64_t>::max(); ++i) {
        r *= 10;
        q = q * 10 + r / den;
        r %= den;
    }
    if (r >= den - r) ++q;
    if (negative) q = -q;
    Decimal d;
    if (!fitsI64(q)) { d.m_overflow = true; return d; }
    d = fromUnits(static_cast<int64_t>(q), scale);
    d.m_overflow = a.m_overflow || b.m_overflow;
    return d;
}

int compare(const Decimal& a, const Decimal& b)
{
    const int s = std::max(a.m_scale, b.m_scale);
    i128 x = static_cast<i128>(a.m_units) * pow10i(s - a.m_scale);
    i128 y = static_cast<i128>(b.m_units) * pow10i(s - b.m_scale);
    return x < y ? -1 : (x > y ? 1 : 0);
}

__int128 roundedQuotient(__int128 a, __int128 b)
{
    if (b == 0) return 0;
    // Most quotients (a mean's sums) fit 64 bits, where the division is one instruction; a 128-bit
    // one is a library call. Both sides are kept off the 64-bit minimum, which has no negation.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    if (a > kMin && a <= kMax && b > kMin && b <= kMax) {
        const int64_t x = int64_t(a), y = int64_t(b);
        const int64_t q = x / y, r = x % y < 0 ? -(x % y) : x % y, d = y < 0 ? -y : y;
        if (r >= d - r) return (x < 0) != (y < 0) ? q - 1 : q + 1;
        return q;
    }
    const i128 q = a / b;   // toward zero
    i128 r = a % b;         // the sign of a
    i128 d = b;
    if (r < 0) r = -r;
    if (d < 0) d = -d;
    // Away from zero, on the side the exact quotient lies.
    if (r >= d - r) return (a < 0) != (b < 0) ? q - 1 : q + 1;
    return q;
}

} // namespace odv
