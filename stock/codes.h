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
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace odv::stock {

// Spreads a key's bits over a hash table's slot numbers (the open-addressing tables below).
inline size_t spreadBits(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
}

class CodeTable {
public:
    // A code as met: `code` is the same for every spelling that compares equal, `spelling` numbers
    // this spelling (a row that stores the code as its own first weighing had it keeps this one).
    struct Id {
        uint32_t code;
        uint32_t spelling;
    };

    // A code as a text (a location asked for, a spelling met the first time).
    Id id(const QString& text)
    {
        const auto it = m_bySpelling.constFind(text);
        if (it != m_bySpelling.constEnd()) return *it;
        const Id out = add(text);
        m_bySpelling.insert(text, out);
        return out;
    }

    // A code as a raw read gives it (its UTF-8 bytes as stored): the same numbers as id() of its
    // text. A code field's bytes (up to fifteen) are looked up packed into two words with their
    // length, without hashing or comparing a text; the text is made only for a spelling met the
    // first time.
    Id id(std::string_view utf8)
    {
        const size_t n = utf8.size();
        if (n > 15) return id(QString::fromUtf8(utf8.data(), qsizetype(n)));
        uint64_t w[2] = {0, 0};
        std::memcpy(w, utf8.data(), n);
        w[1] |= uint64_t(n + 1) << 56;   // never 0, which marks a free slot
        if ((m_used + 1) * 2 > m_slots.size()) grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = spread(w[0], w[1]) & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.w[1] == 0) {
                s = Slot{{w[0], w[1]}, id(QString::fromUtf8(utf8.data(), qsizetype(n)))};
                ++m_used;
                return s.id;
            }
            if (s.w[0] == w[0] && s.w[1] == w[1]) return s.id;
        }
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

    struct Slot {
        uint64_t w[2];
        Id id;
    };
    static size_t spread(uint64_t a, uint64_t b) { return spreadBits(a * 0x9e3779b97f4a7c15ULL ^ b); }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{{0, 0}, {0, 0}});
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.w[1] == 0) continue;
            size_t i = spread(s.w[0], s.w[1]) & mask;
            while (m_slots[i].w[1] != 0) i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;   // spellings of up to fifteen bytes, by their bytes
    size_t m_used = 0;
    QHash<QString, Id> m_bySpelling;
    QHash<QByteArray, uint32_t> m_byFolded;
    std::vector<QString> m_spellings;   // by spelling number
    std::vector<Code> m_codes;          // by code number
};

// The number of a build's group by a key packed from its code numbers, looked up for every
// weighing: open addressing over one array, so a lookup is mostly one memory access rather than a
// walk through a bucket's nodes, and a new group allocates nothing of its own.
class GroupIndex {
public:
    // The number kept for `key`; a new key gets `next`, and `added` says so.
    size_t findOrAdd(uint64_t key, size_t next, bool& added)
    {
        if ((m_used + 1) * 2 > m_slots.size()) grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.index == kEmpty) {
                s = {key, next};
                ++m_used;
                added = true;
                return next;
            }
            if (s.key == key) {
                added = false;
                return s.index;
            }
        }
    }

private:
    struct Slot {
        uint64_t key;
        size_t index;
    };
    static constexpr size_t kEmpty = ~size_t(0);
    static size_t spread(uint64_t k) { return spreadBits(k); }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 256 : old.size() * 2, Slot{0, kEmpty});
        m_used = 0;
        bool added = false;
        for (const Slot& s : old)
            if (s.index != kEmpty) findOrAdd(s.key, s.index, added);
    }
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// A code as the keys compare it, as text (a report's group break on a code).
QString foldCode(const QString& code);

} // namespace odv::stock
