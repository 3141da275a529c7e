/*
 * Checks a decimal number held as whole units with a count of decimal places: its rounding, digit
 * limits, division, parsing, conversion from double and overflow flag. Results are largely
 * compared as text, so a wrong number of places or a stray minus shows up as well as a wrong
 * value. The 64-bit limit of the units runs through the later tests: a result gives up places
 * while its integer part fits, and is flagged when that no longer fits. The flag then stays with
 * what is computed from it.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "platform/types/decimal.h"

using odv::Decimal;

namespace {
// A literal that does not parse ends the whole run through qFatal, so the dereference below has a
// value whenever it is reached.
Decimal dec(const char* text)
{
    const auto d = Decimal::parse(QString::fromLatin1(text));
    if (!d) qFatal("bad decimal literal %s", text);
    return *d;
}
} // namespace

// QtTest runs the private slots in the order declared, and calls the slot with the _data suffix
// first to fill the table of its namesake. The two names of a pair must change together, or the
// test finds no columns to fetch.
class TestDecimal : public QObject {
    Q_OBJECT
private slots:
    void roundsHalfAwayFromZero_data();
    void roundsHalfAwayFromZero();
    void fitsDeclaredDigits_data();
    void fitsDeclaredDigits();
    void divides_data();
    void divides();
    void divisionThatCannotFitIsFlagged();
    void roundedQuotientOfAnySigns_data();
    void roundedQuotientOfAnySigns();
    void fromDoubleTakesFifteenSignificantDigits_data();
    void fromDoubleTakesFifteenSignificantDigits();
    void parses_data();
    void parses();
    void arithmeticIsExact();
    void sumsKeepTheirIntegerPartWhenPlacesDoNotFit();
    void overflowIsFlaggedAndCarried();
};

void TestDecimal::roundsHalfAwayFromZero_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half up") << "2.5" << 0 << "3";
    QTest::newRow("negative half down") << "-2.5" << 0 << "-3";
    QTest::newRow("just under half") << "2.4999" << 0 << "2";
    QTest::newRow("negative just under half") << "-2.4999" << 0 << "-2";
    // The value is held in decimal, so this is an exact half. The double nearest to 1.005 lies
    // just below it, which is why fromDouble has a test of its own for the same number.
    QTest::newRow("cents") << "1.005" << 2 << "1.01";
    QTest::newRow("negative cents") << "-1.005" << 2 << "-1.01";
    // A negative value that rounds to zero must lose its minus: the text is 0.00, not -0.00.
    QTest::newRow("negative to zero") << "-0.004" << 2 << "0.00";
    QTest::newRow("negative half to one") << "-0.5" << 0 << "-1";
    QTest::newRow("carry through nines") << "9.995" << 2 << "10.00";
    QTest::newRow("more places is exact") << "1.5" << 3 << "1.500";
}

void TestDecimal::roundsHalfAwayFromZero()
{
    QFETCH(QString, value);
    QFETCH(int, places);
    QFETCH(QString, expected);
    const Decimal d = *Decimal::parse(value);
    QCOMPARE(d.rounded(places).toString(), expected);
    // unitsAt has to agree with rounded: 1.005 at 2 places is 101 units. The expected text must be
    // written with exactly the requested places, because units() counts in the last place written:
    // 1.5 is 15 units and 1.500 is 1500.
    QCOMPARE(d.unitsAt(places), Decimal::parse(expected)->units());
}

void TestDecimal::fitsDeclaredDigits_data()
{
    // DECIMAL(b, p) holds 2b-1 digits: DECIMAL(3,2) is 5 digits, DECIMAL(6,2) is 11.
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("places");
    QTest::addColumn<bool>("fits");
    QTest::newRow("(3,2) largest") << "999.99" << 5 << 2 << true;
    QTest::newRow("(3,2) negative largest") << "-999.99" << 5 << 2 << true;
    QTest::newRow("(3,2) rounds down into range") << "999.994" << 5 << 2 << true;
    // The value is rounded before its digits are counted: 999.995 becomes 1000.00, six digits
    // where five are allowed, while 999.994 above becomes 999.99 and fits.
    QTest::newRow("(3,2) rounds up out of range") << "999.995" << 5 << 2 << false;
    QTest::newRow("(3,2) one too many") << "1000" << 5 << 2 << false;
    QTest::newRow("(6,2) largest") << "999999999.99" << 11 << 2 << true;
    QTest::newRow("(6,2) rounds up out of range") << "999999999.995" << 11 << 2 << false;
    QTest::newRow("(6,2) one too many") << "-1000000000" << 11 << 2 << false;
    // With as many places as digits there is no room for an integer part, so the zero before the
    // point must not count as a digit.
    QTest::newRow("fraction only") << "0.99" << 2 << 2 << true;
}

void TestDecimal::fitsDeclaredDigits()
{
    QFETCH(QString, value);
    QFETCH(int, digits);
    QFETCH(int, places);
    QFETCH(bool, fits);
    QCOMPARE(Decimal::parse(value)->fits(digits, places), fits);
}

void TestDecimal::divides_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact") << "10" << "4" << 2 << "2.50";
    QTest::newRow("thirds") << "1" << "3" << 10 << "0.3333333333";
    QTest::newRow("round up") << "2" << "3" << 2 << "0.67";
    QTest::newRow("negative rounds away") << "-2" << "3" << 2 << "-0.67";
    QTest::newRow("both negative") << "-2" << "-3" << 2 << "0.67";
    QTest::newRow("divisor with places") << "123.45" << "0.15" << 2 << "823.00";
    // Division by zero gives zero at the requested scale and sets no overflow flag, which the last
    // check of divides() confirms for these rows too.
    QTest::newRow("by zero") << "5" << "0" << 2 << "0.00";
    QTest::newRow("zero by zero") << "0" << "0.00" << 2 << "0.00";
}

void TestDecimal::divides()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, scale);
    QFETCH(QString, expected);
    // The quotient is rounded once, at the requested scale, half away from zero: 2 / 3 at 2 places
    // is 0.67 and -2 / 3 is -0.67.
    const Decimal q = Decimal::divide(*Decimal::parse(a), *Decimal::parse(b), scale);
    QCOMPARE(q.toString(), expected);
    QVERIFY(!q.overflowed());
}

void TestDecimal::divisionThatCannotFitIsFlagged()
{
    // 10^17 / 10^-12 is 10^29: far beyond 64 bits; it must be flagged, not wrapped into a number.
    const Decimal big = Decimal::fromInt(100000000000000000LL);
    const Decimal tiny = Decimal::fromUnits(1, 12);
    QVERIFY((big / tiny).overflowed());
    // Large but representable quotients stay exact.
    QCOMPARE(Decimal::divide(Decimal::fromInt(1000000), Decimal::fromUnits(1, 12), 0).toString(),
             QStringLiteral("1000000000000000000"));
}

namespace {
__int128 wide(const QString& text)
{
    // The table carries its 128-bit operands as text, since they exceed what an int64_t literal
    // can hold. The text must be an optional minus followed by ASCII digits; nothing here checks
    // that.
    __int128 v = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    for (QChar c : text.mid(negative ? 1 : 0)) v = v * 10 + (c.unicode() - '0');
    return negative ? -v : v;
}

QString wideText(__int128 v)
{
    // Zero needs its own return, because the loop below would not run and would leave the text
    // empty.
    if (v == 0) return QStringLiteral("0");
    const bool negative = v < 0;
    QString out;
    // The sign is taken off each remainder instead of off v, since the lowest 128-bit value has no
    // positive counterpart. In C++ a remainder follows the sign of the dividend, so -123 % 10 is
    // -3 and gives the digit 3.
    for (; v != 0; v /= 10) out.prepend(QChar(u'0' + int(negative ? -(v % 10) : v % 10)));
    return negative ? QLatin1Char('-') + out : out;
}
} // namespace

void TestDecimal::roundedQuotientOfAnySigns_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    // Every sign of the numerator and the divisor, exact, below, at and above the half.
    const struct {
        const char* name;
        int a, b, q;
    } cases[] = {{"exact", 2800, 200, 14}, {"below half", 2899, 200, 14}, {"half", 2900, 200, 15},
                 {"above half", 2901, 200, 15}, {"third", 1, 3, 0}, {"two thirds", 2, 3, 1}};
    // Six cases times four sign pairs make 24 rows. The expected sign is the product of the two
    // signs, so 2900 / -200, which is -14.5, must give -15: the half moves away from zero on
    // either side.
    for (const auto& c : cases) {
        for (int sa : {1, -1}) {
            for (int sb : {1, -1}) {
                const QString name = QStringLiteral("%1, %2 / %3").arg(QLatin1String(c.name), sa > 0 ? "+" : "-", sb > 0 ? "+" : "-");
                QTest::newRow(qPrintable(name)) << QString::number(sa * c.a) << QString::number(sb * c.b)
                                                << QString::number(sa * sb * c.q);
            }
        }
    }
    // A net of -2,000.00 kg at moisture 14.00: ten-thousandths over hundredths.
    QTest::newRow("a negative net's mean") << "-280000000" << "-200000" << "1400";
    QTest::newRow("by zero") << "5" << "0" << "0";
    QTest::newRow("zero by negative") << "0" << "-7" << "0";
    // A year of a million weighings at the field's maximum times a hectolitre mass of 999.99,
    // beyond 64 bits, over its net.
    QTest::newRow("beyond 64 bits") << "-9999899999900001000000" << "99999999999000000" << "-99999";
    // The exact quotient is -99999.5, so it goes to -100000. The numerator is near 10^22, about a
    // thousand times the 64-bit limit, and half of the divisor has to be compared without losing a
    // digit.
    QTest::newRow("beyond 64 bits, half") << "9999949999900000500000" << "-99999999999000000" << "-100000";
}

void TestDecimal::roundedQuotientOfAnySigns()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    QCOMPARE(wideText(odv::roundedQuotient(wide(a), wide(b))), expected);
}

void TestDecimal::fromDoubleTakesFifteenSignificantDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << 12 << "0.300000000000" << false;
    // The nearest double is slightly below 1.005. Taken to 15 significant digits it reads
    // 1.00500000000000, an exact half, and rounds up to 1.01.
    QTest::newRow("1.005 is a half") << 1.005 << 2 << "1.01" << false;
    QTest::newRow("-1.005 is a half") << -1.005 << 2 << "-1.01" << false;
    QTest::newRow("2.675 is a half") << 2.675 << 2 << "2.68" << false;
    QTest::newRow("1.1*1.1") << 1.1 * 1.1 << 4 << "1.2100" << false;
    QTest::newRow("kilograms") << 12345.5 << 0 << "12346" << false;
    // 2888 - 2888 x 15.63 / 16 is 66.78499999999985 in binary: its 15 digits, 66.7849999999999,
    // are below the half, so the cent stays; rounding through 12 places first would make it 66.79.
    QTest::newRow("15 digits below 100, below the half") << 2888.0 - 2888.0 * 15.63 / 16.0 << 2 << "66.78" << false;
    QTest::newRow("15 digits below 100, all places") << 2888.0 - 2888.0 * 15.63 / 16.0 << 13 << "66.7849999999999" << false;
    QTest::newRow("15 digits below 1") << 0.12345678901234549 << 15 << "0.123456789012345" << false;
    QTest::newRow("exponent") << 1.5e10 << 2 << "15000000000.00" << false;
    QTest::newRow("tiny") << 1e-300 << 2 << "0.00" << false;
    // NaN and infinity become zero without the flag, unlike a finite value that is too big.
    QTest::newRow("NaN") << std::nan("") << 2 << "0.00" << false;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "0.00" << false;
    QTest::newRow("too big") << 1e20 << 2 << "0" << true;
    QTest::newRow("far too big") << 1e300 << 2 << "0" << true;
    QTest::newRow("far too big negative") << -1e300 << 2 << "0" << true;
}

void TestDecimal::fromDoubleTakesFifteenSignificantDigits()
{
    QFETCH(double, value);
    QFETCH(int, scale);
    QFETCH(QString, expected);
    QFETCH(bool, overflow);
    const Decimal d = Decimal::fromDouble(value, scale);
    QCOMPARE(d.overflowed(), overflow);
    // A flagged result has no meaningful text, so the expected column of the overflow rows is not
    // looked at.
    if (!overflow) QCOMPARE(d.toString(), expected);
}

void TestDecimal::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    QTest::newRow("point") << "-1234.56" << true << "-1234.56";
    QTest::newRow("comma") << "1234,56" << true << "1234.56";
    QTest::newRow("blanks around") << "  12 " << true << "12";
    QTest::newRow("plus") << "+5" << true << "5";
    QTest::newRow("no integer part") << ".5" << true << "0.5";
    // Empty text is a valid zero, not an error, whereas a sign with no digits is refused.
    QTest::newRow("empty is zero") << "" << true << "0";
    // Parsing keeps at most 12 places: the 35 left over after the twelfth is below the half, so
    // the last digit stays 2.
    QTest::newRow("many places are rounded") << "0.12345678901235" << true << "0.123456789012";
    QTest::newRow("two points") << "1.2.3" << false << "";
    // A point or a comma can be the decimal sign, but grouping is not understood, so two
    // separators in one text are refused.
    QTest::newRow("grouping") << "1,234.5" << false << "";
    QTest::newRow("sign alone") << "-" << false << "";
    QTest::newRow("letters") << "12a" << false << "";
    QTest::newRow("inner blank") << "1 234" << false << "";
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << "";
    // Unicode classes these characters as digits and QChar::isDigit accepts them, so the parser
    // must test for 0 to 9 itself.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٢") << false << "";
}

void TestDecimal::parses()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const auto d = Decimal::parse(text);
    QCOMPARE(d.has_value(), ok);
    if (ok) QCOMPARE(d->toString(), expected);
}

void TestDecimal::arithmeticIsExact()
{
    Decimal sum;
    // The same loop over doubles would drift away from 100, since 0.1 has no exact binary form.
    for (int i = 0; i < 1000; ++i) sum += dec("0.1");
    QCOMPARE(sum, dec("100"));
    QCOMPARE(dec("0.1") + dec("0.2"), dec("0.3"));
    // The places of a product add up, 1 + 2 = 3, and its trailing zeros are kept.
    QCOMPARE((dec("12.5") * dec("0.04")).toString(), QStringLiteral("0.500"));
    // Equality goes by value: 150 units at 2 places equal 15 units at 1 place.
    QCOMPARE(dec("1.50"), dec("1.5"));
    QVERIFY(dec("-0.01") < dec("0"));
    QCOMPARE(dec("7.99").toInt64Truncated(), 7);
    QCOMPARE(dec("-7.99").toInt64Truncated(), -7);
    // toInt64Rounded takes the half away from zero, while toInt64Truncated above simply drops the
    // fraction, so -7.99 gives -7.
    QCOMPARE(dec("-7.5").toInt64Rounded(), -8);
}

void TestDecimal::sumsKeepTheirIntegerPartWhenPlacesDoNotFit()
{
    // A zero carried with 12 places must not overflow a difference of millions of kilograms.
    const Decimal raw = Decimal::fromInt(9223373);
    const Decimal zero12 = Decimal::fromUnits(0, 12);
    // 9223373 at 12 places would need 9.223373 x 10^18 units, just over the limit of 9.223372 x
    // 10^18. It is the smallest whole number that cannot take 12 places.
    QVERIFY(!(raw - zero12).overflowed());
    QCOMPARE(raw - zero12, raw);
    QCOMPARE(raw + zero12, raw);
    QCOMPARE((Decimal::fromInt(4294967295LL) - Decimal::fromDouble(0.5, 12)).toString(2), QStringLiteral("4294967294.50"));
    // Only the places that do not fit are given up, rounded once from the exact value: two places
    // ending in 45 go as a whole (down), never 45 -> 5 -> up.
    const Decimal sum = Decimal::fromInt(10000000) + Decimal::fromUnits(450000000045LL, 12);
    QVERIFY(!sum.overflowed());
    // Eleven places bring the units to about 10^18, which fits; twelve would need 10^19. The one
    // place given up is a 5, so the last digit goes from 4 to 5.
    QCOMPARE(sum.toString(), QStringLiteral("10000000.45000000005"));
    QCOMPARE((Decimal::fromInt(100000000) + Decimal::fromUnits(450000000045LL, 12)).toString(), QStringLiteral("100000000.4500000000"));
    // The product is about 10^20 units before places are given up, so it has to be formed in more
    // than 64 bits.
    QCOMPARE((Decimal::fromInt(100000000) * Decimal::fromUnits(1000000000045LL, 12)).toString(), QStringLiteral("100000000.0045000000"));
    // A value whose integer part does not fit still overflows.
    QVERIFY((Decimal::fromInt(std::numeric_limits<int64_t>::max()) + Decimal::fromUnits(5, 1)).overflowed());
}

void TestDecimal::overflowIsFlaggedAndCarried()
{
    const Decimal huge = Decimal::fromInt(std::numeric_limits<int64_t>::max());
    const Decimal over = huge + Decimal::fromInt(1);
    QVERIFY(over.overflowed());
    // The highest 64-bit value has 19 digits, but a flagged value must not fit any declaration,
    // whatever its units hold.
    QVERIFY(!over.fits(19, 0));
    // A flagged operand keeps its flag through every later operation, negation included.
    QVERIFY((over + Decimal::fromInt(1)).overflowed());
    QVERIFY((Decimal::fromInt(1) - over).overflowed());
    QVERIFY((-over).overflowed());
    QVERIFY((over * Decimal::fromInt(2)).overflowed());
    QVERIFY((huge * huge).overflowed());
    // The most negative value negates into an overflow, not into itself.
    const Decimal lowest = Decimal::fromInt(std::numeric_limits<int64_t>::min());
    QVERIFY(!lowest.overflowed());
    QVERIFY((-lowest).overflowed());
    // -1 minus the lowest value is exactly the highest one and fits. Subtracting by negating the
    // right operand first would overflow on the way and flag a correct result.
    QCOMPARE(Decimal::fromInt(-1) - lowest, huge);
    QVERIFY(!(Decimal::fromInt(-1) - lowest).overflowed());
    // The digits cannot be taken from a negated 64-bit copy, as the lowest value has no positive
    // counterpart.
    QCOMPARE(lowest.toString(), QStringLiteral("-9223372036854775808"));
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
