/*
 * Finds fields and keys by scanning the declaration's vectors in order; the first match wins, and
 * -1 means there is none.
 */
#include "platform/store/decl.h"

namespace odv::store {

namespace {
QString withoutPrefix(const QString& label)
{
    // Whatever stands before the first colon is dropped unchecked: "ODV:BROJ" and "BROJ" both give
    // "BROJ".
    const int c = label.indexOf(QLatin1Char(':'));
    return c >= 0 ? label.mid(c + 1) : label;
}
} // namespace

int TableDecl::fieldIndex(const QString& label) const
{
    const QString l = withoutPrefix(label);
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].label.compare(l, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int TableDecl::keyIndex(const QString& label) const
{
    const QString l = withoutPrefix(label);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].label.compare(l, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int TableDecl::storedRecordLength() const
{
    int n = 0;
    // Stored bytes, not the struct's size: a STRING(20) and a 4-byte DECIMAL give 24. Folded
    // copies of key texts are not counted.
    for (const auto& f : fields) n += f.size;
    return n;
}

int TableDecl::primaryKey() const
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].kind == KeyKind::Primary) return static_cast<int>(i);
    return -1;
}

int TableDecl::autoNumberKey() const
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].autoNumber) return static_cast<int>(i);
    return -1;
}

} // namespace odv::store
