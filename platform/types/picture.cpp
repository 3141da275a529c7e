#include "platform/types/picture.h"

#include <algorithm>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

// Picture grammar (letter case is free, the leading '@' optional):
//
//   n[-][fill]width[group][decimals][B]
//       '-'        a minus may be typed; a negative value always shows its minus, because
//                  dropping it would show a different number
//       fill       '0' leading zeros, '_' leading blanks, '*' leading asterisks; a fill drops the
//                  default thousands separator
//       width      the whole field: sign, digits, separators and decimals
//       group      '.' not followed by a digit: thousands separated by points; '`' not followed by
//                  a digit: by commas; '_': no separator. Without a group sign or fill, thousands
//                  are separated by commas, or by points when the decimal sign is a comma
//       decimals   '.' and the number of places (decimal point) or '`' and the number of places
//                  (decimal comma)
//       B          blank when the value, rounded to the places, is zero
//     A value is rounded half away from zero to the places and right-aligned in the width; a
//     value that does not fit shows '#' across the width.
//   s[width]   text, left-aligned, blank-padded and cut to the width
//   d<n>[sep]  dates: 1 mm/dd/yy, 2 mm/dd/yyyy, 5 dd/mm/yy, 6 dd/mm/yyyy, 9 yy/mm/dd,
//              10 yyyy/mm/dd, 11 yymmdd, 12 yyyymmdd, 13 mm/yy, 14 mm/yyyy, 15 yy/mm, 16 yyyy/mm,
//              17 the system's short date, 18 the system's long date; sep replaces '/': '.', '-',
//              '_' (blank) or '`' (comma). Day and month always have two digits.
//   t[0]<n>[sep] times: 1 hh:mm, 2 hhmm, 3 hh:mmXM, 4 hh:mm:ss, 5 hhmmss, 6 hh:mm:ssXM, 7 the
//              system's short time, 8 its long time; 3, 4 and 6 show a blank instead of a leading
//              zero in the hours unless the variant is written with a leading 0 ("t04").
//   p...p      pattern: '#' a digit (0 when leading), '<' a digit (blank when leading), anything
//              else is shown as written ("pStrana <<#p").

namespace odv {

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool allDigits(const QString& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Reads a run of digits starting at i; -1 when there is none.
int readInt(const QString& t, int& i)
{
    const int start = i;
    int v = 0;
    while (i < t.size() && isDigit(t[i])) {
        if (v < 100000) v = v * 10 + (t[i].unicode() - '0');
        ++i;
    }
    return i == start ? -1 : v;
}

QString blanks(int n)
{
    return QString(std::max(n, 0), QLatin1Char(' '));
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// The separator a picture suffix stands for.
QChar separatorOf(QChar suffix, QChar dflt)
{
    if (suffix.isNull()) return dflt;
    if (suffix == QLatin1Char('_')) return QLatin1Char(' ');
    if (suffix == QLatin1Char('`')) return QLatin1Char(',');
    return suffix;
}

bool isSeparatorSuffix(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('`')
        || c == QLatin1Char('/') || c == QLatin1Char(':');
}

// Thousands groups as typed: 1 to 3 digits, then groups of exactly 3.
bool validGroups(const QString& s, QChar sep)
{
    const QStringList parts = s.split(sep);
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (!allDigits(p)) return false;
        if (i == 0 ? p.size() > 3 : p.size() != 3) return false;
    }
    return true;
}

int expandTwoDigitYear(int yy)
{
    return yy < Picture::TwoDigitYearPivot ? 2000 + yy : 1900 + yy;
}

QString longTimeFormat()
{
    // The long format may name the time zone; a time of day has none.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return QLocale().timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

} // namespace

Picture::Picture(const QString& text) : m_text(text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('@'))) t.remove(0, 1);
    if (t.isEmpty()) return;
    switch (t[0].toLower().unicode()) {
    case 'n': parseNumberPicture(t); break;
    case 'd': parseDatePicture(t); break;
    case 't': parseTimePicture(t); break;
    case 'p': parsePatternPicture(t); break;
    case 's': {
        int i = 1;
        const int w = readInt(t, i);
        if (i != t.size()) return;
        m_width = std::max(w, 0);
        m_kind = Kind::String;
        break;
    }
    default: break;
    }
}

void Picture::parseNumberPicture(const QString& t)
{
    const int n = static_cast<int>(t.size());
    auto at = [&](int k) { return k < n ? t[k] : QChar(); };
    int i = 1;
    bool minus = false;
    QChar fill;
    if (at(i) == QLatin1Char('-')) { minus = true; ++i; }
    if (at(i) == QLatin1Char('_') || at(i) == QLatin1Char('*')) {
        fill = at(i++);
    } else if (at(i) == QLatin1Char('0') && isDigit(at(i + 1))) {
        fill = at(i++);
    }
    const int width = std::max(readInt(t, i), 0);

    bool groupGiven = false;
    QChar group;
    if ((at(i) == QLatin1Char('.') || at(i) == QLatin1Char('`')) && !isDigit(at(i + 1))) {
        group = at(i) == QLatin1Char('.') ? QLatin1Char('.') : QLatin1Char(',');
        groupGiven = true;
        ++i;
    } else if (at(i) == QLatin1Char('_')) {
        groupGiven = true;
        ++i;
    }
    QChar decimalSign = QLatin1Char('.');
    int places = 0;
    if ((at(i) == QLatin1Char('.') || at(i) == QLatin1Char('`')) && isDigit(at(i + 1))) {
        decimalSign = at(i) == QLatin1Char('.') ? QLatin1Char('.') : QLatin1Char(',');
        ++i;
        places = readInt(t, i);
    }
    bool blank = false;
    if (at(i) == QLatin1Char('b') || at(i) == QLatin1Char('B')) { blank = true; ++i; }
    if (i != n || places > Decimal::MaxScale || width > 255) return;
    if (!groupGiven && fill.isNull())
        group = decimalSign == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    // "1.234.56" could not be read back.
    if (!group.isNull() && group == decimalSign && places > 0) return;

    m_minus = minus;
    m_fill = fill;
    m_width = width;
    m_groupSign = group;
    m_decimalSign = decimalSign;
    m_places = places;
    m_blankWhenZero = blank;
    m_kind = Kind::Number;
}

void Picture::parseDatePicture(const QString& t)
{
    int i = 1;
    const int v = readInt(t, i);
    QChar sep;
    if (i < t.size() && isSeparatorSuffix(t[i])) sep = t[i++];
    if (i != t.size()) return;
    static constexpr int supported[] = {1, 2, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    if (std::find(std::begin(supported), std::end(supported), v) == std::end(supported)) return;
    m_variant = v;
    m_separator = sep;
    m_kind = Kind::Date;
    m_width = 0;
    m_width = static_cast<int>(formatDate(dayNumber(2000, 12, 28)).size());
}

void Picture::parseTimePicture(const QString& t)
{
    int i = 1;
    bool leadingZero = false;
    if (i + 1 < t.size() && t[i] == QLatin1Char('0') && isDigit(t[i + 1])) { leadingZero = true; ++i; }
    const int v = readInt(t, i);
    QChar sep;
    if (i < t.size() && isSeparatorSuffix(t[i])) sep = t[i++];
    if (i != t.size() || v < 1 || v > 8) return;
    m_variant = v;
    m_separator = sep;
    m_leadingZero = leadingZero;
    m_kind = Kind::Time;
    m_width = 0;
    m_width = static_cast<int>(formatTime(timeOfDay(QTime(23, 59, 59))).size());
}

void Picture::parsePatternPicture(const QString& t)
{
    if (t.size() < 3 || t.back().toLower() != QLatin1Char('p')) return;
    const QString pattern = t.mid(1, t.size() - 2);
    if (!pattern.contains(QLatin1Char('#')) && !pattern.contains(QLatin1Char('<'))) return;
    m_pattern = pattern;
    m_width = static_cast<int>(pattern.size());
    m_kind = Kind::Pattern;
}

// ---------------------------------------------------------------------------------------------
// Numbers

QString Picture::format(const Decimal& v) const
{
    switch (m_kind) {
    case Kind::Number: return formatNumber(v);
    case Kind::Pattern: return formatPattern(v);
    case Kind::Date:
    case Kind::Time: {
        const int64_t n = v.toInt64Rounded();
        const int32_t n32 = (n < 0 || n > INT32_MAX) ? -1 : static_cast<int32_t>(n);
        return m_kind == Kind::Date ? formatDate(n32) : formatTime(n32);
    }
    case Kind::String: return formatText(v.toString());
    case Kind::Invalid: break;
    }
    return v.toString();
}

QString Picture::format(double v) const
{
    return format(Decimal::fromDouble(v, m_places));
}

QString Picture::formatNumber(const Decimal& v) const
{
    const QString overflow(std::max(m_width, 1), QLatin1Char('#'));
    if (v.overflowed()) return overflow;
    const Decimal r = v.rounded(m_places);
    if (r.overflowed()) return overflow;
    if (m_blankWhenZero && r.isZero()) return blanks(m_width);

    QString digits = r.toString();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative) digits.remove(0, 1);
    QString intPart = digits;
    QString fraction;
    const auto point = digits.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        intPart = digits.left(point);
        fraction = digits.mid(point + 1);
    }
    if (!m_groupSign.isNull())
        for (auto k = intPart.size() - 3; k > 0; k -= 3) intPart.insert(k, m_groupSign);
    QString body = intPart;
    if (m_places > 0) body += m_decimalSign + fraction;
    const QString sign = negative ? QStringLiteral("-") : QString();

    if (m_width <= 0) return sign + body;
    const int len = static_cast<int>(sign.size() + body.size());
    if (len > m_width) return overflow;
    const int pad = m_width - len;
    if (m_fill == QLatin1Char('0')) return sign + QString(pad, QLatin1Char('0')) + body;
    const QChar f = m_fill == QLatin1Char('*') ? QLatin1Char('*') : QLatin1Char(' ');
    return QString(pad, f) + sign + body;
}

QString Picture::formatWhole(const Decimal& v) const
{
    const QString shown = format(v);
    if (m_kind != Kind::Number || v.overflowed() || shown != overflowText()) return shown;
    Picture grown = *this;
    grown.m_width = 0;   // as wide as the figure
    return grown.formatNumber(v);
}

std::optional<Decimal> Picture::parseNumber(const QString& typed) const
{
    switch (m_kind) {
    case Kind::Pattern: return parsePattern(typed);
    case Kind::Date: {
        const auto d = parseDate(typed);
        return d ? std::optional<Decimal>(Decimal::fromInt(*d)) : std::nullopt;
    }
    case Kind::Time: {
        const auto t = parseTime(typed);
        return t ? std::optional<Decimal>(Decimal::fromInt(*t)) : std::nullopt;
    }
    case Kind::String:
    case Kind::Invalid: return Decimal::parse(typed);
    case Kind::Number: break;
    }

    QString s = typed.trimmed();
    if (s.isEmpty()) return Decimal::fromUnits(0, m_places);
    // What the field showed may still carry its asterisk fill.
    if (m_fill == QLatin1Char('*')) {
        while (s.startsWith(QLatin1Char('*'))) s.remove(0, 1);
        s = s.trimmed();
    }
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s.remove(0, 1);
    }
    if (s.isEmpty() || (negative && !m_minus)) return std::nullopt;
    for (QChar c : s)
        if (!isDigit(c) && c != QLatin1Char('.') && c != QLatin1Char(',')) return std::nullopt;

    const QChar dot = QLatin1Char('.');
    const QChar comma = QLatin1Char(',');
    const auto dots = s.count(dot);
    const auto commas = s.count(comma);
    QChar decimalSep; // null: no fraction typed
    QChar groupSep;   // null: no grouping typed
    if (dots && commas) {
        // Both signs: the last one is the decimal sign, the other groups thousands.
        decimalSep = s.lastIndexOf(dot) > s.lastIndexOf(comma) ? dot : comma;
        groupSep = decimalSep == dot ? comma : dot;
        if (s.count(decimalSep) != 1) return std::nullopt;
    } else if (dots + commas > 1) {
        groupSep = dots ? dot : comma;
    } else if (dots + commas == 1) {
        // One sign alone: the picture's decimal sign is a decimal sign where the picture has
        // places; otherwise it groups thousands when what follows is a group of three digits.
        const QChar c = dots ? dot : comma;
        if (m_places > 0 && (c == m_decimalSign || m_groupSign.isNull()))
            decimalSep = c;
        else if (validGroups(s, c))
            groupSep = c;
        else
            decimalSep = c;
    }

    QString intPart = s;
    QString fraction;
    if (!decimalSep.isNull()) {
        const auto p = s.indexOf(decimalSep);
        intPart = s.left(p);
        fraction = s.mid(p + 1);
    }
    if (!groupSep.isNull()) {
        if (!validGroups(intPart, groupSep)) return std::nullopt;
        intPart.remove(groupSep);
    }
    if (intPart.isEmpty() && fraction.isEmpty()) return std::nullopt;
    if (!intPart.isEmpty() && !allDigits(intPart)) return std::nullopt;
    if (!fraction.isEmpty() && !allDigits(fraction)) return std::nullopt;

    QString plain = intPart.isEmpty() ? QStringLiteral("0") : intPart;
    if (!fraction.isEmpty()) plain += dot + fraction;
    if (negative) plain.prepend(QLatin1Char('-'));
    const auto value = Decimal::parse(plain);
    if (!value) return std::nullopt;
    const Decimal r = value->rounded(m_places);
    if (r.overflowed()) return std::nullopt;
    // A value the field cannot show is refused rather than stored unseen.
    if (m_width > 0 && formatNumber(r) == QString(m_width, QLatin1Char('#'))) return std::nullopt;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Patterns

QString Picture::formatPattern(const Decimal& v) const
{
    const Decimal r = v.rounded(0);
    if (v.overflowed() || r.overflowed()) return overflowText();
    const QString digits = r.toString();
    QString out = m_pattern;
    auto k = digits.size() - 1;
    for (auto i = out.size() - 1; i >= 0; --i) {
        const QChar c = m_pattern[i];
        if (c != QLatin1Char('<') && c != QLatin1Char('#')) continue;
        if (k >= 0)
            out[i] = digits[k--];
        else
            out[i] = c == QLatin1Char('#') ? QLatin1Char('0') : QLatin1Char(' ');
    }
    if (k >= 0) return overflowText();
    return out;
}

std::optional<Decimal> Picture::parsePattern(const QString& typed) const
{
    const QString s = typed.trimmed();
    if (s.isEmpty()) return Decimal();
    // The pattern as a regular expression: its literal text (blanks optional) around runs of
    // digit positions.
    QString rx = QStringLiteral("^\\s*");
    QList<int> runs;
    for (int i = 0; i < m_pattern.size();) {
        const QChar c = m_pattern[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('#')) {
            int n = 0;
            while (i < m_pattern.size() && (m_pattern[i] == QLatin1Char('<') || m_pattern[i] == QLatin1Char('#'))) {
                ++n;
                ++i;
            }
            runs.append(n);
            rx += QStringLiteral("\\s*(\\d{1,%1})").arg(n);
        } else {
            rx += c.isSpace() ? QStringLiteral("\\s*") : QRegularExpression::escape(QString(c));
            ++i;
        }
    }
    rx += QStringLiteral("\\s*$");
    QString digits;
    const QRegularExpressionMatch m = QRegularExpression(rx).match(s);
    if (m.hasMatch()) {
        for (int g = 0; g < runs.size(); ++g)
            digits += m.captured(g + 1).rightJustified(runs[g], QLatin1Char('0'));
    } else if (allDigits(s)) {
        digits = s;
    } else {
        return std::nullopt;
    }
    const auto v = Decimal::parse(digits);
    if (!v || formatPattern(*v) == overflowText()) return std::nullopt;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Texts

QString Picture::formatText(const QString& s) const
{
    if (m_kind != Kind::String || m_width <= 0) return s;
    if (s.size() >= m_width) return s.left(m_width);
    return s.leftJustified(m_width, QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------------
// Dates

// Order of the date's parts: 'd', 'm', 'y'.
QString Picture::dateOrder() const
{
    const int v = m_kind == Kind::Date ? m_variant : 6;
    switch (v) {
    case 1: case 2: return QStringLiteral("mdy");
    case 9: case 10: case 11: case 12: return QStringLiteral("ymd");
    case 13: case 14: return QStringLiteral("my");
    case 15: case 16: return QStringLiteral("ym");
    case 17: case 18: {
        const QString f = QLocale().dateFormat(QLocale::ShortFormat);
        QList<std::pair<qsizetype, QChar>> pos = {{f.indexOf(QLatin1Char('d')), QLatin1Char('d')},
            {f.indexOf(QLatin1Char('M')), QLatin1Char('m')}, {f.indexOf(QLatin1Char('y')), QLatin1Char('y')}};
        if (pos[0].first < 0 || pos[1].first < 0 || pos[2].first < 0) return QStringLiteral("dmy");
        std::sort(pos.begin(), pos.end());
        return QString(pos[0].second) + pos[1].second + pos[2].second;
    }
    default: return QStringLiteral("dmy");
    }
}

QString Picture::formatDate(DayNumber d) const
{
    const QDate date = dateOf(d);
    if (!date.isValid()) return blanks(m_width);
    const int v = m_kind == Kind::Date ? m_variant : 6;
    if (v == 17) return QLocale().toString(date, QLocale::ShortFormat);
    if (v == 18) return QLocale().toString(date, QLocale::LongFormat);

    const bool fourDigitYear = v % 2 == 0;
    const QString year = fourDigitYear ? QString::number(date.year()).rightJustified(4, QLatin1Char('0'))
                                       : twoDigits(date.year() % 100);
    const QChar sep = separatorOf(m_separator, QLatin1Char('/'));
    const bool joined = v == 11 || v == 12;
    QString out;
    for (QChar part : dateOrder()) {
        if (!out.isEmpty() && !joined) out += sep;
        out += part == QLatin1Char('d') ? twoDigits(date.day())
             : part == QLatin1Char('m') ? twoDigits(date.month()) : year;
    }
    if (m_width > 0 && out.size() > m_width) return overflowText();
    return out;
}

std::optional<DayNumber> Picture::parseDate(const QString& typed) const
{
    const QString s = typed.trimmed();
    if (s.isEmpty()) return 0;
    const int v = m_kind == Kind::Date ? m_variant : 6;

    // The system's formats with month names or four-digit years are left to the locale; its
    // two-digit years are read below with our own pivot.
    if (v == 18 || (v == 17 && QLocale().dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy")))) {
        const QDate d = QLocale().toDate(s, v == 18 ? QLocale::LongFormat : QLocale::ShortFormat);
        if (d.isValid() && dayNumber(d) > 0) return dayNumber(d);
    }

    static const QRegularExpression separators(QStringLiteral("[/.\\-, ]+"));
    static const QRegularExpression allowed(QStringLiteral("^\\d[\\d/.\\-, ]*$"));
    if (!allowed.match(s).hasMatch()) return std::nullopt;
    QStringList parts = s.split(separators, Qt::SkipEmptyParts);
    const QString order = dateOrder();

    if (parts.size() == 1) {
        // Digits alone: two for the day and the month, two or four for the year.
        const QString p = parts[0];
        QList<int> lengths;
        if (order.size() == 3) {
            if (p.size() == 6) lengths = {2, 2, 2};
            else if (p.size() == 8) lengths = order[0] == QLatin1Char('y') ? QList<int>{4, 2, 2} : QList<int>{2, 2, 4};
            else if (p.size() == 4 && order[2] == QLatin1Char('y')) lengths = {2, 2};
        } else {
            if (p.size() == 4) lengths = {2, 2};
            else if (p.size() == 6) lengths = order[0] == QLatin1Char('y') ? QList<int>{4, 2} : QList<int>{2, 4};
        }
        if (lengths.isEmpty()) return std::nullopt;
        parts.clear();
        int at = 0;
        for (int n : lengths) {
            parts.append(p.mid(at, n));
            at += n;
        }
    }

    int day = 1, month = 0, year = 0;
    bool haveYear = false;
    if (parts.size() == order.size() - 1 && order.size() == 3 && order[2] == QLatin1Char('y')) {
        // Day and month alone: this year.
        year = QDate::currentDate().year();
        haveYear = true;
    } else if (parts.size() != order.size()) {
        return std::nullopt;
    }
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.size() > 4) return std::nullopt;
        const int n = p.toInt();
        switch (order[i].unicode()) {
        case 'd':
            if (p.size() > 2) return std::nullopt;
            day = n;
            break;
        case 'm':
            if (p.size() > 2) return std::nullopt;
            month = n;
            break;
        default:
            if (p.size() == 3) return std::nullopt;
            year = p.size() <= 2 ? expandTwoDigitYear(n) : n;
            haveYear = true;
            break;
        }
    }
    if (!haveYear) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    const DayNumber n = dayNumber(date);
    if (n <= 0) return std::nullopt;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Times

QString Picture::formatTime(TimeOfDay t) const
{
    if (t < 0 || t >= 8640000) return blanks(m_width);
    const int v = m_kind == Kind::Time ? m_variant : 1;
    if (v == 7) return QLocale().toString(timeOf(t), QLocale::ShortFormat);
    if (v == 8) return QLocale().toString(timeOf(t), longTimeFormat());

    int hours = t / 360000;
    const int minutes = t / 6000 % 60;
    const int seconds = t / 100 % 60;
    const bool twelveHour = v == 3 || v == 6;
    QString suffix;
    if (twelveHour) {
        suffix = hours < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
        hours %= 12;
        if (hours == 0) hours = 12;
    }
    const bool blankHour = (v == 3 || v == 4 || v == 6) && !m_leadingZero;
    const QChar sep = separatorOf(m_separator, QLatin1Char(':'));
    const bool joined = v == 2 || v == 5;
    QString out = QString::number(hours).rightJustified(2, blankHour ? QLatin1Char(' ') : QLatin1Char('0'));
    if (!joined) out += sep;
    out += twoDigits(minutes);
    if (v == 4 || v == 5 || v == 6) {
        if (!joined) out += sep;
        out += twoDigits(seconds);
    }
    return out + suffix;
}

std::optional<TimeOfDay> Picture::parseTime(const QString& typed) const
{
    QString s = typed.trimmed();
    if (s.isEmpty()) return 0;
    // 0: a 24-hour clock, 1: AM, 2: PM
    int half = 0;
    const QString upper = s.toUpper();
    for (const auto& [mark, value] : {std::pair{QStringLiteral("AM"), 1}, std::pair{QStringLiteral("PM"), 2},
             std::pair{QStringLiteral("A"), 1}, std::pair{QStringLiteral("P"), 2}}) {
        if (upper.endsWith(mark)) {
            half = value;
            s.chop(mark.size());
            s = s.trimmed();
            break;
        }
    }
    static const QRegularExpression allowed(QStringLiteral("^\\d[\\d:.,\\- ]*$"));
    static const QRegularExpression separators(QStringLiteral("[:.,\\- ]+"));
    if (!allowed.match(s).hasMatch()) return std::nullopt;
    QStringList parts = s.split(separators, Qt::SkipEmptyParts);
    if (parts.size() == 1) {
        // Digits alone: hours, then two for the minutes and two for the seconds.
        const QString p = parts[0];
        if (p.size() <= 2) parts = {p};
        else if (p.size() <= 4) parts = {p.left(p.size() - 2), p.right(2)};
        else if (p.size() <= 6) parts = {p.left(p.size() - 4), p.mid(p.size() - 4, 2), p.right(2)};
        else return std::nullopt;
    }
    if (parts.size() > 3) return std::nullopt;
    int fields[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > 2) return std::nullopt;
        fields[i] = parts[i].toInt();
    }
    int hours = fields[0];
    if (fields[1] > 59 || fields[2] > 59) return std::nullopt;
    if (half) {
        if (hours < 1 || hours > 12) return std::nullopt;
        hours = hours % 12 + (half == 2 ? 12 : 0);
    } else if (hours > 23) {
        return std::nullopt;
    }
    return ((hours * 60 + fields[1]) * 60 + fields[2]) * 100;
}

} // namespace odv
