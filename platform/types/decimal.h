#pragma once
// Exact decimal numbers for the DECIMAL(b, p) fields of the table files.
//
// A Decimal is a 64-bit integer count of units of 10^-scale. Arithmetic is exact as long as the
// result fits; a sum, difference or product that needs more places than 64 bits hold keeps as
// many as fit (its integer part exact, rounded once), so a value carried with many places never
// overflows a computation on large quantities. Only a result whose integer part does not fit
// overflows. Rounding (to a field's places, or to whole kilograms) is always half away from zero.
// Division by zero gives 0: a weighing with a zero base never produces a NaN or a crash.

#include <cstdint>
#include <optional>
#include <QString>

namespace odv {

class Decimal {
public:
    // Places of fields, pictures and parsed text.
    static constexpr int MaxScale = 12;
    // Places a computed value may carry: enough for the 15 significant digits of any value below
    // 1000 (and of smaller ones down to 0.001), so a floating-point result keeps all its digits
    // until it is rounded once.
    static constexpr int MaxCarryScale = 18;

    constexpr Decimal() = default;
    // value = units * 10^-scale
    static Decimal fromUnits(int64_t units, int scale);
    static Decimal fromInt(int64_t v) { return fromUnits(v, 0); }
    // A double is taken to its 15 significant digits (as printed with "%.15g"), then rounded to
    // `scale` places (0 to MaxCarryScale) once, from those digits: below 100 every one of the 15
    // digits counts, also when `scale` is smaller than they need.
    static Decimal fromDouble(double v, int scale = 2);
    // Parses "-1234.56" or "1234,56" (either decimal sign, no grouping); empty text is 0.
    static std::optional<Decimal> parse(const QString& text);

    int64_t units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_units == 0; }
    bool isNegative() const { return m_units < 0; }

    // Rounds half away from zero to `places` decimals (places may be larger than scale: exact).
    Decimal rounded(int places) const;
    // Units at a given number of places (rounded half away from zero).
    int64_t unitsAt(int places) const;
    double toDouble() const;
    int64_t toInt64Rounded() const { return unitsAt(0); }
    // Drops the fraction (storing into a LONG).
    int64_t toInt64Truncated() const;
    // Plain text: "-1234.5" with the scale's decimals ("12.50" for scale 2).
    QString toString() const;
    QString toString(int places) const { return rounded(places).toString(); }

    // Number of integer digits needed (0 for |x| < 1).
    int integerDigits() const;
    // True when the value rounded to `places` fits DECIMAL with `digits` total digits.
    bool fits(int digits, int places) const;

    // Keeps the overflow flag; the most negative value negates into an overflow.
    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Quotient rounded to `scale` places; a zero divisor gives 0.
    static Decimal divide(const Decimal& a, const Decimal& b, int scale = 10);
    friend Decimal operator/(const Decimal& a, const Decimal& b) { return divide(a, b); }
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }

    friend int compare(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend bool operator!=(const Decimal& a, const Decimal& b) { return compare(a, b) != 0; }
    friend bool operator<(const Decimal& a, const Decimal& b) { return compare(a, b) < 0; }
    friend bool operator<=(const Decimal& a, const Decimal& b) { return compare(a, b) <= 0; }
    friend bool operator>(const Decimal& a, const Decimal& b) { return compare(a, b) > 0; }
    friend bool operator>=(const Decimal& a, const Decimal& b) { return compare(a, b) >= 0; }

    // True when an operation overflowed 64 bits; the value is then 0.
    bool overflowed() const { return m_overflow; }

private:
    int64_t m_units = 0;
    int8_t m_scale = 0;
    bool m_overflow = false;
};

// Whole-unit quotient a / b rounded half away from zero, whatever the signs of a and b; a zero b
// gives 0. For sums kept in integer units wider than a Decimal holds (a year's net times a
// quality measure), so that a mean is rounded once and the same way as every other figure.
__int128 roundedQuotient(__int128 a, __int128 b);

} // namespace odv
