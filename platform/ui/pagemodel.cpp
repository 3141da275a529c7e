/*
 * Serves a Qt view from the page held in m_rows, hands movement through the table to the
 * PageReader, and runs the sliced pass for totals. Reads and row descriptions all go through the
 * table's one record buffer, so an operation that moves it is bracketed by keepBuffer and
 * leaveBuffer. setOrder comes before paging, since it makes the cursor for the chosen key and
 * range. The totals pass has a cursor of its own and goes from slice to slice on zero timers,
 * which setHeld suspends and starts again.
 */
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
#include "platform/ui/pagereader.h"
#include "platform/ui/progress.h"
#include "platform/ui/sortedvalues.h"

namespace odv::ui {

using store::Status;

struct PageModel::Pass {
    std::unique_ptr<store::Cursor> cursor;
    std::function<void()> each;
    std::function<void(Status)> done;
    std::function<void()> afterSlice;
    // The file's change stamp, noted when the pass starts and again at its end: the slices are
    // read on turns of the event loop, holding no lock between them, so another program's commit
    // meanwhile could move a row from what was read to what is still to read (counted twice) or
    // back (missed).
    store::Moment moment;
    // False when the stamp could not be taken; continuePass then ends with Error before reading a
    // row.
    bool noted = false;
};

PageModel::PageModel(store::Table& table, RowSource& source, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_source(source), m_reader(std::make_unique<PageReader>(*this))
{
}

// Defaulted here because the header only declares Pass, PageReader and SortedValues, and
// unique_ptr needs the complete type to delete one.
PageModel::~PageModel() = default;

void PageModel::loadFirst() { m_reader->loadFirst(); }
void PageModel::loadLast() { m_reader->loadLast(); }
void PageModel::locate(const std::shared_ptr<void>& anchor, int64_t position, int preferredIndex)
{
    m_reader->locate(anchor, position, preferredIndex);
}
void PageModel::reload() { m_reader->reload(); }
bool PageModel::trimToPage() { return m_reader->trimToPage(); }
int PageModel::scroll(int rows) { return m_reader->scroll(rows); }
void PageModel::jumpTo(double fraction) { m_reader->jumpTo(fraction); }
double PageModel::fraction() { return m_reader->fraction(); }
bool PageModel::readingOn() const { return m_reader->goingOn(); }

void PageModel::rowsChanged()
{
    m_reader->forgetSpan();
    forgetValues();
}

void PageModel::setColumns(const QStringList& headers, const std::vector<Qt::Alignment>& alignments,
                           const std::vector<Qt::Alignment>& secondLines)
{
    beginResetModel();
    m_headers = headers;
    m_alignments = alignments;
    // Missing alignments are filled with left and surplus ones cut, so there is one per header.
    m_alignments.resize(size_t(headers.size()), Qt::AlignLeft);
    m_secondLines = secondLines;
    // An empty list stays empty, as that is what marks one-line entries.
    if (!m_secondLines.empty()) m_secondLines.resize(size_t(headers.size()), Qt::AlignLeft);
    endResetModel();
}

std::unique_ptr<store::Cursor> PageModel::makeCursor()
{
    auto c = std::make_unique<store::Cursor>(m_table, m_key);
    if (m_range > 0 && m_rangeValues) {
        // setRange is called with the range values standing in the buffer; the caller's record is
        // put back straight after, so making a cursor leaves the buffer as it was.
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
    // A request waiting for sort values was meant for the old order, so it is dropped.
    m_pending = nullptr;
    m_key = key;
    // Must come before the move below, which empties rangeValues. Without values the range is 0,
    // the whole key.
    m_range = rangeValues ? rangeComponents : 0;
    m_rangeValues = std::move(rangeValues);
    // makeCursor reads m_key, m_range and m_rangeValues, so all three are set by now. A running
    // totals pass keeps its own cursor and is not turned to the new order.
    m_cursor = makeCursor();
    m_reader->stop();
    m_reader->forgetSpan();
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

Status PageModel::read(const std::function<Status()>& op)
{
    std::vector<ShownMessage> raised;
    Status s;
    {
        // The capture ends with this block, before report runs; otherwise the messages passed on
        // would land in it again.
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

// There is one saved slot, not a stack: a second call before leaveBuffer replaces the first
// record.
void PageModel::keepBuffer()
{
    m_before = m_table.saveBuffer();
    m_beforePosition = m_table.position();
}

// The highlighted row wins over the saved record, so a page filled in between leaves its own row
// in the buffer.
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
    // With 5 rows a current of 9 becomes 4 and -2 becomes 0; no rows give -1. The buffer is not
    // touched and currentChanged is not emitted here.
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
    // Done even when the row is the same, since the buffer may have moved; and before the signal,
    // so a slot finds the new row in it.
    restoreCurrent();
    if (changed) emit currentChanged();
}

void PageModel::setHeld(bool held)
{
    m_held = held;
    // The due flag keeps a second timer from being queued. A timer that fires while held clears
    // the flag and reads nothing, so letting go queues a new one.
    if (!held && m_pass && !m_passDue) {
        m_passDue = true;
        QTimer::singleShot(0, this, &PageModel::continuePass);
    }
    if (!held && m_valuesAsync && !m_continueDue) {
        m_continueDue = true;
        QTimer::singleShot(0, this, &PageModel::continueValues);
    }
    if (!held) m_reader->resume();
}

void PageModel::redescribe()
{
    if (m_rows.empty()) return;
    keepBuffer();
    for (auto& r : m_rows) {
        m_table.restoreBuffer(r.record);
        m_table.setPosition(r.position);
        // Emptied first, so describeRow starts from a blank row as it does in capture.
        r.texts.clear();
        r.icons.clear();
        r.style = RowStyle{};
        m_source.describeRow(r);
    }
    leaveBuffer();
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The page's rows stay in m_rows; only the reading and the cursors end.
void PageModel::release()
{
    // A pass still reading its values stops here: its next slice would read a table that may be gone.
    m_build.reset();
    m_pass.reset();
    m_pending = nullptr;
    m_value = nullptr;
    m_valuesAsync = false;
    m_reader->stop();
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
    // A row with fewer texts than columns gives an empty cell.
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
    m_passChange.clear();
    Pass* pass = m_pass.get();
    // Noted before the first row is read, so a commit during any slice falls between the two
    // stamps.
    pass->noted = read([&] { return pass->moment.note(m_table) ? Status::Ok : Status::Error; }) == Status::Ok;
    if (m_held) {
        // No timer is queued, and the cleared flag lets setHeld(false) queue the first slice.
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
    // A stamp that could not be noted is a read that failed (said as one): no sums of it.
    Status s = pass->noted ? Status::Ok : Status::Error;
    // sliceOver looks at the clock when n is 63, 127 and so on, so a slice reads at least 63 rows
    // unless the range ends or a read fails. Leaving the loop with Ok means only that the time ran
    // out.
    for (int n = 0; s == Status::Ok && !sliceOver(clock, n); ++n) {
        s = read([&] { return pass->cursor->next(); });
        if (s != Status::Ok) break;
        if (m_source.acceptRow()) pass->each();
        if (m_pass.get() != pass) {
            // The row's own work started another pass (or stopped this one).
            leaveBuffer();
            return;
        }
    }
    // Before afterSlice, which may use the buffer and expects the highlighted row there.
    leaveBuffer();
    if (pass->afterSlice) pass->afterSlice();
    // afterSlice may have stopped or replaced the pass, and then this one must not go on or call
    // done.
    if (m_pass.get() != pass) return;
    if (s == Status::Ok) {
        m_passDue = true;
        QTimer::singleShot(0, this, &PageModel::continuePass);
        return;
    }
    // NotFound is the normal end of the range. Other failures skip the stamp check and reach done
    // as they are.
    if (s == Status::NotFound) {
        // Read to its end: of one moment only when no commit moved the file meanwhile.
        if (read([&] { return pass->moment.note(m_table) ? Status::Ok : Status::Error; }) != Status::Ok) s = Status::Error;
        else if (!pass->moment.held()) {
            s = Status::Changed;
            m_passChange = pass->moment.changedText();
        }
    }
    // Taken out and the pass cleared before the call, so done sees passRunning() false and may
    // start another pass without it being reset here.
    auto done = std::move(pass->done);
    m_pass.reset();
    if (done) done(s == Status::NotFound ? Status::Ok : s);
}

// Raised 1, 7, 1 passes on 1 and 7; a later 1 is held back until newAction clears the flag. Other
// numbers pass every time.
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
