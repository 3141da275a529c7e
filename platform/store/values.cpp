#include <cmath>
#include <cstring>

#include "platform/store/internal.h"
#include "platform/types/cp1250.h"

namespace odv::store {

namespace {
int collate(void*, int alen, const void* a, int blen, const void* b)
{
    return cp1250::compareNoCaseUtf8(static_cast<const char*>(a), alen, static_cast<const char*>(b), blen);
}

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

void registerCollation(sqlite3* db)
{
    sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

QString quoteIdent(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString columnSql(const FieldDecl& f)
{
    switch (f.type) {
    case FieldType::Real:
        return quoteIdent(f.label) + QStringLiteral(" REAL NOT NULL DEFAULT 0");
    case FieldType::String:
    case FieldType::CString:
        return quoteIdent(f.label) + QStringLiteral(" TEXT NOT NULL DEFAULT '' COLLATE ") + QLatin1String(kCollation);
    default:
        return quoteIdent(f.label) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
    }
}

QString indexName(const KeyDecl& k)
{
    return quoteIdent(QStringLiteral("key_") + k.label.toUpper());
}

QStringList schemaSql(const TableDecl& d)
{
    QStringList out;
    out << QStringLiteral("CREATE TABLE odv_layout(seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, label TEXT NOT NULL, "
                          "type TEXT NOT NULL, size INTEGER NOT NULL, places INTEGER NOT NULL, detail TEXT NOT NULL)");
    QStringList cols;
    for (const auto& f : d.fields) cols << columnSql(f);
    out << QStringLiteral("CREATE TABLE data(") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (const auto& k : d.keys) {
        QStringList parts;
        for (const auto& c : k.components)
            parts << quoteIdent(d.fields[size_t(c.field)].label) + (c.descending ? QStringLiteral(" DESC") : QString());
        out << QStringLiteral("CREATE %1INDEX %2 ON data(%3)")
                   .arg(k.unique() ? QStringLiteral("UNIQUE ") : QString(), indexName(k), parts.join(QStringLiteral(", ")));
    }
    int seq = 0;
    for (const auto& f : d.fields) {
        out << QStringLiteral("INSERT INTO odv_layout VALUES(%1, 'F', '%2', '%3', %4, %5, '')")
                   .arg(++seq).arg(f.label, QLatin1String(typeName(f.type))).arg(f.size).arg(f.places);
    }
    for (const auto& k : d.keys) {
        QStringList comps;
        for (const auto& c : k.components)
            comps << (c.descending ? QStringLiteral("-") : QString()) + d.fields[size_t(c.field)].label;
        const char* kind = k.kind == KeyKind::Primary ? "PRIMARY" : (k.kind == KeyKind::Unique ? "UNIQUE" : "DUP");
        out << QStringLiteral("INSERT INTO odv_layout VALUES(%1, 'K', '%2', '%3', %4, 0, '%5')")
                   .arg(++seq).arg(k.label, QLatin1String(kind)).arg(k.autoNumber ? 1 : 0).arg(comps.join(QLatin1Char(',')));
    }
    return out;
}

void bindField(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer)
{
    switch (f.type) {
    case FieldType::Byte: sqlite3_bind_int(st, idx, member<uint8_t>(buffer, f)); break;
    case FieldType::Short: sqlite3_bind_int(st, idx, member<int16_t>(buffer, f)); break;
    case FieldType::Long: sqlite3_bind_int(st, idx, member<int32_t>(buffer, f)); break;
    case FieldType::ULong: sqlite3_bind_int64(st, idx, member<uint32_t>(buffer, f)); break;
    case FieldType::Real: sqlite3_bind_double(st, idx, member<double>(buffer, f)); break;
    case FieldType::Decimal:
        sqlite3_bind_int64(st, idx, member<Decimal>(buffer, f).unitsAt(f.places));
        break;
    case FieldType::String:
    case FieldType::CString: {
        const QString& s = member<QString>(buffer, f);
        int n = static_cast<int>(s.size());
        while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
        const QByteArray u = (n == s.size() ? s : s.left(n)).toUtf8();
        sqlite3_bind_text(st, idx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void readField(sqlite3_stmt* st, int col, const FieldDecl& f, void* buffer)
{
    switch (f.type) {
    case FieldType::Byte: member<uint8_t>(buffer, f) = static_cast<uint8_t>(sqlite3_column_int(st, col)); break;
    case FieldType::Short: member<int16_t>(buffer, f) = static_cast<int16_t>(sqlite3_column_int(st, col)); break;
    case FieldType::Long: member<int32_t>(buffer, f) = sqlite3_column_int(st, col); break;
    case FieldType::ULong: member<uint32_t>(buffer, f) = static_cast<uint32_t>(sqlite3_column_int64(st, col)); break;
    case FieldType::Real: member<double>(buffer, f) = sqlite3_column_double(st, col); break;
    case FieldType::Decimal:
        member<Decimal>(buffer, f) = Decimal::fromUnits(sqlite3_column_int64(st, col), f.places);
        break;
    case FieldType::String:
    case FieldType::CString: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        const int n = sqlite3_column_bytes(st, col);
        QString& s = member<QString>(buffer, f);
        if (n == 0) {
            s.clear();
        } else {
            s = QString::fromUtf8(p, n);
        }
        break;
    }
    }
}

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
    case FieldType::Real: return QString::number(member<double>(buffer, f), 'g', 15);
    case FieldType::Decimal: return member<Decimal>(buffer, f).toString();
    case FieldType::String:
    case FieldType::CString: return cp1250::rtrim(member<QString>(buffer, f));
    }
    return QString();
}

QString validateBuffer(const TableDecl& d, const void* buffer)
{
    for (const auto& f : d.fields) {
        const QString label = d.prefix + QLatin1Char(':') + f.label;
        switch (f.type) {
        case FieldType::Real: {
            const double v = member<double>(buffer, f);
            if (!std::isfinite(v))
                return QStringLiteral("Polje %1 nema ispravnu brojnu vrednost.").arg(label);
            break;
        }
        case FieldType::Decimal: {
            const Decimal& v = member<Decimal>(buffer, f);
            if (!v.fits(f.digits(), f.places)) {
                const QString max = QString(f.digits() - f.places, QLatin1Char('9')) +
                                    (f.places ? QLatin1Char('.') + QString(f.places, QLatin1Char('9')) : QString());
                return QStringLiteral("Vrednost %1 polja %2 je van dozvoljenog opsega (od -%3 do %3).")
                    .arg(v.overflowed() ? QStringLiteral("?") : v.toString(), label, max);
            }
            break;
        }
        case FieldType::String:
        case FieldType::CString: {
            const QString s = cp1250::rtrim(member<QString>(buffer, f));
            const QChar bad = cp1250::firstUnencodable(s);
            if (!bad.isNull())
                return QStringLiteral("Polje %1 sadrži znak \u201E%2\u201C koji se ne može upisati.").arg(label, QString(bad));
            if (s.size() > f.maxChars())
                return QStringLiteral("Tekst polja %1 je duži od %2 znakova.").arg(label).arg(f.maxChars());
            break;
        }
        default:
            break;
        }
    }
    return QString();
}

} // namespace odv::store
