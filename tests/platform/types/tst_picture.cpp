/*
 * Checks how picture strings such as n-14.2 or d6. turn numbers, dates, times and texts into
 * fixed-width text, and how typed text is read back. The tables hold values in one neutral
 * notation; formatValue and parseValue translate between it and the type that the picture's kind
 * takes. Round-trip tests then join the two directions: what a picture shows must be read back as
 * the same value, rounded to its places. The tables rely on the German default locale set in
 * initTestCase, and the one test that changes the locale puts it back.
 */
#include <QtTest>

#include "platform/types/picture.h"

using odv::Decimal;
using odv::Picture;

namespace {

// Stands in the expected column for text that parsing must turn down. It cannot be mistaken for a
// result, which is a number, a date, a time or empty.
const QString Refused = QStringLiteral("refused");

// The value column of the tables, read as the picture's kind takes it: a decimal number, an ISO
// date ("" for no date), a time hh:mm:ss[.zzz] or a text.
QString formatValue(const Picture& p, const QString& value)
{
    // Each kind has its own case and there is no default, so a compiler that checks enum switches
    // can point here when a kind is added.
    switch (p.kind()) {
    case Picture::Kind::Number:
    case Picture::Kind::Pattern: return p.format(*Decimal::parse(value));
    case Picture::Kind::Date:
        // Empty text becomes day 0, no date. A mistyped date in a table would become 0 as well,
        // because an invalid QDate has that number, and would then format as blanks.
        return p.formatDate(value.isEmpty() ? 0 : odv::dayNumber(QDate::fromString(value, Qt::ISODate)));
    case Picture::Kind::Time: return p.formatTime(odv::timeOfDay(QTime::fromString(value, Qt::ISODateWithMs)));
    case Picture::Kind::String: return p.formatText(value);
    case Picture::Kind::Invalid: break;
    }
    return QStringLiteral("invalid picture");
}

// What parse made of the typed text, in the notation of the value column.
QString parseValue(const Picture& p, const QString& typed)
{
    // Text and invalid pictures fall to the default, since the parsing tables hold numbers, dates,
    // times and patterns.
    switch (p.kind()) {
    case Picture::Kind::Number:
    case Picture::Kind::Pattern: {
        const auto v = p.parseNumber(typed);
        return v ? v->toString() : Refused;
    }
    case Picture::Kind::Date: {
        const auto d = p.parseDate(typed);
        // Day 0 is a successful parse meaning no date and must stay apart from a refusal: the
        // first gives empty text, the second the marker. The optional is tested first, because
        // looking inside an empty one is undefined.
        return !d ? Refused : *d == 0 ? QString(QLatin1String("")) : odv::dateOf(*d).toString(Qt::ISODate);
    }
    case Picture::Kind::Time: {
        const auto t = p.parseTime(typed);
        // Hundredths are left out of this notation, so a table row cannot check them.
        return t ? odv::timeOf(*t).toString(QStringLiteral("HH:mm:ss")) : Refused;
    }
    default: break;
    }
    return QStringLiteral("invalid picture");
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void formatsWhole_data();
    void formatsWhole();
    void parses_data();
    void parses();
    void numbersRoundTrip_data();
    void numbersRoundTrip();
    void datesRoundTrip_data();
    void datesRoundTrip();
    void formatsDoubles();
    void systemFormatsFollowTheLocale();
    void readsPictures_data();
    void readsPictures();
};

// QtTest calls this slot before the first test, and the default locale it sets holds for the whole
// process.
void TestPicture::initTestCase()
{
    // "@d17" and "@t7" follow the system's formats; the tables assume these.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestPicture::formats_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // Fill and width
    QTest::newRow("n05 zeros") << "@n05" << "42" << "00042";
    QTest::newRow("N05 weighing number") << "N05" << "81519" << "81519";
    // A value that does not fit is never cut short: the whole width fills with # so that a wrong
    // number cannot be taken for a right one.
    QTest::newRow("n05 too wide") << "n05" << "123456" << "#####";
    QTest::newRow("n03") << "@n03" << "7" << "007";
    QTest::newRow("N07 zeros, no separators") << "N07" << "1234567" << "1234567";
    // The minus takes one of the five positions and stands before the zeros, so four are left for
    // the digits.
    QTest::newRow("n05 negative") << "n05" << "-42" << "-0042";
    QTest::newRow("n_5 blanks, no separator") << "n_5" << "12345" << "12345";
    QTest::newRow("n_10") << "n_10" << "1234567" << "   1234567";
    QTest::newRow("n*8.2 asterisks") << "n*8.2" << "12.5" << "***12.50";
    QTest::newRow("n1") << "n1" << "3" << "3";
    QTest::newRow("n1 overflow") << "n1" << "12" << "#";

    // Default grouping, minus, decimals
    QTest::newRow("n6 commas") << "n6" << "12345" << "12,345";
    // Separators count towards the width: 123,456 needs seven positions, although its digits alone
    // would fit in six.
    QTest::newRow("n6 overflow") << "n6" << "123456" << "######";
    QTest::newRow("n-7 negative") << "n-7" << "-123" << "   -123";
    QTest::newRow("n-7 grouped") << "n-7" << "-1234" << " -1,234";
    // The minus is shown even where the picture has no minus sign. Such a picture still refuses a
    // typed minus, as the parsing table shows, so this output cannot be read back.
    QTest::newRow("n9. negative without minus sign") << "n9." << "-5" << "       -5";
    QTest::newRow("n10.2") << "n10.2" << "1234.5" << "  1,234.50";
    QTest::newRow("n10.2 overflow") << "n10.2" << "1234567.891" << "##########";
    QTest::newRow("n15.2") << "n15.2" << "1234567.891" << "   1,234,567.89";
    QTest::newRow("n7.4 rounds half up") << "n7.4" << "0.12345" << " 0.1235";
    QTest::newRow("n-14.2 rounds negative away") << "@n-14.2" << "-1234.565" << "     -1,234.57";
    // Rounding comes before the sign: -0.001 becomes 0.00 and loses its minus.
    QTest::newRow("n-14.2 no negative zero") << "n-14.2" << "-0.001" << "          0.00";
    QTest::newRow("n-17.2 millions") << "n-17.2" << "-123456789.5" << "  -123,456,789.50";
    QTest::newRow("n5.2") << "n5.2" << "14" << "14.00";
    // 100 needs 100.00, six characters in a width of five; the point and both places are part of
    // the width.
    QTest::newRow("n5.2 overflow") << "n5.2" << "100" << "#####";
    QTest::newRow("n-12 large") << "n-12" << "-1234567" << "  -1,234,567";
    QTest::newRow("n-8.0b rounds") << "n-8.0b" << "-12.5" << "     -13";

    // Points between thousands
    QTest::newRow("n-12. points") << "@n-12." << "1234567" << "   1.234.567";
    QTest::newRow("n-12. negative") << "n-12." << "-1234" << "      -1.234";
    QTest::newRow("n5. small") << "n5." << "999" << "  999";
    QTest::newRow("n5. overflow") << "n5." << "12345" << "#####";
    QTest::newRow("N6. kilograms") << "@N6." << "12345.4" << "12.345";

    // Decimal comma
    QTest::newRow("n12`2 points between thousands") << "n12`2" << "1234.5" << "    1.234,50";
    // The backtick makes the comma the decimal sign, and the thousands then take points. The point
    // before the backtick asks for that grouping outright, with the same result as leaving it out.
    QTest::newRow("n13.`2") << "n13.`2" << "1234567.5" << " 1.234.567,50";
    QTest::newRow("n6`2b") << "n6`2b" << "14.5" << " 14,50";
    QTest::newRow("n-10`2b negative") << "n-10`2b" << "-1234.5" << " -1.234,50";

    // Blank when zero, after rounding to the places
    QTest::newRow("n-12b zero") << "n-12b" << "0" << "            ";
    QTest::newRow("n-12b non-zero") << "n-12b" << "5" << "           5";
    // The test for zero looks at the rounded value, so 0.004 at two places comes out blank instead
    // of as 0.00.
    QTest::newRow("n-12.2b rounds to zero") << "n-12.2b" << "0.004" << "            ";
    QTest::newRow("n6`2B zero") << "n6`2B" << "0" << "      ";
    QTest::newRow("n-7.2b small negative") << "N-7.2B" << "-3.456" << "  -3.46";
    QTest::newRow("n6.2B zero") << "n6.2B" << "0.00" << "      ";

    // Texts
    QTest::newRow("s5 padded") << "@s5" << "Ab" << "Ab   ";
    // The cut counts characters, not bytes: each of these letters takes two bytes in UTF-8, and
    // five of them must remain.
    QTest::newRow("S5 cut") << "S5" << QString::fromUtf8("čćšžđX") << QString::fromUtf8("čćšžđ");
    QTest::newRow("s25 empty") << "s25" << "" << QString(25, ' ');

    // Dates
    QTest::newRow("d5") << "@d5" << "2024-03-07" << "07/03/24";
    QTest::newRow("D5") << "D5" << "1999-12-31" << "31/12/99";
    QTest::newRow("d6.") << "d6." << "2024-03-07" << "07.03.2024";
    QTest::newRow("d6-") << "d6-" << "2024-03-07" << "07-03-2024";
    QTest::newRow("d6_ blank") << "d6_" << "2024-03-07" << "07 03 2024";
    QTest::newRow("d2 month first") << "d2" << "2024-03-07" << "03/07/2024";
    QTest::newRow("d10 year first") << "d10" << "2024-03-07" << "2024/03/07";
    QTest::newRow("d12 joined") << "d12" << "2024-03-07" << "20240307";
    QTest::newRow("d14 month and year") << "d14" << "2024-03-07" << "03/2024";
    // The system's short date, here the German one with a two-digit year.
    QTest::newRow("D17 system short") << "D17" << "2024-03-07" << "07.03.24";
    // No date gives blanks in the width of the date, 8 here and 10 for d6. below, so columns stay
    // aligned.
    QTest::newRow("d5 no date") << "d5" << "" << "        ";
    QTest::newRow("d6. no date") << "d6." << "" << "          ";

    // Times
    QTest::newRow("t1") << "@t1" << "09:05:03" << "09:05";
    // Parts that are not shown are dropped, not rounded: 14:05:59.99 stays 14:05.
    QTest::newRow("T1") << "T1" << "14:05:59.99" << "14:05";
    QTest::newRow("t4 blank hour") << "@t4" << "09:05:03" << " 9:05:03";
    QTest::newRow("t4 two-digit hour") << "t4" << "14:05:09" << "14:05:09";
    QTest::newRow("t4 midnight") << "t4" << "00:00:00" << " 0:00:00";
    QTest::newRow("t04 leading zero") << "t04" << "09:05:03" << "09:05:03";
    QTest::newRow("t5 joined") << "t5" << "09:05:03" << "090503";
    // On the twelve-hour clock the hour after midnight is 12, not 0.
    QTest::newRow("t3 after midnight") << "t3" << "00:30:00" << "12:30AM";
    QTest::newRow("t6 afternoon") << "t6" << "13:00:00" << " 1:00:00PM";
    QTest::newRow("T7 system short") << "T7" << "09:05:03" << "09:05";

    // Patterns
    QTest::newRow("page number") << "pStrana <<#p" << "5" << "Strana   5";
    // Between the two p's, < is a digit position left blank while it leads and # is one that shows
    // its zero. Other characters are copied, so 12 in <<# gives a blank and 12.
    QTest::newRow("page number 12") << "@pStrana <<#p" << "12" << "Strana  12";
    // Four digits do not go into three positions, and the overflow covers the fixed text as well,
    // ten characters in all.
    QTest::newRow("page number overflow") << "pStrana <<#p" << "1234" << "##########";
    // The digits are spread from the right across the fixed dash: 7 fills the last position and
    // the other three show zeros.
    QTest::newRow("zero positions") << "p##-##p" << "7" << "00-07";
}

void TestPicture::formats()
{
    QFETCH(QString, picture);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const Picture p(picture);
    QVERIFY(p.isValid());
    QCOMPARE(formatValue(p, value), expected);
    // The comparison above has passed, so expected is the text that was shown and its size can be
    // held against the declared width. Pictures without a width and date pictures are left out.
    if (p.width() > 0 && p.kind() != Picture::Kind::Date) QCOMPARE(expected.size(), p.width());
}

// A number too wide for its picture shows in the picture grown to fit: sign, grouping, places
// and fill kept; one that fits is as format() shows it.
void TestPicture::formatsWhole_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number past five digits") << "@n05" << "123456" << "123456";
    QTest::newRow("largest number") << "@n05" << "2147483647" << "2147483647";
    QTest::newRow("fits: padded as format") << "@n05" << "42" << "00042";
    // 3,000,000,000 takes 13 characters where the picture has 11, so the result is two longer than
    // the picture and still grouped.
    QTest::newRow("sum past the picture") << "@n-11.0" << "3000000000" << "3,000,000,000";
    // Fourteen characters from a picture of ten: minus, separators and both places survive the
    // growth.
    QTest::newRow("negative sum with places") << "@n-10.2" << "-12345678.5" << "-12,345,678.50";
    QTest::newRow("fits: blank padded") << "@n-11.0" << "1500" << "      1,500";
}

void TestPicture::formatsWhole()
{
    QFETCH(QString, picture);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(Picture(picture).formatWhole(*Decimal::parse(value)), expected);
}

void TestPicture::parses_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Whole numbers
    QTest::newRow("grouped with points") << "n-12." << "1.234.567" << "1234567";
    QTest::newRow("without grouping") << "n-12." << "1234567" << "1234567";
    QTest::newRow("minus allowed") << "n-12." << " -1.234 " << "-1234";
    // This picture has no decimal places and groups with points, yet a comma before three digits
    // is still accepted as grouping.
    QTest::newRow("commas for thousands") << "n-12." << "1,234" << "1234";
    // A fraction typed into a whole-number picture is rounded, half away from zero, instead of
    // being refused.
    QTest::newRow("fraction rounded away") << "n-12." << "-2.5" << "-3";
    QTest::newRow("minus not allowed") << "n12" << "-5" << Refused;
    QTest::newRow("zeros typed") << "n05" << "00042" << "42";
    QTest::newRow("too wide for n05") << "n05" << "123456" << Refused;
    QTest::newRow("too wide for n1") << "n1" << "12" << Refused;
    // A picture that shows no separators still accepts them when typed, and the width is judged
    // without them: 12345 fills its five positions.
    QTest::newRow("n_5 grouped") << "n_5" << "12.345" << "12345";
    QTest::newRow("empty is zero") << "n-12b" << "  " << "0";

    // Decimal point pictures
    QTest::newRow("commas and point") << "n-14.2" << "1,234.56" << "1234.56";
    // When both separators occur, the last one is the decimal sign and the other must group the
    // digits before it in threes. That holds whichever sign the picture itself shows.
    QTest::newRow("points and comma") << "n-14.2" << "1.234.567,8" << "1234567.80";
    QTest::newRow("decimal comma alone") << "n-14.2" << "1234,56" << "1234.56";
    // A lone separator followed by exactly three digits is read as grouping, so 1,234 is 1234,
    // while 1234,56 in the row above has a decimal comma.
    QTest::newRow("comma with three digits groups") << "n-14.2" << "1,234" << "1234.00";
    QTest::newRow("decimal point") << "n-14.2" << "-1234.5" << "-1234.50";
    QTest::newRow("rounded to places") << "n-14.2" << "0.005" << "0.01";
    QTest::newRow("no integer part") << "n-14.2" << ".5" << "0.50";
    // Grouping is checked, not just stripped: after the first group each one must have three
    // digits, so 23 in the middle is refused.
    QTest::newRow("bad groups") << "n-14.2" << "1,23,456.00" << Refused;
    QTest::newRow("bad last group") << "n-14.2" << "1,234,56" << Refused;
    QTest::newRow("two decimal signs") << "n-14.2" << "1.234,5.6" << Refused;
    QTest::newRow("letters") << "n-14.2" << "12a" << Refused;
    QTest::newRow("sign alone") << "n-14.2" << "-" << Refused;
    QTest::newRow("two signs") << "n-14.2" << "--5" << Refused;
    QTest::newRow("inner blank") << "n-14.2" << "1 234" << Refused;
    QTest::newRow("separator alone") << "n-14.2" << "." << Refused;
    // The width is judged after rounding: 99.999 becomes 100.00, six characters for five
    // positions. In the next row 9.999 becomes 10.00, which fits exactly.
    QTest::newRow("rounds out of the width") << "n5.2" << "99.999" << Refused;
    QTest::newRow("rounds within the width") << "n5.2" << "9.999" << "10.00";
    // Four digits follow the comma, so it cannot be grouping and has to be the decimal sign.
    QTest::newRow("n7.4 comma not a group") << "n7.4" << "0,1234" << "0.1234";
    // Fill characters must be accepted as input, since a field may hand back the text that it was
    // showing.
    QTest::newRow("asterisk fill typed back") << "n*8.2" << "***12.50" << "12.50";

    // Decimal comma pictures
    QTest::newRow("comma decimals") << "n12`2" << "14,5" << "14.50";
    // One digit after the point rules out grouping, so the point is taken as the decimal sign
    // although this picture writes a comma there.
    QTest::newRow("point unambiguous as decimal") << "n12`2" << "14.5" << "14.50";
    QTest::newRow("point groups thousands") << "n12`2" << "1.234" << "1234.00";
    QTest::newRow("both, comma last") << "n12`2" << "1.234,5" << "1234.50";
    QTest::newRow("both, point last") << "n12`2" << "1,234.5" << "1234.50";
    // The point groups here, so the value is 1234. It would show as 1.234,00, eight characters
    // where the picture has six.
    QTest::newRow("n6`2b too wide") << "n6`2b" << "1.234" << Refused;

    // Dates (two-digit years: 00-49 this century, 50-99 the last)
    QTest::newRow("d5 as shown") << "d5" << "07/03/24" << "2024-03-07";
    QTest::newRow("d5 short") << "d5" << "7/3/24" << "2024-03-07";
    QTest::newRow("d5 points, four-digit year") << "d5" << "7.3.2024" << "2024-03-07";
    QTest::newRow("d5 trailing point") << "d5" << "7.3.2024." << "2024-03-07";
    QTest::newRow("d5 points and blanks") << "d5" << "7. 3. 2024." << "2024-03-07";
    QTest::newRow("d5 dashes") << "d5" << "7-3-24" << "2024-03-07";
    // Digits without separators are split by position in the picture's own order: 07, 03, 24 for
    // day, month and year.
    QTest::newRow("d5 six digits") << "d5" << "070324" << "2024-03-07";
    QTest::newRow("d5 eight digits") << "d5" << "07032024" << "2024-03-07";
    QTest::newRow("pivot 49") << "d5" << "31/12/49" << "2049-12-31";
    QTest::newRow("pivot 50") << "d5" << "1/1/50" << "1950-01-01";
    QTest::newRow("d6. as shown") << "d6." << "07.03.2024" << "2024-03-07";
    QTest::newRow("leap day") << "d6." << "29.02.2024" << "2024-02-29";
    QTest::newRow("no leap day") << "d6." << "29.02.2023" << Refused;
    QTest::newRow("day 32") << "d6." << "32.01.2024" << Refused;
    QTest::newRow("month 13") << "d6." << "1.13.2024" << Refused;
    // A year has two or four digits; three are refused instead of being guessed at.
    QTest::newRow("three-digit year") << "d6." << "1.1.202" << Refused;
    QTest::newRow("four parts") << "d6." << "1.2.3.4" << Refused;
    QTest::newRow("leading separator") << "d6." << ".1.2.24" << Refused;
    QTest::newRow("letters in a date") << "d6." << "a.b.c" << Refused;
    QTest::newRow("first numbered day") << "d6." << "1.1.1801" << "1801-01-01";
    // 28 December 1800 would be day 0, the number that stands for no date, so accepting it would
    // silently lose the typed date.
    QTest::newRow("before the first day") << "d6." << "28.12.1800" << Refused;
    QTest::newRow("empty is no date") << "d6." << "" << "";
    QTest::newRow("d2 month first") << "d2" << "03/07/2024" << "2024-03-07";
    QTest::newRow("d10 year first") << "d10" << "2024-03-07" << "2024-03-07";
    // The picture has no day, so the first of the month is filled in. Formatting some other day
    // with it therefore does not give that day back.
    QTest::newRow("d14 month and year") << "d14" << "3/2024" << "2024-03-01";
    QTest::newRow("D17 two-digit year uses the pivot") << "D17" << "7.3.24" << "2024-03-07";

    // Times
    QTest::newRow("t1 colon") << "t1" << "9:05" << "09:05:00";
    QTest::newRow("t1 point") << "T1" << "09.05" << "09:05:00";
    // Without a separator the last two digits are the minutes, so 905 is 9:05, but one digit alone
    // is the hour.
    QTest::newRow("t1 digits") << "t1" << "905" << "09:05:00";
    QTest::newRow("t1 hour alone") << "t1" << "9" << "09:00:00";
    QTest::newRow("t1 last minute") << "t1" << "23:59" << "23:59:00";
    // Seconds are accepted and kept even though this picture does not show them.
    QTest::newRow("t1 seconds kept") << "t1" << "9:05:30" << "09:05:30";
    QTest::newRow("hour 24") << "t1" << "24:00" << Refused;
    QTest::newRow("minute 60") << "t1" << "12:60" << Refused;
    QTest::newRow("garbage time") << "t1" << "x" << Refused;
    // Empty text gives midnight, as a time has no value of its own for being absent.
    QTest::newRow("empty is midnight") << "t1" << "" << "00:00:00";
    QTest::newRow("t4 as shown") << "t4" << " 9:05:03" << "09:05:03";
    QTest::newRow("t4 digits") << "t4" << "90503" << "09:05:03";
    QTest::newRow("t3 after midnight") << "t3" << "12:30AM" << "00:30:00";
    QTest::newRow("t3 afternoon") << "t3" << "1:00 pm" << "13:00:00";
    // An hour above 12 contradicts the PM mark and is refused instead of the mark being ignored.
    QTest::newRow("t3 hour 13 with PM") << "t3" << "13:00PM" << Refused;
    QTest::newRow("T7 system short") << "T7" << "09:05" << "09:05:00";

    // Patterns
    QTest::newRow("page as shown") << "pStrana <<#p" << "Strana  12" << "12";
    // The fixed text may be left out when typing, but if something other than digits is typed it
    // has to match the pattern.
    QTest::newRow("page digits only") << "pStrana <<#p" << "12" << "12";
    QTest::newRow("page too long") << "pStrana <<#p" << "1234" << Refused;
    QTest::newRow("page garbage") << "pStrana <<#p" << "Strana x" << Refused;
}

void TestPicture::parses()
{
    QFETCH(QString, picture);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const Picture p(picture);
    QVERIFY(p.isValid());
    QCOMPARE(parseValue(p, typed), expected);
}

void TestPicture::numbersRoundTrip_data()
{
    // Every number picture the program declares: what is shown is read back as the same value.
    QTest::addColumn<QString>("picture");
    // These strings double as row names, so a failure names the picture at fault. A picture added
    // to the list must show at least three of the values below to pass.
    const char* pictures[] = {"n1", "n3", "n03", "n04", "n05", "n07", "n_5", "n_10", "n6", "n7", "n8", "n9",
        "n10", "n12", "n-7", "n-11", "n-12", "n-13", "n-14", "n5.", "n6.", "n7.", "n9.", "n-11.", "n-12.",
        "n-14.", "n-12b", "n-12.b", "n12B", "n5.2", "n6.2", "n10.2", "n12.2", "n15.2", "n6.2b", "n6.2B",
        "n-12.2", "n-12.2b", "n-14.2", "n-14.2b", "n-15.2", "n-15.2b", "n-17.2", "n-7.2b", "n-8.0b", "n7.4",
        "n10.4", "n6`2b", "n6`2B", "n-10`2b", "n-12`2b", "n12`2", "n13.`2", "n*8.2"};
    for (const char* p : pictures) QTest::newRow(p) << QString::fromLatin1(p);
}

void TestPicture::numbersRoundTrip()
{
    QFETCH(QString, picture);
    const Picture p(picture);
    QVERIFY(p.isValid());
    const char* values[] = {"0", "7", "-7", "12.5", "999.994", "1234", "-1234.565", "99999.99", "1234567.891",
                            "-987654321.25", "0.0049"};
    int shown = 0;
    for (const char* text : values) {
        const Decimal v = *Decimal::parse(QString::fromLatin1(text));
        const QString s = p.format(v);
        // The width must hold for each value, also when the number overflows and shows as #, which
        // is why this comes before such values are skipped.
        QCOMPARE(s.size(), p.width());
        // A negative value shows its minus in any picture, but only a '-' picture takes one typed.
        if (s == p.overflowText() || (v.isNegative() && !p.allowsMinus())) continue;
        ++shown;
        const auto back = p.parseNumber(s);
        QVERIFY2(back.has_value(), qPrintable(s));
        // The picture's places are all that can come back, so the original is rounded first:
        // -1234.565 at two places returns as -1234.57.
        QCOMPARE(*back, v.rounded(p.places()));
    }
    // Guards against a picture that passes because each value was skipped. The narrowest one, n1,
    // just reaches three with 0, 7 and 0.0049, which rounds to 0.
    QVERIFY(shown >= 3);
}

void TestPicture::datesRoundTrip_data()
{
    QTest::addColumn<QString>("picture");
    // Each of these shows day, month and year. The month and year picture d14 is absent because
    // its day cannot come back.
    for (const char* p : {"d1", "d2", "d5", "d6", "d6.", "d6-", "d5_", "d9", "d10", "d11", "d12", "D17", "d18"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestPicture::datesRoundTrip()
{
    QFETCH(QString, picture);
    const Picture p(picture);
    QVERIFY(p.isValid());
    // The dates stay within 1950 to 2049, as some of the pictures show two-digit years: 50 is read
    // as 1950 and 49 as 2049, so a date outside that span would return in another century.
    for (const QDate& d : {QDate(1950, 1, 1), QDate(1999, 12, 31), QDate(2000, 2, 29), QDate(2024, 3, 7),
                           QDate(2024, 12, 1), QDate(2049, 12, 31)}) {
        const QString s = p.formatDate(odv::dayNumber(d));
        const auto back = p.parseDate(s);
        QVERIFY2(back.has_value(), qPrintable(s));
        QCOMPARE(odv::dateOf(*back), d);
    }
}

void TestPicture::formatsDoubles()
{
    // A REAL is taken to 15 significant digits before rounding to the picture's places.
    QCOMPARE(Picture("n-14.2").format(0.1 + 0.2), QStringLiteral("          0.30"));
    // The nearest double is just under 2.675. Its 15 digits read 2.67500000000000, a half that
    // rounds up; rounding the binary value directly would give 2.67.
    QCOMPARE(Picture("n15.2").format(2.675), QStringLiteral("           2.68"));
    QCOMPARE(Picture("n-12.").format(-1234.5), QStringLiteral("      -1.235"));
    // A double too large for the decimal type must end as overflow text, not as a wrapped number.
    QCOMPARE(Picture("n-14.2").format(1e300), QStringLiteral("##############"));
    QCOMPARE(Picture("n6.2b").format(0.0001), QStringLiteral("      "));
    // format takes a 64-bit integer too, besides doubles and decimals.
    QCOMPARE(Picture("n05").format(int64_t(42)), QStringLiteral("00042"));
}

void TestPicture::systemFormatsFollowTheLocale()
{
    // A default-constructed QLocale is the current default, here the German one from initTestCase.
    // It is kept so that the last line can restore it for the tests that follow.
    const QLocale saved;
    const odv::DayNumber day = odv::dayNumber(2024, 3, 7);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(Picture("d17").formatDate(day), QStringLiteral("3/7/24"));
    // The order of the parts comes from the locale too: 3/7/24 is 7 March here, while d5 would
    // read it as 3 July.
    QCOMPARE(Picture("d17").parseDate("3/7/24"), std::optional<odv::DayNumber>(day));
    QCOMPARE(Picture("t7").parseTime("1:05 PM"), std::optional<odv::TimeOfDay>(odv::timeOfDay(QTime(13, 5))));
    QLocale::setDefault(QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia));
    QCOMPARE(Picture("d17").formatDate(day), QStringLiteral("7.3.24."));
    // The closing point of the Serbian short date belongs to the shown text, so reading it back
    // must accept it.
    QCOMPARE(Picture("d17").parseDate("7.3.24."), std::optional<odv::DayNumber>(day));
    QLocale::setDefault(saved);
}

void TestPicture::readsPictures_data()
{
    QTest::addColumn<QString>("picture");
    // The kind travels as an int, so the table needs no meta type for the enum.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("places");
    QTest::newRow("n-14.2") << "@n-14.2" << int(Picture::Kind::Number) << 14 << 2;
    QTest::newRow("upper case") << "@N6`2B" << int(Picture::Kind::Number) << 6 << 2;
    // A picture without a width is valid and reports 0, the case that the width check in formats()
    // leaves out.
    QTest::newRow("no width") << "n" << int(Picture::Kind::Number) << 0 << 0;
    QTest::newRow("n-8.0b") << "n-8.0b" << int(Picture::Kind::Number) << 8 << 0;
    QTest::newRow("s25") << " @s25 " << int(Picture::Kind::String) << 25 << 0;
    QTest::newRow("d6.") << "d6." << int(Picture::Kind::Date) << 10 << 0;
    QTest::newRow("t4") << "t4" << int(Picture::Kind::Time) << 8 << 0;
    QTest::newRow("pattern") << "pStrana <<#p" << int(Picture::Kind::Pattern) << 10 << 0;
    QTest::newRow("empty") << "" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("at alone") << "@" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("unknown letter") << "@x5" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("trailing garbage") << "@n5x" << int(Picture::Kind::Invalid) << 0 << 0;
    // The point cannot both group the thousands and mark the decimals, as the two could not be
    // told apart when read back.
    QTest::newRow("same group and decimal sign") << "n10..2" << int(Picture::Kind::Invalid) << 0 << 0;
    // Twelve places is the most that parsing a decimal keeps, so thirteen make the picture
    // invalid.
    QTest::newRow("too many places") << "n20.13" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("unknown date") << "d19" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("unknown time") << "t9" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("pattern without digits") << "pabcp" << int(Picture::Kind::Invalid) << 0 << 0;
    QTest::newRow("text with garbage") << "s5x" << int(Picture::Kind::Invalid) << 0 << 0;
}

void TestPicture::readsPictures()
{
    QFETCH(QString, picture);
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, places);
    const Picture p(picture);
    QCOMPARE(int(p.kind()), kind);
    // text() gives back the string exactly as passed in, with its @ and outer blanks, for invalid
    // pictures too.
    QCOMPARE(p.text(), picture);
    // An invalid picture ends here, so the zeros for width and places in those rows are
    // placeholders and are not compared.
    if (!p.isValid()) return;
    QCOMPARE(p.width(), width);
    QCOMPARE(p.places(), places);
}

QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
