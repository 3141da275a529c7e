#pragma once
// The codes a build groups its weighings on (crops, partners), numbered once as the keys compare
// them, with the names they carry in their own file.
//
// Codes compare as the tables' keys do: letter case folded, trailing blanks ignored, in the
// keys' order; the folding is the table layer's (store::foldText). Folding a code at every
// weighing, or comparing texts at every step of a lookup, would cost a large build most of its
// time: every distinct spelling is folded once and given a number here, a build groups on the
// numbers (dense, from 0: they index flat arrays), and puts its rows in the keys' order once, when
// it writes them (ranks()).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace odv::stock {

class CodeTable {
public:
    // A code as met: `code` is the same for every spelling that compares equal, `spelling` numbers
    // this spelling (a row that stores the code as its own first weighing had it keeps this one).
    struct Id {
        uint32_t code;
        uint32_t spelling;
    };

    Id id(const QString& text)
    {
        const auto it = m_bySpelling.constFind(text);
        return it != m_bySpelling.constEnd() ? *it : add(text);
    }

    uint32_t size() const { return uint32_t(m_codes.size()); }
    const QString& spelling(uint32_t spelling) const { return m_spellings[spelling]; }
    // The spelling a code was first met in.
    const QString& first(uint32_t code) const { return m_spellings[m_codes[code].first]; }
    const QByteArray& folded(uint32_t code) const { return m_codes[code].folded; }

    // The place of every code in the keys' order.
    std::vector<uint32_t> ranks() const;

    // Names. `lookup` gives the name of a code from its file (blank when it has no row); it is
    // asked once per code, with the spelling the code was first met in (a key lookup folds it
    // anyway). After readNames() every code met so far has its name, which name() then only reads:
    // builds that write on several threads read names from all of them.
    using NameLookup = std::function<QString(const QString& code)>;
    void readNames(const NameLookup& lookup);
    const QString& name(uint32_t code) const { return m_codes[code].name; }

private:
    struct Code {
        QByteArray folded;
        uint32_t first = 0;   // spelling number
        bool named = false;
        QString name;
    };
    Id add(const QString& text);

    QHash<QString, Id> m_bySpelling;
    QHash<QByteArray, uint32_t> m_byFolded;
    std::vector<QString> m_spellings;   // by spelling number
    std::vector<Code> m_codes;          // by code number
};

// A code as the keys compare it, as text (a report's group break on a code).
QString foldCode(const QString& code);

} // namespace odv::stock
