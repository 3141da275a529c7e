#pragma once
// Formatting pictures: how numbers, texts, dates and times are shown and typed.
//
//   @n[-][0|_|*]width[.|`|_][.places|`places][B]   numbers (see picture.cpp for the full grammar)
//   @s width                                        text
//   @d5, @d6., @d17 ...                             dates
//   @t1, @t4, @T1, @t7 ...                          times
//   @p...p                                          patterns ('<' and '#' digit positions)
//
// format() renders a value into exactly the width of the picture where the picture has one;
// a number that does not fit is shown as '#' across the whole width, never cut.
// parse() reads what an operator typed back into a value, or fails (std::nullopt).
// Letter case of the picture does not matter ("@N05" is "@n05").

#include <optional>
#include <QString>

#include "platform/types/datetime.h"
#include "platform/types/decimal.h"

namespace odv {

class Picture {
public:
    enum class Kind { Invalid, Number, String, Date, Time, Pattern };

    // Two-digit years typed or shown in date pictures: 00..49 are 2000..2049, 50..99 are 1950..1999.
    static constexpr int TwoDigitYearPivot = 50;

    Picture() = default;
    // Accepts the picture with or without its leading '@'.
    explicit Picture(const QString& text);
    static Picture parsePicture(const QString& text) { return Picture(text); }

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Kind::Invalid; }
    QString text() const { return m_text; }
    int width() const { return m_width; }
    int places() const { return m_places; }
    // Numbers: whether a minus may be typed ('-' in the picture).
    bool allowsMinus() const { return m_minus; }
    // Numbers and patterns are right-aligned in their columns, the rest left-aligned.
    bool alignsRight() const { return m_kind == Kind::Number || m_kind == Kind::Pattern; }
    // The text shown for a value that does not fit (width '#' characters).
    QString overflowText() const { return QString(m_width, QLatin1Char('#')); }

    // Numbers (also patterns; a date or time picture takes the value as a day number or time)
    QString format(const Decimal& v) const;
    QString format(double v) const;
    QString format(int64_t v) const { return format(Decimal::fromInt(v)); }
    std::optional<Decimal> parseNumber(const QString& typed) const;
    // A number as the picture shows it, the picture grown as wide as the number needs where it
    // does not fit (its sign, grouping, places and fill kept): a figure is never '#'. Other
    // pictures as format().
    QString formatWhole(const Decimal& v) const;

    // Texts
    QString formatText(const QString& s) const;

    // Dates and times
    QString formatDate(DayNumber d) const;
    std::optional<DayNumber> parseDate(const QString& typed) const;
    QString formatTime(TimeOfDay t) const;
    std::optional<TimeOfDay> parseTime(const QString& typed) const;

private:
    friend struct PictureAccess;
    void parseNumberPicture(const QString& t);
    void parseDatePicture(const QString& t);
    void parseTimePicture(const QString& t);
    void parsePatternPicture(const QString& t);
    QString formatNumber(const Decimal& v) const;
    QString formatPattern(const Decimal& v) const;
    std::optional<Decimal> parsePattern(const QString& typed) const;
    QString dateOrder() const;

    Kind m_kind = Kind::Invalid;
    QString m_text;
    int m_width = 0;
    int m_places = 0;
    // numbers
    bool m_minus = false;     // '-' : a minus sign may be typed
    QChar m_fill;             // '0' or '_' or '*' or null
    QChar m_decimalSign = QLatin1Char('.');
    QChar m_groupSign;        // null: no grouping
    bool m_blankWhenZero = false;
    // dates and times
    int m_variant = 0;
    QChar m_separator;        // date picture separator override ('.', '-', '/' or '_' for blank)
    bool m_leadingZero = false; // times: "@t04" shows 09 where "@t4" shows a blank
    // patterns
    QString m_pattern;
};

} // namespace odv
