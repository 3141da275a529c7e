#pragma once
// Declarations of table files: fields, keys and where the file lives.
//
// A record buffer is a plain C++ struct; a declaration maps each field to a member of it.
// Field sizes and places are those of the stored record layout (a DECIMAL(6, 2) weight, a
// STRING(20) name), so the layout check of a file and the range checks of values follow them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <initializer_list>
#include <QString>
#include <QStringList>

#include "platform/types/decimal.h"

namespace odv::store {

enum class FieldType : uint8_t { Byte, Short, Long, ULong, Real, Decimal, String, CString };

// What a LONG holds, for the range check of its values (stored as a plain LONG all the same).
enum class FieldMeaning : uint8_t { Plain, Date, Time };

struct FieldDecl {
    QString label;         // without the prefix: "BROJ"
    FieldType type = FieldType::Long;
    int size = 4;          // bytes in the stored layout (DECIMAL b, STRING n, CSTRING n)
    int places = 0;        // DECIMAL p
    size_t offset = 0;     // of the member in the record struct
    FieldMeaning meaning = FieldMeaning::Plain;
    // A text field that is a component of a key: the file stores its folded copy beside it, and
    // the key is built on the copy (see keys in store.h).
    bool folded = false;
    // The field may hold control characters (a frame's start character); NUL never.
    bool controlChars = false;

    int digits() const { return 2 * size - 1; }                     // DECIMAL
    int maxChars() const { return type == FieldType::CString ? size - 1 : size; }
    bool isText() const { return type == FieldType::String || type == FieldType::CString; }
};

enum class KeyKind : uint8_t { Primary, Unique, Duplicates };

struct KeyComponent {
    int field = 0;
    bool descending = false;
};

struct KeyDecl {
    QString label;         // without the prefix: "ByBroj"
    std::vector<KeyComponent> components;
    KeyKind kind = KeyKind::Duplicates;
    bool autoNumber = false;
    bool unique() const { return kind != KeyKind::Duplicates; }
};

enum class Driver : uint8_t {
    Native,   // one SQLite file per table
    Text,     // a plain text file, one line per record (one STRING field)
    Odbc,     // a table on a remote SQL server
};

struct TableDecl {
    QString name;          // "Odvage"
    QString prefix;        // "ODV"
    QString fileName;      // "ODVAGE"; empty when every instance gets its own name (work tables)
    QString messageLabel;  // what messages show for %File (defaults to name)
    Driver driver = Driver::Native;
    QString password;      // non-empty: the file is enciphered under this password
    bool denyWrite = false; // opened read/write, deny write
    std::vector<FieldDecl> fields;
    std::vector<KeyDecl> keys;

    // Record buffer handling, filled by TableBuilder.
    size_t recordSize = 0;
    std::function<void*()> create;
    std::function<void(void*)> destroy;
    std::function<void(void*)> clear;
    std::function<void(void*, const void*)> copy;

    int fieldIndex(const QString& label) const;       // with or without prefix, any case; -1 when missing
    int keyIndex(const QString& label) const;
    QString fieldLabel(int i) const { return prefix + QLatin1Char(':') + fields[size_t(i)].label; }
    QString keyLabel(int k) const { return prefix + QLatin1Char(':') + keys[size_t(k)].label; }
    int storedRecordLength() const;                  // sum of the field sizes
    int primaryKey() const;                           // -1 when none
    int autoNumberKey() const;                        // -1 when none
    QString label() const { return messageLabel.isEmpty() ? name : messageLabel; }
};

using TableDeclPtr = std::shared_ptr<const TableDecl>;

// Builds a declaration over the record struct R:
//   auto d = TableBuilder<Kulture>("Kulture", "KUL", "KULTURE")
//       .string("SH_KUL", &Kulture::SH_KUL, 7)
//       .decimal("VLAGA", &Kulture::VLAGA, 3, 2)
//       .key("BySh_Kul", {"SH_KUL"}, KeyKind::Primary)
//       .build();
// Key components are field labels; a leading '-' marks a descending component.
template <class R>
class TableBuilder {
public:
    TableBuilder(const QString& name, const QString& prefix, const QString& fileName)
        : m_decl(std::make_shared<TableDecl>())
    {
        m_decl->name = name;
        m_decl->prefix = prefix;
        m_decl->fileName = fileName;
        m_decl->recordSize = sizeof(R);
        m_decl->create = [] { return static_cast<void*>(new R()); };
        m_decl->destroy = [](void* p) { delete static_cast<R*>(p); };
        m_decl->clear = [](void* p) { *static_cast<R*>(p) = R(); };
        m_decl->copy = [](void* d, const void* s) { *static_cast<R*>(d) = *static_cast<const R*>(s); };
    }

    TableBuilder& byte(const char* label, uint8_t R::*m) { return add(label, FieldType::Byte, 1, 0, off(m)); }
    TableBuilder& shortField(const char* label, int16_t R::*m) { return add(label, FieldType::Short, 2, 0, off(m)); }
    TableBuilder& longField(const char* label, int32_t R::*m) { return add(label, FieldType::Long, 4, 0, off(m)); }
    // A day number (0 for no date) and a time in hundredths of a second since midnight.
    TableBuilder& date(const char* label, int32_t R::*m)
    {
        add(label, FieldType::Long, 4, 0, off(m));
        m_decl->fields.back().meaning = FieldMeaning::Date;
        return *this;
    }
    TableBuilder& time(const char* label, int32_t R::*m)
    {
        add(label, FieldType::Long, 4, 0, off(m));
        m_decl->fields.back().meaning = FieldMeaning::Time;
        return *this;
    }
    TableBuilder& ulong(const char* label, uint32_t R::*m) { return add(label, FieldType::ULong, 4, 0, off(m)); }
    TableBuilder& real(const char* label, double R::*m) { return add(label, FieldType::Real, 8, 0, off(m)); }
    TableBuilder& decimal(const char* label, Decimal R::*m, int bytes, int places)
    {
        return add(label, FieldType::Decimal, bytes, places, off(m));
    }
    TableBuilder& string(const char* label, QString R::*m, int n) { return add(label, FieldType::String, n, 0, off(m)); }
    TableBuilder& cstring(const char* label, QString R::*m, int n) { return add(label, FieldType::CString, n, 0, off(m)); }

    TableBuilder& key(const char* label, std::initializer_list<const char*> components, KeyKind kind,
                      bool autoNumber = false)
    {
        KeyDecl k;
        k.label = QString::fromUtf8(label);
        k.kind = kind;
        k.autoNumber = autoNumber;
        for (const char* c : components) {
            QString s = QString::fromUtf8(c);
            KeyComponent kc;
            if (s.startsWith(QLatin1Char('-'))) {
                kc.descending = true;
                s.remove(0, 1);
            }
            kc.field = m_decl->fieldIndex(s);
            if (kc.field < 0) qFatal("key %s names an unknown field %s", label, c);
            FieldDecl& f = m_decl->fields[size_t(kc.field)];
            if (f.isText()) f.folded = true;
            k.components.push_back(kc);
        }
        m_decl->keys.push_back(std::move(k));
        return *this;
    }
    // The field just added may hold control characters.
    TableBuilder& controlChars()
    {
        m_decl->fields.back().controlChars = true;
        return *this;
    }
    TableBuilder& messageLabel(const QString& l) { m_decl->messageLabel = l; return *this; }
    TableBuilder& driver(Driver d) { m_decl->driver = d; return *this; }
    TableBuilder& password(const QString& p) { m_decl->password = p; return *this; }
    TableBuilder& denyWrite(bool on = true) { m_decl->denyWrite = on; return *this; }

    TableDeclPtr build() { return m_decl; }

private:
    template <class M>
    static size_t off(M R::*m)
    {
        static const R sample{};
        return static_cast<size_t>(reinterpret_cast<const char*>(&(sample.*m)) - reinterpret_cast<const char*>(&sample));
    }
    TableBuilder& add(const char* label, FieldType t, int size, int places, size_t offset)
    {
        FieldDecl f;
        f.label = QString::fromUtf8(label);
        f.type = t;
        f.size = size;
        f.places = places;
        f.offset = offset;
        m_decl->fields.push_back(f);
        return *this;
    }
    std::shared_ptr<TableDecl> m_decl;
};

// Compares one field of two buffers of the same declaration as keys compare (texts without
// letter case and trailing blanks).
int compareField(const FieldDecl& f, const void* a, const void* b);

} // namespace odv::store
