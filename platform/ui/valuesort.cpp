// The sort by values, in one place: a header click on a column that no key holds (a joined or
// computed column, or any column descending) reads each row's value once, in slices on turns of
// the event loop, into SortedValues, sorts them (on a worker when many), and pages by position.
// Here are the list's side (the column's value, the fields the pass reads) and the model's (the
// pass, the paging through its order).

#include "platform/ui/pagemodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "platform/types/cp1250.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/lookup.h"
#include "platform/ui/pagereader.h"
#include "platform/ui/progress.h"
#include "platform/ui/sortedvalues.h"

namespace odv::ui {

using store::Status;

// ---------------------------------------------------------------------------------------------
// The list's side: what a row's value is, and what the pass reads of each row

bool ListWindow::sortsByLookup(const Column& c) const
{
    return c.lookupBy.isValid() && c.lookupBy.table == &m_table && c.lookupKey >= 0 && c.field.isValid() &&
           c.field.table != &m_table && !c.sortNumber && !c.text;
}

std::function<std::string()> ListWindow::sortValue(int column, std::shared_ptr<QHash<QString, std::string>> lookups)
{
    if (sortsByLookup(m_columns[size_t(column)])) {
        // Reading the related row as prepareRow would, once per code the pass meets: a year's
        // weighings name a few dozen crops and some thousands of partners.
        return [this, column, lookups] {
            const Column& c = m_columns[size_t(column)];
            const QString code = c.lookupBy.text();
            auto it = lookups->constFind(code);
            if (it != lookups->cend()) return *it;
            store::Table& related = *c.field.table;
            const auto keep = related.saveBuffer();
            const int64_t keepPosition = related.position();
            const FieldRef first(related, related.decl().keys[size_t(c.lookupKey)].components.front().field);
            readRelated(context(), related.declPtr(), c.lookupKey, [&](store::Table&) { first.setText(code); });
            std::string v = c.field.isText() ? PageModel::sortKey(c.field.text()) : PageModel::sortKey(c.field.number().toDouble());
            related.restoreBuffer(keep);
            related.setPosition(keepPosition);
            lookups->insert(code, v);
            return v;
        };
    }
    return [this, column] {
        const Column& c = m_columns[size_t(column)];
        const bool own = c.field.isValid() && c.field.table == &m_table;
        // Joined and computed values need the row's related records, unless the column says
        // which of the row's own fields give it.
        if (!own && !(c.sortNumber && !c.ownReads.isEmpty())) prepareRow();
        if (c.sortNumber) return PageModel::sortKey(c.sortNumber());
        if (c.field.isValid())
            return c.field.isText() ? PageModel::sortKey(c.field.text()) : PageModel::sortKey(c.field.number().toDouble());
        return PageModel::sortKey(c.text ? c.text() : QString());
    };
}

QStringList ListWindow::sortReads(int column)
{
    const Column& c = m_columns[size_t(column)];
    const bool own = c.field.isValid() && c.field.table == &m_table && !c.sortNumber;
    const bool lookedUp = sortsByLookup(c);
    const bool computed = c.sortNumber && !c.ownReads.isEmpty();
    if (!own && !lookedUp && !computed) return {};
    // A query may test any column, of this table or a related one: the fields its test reads, when
    // it gives one (see rowTests); a filtering locator tests its field.
    QStringList reads;
    if (!m_filters.empty()) {
        const RowTests& t = rowTests();
        if (!t.all) return {};
        reads << t.fields;
    }
    const ActiveOrder order = activeOrder();
    if (order.locator == Locator::Filter && !m_locatorText.isEmpty()) {
        if (order.locatorField < 0) return {};
        reads << m_table.decl().fields[size_t(order.locatorField)].label;
    }
    const QStringList filterFields = totalsFields();
    reads << filterFields;
    if (filterFields.isEmpty()) {
        // No fields named for the list's own filter: it reads none only when it is the default one.
        m_filterReadsNothing = false;
        filterRow();
        if (!m_filterReadsNothing) return {};
    }
    if (computed) return reads << c.ownReads;
    // A looked-up column: the code that names its row.
    reads << m_table.decl().fields[size_t(own ? c.field.field : c.lookupBy.field)].label;
    return reads;
}

void ListWindow::showSorting(bool on)
{
    // An empty page for the seconds a long sort reads must not read as an empty list.
    if (!on) {
        m_view->unsetCursor();
        if (m_sorting) m_sorting->hide();
        return;
    }
    m_view->setCursor(Qt::WaitCursor);
    if (!m_sorting) {
        m_sorting = new QLabel(QStringLiteral("SORTIRANJE U TOKU..."), m_view->viewport());
        m_sorting->setObjectName(QStringLiteral("sorting"));
        m_sorting->setAlignment(Qt::AlignCenter);
        m_sorting->setFrameShape(QFrame::StyledPanel);
        m_sorting->setAutoFillBackground(true);
    }
    m_sorting->resize(m_sorting->sizeHint() + QSize(32, 16));
    const QSize room = m_view->viewport()->size();
    m_sorting->move(std::max((room.width() - m_sorting->width()) / 2, 0), std::max((room.height() - m_sorting->height()) / 3, 0));
    m_sorting->show();
    m_sorting->raise();
}

void ListWindow::valuesReady()
{
    showSorting(false);
    afterFill();
    // In the order pressed; a key that starts another long sort holds the ones after it again.
    const std::vector<HeldKey> keys = std::exchange(m_heldKeys, {});
    for (const HeldKey& k : keys) {
        QKeyEvent e(QEvent::KeyPress, k.key, k.modifiers, k.text, k.autoRepeat);
        QCoreApplication::sendEvent(m_view, &e);
    }
}

// ---------------------------------------------------------------------------------------------
// The model's side: the pass over the rows, and paging through its order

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

void PageModel::setValueOrder(std::function<std::string()> value, bool descending, bool sameValues, const QStringList& reads,
                              std::function<void()> passBegins)
{
    m_value = std::move(value);
    m_passBegins = std::move(passBegins);
    m_reader->stop();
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
    // Given up for a key's order while the values were read or sorted on the worker (whose end
    // no longer calls back): the list hears that it waits for no values, and its held keys go on.
    if (m_valuesAsync && !m_value && !m_continueDue) {
        m_continueDue = true;
        QTimer::singleShot(0, this, &PageModel::continueValues);
    }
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
        m_reader->toStart(*m_build->cursor);
        m_build->values = std::make_shared<SortedValues>();
        if (m_passBegins) m_passBegins();
        // The whole table, when no range leaves part of it out: the list then never grows.
        if (m_range == 0) m_build->values->reserve(size_t(std::max<int64_t>(m_table.records(), 0)));
    }
    ValueBuild& b = *m_build;
    QElapsedTimer clock;
    clock.start();
    // A slice ends at its count of rows or at its time, whichever comes first: a joined column
    // reads related records for each row, and the program must answer meanwhile.
    for (int n = 0; m_valueSlice == 0 || (n < m_valueSlice && !sliceOver(clock, n)); ++n) {
        const Status s = m_reader->step(*b.cursor, +1, m_valueSlice == 0 ? nullptr : &clock);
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

QCoro::Task<> PageModel::sortValues(std::shared_ptr<SortedValues> values, uint64_t build)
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

} // namespace odv::ui
