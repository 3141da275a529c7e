#pragma once
// The base of every list window: a table shown a page at a time in the order of the chosen tab,
// with locators, the standard buttons and the requests they send to the list's form, select
// mode (the list as a lookup), view mode, a range and filters, a sort header, row colours,
// totals, and the column layout kept per sort order in "Odvage.INI".
//
// A concrete list is mostly declarations made in its constructor:
//
//   BrowseKulture::BrowseKulture(Context& c) : ListWindow(c, "BrowseKulture", tables().KUL)
//   {
//       setWindowTitle("KULTURE");
//       addSortOrder("&1) Sifra", KUL_BySh_Kul);
//       addSortOrder("&2) Naziv", KUL_ByNaziv);
//       addColumn("Sifra", "SH_KUL", "@s7");
//       addColumn("Cena", "CENA", "@n15.2");
//       setSortHeader(true);
//       setForm<UpdateKulture>();
//   }
//
// plus the hooks its own behaviour needs (filterRow, prepareRow, rowStyle, rowChanged, the totals,
// primeRange, primeRecord). Hooks run with the row standing in the table's record buffer.
//
// Requests: started with 4 the list is a lookup ("&Select" shown and default, opened at the
// buffer's row or the nearest following one, "&Close" answers 2 and puts the buffer back as it
// was); started with 6 it shows no Insert, Change or Delete and never calls a form (answer 2).
// Otherwise "&Close" answers 1.
//
// The record buffers are shared with the windows the list calls. While one of them is open (its
// form, a lookup that form calls, an action of addButton or addMenuItem) the list reads no row:
// whatever happens to it meanwhile (the frame maximising or restoring it, a refresh asked for)
// waits until that window has ended, so the called window's record stays as it left it.
//
// Beyond the standard buttons a list may have its own pop-up menu items (addMenuItem), a totals
// row under its columns (addColumnTotal) and entries of two lines (setRowLines); see below.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <atomic>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/types/datetime.h"
#include "platform/types/picture.h"
#include "platform/ui/fieldvalue.h"
#include "platform/ui/pagemodel.h"
#include "platform/ui/window.h"

class QDialog;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class QTabBar;
class QTableView;
class QVBoxLayout;
class QHBoxLayout;
class QKeyEvent;
class QWheelEvent;

namespace odv::ui {

enum class Locator {
    None,
    Incremental,  // typed characters build a search text; the first row at or after it
    Step,         // one typed character is the value; the first row at or after it
    Filter,       // the typed text limits the list to the rows whose field contains it
    Date,         // typed characters form a date (typedDay) on a date field; the first row on
                  // that day or the next day that has one. Only digits and separators are typed
                  // into it, Backspace takes back one, any other key ends the typing and does
                  // what it does; a list filled again starts it afresh. A header sort by the
                  // same field, ascending, keeps it.
};

// The day a date typed into a date locator names: day, day.month or day.month.year with any of
// . / - , or a blank between the parts, or the digits alone as ddmmyy or ddmmyyyy; the month
// and year left out are those of `base` (today when 0). None while the text names no day yet
// ("0", "15.0", "15.06.2") or names none ("31.13"). A day past the month's end (31 April) is
// the first day after it, as "at or after" reads.
std::optional<DayNumber> typedDay(const QString& typed, DayNumber base);

struct SortOrder {
    QString tab;                    // "&1) Sifra"
    int key = 0;
    Locator locator = Locator::Incremental;
    int locatorField = -1;          // a field of the table; -1: the first key component after the range
    int range = 0;                  // leading key components held to the range values (primeRange)
    bool locatorEntry = false;      // an entry on the tab shows the locator text (a filter locator takes typing there too)
    QWidget* page = nullptr;        // the tab's own area above the list, for controls of the tab

    SortOrder& withRange(int components) { range = components; return *this; }
    SortOrder& withLocatorField(int field) { locatorField = field; return *this; }
    SortOrder& withLocatorEntry(bool on = true) { locatorEntry = on; return *this; }
};

struct Column {
    QString header;
    QString group;                          // a common heading over neighbouring columns
    FieldRef field;                         // a field of any table of the context, or
    std::function<QString()> text;          // a text computed for the row
    Picture picture;
    Qt::Alignment alignment = Qt::AlignLeft;
    std::function<QIcon()> icon;            // an icon for the row, if any
    int width = 0;                          // designed width; 0: from the picture and header
    std::function<double()> sortNumber;     // a computed column that sorts as a number
    FieldRef lookupBy;                      // a looked-up column: the list's own field naming its row,
    int lookupKey = -1;                     // and the key of `field`'s table that row is read by
    QStringList ownReads;                   // a computed column's sort value: these own fields alone

    Column& inGroup(const QString& g) { group = g; return *this; }
    // A header click sorts a computed column by this number instead of by its text. With `reads`
    // the number comes from those fields of the list's own table alone, as the row's record
    // holds them (never from what prepareRow leaves): a sort's pass then reads only them and
    // prepares no row.
    Column& sortedAsNumber(std::function<double()> n, QStringList reads = {})
    {
        sortNumber = std::move(n);
        ownReads = std::move(reads);
        return *this;
    }
    Column& withIcon(std::function<QIcon()> i) { icon = std::move(i); return *this; }
    Column& withWidth(int w) { width = w; return *this; }
    // A column of a related table whose row prepareRow reads by the table's key `key`, its first
    // field set to the list's own field `mine` (no such row: the column shows blank, as
    // readRelated leaves it). A sort by the column then reads that row once per distinct code
    // rather than preparing every row, and a query on it is tested on the totals' worker too.
    Column& lookedUpBy(const FieldRef& mine, int key)
    {
        lookupBy = mine;
        lookupKey = key;
        return *this;
    }
};

// Totals a list reads on a worker thread (ListWindow::workerTotals): the fields of the list's own
// table they read, the figures each row is added to, and what shows the sums. A large table's
// range is read in parts at once, each on a thread of its own (Cursor::setShare) with figures of
// its own; once every part has read all its rows, the parts' figures are added up and `show`
// gets the sum on the GUI thread. Made with of<Sums>() from figures of a copyable type that has
//   void add(const store::RawRow& row);   // a row of the range, the list's own filter folded in
//   Sums& operator+=(const Sums& other);   // another part's figures
// where field i of the RawRow is fields[i] (no record is made, no text converted). `add` runs on
// a worker, on its own part's copy, and touches nothing of the list, its context or its buffers;
// the figures given to of() are those of no row (every part starts from a copy of them) and may
// carry what `add` needs to know (a period, the list's declarations), copied before it starts.
struct WorkerTotals {
    // One part's figures.
    class Part {
    public:
        virtual ~Part() = default;
        virtual void add(const store::RawRow& row) = 0;
        // Adds another part's figures (of the same WorkerTotals) to these.
        virtual void merge(const Part& other) = 0;
    };
    QStringList fields;
    std::function<std::unique_ptr<Part>()> makePart;   // figures of no row
    std::function<void(const Part& sum)> show;

    template <class Sums>
    static WorkerTotals of(QStringList fields, Sums none, std::function<void(const Sums&)> show)
    {
        struct Figures final : Part {
            explicit Figures(const Sums& s) : sums(s) {}
            void add(const store::RawRow& row) override { sums.add(row); }
            void merge(const Part& other) override { sums += static_cast<const Figures&>(other).sums; }
            Sums sums;
        };
        WorkerTotals w;
        w.fields = std::move(fields);
        w.makePart = [none = std::move(none)] { return std::make_unique<Figures>(none); };
        w.show = [show = std::move(show)](const Part& sum) { show(static_cast<const Figures&>(sum).sums); };
        return w;
    }
};

// A filter's row test as the totals' worker runs it (ListWindow::setFilter), so that a list
// narrowed by a query totals off the GUI thread as the plain list does. `make` runs on the worker
// with its own session and the list's table there, whose buffer holds the row (`fields` read, and
// the order key's); it gives the test, which reads whatever else it needs (a related row) from that
// session and touches nothing of the list, its context or its buffers. Copied before it starts.
struct WorkerFilter {
    QStringList fields;   // of the list's own table
    std::function<std::function<bool()>(store::Session& session, store::Table& table)> make;
    explicit operator bool() const { return bool(make); }
};

class ListWindow : public ProcedureWindow, private RowSource {
    Q_OBJECT
public:
    enum Button { SelectButton, ViewButton, InsertButton, ChangeButton, DeleteButton, CloseButton, HelpButton };
    using WindowFactory = std::function<ProcedureWindow*(Context&)>;

    ListWindow(Context& context, const QString& procedureName, const store::TableDeclPtr& table);
    ~ListWindow() override;

    store::Table& table() { return m_table; }
    bool isSelectMode() const { return request() == SelectRecord; }
    bool isViewMode() const { return request() == ViewRecord; }

    // ---- Declarations (constructor) ----------------------------------------------------------
    SortOrder& addSortOrder(const QString& tab, int key, Locator locator = Locator::Incremental);
    // A field of the list's table, or of another table of the context (read in prepareRow).
    Column& addColumn(const QString& header, const QString& field, const QString& picture, Qt::Alignment a = {});
    Column& addColumn(const QString& header, const FieldRef& field, const QString& picture, Qt::Alignment a = {});
    Column& addColumn(const QString& header, std::function<QString()> text, Qt::Alignment a = Qt::AlignLeft);
    // Another table the list reads (joins): opened with the list, closed at its end.
    void useTable(const store::TableDeclPtr& decl);
    // The form the buttons call; without one Insert, Change and Delete are hidden.
    void setForm(WindowFactory form) { m_form = std::move(form); }
    template <class F>
    void setForm() { setForm([](Context& c) -> ProcedureWindow* { return new F(c); }); }
    void setSortHeader(bool on) { m_sortHeader = on; }
    // View, Change and Delete are disabled while the list is empty ("&Select" always is).
    void setButtonsNeedRow(bool on) { m_buttonsNeedRow = on; }
    void setButtonVisible(Button b, bool visible);
    // With false the standard buttons are kept out of sight but stay in force: the list is worked
    // with the keys (Insert, Delete, Ctrl+Enter, Shift+Enter), a double click, its pop-up menu and
    // the frame's toolbar, and is closed from its title bar.
    void setButtonsShown(bool shown);
    // A standard button's action applies to this list (it may still be disabled: no row, a
    // window called meanwhile), whether or not the button is in sight.
    bool isAvailable(Button b) const;
    // Totals: a pass over every row the view lets through, once per range, filter and query: when
    // the list opens, when it is refreshed (a form saved, a query set), when the tab, a filter or
    // a filtering locator's text changes; never for a new sort order, which shows the same rows.
    // The pass never holds up the program: a list that declares its totals (workerTotals) has
    // them read on a worker thread over connections of its own, narrowed by a filtering locator
    // and by the filters that give their test for it (setFilter's WorkerFilter: a query does);
    // any other list runs beginTotals / addToTotals / endTotals over the rows in slices on turns
    // of the event loop.
    // Until the pass is done its displays show "…".
    void setTotals(bool on) { m_totals = on; }
    // False after a pass over the rows stopped at a read error: the sums hold part of the list
    // only, and the total displays are blank.
    bool totalsComplete() const { return m_totalsComplete; }
    // Whether the totals shown are those of the rows listed (no pass still reading).
    bool totalsReady() const { return !m_totalsPending; }
    // Passes over the rows for totals begun since the list opened.
    int totalsPasses() const { return m_totalsPasses; }
    void setHelpId(const QString& id) { m_helpId = id; }
    // The designed size, kept as the smallest size.
    void setDesignedSize(int width, int height);
    QSize sizeHint() const override;

    // A button of the list's own: the highlighted row is put into the buffers, the action is
    // awaited, then the list is refreshed and gets the focus. With needsRow it is disabled while
    // the list is empty.
    QPushButton* addButton(const QString& text, std::function<QCoro::Task<>()> action, bool needsRow = false);
    QPushButton* button(Button b) const;

    // ---- Pop-up menu, totals under the columns, entries of two lines -------------------------
    // The list's pop-up menu (right click, the context-menu key) holds, in this order: "&Select"
    // (select mode), "&Insert", "&Change", "&Delete", "&View" (those the list offers), then the
    // list's own items in the order they were added, then the list formats. An item of the
    // list's own either does what one of its buttons does (enabled and shown as the button is):
    //   addMenuItem("&Print", printButton);
    // or runs an action as addButton's do (the highlighted row in the buffers, awaited, then the
    // list refreshed); with needsRow it is disabled while the list is empty:
    //   addMenuItem("&Recompute", [this]() -> QCoro::Task<> { ...; co_return; }, true);
    void addMenuItem(const QString& text, QPushButton* sameAs);
    void addMenuItem(const QString& text, std::function<QCoro::Task<>()> action, bool needsRow = false);
    // The pop-up menu as it would open now (the caller owns it); what the right click shows.
    QMenu* makeContextMenu();

    // A totals row under the list: a figure under a column, in the column's alignment, moving
    // and resizing with it (the operator's widths, order and scrolling) and hidden with it. The
    // list's totals hooks (beginTotals / addToTotals / endTotals, with setTotals(true)) set the
    // texts; `name` names the label. With `chars` the column is designed wide enough for a total
    // of that many characters (a sum is wider than the rows it adds up).
    //   m_total = addColumnTotal(8, "UKUPNO");   ...   m_total->setText(...) in endTotals()
    //   addColumnTotal(columnOf("STANJE"), "UKSTANJE", 17);
    // A total of a column belongs here, never in a row of displays of its own beside the list's
    // columns, where it would stand under whichever column happens to be above it.
    // With `line` > 0 the figure stands on a further line of the totals row (a balance under
    // the sums it comes from).
    QLabel* addColumnTotal(int column, const QString& name, int chars = 0, int line = 0);
    // A text on the totals row at the right of a column's place, moving with it as the totals do
    // ("STANJE:" before the figure under the next column).
    QLabel* addColumnPrompt(int column, const QString& text, int line = 0);
    QWidget* totalsRow() const { return m_totalsRow; }
    // The list column that shows a field of the list's own table, or -1.
    int columnOf(const QString& field) const;

    // Entries of two lines: the columns declared after `column` form each entry's second line,
    // the first of them under the list's first column, the next under the second, and so on
    // (a list format whose column `column` ends its line). Each list column then shows two
    // values, each in its own column's picture and alignment, under a two-line heading; a header
    // click sorts by the first line's column. Declared after the columns:
    //   addColumn("Broj", ...); ... addColumn("VLASNIK", ...);    // the first line
    //   addColumn("PREDAO", ...); ... addColumn("Vozilo", ...);   // the second line
    //   setLineBreakAfter(5);                                     // "VLASNIK" ends the first line
    // Column numbers elsewhere (addColumnTotal, sortByColumn, setColumnShown, the list formats)
    // are the list's columns, i.e. those of the first line.
    void setLineBreakAfter(int column);
    // Text lines per entry (1, or 2 with a line break); the page holds as many entries as fit.
    void setRowLines(int lines);
    int rowLines() const { return m_rowLines; }
    // The list's columns: all declared ones, or with a line break the longer of the two lines.
    int viewColumns() const;
    // Room under the list for displays of the highlighted row and totals.
    QVBoxLayout* belowList() const { return m_below; }
    // A total shown below the list: its prompt (none when empty) and a framed, right-aligned
    // display wide enough for `chars` digits, added to `row`; the display is named `name`.
    QLabel* addTotalDisplay(QHBoxLayout* row, const QString& prompt, const QString& name, int chars = 12);

    // Filters added at run time (queries, format filters); each must let a row through. With
    // `onWorker` the totals of a list that declares them (workerTotals) are read on the worker
    // with the filter's test there; a filter without one has them run in slices on the GUI thread.
    void setFilter(const QString& id, std::function<bool()> accept, WorkerFilter onWorker = {});
    void clearFilter(const QString& id);

    // ---- Operation --------------------------------------------------------------------------
    PageModel& model() { return *m_model; }
    QTableView* view() const { return m_view; }
    int currentTab() const { return m_tab; }
    void selectTab(int index);
    // The sort header: a click sorts the list by the column, ascending; the same column again
    // sorts it descending; a third click, or -1, gives back the tab's order. Every column sorts:
    // by a column that leads a key (after the tab's range) the list pages that key, forwards or
    // backwards; any other column, a joined or computed one, is a sort by values (see
    // PageModel::setValueOrder: one pass over the rows for their values, then paging by position).
    // The locator follows an ascending sort by a field of the list's own table.
    // The tab's range and the filters hold in every order; rows with equal values keep the tab's
    // order. A computed column sorts by its text unless it gives a number (Column::sortedAsNumber).
    void sortByColumn(int column);
    int sortColumn() const { return m_sortColumn; }
    bool isSortDescending() const { return m_sortDescending; }
    bool isColumnSortable(int column) const { return column >= 0 && column < int(m_columns.size()); }
    // Whether the current sort pages a key (false: a sort by values).
    bool isKeyedSort() const { return m_sortColumn < 0 || keyForColumn(m_sortColumn) >= 0; }
    QString locatorText() const { return m_locatorText; }
    // The locator typing works with in the current order (the tab's, or the sort header's).
    Locator activeLocator() const { return activeOrder().locator; }
    void setLocatorText(const QString& text);
    // List formats (the right-click menu's "List &Formats", "Format &Setup...", "&Default Format"):
    // the columns' order, widths and visibility per sort order. The current one is kept when the
    // tab changes and when the list closes; named ones are kept for the sort order they were made in.
    QStringList namedFormats() const;
    // The declared columns, in declaration order.
    const std::vector<Column>& columns() const { return m_columns; }
    // Keeps the current layout under a name (false for an empty name or one with = ; [ ]).
    bool saveNamedFormat(const QString& name);
    // Applies a named format of the current sort order and re-sorts the list; false when there is none.
    bool applyNamedFormat(const QString& name);
    // Shows or hides a column; the last shown column stays.
    void setColumnShown(int column, bool shown);
    bool isColumnShown(int column) const;
    // The setup window of the current format: a check box per column and a name to keep it under.
    QDialog* formatSetup();

    // Rows again from the table (and totals), the highlighted row kept.
    void refresh();
    bool isEmpty() const { return m_model->isEmpty(); }
    // Calls the list's form with a request for the highlighted row (insert: a primed new record)
    // and refreshes; the form's answer, or 2 without a call in view mode.
    QCoro::Task<uint8_t> callForm(uint8_t request);
    // The standard buttons' actions.
    void selectPressed();
    void closePressed();
    // The frame's toolbar on this list: insert, change, delete and select as the buttons do, the
    // first, prior, next and last page, the prior and next record, locate (the focus to the
    // locator), help.
    bool toolbarAction(int button, bool perform) override;

signals:
    // A pass over the rows for totals has ended (totalsComplete says how).
    void totalsDone();

protected:
    QCoro::Task<bool> init() override;
    void opened() override;
    void kill() override;
    void closeRequested() override { closePressed(); }
    void closeCancelled() override;
    bool usesEnterNavigation() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* e) override;

    // ---- Hooks --------------------------------------------------------------------------------
    // The list's own filter (a row the view lets through).
    virtual bool filterRow()
    {
        m_filterReadsNothing = true;
        return true;
    }
    // Reads what the row's columns show beyond the table (related tables, computed values).
    virtual void prepareRow() {}
    virtual RowStyle rowStyle() { return {}; }
    // The highlighted row changed; it stands in the buffers (prepareRow has run).
    virtual void rowChanged() {}
    // Puts the range values into the table's buffer before the range applies (default: the values
    // that stand there when the list opens).
    virtual void primeRange() {}
    // A new record for the form's insert, after the list cleared it and put the range values in.
    virtual void primeRecord() {}
    virtual void beginTotals() {}
    virtual void addToTotals() {}
    virtual void endTotals() {}
    // The fields of the list's own table that filterRow and addToTotals read, where they read
    // nothing else (no related record): the totals pass then reads only these and the order
    // key's from each row, and prepares no related records. Empty (the default), or while a
    // query filters the list: every field, with the related records prepared.
    virtual QStringList totalsFields() const { return {}; }
    // Totals read on a worker (see WorkerTotals); none (the default): the hooks above run on
    // the GUI thread in slices. Asked each time a pass begins; not used while a filter without a
    // worker's test (setFilter) narrows the list.
    virtual std::optional<WorkerTotals> workerTotals() { return std::nullopt; }
    // After each fill or refresh of the list.
    virtual void filled() {}

    // RowSource
    bool acceptRow() override;
    void describeRow(PageRow& row) override;

private:
    struct ActiveOrder {
        int key = 0;
        int range = 0;
        int locatorField = -1;
        Locator locator = Locator::None;
    };
    class View;
    friend class View;

    void build();
    ActiveOrder activeOrder() const;
    // The field a tab's locator works on: its own, or the first key component after the range.
    int tabLocatorField(const SortOrder& o) const;
    int keyForColumn(int column) const;
    // A looked-up column (Column::lookedUpBy) whose sort reads its related row once per code.
    bool sortsByLookup(const Column& c) const;
    // `lookups`: the values of a looked-up column read in the pass so far, by code.
    std::function<std::string()> sortValue(int column, std::shared_ptr<QHash<QString, std::string>> lookups);
    // The fields of the list's own table that a sort by the column's values reads from each row
    // (its field and the fields the filters read); empty: every field.
    QStringList sortReads(int column);
    // The values of a sort by values read in slices are ready: the page is filled, and the keys
    // pressed meanwhile are pressed now.
    void valuesReady();
    // While a sort reads its values the page is empty: the list shows that it is sorting.
    void showSorting(bool on);
    void applyOrder(bool keepRow);
    void afterFill();
    void afterMove();
    void syncView();
    void updateButtons();
    void keepControlsInSight();
    void placeColumnTotals();
    QLabel* addColumnLabel(int column, const QString& name, int line);
    // The width a column of a table's own numbering needs for the largest number it can give; 0
    // for other columns.
    int numberingWidth(const Column& c) const;
    void updateScrollBar();
    void updatePageSize();
    int rowsThatFit() const;
    // A window this list called has ended: the buffers are the list's again.
    void endCall();
    // Begins the totals' pass when the rows may have changed since the last; with onlyOnWorker
    // only when the list reads them on a worker (they then need no page shown first).
    void runTotals(bool onlyOnWorker = false);
    // The rows the totals were read over may differ now: the next fill reads them again.
    void totalsStale();
    // `tests`: the narrowing filters' tests, each row must pass them all.
    QCoro::Task<> readTotalsOnWorker(WorkerTotals totals, uint64_t run, std::vector<WorkerFilter> tests);
    // The totals read over the list's own rows in slices (no worker, or a filter that gives the
    // worker no test): a pass that another program's commit met is read again from scratch, and
    // after the last attempt the operator is told that the figures changed, the displays blank.
    void passOverRows(uint64_t run, const QStringList& fields, int attempt);
    void totalsEnded(uint64_t run, bool complete);
    void locateText();
    void applyFilterLocator();
    // The locator entries of the tabs that show one.
    void addLocatorEntries(int charWidth);
    // A key typed for the active order's locator (a character, Backspace); false: not one.
    bool locatorKey(QKeyEvent* e, const ActiveOrder& a);
    // A key for a date locator; false: a key that ends the typing, to do what it does.
    bool dateKey(QKeyEvent* e, const ActiveOrder& a);
    bool listKey(QKeyEvent* e);
    void listWheel(QWheelEvent* e);
    void activateRow();
    void moveBy(int rows);
    void pageBy(int pages);
    // The toolbar's record moves (3005 last, 3006 first, 3007/3008 page down/up, 3009/3010 next/previous).
    void moveByToolbar(int button);
    void scrollAction(int action);
    void showContextMenu(const QPoint& pos);
    QCoro::Task<> runAction(std::function<QCoro::Task<>()> action);
    QCoro::Task<> pressForm(uint8_t request);
    QLineEdit* locatorEntry() const;
    // Column layouts per sort order.
    QString formatKey() const;
    QString currentFormat() const;
    bool applyFormatText(const QString& value);
    void saveFormat();
    void applyFormat();
    void defaultFormat();
    void formatApplied();

    store::Table& m_table;
    std::vector<store::TableDeclPtr> m_used;
    std::vector<store::Table*> m_opened;
    std::vector<SortOrder> m_orders;
    std::vector<Column> m_columns;
    std::vector<int> m_defaultWidths;
    int m_wantedWidth = 0;  // wide enough for the columns, within the screen
    QMap<int, int> m_hiddenWidths;
    QPointer<QDialog> m_formatDialog;
    std::map<QString, std::function<bool()>> m_filters;
    std::map<QString, WorkerFilter> m_workerFilters;   // the filters' tests for the totals' worker
    // The same tests made over the list's own session and buffers, when every filter gives one:
    // a row is then tested without prepareRow, and a sort's pass reads only their fields. Made
    // when first needed, again after the filters change or the list is refreshed (their related
    // rows are read once per code).
    struct RowTests {
        bool made = false;
        bool all = false;
        QStringList fields;
        std::vector<std::function<bool()>> tests;
    };
    RowTests m_rowTests;
    RowTests& rowTests();
    WindowFactory m_form;
    QString m_helpId;
    bool m_sortHeader = false;
    bool m_buttonsNeedRow = false;
    bool m_buttonsShown = true;
    bool m_totals = false;
    bool m_built = false;
    // A window this list called (its form, an action) is open: the record buffers are that
    // window's, and nothing of the list reads a row until it has ended.
    bool m_busy = false;
    bool m_stalePage = false;
    bool m_syncing = false;
    bool m_scrolling = false;
    int m_tab = 0;
    int m_formatTab = -1;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    // The column, tab and key whose values the model read last for a sort by values.
    int m_valuesColumn = -1;
    int m_valuesTab = -1;
    int m_valuesKey = -1;
    // Keys pressed on the list while a sort by values is still reading its values.
    struct HeldKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
    };
    std::vector<HeldKey> m_heldKeys;
    QLabel* m_sorting = nullptr;   // "SORTIRANJE U TOKU...", over the list while a sort reads its values
    bool m_filterReadsNothing = false;   // set by the default filterRow
    QString m_locatorText;
    DayNumber m_dateBase = 0;   // a date locator's: the highlighted row's day when the typing began
    std::shared_ptr<void> m_openBuffer;
    int64_t m_openPosition = 0;
    std::map<Button, bool> m_hidden;
    std::vector<QPushButton*> m_rowButtons;
    struct MenuItem {
        QString text;
        QPointer<QPushButton> sameAs;
        std::shared_ptr<std::function<QCoro::Task<>()>> action;
        bool needsRow = false;
    };
    std::vector<MenuItem> m_menuItems;
    QWidget* m_totalsRow = nullptr;
    std::multimap<int, QLabel*> m_columnTotals;   // per column: its figures and prompts
    QWidget* m_totalsView = nullptr;               // the totals' part of the row: under the list's viewport
    std::map<int, int> m_totalChars;      // per column: the characters its total needs
    std::vector<QLabel*> m_totalDisplays; // every total figure: blanked when the pass fails
    bool m_totalsComplete = true;
    bool m_totalsStale = true;
    bool m_totalsPending = false;
    uint64_t m_totalsRun = 0;             // the pass whose result the displays wait for
    int m_totalsPasses = 0;
    std::shared_ptr<std::atomic<bool>> m_totalsCancel;   // the worker pass under way, if any
    int m_rowLines = 1;
    int m_lineBreak = -1;
    // The declared column shown on the second line of list column `column`, or -1.
    int secondLineOf(int column) const;
    QString cellText(int column);

    std::unique_ptr<PageModel> m_model;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QTableView* m_view = nullptr;
    QScrollBar* m_scroll = nullptr;
    QVBoxLayout* m_below = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QHBoxLayout* m_extraButtons = nullptr;
    std::map<Button, QPushButton*> m_buttons;
    std::map<int, QLineEdit*> m_locatorEntries;
};

} // namespace odv::ui
