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
    if (scale > MaxScale) {
        i128 v = shiftDownRounded(units, scale - MaxScale);
        units = static_cast<int64_t>(v);
        scale = MaxScale;
    }
    d.m_units = units;
    d.m_scale = static_cast<int8_t>(scale);
    return d;
}

Decimal Decimal::fromDouble(double v, int scale)
{
    if (!std::isfinite(v)) return fromUnits(0, scale);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    // %.15g may use an exponent; strtod-free exact parse through long double is not exact,
    // so rebuild from mantissa and exponent text.
    QString text = QString::fromLatin1(buf);
    int e = text.indexOf(QLatin1Char('e'));
    int exp10 = 0;
    if (e >= 0) {
        exp10 = text.mid(e + 1).toInt();
        text.truncate(e);
    }
    auto p = parse(text);
    if (!p) return fromUnits(0, scale);
    i128 u = p->m_units;
    int s = p->m_scale - exp10;
    // Bring to the wanted scale, rounding half away from zero.
    i128 r = shiftDownRounded(u, s - scale);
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
    if (places > MaxScale) places = MaxScale;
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
    i128 v = static_cast<i128>(a.m_units) * pow10i(s - a.m_scale) + static_cast<i128>(b.m_units) * pow10i(s - b.m_scale);
    Decimal r;
    if (!fitsI64(v)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(static_cast<int64_t>(v), s);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    // Not a + (-b): negating the most negative value would overflow where the difference does not.
    const int s = std::max(a.m_scale, b.m_scale);
    i128 v = static_cast<i128>(a.m_units) * pow10i(s - a.m_scale) - static_cast<i128>(b.m_units) * pow10i(s - b.m_scale);
    Decimal r;
    if (!fitsI64(v)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(static_cast<int64_t>(v), s);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    i128 v = static_cast<i128>(a.m_units) * static_cast<i128>(b.m_units);
    int s = a.m_scale + b.m_scale;
    if (s > Decimal::MaxScale) {
        v = shiftDownRounded(v, s - Decimal::MaxScale);
        s = Decimal::MaxScale;
    }
    while (!fitsI64(v) && s > 0) {
        v = shiftDownRounded(v, 1);
        --s;
    }
    Decimal r;
    if (!fitsI64(v)) { r.m_overflow = true; return r; }
    r = Decimal::fromUnits(static_cast<int64_t>(v), s);
    r.m_overflow = a.m_overflow || b.m_overflow;
    return r;
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, int scale)
{
    if (b.m_units == 0) return fromUnits(0, scale);
    scale = std::clamp(scale, 0, static_cast<int>(MaxScale));
    // a/b = (ua * 10^-sa) / (ub * 10^-sb); result units at `scale`:
    // ua * 10^(scale - sa + sb) / ub, rounded half away from zero.
    const int shift = scale - a.m_scale + b.m_scale;
    const bool negative = (a.m_units < 0) != (b.m_units < 0);
    i128 num = static_cast<i128>(a.m_units);
    i128 den = static_cast<i128>(b.m_units);
    if (num < 0) num = -num;
    if (den < 0) den = -den;
    if (shift < 0) den *= pow10i(-shift); // at most 10^12 more: below 10^32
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

} // namespace odv
