#include "platform/ui/pagemodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "platform/errors/errors.h"
#include "platform/types/cp1250.h"
#include "platform/ui/fieldvalue.h"
#include "platform/ui/progress.h"

namespace odv::ui {

using store::Status;

namespace {

// Bytes of a text key that the span estimate looks at.
constexpr int kSpanBytes = 6;

// A text as a fraction 0..1 of the key order: its first bytes, upper-cased as the keys compare
// them, read as a base-256 fraction.
double textFraction(const QString& s)
{
    const QByteArray b = cp1250::encode(cp1250::rtrim(s));
    double v = 0;
    double scale = 1.0 / 256;
    for (int i = 0; i < kSpanBytes && i < b.size(); ++i) {
        v += cp1250::upper(static_cast<unsigned char>(b[i])) * scale;
        scale /= 256;
    }
    return v;
}

// The inverse: the shortest text at the fraction. Bytes without a character become the next one.
QString textAt(double v)
{
    QByteArray bytes;
    for (int i = 0; i < kSpanBytes; ++i) {
        v *= 256;
        int b = std::clamp(static_cast<int>(std::floor(v)), 0, 255);
        v -= b;
        if (b > 0 && cp1250::toUnicode(static_cast<unsigned char>(b)) == 0) b = std::min(b + 1, 255);
        bytes += static_cast<char>(b);
    }
    while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
    return cp1250::decode(bytes);
}

} // namespace

// The values of a sort by values, kept small: a million rows must not cost more memory than the
// list's pages do. Rows with equal values keep the order read: while the positions rise in that
// order (a key numbered as the rows were added), a row's position is its place in that order too
// and is all it keeps beside its value. From the first that does not, each row keeps its ordinal
// (its place in the order read), and the positions are kept by ordinal, 4 bytes each, the rare
// one beyond that range aside. A value of at most 8 bytes (every number, short texts) is kept as those bytes, padded
// with zeros (a text has no zero bytes, so the padding keeps the order). Once a longer text
// comes, every text is kept once in a table of the distinct texts and a row holds its number
// there, replaced by its rank in the sorted texts when the rows are sorted.
class PageModel::Values {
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

struct PageModel::ValueBuild {
    std::unique_ptr<store::Cursor> cursor;
    std::shared_ptr<Values> values;
    uint64_t number = 0;
    bool sorting = false;   // every value read; being sorted on a worker
};

struct PageModel::Pass {
    std::unique_ptr<store::Cursor> cursor;
    std::function<void()> each;
    std::function<void(Status)> done;
    std::function<void()> afterSlice;
};

PageModel::PageModel(store::Table& table, RowSource& source, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_source(source)
{
}

PageModel::~PageModel() = default;

namespace {
// Whether a slice has had its time: looked at every few rows, as a clock read costs more than a row.
bool sliceOver(const QElapsedTimer& clock, int rows, int budgetMs = PageModel::sliceMs())
{
    return (rows & 63) == 63 && clock.elapsed() >= budgetMs;
}
} // namespace

void PageModel::setColumns(const QStringList& headers, const std::vector<Qt::Alignment>& alignments,
                           const std::vector<Qt::Alignment>& secondLines)
{
    beginResetModel();
    m_headers = headers;
    m_alignments = alignments;
    m_alignments.resize(size_t(headers.size()), Qt::AlignLeft);
    m_secondLines = secondLines;
    if (!m_secondLines.empty()) m_secondLines.resize(size_t(headers.size()), Qt::AlignLeft);
    endResetModel();
}

std::unique_ptr<store::Cursor> PageModel::makeCursor()
{
    auto c = std::make_unique<store::Cursor>(m_table, m_key);
    if (m_range > 0 && m_rangeValues) {
        const auto keep = m_table.saveBuffer();
        m_table.restoreBuffer(m_rangeValues);
        c->setRange(m_range);
        m_table.restoreBuffer(keep);
    }
    return c;
}

void PageModel::setOrder(int key, int rangeComponents, std::shared_ptr<void> rangeValues, bool reversed)
{
    m_reversed = reversed;
    // The values read for a sort by values stay until the next one says whether it can use them.
    m_value = nullptr;
    m_pending = nullptr;
    m_key = key;
    m_range = rangeValues ? rangeComponents : 0;
    m_rangeValues = std::move(rangeValues);
    m_cursor = makeCursor();
    m_going.read = 0;
    m_span = Span{};
    beginResetModel();
    m_rows.clear();
    m_current = -1;
    m_atStart = m_atEnd = true;
    endResetModel();
}

void PageModel::setPageSize(int rows)
{
    m_pageSize = std::max(rows, 1);
}

void PageModel::toStart(store::Cursor& c)
{
    if (m_reversed) c.setEnd();
    else c.setStart();
}

void PageModel::toEnd(store::Cursor& c)
{
    if (m_reversed) c.setStart();
    else c.setEnd();
}

void PageModel::screenful()
{
    // The rows of one page and the one after it that tells whether the list goes on (never more
    // than the session's cursor page): a page of a dozen rows no longer reads and converts a
    // cursor's full page of whole records. Rows with equal keys before a located row, or rows the
    // view turns away, may need more than that: past two screenfuls the cursor reads its full
    // pages again (see step).
    // Any other read through the cursor ends a read still going on (gather).
    ++m_reads;
    const int full = m_table.session().options().cursorPage;
    m_cursor->setPageRows(std::min(m_pageSize + 1, full));
    m_screenfulRows = m_pageSize + 1 < full ? 0 : -1;
}

Status PageModel::step(store::Cursor& c, int dir, const QElapsedTimer* slice, int budgetMs)
{
    // Reversed: the model's forward is the key's backward.
    if (m_reversed) dir = -dir;
    for (int turnedAway = 0;; ++turnedAway) {
        if (slice && turnedAway > 0 && sliceOver(*slice, turnedAway, budgetMs)) return Status::Busy;
        if (&c == m_cursor.get() && m_screenfulRows >= 0 && ++m_screenfulRows > 2 * (m_pageSize + 1)) {
            // A fetch of the rest at once: the rows fetched ahead are read again from the last one given.
            c.setPageRows(m_table.session().options().cursorPage);
            m_screenfulRows = -1;
        }
        const Status s = read([&] { return dir > 0 ? c.next() : c.previous(); });
        if (s != Status::Ok) return s;
        if (m_source.acceptRow()) return Status::Ok;
    }
}

Status PageModel::read(const std::function<Status()>& op)
{
    std::vector<ShownMessage> raised;
    Status s;
    {
        MessageCapture capture;
        s = op();
        if (capture.empty()) return s;
        raised = capture.messages();
    }
    report(raised);
    return s;
}

PageRow PageModel::capture()
{
    PageRow row;
    row.record = m_table.saveBuffer();
    row.position = m_table.position();
    m_source.describeRow(row);
    return row;
}

void PageModel::keepBuffer()
{
    m_before = m_table.saveBuffer();
    m_beforePosition = m_table.position();
}

void PageModel::leaveBuffer()
{
    if (m_current >= 0) {
        restoreCurrent();
    } else if (m_before) {
        m_table.restoreBuffer(m_before);
        m_table.setPosition(m_beforePosition);
    }
    m_before.reset();
}

void PageModel::restoreCurrent()
{
    if (const PageRow* r = currentRow()) {
        m_table.restoreBuffer(r->record);
        m_table.setPosition(r->position);
    }
}

void PageModel::setRows(std::vector<PageRow> rows, int current, bool atStart, bool atEnd)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_current = m_rows.empty() ? -1 : std::clamp(current, 0, static_cast<int>(m_rows.size()) - 1);
    m_atStart = atStart;
    m_atEnd = atEnd;
    endResetModel();
}

void PageModel::setCurrent(int row)
{
    if (m_rows.empty()) return;
    row = std::clamp(row, 0, static_cast<int>(m_rows.size()) - 1);
    const bool changed = row != m_current;
    m_current = row;
    restoreCurrent();
    if (changed) emit currentChanged();
}

bool PageModel::sameKey(const void* a, const void* b) const
{
    const store::TableDecl& d = m_table.decl();
    if (m_key < 0 || m_key >= static_cast<int>(d.keys.size())) return false;
    for (const auto& c : d.keys[size_t(m_key)].components)
        if (store::compareField(d.fields[size_t(c.field)], a, b) != 0) return false;
    return true;
}

void PageModel::loadFirst()
{
    if (m_value) {
        valuedLocate(0, 0);
        return;
    }
    keepBuffer();
    screenful();
    toStart(*m_cursor);
    // The view may turn away most of a long range (an order's few items among its weighings):
    // when a slice's time passes while it does, the rows found so far show and the reading goes
    // on between turns of the event loop, the page filling as rows are found.
    gather(+1, 0, sliceMs(), true, false);
    leaveBuffer();
    emit currentChanged();
}

int PageModel::gather(int dir, size_t wanted, int budgetMs, bool fresh, bool highlight)
{
    const size_t n = size_t(m_pageSize);
    const size_t held = fresh ? 0 : m_rows.size();
    const size_t want = wanted > 0 ? wanted : (held < n ? n - held : 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<PageRow> found;
    bool more = false;
    Status s = Status::Ok;
    while ((s = step(*m_cursor, dir, &clock, budgetMs)) == Status::Ok) {
        if (found.size() == want) {
            more = true;
            break;
        }
        found.push_back(capture());
    }
    const bool busy = s == Status::Busy;
    const int moved = place(dir, std::move(found), !more && !busy, fresh, highlight);
    m_going.read = 0;
    if (busy) {
        goOnLater(dir, wanted > 0 ? wanted - size_t(moved) : 0, true, highlight || wanted > 0);
    } else if (wanted == 0 && m_rows.size() < n && !(dir > 0 ? m_atStart : m_atEnd)) {
        // A page filled to one end with room left (a located row near the end): the rows before
        // it, from the page's other edge.
        goOnLater(-dir, 0, false, false);
    }
    return moved;
}

int PageModel::place(int dir, std::vector<PageRow> found, bool endKnown, bool fresh, bool highlight)
{
    const int moved = static_cast<int>(found.size());
    if (moved == 0 && !fresh) {
        // Nothing more that way: the page stays as it is.
        if (endKnown) (dir > 0 ? m_atEnd : m_atStart) = true;
        return 0;
    }
    const size_t n = size_t(m_pageSize);
    std::vector<PageRow> next;
    if (!fresh) next = std::move(m_rows);
    const bool wasEmpty = next.empty();
    int current = fresh ? -1 : m_current;
    bool atStart = fresh ? dir > 0 : m_atStart;
    bool atEnd = fresh ? dir < 0 : m_atEnd;
    if (dir > 0) {
        for (auto& r : found) next.push_back(std::move(r));
        const size_t drop = next.size() > n ? next.size() - n : 0;
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(drop));
        current -= static_cast<int>(drop);
        atEnd = endKnown;
        if (drop > 0) atStart = false;
    } else {
        std::vector<PageRow> before;
        before.reserve(found.size() + next.size());
        for (size_t i = found.size(); i > 0; --i) before.push_back(std::move(found[i - 1]));
        for (auto& r : next) before.push_back(std::move(r));
        next = std::move(before);
        current += moved;
        const size_t drop = next.size() > n ? next.size() - n : 0;
        next.resize(next.size() - drop);
        atStart = endKnown;
        if (drop > 0) atEnd = false;
    }
    // A new page highlights the first row read (the last of the list when read from its end); a
    // scroll going on highlights the row it went to.
    if (highlight && moved > 0) current = dir > 0 ? static_cast<int>(next.size()) - 1 : 0;
    else if (wasEmpty) current = dir > 0 ? 0 : static_cast<int>(next.size()) - 1;
    setRows(std::move(next), std::max(current, 0), atStart, atEnd);
    return moved;
}

void PageModel::goOnLater(int dir, size_t wanted, bool placed, bool highlight)
{
    m_going.read = m_reads;
    m_going.dir = dir;
    m_going.wanted = wanted;
    m_going.placed = placed;
    m_going.highlight = highlight;
    if (!m_going.due) {
        m_going.due = true;
        QTimer::singleShot(0, this, &PageModel::goOn);
    }
}

void PageModel::goOn()
{
    m_going.due = false;
    // Another read, order or sort has come since: the page is theirs now.
    if (!goingOn() || m_held || m_value || !m_cursor) return;
    keepBuffer();
    const int dir = m_going.dir;
    if (!m_going.placed) {
        // From the page's edge that way (the end of the list when the page is empty).
        screenful();
        m_going.read = m_reads;
        if (m_rows.empty()) {
            if (dir > 0) toStart(*m_cursor);
            else toEnd(*m_cursor);
        } else {
            const PageRow& edge = dir > 0 ? m_rows.back() : m_rows.front();
            m_table.restoreBuffer(edge.record);
            m_table.setPosition(edge.position);
            m_cursor->setFromCurrent();
        }
    }
    const int before = m_current;
    const int moved = gather(dir, m_going.wanted, sliceMs(), false, m_going.highlight);
    leaveBuffer();
    // The highlighted row stays (a page that showed none highlights the first row found), and
    // the view shows the rows added.
    if (moved > 0 || m_current != before) emit currentChanged();
}

void PageModel::loadLast()
{
    if (m_value) {
        keepBuffer();
        if (!buildValues()) {
            whenValuesReady([this] { loadLast(); });
            return;
        }
        m_pending = nullptr;
        bool more = false;
        std::vector<PageRow> b = valuedRows(valueCount(), -1, size_t(m_pageSize), &more);
        std::reverse(b.begin(), b.end());
        const int last = static_cast<int>(b.size()) - 1;
        setRows(std::move(b), last, !more, true);
        leaveBuffer();
        emit currentChanged();
        return;
    }
    keepBuffer();
    screenful();
    toEnd(*m_cursor);
    gather(-1, 0, keyReadMs(), true, false);
    leaveBuffer();
    emit currentChanged();
}

void PageModel::locate(const std::shared_ptr<void>& anchor, int64_t position, int preferredIndex)
{
    if (!anchor) {
        loadFirst();
        return;
    }
    if (m_value) {
        keepBuffer();
        if (!buildValues()) {
            whenValuesReady([this, anchor, position, preferredIndex] { locate(anchor, position, preferredIndex); });
            return;
        }
        valuedLocate(ordinalOf(anchor, position), preferredIndex);
        return;
    }
    keepBuffer();
    const size_t n = size_t(m_pageSize);
    const int pref = std::clamp(preferredIndex, 0, m_pageSize - 1);

    // Forward from the anchor's key values: the wanted row first (rows with an equal key that
    // come before it belong to the backward half), then up to a page after it, plus one more to
    // know whether the table goes on.
    std::vector<PageRow> f;
    bool hitEnd = false;
    m_table.restoreBuffer(anchor);
    screenful();
    m_cursor->setFrom();
    if (position != 0) {
        for (;;) {
            if (step(*m_cursor, +1) != Status::Ok) {
                hitEnd = true;
                break;
            }
            const bool equal = sameKey(m_table.buffer(), anchor.get());
            if (equal && m_table.position() == position) {
                f.clear();
                f.push_back(capture());
                break;
            }
            if (!equal) {
                // The wanted row is gone: the nearest following rows are those read so far.
                if (f.size() <= n) f.push_back(capture());
                break;
            }
            if (f.size() <= n) f.push_back(capture());
        }
    }
    // The rows after it may be few and far between (rows the view turns away): past a key's
    // time, those found show with it and the page fills as more are found (goOn).
    QElapsedTimer clock;
    clock.start();
    while (!hitEnd && f.size() <= n) {
        const Status s = step(*m_cursor, +1, &clock, keyReadMs());
        if (s == Status::Busy) {
            const int current = f.empty() ? -1 : 0;
            setRows(std::move(f), current, false, false);
            goOnLater(+1, 0, true, false);
            leaveBuffer();
            emit currentChanged();
            return;
        }
        if (s != Status::Ok) {
            hitEnd = true;
            break;
        }
        f.push_back(capture());
    }
    const bool moreAfter = f.size() > n;

    // Backward from the first of them (or from the end when nothing follows the anchor).
    std::vector<PageRow> b;
    const size_t needBack = std::max<size_t>(size_t(pref), n - std::min(f.size(), n));
    if (!f.empty()) {
        m_table.restoreBuffer(f.front().record);
        m_table.setPosition(f.front().position);
        m_cursor->setFromCurrent();
    } else {
        toEnd(*m_cursor);
    }
    bool moreBefore = false;
    Status back;
    clock.start();
    while ((back = step(*m_cursor, -1, &clock, keyReadMs())) == Status::Ok) {
        if (b.size() == needBack) {
            moreBefore = true;
            break;
        }
        b.push_back(capture());
    }
    const bool backBusy = back == Status::Busy;
    moreBefore = moreBefore || backBusy;

    size_t nb = std::min(b.size(), size_t(pref));
    const size_t nf = std::min(f.size(), n - nb);
    if (nb + nf < n) nb = std::min(b.size(), n - nf);
    moreBefore = moreBefore || nb < b.size();
    const bool after = moreAfter || nf < f.size();

    std::vector<PageRow> rows;
    rows.reserve(nb + nf);
    for (size_t i = nb; i > 0; --i) rows.push_back(std::move(b[i - 1]));
    for (size_t i = 0; i < nf; ++i) rows.push_back(std::move(f[i]));
    const int current = f.empty() ? static_cast<int>(rows.size()) - 1 : static_cast<int>(nb);
    setRows(std::move(rows), current, !moreBefore, !after);
    // The rows before it are few and far between: the page fills with them as they are found.
    if (backBusy && m_rows.size() < n) goOnLater(-1, 0, true, false);
    leaveBuffer();
    emit currentChanged();
}

void PageModel::reload()
{
    m_span = Span{};
    forgetValues();
    if (m_rows.empty()) {
        loadFirst();
        return;
    }
    const PageRow r = m_rows[size_t(m_current)];
    locate(r.record, r.position, m_current);
}

bool PageModel::trimToPage()
{
    // Every row the list lets through is held: a page of any size shows them as they are. (A
    // list whose view turns away most of a long range, an order's items among its weighings,
    // read the whole range for its first page; it is not read again for a larger window.)
    if (m_atStart && m_atEnd && m_rows.size() <= size_t(m_pageSize)) return true;
    // A page still being filled fills to the new size as it goes on. A read going on past rows
    // cut off for a smaller size would add its rows after a gap: it ends, and keys read on from
    // the page's new edges.
    if (goingOn()) {
        if (m_going.wanted == 0 && m_rows.size() <= size_t(m_pageSize)) return true;
        if (m_rows.size() > size_t(m_pageSize)) m_going.read = 0;
    }
    if (m_rows.empty() || m_current < 0) return false;
    const size_t n = size_t(m_pageSize);
    if (m_rows.size() <= n) return false;
    const size_t start = size_t(m_current - std::min(m_current, m_pageSize - 1));
    if (start + n > m_rows.size()) return false;
    const bool atStart = m_atStart && start == 0;
    const bool atEnd = m_atEnd && start + n == m_rows.size();
    std::vector<PageRow> rows(std::make_move_iterator(m_rows.begin() + ptrdiff_t(start)),
                              std::make_move_iterator(m_rows.begin() + ptrdiff_t(start + n)));
    setRows(std::move(rows), m_current - int(start), atStart, atEnd);
    emit currentChanged();
    return true;
}

int PageModel::scroll(int rows)
{
    if (m_rows.empty() || rows == 0) return 0;
    const int dir = rows > 0 ? +1 : -1;
    if ((dir > 0 && m_atEnd) || (dir < 0 && m_atStart)) return 0;
    const size_t want = size_t(std::abs(rows));
    if (goingOn() && m_going.dir == dir) {
        // A read that way is still looking past rows the view turns away: it goes further for
        // this one (a page still filling fills first), rather than starting again at the edge.
        if (m_going.wanted > 0) m_going.wanted += want;
        return 0;
    }
    keepBuffer();
    const PageRow& edge = dir > 0 ? m_rows.back() : m_rows.front();
    int moved = 0;
    if (m_value) {
        bool more = false;
        std::vector<PageRow> g = valuedRows(dir > 0 ? edge.ordinal + 1 : edge.ordinal, dir, want, &more);
        moved = place(dir, std::move(g), !more, false, false);
    } else {
        m_table.restoreBuffer(edge.record);
        m_table.setPosition(edge.position);
        screenful();
        m_cursor->setFromCurrent();
        moved = gather(dir, want, keyReadMs(), false, false);
    }
    leaveBuffer();
    if (moved > 0) emit currentChanged();
    return moved;
}

void PageModel::putRange(void* record) const
{
    if (!m_rangeValues || m_range <= 0) return;
    const store::TableDecl& d = m_table.decl();
    const auto& comps = d.keys[size_t(m_key)].components;
    for (int i = 0; i < m_range && i < static_cast<int>(comps.size()); ++i) {
        FieldRef(m_table, comps[size_t(i)].field).copy(record, m_rangeValues.get());
    }
}

double PageModel::keyValue(const void* record) const
{
    const store::TableDecl& d = m_table.decl();
    if (m_key < 0 || m_key >= static_cast<int>(d.keys.size())) return NAN;
    const auto& comps = d.keys[size_t(m_key)].components;
    if (m_range >= static_cast<int>(comps.size())) return NAN;
    const FieldRef f(m_table, comps[size_t(m_range)].field);
    return f.isText() ? textFraction(f.text(record)) : f.number(record).toDouble();
}

void PageModel::measureSpan()
{
    m_span = Span{};
    m_span.known = true;
    const auto keep = m_table.saveBuffer();
    const int64_t keepPosition = m_table.position();
    auto c = makeCursor();
    c->setStart();
    if (read([&] { return c->next(); }) == Status::Ok) {
        m_span.first = keyValue(m_table.buffer());
        c->setEnd();
        if (read([&] { return c->previous(); }) == Status::Ok) {
            m_span.last = keyValue(m_table.buffer());
            m_span.valid = std::isfinite(m_span.first) && std::isfinite(m_span.last) && m_span.first != m_span.last;
        }
    }
    m_table.restoreBuffer(keep);
    m_table.setPosition(keepPosition);
}

double PageModel::fraction()
{
    if (m_rows.empty() || m_atStart) return 0;
    if (m_atEnd) return 1;
    if (m_value) return valueCount() > 0 ? std::clamp(double(m_rows.front().ordinal) / double(valueCount()), 0.01, 0.99) : 0;
    if (!m_span.known) measureSpan();
    if (!m_span.valid) return 0.5;
    const double v = keyValue(m_rows.front().record.get());
    if (!std::isfinite(v)) return 0.5;
    const double f = (v - m_span.first) / (m_span.last - m_span.first);
    return std::clamp(m_reversed ? 1 - f : f, 0.01, 0.99);
}

void PageModel::jumpTo(double fraction)
{
    if (fraction <= 0) {
        loadFirst();
        return;
    }
    if (fraction >= 1) {
        loadLast();
        return;
    }
    if (m_value) {
        keepBuffer();
        if (!buildValues()) {
            whenValuesReady([this, fraction] { jumpTo(fraction); });
            return;
        }
        m_pending = nullptr;
        valuedLocate(std::clamp(int64_t(fraction * double(valueCount())), int64_t(0), std::max(valueCount() - 1, int64_t(0))), 0);
        return;
    }
    if (!m_span.known) measureSpan();
    if (!m_span.valid) {
        if (fraction < 0.5) loadFirst();
        else loadLast();
        return;
    }
    const store::TableDecl& d = m_table.decl();
    const FieldRef f(m_table, d.keys[size_t(m_key)].components[size_t(m_range)].field);
    const double target = m_span.first + (m_reversed ? 1 - fraction : fraction) * (m_span.last - m_span.first);
    std::shared_ptr<void> anchor(d.create(), [decl = m_table.declPtr()](void* p) { decl->destroy(p); });
    putRange(anchor.get());
    if (f.isText()) f.setText(anchor.get(), textAt(target));
    else f.setNumber(anchor.get(), Decimal::fromDouble(target, std::max(f.decl().places, 0)));
    locate(anchor, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The sort by values

std::string PageModel::sortKey(double v)
{
    if (!std::isfinite(v)) v = 0;
    if (v == 0) v = 0;  // -0 sorts with 0
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    // Negative numbers: every bit inverted; the others: the sign bit set. The bytes then compare
    // as the numbers do.
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[size_t(i)] = char((bits >> (56 - 8 * i)) & 0xff);
    return out;
}

std::string PageModel::sortKey(const QString& text)
{
    const QByteArray b = cp1250::encode(cp1250::rtrim(text));
    std::string out(size_t(b.size()), '\0');
    for (qsizetype i = 0; i < b.size(); ++i) out[size_t(i)] = char(cp1250::upper(static_cast<unsigned char>(b[i])));
    return out;
}

void PageModel::setValueOrder(std::function<std::string()> value, bool descending, bool sameValues, const QStringList& reads)
{
    m_value = std::move(value);
    m_going.read = 0;
    m_descending = descending;
    if (!sameValues || m_valueReads != reads) dropValues();
    m_valueReads = reads;
    m_pending = nullptr;
    beginResetModel();
    m_rows.clear();
    m_current = -1;
    m_atStart = m_atEnd = true;
    endResetModel();
}

void PageModel::dropValues()
{
    m_values.reset();
    forgetValues();
}

void PageModel::forgetValues()
{
    // A pass still reading would give values of rows as they were: it starts again when needed.
    m_valuesBuilt = false;
    m_build.reset();
}

int64_t PageModel::valueCount() const
{
    return m_values ? m_values->size() : 0;
}

bool PageModel::buildValues()
{
    if (m_valuesBuilt || !m_value) return true;
    // Reads every row the view lets through once, in the key's order; only its value and
    // position stay. The caller restores the buffer.
    if (m_build && m_build->sorting) return false;
    if (!m_build) {
        m_build = std::make_unique<ValueBuild>();
        m_build->number = ++m_builds;
        m_build->cursor = makeCursor();
        // Large pages: a pass over every row, not a screenful.
        m_build->cursor->setPageRows(1024);
        if (!m_valueReads.isEmpty()) m_build->cursor->setProjection(store::Projection(m_table.decl(), m_valueReads));
        toStart(*m_build->cursor);
        m_build->values = std::make_shared<Values>();
        // The whole table, when no range leaves part of it out: the list then never grows.
        if (m_range == 0) m_build->values->reserve(size_t(std::max<int64_t>(m_table.records(), 0)));
    }
    ValueBuild& b = *m_build;
    QElapsedTimer clock;
    clock.start();
    // A slice ends at its count of rows or at its time, whichever comes first: a joined column
    // reads related records for each row, and the program must answer meanwhile.
    for (int n = 0; m_valueSlice == 0 || (n < m_valueSlice && !sliceOver(clock, n)); ++n) {
        const Status s = step(*b.cursor, +1, m_valueSlice == 0 ? nullptr : &clock);
        if (s == Status::Busy) break;
        if (s != Status::Ok) {
            if (m_valueSlice == 0 || b.values->size() < m_sortOnWorkerFrom) {
                b.values->finish();
                m_values = std::move(b.values);
                m_build.reset();
                m_valuesBuilt = true;
                return true;
            }
            // Sorting a year's values takes longer than a slice (a quarter of a second for a
            // book's million texts): the program goes on meanwhile.
            b.sorting = true;
            m_valuesAsync = true;
            sortValues(b.values, b.number);
            return false;
        }
        b.values->add(m_value(), m_table.position());
    }
    m_valuesAsync = true;
    if (!m_continueDue) {
        m_continueDue = true;
        QTimer::singleShot(0, this, &PageModel::continueValues);
    }
    return false;
}

QCoro::Task<> PageModel::sortValues(std::shared_ptr<Values> values, uint64_t build)
{
    QPointer<PageModel> self(this);
    // Named before the await: this compiler destroys a lambda temporary in a co_await operand
    // twice, and its captured values with it.
    auto sort = [values] { values->finish(); };
    co_await runOnWorker(std::move(sort));
    // Dropped when the rows changed or another order was set meanwhile: that build reads again.
    if (!self || !m_build || m_build->number != build) co_return;
    m_values = std::move(m_build->values);
    m_build.reset();
    m_valuesBuilt = true;
    if (!m_continueDue) {
        m_continueDue = true;
        QTimer::singleShot(0, this, &PageModel::continueValues);
    }
}

void PageModel::whenValuesReady(std::function<void()> request)
{
    m_pending = std::move(request);
    leaveBuffer();
}

void PageModel::setHeld(bool held)
{
    m_held = held;
    if (!held && m_pass && !m_passDue) {
        m_passDue = true;
        QTimer::singleShot(0, this, &PageModel::continuePass);
    }
    if (!held && m_valuesAsync && !m_continueDue) {
        m_continueDue = true;
        QTimer::singleShot(0, this, &PageModel::continueValues);
    }
    if (!held && goingOn() && !m_going.due) {
        m_going.due = true;
        QTimer::singleShot(0, this, &PageModel::goOn);
    }
}

void PageModel::continueValues()
{
    m_continueDue = false;
    if (!m_valuesAsync || m_held) return;
    if (m_value && !m_valuesBuilt) {
        keepBuffer();
        const bool ready = buildValues();
        leaveBuffer();
        if (!ready) return;
    }
    // Ready (or no longer wanted): the last page asked for meanwhile, then the list is told.
    m_valuesAsync = false;
    if (auto request = std::exchange(m_pending, nullptr)) request();
    emit valuesReady();
}

int64_t PageModel::valuedAt(int64_t ordinal) const
{
    return m_values->position(m_descending ? valueCount() - 1 - ordinal : ordinal);
}

std::vector<PageRow> PageModel::valuedRows(int64_t ordinal, int dir, size_t count, bool* more)
{
    std::vector<PageRow> out;
    *more = false;
    // The page's rows lie anywhere in the file: fetched one by one, under one lock.
    const store::ReadTogether together(m_table);
    int64_t i = dir > 0 ? ordinal : ordinal - 1;
    for (; i >= 0 && i < valueCount(); i += dir) {
        const int64_t position = valuedAt(i);
        if (read([&] { return m_table.fetch(position); }) != Status::Ok || !m_source.acceptRow()) continue;
        if (out.size() == count) {
            *more = true;
            break;
        }
        PageRow r = capture();
        r.ordinal = i;
        out.push_back(std::move(r));
    }
    return out;
}

int64_t PageModel::ordinalOf(const std::shared_ptr<void>& anchor, int64_t position)
{
    if (position != 0 && m_values) {
        // Where its value stands first: the row is among those of an equal value, unless its
        // record has changed since the values were read. Only then the whole list is searched.
        const auto keep = m_table.saveBuffer();
        const int64_t keepPosition = m_table.position();
        m_table.restoreBuffer(anchor);
        const std::string v = m_value();
        m_table.restoreBuffer(keep);
        m_table.setPosition(keepPosition);
        const int64_t count = valueCount();
        for (int64_t j = m_values->bound(v, false), end = m_values->bound(v, true); j < end; ++j)
            if (m_values->position(j) == position) return m_descending ? count - 1 - j : j;
        for (int64_t i = 0; i < count; ++i)
            if (valuedAt(i) == position) return i;
    }
    // Not listed (yet): where its value stands.
    m_table.restoreBuffer(anchor);
    const std::string v = m_value();
    if (!m_descending) return m_values ? m_values->bound(v, false) : 0;
    // Descending: the first row whose value is at or below it.
    return valueCount() - (m_values ? m_values->bound(v, true) : 0);
}

void PageModel::valuedLocate(int64_t ordinal, int preferredIndex)
{
    if (!m_before) keepBuffer();
    if (!buildValues()) {
        whenValuesReady([this, ordinal, preferredIndex] { valuedLocate(ordinal, preferredIndex); });
        return;
    }
    m_pending = nullptr;
    const size_t n = size_t(m_pageSize);
    const int pref = std::clamp(preferredIndex, 0, m_pageSize - 1);
    // Only the rows the page shows are read (each is a fetch of its own): the row and those after
    // it that fit below the preferred place, then the rows before it that fill the page, then,
    // when the list's start came first, the rest after it.
    const store::ReadTogether together(m_table);
    bool moreAfter = false, moreBefore = false;
    std::vector<PageRow> f = valuedRows(ordinal, +1, n - size_t(pref), &moreAfter);
    std::vector<PageRow> b = valuedRows(ordinal, -1, n - f.size(), &moreBefore);
    if (b.size() + f.size() < n && moreAfter) {
        std::vector<PageRow> rest = valuedRows(f.back().ordinal + 1, +1, n - b.size() - f.size(), &moreAfter);
        for (PageRow& r : rest) f.push_back(std::move(r));
    }
    const size_t nb = b.size();
    std::vector<PageRow> rows;
    rows.reserve(nb + f.size());
    for (size_t i = nb; i > 0; --i) rows.push_back(std::move(b[i - 1]));
    for (PageRow& r : f) rows.push_back(std::move(r));
    const int current = f.empty() ? static_cast<int>(rows.size()) - 1 : static_cast<int>(nb);
    setRows(std::move(rows), current, !moreBefore, !moreAfter);
    leaveBuffer();
    emit currentChanged();
}

void PageModel::redescribe()
{
    if (m_rows.empty()) return;
    keepBuffer();
    for (auto& r : m_rows) {
        m_table.restoreBuffer(r.record);
        m_table.setPosition(r.position);
        r.texts.clear();
        r.icons.clear();
        r.style = RowStyle{};
        m_source.describeRow(r);
    }
    leaveBuffer();
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void PageModel::release()
{
    // A pass still reading its values stops here: its next slice would read a table that may be gone.
    m_build.reset();
    m_pass.reset();
    m_pending = nullptr;
    m_value = nullptr;
    m_valuesAsync = false;
    m_going.read = 0;
    m_cursor.reset();
    m_before.reset();
}

int PageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant PageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const PageRow& r = m_rows[size_t(index.row())];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole: return c < r.texts.size() ? r.texts[c] : QString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue((c < static_cast<int>(m_alignments.size()) ? m_alignments[size_t(c)] : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    case Qt::DecorationRole:
        if (c < static_cast<int>(r.icons.size()) && !r.icons[size_t(c)].isNull()) return r.icons[size_t(c)];
        return {};
    case Qt::ForegroundRole: return r.style.text.isValid() ? QVariant(r.style.text) : QVariant();
    case Qt::BackgroundRole: return r.style.background.isValid() ? QVariant(r.style.background) : QVariant();
    case SelectedTextRole: return r.style.selectedText.isValid() ? QVariant(r.style.selectedText) : QVariant();
    case SelectedBackgroundRole:
        return r.style.selectedBackground.isValid() ? QVariant(r.style.selectedBackground) : QVariant();
    case SecondLineAlignmentRole:
        if (c < static_cast<int>(m_secondLines.size())) return QVariant::fromValue(m_secondLines[size_t(c)] | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant PageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()) return {};
    if (role == Qt::DisplayRole) return m_headers[section];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}


void PageModel::startPass(std::function<void()> each, std::function<void(Status)> done,
                          std::function<void()> afterSlice, const store::Projection* projection)
{
    m_pass = std::make_unique<Pass>();
    m_pass->cursor = makeCursor();
    m_pass->cursor->setPageRows(1024);
    if (projection) m_pass->cursor->setProjection(*projection);
    // Always the key's own direction: a descending sort set meanwhile does not turn the pass round.
    m_pass->cursor->setStart();
    m_pass->each = std::move(each);
    m_pass->done = std::move(done);
    m_pass->afterSlice = std::move(afterSlice);
    if (m_held) {
        m_passDue = false;
        return;
    }
    m_passDue = true;
    continuePass();
}

void PageModel::stopPass()
{
    m_pass.reset();
}

void PageModel::continuePass()
{
    m_passDue = false;
    if (!m_pass || m_held) return;
    Pass* pass = m_pass.get();
    keepBuffer();
    QElapsedTimer clock;
    clock.start();
    Status s = Status::Ok;
    for (int n = 0; !sliceOver(clock, n); ++n) {
        s = read([&] { return pass->cursor->next(); });
        if (s != Status::Ok) break;
        if (m_source.acceptRow()) pass->each();
        if (m_pass.get() != pass) {
            // The row's own work started another pass (or stopped this one).
            leaveBuffer();
            return;
        }
    }
    leaveBuffer();
    if (pass->afterSlice) pass->afterSlice();
    if (m_pass.get() != pass) return;
    if (s == Status::Ok) {
        m_passDue = true;
        QTimer::singleShot(0, this, &PageModel::continuePass);
        return;
    }
    auto done = std::move(pass->done);
    m_pass.reset();
    if (done) done(s == Status::NotFound ? Status::Ok : s);
}

void PageModel::report(const std::vector<ShownMessage>& raised)
{
    for (const ShownMessage& m : raised) {
        if (m.number == 1) {
            if (m_readErrorReported) continue;
            m_readErrorReported = true;
        }
        // Passed on as the table layer would have: to an outer capture, else to the operator
        // (a fatal one, a table not open, still ends the program).
        ErrorManager::instance().route(m);
    }
}

} // namespace odv::ui
