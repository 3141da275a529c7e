/*
 * Runs a list window over one table, showing a page of rows at a time from a page model. Columns
 * and sort orders are declared first; init then opens the tables, builds the controls once, sets
 * the order and reads the first page. Keys, wheel, scroll bar and toolbar move the model, whose
 * change signal leads to afterMove, which puts the highlighted record in the table's buffer and
 * updates the controls. Forms and actions run as coroutines; m_busy marks that time, when the
 * buffer is theirs and the list leaves it alone.
 */
#include "platform/ui/progress.h"
#include "platform/ui/listwindow.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/types/cp1250.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/listview.h"

namespace odv::ui {

namespace {

// The scroll bar counts thousandths of the list, not rows: a position a quarter of the way down is
// 250.
constexpr int kScrollRange = 1000;

// The room a window has: the frame's window area, or the screen for a top-level window.
QSize roomForWindow(const QWidget& w)
{
    // A hidden window area doesn't count. On a screen with 1920 x 1080 available, a top-level
    // window gets 1880 x 1020; with no screen known there is no limit.
    if (const QMdiArea* area = environment().mdiArea; area && area->isVisible())
        return area->viewport()->size() - QSize(8, 8);
    if (const QScreen* screen = w.screen()) return screen->availableGeometry().size() - QSize(40, 60);
    return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

// Makes the fixed controls and their connections while no column or order exists yet. Those are
// added afterwards, and build fits the controls to them.
ListWindow::ListWindow(Context& context, const QString& procedureName, const store::TableDeclPtr& table)
    : ProcedureWindow(context, procedureName), m_table(context.table(table)), m_helpId(procedureName)
{
    // Made before the view and the connections below, which use it. The window itself is the
    // model's source of rows.
    m_model = std::make_unique<PageModel>(m_table, static_cast<RowSource&>(*this));

    auto* main = new QVBoxLayout(this);
    m_tabBar = new QTabBar(this);
    m_tabBar->setDrawBase(true);
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    main->addWidget(m_tabBar);
    m_pages = new QStackedWidget(this);
    // The locator pages take no more height than they ask for; the spare height goes to the list
    // row, added below with stretch 1.
    m_pages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    main->addWidget(m_pages);

    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(0);
    m_view = new View(*this);
    m_view->setObjectName(QStringLiteral("list"));
    m_view->setModel(m_model.get());
    m_view->setItemDelegate(new RowDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view holds just the rows of the current page, so its own vertical bar would say nothing
    // about the place in the list. m_scroll shows that instead.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setWordWrap(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->verticalHeader()->hide();
    // Rows of one fixed height let rowsThatFit find the page size by a division.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    // Replaces the default header, so the settings below must follow it. build casts the header to
    // GroupHeader without a check and relies on this line.
    m_view->setHorizontalHeader(new GroupHeader(m_view));
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setStretchLastSection(false);
    listRow->addWidget(m_view);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setRange(0, kScrollRange);
    m_scroll->setPageStep(kScrollRange / 10);
    m_scroll->setSingleStep(kScrollRange / 100);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    listRow->addWidget(m_scroll);
    main->addLayout(listRow, 1);

    m_totalsRow = new QWidget(this);
    m_totalsRow->setObjectName(QStringLiteral("totalsRow"));
    m_totalsRow->setFixedHeight(m_view->fontMetrics().height() + 8);
    m_totalsRow->hide();
    // eventFilter places the column totals again when this row is shown or resized.
    m_totalsRow->installEventFilter(this);
    main->addWidget(m_totalsRow);

    m_below = new QVBoxLayout;
    main->addLayout(m_below);

    m_buttonRow = new QHBoxLayout;
    auto addStd = [&](Button b, const QString& text) {
        auto* p = new QPushButton(text, this);
        // Keeps Enter from pressing whichever button has the focus by default; build makes Select
        // the default button in select mode.
        p->setAutoDefault(false);
        m_buttons[b] = p;
        return p;
    };
    m_buttonRow->addWidget(addStd(SelectButton, QStringLiteral("&Select")));
    m_buttonRow->addWidget(addStd(ViewButton, QStringLiteral("&View")));
    m_buttonRow->addWidget(addStd(InsertButton, QStringLiteral("&Insert")));
    m_buttonRow->addWidget(addStd(ChangeButton, QStringLiteral("&Change")));
    m_buttonRow->addWidget(addStd(DeleteButton, QStringLiteral("&Delete")));
    m_extraButtons = new QHBoxLayout;
    m_buttonRow->addLayout(m_extraButtons);
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(addStd(CloseButton, QStringLiteral("&Close")));
    m_buttonRow->addWidget(addStd(HelpButton, QStringLiteral("&Help")));
    main->addLayout(m_buttonRow);

    connect(m_buttons[SelectButton], &QPushButton::clicked, this, [this] { selectPressed(); });
    connect(m_buttons[ViewButton], &QPushButton::clicked, this, [this] { pressForm(ViewRecord); });
    connect(m_buttons[InsertButton], &QPushButton::clicked, this, [this] { pressForm(InsertRecord); });
    connect(m_buttons[ChangeButton], &QPushButton::clicked, this, [this] { pressForm(ChangeRecord); });
    connect(m_buttons[DeleteButton], &QPushButton::clicked, this, [this] { pressForm(DeleteRecord); });
    connect(m_buttons[CloseButton], &QPushButton::clicked, this, [this] { closePressed(); });
    connect(m_buttons[HelpButton], &QPushButton::clicked, this, [this] {
        if (environment().showHelp) environment().showHelp(m_helpId);
    });

    // Each thing the operator does may report a read error once (PageModel::newAction).
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int i) {
        // selectTab sets m_tab before it moves the tab bar, so the signal that causes arrives with
        // i equal to m_tab and stops here. Before build, adding tabs must not switch anything.
        if (!m_built || i == m_tab) return;
        m_model->newAction();
        selectTab(i);
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { activateRow(); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &ListWindow::showContextMenu);
    connect(m_scroll, &QScrollBar::actionTriggered, this, &ListWindow::scrollAction);
    connect(m_scroll, &QScrollBar::sliderPressed, this, [this] { m_model->newAction(); });
    // updateScrollBar does nothing while the thumb is held, so the bar is brought to the row's
    // true position on release.
    connect(m_scroll, &QScrollBar::sliderReleased, this, [this] { updateScrollBar(); });
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (!m_sortHeader) return;
        m_model->newAction();
        sortByColumn(c);
    });
    // Moves of the model's current row, whatever started them, end in afterMove through this
    // signal.
    connect(m_model.get(), &PageModel::currentChanged, this, [this] { afterMove(); });
    connect(m_model.get(), &PageModel::valuesReady, this, [this] { valuesReady(); });
    // The totals follow their columns.
    QHeaderView* header = m_view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { placeColumnTotals(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { placeColumnTotals(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { placeColumnTotals(); });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeColumnTotals(); });
    // Giving the window the focus gives it to the table, where the keys are handled.
    setFocusProxy(m_view);
}

ListWindow::~ListWindow() = default;

SortOrder& ListWindow::addSortOrder(const QString& tab, int key, Locator locator)
{
    SortOrder o;
    o.tab = tab;
    o.key = key;
    o.locator = locator;
    // The page belongs to the stack. Tab and page are added together so that one index serves
    // m_orders, the tab bar and the stack alike.
    o.page = new QWidget(m_pages);
    auto* l = new QHBoxLayout(o.page);
    l->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(o.page);
    m_tabBar->addTab(tab);
    m_orders.push_back(o);
    // The stored order is returned, not the local copy, so the caller can go on to set its range
    // or locator field.
    return m_orders.back();
}

Column& ListWindow::addColumn(const QString& header, const QString& field, const QString& picture, Qt::Alignment a)
{
    return addColumn(header, FieldRef(m_table, field), picture, a);
}

Column& ListWindow::addColumn(const QString& header, const FieldRef& field, const QString& picture, Qt::Alignment a)
{
    Column c;
    c.header = header;
    c.field = field;
    c.picture = Picture(picture);
    // An alignment of zero means none was given: the picture decides, right for those that align
    // right and left for the others.
    c.alignment = a ? a : (c.picture.alignsRight() ? Qt::AlignRight : Qt::AlignLeft);
    m_columns.push_back(c);
    return m_columns.back();
}

// A column of computed text has no field, so keyForColumn finds no key for it and sorting by it
// goes through values.
Column& ListWindow::addColumn(const QString& header, std::function<QString()> text, Qt::Alignment a)
{
    Column c;
    c.header = header;
    c.text = std::move(text);
    c.alignment = a;
    m_columns.push_back(c);
    return m_columns.back();
}

void ListWindow::useTable(const store::TableDeclPtr& decl)
{
    // Only noted here; init opens these tables, so the call has to come before it.
    m_used.push_back(decl);
}

void ListWindow::setButtonVisible(Button b, bool visible)
{
    // Before build this is just recorded, and build's own updateButtons applies it.
    m_hidden[b] = !visible;
    if (m_built) updateButtons();
}

void ListWindow::setButtonsShown(bool shown)
{
    m_buttonsShown = shown;
    if (m_built) updateButtons();
}

bool ListWindow::isAvailable(Button b) const
{
    // A button with no entry counts as not hidden. Select additionally needs select mode, whatever
    // the entry says.
    auto it = m_hidden.find(b);
    const bool hidden = it != m_hidden.end() && it->second;
    if (b == SelectButton) return isSelectMode() && !hidden;
    return !hidden;
}

QPushButton* ListWindow::button(Button b) const
{
    auto it = m_buttons.find(b);
    return it == m_buttons.end() ? nullptr : it->second;
}

QSize ListWindow::sizeHint() const
{
    // The zero height leaves the base hint's height alone; just the width is raised to what build
    // worked out for the columns.
    return ProcedureWindow::sizeHint().expandedTo(QSize(m_wantedWidth, 0));
}

void ListWindow::setDesignedSize(int width, int height)
{
    // Never larger than the room the window opens in: a layout designed for a smaller font must
    // still fit the frame.
    setMinimumSize(QSize(width, height).boundedTo(roomForWindow(*this)));
    resize(width, height);
}

QPushButton* ListWindow::addButton(const QString& text, std::function<QCoro::Task<>()> action, bool needsRow)
{
    auto* p = new QPushButton(text, this);
    p->setAutoDefault(false);
    m_extraButtons->addWidget(p);
    // updateButtons disables these while the list is empty.
    if (needsRow) m_rowButtons.push_back(p);
    auto shared = std::make_shared<std::function<QCoro::Task<>()>>(std::move(action));
    connect(p, &QPushButton::clicked, this, [this, shared] { runAction(*shared); });
    return p;
}

void ListWindow::setFilter(const QString& id, std::function<bool()> accept, WorkerFilter onWorker)
{
    // A filter set under an id already in use replaces the earlier one. The cached row tests are
    // dropped and the totals marked stale, but the page on view isn't read again here.
    m_filters[id] = std::move(accept);
    m_workerFilters[id] = std::move(onWorker);
    m_rowTests = RowTests{};
    totalsStale();
}

void ListWindow::clearFilter(const QString& id)
{
    m_workerFilters.erase(id);
    m_rowTests = RowTests{};
    // The totals go stale only when a filter of that id was really there.
    if (m_filters.erase(id) > 0) totalsStale();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

QCoro::Task<bool> ListWindow::init()
{
    // The window may be destroyed while a task is awaited. The guarded pointer turns null then,
    // and no member may be touched after that.
    QPointer<ListWindow> self(this);
    {
        // A large file that needs checking or its keys made again is done on a worker first.
        std::vector<store::Table*> tables{&m_table};
        for (const auto& d : m_used) tables.push_back(&context().table(d));
        const bool prepared = co_await prepareTables(context(), std::move(tables));
        if (!self || !prepared) co_return false;
    }
    // Keys that the open's own check finds wrong are made on a worker too.
    if (!co_await openForWindow(context(), m_table, QPointer<QObject>(this))) co_return false;
    // m_opened lists just the tables this window opened, in order, so that kill closes those and
    // no others.
    m_opened.push_back(&m_table);
    for (const auto& d : m_used) {
        store::Table& t = context().table(d);
        const bool opened = co_await openForWindow(context(), t, QPointer<QObject>(this));
        if (!self) co_return false;
        // A related table that doesn't open is left out and the window still opens; the list's own
        // table is the one it can't do without.
        if (opened) m_opened.push_back(&t);
    }
    // The caller's record, taken before the priming below can change the buffer. Cancelling a
    // select list puts it back.
    m_openBuffer = m_table.saveBuffer();
    m_openPosition = m_table.position();
    build();
    // False sets the order without reading a page; the first page is read below, once the totals
    // have been started.
    applyOrder(false);
    // Totals read on a worker need no page: they are read while the first one is read and shown.
    runTotals(true);
    if (isSelectMode()) {
        // At the row the caller left in the buffer, or the nearest following one.
        m_model->locate(m_table.saveBuffer(), m_table.position(), 0);
    } else {
        m_model->loadFirst();
    }
    afterFill();
    co_return true;
}

// Turns the declared columns and orders into headings, widths, tabs and locator entries. It runs
// once; setters called earlier have just recorded their values.
void ListWindow::build()
{
    if (m_built) return;
    // A list with no order gets one on the primary key, or on key 0 where primaryKey is negative.
    if (m_orders.empty()) addSortOrder(QString(), std::max(m_table.decl().primaryKey(), 0));
    QStringList headers;
    std::vector<Qt::Alignment> aligns;
    std::vector<Qt::Alignment> secondAligns;
    std::vector<QString> groups;
    const int shownColumns = viewColumns();
    for (int i = 0; i < shownColumns; ++i) {
        // False when the second line has more columns than the first. Five columns broken after
        // column 1 make three view columns; the last has nothing on top and column 4 below.
        const bool first = m_lineBreak < 0 || i <= m_lineBreak;
        const int second = secondLineOf(i);
        QString header = first ? m_columns[size_t(i)].header : QString();
        // The break is added even when one half is empty, so that each heading stays on its own
        // line.
        if (m_lineBreak >= 0) header += QLatin1Char('\n') + (second >= 0 ? m_columns[size_t(second)].header : QString());
        headers << header;
        aligns.push_back(first ? m_columns[size_t(i)].alignment : Qt::AlignLeft);
        if (m_lineBreak >= 0) secondAligns.push_back(second >= 0 ? m_columns[size_t(second)].alignment : Qt::AlignLeft);
        // Group headings are used in one-line lists only.
        groups.push_back(first && m_lineBreak < 0 ? m_columns[size_t(i)].group : QString());
    }
    m_model->setColumns(headers, aligns, secondAligns);
    static_cast<GroupHeader*>(m_view->horizontalHeader())->setGroups(std::move(groups));
    const QFontMetrics fm = m_view->fontMetrics();
    const int charWidth = fm.horizontalAdvance(QLatin1Char('0'));
    auto designed = [&](int column) {
        if (column < 0 || column >= int(m_columns.size())) return 0;
        const Column& c = m_columns[size_t(column)];
        // A total under the column needs its room too.
        const auto total = m_totalChars.find(column);
        // A total of 12 characters at 7 pixels asks for 12 * 7 + 16 = 100.
        const int totalWidth = total == m_totalChars.end() ? 0 : total->second * charWidth + 16;
        const int numbers = numberingWidth(c);
        // A width that was set is raised for a total or numbering, but not for the heading.
        if (c.width > 0) return std::max({c.width, totalWidth, numbers});
        // Without a valid picture the column is sized for ten characters.
        const int chars = c.picture.isValid() ? c.picture.width() : 10;
        return std::max({chars * charWidth + 16, fm.horizontalAdvance(c.header) + 16, totalWidth, numbers});
    };
    for (int i = 0; i < shownColumns; ++i) {
        // A view column of two lines must be wide enough for the wider of the two columns it
        // shows.
        const int w = std::max(m_lineBreak < 0 || i <= m_lineBreak ? designed(i) : 0, designed(secondLineOf(i)));
        // Indexed by view column. The view compares the present sizes with these widths to tell
        // which columns were resized.
        m_defaultWidths.push_back(w);
        m_view->horizontalHeader()->resizeSection(i, w);
    }
    // The window opens wide enough for its columns when the screen has the room.
    int columnsWidth = 0;
    for (int w : m_defaultWidths) columnsWidth += w;
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // The hidden bar's size hint stands for the width of the separate scroll bar beside the list;
    // 24 pixels are spare.
    const int needed = columnsWidth + 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width() +
                       margins.left() + margins.right() + 24;
    m_wantedWidth = std::min(needed, roomForWindow(*this).width());
    if (width() < m_wantedWidth) resize(m_wantedWidth, height());
    m_view->horizontalHeader()->setSectionsClickable(m_sortHeader);
    m_view->horizontalHeader()->setSortIndicatorShown(false);
    // The bar is hidden for a single order without a name, as with the one added above.
    m_tabBar->setVisible(m_orders.size() > 1 || !m_orders.front().tab.isEmpty());

    addLocatorEntries(charWidth);

    const bool select = isSelectMode();
    const bool view = isViewMode();
    m_buttons[SelectButton]->setVisible(select);
    m_buttons[SelectButton]->setDefault(select);
    // Hiding through m_hidden makes isAvailable false, which also stops the matching keys, menu
    // entries and toolbar buttons.
    if (view || !m_form) {
        m_hidden[InsertButton] = true;
        m_hidden[ChangeButton] = true;
        m_hidden[DeleteButton] = true;
    }
    // Set before the tab is chosen: from here setters act at once, and the tab signal below brings
    // m_tab itself and is ignored.
    m_built = true;
    m_tabBar->setCurrentIndex(m_tab);
    m_pages->setCurrentIndex(m_tab);
    applyFormat();
    updateButtons();
    keepControlsInSight();
}

void ListWindow::keepControlsInSight()
{
    // The designed size may have been cut to the room the frame has; never below what the
    // controls need: a window larger than the frame's area scrolls there, its controls stay.
    if (QLayout* l = layout()) {
        // The layout has to be worked out first, or its minimum size could be from before the
        // buttons were shown or hidden.
        l->activate();
        setMinimumSize(minimumSize().expandedTo(l->minimumSize()));
    }
}

void ListWindow::opened()
{
    if (QWidget* outer = outerWindow(); outer != this) {
        // The frame around the list keeps the list's minimum too (placement, the operator's drag).
        outer->setMinimumSize(outer->minimumSizeHint());
        // A maximised or minimised frame keeps its state; otherwise it grows to the new minimum
        // and never shrinks.
        if (!outer->isMaximized() && !outer->isMinimized()) outer->resize(outer->size().expandedTo(outer->minimumSize()));
    }
    // By now the window has its size, so the number of rows that fit can be counted.
    updatePageSize();
    m_view->setFocus();
}

void ListWindow::kill()
{
    // Order matters from here on: the totals' worker is told to stop and the model and row tests
    // let go of the tables before they are closed, in the reverse of the order they were opened.
    saveFormat();
    if (m_totalsCancel) m_totalsCancel->store(true);
    m_model->release();
    // The filters' tests hold the related tables they read open.
    m_rowTests = RowTests{};
    for (auto it = m_opened.rbegin(); it != m_opened.rend(); ++it) (*it)->close();
    // Emptied so that a second call closes nothing twice.
    m_opened.clear();
}

void ListWindow::closeCancelled()
{
    // m_openBuffer is still null if the window is cancelled before init has saved it.
    if (isSelectMode() && m_openBuffer) {
        m_table.restoreBuffer(m_openBuffer);
        m_table.setPosition(m_openPosition);
    }
    ProcedureWindow::closeCancelled();
}

void ListWindow::selectPressed()
{
    if (!isSelectMode() || m_busy || m_model->isEmpty()) return;
    // The caller reads the choice from the table's buffer, so the highlighted record is put there
    // and prepared before the window finishes.
    m_model->restoreCurrent();
    prepareRow();
    finish(RequestCompleted);
}

void ListWindow::closePressed()
{
    if (m_busy) return;
    if (isSelectMode()) {
        // The caller gets its buffer back as it was.
        m_table.restoreBuffer(m_openBuffer);
        m_table.setPosition(m_openPosition);
        finish(RequestCancelled);
    } else {
        // Outside select mode closing isn't a refusal, so the list ends as completed.
        finish(RequestCompleted);
    }
}

// ---------------------------------------------------------------------------------------------
// Orders, locators, filters

ListWindow::ActiveOrder ListWindow::activeOrder() const
{
    // Starts from the tab's own order and lets a column sort replace its key and locator. The
    // range stays the tab's in either case.
    const SortOrder& o = m_orders[size_t(m_tab)];
    ActiveOrder a;
    a.key = o.key;
    a.range = o.range;
    a.locator = o.locator;
    a.locatorField = o.locatorField;
    if (m_sortColumn >= 0) {
        const Column& c = m_columns[size_t(m_sortColumn)];
        // A sort without a key keeps the tab's key here, and applyOrder then orders the rows by
        // value.
        if (isKeyedSort()) a.key = keyForColumn(m_sortColumn);
        // The locator works on the column where it is a field of the list's own table. A tab
        // that filters keeps filtering ("contains" needs no order, so in either direction); one
        // that finds a row finds it in the ascending orders only: descending, typing finds nothing.
        const bool own = c.field.isValid() && c.field.table == &m_table && !c.sortNumber;
        const bool filters = own && o.locator == Locator::Filter;
        const bool finds = own && !filters && !m_sortDescending;
        // A date locator keeps reading dates on its own field.
        const bool dates = finds && o.locator == Locator::Date && c.field.field == tabLocatorField(o);
        a.locator = filters ? Locator::Filter : dates ? Locator::Date : finds ? Locator::Incremental : Locator::None;
        a.locatorField = filters || finds ? c.field.field : -1;
        // Returned early so that the default below doesn't give a locator field to an order that
        // has no locator.
        if (a.locator == Locator::None) return a;
    }
    if (a.locatorField < 0) a.locatorField = tabLocatorField(o);
    return a;
}

int ListWindow::tabLocatorField(const SortOrder& o) const
{
    if (o.locatorField >= 0) return o.locatorField;
    const auto& comps = m_table.decl().keys[size_t(o.key)].components;
    // Without a field of its own, a tab locates on the first key component after its range. For a
    // key of (A, B), range 1 gives B; range 2 is cut back to the last component, also B.
    return comps.empty() ? -1 : comps[size_t(std::min(o.range, int(comps.size()) - 1))].field;
}

// Finds a key that sorts by this column inside the tab's range: its first range components equal
// the tab key's and the next one is the column's field. With range 1 and a tab key (A, B), key (A,
// C) serves column C but key (C) doesn't. The result is -1 when there is none.
int ListWindow::keyForColumn(int column) const
{
    if (column < 0 || column >= int(m_columns.size()) || m_orders.empty()) return -1;
    const Column& c = m_columns[size_t(column)];
    if (!c.field.isValid() || c.field.table != &m_table) return -1;
    const store::TableDecl& d = m_table.decl();
    const SortOrder& o = m_orders[size_t(m_tab)];
    const auto& tabComps = d.keys[size_t(o.key)].components;
    int best = -1;
    for (size_t k = 0; k < d.keys.size(); ++k) {
        const auto& comps = d.keys[k].components;
        if (int(comps.size()) <= o.range || comps[size_t(o.range)].field != c.field.field) continue;
        bool leading = true;
        for (int i = 0; i < o.range; ++i) leading = leading && comps[size_t(i)].field == tabComps[size_t(i)].field;
        if (!leading) continue;
        // The key with the fewest components wins, and of equal ones the first.
        if (best < 0 || comps.size() < d.keys[size_t(best)].components.size()) best = int(k);
    }
    return best;
}

void ListWindow::applyOrder(bool keepRow)
{
    const ActiveOrder a = activeOrder();
    std::shared_ptr<void> anchor;
    int64_t position = 0;
    // With no current row, which the model gives as a negative index, the row is placed at the top
    // of the page.
    const int index = std::max(m_model->current(), 0);
    if (keepRow && m_model->currentRow()) {
        // Holding the record itself keeps it usable after the page it came from has been replaced.
        anchor = m_model->currentRow()->record;
        position = m_model->currentRow()->position;
    }
    std::shared_ptr<void> range;
    if (a.range > 0) {
        // primeRange writes the range values into the table's live buffer, so the record there is
        // saved first and put back below.
        const auto keep = m_table.saveBuffer();
        const int64_t keepPosition = m_table.position();
        primeRange();
        range = m_table.saveBuffer();
        if (!anchor) {
            // Opening: the buffer as primed is where a lookup list starts.
            anchor = range;
        } else {
            m_table.restoreBuffer(keep);
            m_table.setPosition(keepPosition);
        }
    }
    // The descending flag is for keyed sorts; a sort by values passes its direction to
    // setValueOrder instead.
    m_model->setOrder(a.key, a.range, range, m_sortColumn >= 0 && m_sortDescending && isKeyedSort());
    if (!isKeyedSort()) {
        // Descending after ascending by a column without a key: the values read are those.
        const bool same = m_valuesColumn == m_sortColumn && m_valuesTab == m_tab && m_valuesKey == a.key;
        // The cache of looked-up values is shared by the sort function and the callback that
        // empties it. Both outlive this call, so they hold it by shared pointer.
        auto lookups = std::make_shared<QHash<QString, std::string>>();
        m_model->setValueOrder(sortValue(m_sortColumn, lookups), m_sortDescending, same, sortReads(m_sortColumn),
                               [lookups] { lookups->clear(); });
        // These three say which values the model now holds. If column, tab and key all match next
        // time, only the direction has changed.
        m_valuesColumn = m_sortColumn;
        m_valuesTab = m_tab;
        m_valuesKey = a.key;
    } else {
        // No column matches -1, so a later sort by value won't take the dropped values for current
        // ones.
        m_valuesColumn = -1;
        m_model->dropValues();
    }
    // Without keepRow nothing is read here and the caller has to fill the page itself, as init
    // does.
    if (keepRow) {
        if (anchor) m_model->locate(anchor, position, index);
        else m_model->loadFirst();
        // The totals are the same in any order: they come with the page when it is filled.
        if (m_model->buildingValues()) afterMove();
        else afterFill();
    }
    // A large table's values are still being read: the list waits for them, the other windows not.
    showSorting(m_model->buildingValues());
}

void ListWindow::selectTab(int index)
{
    if (index < 0 || index >= int(m_orders.size())) return;
    // Has to run before m_tab changes, while the layout on view still goes with the old tab.
    if (m_built) saveFormat();
    m_tab = index;
    // Another tab may have another range.
    totalsStale();
    // The sort by a column is given up with the tab, and the arrow and typed text with it.
    m_sortColumn = -1;
    m_sortDescending = false;
    m_view->horizontalHeader()->setSortIndicatorShown(false);
    m_locatorText.clear();
    for (auto& [i, e] : m_locatorEntries) e->clear();
    if (m_tabBar->currentIndex() != index) m_tabBar->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
    // Before build the tab is just remembered, and build opens on it.
    if (!m_built) return;
    applyFormat();
    applyOrder(true);
}

// Clicks on one heading go from ascending to descending and then back to the tab's own order.
// Another column starts again at ascending.
void ListWindow::sortByColumn(int column)
{
    QHeaderView* h = m_view->horizontalHeader();
    if (column >= viewColumns()) return;
    // A view column with no first-line column sorts by the one below. With five columns broken
    // after column 1, a click on view column 2 sorts by column 4.
    if (m_lineBreak >= 0 && column > m_lineBreak) column = secondLineOf(column);
    if (column < 0 || (column == m_sortColumn && m_sortDescending)) {
        m_sortColumn = -1;
        m_sortDescending = false;
    } else if (column == m_sortColumn) {
        m_sortDescending = true;
    } else {
        m_sortColumn = column;
        m_sortDescending = false;
    }
    h->setSortIndicatorShown(m_sortColumn >= 0);
    // Turns the column back into its place on view for the arrow: 4 - 1 - 1 = 2 in the same
    // example.
    const int shownAt = m_lineBreak >= 0 && m_sortColumn > m_lineBreak ? m_sortColumn - m_lineBreak - 1 : m_sortColumn;
    if (m_sortColumn >= 0) h->setSortIndicator(shownAt, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_locatorText.clear();
    // Override cursors are stacked, so this one needs exactly one restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    applyOrder(true);
    QApplication::restoreOverrideCursor();
    // The column sorted by stays in sight with its arrow (it was clicked where it stood).
    if (m_sortColumn >= 0) {
        // The list scrolls sideways just when the heading is partly or wholly out of sight.
        const int x = h->sectionViewportPosition(shownAt);
        if (x < 0 || x + h->sectionSize(shownAt) > m_view->viewport()->width())
            m_view->horizontalScrollBar()->setValue(h->sectionPosition(shownAt));
    }
}

void ListWindow::describeRow(PageRow& row)
{
    // Runs before any cell is formatted, because texts, icons and the row's style may depend on
    // what it prepares.
    prepareRow();
    const int shownColumns = viewColumns();
    row.texts.reserve(shownColumns);
    bool icons = false;
    for (const auto& c : m_columns) icons = icons || bool(c.icon);
    // The icon list stays empty unless some column has an icon function, so a list without icons
    // stores none for its rows.
    if (icons) row.icons.resize(size_t(shownColumns));
    for (int i = 0; i < shownColumns; ++i) {
        const bool first = m_lineBreak < 0 || i <= m_lineBreak;
        QString t = first ? cellText(i) : QString();
        if (m_lineBreak >= 0) t += QLatin1Char('\n') + cellText(secondLineOf(i));
        row.texts << t;
        if (icons && first && m_columns[size_t(i)].icon) row.icons[size_t(i)] = m_columns[size_t(i)].icon();
    }
    row.style = rowStyle();
}

QString ListWindow::cellText(int column)
{
    if (column < 0 || column >= int(m_columns.size())) return QString();
    const Column& c = m_columns[size_t(column)];
    QString t;
    // A text function takes precedence over a field, and a column with neither shows an empty
    // cell.
    if (c.text) t = c.text();
    else if (c.field.isValid()) t = c.field.format(c.picture);
    // A number wider than its picture shows whole, as the prints show it, never as '#'.
    if (!c.text && c.field.isValid() && c.picture.kind() == Picture::Kind::Number && t == c.picture.overflowText())
        t = c.picture.formatWhole(c.field.number());
    return t.trimmed();
}

// With seven columns broken after column 3, view columns 0 to 2 have columns 4 to 6 below them.
// View column 3 would need column 7, so it gets -1.
int ListWindow::secondLineOf(int column) const
{
    if (m_lineBreak < 0 || column < 0) return -1;
    const int c = m_lineBreak + 1 + column;
    return c < int(m_columns.size()) ? c : -1;
}

// As many as the longer line needs: seven columns broken after 3 give max(4, 3) = 4. Without a
// usable break each column stands alone.
int ListWindow::viewColumns() const
{
    const int n = int(m_columns.size());
    if (m_lineBreak < 0 || m_lineBreak >= n - 1) return n;
    return std::max(m_lineBreak + 1, n - m_lineBreak - 1);
}

void ListWindow::setLineBreakAfter(int column)
{
    // Headings and widths are made once by build, so a later change of the break is ignored.
    if (m_built) return;
    // A break after the last column would leave the second line empty, so it counts as no break.
    m_lineBreak = column >= 0 && column < int(m_columns.size()) - 1 ? column : -1;
    setRowLines(m_lineBreak >= 0 ? 2 : 1);
}

// ---------------------------------------------------------------------------------------------
// After moves and fills

void ListWindow::afterFill()
{
    // A typed date's missing parts came from the row highlighted when the typing began.
    if (activeOrder().locator == Locator::Date) m_locatorText.clear();
    // filled comes last, when the highlighted record is in the buffer and the buttons match the
    // new page.
    runTotals();
    afterMove();
    filled();
}

// The common end of a move. Nothing is done while a called window runs, because restoring the row
// would overwrite the record that window works on.
void ListWindow::afterMove()
{
    if (!m_built || m_busy) return;
    syncView();
    if (m_model->currentRow()) {
        // The record goes into the buffer before rowChanged is called, so that code there reads
        // the highlighted row.
        m_model->restoreCurrent();
        prepareRow();
    }
    rowChanged();
    updateButtons();
    updateScrollBar();
}

void ListWindow::syncView()
{
    // Marks the selection change as the list's own, so the handler connected below doesn't send it
    // back to the model.
    m_syncing = true;
    const int r = m_model->current();
    if (r >= 0) {
        // The highlight moves up and down only. A page filled again (a sort, a locate) has lost
        // the current column, and the view would scroll back to the first columns to show it.
        QScrollBar* across = m_view->horizontalScrollBar();
        const int left = across->value();
        const QModelIndex idx = m_model->index(r, std::max(m_view->currentIndex().column(), 0));
        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        across->setValue(left);
    } else {
        m_view->selectionModel()->clearSelection();
    }
    m_syncing = false;
    // The mark sits on the selection model itself, so each one is connected once however often
    // this runs, and a new one would be connected in its turn.
    if (!m_view->selectionModel()->property("odvConnected").toBool()) {
        m_view->selectionModel()->setProperty("odvConnected", true);
        connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
            // What passes this test is a row the operator chose in the table, for instance by a
            // click.
            if (m_syncing || m_busy || !cur.isValid() || cur.row() == m_model->current()) return;
            m_model->setCurrent(cur.row());
        });
    }
}

void ListWindow::updateButtons()
{
    const bool rows = !m_model->isEmpty();
    // Select needs a row in every case, while View, Change and Delete need one only with
    // m_buttonsNeedRow set. Insert, Close and Help keep the enabled state they have.
    for (auto& [b, p] : m_buttons) {
        p->setVisible(m_buttonsShown && isAvailable(b));
        if (b == SelectButton) {
            p->setEnabled(rows);
            continue;
        }
        if (b == ViewButton || b == ChangeButton || b == DeleteButton) p->setEnabled(rows || !m_buttonsNeedRow);
    }
    for (QPushButton* p : m_rowButtons) p->setEnabled(rows);
}

void ListWindow::updateScrollBar()
{
    // While the thumb is dragged the mouse decides where it is; setting the value here would pull
    // it away.
    if (m_scroll->isSliderDown()) return;
    const QSignalBlocker block(m_scroll);
    // A page that has both the first and the last row leaves nothing to scroll.
    m_scroll->setEnabled(!(m_model->atStart() && m_model->atEnd()));
    // Adding a half rounds to the nearest step: a fraction of 0.3337 becomes 334.
    m_scroll->setValue(int(m_model->fraction() * kScrollRange + 0.5));
}

int ListWindow::rowsThatFit() const
{
    const int rowHeight = std::max(m_view->verticalHeader()->defaultSectionSize(), 1);
    // A row partly in sight isn't counted: 250 pixels at 20 a row give 12. The page has at least
    // one row, however low the window.
    return std::max(m_view->viewport()->height() / rowHeight, 1);
}

void ListWindow::updatePageSize()
{
    if (!m_built) return;
    if (m_busy) {
        // A window this list called works on the buffers: the page is read again after it ends
        // (the frame maximising or restoring windows around a form must not touch its record).
        m_stalePage = true;
        return;
    }
    const int rows = rowsThatFit();
    // Most resizes change only the width or a few pixels of height, and then no row is read.
    if (rows == m_model->pageSize()) return;
    m_model->setPageSize(rows);
    // A smaller page is in the rows already read (the first page is read before the window has
    // its size); only a larger one reads again.
    if (!m_model->trimToPage()) m_model->reload();
    afterMove();
}

void ListWindow::endCall()
{
    // m_busy must be cleared before the list reads or moves again, since those methods give up
    // while it is set.
    m_busy = false;
    m_model->setHeld(false);
    if (m_stalePage) {
        m_stalePage = false;
        // Only the size is set here. Both callers read the page again straight afterwards.
        m_model->setPageSize(rowsThatFit());
    }
}

void ListWindow::refresh()
{
    // The rows may have changed: the totals are read again with the page, and the filters'
    // related rows.
    totalsStale();
    m_rowTests = RowTests{};
    if (m_busy) {
        // Never under a window this list called: the list refreshes when that window has ended.
        m_stalePage = true;
        return;
    }
    // Reads the page anew, and afterFill then brings totals, buffer and buttons into line with it.
    m_model->reload();
    afterFill();
}

// With perform false it just tells whether the button can be used now; with true it also does the
// work. The result is false where the button doesn't apply.
bool ListWindow::toolbarAction(int button, bool perform)
{
    if (m_busy || isFinished() || !m_built) return false;
    if (perform) m_model->newAction();
    const bool rows = !m_model->isEmpty();
    auto usable = [&](Button b) { return isAvailable(b) && m_buttons[b]->isEnabled(); };
    switch (button) {
    case 3001:
        if (!usable(InsertButton)) return false;
        if (perform) pressForm(InsertRecord);
        return true;
    case 3002:
    case 3003: {
        const Button b = button == 3002 ? ChangeButton : DeleteButton;
        // Change and Delete need a row here even in a list whose own buttons stay enabled without
        // one.
        if (!rows || !usable(b)) return false;
        if (perform) pressForm(button == 3002 ? ChangeRecord : DeleteRecord);
        return true;
    }
    case 3004:
        if (!isSelectMode() || !rows) return false;
        if (perform) selectPressed();
        return true;
    case 3005:
    case 3006:
    case 3007:
    case 3008:
    case 3009:
    case 3010:
        if (!rows) return false;
        if (perform) {
            moveByToolbar(button);
            // The move came from outside the list, so the focus is returned to it for the next
            // key.
            m_view->setFocus();
        }
        return true;
    case 3011:
        if (activeOrder().locator == Locator::None) return false;
        if (perform) {
            QLineEdit* e = locatorEntry();
            // A filter is typed in its entry field. Other locators take their keys from the list
            // itself, so the focus goes there.
            if (e && activeOrder().locator == Locator::Filter) e->setFocus();
            else m_view->setFocus();
        }
        return true;
    case 3013:
        if (m_hidden[HelpButton]) return false;
        if (perform) m_buttons[HelpButton]->click();
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Keys, wheel, scroll bar, menu

void ListWindow::moveBy(int rows)
{
    // Rows are counted from the top of the page. Of 10 rows with row 8 current, 3 down aims at 11:
    // the page scrolls by 11 - 9 = 2 and the last row becomes current.
    const int n = int(m_model->rows().size());
    if (n == 0) return;
    const int cur = m_model->current();
    const int target = cur + rows;
    if (target >= 0 && target < n) {
        m_model->setCurrent(target);
    } else if (target >= n) {
        m_model->scroll(target - (n - 1));
        m_model->setCurrent(int(m_model->rows().size()) - 1);
    } else {
        // A target above the page is negative and is the distance to scroll: from row 1, 3 up
        // gives scroll(-2) and then row 0.
        m_model->scroll(target);
        m_model->setCurrent(0);
    }
}

void ListWindow::pageBy(int pages)
{
    // A page on, the highlighted row keeps its place on the page; at an end, the end row.
    const int cur = m_model->current();
    // A scroll of 0 means the page was already at that end.
    if (m_model->scroll(pages * m_model->pageSize()) == 0)
        m_model->setCurrent(pages > 0 ? int(m_model->rows().size()) - 1 : 0);
    else m_model->setCurrent(cur);
}

// True means the key is used up. On false the view gives it to the table's own handling.
bool ListWindow::listKey(QKeyEvent* e)
{
    // Keys are swallowed, not passed on, or the table would move its highlight under the called
    // window.
    if (m_busy) return true;
    if (m_model->buildingValues()) {
        // The order the key moves in is not there yet: it is pressed when it is.
        m_heldKeys.push_back({e->key(), e->modifiers(), e->text(), e->isAutoRepeat()});
        return true;
    }
    m_model->newAction();
    // Shift and the keypad flag are left out so that those keys navigate too. Alt stays in, which
    // makes navigation false.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const ActiveOrder a = activeOrder();
    // Date typing is asked first and may take keys that would otherwise navigate.
    if (a.locator == Locator::Date && dateKey(e, a)) return true;
    const bool navigation = mods == Qt::NoModifier || mods == Qt::ControlModifier;
    auto resetLocator = [&] {
        // Moving off ends a search being typed. A filter's text stays, because it still decides
        // which rows are shown.
        if (a.locator != Locator::Filter && !m_locatorText.isEmpty()) {
            m_locatorText.clear();
            if (QLineEdit* le = locatorEntry()) le->clear();
        }
    };
    if (navigation) {
        switch (e->key()) {
        case Qt::Key_Down: resetLocator(); moveBy(1); return true;
        case Qt::Key_Up: resetLocator(); moveBy(-1); return true;
        case Qt::Key_PageDown: resetLocator(); pageBy(1); return true;
        case Qt::Key_PageUp: resetLocator(); pageBy(-1); return true;
        // Home and End go to the ends of the whole list, not of the page.
        case Qt::Key_Home: resetLocator(); m_model->loadFirst(); return true;
        case Qt::Key_End: resetLocator(); m_model->loadLast(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Shift+Enter looks at the row; Enter and Ctrl+Enter do what a double click does.
            if ((e->modifiers() & Qt::ShiftModifier) && mods == Qt::NoModifier && !isSelectMode()
                && isAvailable(ViewButton)) {
                if (m_buttons[ViewButton]->isEnabled()) pressForm(ViewRecord);
                return true;
            }
            activateRow();
            return true;
        case Qt::Key_Escape: closePressed(); return true;
        case Qt::Key_Insert:
            // The key is used up even when the button is disabled, so it never reaches the
            // locator.
            if (isAvailable(InsertButton) && m_buttons[InsertButton]->isEnabled()) pressForm(InsertRecord);
            return true;
        case Qt::Key_Delete:
            if (isAvailable(DeleteButton) && m_buttons[DeleteButton]->isEnabled()) pressForm(DeleteRecord);
            return true;
        default: break;
        }
    }
    return locatorKey(e, a);
}

void ListWindow::listWheel(QWheelEvent* e)
{
    if (m_busy) return;
    m_model->newAction();
    // Qt reports 120 for a usual wheel notch: 240 is two notches away from the user and scrolls 6
    // rows towards the start.
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0) m_model->scroll(-notches * 3);
    e->accept();
}

void ListWindow::activateRow()
{
    if (m_busy) return;
    if (isSelectMode()) {
        selectPressed();
        return;
    }
    // In an ordinary list the row is opened for change if that is allowed, otherwise for viewing.
    if (isAvailable(ChangeButton) && m_buttons[ChangeButton]->isEnabled()) pressForm(ChangeRecord);
    else if (isAvailable(ViewButton) && m_buttons[ViewButton]->isEnabled()) pressForm(ViewRecord);
}

void ListWindow::scrollAction(int action)
{
    if (m_busy || m_scrolling) return;
    // A drag of the thumb is one action (sliderPressed), however many moves it makes.
    if (action != QAbstractSlider::SliderMove) m_model->newAction();
    // Bars can raise further actions while one is carried out; this flag makes the list ignore
    // them.
    m_scrolling = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: m_model->scroll(1); break;
    case QAbstractSlider::SliderSingleStepSub: m_model->scroll(-1); break;
    case QAbstractSlider::SliderPageStepAdd: m_model->scroll(m_model->pageSize()); break;
    case QAbstractSlider::SliderPageStepSub: m_model->scroll(-m_model->pageSize()); break;
    case QAbstractSlider::SliderToMinimum: m_model->loadFirst(); break;
    case QAbstractSlider::SliderToMaximum: m_model->loadLast(); break;
    case QAbstractSlider::SliderMove:
        // The thumb follows the mouse; the page follows the thumb.
        m_model->jumpTo(double(m_scroll->sliderPosition()) / kScrollRange);
        m_scrolling = false;
        return;
    default: m_scrolling = false; return;
    }
    // Qt takes the bar's new value from the slider position after this handler, so the place
    // really reached replaces the bar's own step.
    m_scroll->setSliderPosition(int(m_model->fraction() * kScrollRange + 0.5));
    m_scrolling = false;
}

// An entry that stands for a button: it is left out while the button is hidden, greyed with it,
// and clicks it.
void ListWindow::addMenuItem(const QString& text, QPushButton* sameAs)
{
    MenuItem item;
    item.text = text;
    item.sameAs = sameAs;
    m_menuItems.push_back(item);
}

// An entry with its own task, run through runAction like an extra button's.
void ListWindow::addMenuItem(const QString& text, std::function<QCoro::Task<>()> action, bool needsRow)
{
    MenuItem item;
    item.text = text;
    item.action = std::make_shared<std::function<QCoro::Task<>()>>(std::move(action));
    item.needsRow = needsRow;
    m_menuItems.push_back(item);
}

bool ListWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_totalsRow && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) placeColumnTotals();
    // The event is just watched, never kept from the row.
    return ProcedureWindow::eventFilter(watched, e);
}

QMenu* ListWindow::makeContextMenu()
{
    // Made anew for each use, so its entries show the buttons' state at that moment.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("listMenu"));
    auto addFor = [&](Button b, std::function<void()> f) {
        QPushButton* p = m_buttons[b];
        // Unavailable buttons have no entry at all, while disabled ones are shown greyed.
        if (!isAvailable(b)) return;
        QAction* act = menu->addAction(p->text(), this, std::move(f));
        act->setEnabled(p->isEnabled());
    };
    addFor(SelectButton, [this] { selectPressed(); });
    addFor(InsertButton, [this] { pressForm(InsertRecord); });
    addFor(ChangeButton, [this] { pressForm(ChangeRecord); });
    addFor(DeleteButton, [this] { pressForm(DeleteRecord); });
    addFor(ViewButton, [this] { pressForm(ViewRecord); });
    for (const MenuItem& item : m_menuItems) {
        if (item.sameAs) {
            // Asks whether the button would show inside this window, which holds even when the
            // window itself isn't on screen.
            if (!item.sameAs->isVisibleTo(this)) continue;
            QAction* act = menu->addAction(item.text, this, [b = item.sameAs] {
                // Checked again at the click, as the state may have changed since the menu was
                // made.
                if (b && b->isEnabled()) b->click();
            });
            act->setEnabled(item.sameAs->isEnabled());
        } else if (item.action) {
            QAction* act = menu->addAction(item.text, this, [this, a = item.action] { runAction(*a); });
            act->setEnabled(!item.needsRow || !m_model->isEmpty());
        }
    }
    menu->addSeparator();
    QMenu* formats = menu->addMenu(QStringLiteral("List &Formats"));
    const QStringList names = namedFormats();
    for (const QString& n : names) formats->addAction(n, this, [this, n] { applyNamedFormat(n); });
    formats->setEnabled(!names.isEmpty());
    menu->addAction(QStringLiteral("Format &Setup..."), this, [this] { formatSetup(); });
    menu->addAction(QStringLiteral("&Default Format"), this, [this] {
        defaultFormat();
        formatApplied();
    });
    return menu;
}

void ListWindow::showContextMenu(const QPoint& pos)
{
    if (m_busy) return;
    // A popup that goes when it closes: no nested event loop while it is shown.
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the menu has to delete itself on closing.
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

int ListWindow::columnOf(const QString& field) const
{
    const int wanted = m_table.decl().fieldIndex(field);
    // In a two-line list only first-line columns are searched, because their numbers are also
    // those of the view's columns.
    const int n = m_lineBreak >= 0 ? m_lineBreak + 1 : int(m_columns.size());
    for (int i = 0; wanted >= 0 && i < n; ++i) {
        const FieldRef& f = m_columns[size_t(i)].field;
        if (f.table == &m_table && f.field == wanted) return i;
    }
    // Reached for a field the table doesn't have, or one that no searched column shows.
    return -1;
}

void ListWindow::setRowLines(int lines)
{
    m_rowLines = std::clamp(lines, 1, 2);
    // With a font height of 16, rows are 22 high for one line and 38 for two.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() * m_rowLines + 6);
    if (m_built) updatePageSize();
}

// ---------------------------------------------------------------------------------------------
// Calls

QCoro::Task<uint8_t> ListWindow::callForm(uint8_t request)
{
    // Also leaves the refusal in GlobalResponse, for a caller that looks there instead of at the
    // result.
    if (isViewMode() || !m_form) {
        context().GlobalResponse = RequestCancelled;
        co_return RequestCancelled;
    }
    if (m_busy) co_return RequestCancelled;
    if (request != InsertRecord && m_model->isEmpty()) co_return RequestCancelled;
    m_model->newAction();
    QPointer<ListWindow> self(this);
    // Only forms that change or view a row may ask for the next one and be opened again.
    const bool navigable = request == ChangeRecord || request == ViewRecord;
    uint8_t r = RequestCancelled;
    // Each turn opens one form. There is a second turn only when the form asked for another row
    // and the list could move to it.
    for (;;) {
        const PageRow* cur = m_model->currentRow();
        // Kept so that the list can return to this row after a cancel, even though the page will
        // have been read again.
        std::shared_ptr<void> remembered = cur ? cur->record : nullptr;
        const int64_t rememberedPosition = cur ? cur->position : 0;
        const int index = std::max(m_model->current(), 0);
        if (request == InsertRecord) {
            // A new record: cleared, with the range values in place, then the list's own priming.
            m_table.clearBuffer();
            m_table.setPosition(0);
            if (m_model->rangeComponents() > 0 && m_model->rangeValues()) {
                // Copies just the key components the range fixes, so a record added in a
                // restricted list starts inside that list.
                const auto& comps = m_table.decl().keys[size_t(m_model->key())].components;
                for (int i = 0; i < m_model->rangeComponents() && i < int(comps.size()); ++i)
                    FieldRef(m_table, comps[size_t(i)].field).copy(m_table.buffer(), m_model->rangeValues().get());
            }
            primeRecord();
        } else {
            // The form works on the table's buffer, so the highlighted record has to be in it
            // before the form is made.
            m_model->restoreCurrent();
            prepareRow();
        }
        ProcedureWindow* form = m_form(context());
        // A form of a row may hand the toolbar's record moves back to this list.
        if (auto* f = qobject_cast<FormWindow*>(form)) f->setListNavigation(navigable);
        // Cleared so that a request left from earlier isn't taken for this form's.
        context().navigationRequest = 0;
        // From here until endCall, keys, wheel and resizes don't touch the buffer the form is
        // using.
        m_busy = true;
        m_model->setHeld(true);
        r = co_await context().call(form, request);
        // The list may have gone while the form was open; the local result is then all that can
        // still be used.
        if (!self) co_return r;
        endCall();
        // The form may have added, changed or removed rows: the totals are those of the list now.
        totalsStale();
        const int navigation = context().navigationRequest;
        context().navigationRequest = 0;
        if (r == RequestCompleted) m_model->rowsChanged();
        if (r == RequestCompleted && request != DeleteRecord && request != ViewRecord) {
            // The record as saved: the list shows it where it now stands.
            m_model->locate(m_table.saveBuffer(), m_table.position(), index);
        } else if (remembered) {
            // After a cancel, a view or a delete the list looks for the row it stood on, with its
            // old place on the page.
            m_model->locate(remembered, rememberedPosition, index);
        } else {
            m_model->loadFirst();
        }
        afterFill();
        if (!navigable || navigation == 0 || isFinished() || !m_model->currentRow()) break;
        // The form asked for another row: the list moves, and the form opens again on that row.
        const int64_t before = m_model->currentRow()->position;
        moveByToolbar(navigation);
        // An unchanged position means the list was at its end. Without this test the same row
        // would be opened again and again.
        if (!m_model->currentRow() || m_model->currentRow()->position == before) break;
    }
    m_view->setFocus();
    co_return r;
}

// Shared by toolbarAction and the form's navigation requests. Note the order of the numbers: 3005
// is the last row and 3006 the first.
void ListWindow::moveByToolbar(int button)
{
    switch (button) {
    case 3005: m_model->loadLast(); break;
    case 3006: m_model->loadFirst(); break;
    case 3007: pageBy(1); break;
    case 3008: pageBy(-1); break;
    case 3009: moveBy(1); break;
    case 3010: moveBy(-1); break;
    default: break;
    }
}

// Starts callForm for the keys, buttons and menu entries, which don't wait for it or use its
// result.
QCoro::Task<> ListWindow::pressForm(uint8_t request)
{
    co_await callForm(request);
}

// The action is taken by value, so the coroutine holds its own copy and what it captured lives as
// long as the task runs.
QCoro::Task<> ListWindow::runAction(std::function<QCoro::Task<>()> action)
{
    if (m_busy || !action) co_return;
    m_model->newAction();
    QPointer<ListWindow> self(this);
    if (m_model->currentRow()) {
        // The action finds the highlighted record in the table's buffer; in an empty list the
        // buffer is left as it is.
        m_model->restoreCurrent();
        prepareRow();
    }
    m_busy = true;
    m_model->setHeld(true);
    co_await action();
    if (!self) co_return;
    endCall();
    // Has to follow endCall, because a refresh while m_busy is set would just mark the page as
    // stale.
    refresh();
    m_view->setFocus();
}

} // namespace odv::ui
