#pragma once
// One field of one table instance's record buffer, read and written whatever its stored type:
// what the list columns, form editors and lookups bind to.

#include <QString>
#include <optional>

#include "platform/store/store.h"
#include "platform/types/decimal.h"
#include "platform/types/picture.h"

namespace odv::ui {

struct FieldRef {
    store::Table* table = nullptr;
    int field = -1;   // index into the declaration's fields (0-based)

    FieldRef() = default;
    FieldRef(store::Table& t, int f) : table(&t), field(f) {}
    // By label, with or without the prefix ("SH_KUL" or "KUL:SH_KUL"); a missing label is a
    // programming error and stops the program at once.
    FieldRef(store::Table& t, const QString& label);

    bool isValid() const { return table && field >= 0; }
    const store::FieldDecl& decl() const { return table->decl().fields[size_t(field)]; }
    QString label() const { return table->decl().fieldLabel(field); }
    bool isText() const { return decl().isText(); }

    // In the table's buffer.
    QString text() const { return text(table->buffer()); }
    Decimal number() const { return number(table->buffer()); }
    void setText(const QString& v) const { setText(table->buffer(), v); }
    // Rounded half away from zero to the field's places (integers: to whole numbers).
    void setNumber(const Decimal& v) const { setNumber(table->buffer(), v); }

    // In any buffer of the same declaration (a row kept by a list, a history copy).
    QString text(const void* record) const;        // texts as stored; numbers as plain digits
    Decimal number(const void* record) const;      // texts: parsed, 0 when not a number
    void setText(void* record, const QString& v) const;
    void setNumber(void* record, const Decimal& v) const;

    // The value through a picture, as a list cell or a display shows it.
    QString format(const Picture& p) const { return format(table->buffer(), p); }
    QString format(const void* record, const Picture& p) const;

    // Reads what an operator typed through the picture into the buffer. False (and nothing
    // written) when the text is not a value of the picture or does not fit the field. A text is
    // composed first (a letter and its combining accent become the one letter, as the file holds
    // it) and its length counted in characters, never in halves of one.
    bool parse(const Picture& p, const QString& typed) const;

    // Copies this field from one record of the declaration into another, exactly.
    void copy(void* to, const void* from) const;

    // Whether a value fits the field's stored range.
    bool fits(const Decimal& v) const;
    // The first character of a text that this text field cannot hold (one outside Windows-1250,
    // a control character), if any: what the table would refuse on the write.
    std::optional<char32_t> unstorableChar(const QString& text) const;
};

// A text as an operator types it, composed (NFC): "C" with a combining caron is "Č".
QString composedText(const QString& typed);
// The characters of a text (a character beyond 16 bits counts once).
qsizetype characterCount(const QString& text);
// A character as a message names it: znak „Ж“ (U+0416), or kontrolni znak U+0009.
QString describeChar(char32_t c);

// Copies a value between two fields (of any tables); texts go as texts, numbers as numbers.
void copyValue(const FieldRef& to, const FieldRef& from);
// Text folded as the keys fold it (Windows-1250 upper case), for "contains" searches.
QString foldCase(const QString& s);

} // namespace odv::ui
