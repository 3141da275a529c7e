/*
 * Turns table declarations into SQLite tables and indexes, and moves records between in-memory
 * buffers and SQLite statements. The declared type and offset of a field decide how its bytes in
 * the buffer are reached, and the same switch on type serves binding, reading, comparing, printing
 * and checking. On the write side a buffer can be checked by validateBuffer and bound by
 * bindRecord, whose parameter order follows the columns that schemaSql creates. On the read side
 * readField checks a stored number against its field before it touches the buffer. Key texts are
 * also kept in a folded copy, and the indexes are built on that copy.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/store/internal.h"
#include "platform/types/cp1250.h"
#include "platform/types/datetime.h"

namespace odv::store {

namespace {
// The caller's T has to match the field's type, as the switches here pair them, because nothing
// checks the cast. For text and Decimal fields the buffer must already hold constructed objects,
// since readField assigns to them and does not create them.
template <class T>
T& member(void* buffer, const FieldDecl& f)
{
    return *reinterpret_cast<T*>(static_cast<char*>(buffer) + f.offset);
}
template <class T>
const T& member(const void* buffer, const FieldDecl& f)
{
    return *reinterpret_cast<const T*>(static_cast<const char*>(buffer) + f.offset);
}

// These names go into the type column of odv_layout, so changing one changes what newly created
// files say about their fields.
const char* typeName(FieldType t)
{
    switch (t) {
    case FieldType::Byte: return "BYTE";
    case FieldType::Short: return "SHORT";
    case FieldType::Long: return "LONG";
    case FieldType::ULong: return "ULONG";
    case FieldType::Real: return "REAL";
    case FieldType::Decimal: return "DECIMAL";
    case FieldType::String: return "STRING";
    case FieldType::CString: return "CSTRING";
    }
    return "?";
}
} // namespace

// Builds the byte string under which a key text is indexed. Upper-casing makes the comparison
// blind to case, and dropping trailing blanks makes "ab" and "ab  " the same key, AB. The output
// array is the caller's, so a repeated call can reuse its storage.
void foldText(const QString& text, QByteArray& out)
{
    int n = static_cast<int>(text.size());
    while (n > 0 && text[n - 1] == QLatin1Char(' ')) --n;
    out.resize(n);
    char* o = out.data();
    const QChar* c = text.constData();
    for (int i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        // ASCII skips the table lookup. Other characters go through Windows-1250: č (U+010D)
        // becomes byte E8 and is then upper-cased to C8, the byte for Č.
        const int b = u < 0x80 ? u : cp1250::fromUnicode(u);
        // Stored texts are all Windows-1250; a searched text with another character sorts after
        // every letter at that place, as the keys always compared it.
        o[i] = static_cast<char>(b < 0 ? 0xFF : cp1250::upper(static_cast<unsigned char>(b)));
    }
}

QByteArray foldText(const QString& text)
{
    QByteArray out;
    foldText(text, out);
    return out;
}

// The prefix is joined before quoting, so that it lies inside the quotes: a field NAME gives
// "fold_NAME" as one identifier.
QString foldColumn(const FieldDecl& f)
{
    return quoteIdent(QStringLiteral("fold_") + f.label);
}

// Index definitions must name the column that holds the comparable form. For a folded field that
// is the folded copy, for others the field's own column.
QString keyColumn(const FieldDecl& f)
{
    return f.folded ? foldColumn(f) : quoteIdent(f.label);
}

// A double quote inside a name is doubled, which is how SQL escapes it: a"b becomes "a""b". The
// result is already quoted, so passing it through here again would quote it twice.
QString quoteIdent(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// No column accepts NULL, and the default is the empty value of its type. Whole numbers and
// Decimal share the last branch: a Decimal is stored as a count of its smallest units, so 12.34 in
// a field with two places is the integer 1234.
QString columnSql(const FieldDecl& f)
{
    switch (f.type) {
    case FieldType::Real:
        return quoteIdent(f.label) + QStringLiteral(" REAL NOT NULL DEFAULT 0");
    case FieldType::String:
    case FieldType::CString:
        return quoteIdent(f.label) + QStringLiteral(" TEXT NOT NULL DEFAULT ''");
    default:
        return quoteIdent(f.label) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
    }
}

QString indexName(const KeyDecl& k)
{
    return quoteIdent(QStringLiteral("key_") + k.label.toUpper());
}

// Components keep their declared order, which sets the sort order of the index. The columns come
// from keyColumn, so a folded text is sorted by its folded bytes and needs no collation.
QString indexSql(const TableDecl& d, const KeyDecl& k)
{
    QStringList parts;
    for (const auto& c : k.components)
        parts << keyColumn(d.fields[size_t(c.field)]) + (c.descending ? QStringLiteral(" DESC") : QString());
    // The three values are passed in one arg call, so a percent sign followed by a digit in a
    // column or key name is not taken for a further placeholder.
    return QStringLiteral("CREATE %1INDEX %2 ON data(%3)")
        .arg(k.unique() ? QStringLiteral("UNIQUE ") : QString(), indexName(k), parts.join(QStringLiteral(", ")));
}

// The statements have to run in the order of the list: the indexes need the data table, and the
// rows inserted last need odv_layout.
QStringList schemaSql(const TableDecl& d)
{
    QStringList out;
    out << QStringLiteral("CREATE TABLE odv_layout(seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, label TEXT NOT NULL, "
                          "type TEXT NOT NULL, size INTEGER NOT NULL, places INTEGER NOT NULL, detail TEXT NOT NULL)");
    // Fields come first and folded copies after them, both in declaration order. recordColumns and
    // bindRecord repeat this order, so a change here has to be made in all three.
    QStringList cols;
    for (const auto& f : d.fields) cols << columnSql(f);
    // The folded copies of the key texts, after the fields: upper-cased Windows-1250 bytes without
    // trailing blanks, compared byte by byte, so any SQLite orders and checks the keys the same.
    for (const auto& f : d.fields)
        if (f.folded) cols << foldColumn(f) + QStringLiteral(" BLOB NOT NULL DEFAULT x''");
    out << QStringLiteral("CREATE TABLE data(") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (const auto& k : d.keys) out << indexSql(d, k);
    // One sequence runs through fields and keys, as seq is the primary key of the table. With
    // three fields the first key gets number 4.
    int seq = 0;
    for (const auto& f : d.fields) {
        out << QStringLiteral("INSERT INTO odv_layout VALUES(%1, 'F', '%2', '%3', %4, %5, '')")
                   .arg(++seq).arg(f.label, QLatin1String(typeName(f.type))).arg(f.size).arg(f.places);
    }
    for (const auto& k : d.keys) {
        QStringList comps;
        // Components are listed by field label, with a minus in front of a descending one, and
        // joined by commas: A ascending and B descending give A,-B.
        for (const auto& c : k.components)
            comps << (c.descending ? QStringLiteral("-") : QString()) + d.fields[size_t(c.field)].label;
        const char* kind = k.kind == KeyKind::Primary ? "PRIMARY" : (k.kind == KeyKind::Unique ? "UNIQUE" : "DUP");
        // Key rows reuse the columns of the field rows: size holds 1 for an automatically numbered
        // key and 0 otherwise, places is 0, and detail holds the component list.
        out << QStringLiteral("INSERT INTO odv_layout VALUES(%1, 'K', '%2', '%3', %4, 0, '%5')")
                   .arg(++seq).arg(k.label, QLatin1String(kind)).arg(k.autoNumber ? 1 : 0).arg(comps.join(QLatin1Char(',')));
    }
    return out;
}

// Writes one field of the buffer into parameter idx, which SQLite counts from 1. The storage form
// chosen here must agree with columnSql and with what readField expects back.
void bindField(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer)
{
    switch (f.type) {
    case FieldType::Byte: sqlite3_bind_int(st, idx, member<uint8_t>(buffer, f)); break;
    case FieldType::Short: sqlite3_bind_int(st, idx, member<int16_t>(buffer, f)); break;
    case FieldType::Long: sqlite3_bind_int(st, idx, member<int32_t>(buffer, f)); break;
    // The 64-bit call is needed because an unsigned value above 2147483647 does not fit the signed
    // int of sqlite3_bind_int.
    case FieldType::ULong: sqlite3_bind_int64(st, idx, member<uint32_t>(buffer, f)); break;
    case FieldType::Real: sqlite3_bind_double(st, idx, member<double>(buffer, f)); break;
    case FieldType::Decimal: {
        // A value already at the field's places (every figure a build computes) is its units.
        const Decimal& v = member<Decimal>(buffer, f);
        sqlite3_bind_int64(st, idx, v.scale() == f.places ? v.units() : v.unitsAt(f.places));
        break;
    }
    case FieldType::String:
    case FieldType::CString: {
        const QString& s = member<QString>(buffer, f);
        int n = static_cast<int>(s.size());
        while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
        // Codes and most names are plain ASCII: narrowed into a buffer kept by the thread, with
        // no allocation per value (SQLite copies the text before the call returns).
        thread_local QByteArray scratch;
        const char16_t* c = reinterpret_cast<const char16_t*>(s.constData());
        int i = 0;
        scratch.resize(n);
        char* o = scratch.data();
        for (; i < n && c[i] < 0x80; ++i) o[i] = static_cast<char>(c[i]);
        if (i == n) {
            // ASCII is already valid UTF-8, so the narrowed bytes can be bound as they are. An
            // empty text gets a literal pointer, because SQLite binds NULL for a null pointer and
            // the column is NOT NULL.
            sqlite3_bind_text(st, idx, n ? o : "", n, SQLITE_TRANSIENT);
        } else {
            // A character outside ASCII was met, so the partly filled buffer is dropped and the
            // whole trimmed text is encoded again from its start.
            const QByteArray u = QStringView(s).left(n).toUtf8();
            sqlite3_bind_text(st, idx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        }
        break;
    }
    }
}

void bindKey(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer)
{
    bindKey(st, idx, f, buffer, f.folded);
}

// The flag lets a caller choose between the folded form and the plain one for the same field.
// Folding applies to text only; a number is bound as an ordinary field even when the flag is set.
void bindKey(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer, bool fold)
{
    if (!fold || !f.isText()) {
        bindField(st, idx, f, buffer);
        return;
    }
    // The array is kept for each thread and overwritten by the next key. That is sound because
    // SQLITE_TRANSIENT makes SQLite take its own copy during the bind.
    thread_local QByteArray folded;
    foldText(member<QString>(buffer, f), folded);
    // Bound as a blob, so SQLite compares it byte by byte with the folded column. An empty key
    // must be a zero-length blob: a null pointer would bind NULL, which equals nothing in SQL.
    sqlite3_bind_blob(st, idx, folded.isEmpty() ? "" : folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// Returns the number of parameters bound, so a caller can go on at the next index. With five
// fields, two of them folded, the copies take parameters 6 and 7 and the result is 7.
int bindRecord(sqlite3_stmt* st, const TableDecl& d, const void* buffer)
{
    int idx = 0;
    for (const auto& f : d.fields) bindField(st, ++idx, f, buffer);
    for (const auto& f : d.fields)
        if (f.folded) bindKey(st, ++idx, f, buffer);
    return idx;
}

// Gives the same bytes that bindField stores for a text: trailing blanks cut, then UTF-8. Both
// have to trim alike for a comparison with stored values to hold.
QByteArray storedText(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return QStringView(s).left(n).toUtf8();
}

// Names the columns in exactly the order in which bindRecord fills the parameters. The names are
// already quoted and can go straight into a statement.
QStringList recordColumns(const TableDecl& d)
{
    QStringList cols;
    for (const auto& f : d.fields) cols << quoteIdent(f.label);
    for (const auto& f : d.fields)
        if (f.folded) cols << foldColumn(f);
    return cols;
}

// Tells whether a stored integer can be narrowed to the field without losing anything. For a
// Decimal the value is in units, so the decimal point plays no part.
bool integerFits(const FieldDecl& f, int64_t v)
{
    switch (f.type) {
    case FieldType::Byte: return v >= 0 && v <= 255;
    case FieldType::Short: return v >= -32768 && v <= 32767;
    case FieldType::Long: return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    case FieldType::ULong: return v >= 0 && v <= int64_t(std::numeric_limits<uint32_t>::max());
    case FieldType::Decimal: {
        // Entry n is 10 to the power n, the first value with too many digits. A field of five
        // digits takes -99999 to 99999. The table ends at 18, so 19 digits and more must return
        // before the lookup; an int64_t never has more than 19.
        static constexpr int64_t kLimit[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
                                               100000000LL, 1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL,
                                               10000000000000LL, 100000000000000LL, 1000000000000000LL,
                                               10000000000000000LL, 100000000000000000LL, 1000000000000000000LL};
        const int digits = f.digits();
        if (digits >= 19) return true;
        if (digits <= 0) return v == 0;
        return v > -kLimit[digits] && v < kLimit[digits];
    }
    default: return true;
    }
}

QString fieldRange(const FieldDecl& f)
{
    switch (f.type) {
    case FieldType::Byte: return QStringLiteral("od 0 do 255");
    case FieldType::Short: return QStringLiteral("od -32768 do 32767");
    case FieldType::Long: return QStringLiteral("od -2147483648 do 2147483647");
    case FieldType::ULong: return QStringLiteral("od 0 do 4294967295");
    case FieldType::Decimal: {
        // Builds the largest value as a row of nines: seven digits with two places give 99999.99,
        // and with no places the point is left out too.
        const QString max = QString(f.digits() - f.places, QLatin1Char('9')) +
                            (f.places ? QLatin1Char('.') + QString(f.places, QLatin1Char('9')) : QString());
        return QStringLiteral("od -%1 do %1").arg(max);
    }
    default: return QString();
    }
}

// Words the refusal of a stored value, reading it again from the statement. The statement must
// therefore still stand on the row that was refused.
QString unfitText(const TableDecl& d, const FieldDecl& f, sqlite3_stmt* st, int col)
{
    QString value;
    // The type stored in the row decides how the value is shown, not the declared type, since
    // SQLite lets a column hold values of another type.
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: {
        const int64_t v = sqlite3_column_int64(st, col);
        value = f.type == FieldType::Decimal ? Decimal::fromUnits(v, f.places).toString() : QString::number(v);
        break;
    }
    // Seventeen significant digits are enough to tell any two doubles apart, so a value that lies
    // just off a whole number does not look like one.
    case SQLITE_FLOAT: value = QString::number(sqlite3_column_double(st, col), 'g', 17); break;
    case SQLITE_NULL: value = QStringLiteral("(prazno)"); break;
    default: value = QStringLiteral("\u201E%1\u201C").arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col))).left(40)); break;
    }
    return QStringLiteral("vrednost %1 polja %2 ne staje u polje (%3)").arg(value, d.prefix + QLatin1Char(':') + f.label, fieldRange(f));
}

// Column numbers start at 0 here, unlike the parameters of bindField. When it returns false, this
// field in the buffer is left as it was; fields read earlier keep their new values.
bool readField(sqlite3_stmt* st, int col, const FieldDecl& f, void* buffer)
{
    // A whole number that another tool stored past its field's range (or a value that is no whole
    // number) is not read wrapped: the caller refuses the record, naming the field.
    if (f.type != FieldType::Real && !f.isText() &&
        (sqlite3_column_type(st, col) != SQLITE_INTEGER || !integerFits(f, sqlite3_column_int64(st, col))))
        return false;
    switch (f.type) {
    case FieldType::Byte: member<uint8_t>(buffer, f) = static_cast<uint8_t>(sqlite3_column_int(st, col)); break;
    case FieldType::Short: member<int16_t>(buffer, f) = static_cast<int16_t>(sqlite3_column_int(st, col)); break;
    case FieldType::Long: member<int32_t>(buffer, f) = sqlite3_column_int(st, col); break;
    case FieldType::ULong: member<uint32_t>(buffer, f) = static_cast<uint32_t>(sqlite3_column_int64(st, col)); break;
    case FieldType::Real: member<double>(buffer, f) = sqlite3_column_double(st, col); break;
    case FieldType::Decimal:
        // The stored integer carries no scale of its own. It gets its meaning from f.places, so
        // 1234 reads as 12.34 with two places and as 1.234 with three.
        member<Decimal>(buffer, f) = Decimal::fromUnits(sqlite3_column_int64(st, col), f.places);
        break;
    case FieldType::String:
    case FieldType::CString: {
        decodeText(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col), member<QString>(buffer, f));
        break;
    }
    }
    return true;
}

// Decodes n bytes of UTF-8 into s. A null pointer or a length of zero gives an empty string.
void decodeText(const unsigned char* p, int n, QString& s)
{
    if (!p || n <= 0) {
        s.clear();
        return;
    }
    // Decoded into the string's own storage, so that a record read over and over is refilled
    // without an allocation per text: n bytes never give more than n characters. Only ASCII and
    // the two-byte sequences (every Windows-1250 letter) are decoded here; anything else, a
    // malformed sequence too, goes through Qt's decoder, which gives the same characters.
    if (!s.isDetached() || s.capacity() < n) {
        // Room for a longer value next time, so that a field read over and over grows once.
        QString fresh;
        fresh.reserve(std::max(n, 16));
        s = std::move(fresh);
    }
    // The string is first made as long as the worst case, so that characters can be written
    // straight into it. The check above has made sure of an unshared buffer with enough room.
    if (s.size() != n) s.resize(n);
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    // i counts bytes read and m characters written. They move together through ASCII, and m falls
    // one behind with each two-byte sequence.
    int i = 0, m = 0;
    // Eight ASCII bytes at a time while they last.
    for (; i + 8 <= n; i += 8, m += 8) {
        // Copying into a word avoids an unaligned read. The mask tests the top bit of all eight
        // bytes at once, and a set bit means that at least one is not ASCII.
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
        for (int j = 0; j < 8; ++j) d[m + j] = static_cast<char16_t>(p[i + j]);
    }
    // Takes the tail shorter than eight bytes, and everything from the first block that was not
    // pure ASCII.
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            d[m++] = static_cast<char16_t>(c);
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            // Five bits come from the first byte and six from the second: C4 8D gives 4 * 64 + 13
            // = 269, which is U+010D, č. Lead bytes C0 and C1 are not accepted above, as they
            // could only spell ASCII in an overlong form.
            d[m++] = static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else {
            break;
        }
    }
    // Stopping early means that a sequence was left for Qt's decoder, which starts again from the
    // first byte and replaces what was written so far. Otherwise only the unused end of the string
    // is cut off.
    if (i < n)
        s = QString::fromUtf8(reinterpret_cast<const char*>(p), n);
    else if (m != n)
        s.resize(m);
}

// Returns -1, 0 or 1 for the same field in two buffers, in ascending order. It knows nothing of
// descending key components, so a caller that needs them has to turn the sign.
int compareField(const FieldDecl& f, const void* a, const void* b)
{
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (f.type) {
    case FieldType::Byte: return cmp(member<uint8_t>(a, f), member<uint8_t>(b, f));
    case FieldType::Short: return cmp(member<int16_t>(a, f), member<int16_t>(b, f));
    case FieldType::Long: return cmp(member<int32_t>(a, f), member<int32_t>(b, f));
    case FieldType::ULong: return cmp(member<uint32_t>(a, f), member<uint32_t>(b, f));
    case FieldType::Real: return cmp(member<double>(a, f), member<double>(b, f));
    case FieldType::Decimal:
        // Both sides are brought to the field's places first, so 1.5 and 1.50 count as equal
        // although their scales differ.
        return cmp(member<Decimal>(a, f).unitsAt(f.places), member<Decimal>(b, f).unitsAt(f.places));
    case FieldType::String:
    case FieldType::CString: return cp1250::compareNoCase(member<QString>(a, f), member<QString>(b, f));
    }
    return 0;
}

QString fieldText(const FieldDecl& f, const void* buffer)
{
    switch (f.type) {
    case FieldType::Byte: return QString::number(member<uint8_t>(buffer, f));
    case FieldType::Short: return QString::number(member<int16_t>(buffer, f));
    case FieldType::Long: return QString::number(member<int32_t>(buffer, f));
    case FieldType::ULong: return QString::number(member<uint32_t>(buffer, f));
    // Fifteen digits keep binary noise out of the text: 0.1 prints as 0.1, where 17 digits would
    // give 0.10000000000000001.
    case FieldType::Real: return QString::number(member<double>(buffer, f), 'g', 15);
    case FieldType::Decimal: return member<Decimal>(buffer, f).toString();
    case FieldType::String:
    case FieldType::CString: return cp1250::rtrim(member<QString>(buffer, f));
    }
    return QString();
}

namespace {
// A character the message can show: itself when it can be seen, its code point as well.
QString shownChar(char32_t cp)
{
    // The code is padded to at least four digits, so a tab shows as U+0009, while a longer code
    // such as U+1F600 keeps its five.
    const QString code = QStringLiteral("U+") + QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return QStringLiteral("kontrolni znak %1").arg(code);
    return QStringLiteral("znak \u201E%1\u201C (%2)").arg(QString::fromUcs4(&cp, 1), code);
}

// The first character of `s` that a field may not hold, if any. Control characters have no place in
// a table file's text, except where a field is declared to hold them (NUL still refused); a text
// log keeps whatever bytes it was given.
enum class Controls { Refused, AllButNul, All };
// Returns the first offending character, or nothing when the text can be stored. The choice of
// controls affects only codes below 0x20 and 0x7F; a character that Windows-1250 lacks is refused
// in every mode.
std::optional<char32_t> refusedChar(const QString& s, Controls controls)
{
    const QChar* c = s.constData();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u >= 0x20 && u < 0x7F) continue;
        if (u < 0x20 || u == 0x7F) {
            if (controls == Controls::Refused || (controls == Controls::AllButNul && u == 0)) return u;
            continue;
        }
        // A surrogate pair is reported as one code point, so that the message can show the real
        // character instead of half of it.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode()))
            return QChar::surrogateToUcs4(u, c[i + 1].unicode());
        if (cp1250::fromUnicode(u) < 0) return u;
    }
    return std::nullopt;
}
} // namespace

namespace {
// A value at the field's places fits when its units have no more digits than the field: every
// 64-bit count of units fits 19 digits or more. Others go the long way, through rounding.
bool decimalFits(const Decimal& v, const FieldDecl& f)
{
    // The digit count below is valid only for units at the field's own scale, so a value with
    // another scale, or one that overflowed, must leave here.
    if (v.overflowed() || v.scale() != f.places) return v.fits(f.digits(), f.places);
    if (f.digits() >= 19) return true;
    static constexpr uint64_t kLimit[19] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
                                            100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL,
                                            10000000000000ULL, 100000000000000ULL, 1000000000000000ULL,
                                            10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL};
    // The magnitude is taken in unsigned arithmetic because the lowest 64-bit value has no
    // positive counterpart and negating it as signed would overflow.
    const uint64_t u = v.units() < 0 ? uint64_t(0) - uint64_t(v.units()) : uint64_t(v.units());
    return f.digits() > 0 && u < kLimit[f.digits()];
}
} // namespace

// A quick yes or no without building any text. False for a text field only means that this
// function does not judge texts.
bool numberFits(const FieldDecl& f, const void* buffer)
{
    static const int32_t lastDay = dayNumber(9999, 12, 31);
    // A day has 8640000 hundredths of a second. The limit itself is excluded, so 8639999 is the
    // last valid time, whereas lastDay is a valid date.
    constexpr int32_t dayLength = 24 * 60 * 60 * 100;
    switch (f.type) {
    case FieldType::Long: {
        const int32_t v = member<int32_t>(buffer, f);
        if (f.meaning == FieldMeaning::Date) return v >= 0 && v <= lastDay;
        if (f.meaning == FieldMeaning::Time) return v >= 0 && v < dayLength;
        return true;
    }
    case FieldType::Real: return std::isfinite(member<double>(buffer, f));
    case FieldType::Decimal: return decimalFits(member<Decimal>(buffer, f), f);
    case FieldType::String:
    case FieldType::CString: return false;
    default: return true;   // a byte, short or unsigned long holds nothing its field cannot
    }
}

// Checks fields in declaration order and returns the message for the first one refused. An empty
// string means that the whole record passed.
QString validateBuffer(const TableDecl& d, const void* buffer)
{
    for (const auto& f : d.fields) {
        QString bad = validateField(d, f, buffer);
        if (!bad.isEmpty()) return bad;
    }
    return QString();
}

QString validateField(const TableDecl& d, const FieldDecl& f, const void* buffer)
{
    // Most numbers leave here. The switch below then finds the reason for a refusal, so its limits
    // must match those in numberFits: a value refused there but accepted below would reach the end
    // and count as valid.
    if (!f.isText() && numberFits(f, buffer)) return QString();
    // The label is made only for a value that is refused: this runs for every written value.
    auto label = [&] { return d.prefix + QLatin1Char(':') + f.label; };
    static const int32_t lastDay = dayNumber(9999, 12, 31);
    constexpr int32_t dayLength = 24 * 60 * 60 * 100;
    switch (f.type) {
    case FieldType::Long: {
        const int32_t v = member<int32_t>(buffer, f);
        if (f.meaning == FieldMeaning::Date && (v < 0 || v > lastDay))
            return QStringLiteral("Datum %1 u polju %2 je van dozvoljenog opsega (0 za prazan datum, od 1 do %3).")
                .arg(v).arg(label()).arg(lastDay);
        if (f.meaning == FieldMeaning::Time && (v < 0 || v >= dayLength))
            return QStringLiteral("Vreme %1 u polju %2 je van dozvoljenog opsega (od 0 do %3 stotinki sekunde).")
                .arg(v).arg(label()).arg(dayLength - 1);
        break;
    }
    case FieldType::Real: {
        const double v = member<double>(buffer, f);
        if (!std::isfinite(v))
            return QStringLiteral("Polje %1 nema ispravnu brojnu vrednost.").arg(label());
        break;
    }
    case FieldType::Decimal: {
        const Decimal& v = member<Decimal>(buffer, f);
        if (!decimalFits(v, f)) {
            const QString max = QString(f.digits() - f.places, QLatin1Char('9')) +
                                (f.places ? QLatin1Char('.') + QString(f.places, QLatin1Char('9')) : QString());
            // An overflowed value has no figure to show, so a question mark stands in its place.
            return QStringLiteral("Vrednost %1 polja %2 je van dozvoljenog opsega (od -%3 do %3).")
                .arg(v.overflowed() ? QStringLiteral("?") : v.toString(), label(), max);
        }
        break;
    }
    case FieldType::String:
    case FieldType::CString: {
        const QString& s = member<QString>(buffer, f);
        // The whole text is examined, trailing blanks included, before its length. Surrogate pairs
        // are thus already refused when the characters are counted, and each remaining QChar is
        // one character.
        if (const auto bad = refusedChar(s, d.driver == Driver::Text ? Controls::All
                                                        : (f.controlChars ? Controls::AllButNul : Controls::Refused)))
            return QStringLiteral("Polje %1 sadrži %2 koji se ne može upisati.").arg(label(), shownChar(*bad));
        // Trailing blanks do not count, since they are not stored either: with a limit of 10,
        // "abc" followed by twenty blanks passes.
        qsizetype n = s.size();
        while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
        if (n > f.maxChars())
            return QStringLiteral("Tekst polja %1 je duži od %2 znakova.").arg(label()).arg(f.maxChars());
        break;
    }
    default:
        break;
    }
    return QString();
}

} // namespace odv::store
