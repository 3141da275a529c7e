/*
 * Reads and writes one field of an untyped record by switching on its declared type and casting
 * the bytes at its offset. Decimal is the common currency between types: parse() turns typed text
 * into one through the picture, checks it with fits() and only then stores it with setNumber(),
 * while format() goes from the record back to shown text. Real fields go around Decimal in
 * format() and copyValue(), because number() rounds them to six places. The free functions
 * compose, count, describe and case-fold text.
 */
#include "platform/ui/fieldvalue.h"

#include <cmath>
#include <limits>

#include "platform/types/cp1250.h"

namespace odv::ui {

using store::FieldType;

namespace {

// T has to be exactly the C++ type stored for the field's type, as paired in the switches below;
// nothing checks it. For text fields the record must already hold a constructed QString at that
// offset, since assignment works on the existing object.
template <class T>
T& member(void* record, const store::FieldDecl& f)
{
    return *reinterpret_cast<T*>(static_cast<char*>(record) + f.offset);
}
template <class T>
const T& member(const void* record, const store::FieldDecl& f)
{
    return *reinterpret_cast<const T*>(static_cast<const char*>(record) + f.offset);
}

// The largest whole value of an integer field, or -1 for fields that are not integers.
bool integerRange(FieldType t, int64_t& lo, int64_t& hi)
{
    switch (t) {
    case FieldType::Byte: lo = 0; hi = 255; return true;
    case FieldType::Short: lo = std::numeric_limits<int16_t>::min(); hi = std::numeric_limits<int16_t>::max(); return true;
    case FieldType::Long: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); return true;
    case FieldType::ULong: lo = 0; hi = std::numeric_limits<uint32_t>::max(); return true;
    default: return false;
    }
}

} // namespace

FieldRef::FieldRef(store::Table& t, const QString& label) : table(&t), field(t.decl().fieldIndex(label))
{
    // Stopping here matters because decl() indexes the fields unchecked, and -1 cast to size_t
    // would lie far outside them.
    if (field < 0) qFatal("%s has no field %s", qPrintable(t.decl().name), qPrintable(label));
}

QString FieldRef::text(const void* record) const
{
    const store::FieldDecl& f = decl();
    switch (f.type) {
    case FieldType::Byte: return QString::number(member<uint8_t>(record, f));
    case FieldType::Short: return QString::number(member<int16_t>(record, f));
    case FieldType::Long: return QString::number(member<int32_t>(record, f));
    case FieldType::ULong: return QString::number(member<uint32_t>(record, f));
    // Fifteen significant digits hide binary noise: the sum 0.1 + 0.2 reads as 0.3.
    case FieldType::Real: return QString::number(member<double>(record, f), 'g', 15);
    case FieldType::Decimal: return member<Decimal>(record, f).toString();
    case FieldType::String:
    case FieldType::CString: return member<QString>(record, f);
    }
    return QString();
}

Decimal FieldRef::number(const void* record) const
{
    const store::FieldDecl& f = decl();
    switch (f.type) {
    case FieldType::Byte: return Decimal::fromInt(member<uint8_t>(record, f));
    case FieldType::Short: return Decimal::fromInt(member<int16_t>(record, f));
    case FieldType::Long: return Decimal::fromInt(member<int32_t>(record, f));
    case FieldType::ULong: return Decimal::fromInt(member<uint32_t>(record, f));
    // Six places only, so 0.12345678 comes back as 0.123457. Code that needs the full double reads
    // the member directly.
    case FieldType::Real: return Decimal::fromDouble(member<double>(record, f), 6);
    case FieldType::Decimal: return member<Decimal>(record, f);
    case FieldType::String:
    case FieldType::CString: return Decimal::parse(member<QString>(record, f).trimmed()).value_or(Decimal());
    }
    return Decimal();
}

void FieldRef::setText(void* record, const QString& v) const
{
    const store::FieldDecl& f = decl();
    if (f.isText()) {
        member<QString>(record, f) = v;
        return;
    }
    // Text that is not a number stores 0 here, whereas parse() rejects it and leaves the buffer
    // alone.
    setNumber(record, Decimal::parse(v.trimmed()).value_or(Decimal()));
}

// Does not check the range: the integer casts keep just the low bits, so 300 put in a Byte field
// would be stored as 44. Callers with unchecked values ask fits() first, as parse() does.
void FieldRef::setNumber(void* record, const Decimal& v) const
{
    const store::FieldDecl& f = decl();
    switch (f.type) {
    case FieldType::Byte: member<uint8_t>(record, f) = static_cast<uint8_t>(v.toInt64Rounded()); break;
    case FieldType::Short: member<int16_t>(record, f) = static_cast<int16_t>(v.toInt64Rounded()); break;
    case FieldType::Long: member<int32_t>(record, f) = static_cast<int32_t>(v.toInt64Rounded()); break;
    case FieldType::ULong: member<uint32_t>(record, f) = static_cast<uint32_t>(v.toInt64Rounded()); break;
    case FieldType::Real: member<double>(record, f) = v.toDouble(); break;
    case FieldType::Decimal: member<Decimal>(record, f) = v.rounded(f.places); break;
    case FieldType::String:
    case FieldType::CString: member<QString>(record, f) = v.toString(); break;
    }
}

QString FieldRef::format(const void* record, const Picture& p) const
{
    const store::FieldDecl& f = decl();
    switch (p.kind()) {
    case Picture::Kind::String: return p.formatText(f.isText() ? member<QString>(record, f) : text(record));
    case Picture::Kind::Date: return p.formatDate(static_cast<DayNumber>(number(record).toInt64Rounded()));
    case Picture::Kind::Time: return p.formatTime(static_cast<TimeOfDay>(number(record).toInt64Rounded()));
    case Picture::Kind::Number:
    case Picture::Kind::Pattern:
        // Passed as a double so that the picture, not the six-place rounding in number(), decides
        // the shown places.
        if (f.type == FieldType::Real) return p.format(member<double>(record, f));
        return p.format(number(record));
    case Picture::Kind::Invalid: break;
    }
    return f.isText() ? cp1250::rtrim(member<QString>(record, f)) : text(record);
}

// Both records must follow this field's declaration. Typed assignment is needed because a QString
// owns shared data, whose reference count a raw byte copy would bypass.
void FieldRef::copy(void* to, const void* from) const
{
    const store::FieldDecl& f = decl();
    switch (f.type) {
    case FieldType::Byte: member<uint8_t>(to, f) = member<uint8_t>(from, f); break;
    case FieldType::Short: member<int16_t>(to, f) = member<int16_t>(from, f); break;
    case FieldType::Long: member<int32_t>(to, f) = member<int32_t>(from, f); break;
    case FieldType::ULong: member<uint32_t>(to, f) = member<uint32_t>(from, f); break;
    case FieldType::Real: member<double>(to, f) = member<double>(from, f); break;
    case FieldType::Decimal: member<Decimal>(to, f) = member<Decimal>(from, f); break;
    case FieldType::String:
    case FieldType::CString: member<QString>(to, f) = member<QString>(from, f); break;
    }
}

// Judges an integer after the same rounding setNumber() applies: for a Byte field 255.4 becomes
// 255 and fits, 255.5 becomes 256 and does not. Real fields accept whatever has not overflowed.
bool FieldRef::fits(const Decimal& v) const
{
    const store::FieldDecl& f = decl();
    if (v.overflowed()) return false;
    int64_t lo = 0, hi = 0;
    if (integerRange(f.type, lo, hi)) {
        const int64_t n = v.toInt64Rounded();
        return n >= lo && n <= hi;
    }
    if (f.type == FieldType::Decimal) return v.fits(f.digits(), f.places);
    return true;
}

bool FieldRef::parse(const Picture& p, const QString& typed) const
{
    const store::FieldDecl& f = decl();
    // Stays empty until the typed text has proved to be a value; an empty optional after the
    // switch means failure, with nothing written.
    std::optional<Decimal> value;
    switch (p.kind()) {
    case Picture::Kind::String:
    case Picture::Kind::Invalid:
        if (f.isText()) {
            const QString text = composedText(typed);
            // Trailing blanks do not count towards the length, so "abc" followed by two blanks
            // passes in a field of three characters. The text is handed on with its blanks.
            if (characterCount(cp1250::rtrim(text)) > f.maxChars()) return false;
            setText(text);
            return true;
        }
        // An emptied entry means zero, as it does for dates and times below; number and pattern
        // pictures leave that decision to parseNumber().
        value = typed.trimmed().isEmpty() ? Decimal() : Decimal::parse(typed.trimmed());
        break;
    case Picture::Kind::Date:
        if (typed.trimmed().isEmpty()) {
            value = Decimal();
        } else if (const auto d = p.parseDate(typed)) {
            value = Decimal::fromInt(*d);
        }
        break;
    case Picture::Kind::Time:
        if (typed.trimmed().isEmpty()) {
            value = Decimal();
        } else if (const auto t = p.parseTime(typed)) {
            value = Decimal::fromInt(*t);
        }
        break;
    case Picture::Kind::Number:
    case Picture::Kind::Pattern: value = p.parseNumber(typed); break;
    }
    if (!value) return false;
    if (f.isText()) {
        setText(value->toString());
        return true;
    }
    if (!fits(*value)) return false;
    setNumber(*value);
    return true;
}

std::optional<char32_t> FieldRef::unstorableChar(const QString& text) const
{
    const store::FieldDecl& f = decl();
    // A text-file table keeps whatever it is given; the others refuse control characters, except
    // in a field declared to hold them (NUL still refused).
    if (!f.isText() || table->decl().driver == store::Driver::Text) return std::nullopt;
    // Going through UCS-4 joins surrogate pairs, so a character beyond 16 bits is examined and
    // reported whole.
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c < 0x7F) continue;
        if (c < 0x20 || c == 0x7F) {
            if (!f.controlChars || c == 0) return c;
            continue;
        }
        // The size test has to come first: cut to 16 bits, U+10041 would turn into U+0041 and pass
        // as the letter A.
        if (c > 0xFFFF || cp1250::fromUnicode(char16_t(c)) < 0) return c;
    }
    return std::nullopt;
}

QString composedText(const QString& typed)
{
    return typed.normalized(QString::NormalizationForm_C);
}

qsizetype characterCount(const QString& text)
{
    qsizetype n = 0;
    const qsizetype size = text.size();
    // A surrogate pair advances i twice but n once, so the letter a followed by one emoji has size
    // 3 and counts 2. An unpaired half counts as one character.
    for (qsizetype i = 0; i < size; ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
    return n;
}

QString describeChar(char32_t c)
{
    const QString code = QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    // Control characters, including the range U+0080 to U+009F, are named by code alone because
    // they have no visible shape to quote.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return QStringLiteral("kontrolni znak %1").arg(code);
    return QStringLiteral("znak \u201E%1\u201C (%2)").arg(QString::fromUcs4(&c, 1), code);
}

void copyValue(const FieldRef& to, const FieldRef& from)
{
    // One text side is enough to send the value as text. A text that is not a number therefore
    // arrives in a numeric field as 0.
    if (to.isText() || from.isText()) {
        to.setText(from.text());
        return;
    }
    // Copied directly to keep the digits beyond the sixth place that number() would round away.
    if (to.decl().type == FieldType::Real && from.decl().type == FieldType::Real) {
        member<double>(to.table->buffer(), to.decl()) = member<double>(from.table->buffer(), from.decl());
        return;
    }
    to.setNumber(from.number());
}

// Works one 16-bit unit at a time and yields one for each, so the result is as long as the input
// and match positions carry over. Both the searched text and the sought text need folding.
// Characters outside Windows-1250 fall back to Unicode upper case.
QString foldCase(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const int b = cp1250::fromUnicode(c.unicode());
        out += b < 0 ? c.toUpper() : QChar(cp1250::toUnicode(cp1250::upper(static_cast<unsigned char>(b))));
    }
    return out;
}

} // namespace odv::ui
