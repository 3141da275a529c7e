#pragma once
// The rows a list shows: one page of the table in the order of one key, read through the keyset
// cursor. Only the page is held, never the table, so a list over a million rows opens as fast
// as one over a hundred. Moving through the table (a row, a page, the first or last page, a
// located value, a fraction of the key's span for the scroll bar) reads only what the new page
// needs. Nothing here counts the table. A sort by values that no key holds is the one exception:
// it reads each row's value once (see setValueOrder), then pages by position.
//
// The cursor reads every row into the table's record buffer; after each operation the buffer
// holds the highlighted row again (record and position), which is what the list leaves for its
// form, or what it held before when the page is empty.

#include <QAbstractTableModel>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/store.h"

namespace odv::ui {

class SortedValues;
class PageReader;

// Colours of one row; invalid colours keep the list's own.
struct RowStyle {
    QColor text;
    QColor background;
    QColor selectedText;
    QColor selectedBackground;
};

struct PageRow {
    std::shared_ptr<void> record;   // the table's record as read
    int64_t position = 0;           // its position in the table file
    int64_t ordinal = -1;           // in a sort by values: the row's place in that order
    QStringList texts;              // per column
    std::vector<QIcon> icons;       // per column; empty when the list shows no icons
    RowStyle style;
};

// What the model asks of the list that shows it, with the row standing in the table's buffer.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Whether the view lets the row through (filters).
    virtual bool acceptRow() = 0;
    // Fills the row's texts, icons and colours.
    virtual void describeRow(PageRow& row) = 0;
};

class PageModel : public QAbstractTableModel {
    Q_OBJECT
    // The page's reading (pagereader.h): it moves the page through the table.
    friend class PageReader;
public:
    // Extra data roles: the colours of the highlighted row.
    static constexpr int SelectedTextRole = Qt::UserRole + 1;
    static constexpr int SelectedBackgroundRole = Qt::UserRole + 2;
    // In entries of two lines: the alignment of the cell's second line.
    static constexpr int SecondLineAlignmentRole = Qt::UserRole + 3;

    PageModel(store::Table& table, RowSource& source, QObject* parent = nullptr);
    ~PageModel() override;

    store::Table& table() { return m_table; }

    // `secondLines`: the alignment of each column's second line in entries of two lines (empty:
    // one-line entries).
    void setColumns(const QStringList& headers, const std::vector<Qt::Alignment>& alignments,
                    const std::vector<Qt::Alignment>& secondLines = {});

    // The order: a key of the table, with a range on its first `rangeComponents` components whose
    // values stand in `rangeValues` (a record of the table). Empties the page.
    // `reversed`: the key's order backwards (a descending sort by a column that leads a key).
    void setOrder(int key, int rangeComponents = 0, std::shared_ptr<void> rangeValues = {}, bool reversed = false);
    bool isReversed() const { return m_reversed; }
    int key() const { return m_key; }
    int rangeComponents() const { return m_range; }
    const std::shared_ptr<void>& rangeValues() const { return m_rangeValues; }
    // A sort by values that no key holds (a column that leads no key, a joined or computed
    // column, or any column descending), set after setOrder. The rows the view lets through in
    // the key's order (with its range) are read once into a list of (value, position) pairs,
    // sorted by value (rows with equal values keep the key's order, reversed when descending);
    // only that list is held, never the records. Pages are then read by position, so moving
    // through the order costs what it costs in a key's order; a jump by the scroll bar is exact.
    // The list is made again on reload() (rows may have changed). `value` runs with the row in
    // the table's buffer and gives its sort value (sortKey).
    // `sameValues`: the values are those of the sort by values set last (the same column in the
    // same key and range, the other direction): the list read then is kept, when still valid.
    // `reads`: the fields (labels) that `value` and the view's filter read, where they read
    // nothing else: the pass then reads only these and the key's from each row. Empty: every field.
    // The pass runs in slices (setValueSlice): a table bigger than one slice is read on later
    // turns of the event loop, so other windows stay live; meanwhile the page is empty,
    // buildingValues() is true, and the page asked for last is filled when the values are
    // ready (valuesReady).
    // `passBegins`: runs as each pass over the rows for the values begins (a cache of the pass's
    // own starts afresh).
    void setValueOrder(std::function<std::string()> value, bool descending, bool sameValues = false,
                       const QStringList& reads = {}, std::function<void()> passBegins = {});
    bool hasValueOrder() const { return bool(m_value); }
    // Lets go of the values read for a sort by values (the list is back in a key's order).
    void dropValues();
    // Whether the values of a sort by values are still being read.
    bool buildingValues() const { return m_valuesAsync; }
    // While held (a window the list called owns the record buffers), no slice is read and
    // nothing is filled; the reading goes on when let go.
    void setHeld(bool held);
    // The rows a sort by values reads per slice (0: all at once).
    void setValueSlice(int rows) { m_valueSlice = std::max(rows, 0); }
    int valueSlice() const { return m_valueSlice; }
    // Values read in slices are sorted on a worker from this many on (fewer: at once).
    void setSortOnWorkerFrom(int64_t values) { m_sortOnWorkerFrom = values; }
    // Sort values that compare as their bytes: a number, or a text folded as the keys fold it.
    static std::string sortKey(double v);
    static std::string sortKey(const QString& text);
    // How many rows a page holds (at least 1). Does not reload.
    void setPageSize(int rows);
    int pageSize() const { return m_pageSize; }

    // The first and the last page. These, locate and scroll read on the GUI thread; when the view
    // turns rows away for longer than a key's time (keyReadMs; a slice for the first page), the
    // rows found so far show and the read goes on between turns of the event loop (readingOn).
    void loadFirst();
    void loadLast();
    // The page holding the row whose key values stand in `anchor` (among rows with equal keys the
    // one at `position`, when it is still there), else the nearest following row, else the last
    // page; that row is highlighted and shown at `preferredIndex` where the rows allow.
    void locate(const std::shared_ptr<void>& anchor, int64_t position, int preferredIndex = 0);
    // Reads the page again from the table (rows may have been added, changed or removed),
    // keeping the highlighted row where it is.
    void reload();
    // After another page size: keeps the rows held that a reload would show (the highlighted
    // row at its place, as far as the new size allows) without reading them again; a list that
    // holds every row it lets through keeps them all. False, and nothing changed, when the rows
    // held do not cover the new page.
    bool trimToPage();
    // Rows may have been added, changed or removed: what the model knows of the whole order (the
    // sort by values, the key's span) is read again when next needed.
    void rowsChanged();
    // Moves the page by up to `rows` rows (negative: up). The highlighted row stays the same row
    // while it is still on the page, else the nearest one. Returns how far it moved (0 at an end,
    // or while a read that way goes on: it then goes further, and highlights the row it reaches).
    int scroll(int rows);
    // Jumps to a fraction (0 first row .. 1 last row) of the key's span; the span is estimated from
    // the key values of the first and last rows, read when first needed.
    void jumpTo(double fraction);
    // Where the page stands in the key's span: 0 at the first page, 1 at the last, in between an
    // estimate from the key values.
    double fraction();

    const std::vector<PageRow>& rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.empty(); }
    bool atStart() const { return m_atStart; }
    bool atEnd() const { return m_atEnd; }
    // Whether a read is still looking for the page's rows past rows the view turns away (its
    // rows are added as they are found, between turns of the event loop).
    bool readingOn() const;
    int current() const { return m_current; }
    const PageRow* currentRow() const { return m_current >= 0 ? &m_rows[size_t(m_current)] : nullptr; }
    // Highlights a row of the page and puts it into the table's buffer.
    void setCurrent(int row);
    // Puts the highlighted row into the table's buffer (record and position).
    void restoreCurrent();
    // Builds the rows' texts again from their records (a column changed, values computed anew).
    void redescribe();

    // Lets go of the table (the list has ended; the context may go before this model does).
    void release();

    // A pass over the whole range for totals, read on turns of the event loop, a slice of at most
    // about sliceMs() at a time, so that a long range never holds up the program: `each` runs for
    // every row the view lets through, with the row in the table's buffer (in the order of the key
    // and range set when the pass starts, whatever order the list is put in meanwhile; with
    // `projection` only those fields and the order key's are read), `afterSlice` after each slice
    // once the buffer holds the highlighted row again, and `done` once with Ok when the range was
    // read to its end, or with the read error that stopped it (reported as a page read's is), so
    // partial sums are never taken for whole ones. The table file's change stamp is noted when the
    // pass starts and when it ends: a pass that another program's commit met between them ends
    // with Changed (nothing said yet; passChange() has the text for the operator), and its rows
    // are not of one moment. The first slice is read at once, so a small range is done before
    // startPass returns. A pass started while another runs replaces it; while the model is held
    // (setHeld) no slice is read.
    void startPass(std::function<void()> each, std::function<void(store::Status)> done,
                   std::function<void()> afterSlice = {}, const store::Projection* projection = nullptr);
    void stopPass();
    // What the last pass that ended Changed would tell the operator: which file changed while read.
    QString passChange() const { return m_passChange; }
    bool passRunning() const { return bool(m_pass); }
    // How long one slice of a pass over the rows (startPass, and the values of a sort by values)
    // may read before the event loop gets its turn.
    static constexpr int sliceMs() { return 30; }
    // How long a key's read (End, Page Down, a located row) may look for its rows before it shows
    // those it found and goes on between turns of the event loop: reads that find their rows end
    // well within it, and only a long run of rows the view turns away takes it.
    static constexpr int keyReadMs() { return 100; }
    // Messages raised by a read made elsewhere (a worker's pass over the rows), reported as a read
    // of the list's own is: message 1 once per action (newAction).
    void report(const std::vector<ShownMessage>& raised);

    // Read errors. The table layer reports each read that fails (message 1), and one thing the
    // operator does may read many times (the page, the totals, the page again when the window
    // takes its size): the model lets the first report through and holds back the others until
    // the list tells it that the operator has done something new. So a damaged file is reported
    // once per action, never once per page read, and never passed over in silence.
    void newAction() { m_readErrorReported = false; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The highlighted row changed (or the page was filled anew).
    void currentChanged();
    // The values of a sort by values that were read in slices are ready, and the page asked for
    // meanwhile is filled.
    void valuesReady();

private:
    std::unique_ptr<store::Cursor> makeCursor();
    // One read of the table, its read-error report let through or held back (newAction).
    store::Status read(const std::function<store::Status()>& op);
    PageRow capture();
    void setRows(std::vector<PageRow> rows, int current, bool atStart, bool atEnd);
    void keepBuffer();           // remembers the buffer before an operation
    void leaveBuffer();          // the highlighted row, or what was there before
    // Whether a slice has had its time: looked at every few rows, as a clock read costs more than a row.
    static bool sliceOver(const QElapsedTimer& clock, int rows, int budgetMs = sliceMs())
    {
        return (rows & 63) == 63 && clock.elapsed() >= budgetMs;
    }
    // The sort by values (valuesort.cpp): a pass over the rows that is still reading their values.
    struct ValueBuild {
        std::unique_ptr<store::Cursor> cursor;
        std::shared_ptr<SortedValues> values;
        uint64_t number = 0;
        bool sorting = false;   // every value read; being sorted on a worker
    };
    // The values read are sorted on a worker; the build ends when they are.
    QCoro::Task<> sortValues(std::shared_ptr<SortedValues> values, uint64_t build);
    // Reads a slice of the rows' values; true when every value is read and sorted. Otherwise the
    // next slice is due on a later turn of the event loop.
    bool buildValues();
    void continueValues();
    // What was asked while the values are read: done when they are ready.
    void whenValuesReady(std::function<void()> request);
    void forgetValues();
    int64_t valueCount() const;
    // The position of the row at `ordinal` in the sort by values.
    int64_t valuedAt(int64_t ordinal) const;
    // Rows from `ordinal` on (forward) or before it (backward), at most `count`; `more` tells
    // whether rows remain beyond them. Rows that are gone or no longer pass are skipped.
    std::vector<PageRow> valuedRows(int64_t ordinal, int dir, size_t count, bool* more);
    int64_t ordinalOf(const std::shared_ptr<void>& anchor, int64_t position);
    void valuedLocate(int64_t ordinal, int preferredIndex);
    struct Pass;
    void continuePass();

    store::Table& m_table;
    RowSource& m_source;
    QStringList m_headers;
    std::vector<Qt::Alignment> m_alignments;
    std::vector<Qt::Alignment> m_secondLines;
    int m_key = 0;
    bool m_reversed = false;
    int m_range = 0;
    std::shared_ptr<void> m_rangeValues;
    std::unique_ptr<store::Cursor> m_cursor;
    int m_pageSize = 20;
    std::vector<PageRow> m_rows;
    int m_current = -1;
    bool m_atStart = true;
    bool m_atEnd = true;
    std::function<std::string()> m_value;
    std::function<void()> m_passBegins;
    bool m_descending = false;
    bool m_valuesBuilt = false;
    std::shared_ptr<SortedValues> m_values;
    QStringList m_valueReads;
    int m_valueSlice = 50000;
    int64_t m_sortOnWorkerFrom = 50000;
    std::unique_ptr<ValueBuild> m_build;
    uint64_t m_builds = 0;      // value builds begun; a sort that ends for an older one is dropped
    std::function<void()> m_pending;
    bool m_continueDue = false;
    bool m_held = false;
    bool m_valuesAsync = false;   // a pass went on past its first slice and valuesReady is due
    bool m_readErrorReported = false;
    std::shared_ptr<void> m_before;
    int64_t m_beforePosition = 0;
    std::unique_ptr<Pass> m_pass;
    bool m_passDue = false;
    QString m_passChange;
    std::unique_ptr<PageReader> m_reader;
};

} // namespace odv::ui
