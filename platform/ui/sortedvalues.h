#pragma once
// The sort by values: the (value, position) pairs of every row a list lets through, sorted by
// value, rows with equal values in the order they were read. What a header click on a column that
// no key holds pages through (PageModel::setValueOrder); the pass that reads them and the paging by
// position are in valuesort.cpp.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace odv::ui {

// The values of a sort by values, kept small: a million rows must not cost more memory than the
// list's pages do. Rows with equal values keep the order read: while the positions rise in that
// order (a key numbered as the rows were added), a row's position is its place in that order too
// and is all it keeps beside its value. From the first that does not, each row keeps its ordinal
// (its place in the order read), and the positions are kept by ordinal, 4 bytes each, the rare
// one beyond that range aside. A value of at most 8 bytes (every number, short texts) is kept as those bytes, padded
// with zeros (a text has no zero bytes, so the padding keeps the order). Once a longer text
// comes, every text is kept once in a table of the distinct texts and a row holds its number
// there, replaced by its rank in the sorted texts when the rows are sorted.
class SortedValues {
public:
    void reserve(size_t rows)
    {
        m_reserved = rows;
        if (m_interned) m_ranked.reserve(rows);
        else m_direct.reserve(rows);
    }

    void add(const std::string& value, int64_t position)
    {
        const auto ordinal = uint32_t(m_count++);
        uint32_t low;
        if (m_byPosition && position > m_lastPosition && position < int64_t(kWide)) {
            low = uint32_t(position);
            m_lastPosition = position;
        } else {
            if (m_byPosition) byOrdinal();
            if (position >= 0 && position < int64_t(kWide)) {
                m_positions.push_back(uint32_t(position));
            } else {
                m_positions.push_back(kWide | uint32_t(m_wide.size()));
                m_wide.push_back(position);
            }
            low = ordinal;
        }
        if (!m_interned && value.size() > 8) intern();
        if (m_interned) m_ranked.push_back(uint64_t(idOf(value)) << 32 | low);
        else m_direct.push_back({packed(value), low});
    }

    // Sorts the rows by value, equal values in the order read.
    void finish()
    {
        if (!m_interned) {
            std::sort(m_direct.begin(), m_direct.end(), [](const Direct& a, const Direct& b) {
                return a.value != b.value ? a.value < b.value : a.ordinal < b.ordinal;
            });
            return;
        }
        m_byRank.resize(m_starts.size());
        for (uint32_t i = 0; i < m_byRank.size(); ++i) m_byRank[i] = i;
        std::sort(m_byRank.begin(), m_byRank.end(), [this](uint32_t a, uint32_t b) { return text(a) < text(b); });
        std::vector<uint32_t> rank(m_byRank.size());
        for (uint32_t r = 0; r < m_byRank.size(); ++r) rank[m_byRank[r]] = r;
        for (uint64_t& e : m_ranked) e = uint64_t(rank[e >> 32]) << 32 | (e & 0xffffffffu);
        std::sort(m_ranked.begin(), m_ranked.end());
        // The texts stay for finding a value's place; the table that found them goes.
        m_slots.clear();
        m_slots.shrink_to_fit();
    }

    int64_t size() const { return m_count; }

    // The position of the row at `index` in the sorted order.
    int64_t position(int64_t index) const
    {
        const uint32_t low = m_interned ? uint32_t(m_ranked[size_t(index)] & 0xffffffffu) : m_direct[size_t(index)].ordinal;
        if (m_byPosition) return low;
        const uint32_t p = m_positions[low];
        return p & kWide ? m_wide[p & ~kWide] : int64_t(p);
    }

    // The index of the first row whose value is at or above `value` (`after`: above it).
    int64_t bound(const std::string& value, bool after) const
    {
        if (!m_interned) {
            // Every value kept is at most 8 bytes: one longer than that follows those equal to its
            // first 8 bytes, so it stands after them either way.
            const uint64_t v = packed(value);
            const bool past = after || value.size() > 8;
            auto it = std::partition_point(m_direct.begin(), m_direct.end(),
                                           [&](const Direct& d) { return past ? d.value <= v : d.value < v; });
            return int64_t(it - m_direct.begin());
        }
        const std::string_view v(value);
        auto r = std::partition_point(m_byRank.begin(), m_byRank.end(),
                                      [&](uint32_t id) { return after ? text(id) <= v : text(id) < v; });
        const uint64_t from = uint64_t(r - m_byRank.begin()) << 32;
        return int64_t(std::lower_bound(m_ranked.begin(), m_ranked.end(), from) - m_ranked.begin());
    }

private:
    static constexpr uint32_t kWide = 0x80000000u;
#pragma pack(push, 4)
    struct Direct {
        uint64_t value;
        uint32_t ordinal;   // or the position, while rows keep positions
    };
#pragma pack(pop)
    static_assert(sizeof(Direct) == 12);

    // A position that does not rise: every row read so far gets its ordinal, its position kept by it.
    void byOrdinal()
    {
        m_byPosition = false;
        m_positions.reserve(std::max(m_reserved, size_t(m_count)));
        if (m_interned) {
            for (size_t i = 0; i < m_ranked.size(); ++i) {
                m_positions.push_back(uint32_t(m_ranked[i] & 0xffffffffu));
                m_ranked[i] = (m_ranked[i] & ~uint64_t(0xffffffffu)) | i;
            }
        } else {
            for (size_t i = 0; i < m_direct.size(); ++i) {
                m_positions.push_back(m_direct[i].ordinal);
                m_direct[i].ordinal = uint32_t(i);
            }
        }
    }

    static uint64_t packed(std::string_view v)
    {
        uint64_t x = 0;
        for (size_t i = 0; i < 8; ++i) x = x << 8 | (i < v.size() ? uint8_t(v[i]) : 0u);
        return x;
    }

    std::string_view text(uint32_t id) const
    {
        const uint32_t from = m_starts[id];
        const uint32_t to = id + 1 < m_starts.size() ? m_starts[id + 1] : uint32_t(m_texts.size());
        return std::string_view(m_texts).substr(from, to - from);
    }

    uint32_t idOf(std::string_view v)
    {
        if (m_slots.size() < 2 * (m_starts.size() + 1)) rehash(std::max<size_t>(1024, 2 * m_slots.size()));
        const size_t mask = m_slots.size() - 1;
        for (size_t i = std::hash<std::string_view>{}(v) & mask;; i = (i + 1) & mask) {
            uint32_t& slot = m_slots[i];
            if (slot == kEmpty) {
                slot = uint32_t(m_starts.size());
                m_starts.push_back(uint32_t(m_texts.size()));
                m_texts.append(v);
                return slot;
            }
            if (text(slot) == v) return slot;
        }
    }

    void rehash(size_t count)
    {
        m_slots.assign(count, kEmpty);
        const size_t mask = count - 1;
        for (uint32_t id = 0; id < m_starts.size(); ++id) {
            size_t i = std::hash<std::string_view>{}(text(id)) & mask;
            while (m_slots[i] != kEmpty) i = (i + 1) & mask;
            m_slots[i] = id;
        }
    }

    // From 8-byte values to the table of texts: the values read so far are texts (numbers are
    // never longer than 8 bytes), their padding dropped.
    void intern()
    {
        m_interned = true;
        m_ranked.reserve(std::max(m_direct.capacity(), m_direct.size()));
        for (const Direct& d : m_direct) {
            char bytes[8];
            size_t n = 0;
            for (int i = 0; i < 8; ++i) {
                bytes[i] = char((d.value >> (56 - 8 * i)) & 0xff);
                if (bytes[i]) n = size_t(i) + 1;
            }
            m_ranked.push_back(uint64_t(idOf(std::string_view(bytes, n))) << 32 | d.ordinal);
        }
        m_direct.clear();
        m_direct.shrink_to_fit();
    }

    static constexpr uint32_t kEmpty = 0xffffffffu;
    int64_t m_count = 0;
    size_t m_reserved = 0;
    bool m_byPosition = true;            // rows keep their positions (they rose in the order read)
    int64_t m_lastPosition = 0;
    std::vector<uint32_t> m_positions;   // by ordinal, once rows keep ordinals
    std::vector<int64_t> m_wide;
    bool m_interned = false;
    std::vector<Direct> m_direct;
    std::vector<uint64_t> m_ranked;      // id (rank once sorted) above, ordinal below
    std::string m_texts;                 // the distinct texts, one after another
    std::vector<uint32_t> m_starts;      // where each begins in m_texts
    std::vector<uint32_t> m_slots;       // hash table of ids
    std::vector<uint32_t> m_byRank;      // ids in the order of their texts
};

} // namespace odv::ui
