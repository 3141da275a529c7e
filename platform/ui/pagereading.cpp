// The page's reading, a class of its own (PageReader, pagereader.h): the first and the last page,
// a located row, a reload, scrolling and the jump by the scroll bar, each reading only the rows
// its page needs through the list's keyset cursor. A read that the view's filter holds up past its
// time shows the rows found so far and goes on between turns of the event loop (gather, goOn), so
// the program answers meanwhile. In a sort by values the same requests page by position instead
// (valuesort.cpp).

#include "platform/ui/pagereader.h"

#include <algorithm>
#include <cmath>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/types/cp1250.h"
#include "platform/ui/fieldvalue.h"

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

void PageReader::resume()
{
    if (goingOn() && !m_going.due) {
        m_going.due = true;
        QTimer::singleShot(0, &m_model, [this] { goOn(); });
    }
}

void PageReader::toStart(store::Cursor& c)
{
    if (m_model.m_reversed) c.setEnd();
    else c.setStart();
}

void PageReader::toEnd(store::Cursor& c)
{
    if (m_model.m_reversed) c.setStart();
    else c.setEnd();
}

void PageReader::screenful()
{
    // The rows of one page and the one after it that tells whether the list goes on (never more
    // than the session's cursor page): a page of a dozen rows no longer reads and converts a
    // cursor's full page of whole records. Rows with equal keys before a located row, or rows the
    // view turns away, may need more than that: past two screenfuls the cursor reads its full
    // pages again (see step).
    // Any other read through the cursor ends a read still going on (gather).
    ++m_reads;
    const int full = m_model.m_table.session().options().cursorPage;
    m_model.m_cursor->setPageRows(std::min(m_model.m_pageSize + 1, full));
    m_screenfulRows = m_model.m_pageSize + 1 < full ? 0 : -1;
}

Status PageReader::step(store::Cursor& c, int dir, const QElapsedTimer* slice, int budgetMs)
{
    // Reversed: the model's forward is the key's backward.
    if (m_model.m_reversed) dir = -dir;
    for (int turnedAway = 0;; ++turnedAway) {
        if (slice && turnedAway > 0 && PageModel::sliceOver(*slice, turnedAway, budgetMs)) return Status::Busy;
        if (&c == m_model.m_cursor.get() && m_screenfulRows >= 0 && ++m_screenfulRows > 2 * (m_model.m_pageSize + 1)) {
            // A fetch of the rest at once: the rows fetched ahead are read again from the last one given.
            c.setPageRows(m_model.m_table.session().options().cursorPage);
            m_screenfulRows = -1;
        }
        const Status s = m_model.read([&] { return dir > 0 ? c.next() : c.previous(); });
        if (s != Status::Ok) return s;
        if (m_model.m_source.acceptRow()) return Status::Ok;
    }
}

bool PageReader::sameKey(const void* a, const void* b) const
{
    const store::TableDecl& d = m_model.m_table.decl();
    if (m_model.m_key < 0 || m_model.m_key >= static_cast<int>(d.keys.size())) return false;
    for (const auto& c : d.keys[size_t(m_model.m_key)].components)
        if (store::compareField(d.fields[size_t(c.field)], a, b) != 0) return false;
    return true;
}

void PageReader::loadFirst()
{
    if (m_model.m_value) {
        m_model.valuedLocate(0, 0);
        return;
    }
    m_model.keepBuffer();
    screenful();
    toStart(*m_model.m_cursor);
    // The view may turn away most of a long range (an order's few items among its weighings):
    // when a slice's time passes while it does, the rows found so far show and the reading goes
    // on between turns of the event loop, the page filling as rows are found.
    gather(+1, 0, PageModel::sliceMs(), true, false);
    m_model.leaveBuffer();
    emit m_model.currentChanged();
}

int PageReader::gather(int dir, size_t wanted, int budgetMs, bool fresh, bool highlight)
{
    const size_t n = size_t(m_model.m_pageSize);
    const size_t held = fresh ? 0 : m_model.m_rows.size();
    const size_t want = wanted > 0 ? wanted : (held < n ? n - held : 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<PageRow> found;
    bool more = false;
    Status s = Status::Ok;
    while ((s = step(*m_model.m_cursor, dir, &clock, budgetMs)) == Status::Ok) {
        if (found.size() == want) {
            more = true;
            break;
        }
        found.push_back(m_model.capture());
    }
    const bool busy = s == Status::Busy;
    const int moved = place(dir, std::move(found), !more && !busy, fresh, highlight);
    m_going.read = 0;
    if (busy) {
        goOnLater(dir, wanted > 0 ? wanted - size_t(moved) : 0, true, highlight || wanted > 0);
    } else if (wanted == 0 && m_model.m_rows.size() < n && !(dir > 0 ? m_model.m_atStart : m_model.m_atEnd)) {
        // A page filled to one end with room left (a located row near the end): the rows before
        // it, from the page's other edge.
        goOnLater(-dir, 0, false, false);
    }
    return moved;
}

int PageReader::place(int dir, std::vector<PageRow> found, bool endKnown, bool fresh, bool highlight)
{
    const int moved = static_cast<int>(found.size());
    if (moved == 0 && !fresh) {
        // Nothing more that way: the page stays as it is.
        if (endKnown) (dir > 0 ? m_model.m_atEnd : m_model.m_atStart) = true;
        return 0;
    }
    const size_t n = size_t(m_model.m_pageSize);
    std::vector<PageRow> next;
    if (!fresh) next = std::move(m_model.m_rows);
    const bool wasEmpty = next.empty();
    int current = fresh ? -1 : m_model.m_current;
    bool atStart = fresh ? dir > 0 : m_model.m_atStart;
    bool atEnd = fresh ? dir < 0 : m_model.m_atEnd;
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
    m_model.setRows(std::move(next), std::max(current, 0), atStart, atEnd);
    return moved;
}

void PageReader::goOnLater(int dir, size_t wanted, bool placed, bool highlight)
{
    m_going.read = m_reads;
    m_going.dir = dir;
    m_going.wanted = wanted;
    m_going.placed = placed;
    m_going.highlight = highlight;
    if (!m_going.due) {
        m_going.due = true;
        QTimer::singleShot(0, &m_model, [this] { goOn(); });
    }
}

void PageReader::goOn()
{
    m_going.due = false;
    // Another read, order or sort has come since: the page is theirs now.
    if (!goingOn() || m_model.m_held || m_model.m_value || !m_model.m_cursor) return;
    m_model.keepBuffer();
    const int dir = m_going.dir;
    if (!m_going.placed) {
        // From the page's edge that way (the end of the list when the page is empty).
        screenful();
        m_going.read = m_reads;
        if (m_model.m_rows.empty()) {
            if (dir > 0) toStart(*m_model.m_cursor);
            else toEnd(*m_model.m_cursor);
        } else {
            const PageRow& edge = dir > 0 ? m_model.m_rows.back() : m_model.m_rows.front();
            m_model.m_table.restoreBuffer(edge.record);
            m_model.m_table.setPosition(edge.position);
            m_model.m_cursor->setFromCurrent();
        }
    }
    const int before = m_model.m_current;
    const int moved = gather(dir, m_going.wanted, PageModel::sliceMs(), false, m_going.highlight);
    m_model.leaveBuffer();
    // The highlighted row stays (a page that showed none highlights the first row found), and
    // the view shows the rows added.
    if (moved > 0 || m_model.m_current != before) emit m_model.currentChanged();
}

void PageReader::loadLast()
{
    if (m_model.m_value) {
        m_model.keepBuffer();
        if (!m_model.buildValues()) {
            m_model.whenValuesReady([this] { loadLast(); });
            return;
        }
        m_model.m_pending = nullptr;
        bool more = false;
        std::vector<PageRow> b = m_model.valuedRows(m_model.valueCount(), -1, size_t(m_model.m_pageSize), &more);
        std::reverse(b.begin(), b.end());
        const int last = static_cast<int>(b.size()) - 1;
        m_model.setRows(std::move(b), last, !more, true);
        m_model.leaveBuffer();
        emit m_model.currentChanged();
        return;
    }
    m_model.keepBuffer();
    screenful();
    toEnd(*m_model.m_cursor);
    gather(-1, 0, PageModel::keyReadMs(), true, false);
    m_model.leaveBuffer();
    emit m_model.currentChanged();
}

void PageReader::locate(const std::shared_ptr<void>& anchor, int64_t position, int preferredIndex)
{
    if (!anchor) {
        loadFirst();
        return;
    }
    if (m_model.m_value) {
        m_model.keepBuffer();
        if (!m_model.buildValues()) {
            m_model.whenValuesReady(
                [this, anchor, position, preferredIndex] { locate(anchor, position, preferredIndex); });
            return;
        }
        m_model.valuedLocate(m_model.ordinalOf(anchor, position), preferredIndex);
        return;
    }
    m_model.keepBuffer();
    const size_t n = size_t(m_model.m_pageSize);
    const int pref = std::clamp(preferredIndex, 0, m_model.m_pageSize - 1);

    // Forward from the anchor: the wanted row first (rows with an equal key that come before it
    // belong to the backward half), then up to a page after it, plus one more to know whether the
    // table goes on. Among rows with equal keys (every row of an order has the same one) the row
    // number orders them, so the read starts right at the wanted row's place in the key rather
    // than stepping through every equal row before it.
    std::vector<PageRow> f;
    bool hitEnd = false;
    m_model.m_table.restoreBuffer(anchor);
    screenful();
    const store::TableDecl& d = m_model.m_table.decl();
    const bool keyed = m_model.m_key >= 0 && m_model.m_key < static_cast<int>(d.keys.size());
    const bool byRow = position != 0 && keyed && !d.keys[size_t(m_model.m_key)].unique();
    // Just before the wanted row in the direction read: the row numbers of equal keys run
    // backwards in a reversed order.
    const int64_t before = position + (m_model.m_reversed ? 1 : -1);
    if (byRow && before != 0) {
        m_model.m_table.setPosition(before);
        m_model.m_cursor->setFromCurrent();
    } else {
        m_model.m_cursor->setFrom();
    }
    // Rows the view turns away may lie between the anchor and the next row it lets through (a
    // query that matches no row turns away all of them): past a key's time, the rows found show
    // and the page fills as more are found (goOn).
    QElapsedTimer clock;
    clock.start();
    auto goOnAfter = [&] {
        const int current = f.empty() ? -1 : 0;
        m_model.setRows(std::move(f), current, false, false);
        goOnLater(+1, 0, true, false);
        m_model.leaveBuffer();
        emit m_model.currentChanged();
    };
    if (position != 0) {
        for (;;) {
            const Status s = step(*m_model.m_cursor, +1, &clock, PageModel::keyReadMs());
            if (s == Status::Busy) {
                goOnAfter();
                return;
            }
            if (s != Status::Ok) {
                hitEnd = true;
                break;
            }
            const bool equal = sameKey(m_model.m_table.buffer(), anchor.get());
            if (equal && m_model.m_table.position() == position) {
                f.clear();
                f.push_back(m_model.capture());
                break;
            }
            if (!equal || (byRow && before != 0)) {
                // The wanted row is gone (or the view turns it away): the nearest following rows
                // are those read so far.
                if (f.size() <= n) f.push_back(m_model.capture());
                break;
            }
            if (f.size() <= n) f.push_back(m_model.capture());
        }
    }
    while (!hitEnd && f.size() <= n) {
        const Status s = step(*m_model.m_cursor, +1, &clock, PageModel::keyReadMs());
        if (s == Status::Busy) {
            goOnAfter();
            return;
        }
        if (s != Status::Ok) {
            hitEnd = true;
            break;
        }
        f.push_back(m_model.capture());
    }
    const bool moreAfter = f.size() > n;

    // Backward from the first of them (or from the end when nothing follows the anchor).
    std::vector<PageRow> b;
    const size_t needBack = std::max<size_t>(size_t(pref), n - std::min(f.size(), n));
    if (!f.empty()) {
        m_model.m_table.restoreBuffer(f.front().record);
        m_model.m_table.setPosition(f.front().position);
        m_model.m_cursor->setFromCurrent();
    } else {
        toEnd(*m_model.m_cursor);
    }
    bool moreBefore = false;
    Status back;
    // The same clock as the forward half: the two halves together keep to one key's time, so that a
    // view that turns away every row on both sides of the anchor (a query that matches none) still
    // leaves the GUI thread well within a fifth of a second.
    while ((back = step(*m_model.m_cursor, -1, &clock, PageModel::keyReadMs())) == Status::Ok) {
        if (b.size() == needBack) {
            moreBefore = true;
            break;
        }
        b.push_back(m_model.capture());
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
    m_model.setRows(std::move(rows), current, !moreBefore, !after);
    // The rows before it are few and far between: the page fills with them as they are found.
    if (backBusy && m_model.m_rows.size() < n) goOnLater(-1, 0, true, false);
    m_model.leaveBuffer();
    emit m_model.currentChanged();
}

void PageReader::reload()
{
    m_span = Span{};
    m_model.forgetValues();
    if (m_model.m_rows.empty()) {
        loadFirst();
        return;
    }
    const PageRow r = m_model.m_rows[size_t(m_model.m_current)];
    locate(r.record, r.position, m_model.m_current);
}

bool PageReader::trimToPage()
{
    // Every row the list lets through is held: a page of any size shows them as they are. (A
    // list whose view turns away most of a long range, an order's items among its weighings,
    // read the whole range for its first page; it is not read again for a larger window.)
    if (m_model.m_atStart && m_model.m_atEnd && m_model.m_rows.size() <= size_t(m_model.m_pageSize)) return true;
    // A page still being filled fills to the new size as it goes on. A read going on past rows
    // cut off for a smaller size would add its rows after a gap: it ends, and keys read on from
    // the page's new edges.
    if (goingOn()) {
        if (m_going.wanted == 0 && m_model.m_rows.size() <= size_t(m_model.m_pageSize)) return true;
        if (m_model.m_rows.size() > size_t(m_model.m_pageSize)) m_going.read = 0;
    }
    if (m_model.m_rows.empty() || m_model.m_current < 0) return false;
    const size_t n = size_t(m_model.m_pageSize);
    if (m_model.m_rows.size() <= n) return false;
    const size_t start = size_t(m_model.m_current - std::min(m_model.m_current, m_model.m_pageSize - 1));
    if (start + n > m_model.m_rows.size()) return false;
    const bool atStart = m_model.m_atStart && start == 0;
    const bool atEnd = m_model.m_atEnd && start + n == m_model.m_rows.size();
    std::vector<PageRow> rows(std::make_move_iterator(m_model.m_rows.begin() + ptrdiff_t(start)),
                              std::make_move_iterator(m_model.m_rows.begin() + ptrdiff_t(start + n)));
    m_model.setRows(std::move(rows), m_model.m_current - int(start), atStart, atEnd);
    emit m_model.currentChanged();
    return true;
}

int PageReader::scroll(int rows)
{
    if (m_model.m_rows.empty() || rows == 0) return 0;
    const int dir = rows > 0 ? +1 : -1;
    if ((dir > 0 && m_model.m_atEnd) || (dir < 0 && m_model.m_atStart)) return 0;
    const size_t want = size_t(std::abs(rows));
    if (goingOn() && m_going.dir == dir) {
        // A read that way is still looking past rows the view turns away: it goes further for
        // this one (a page still filling fills first), rather than starting again at the edge.
        if (m_going.wanted > 0) m_going.wanted += want;
        return 0;
    }
    m_model.keepBuffer();
    const PageRow& edge = dir > 0 ? m_model.m_rows.back() : m_model.m_rows.front();
    int moved = 0;
    if (m_model.m_value) {
        bool more = false;
        std::vector<PageRow> g = m_model.valuedRows(dir > 0 ? edge.ordinal + 1 : edge.ordinal, dir, want, &more);
        moved = place(dir, std::move(g), !more, false, false);
    } else {
        m_model.m_table.restoreBuffer(edge.record);
        m_model.m_table.setPosition(edge.position);
        screenful();
        m_model.m_cursor->setFromCurrent();
        moved = gather(dir, want, PageModel::keyReadMs(), false, false);
    }
    m_model.leaveBuffer();
    if (moved > 0) emit m_model.currentChanged();
    return moved;
}

void PageReader::putRange(void* record) const
{
    if (!m_model.m_rangeValues || m_model.m_range <= 0) return;
    const store::TableDecl& d = m_model.m_table.decl();
    const auto& comps = d.keys[size_t(m_model.m_key)].components;
    for (int i = 0; i < m_model.m_range && i < static_cast<int>(comps.size()); ++i) {
        FieldRef(m_model.m_table, comps[size_t(i)].field).copy(record, m_model.m_rangeValues.get());
    }
}

double PageReader::keyValue(const void* record) const
{
    const store::TableDecl& d = m_model.m_table.decl();
    if (m_model.m_key < 0 || m_model.m_key >= static_cast<int>(d.keys.size())) return NAN;
    const auto& comps = d.keys[size_t(m_model.m_key)].components;
    if (m_model.m_range >= static_cast<int>(comps.size())) return NAN;
    const FieldRef f(m_model.m_table, comps[size_t(m_model.m_range)].field);
    return f.isText() ? textFraction(f.text(record)) : f.number(record).toDouble();
}

void PageReader::measureSpan()
{
    m_span = Span{};
    m_span.known = true;
    const auto keep = m_model.m_table.saveBuffer();
    const int64_t keepPosition = m_model.m_table.position();
    auto c = m_model.makeCursor();
    c->setStart();
    if (m_model.read([&] { return c->next(); }) == Status::Ok) {
        m_span.first = keyValue(m_model.m_table.buffer());
        c->setEnd();
        if (m_model.read([&] { return c->previous(); }) == Status::Ok) {
            m_span.last = keyValue(m_model.m_table.buffer());
            m_span.valid = std::isfinite(m_span.first) && std::isfinite(m_span.last) && m_span.first != m_span.last;
        }
    }
    m_model.m_table.restoreBuffer(keep);
    m_model.m_table.setPosition(keepPosition);
}

double PageReader::fraction()
{
    if (m_model.m_rows.empty() || m_model.m_atStart) return 0;
    if (m_model.m_atEnd) return 1;
    if (m_model.m_value) {
        const int64_t count = m_model.valueCount();
        return count > 0 ? std::clamp(double(m_model.m_rows.front().ordinal) / double(count), 0.01, 0.99) : 0;
    }
    if (!m_span.known) measureSpan();
    if (!m_span.valid) return 0.5;
    const double v = keyValue(m_model.m_rows.front().record.get());
    if (!std::isfinite(v)) return 0.5;
    const double f = (v - m_span.first) / (m_span.last - m_span.first);
    return std::clamp(m_model.m_reversed ? 1 - f : f, 0.01, 0.99);
}

void PageReader::jumpTo(double fraction)
{
    if (fraction <= 0) {
        loadFirst();
        return;
    }
    if (fraction >= 1) {
        loadLast();
        return;
    }
    if (m_model.m_value) {
        m_model.keepBuffer();
        if (!m_model.buildValues()) {
            m_model.whenValuesReady([this, fraction] { jumpTo(fraction); });
            return;
        }
        m_model.m_pending = nullptr;
        const int64_t count = m_model.valueCount();
        m_model.valuedLocate(std::clamp(int64_t(fraction * double(count)), int64_t(0), std::max(count - 1, int64_t(0))), 0);
        return;
    }
    if (!m_span.known) measureSpan();
    if (!m_span.valid) {
        if (fraction < 0.5) loadFirst();
        else loadLast();
        return;
    }
    const store::TableDecl& d = m_model.m_table.decl();
    const FieldRef f(m_model.m_table, d.keys[size_t(m_model.m_key)].components[size_t(m_model.m_range)].field);
    const double target = m_span.first + (m_model.m_reversed ? 1 - fraction : fraction) * (m_span.last - m_span.first);
    std::shared_ptr<void> anchor(d.create(), [decl = m_model.m_table.declPtr()](void* p) { decl->destroy(p); });
    putRange(anchor.get());
    if (f.isText()) f.setText(anchor.get(), textAt(target));
    else f.setNumber(anchor.get(), Decimal::fromDouble(target, std::max(f.decl().places, 0)));
    locate(anchor, 0, 0);
}

} // namespace odv::ui
