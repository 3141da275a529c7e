// The list base through what an operator does: keys, typing, buttons, header clicks, the scroll
// bar; then the rows shown and the record buffer are read. The cursor reads three rows at a time,
// so every move crosses the cursor's own pages.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QtTest>
#include <ctime>
#include <sqlite3.h>
#include <QProcess>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <optional>
#include "platform/ui/progress.h"

#include "itemwindows.h"
#include "platform/ui/query.h"
#include "tests/fixtures/filesizelimit.h"
#include "tests/fixtures/totalsunder.h"

using namespace itest;

namespace {

// "2N-1", "L-N", "6": a row number from the page size N and the last row L.
int evalRow(const QString& e, int n, int last)
{
    int total = 0;
    int sign = 1;
    QString term;
    auto flush = [&] {
        if (term.isEmpty()) return;
        int coef = 1;
        int value = 1;
        QString digits;
        for (QChar c : term) {
            if (c.isDigit()) digits += c;
        }
        if (!digits.isEmpty()) coef = digits.toInt();
        if (term.endsWith(QLatin1Char('N'))) value = n;
        else if (term.endsWith(QLatin1Char('L'))) value = last;
        else value = 1;
        total += sign * coef * value;
        term.clear();
    };
    for (QChar c : e) {
        if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
            flush();
            sign = c == QLatin1Char('+') ? 1 : -1;
        } else {
            term += c;
        }
    }
    flush();
    return total;
}

// A key's read that goes on past rows the view turns away has found its rows.
void settleReads(ListWindow* list)
{
    if (!QTest::qWaitFor([list] { return !list->model().readingOn(); }, 30000)) qWarning("a read did not end");
}

void press(ListWindow* list, const QString& script)
{
    const int n = list->model().pageSize();
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char('*'));
        const int times = parts.size() > 1 ? evalRow(parts[1], n, 0) : 1;
        const QString k = parts[0];
        for (int i = 0; i < times; ++i) {
            if (k == QLatin1String("wheel+") || k == QLatin1String("wheel-")) {
                const int dy = k.endsWith(QLatin1Char('+')) ? -120 : 120;
                QWheelEvent we(QPointF(5, 5), list->view()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, dy),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->view()->viewport(), &we);
                continue;
            }
            static const QMap<QString, Qt::Key> keys{{QStringLiteral("down"), Qt::Key_Down}, {QStringLiteral("up"), Qt::Key_Up},
                                                     {QStringLiteral("pgdn"), Qt::Key_PageDown}, {QStringLiteral("pgup"), Qt::Key_PageUp},
                                                     {QStringLiteral("home"), Qt::Key_Home}, {QStringLiteral("end"), Qt::Key_End}};
            QTest::keyClick(list->view(), keys.value(k));
            settleReads(list);
        }
    }
}

QString highlightedCode(ListWindow* list)
{
    const PageRow* r = list->model().currentRow();
    return r ? r->texts.value(0).trimmed() : QString();
}

QString highlighted(ListWindow* list)
{
    const PageRow* r = list->model().currentRow();
    return r ? r->texts.value(0) : QString();
}

// A click on the header of a column, as the operator sorts by it.
void clickHeader(ListWindow* list, int section)
{
    QHeaderView* h = list->view()->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(section) + 4, h->height() / 2));
}

QStringList page(ListWindow* list)
{
    QStringList out;
    for (const auto& r : list->model().rows()) out << r.texts.value(0);
    return out;
}

// Every row the list lets through, read page by page as the operator would.
QStringList allRows(ListWindow* list)
{
    list->model().loadFirst();
    QStringList out = page(list);
    while (list->model().scroll(list->model().pageSize()) > 0) {
        const QStringList p = page(list);
        for (const QString& c : p)
            if (!out.contains(c)) out << c;
    }
    list->model().loadFirst();
    return out;
}


// A column of every row, read as the operator pages the list: Home, then Page Down to the end.
QStringList columnByKeys(ListWindow* list, int column)
{
    QStringList out;
    QSet<int64_t> seen;
    QTest::keyClick(list->view(), Qt::Key_Home);
    settleReads(list);
    for (int guard = 0; guard < 1000; ++guard) {
        for (const auto& r : list->model().rows())
            if (!seen.contains(r.position)) {
                seen.insert(r.position);
                out << r.texts.value(column);
            }
        if (list->model().atEnd()) break;
        QTest::keyClick(list->view(), Qt::Key_PageDown);
        settleReads(list);
    }
    QTest::keyClick(list->view(), Qt::Key_Home);
    settleReads(list);
    return out;
}

QStringList rowsByKeys(ListWindow* list)
{
    return columnByKeys(list, 0);
}

QString code(int i)
{
    return QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A column of a joined table: the title of the item's group.
class JoinedList : public ItemList {
public:
    explicit JoinedList(Context& c) : ItemList(c)
    {
        useTable(groups());
        addColumn(QStringLiteral("Title"), FieldRef(c.table(groups()), QStringLiteral("TITLE")), QStringLiteral("@s20"));
    }

protected:
    void prepareRow() override
    {
        ItemList::prepareRow();
        store::Table& g = context().table(groups());
        store::rec<Group>(g).GRP = store::rec<Item>(table()).GRP;
        if (g.get(GRP_ByGrp) != store::Status::Ok) store::rec<Group>(g).TITLE.clear();
    }
};

// Entries of two lines: code, name and amount on the first, group and half on the second.
class TwoLineList : public ItemList {
public:
    explicit TwoLineList(Context& c) : ItemList(c) { setLineBreakAfter(2); }
};

// Items "C00".."C07" of twelve: the filter tests a field that neither the sort nor the key holds.
class FirstEight : public ItemList {
public:
    using ItemList::ItemList;

protected:
    bool filterRow() override { return store::rec<Item>(table()).NAME.right(2).toInt() > 4; }
};

// A computed label, short for some rows and longer than eight characters for others: "Ab" for
// C00, C03.., "Ab long text <n>" for C01, C04.., "Aa" for C02, C05..
class LabelList : public ItemList {
public:
    explicit LabelList(Context& c) : ItemList(c)
    {
        addColumn(QStringLiteral("Label"), [this] {
            const int n = store::rec<Item>(table()).CODE.mid(1).toInt();
            return n % 3 == 0 ? QStringLiteral("Ab") : n % 3 == 1 ? QStringLiteral("Ab long text %1").arg(n) : QStringLiteral("Aa");
        });
    }
};

// A list of class L called on a context of its own, `before` run on the context first.
template <class L>
struct OpenList {
    Context ctx;
    L* list = nullptr;
    QCoro::Task<uint8_t> task;
    explicit OpenList(uint8_t request = NoRequest, std::function<void(Context&)> before = {})
        : task(start(request, std::move(before)))
    {
    }
    QCoro::Task<uint8_t> start(uint8_t request, std::function<void(Context&)> before)
    {
        if (before) before(ctx);
        list = new L(ctx);
        return ctx.call(list, request);
    }
    uint8_t close()
    {
        if (!list->isFinished()) list->closePressed();
        return QCoro::waitFor(task);
    }
};

// The item list on cursor pages of three rows, so that a few rows span many pages.
struct Open : OpenList<ItemList> {
    explicit Open(uint8_t request = NoRequest, std::function<void(Context&)> before = {})
        : OpenList<ItemList>(request, [before = std::move(before)](Context& c) {
              c.session().options().cursorPage = 3;
              if (before) before(c);
          })
    {
    }
};

// The item list with totals it declares: the amounts of the rows whose amount is not zero, read
// on a worker, shown under the amount column.
class DeclaredTotals : public ItemList {
public:
    explicit DeclaredTotals(Context& c) : ItemList(c) { label = addColumnTotal(2, QStringLiteral("TOTAL")); }
    QLabel* label = nullptr;
    Decimal workerTotal;
    int workerRows = -1;

protected:
    std::optional<WorkerTotals> workerTotals() override
    {
        struct Sums {
            int64_t total = 0;
            int rows = 0;
            void add(const store::RawRow& r)
            {
                if (r.units(0, 2) == 0) return;
                total += r.units(0, 2);
                ++rows;
            }
            Sums& operator+=(const Sums& o)
            {
                total += o.total;
                rows += o.rows;
                return *this;
            }
        };
        return WorkerTotals::of<Sums>({QStringLiteral("AMOUNT")}, Sums(), [this](const Sums& sums) {
            workerTotal = Decimal::fromUnits(sums.total, 2);
            workerRows = sums.rows;
            label->setText(workerTotal.toString(2));
        });
    }
};

// What a slow row costs: 25 µs of the GUI thread, as a row with related reads takes.
void spin25us()
{
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < 25000) {
    }
}

// The item list over a big table, in little room: each row's related values take 25 µs to prepare,
// so a pass over 20,000 rows costs half a second, as a range of a quarter of a million rows does.
class SlowRows : public ItemList {
public:
    using ItemList::ItemList;

protected:
    void prepareRow() override
    {
        ItemList::prepareRow();
        spin25us();
    }
};

// A list that lets through one row in a thousand and takes 25 µs to turn each other row away:
// an order's items among a year of its weighings.
class FewSlowlyFound : public ItemList {
public:
    using ItemList::ItemList;

protected:
    bool filterRow() override
    {
        spin25us();
        return store::rec<Item>(table()).CODE.mid(1).toInt() % 1000 == 7;
    }
};

// The 113 first rows and the 5 last in key order, 19,882 rows turned away slowly between them.
class FarApart : public ItemList {
public:
    using ItemList::ItemList;

protected:
    bool filterRow() override
    {
        spin25us();
        const QString c = store::rec<Item>(table()).CODE.trimmed();
        return c < QLatin1String("C10100") || c > QLatin1String("C9994");
    }
};

// Two rows of forty, the rows it looks at counted.
class TwoOfForty : public ItemList {
public:
    using ItemList::ItemList;
    int looked = 0;

protected:
    bool filterRow() override
    {
        ++looked;
        return store::rec<Item>(table()).CODE.mid(1).toInt() % 20 == 3;
    }
};

// The longest time the event loop went without running a timer of the GUI thread: how long the
// program did not answer. Counted in the GUI thread's own processor time: a read holding the
// thread works all along, while a machine busy with other tests only delays it, and that is not
// the program failing to answer. A busy machine still stretches every piece of work alike, so the
// tests hold the longest gap against the whole work (answeredThroughout), not against a number of
// milliseconds: work done in one go is one gap as long as the work itself.
class Watchdog : public QObject {
public:
    Watchdog()
    {
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = threadMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_last = m_start = threadMs();
        m_timer.start();
    }
    qint64 longest() const { return std::max(m_longest, threadMs() - m_last); }
    // The GUI thread's processor time since the watch began.
    qint64 spent() const { return threadMs() - m_start; }

private:
    static qint64 threadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    QTimer m_timer;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The program answered all through the work the watchdog saw: no stretch without a turn of the
// event loop took even half of the GUI thread's time.
bool answeredThroughout(const Watchdog& dog)
{
    const qint64 longest = dog.longest();
    const qint64 spent = dog.spent();
    qInfo("longest gap %lld ms of %lld ms the GUI thread worked", longest, spent);
    return longest * 2 < spent;
}

// An order's rows: every item gets the same name, so the name key holds them all under one
// value and only the row number orders them.
void oneName(World& world)
{
    store::Session s(world.dir.path(), &itemDictionary());
    store::Table& t = s.table(items());
    QVERIFY(t.open());
    store::Transaction tx(t);
    store::Cursor c(t, ITM_ByCode);
    c.setStart();
    std::vector<std::shared_ptr<void>> rows;
    while (c.next() == store::Status::Ok) rows.push_back(t.saveBuffer());
    for (const auto& r : rows) {
        t.restoreBuffer(r);
        QVERIFY(t.get(ITM_ByCode) == store::Status::Ok);
        store::rec<Item>(t).NAME = QStringLiteral("Same");
        QVERIFY(t.put() == store::Status::Ok);
    }
    QVERIFY(tx.commit());
}

// The item list without totals, counting the rows it looks at; `slow`: each costs 25 µs.
class CountedRows : public ItemList {
public:
    explicit CountedRows(Context& c) : ItemList(c) { setTotals(false); }
    int looked = 0;
    bool slow = false;

protected:
    bool filterRow() override
    {
        ++looked;
        if (slow) spin25us();
        return true;
    }
};

// Item C05 moved to group 9 behind its keys: the row changes while every key still files it in
// its old group, as a damaged file or a hand edit leaves it.
// Each step on a connection of its own, so that the next one reads the schema the last one wrote.
bool moveBehindTheKeys(const QString& path)
{
    bool ok = true;
    for (const char* sql :
         {"PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE type = 'index'",
          "UPDATE data SET GRP = 9 WHERE CODE = 'C05'",
          "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 8) WHERE type = 'index'"}) {
        sqlite3* db = nullptr;
        ok = ok && sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
             sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
    }
    return ok;
}

// What the group key answers for item C05 in `group`: found in 9 once the keys file it where
// moveBehindTheKeys left its row.
store::Status itemC05InGroup(store::Table& t, int group)
{
    t.clearBuffer();
    store::rec<Item>(t).GRP = group;
    store::rec<Item>(t).CODE = QStringLiteral("C05");
    return t.get(ITM_ByGroup);
}

// The operator presses Cancel in the window that waits for another program's write, which the
// program `other` holds on `path`: the open says 33, then 32 with the reason, and ends; once the
// other program has let go the file is byte for byte as it was (`before`). On return the caller
// looks whether the test failed.
void stopWaitingKeepsTheFile(ProgressWindow* shown, const QCoro::Task<uint8_t>& task, ScopedRecorder& rec, QProcess& other,
                             const QString& path, const QByteArray& before)
{
    QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
    QCOMPARE(rec->numbers(), (std::vector<int>{33, 32}));
    QVERIFY2(rec->last()->text.contains(QStringLiteral("čekanje je prekinuto; drugi program upisuje datoteku")),
             qPrintable(rec->last()->text));
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(5000));
    QCOMPARE(::test::bytesOf(path), before);
}

} // namespace

class TestListWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { ItemForm::created = 0; }

    void pagesMoveThroughTheTable_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down past the page") << "down*N+2" << "N+2";
        QTest::newRow("page down") << "pgdn" << "N";
        QTest::newRow("two pages down, one up") << "pgdn pgdn up" << "2N-1";
        QTest::newRow("end") << "end" << "L";
        QTest::newRow("end then home") << "end home" << "0";
        QTest::newRow("end then a page of ups") << "end up*N" << "L-N";
        QTest::newRow("end then page up") << "end pgup" << "L-N";
        QTest::newRow("down at the end stays") << "end down" << "L";
        QTest::newRow("up at the start stays") << "home up" << "0";
        QTest::newRow("page up at the start") << "down*2 pgup" << "0";
        QTest::newRow("wheel scrolls past the highlighted row") << "wheel+*2" << "6";
        QTest::newRow("wheel keeps a row still on the page") << "down*3 wheel+" << "3";
        QTest::newRow("wheel back up") << "pgdn wheel-" << "N";
    }
    void pagesMoveThroughTheTable()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        World world(60);
        Open o;
        ItemList* list = o.list;
        const int n = list->model().pageSize();
        QVERIFY2(n >= 4 && 2 * n + 2 < 60, qPrintable(QString::number(n)));
        press(list, keys);
        const int want = evalRow(expected, n, 59);
        QCOMPARE(highlighted(list), code(want));
        // The list leaves the highlighted row in the buffer.
        QCOMPARE(codeOf(list->table()), code(want));
        // The page is a full run of consecutive rows holding the highlighted one.
        const QStringList p = page(list);
        QCOMPARE(p.size(), n);
        const int top = p.first().mid(1).toInt();
        for (int i = 0; i < n; ++i) QCOMPARE(p[i], code(top + i));
        QCOMPARE(list->model().atStart(), top == 0);
        QCOMPARE(list->model().atEnd(), top + n == 60);
        o.close();
    }

    // A window made smaller shows the rows a fresh read would show: the highlighted row stays
    // highlighted and in the buffer, at its place as far as the page allows, the page a run of
    // consecutive rows, and its ends known as they are.
    void aSmallerWindowShowsWhatAReadWould_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("at the start") << "";
        QTest::newRow("highlight low on the page") << "down*6";
        QTest::newRow("a later page") << "pgdn down*2";
        QTest::newRow("at the end") << "end";
    }
    void aSmallerWindowShowsWhatAReadWould()
    {
        QFETCH(QString, keys);
        World world(60);
        Open o;
        ItemList* list = o.list;
        press(list, keys);
        const QString before = highlighted(list);
        const int n = list->model().pageSize();
        QVERIFY2(n >= 8, qPrintable(QString::number(n)));
        QWidget* outer = list->outerWindow();
        outer->resize(outer->width(), outer->height() - (n / 2) * list->view()->rowHeight(0));
        QTRY_VERIFY(list->model().pageSize() < n);
        QCOMPARE(highlighted(list), before);
        QCOMPARE(codeOf(list->table()), before);
        const QStringList shown = page(list);
        QCOMPARE(shown.size(), list->model().pageSize());
        const bool atStart = list->model().atStart(), atEnd = list->model().atEnd();
        list->refresh();
        QCOMPARE(page(list), shown);
        QCOMPARE(highlighted(list), before);
        QCOMPARE(list->model().atStart(), atStart);
        QCOMPARE(list->model().atEnd(), atEnd);
        o.close();
    }

    // A list that holds every row its view lets through reads none again when its window grows
    // or shrinks (an order's few items were found by reading all its weighings).
    void aListHoldingAllItsRowsIsNotReadAgainForAnotherSize()
    {
        World world(40);
        OpenList<TwoOfForty> o;
        auto* list = o.list;
        settle();
        QCOMPARE(page(list), (QStringList{code(3), code(23)}));
        press(list, QStringLiteral("down"));
        const int looked = list->looked;
        QWidget* outer = list->outerWindow();
        const int n = list->model().pageSize();
        for (int rows : {n + 6, n - 3, n + 9}) {
            outer->resize(outer->width(), outer->height() + (rows - list->model().pageSize()) * list->view()->rowHeight(0));
            QTRY_COMPARE(list->model().pageSize(), rows);
            QCOMPARE(page(list), (QStringList{code(3), code(23)}));
            QCOMPARE(highlighted(list), code(23));
        }
        QCOMPARE(list->looked, looked);
        o.close();
    }

    void theScrollBarNeedsNoCount()
    {
        World world(60);
        Open o;
        ItemList* list = o.list;
        auto* bar = list->findChild<QScrollBar*>();
        QVERIFY(bar && bar->isEnabled());
        QCOMPARE(bar->value(), bar->minimum());
        press(list, QStringLiteral("end"));
        QCOMPARE(bar->value(), bar->maximum());
        // Dragging the thumb half way shows rows from the middle of the key's span.
        bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
        const int top = page(list).first().mid(1).toInt();
        QVERIFY2(top > 10 && top < 50, qPrintable(page(list).first()));
        QVERIFY(!list->model().atStart() && !list->model().atEnd());
        QCOMPARE(codeOf(list->table()), highlighted(list));
        // A click below the thumb moves a page.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(page(list).first(), code(top + list->model().pageSize()));
        o.close();

        World small(3);
        Open s;
        QVERIFY(!s.list->findChild<QScrollBar*>()->isEnabled());
        QCOMPARE(page(s.list), (QStringList{code(0), code(1), code(2)}));
        s.close();
    }

    void aFilterLocatorLimitsTheRowsAndTheTotals()
    {
        World world(60);
        Open o;
        ItemList* list = o.list;
        QCOMPARE(list->totalRows, 60);
        QCOMPARE(list->total, Decimal::fromInt(1170));
        list->selectTab(1);
        QTest::keyClicks(list->view(), QStringLiteral("nAMe 1"));
        auto* entry = list->findChild<QLineEdit*>(QStringLiteral("locator2"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("nAMe 1"));
        QStringList names;
        for (int i = 10; i <= 19; ++i) names << code(60 - i);
        QCOMPARE(list->totalRows, 10);
        QCOMPARE(allRows(list), names);
        QCOMPARE(highlighted(list), code(60 - 10));
        // Backspace widens the filter again, to every row.
        for (int i = 0; i < 6; ++i) QTest::keyClick(list->view(), Qt::Key_Backspace);
        QCOMPARE(list->totalRows, 60);
        // Typing into the entry filters the same way.
        entry->setFocus();
        QTest::keyClicks(entry, QStringLiteral("ame 0"));
        QCOMPARE(allRows(list).size(), 9);
        QTest::keyClicks(entry, QStringLiteral("zz"));
        QVERIFY(list->isEmpty());
        QCOMPARE(list->totalRows, 0);
        o.close();
    }

    void aRangeAndAStepLocator()
    {
        World world(60);
        ItemList::groupInRange = 2;
        Open o;
        ItemList* list = o.list;
        list->selectTab(2);
        QStringList want;
        for (int i = 1; i < 60; i += 3) want << code(i);
        QCOMPARE(allRows(list), want);
        // One typed character is the whole value: "D" goes past every code, "C" back to the first.
        QTest::keyClicks(list->view(), QStringLiteral("D"));
        QCOMPARE(highlighted(list), code(58));
        QTest::keyClicks(list->view(), QStringLiteral("C"));
        QCOMPARE(highlighted(list), code(1));
        QCOMPARE(list->locatorText(), QStringLiteral("C"));
        // A new record starts in the range.
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        QCOMPARE(form->edit(form->group)->text(), QStringLiteral("2"));
        QCOMPARE(form->edit(form->code)->text(), QString());
        QTest::keyClicks(form->edit(form->code), QStringLiteral("C500"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(highlighted(list), QStringLiteral("C500"));
        QCOMPARE(store::rec<Item>(list->table()).GRP, 2);
        o.close();
    }

    void formCallsKeepTheHighlightedRow()
    {
        World world(40);
        ScopedRecorder rec;
        Open o;
        ItemList* list = o.list;
        press(list, QStringLiteral("down*5"));
        auto change = [&](const QString& field, const QString& text) {
            QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
            auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
            QVERIFY(form);
            QVERIFY(!list->isEnabled());
            QCOMPARE(form->edit(form->code)->text(), code(5));
            QLineEdit* e = form->edit(field == QLatin1String("code") ? form->code : form->name);
            e->clear();
            QTest::keyClicks(e, text);
            QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
            settle();
            QCOMPARE(o.ctx.activeWindow(), list);
        };
        change(QStringLiteral("name"), QStringLiteral("Renamed"));
        QCOMPARE(highlighted(list), code(5));
        QCOMPARE(list->model().currentRow()->texts.value(1), QStringLiteral("Renamed"));
        // A new code moves the row: the list follows it.
        change(QStringLiteral("code"), QStringLiteral("C99"));
        QCOMPARE(highlighted(list), QStringLiteral("C99"));
        QCOMPARE(codeOf(list->table()), QStringLiteral("C99"));
        // Enter is Change; Cancel without a change keeps the row.
        QTest::keyClicks(list->view(), QStringLiteral("c07"));
        QCOMPARE(highlighted(list), code(7));
        QTest::keyClick(list->view(), Qt::Key_Return);
        auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(highlighted(list), code(7));
        // A deleted row gives way to the next one; the form never shows.
        rec->queueAnswer(Answer::Yes);
        const int created = ItemForm::created;
        QTest::mouseClick(list->button(ListWindow::DeleteButton), Qt::LeftButton);
        QCOMPARE(ItemForm::created, created + 1);
        QCOMPARE(rec->last()->title, QStringLiteral("Confirm Delete"));
        QCOMPARE(highlighted(list), code(8));
        QVERIFY(!allRows(list).contains(code(7)));
        o.close();
    }

    // In an order every row has the same key value: the row a form was called on, deep in the
    // order, is found again by its place among them (the row number), never by reading every
    // row before it; a deleted one gives way to the next row. Both directions of the key, and
    // the first and last rows, where the row numbers end.
    void aFormOnADeepRowOfOneKeyValueFindsItAgain_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("next");
        QTest::newRow("deep") << false << "end up*2" << "C2997" << "C2998";
        QTest::newRow("first") << false << "home" << "C00" << "C01";
        QTest::newRow("deep, descending") << true << "end up*2" << "C02" << "C01";
        QTest::newRow("first, descending") << true << "home" << "C2999" << "C2998";
    }
    void aFormOnADeepRowOfOneKeyValueFindsItAgain()
    {
        QFETCH(bool, descending);
        QFETCH(QString, keys);
        QFETCH(QString, row);
        QFETCH(QString, next);
        World world(3000);
        oneName(world);
        ScopedRecorder rec;
        OpenList<CountedRows> o(NoRequest, [](Context& c) { c.session().options().cursorPage = 3; });
        CountedRows* list = o.list;
        list->selectTab(1);
        clickHeader(list, 1);
        if (descending) clickHeader(list, 1);
        QVERIFY(list->isKeyedSort());
        QCOMPARE(list->isSortDescending(), descending);
        press(list, keys);
        QCOMPARE(highlighted(list), row);
        // Rows a page holds, read forward and backward, with a screenful to spare.
        const int few = 4 * list->model().pageSize() + 8;
        auto form = [&](bool save) {
            list->looked = 0;
            QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
            auto* f = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
            QVERIFY(f);
            QCOMPARE(f->edit(f->code)->text(), row);
            if (save) {
                f->edit(f->amount)->clear();
                QTest::keyClicks(f->edit(f->amount), QStringLiteral("5"));
                QTest::mouseClick(f->button(FormWindow::OkButton), Qt::LeftButton);
            } else {
                QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
            }
            settle();
            settleReads(list);
            QCOMPARE(o.ctx.activeWindow(), list);
            QCOMPARE(highlighted(list), row);
            QVERIFY2(list->looked < few, qPrintable(QStringLiteral("%1 rows read to find it again").arg(list->looked)));
        };
        form(false);
        if (QTest::currentTestFailed()) return;
        form(true);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(list->model().currentRow()->texts.value(2).trimmed(), QStringLiteral("5.00"));
        list->looked = 0;
        list->refresh();
        settleReads(list);
        QCOMPARE(highlighted(list), row);
        QVERIFY(list->looked < few);
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(list->button(ListWindow::DeleteButton), Qt::LeftButton);
        settle();
        settleReads(list);
        QCOMPARE(highlighted(list), next);
        o.close();
    }

    // A query over an order: the highlighted row that no longer matches gives way to the nearest
    // following row that does; a query that matches no row leaves an empty list (nothing to
    // change), found between turns of the event loop: the query's call returns before every row
    // was looked at (each costs 25 µs here, a quarter of a second in all). The list comes back whole
    // when the query is taken away.
    void aQueryOverOneKeyValue()
    {
        const int rows = 10000;
        World world(rows);
        oneName(world);
        OpenList<CountedRows> o;
        CountedRows* list = o.list;
        list->selectTab(1);
        // The rows of amounts over 2000 are C2011 on.
        const int amount = 2;
        auto query = [&](const QString& over) {
            applyQuery(*list, Query({QueryCondition{amount, QueryCondition::Greater, over}}));
            settleReads(list);
        };
        press(list, QStringLiteral("pgdn*40"));
        const int before = highlighted(list).mid(1).toInt();
        QVERIFY2(before > 100 && before < 2011, qPrintable(highlighted(list)));
        query(QStringLiteral("2000"));
        QCOMPARE(highlighted(list), QStringLiteral("C2011"));
        press(list, QStringLiteral("pgdn*40"));
        list->slow = true;
        list->looked = 0;
        applyQuery(*list, Query({QueryCondition{amount, QueryCondition::Greater, QStringLiteral("99999")}}));
        QVERIFY2(list->looked < rows, qPrintable(QStringLiteral("%1 rows looked at before the call returned").arg(list->looked)));
        settleReads(list);
        list->slow = false;
        QVERIFY(list->model().isEmpty());
        QVERIFY(!list->model().currentRow());
        QVERIFY(!list->toolbarAction(3002, false));   // nothing to change
        applyQuery(*list, Query());
        settleReads(list);
        QCOMPARE(highlighted(list), QStringLiteral("C00"));
        QCOMPARE(list->model().rows().size(), size_t(list->model().pageSize()));
        o.close();
    }

    void viewAndSelectModes()
    {
        World world(10);
        {
            Open o(ViewRecord);
            for (auto b : {ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton, ListWindow::SelectButton})
                QVERIFY(o.list->button(b)->isHidden());
            QVERIFY(!o.list->button(ListWindow::ViewButton)->isHidden());
            // A list in view mode never calls a form: the answer is 2.
            QCOMPARE(QCoro::waitFor(o.list->callForm(ViewRecord)), uint8_t(RequestCancelled));
            QTest::keyClick(o.list->view(), Qt::Key_Return);
            QCOMPARE(ItemForm::created, 0);
            QCOMPARE(o.close(), uint8_t(RequestCompleted));
        }
        {
            // Opened at the buffer's row; Enter selects, and the row stays in the buffer.
            Open o(SelectRecord, [](Context& c) { store::rec<Item>(c.table(items())).CODE = code(4); });
            QVERIFY(!o.list->button(ListWindow::SelectButton)->isHidden());
            QVERIFY(o.list->button(ListWindow::SelectButton)->isDefault());
            QCOMPARE(highlighted(o.list), code(4));
            QTest::keyClick(o.list->view(), Qt::Key_Down);
            QTest::keyClick(o.list->view(), Qt::Key_Return);
            QCOMPARE(QCoro::waitFor(o.task), uint8_t(RequestCompleted));
            QCOMPARE(codeOf(o.ctx.table(items())), code(5));
        }
        {
            // The frame's toolbar: the next record, then "Select This Record".
            Open o(SelectRecord, [](Context& c) { store::rec<Item>(c.table(items())).CODE = code(2); });
            QVERIFY(o.list->toolbarAction(3009, true));
            QVERIFY(o.list->toolbarAction(3004, false));
            QVERIFY(o.list->toolbarAction(3004, true));
            QCOMPARE(QCoro::waitFor(o.task), uint8_t(RequestCompleted));
            QCOMPARE(codeOf(o.ctx.table(items())), code(3));
            QCOMPARE(o.ctx.GlobalResponse, uint8_t(RequestCompleted));
        }
        {
            // An empty list: nothing to select; buttons that need a row are off where the list asks.
            Open o(SelectRecord, [](Context& c) { store::rec<Item>(c.table(items())).CODE = code(4); });
            o.list->setButtonsNeedRow(true);
            o.list->selectTab(1);
            QTest::keyClicks(o.list->view(), QStringLiteral("none such"));
            QVERIFY(o.list->isEmpty());
            for (auto b : {ListWindow::SelectButton, ListWindow::ViewButton, ListWindow::ChangeButton, ListWindow::DeleteButton})
                QVERIFY(!o.list->button(b)->isEnabled());
            QVERIFY(o.list->button(ListWindow::InsertButton)->isEnabled());
            QTest::keyClick(o.list->view(), Qt::Key_Return);
            QVERIFY(!o.list->isFinished());
            QCOMPARE(o.close(), uint8_t(RequestCancelled));
            QCOMPARE(codeOf(o.ctx.table(items())), code(4));
        }
    }

    void rowsCarryTheirColoursAndComputedColumns()
    {
        World world(20);
        Open o;
        ItemList* list = o.list;
        const QModelIndex negative = list->model().index(0, 2);
        QCOMPARE(negative.data().toString(), QStringLiteral("-10.00"));
        QCOMPARE(negative.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(list->model().index(0, 0).data(PageModel::SelectedBackgroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(list->model().index(0, 4).data().toString(), QStringLiteral("-5.00"));
        QCOMPARE(list->model().index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
        press(list, QStringLiteral("end"));
        QVERIFY(!list->model().index(list->model().current(), 2).data(Qt::ForegroundRole).isValid());
        // A filter set at run time: the totals count every row it lets through.
        list->setFilter(QStringLiteral("positive"), [list] { return store::rec<Item>(list->table()).AMOUNT > Decimal(); });
        list->refresh();
        QCOMPARE(list->totalRows, 9);
        QCOMPARE(list->total, Decimal::fromInt(45));
        QCOMPARE(page(list).first(), code(11));
        list->clearFilter(QStringLiteral("positive"));
        list->refresh();
        QCOMPARE(list->totalRows, 20);
        o.close();
    }

    // A page is read a screenful at a time; where the view turns many rows away (more than two
    // screenfuls before, between or after the rows it lets through) the reads go on in full
    // pages: paging down from Home and up from End still meets every row let through once, in
    // order, and the page at either end is full.
    void aScreenfulReadPassesTurnedAwayRows_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("every");
        QTest::newRow("many turned away before") << 41 << 60 << 1;
        QTest::newRow("many turned away after") << 0 << 19 << 1;
        QTest::newRow("few let through, far apart") << 0 << 60 << 23;
        QTest::newRow("sparse throughout") << 3 << 60 << 4;
    }
    void aScreenfulReadPassesTurnedAwayRows()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, every);
        World world(60);
        Open o(NoRequest, [](Context& c) { c.session().options().cursorPage = 256; });
        ItemList* list = o.list;
        const int n = list->model().pageSize();
        QVERIFY2(2 * (n + 1) < 40, qPrintable(QString::number(n)));
        list->setFilter(QStringLiteral("some"), [list, from, to, every] {
            const int i = store::rec<Item>(list->table()).CODE.mid(1).toInt();
            return i >= from && i < to && (i - from) % every == 0;
        });
        list->refresh();
        QStringList expected;
        for (int i = from; i < to; i += every) expected << code(i);
        QCOMPARE(rowsByKeys(list), expected);
        QCOMPARE(page(list), expected.mid(0, n));
        press(list, QStringLiteral("end"));
        QCOMPARE(page(list), expected.mid(std::max<int>(0, int(expected.size()) - n)));
        QCOMPARE(highlighted(list), expected.last());
        QStringList upward = page(list);
        while (!list->model().atStart()) {
            press(list, QStringLiteral("pgup"));
            for (int i = int(list->model().rows().size()) - 1; i >= 0; --i) {
                const QString c = list->model().rows()[size_t(i)].texts.value(0);
                if (!upward.contains(c)) upward.prepend(c);
            }
        }
        QCOMPARE(upward, expected);
        o.close();
    }

    // The second click (descending by a column without a key) reads only the rows of the page:
    // wherever the highlighted row stands, the page is full, in the new order, and the row keeps
    // its place on the page where the rows before and after it allow; also on a tab that shows
    // part of the rows.
    void secondClickFillsThePageAroundTheHighlightedRow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("keys");
        for (int tab : {0, 2}) {
            const char* places[] = {"home", "home down", "home down*5", "end up*2", "end up", "end", "pgdn down*3", "pgdn pgdn"};
            for (const char* keys : places) QTest::addRow("tab %d, %s", tab, keys) << tab << QString::fromLatin1(keys);
        }
    }
    void secondClickFillsThePageAroundTheHighlightedRow()
    {
        QFETCH(int, tab);
        QFETCH(QString, keys);
        World world(30);
        Open o;
        ItemList* list = o.list;
        auto click = [list](int section) { clickHeader(list, section); };
        list->selectTab(tab);
        click(2);   // amounts: no key leads with them
        QVERIFY(!list->isKeyedSort());
        press(list, keys);
        const QString row = highlighted(list);
        const int at = int(page(list).indexOf(row));
        QVERIFY(at >= 0);
        QStringList descending;
        for (int i = 29; i >= 0; --i)
            if (tab == 0 || i % 3 == 1) descending << code(i);
        click(2);
        QVERIFY(list->isSortDescending());
        QCOMPARE(highlighted(list), row);
        const int n = std::min(list->model().pageSize(), int(descending.size()));
        const int start = std::clamp(int(descending.indexOf(row)) - at, 0, int(descending.size()) - n);
        QCOMPARE(page(list), descending.mid(start, n));
        o.close();
    }

    // A header click sorts by the column, a second click sorts it descending, a third gives the
    // tab's order back: a column that leads a key, one that does not, a computed one; the
    // highlighted row stays highlighted, the locator follows a sorted field, paging and the scroll
    // bar move through the sorted rows, and rows with equal values keep the tab's order.
    void everyColumnSortsFromItsHeader()
    {
        World world(30);
        Open o;
        ItemList* list = o.list;
        auto click = [list](int section) { clickHeader(list, section); };
        press(list, QStringLiteral("down*3"));
        click(1);
        QCOMPARE(list->sortColumn(), 1);
        QVERIFY(list->isKeyedSort());
        // The highlighted row stays; the page is in name order (names run the other way).
        QCOMPARE(highlighted(list), code(3));
        QStringList p = page(list);
        for (int i = 1; i < p.size(); ++i) QCOMPARE(p[i], code(p[i - 1].mid(1).toInt() - 1));
        // The locator follows the sorted column.
        QTest::keyClicks(list->view(), QStringLiteral("name 2"));
        QCOMPARE(highlighted(list), code(10));

        // Amounts lead no key: ascending, then descending, then the tab's order again.
        click(2);
        QCOMPARE(list->sortColumn(), 2);
        QVERIFY(!list->isKeyedSort());
        QCOMPARE(highlighted(list), code(10));
        QStringList ascending;
        for (int i = 0; i < 30; ++i) ascending << code(i);
        QCOMPARE(rowsByKeys(list), ascending);
        // The locator finds an amount; the scroll bar's middle is the middle of the rows.
        list->view()->setFocus();
        QTest::keyClicks(list->view(), QStringLiteral("7"));
        QCOMPARE(highlighted(list), code(17));
        list->model().jumpTo(0.5);
        QCOMPARE(list->model().rows().front().texts.value(0), code(15));
        const QString highlightedBefore = highlighted(list);
        click(2);
        QVERIFY(list->isSortDescending());
        QCOMPARE(highlighted(list), highlightedBefore);
        // Descending, typing finds nothing: the highlight stays where it is.
        list->view()->setFocus();
        QTest::keyClicks(list->view(), code(3) + QStringLiteral("7 "));
        QCOMPARE(highlighted(list), highlightedBefore);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(rowsByKeys(list), descending);
        click(2);
        QCOMPARE(list->sortColumn(), -1);
        QCOMPARE(rowsByKeys(list), ascending);

        // Groups repeat: a key leads with the group, so both directions page that key, the
        // descending one backwards; the scroll bar's middle is the middle either way.
        click(3);
        QVERIFY(list->isKeyedSort());
        QStringList byGroup;
        for (int g = 0; g < 3; ++g)
            for (int i = g; i < 30; i += 3) byGroup << code(i);
        QCOMPARE(rowsByKeys(list), byGroup);
        click(3);
        QVERIFY(list->isKeyedSort());
        QStringList byGroupDown = byGroup;
        std::reverse(byGroupDown.begin(), byGroupDown.end());
        QCOMPARE(rowsByKeys(list), byGroupDown);
        QCOMPARE(highlighted(list), code(29));
        press(list, QStringLiteral("end"));
        QCOMPARE(highlighted(list), code(0));
        QCOMPARE(page(list), byGroupDown.mid(30 - list->model().pageSize()));
        QCOMPARE(list->totalRows, 30);

        // The computed column sorts by what it shows.
        click(4);
        QVERIFY(!list->isKeyedSort());
        QStringList halves = columnByKeys(list, 4);
        QCOMPARE(halves.size(), 30);
        for (int i = 1; i < halves.size(); ++i) QVERIFY2(halves[i - 1] <= halves[i], qPrintable(halves.join(' ')));
        // Descending keeps the highlighted row, also among rows of an equal value.
        press(list, QStringLiteral("down*5"));
        const QString amongEquals = highlighted(list);
        click(4);
        QVERIFY(list->isSortDescending());
        QCOMPARE(highlighted(list), amongEquals);
        click(4);
        click(4);

        // A range and the filters hold in every order: the third tab shows group 2 only.
        list->selectTab(2);
        QCOMPARE(list->sortColumn(), -1);
        click(2);
        click(2);
        QStringList group2;
        for (int i = 28; i >= 0; --i)
            if (i % 3 == 1) group2 << code(i);
        QCOMPARE(rowsByKeys(list), group2);
        o.close();
    }


    // What the card, stock and recap lists build on: the list's own pop-up items after the
    // standard ones (Insert, Change, Delete, View), a totals row whose figures stand under their
    // columns wherever the operator moves or widens them, and entries of two lines.
    void menuItemsTotalsUnderColumnsAndTwoLineEntries()
    {
        World world(10);
        Open o;
        ItemList* list = o.list;
        int recounts = 0;
        QString recounted;
        auto* extra = list->addButton(QStringLiteral("UPIT"), []() -> QCoro::Task<> { co_return; });
        extra->show();  // made after the list opened: shown as a list's own buttons are
        int queried = 0;
        QObject::connect(extra, &QPushButton::clicked, [&] { ++queried; });
        list->addMenuItem(QStringLiteral("&Query"), extra);
        list->addMenuItem(QStringLiteral("&Recount"), [&]() -> QCoro::Task<> {
            ++recounts;
            recounted = codeOf(list->table());
            co_return;
        }, true);
        press(list, QStringLiteral("down*2"));
        std::unique_ptr<QMenu> menu(list->makeContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, QStringList({"&Insert", "&Change", "&Delete", "&View", "&Query", "&Recount", "-", "List &Formats",
                                     "Format &Setup...", "&Default Format"}));
        menu->actions()[4]->trigger();
        QCOMPARE(queried, 1);
        menu->actions()[5]->trigger();
        menu.reset();
        settle();
        QCOMPARE(recounts, 1);
        QCOMPARE(recounted, code(2));
        QCOMPARE(highlighted(list), code(2));

        // The totals: under the amount column, and under it again after it moved and widened.
        QLabel* total = list->addColumnTotal(2, QStringLiteral("TOTAL"));
        total->setText(QStringLiteral("-55.00"));
        settle();
        QHeaderView* h = list->view()->horizontalHeader();
        auto underItsColumn = [&] {
            const QPoint left = total->mapTo(list, QPoint(0, 0));
            const QPoint column = h->viewport()->mapTo(list, QPoint(h->sectionViewportPosition(2), 0));
            return total->isVisible() && left.x() == column.x() && total->width() == h->sectionSize(2)
                   && total->geometry().top() >= 0 && total->mapTo(list, QPoint(0, 0)).y() > list->view()->mapTo(list, QPoint(0, list->view()->height() - 1)).y();
        };
        QVERIFY(underItsColumn());
        QVERIFY(total->alignment() & Qt::AlignRight);
        h->resizeSection(1, h->sectionSize(1) + 40);
        QVERIFY(underItsColumn());
        h->moveSection(h->visualIndex(2), 0);
        QVERIFY(underItsColumn());
        h->resizeSection(2, 150);
        QVERIFY(underItsColumn());
        list->setColumnShown(2, false);
        QVERIFY(!total->isVisible());
        list->setColumnShown(2, true);
        QVERIFY(underItsColumn());

        const int oneLineHeight = list->view()->rowHeight(0);
        o.close();

        // Two lines: the columns after the break stand under the first ones, each in its own
        // picture and alignment; entries are twice as tall and the page holds as many as fit.
        Context ctx;
        auto* two = new TwoLineList(ctx);
        two->resize(800, 600);
        auto task = ctx.call(two, NoRequest);
        settle();
        QCOMPARE(two->model().columnCount(), 3);
        QCOMPARE(two->model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Code\nGroup"));
        QCOMPARE(two->model().headerData(2, Qt::Horizontal).toString(), QStringLiteral("Amount\n"));
        const PageRow& first = two->model().rows().at(0);
        QCOMPARE(first.texts, (QStringList{"C00\n1", "Name 10\n-5.00", "-10.00\n"}));
        QCOMPARE(two->model().index(0, 1).data(PageModel::SecondLineAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
        QVERIFY(two->view()->rowHeight(0) >= 2 * two->view()->fontMetrics().height());
        QVERIFY(two->view()->rowHeight(0) > oneLineHeight);
        const int rowsThatFit = two->view()->viewport()->height() / two->view()->rowHeight(0);
        QCOMPARE(two->model().pageSize(), std::max(rowsThatFit, 1));
        {
            // Painted in two lines, one in each half of the entry, each whole: the ink of each
            // half of an unhighlighted row is as tall as its line's digits.
            const QImage shot = two->view()->viewport()->grab().toImage();
            const QRect cell = two->view()->visualRect(two->model().index(1, 1));
            auto inkRows = [&](int top, int bottom) {
                int first = -1, last = -1;
                for (int y = top; y < bottom; ++y) {
                    for (int x = cell.left() + 1; x < cell.right() - 1; ++x) {
                        if (qGray(shot.pixel(x, y)) < 100) {
                            if (first < 0) first = y;
                            last = y;
                            break;
                        }
                    }
                }
                return first < 0 ? 0 : last - first + 1;
            };
            const int digits = two->view()->fontMetrics().tightBoundingRect(QStringLiteral("0123456789")).height();
            const int middle = cell.top() + cell.height() / 2;
            QVERIFY(inkRows(cell.top(), middle) >= digits - 1);
            QVERIFY(inkRows(middle, cell.bottom()) >= digits - 1);
        }
        // A click on the first column's heading sorts by the first line's column.
        two->sortByColumn(1);
        QCOMPARE(two->sortColumn(), 1);
        two->closePressed();
        QCoro::waitFor(task);
    }


    // A joined column sorts too: by the group's title, ties in the tab's order.
    void aJoinedColumnSorts()
    {
        World world(12);
        Context ctx;
        ctx.session().options().cursorPage = 3;
        auto* list = new JoinedList(ctx);
        auto task = ctx.call(list, NoRequest);
        settle();
        const int title = 5;
        clickHeader(list, title);
        QStringList expected;
        for (int g = 0; g < 3; ++g)
            for (int i = g; i < 12; i += 3) expected << code(i);
        QCOMPARE(rowsByKeys(list), expected);
        QCOMPARE(columnByKeys(list, title).first(), QStringLiteral("Group 1"));
        clickHeader(list, title);
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(rowsByKeys(list), expected);
        list->closePressed();
        QCoro::waitFor(task);
    }

    // A header clicked on a list scrolled to the right sorts by that column and leaves the list
    // where it was: the column and its arrow stay in sight (a keyed sort, one by values, and the
    // second click that turns it round), and the row moved to is highlighted in the same place.
    void aHeaderClickKeepsTheColumnsInSight()
    {
        World world(30);
        Open o;
        ItemList* list = o.list;
        settle();
        QTableView* view = list->view();
        QHeaderView* h = view->horizontalHeader();
        for (int c = 0; c < h->count(); ++c) h->resizeSection(c, 160);
        list->outerWindow()->resize(360, list->outerWindow()->height());
        settle();
        QScrollBar* across = view->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        press(list, QStringLiteral("down*2"));
        for (int column : {3, 3, 4}) {
            across->setValue(across->maximum());
            const int left = across->value();
            QVERIFY(h->sectionViewportPosition(column) >= 0);
            clickHeader(list, column);
            QTRY_VERIFY(!list->model().buildingValues());
            settle();
            QCOMPARE(list->sortColumn(), column);
            QCOMPARE(across->value(), left);
            QVERIFY(h->isSortIndicatorShown() && h->sortIndicatorSection() == column);
            const int x = h->sectionViewportPosition(column);
            QVERIFY2(x >= 0 && x < view->viewport()->width(), qPrintable(QString::number(x)));
            // Moving down keeps the list where it is.
            QTest::keyClick(view, Qt::Key_Down);
            QCOMPARE(across->value(), left);
        }
        o.close();
    }

    // A form saved under a sort by values: the list shows the new row where its value puts it.
    void aSortByValuesFollowsTheForm()
    {
        World world(12);
        Open o;
        ItemList* list = o.list;
        list->sortByColumn(2);
        list->sortByColumn(2);  // amounts descending: C11 first
        QTest::keyClick(list->view(), Qt::Key_Home);
        QCOMPARE(highlighted(list), code(11));
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        settle();
        auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        form->edit(form->code)->setText(QStringLiteral("N1"));
        form->edit(form->amount)->setText(QStringLiteral("50"));
        form->edit(form->group)->setText(QStringLiteral("1"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(highlighted(list), QStringLiteral("N1"));
        QCOMPARE(list->model().rows().front().texts.value(0), QStringLiteral("N1"));
        QCOMPARE(codeOf(list->table()), QStringLiteral("N1"));
        o.close();
    }

    // A sort by values over more rows than one slice reads them on later turns of the event loop:
    // the click returns at once and another list answers its keys meanwhile; keys pressed on the
    // sorted list wait for its order, then move through it.
    void aLongSortLeavesTheOtherWindowsLive()
    {
        World world(30);
        Open o;
        Open other;
        ItemList* list = o.list;
        list->model().setValueSlice(4);
        list->selectTab(1);   // by name: C29 first
        QTest::keyClick(list->view(), Qt::Key_Home);
        QCOMPARE(highlighted(list), code(29));
        QSignalSpy ready(&list->model(), &PageModel::valuesReady);
        clickHeader(list, 2);
        QVERIFY(list->model().buildingValues());
        QVERIFY(list->model().isEmpty());
        press(other.list, QStringLiteral("down*2"));
        QCOMPARE(highlighted(other.list), code(2));
        press(list, QStringLiteral("home down down down"));
        QVERIFY(ready.wait());
        QCOMPARE(ready.count(), 1);
        QVERIFY(!list->model().buildingValues());
        QCOMPARE(highlighted(list), code(3));
        QStringList ascending;
        for (int i = 0; i < 30; ++i) ascending << code(i);
        QCOMPARE(rowsByKeys(list), ascending);
        // The second click reads nothing again: descending at once.
        clickHeader(list, 2);
        QVERIFY(!list->model().buildingValues());
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(rowsByKeys(list), ascending);
        // A form called meanwhile owns the record buffers: nothing is read until it has ended.
        list->sortByColumn(4);
        QVERIFY(list->model().buildingValues());
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        settle();
        auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        const QString primed = codeOf(list->table());
        for (int i = 0; i < 20; ++i) settle();
        QVERIFY(list->model().buildingValues());
        QCOMPARE(codeOf(list->table()), primed);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QVERIFY(ready.wait());
        QVERIFY(!list->model().isEmpty());
        // Closed while a sort reads its values: the reading stops with the list.
        list->sortByColumn(-1);
        list->sortByColumn(4);
        QVERIFY(list->model().buildingValues());
        o.close();
        settle();
        other.close();
    }

    // The pass that reads the values of a sort reads the fields the list's own filter tests too.
    void aFilterHoldsInASortByValues()
    {
        World world(12);
        Context ctx;
        ctx.session().options().cursorPage = 3;
        auto* list = new FirstEight(ctx);
        auto task = ctx.call(list, NoRequest);
        settle();
        list->sortByColumn(2);
        list->sortByColumn(2);
        QStringList expected;
        for (int i = 7; i >= 0; --i) expected << code(i);
        QCOMPARE(rowsByKeys(list), expected);
        // The scroll bar's middle is the middle of the rows let through.
        list->model().jumpTo(0.5);
        QCOMPARE(highlighted(list), code(3));
        list->closePressed();
        QCoro::waitFor(task);
    }

    // Texts short and long in one column sort as texts do: a short one before the longer ones it
    // begins, equal ones in the tab's order; the same in slices and at once, both directions.
    void shortAndLongTextsSortTogether()
    {
        World world(12);
        Context ctx;
        ctx.session().options().cursorPage = 3;
        auto* list = new LabelList(ctx);
        auto task = ctx.call(list, NoRequest);
        settle();
        const QStringList expected = {code(2), code(5), code(8), code(11), code(0), code(3), code(6), code(9),
                                      code(1), code(10), code(4), code(7)};
        for (int slice : {0, 5}) {
            list->model().setValueSlice(slice);
            QSignalSpy ready(&list->model(), &PageModel::valuesReady);
            list->sortByColumn(5);
            if (slice > 0) QVERIFY(ready.wait());
            QCOMPARE(rowsByKeys(list), expected);
            list->sortByColumn(5);
            QStringList descending = expected;
            std::reverse(descending.begin(), descending.end());
            // Equal labels keep the tab's order backwards too.
            QCOMPARE(rowsByKeys(list), descending);
            list->sortByColumn(-1);
        }
        // In the names' order (the codes backwards) equal labels keep that order.
        list->model().setValueSlice(0);
        list->selectTab(1);
        list->sortByColumn(5);
        QCOMPARE(rowsByKeys(list), (QStringList{code(11), code(8), code(5), code(2), code(9), code(6), code(3), code(0),
                                                code(1), code(10), code(4), code(7)}));
        list->closePressed();
        QCoro::waitFor(task);
    }

    // Many distinct long texts (the table of texts grows several times on the way).
    void manyDistinctTextsSort()
    {
        World world(1600);
        {
            Context ctx;
            auto* list = new LabelList(ctx);
            auto task = ctx.call(list, NoRequest);
            settle();
            list->sortByColumn(5);
            QSignalSpy ready(&list->model(), &PageModel::valuesReady);
            if (list->model().buildingValues()) QVERIFY(ready.wait());
            // The highlighted row stays highlighted: "Ab", C00.
            QCOMPARE(highlighted(list), code(0));
            list->model().loadFirst();
            QCOMPARE(highlighted(list), code(2));
            list->model().loadLast();
            // "Ab long text 997" is the last of the texts as bytes compare.
            QCOMPARE(highlighted(list), QStringLiteral("C997"));
            // Closed while a sort reads its values, and its context gone: the reading stops.
            list->model().setValueSlice(3);
            list->sortByColumn(-1);
            list->sortByColumn(5);
            QVERIFY(list->model().buildingValues());
            list->closePressed();
            QCoro::waitFor(task);
        }
        settle();
    }

    void columnLayoutsAreKeptPerSortOrder()
    {
        World world(10);
        {
            Open o;
            QHeaderView* h = o.list->view()->horizontalHeader();
            h->resizeSection(1, 222);
            h->moveSection(h->visualIndex(2), 0);
            o.list->selectTab(1);
            QCOMPARE(h->sectionSize(1), h->sectionSize(1));
            QVERIFY(h->sectionSize(1) != 222);
            QCOMPARE(h->visualIndex(2), 2);
            h->resizeSection(0, 111);
            o.close();
        }
        QVERIFY(world.ini->value(QStringLiteral("BrowseItems"), QStringLiteral("SortOrder1")).startsWith(QLatin1String("2:")));
        QVERIFY(world.ini->contains(QStringLiteral("BrowseItems"), QStringLiteral("SortOrder2")));
        Open o;
        QHeaderView* h = o.list->view()->horizontalHeader();
        QCOMPARE(h->sectionSize(1), 222);
        QCOMPARE(h->visualIndex(2), 0);
        o.list->selectTab(1);
        QCOMPARE(h->sectionSize(0), 111);
        QCOMPARE(h->visualIndex(2), 2);
        o.close();
    }

    // The right-click menu: the list's actions, then the formats. A column hidden in the format
    // setup stays hidden when the list opens again; a named format comes back from "List Formats";
    // the default format shows every column again.
    void listFormatsFromTheMenu()
    {
        World world(10);
        {
            Open o;
            QHeaderView* h = o.list->view()->horizontalHeader();
            emit o.list->view()->customContextMenuRequested(QPoint(5, 5));
            auto* menu = o.list->findChild<QMenu*>(QStringLiteral("listMenu"));
            QVERIFY(menu);
            QTRY_VERIFY(menu->isVisible());
            QStringList texts;
            for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            QCOMPARE(texts, QStringList({"&Insert", "&Change", "&Delete", "&View", "-", "List &Formats", "Format &Setup...",
                                         "&Default Format"}));
            QVERIFY(!menu->actions()[5]->isEnabled());
            menu->actions()[6]->trigger();
            menu->close();
            auto* setup = o.list->findChild<QDialog*>(QStringLiteral("formatSetup"));
            QVERIFY(setup && setup->isVisible());
            QVERIFY(!setup->isModal());
            // Every column off is refused: one must stay.
            for (QCheckBox* b : setup->findChildren<QCheckBox*>()) b->setChecked(false);
            auto* buttons = setup->findChild<QDialogButtonBox*>();
            buttons->button(QDialogButtonBox::Ok)->click();
            QVERIFY(setup->isVisible());
            QCOMPARE(h->hiddenSectionCount(), 0);
            for (QCheckBox* b : setup->findChildren<QCheckBox*>()) b->setChecked(true);
            setup->findChild<QCheckBox*>(QStringLiteral("column2"))->setChecked(false);
            setup->findChild<QLineEdit*>(QStringLiteral("formatName"))->setText(QStringLiteral("Bez iznosa"));
            buttons->button(QDialogButtonBox::Ok)->click();
            QTRY_VERIFY(!o.list->findChild<QDialog*>(QStringLiteral("formatSetup")));
            QVERIFY(!o.list->isColumnShown(2));
            QCOMPARE(o.list->namedFormats(), QStringList{QStringLiteral("Bez iznosa")});
            o.close();
        }
        QVERIFY(world.ini->value(QStringLiteral("BrowseItems"), QStringLiteral("SortOrder1")).contains(QLatin1String("2:")));
        Open o;
        QVERIFY(!o.list->isColumnShown(2));
        QVERIFY(o.list->isColumnShown(1));
        o.list->setColumnShown(2, true);
        QVERIFY(o.list->isColumnShown(2));
        QVERIFY(o.list->view()->horizontalHeader()->sectionSize(2) > 0);
        // The named format belongs to its sort order.
        o.list->selectTab(1);
        QVERIFY(o.list->namedFormats().isEmpty());
        QVERIFY(!o.list->applyNamedFormat(QStringLiteral("Bez iznosa")));
        o.list->selectTab(0);
        QVERIFY(o.list->applyNamedFormat(QStringLiteral("bez iznosa")));
        QVERIFY(!o.list->isColumnShown(2));
        QVERIFY(!o.list->saveNamedFormat(QStringLiteral("a=b")));
        // Only one column left: it stays.
        for (int c = 0; c < 5; ++c) o.list->setColumnShown(c, false);
        QCOMPARE(o.list->view()->horizontalHeader()->hiddenSectionCount(), 4);
        o.close();
    }

    // The toolbar's record moves in a form of a row: the change is saved, the list moves, and the
    // form opens again on the new row; at the end of the list the form just closes.
    void aFormMovesThroughItsList()
    {
        World world(10);
        Open o;
        ItemList* list = o.list;
        press(list, QStringLiteral("down*8"));
        QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
        auto* form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        QVERIFY(!form->toolbarAction(3004, false));
        QVERIFY(form->toolbarAction(3009, false));
        form->edit(form->name)->setText(QStringLiteral("Moved on"));
        form->toolbarAction(3009, true);
        settle();
        form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        QCOMPARE(form->edit(form->code)->text(), code(9));
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        QCOMPARE(list->model().rows()[size_t(list->model().current()) - 1].texts.value(1), QStringLiteral("Moved on"));
        // A refused save stays in the form and the list does not move.
        form->edit(form->group)->setText(QStringLiteral("9"));
        {
            ScopedRecorder rec;
            form->toolbarAction(3010, true);
            settle();
            QCOMPARE(o.ctx.activeWindow(), form);
            QCOMPARE(o.ctx.navigationRequest, 0);
            QCOMPARE(rec->numbers(), std::vector<int>{18});
        }
        form->edit(form->group)->setText(QStringLiteral("1"));
        // The last row: the form closes and the list stays there.
        form->toolbarAction(3005, true);
        settle();
        QCOMPARE(o.ctx.activeWindow(), list);
        QCOMPARE(highlighted(list), code(9));
        // View mode moves too; a new record's form does not.
        QTest::mouseClick(list->button(ListWindow::ViewButton), Qt::LeftButton);
        form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        form->toolbarAction(3006, true);
        settle();
        form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        QCOMPARE(form->edit(form->code)->text(), code(0));
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(highlighted(list), code(0));
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        form = dynamic_cast<ItemForm*>(o.ctx.activeWindow());
        QVERIFY(!form->toolbarAction(3009, false));
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        o.close();
    }

    // The totals belong to the rows a list shows, not to their order: a header click, either way,
    // and a key's order read no totals again; another tab's range, a filter, a filtering locator
    // and a refresh do, and the figures are those of the rows then listed.
    void totalsAreReadOncePerRangeAndFilter()
    {
        World world(60);
        Open o;
        ItemList* list = o.list;
        QCOMPARE(list->totalsPasses(), 1);
        QCOMPARE(list->total, Decimal::fromInt(1170));
        for (int section : {2, 2, 4, 1, 1}) {
            clickHeader(list, section);
            QTRY_VERIFY(!list->model().buildingValues());
        }
        QCOMPARE(list->totalsPasses(), 1);
        QCOMPARE(list->totalRows, 60);
        // Group 2: codes 1, 4, ... 58.
        list->selectTab(2);
        QCOMPARE(list->totalsPasses(), 2);
        QCOMPARE(list->totalRows, 20);
        QCOMPARE(list->total, Decimal::fromInt(390));
        clickHeader(list, 2);
        QTRY_VERIFY(!list->model().buildingValues());
        QCOMPARE(list->totalsPasses(), 2);
        list->setFilter(QStringLiteral("positive"), [list] { return store::rec<Item>(list->table()).AMOUNT > Decimal(); });
        list->refresh();
        QCOMPARE(list->totalsPasses(), 3);
        QCOMPARE(list->totalRows, 16);
        QCOMPARE(list->total, Decimal::fromInt(408));
        list->clearFilter(QStringLiteral("positive"));
        list->selectTab(1);
        const int before = list->totalsPasses();
        QTest::keyClicks(list->view(), QStringLiteral("Name 1"));
        QCOMPARE(list->totalsPasses(), before + 6);
        QCOMPARE(list->totalRows, 10);
        o.close();
    }

    // Totals a list declares are read on a worker: the figure says "…" until they are there, the
    // list's own hooks never run for them, and a sort leaves them standing. A filter whose test
    // reads the list's buffers makes the hooks add them on the GUI thread instead.
    void declaredTotalsAreReadOnAWorker()
    {
        World world(60);
        Context ctx;
        ctx.session().options().cursorPage = 3;
        auto* list = new DeclaredTotals(ctx);
        QCoro::Task<uint8_t> task = ctx.call(list, NoRequest);
        QVERIFY(!list->totalsReady());
        QCOMPARE(list->label->text(), QStringLiteral("…"));
        QVERIFY(odv::test::totalsShown(list));
        QVERIFY(list->totalsComplete());
        QCOMPARE(list->workerTotal, Decimal::fromInt(1170));
        QCOMPARE(list->workerRows, 59);
        QCOMPARE(list->label->text(), QStringLiteral("1170.00"));
        QCOMPARE(list->totalRows, 0);
        clickHeader(list, 2);
        QTRY_VERIFY(!list->model().buildingValues());
        QVERIFY(list->totalsReady());
        QCOMPARE(list->label->text(), QStringLiteral("1170.00"));
        QCOMPARE(list->totalsPasses(), 1);
        // The range of the group tab goes to the worker: group 2 without its zero amount.
        list->selectTab(2);
        QVERIFY(odv::test::totalsShown(list));
        QCOMPARE(list->workerTotal, Decimal::fromInt(390));
        QCOMPARE(list->workerRows, 19);
        list->setFilter(QStringLiteral("positive"), [list] { return store::rec<Item>(list->table()).AMOUNT > Decimal(); });
        list->refresh();
        QVERIFY(odv::test::totalsShown(list));
        QCOMPARE(list->totalRows, 16);
        QCOMPARE(list->total, Decimal::fromInt(408));
        QCOMPARE(list->workerRows, 19);
        list->closePressed();
        QCoro::waitFor(task);
    }

    // A big list keeps the program answering while it opens, sorts by a computed column (its
    // related values prepared for every row) both ways, totals through its hooks and pages: no
    // read of the whole range runs on the GUI thread in one go.
    // A large sort's values are sorted on a worker: the list shows them in order when they are;
    // values sorted for rows that changed meanwhile are dropped and read again.
    void manyValuesAreSortedOnAWorker()
    {
        World world(30);
        Open o;
        ItemList* list = o.list;
        list->model().setValueSlice(4);
        list->model().setSortOnWorkerFrom(1);
        QSignalSpy ready(&list->model(), &PageModel::valuesReady);
        clickHeader(list, 2);
        QVERIFY(list->model().buildingValues());
        QVERIFY(ready.wait());
        QStringList ascending;
        for (int i = 0; i < 30; ++i) ascending << code(i);
        QCOMPARE(rowsByKeys(list), ascending);
        clickHeader(list, 2);
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(rowsByKeys(list), ascending);
        // A row changed while the values are read: its new amount is where the list shows it.
        list->sortByColumn(-1);
        list->sortByColumn(2);
        QVERIFY(list->model().buildingValues());
        {
            store::Session s(world.dir.path(), &itemDictionary());
            store::Table& t = s.table(items());
            t.open();
            t.clearBuffer();
            store::rec<Item>(t).CODE = code(0);
            QCOMPARE(t.get(ITM_ByCode), store::Status::Ok);
            store::rec<Item>(t).AMOUNT = Decimal::fromInt(100);
            QCOMPARE(t.put(), store::Status::Ok);
        }
        list->refresh();
        QTRY_VERIFY(!list->model().buildingValues());
        ascending.clear();
        for (int i = 1; i < 30; ++i) ascending << code(i);
        ascending << code(0);
        QCOMPARE(rowsByKeys(list), ascending);
        o.close();
    }

    // The tab's order given back while a sort's values are sorted on the worker: the list waits
    // for no values any more, stops saying that it sorts, and the keys held meanwhile move in the
    // tab's order.
    void aSortGivenUpOnTheWorkerLetsTheListGo()
    {
        World world(30);
        Open o;
        ItemList* list = o.list;
        list->model().setValueSlice(1000);
        list->model().setSortOnWorkerFrom(1);
        clickHeader(list, 2);
        QVERIFY(list->model().buildingValues());
        auto* sorting = list->findChild<QLabel*>(QStringLiteral("sorting"));
        QVERIFY(sorting && sorting->isVisibleTo(list));
        list->sortByColumn(-1);
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTRY_VERIFY(!list->model().buildingValues());
        QVERIFY(!sorting->isVisibleTo(list));
        QCOMPARE(highlighted(list), code(1));
        for (int i = 0; i < 10; ++i) settle();
        QVERIFY(!list->model().buildingValues());
        o.close();
    }

    // Rows the view turns away count in a slice as rows read do: a sort over a range where the
    // view finds few rows still lets the program answer between its slices.
    void turnedAwayRowsEndASlice()
    {
        World world(20000);
        OpenList<FewSlowlyFound> o;
        auto* list = o.list;
        settle();
        Watchdog dog;
        clickHeader(list, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!list->model().buildingValues(), 60000);
        QVERIFY(list->model().rowCount() > 0);
        QCOMPARE(codeOf(list->table()).mid(1).toInt() % 1000, 7);
        QVERIFY2(answeredThroughout(dog), "the program did not answer while the rows were sorted");
        o.close();
    }

    // A first page whose rows the view finds few and far between fills as they are found: the
    // program answers meanwhile, and keys pressed meanwhile read their own page.
    void aFirstPageOfFewRowsFillsAsTheyAreFound_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("waiting") << "";
        QTest::newRow("Home meanwhile") << "home";
    }
    void aFirstPageOfFewRowsFillsAsTheyAreFound()
    {
        QFETCH(QString, keys);
        World world(20000);
        Watchdog dog;
        OpenList<FewSlowlyFound> o;
        auto* list = o.list;
        for (int i = 0; i < 100 && o.ctx.activeWindow() != list; ++i) QTest::qWait(2);
        QVERIFY(list->model().rowCount() < 20);
        if (!keys.isEmpty()) press(list, keys);
        QTRY_VERIFY_WITH_TIMEOUT(list->model().atEnd() || list->model().rowCount() == list->model().pageSize(), 20000);
        QTest::qWait(50);
        QVERIFY2(answeredThroughout(dog), "the program did not answer while the rows were found");
        QStringList expected;
        for (int i = 7; i < 20000; i += 1000) expected << QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
        expected.sort();   // the codes' key order
        QCOMPARE(highlighted(list), expected.first());
        QCOMPARE(rowsByKeys(list), expected);
        o.close();
    }

    // End, Page Down and a located row that must pass half a second of rows the view turns away
    // show what they found, and the program answers while the rest is found.
    void keysFindRowsFarApart_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("End") << "end" << "" << "C9999";
        QTest::newRow("Page Down past the first rows") << "pgdn*10" << "" << "C9999";
        QTest::newRow("a located row") << "" << "C5" << "C9995";
    }
    void keysFindRowsFarApart()
    {
        QFETCH(QString, keys);
        QFETCH(QString, locator);
        QFETCH(QString, highlighted);
        World world(20000);
        OpenList<FarApart> o;
        auto* list = o.list;
        settle();
        settleReads(list);
        QVERIFY(!list->model().atEnd());
        Watchdog dog;
        press(list, keys);
        if (!locator.isEmpty()) QTest::keyClicks(list->view(), locator);
        QTRY_VERIFY_WITH_TIMEOUT(!list->model().readingOn() && highlightedCode(list) == highlighted, 20000);
        QVERIFY2(answeredThroughout(dog), "the program did not answer while the rows were found");
        // The page is the list's last: its five last rows after the first rows' last ones.
        const int n = list->model().pageSize();
        QStringList all;
        for (int i = 0; i < 20000; ++i) {
            const QString c = code(i);
            if (c < QLatin1String("C10100") || c > QLatin1String("C9994")) all << c;
        }
        all.sort();
        QCOMPARE(page(list), all.mid(all.size() - n));
        QVERIFY(list->model().atEnd());
        QVERIFY(!list->model().atStart());
        o.close();
    }

    void aBigListNeverHoldsUpTheProgram()
    {
        World world(20000);
        Context ctx;
        Watchdog dog;
        auto* list = new SlowRows(ctx);
        QCoro::Task<uint8_t> task = ctx.call(list, NoRequest);
        QVERIFY(odv::test::totalsShown(list));
        QCOMPARE(list->totalRows, 20000);
        for (int section : {4, 4, 1}) {
            clickHeader(list, section);
            QTRY_VERIFY_WITH_TIMEOUT(!list->model().buildingValues(), 60000);
            QTest::keyClick(list->view(), Qt::Key_End);
            QTest::keyClick(list->view(), Qt::Key_PageUp);
        }
        list->refresh();
        QVERIFY(odv::test::totalsShown(list));
        QCOMPARE(list->totalsPasses(), 2);
        QVERIFY2(answeredThroughout(dog), "the program did not answer while the list was sorted and totalled");
        list->closePressed();
        QCoro::waitFor(task);
    }

    // A large file whose keys must be made again (its mark says damage was met; only a key
    // contradicts its rows) is checked and rebuilt on a worker before the list opens: message 33
    // is shown while the program goes on answering, a progress window says what is done, and the
    // list then opens on the rebuilt keys. Another program holding the file meanwhile (writing,
    // or, holding it whole, as one making its keys does) is waited for, and the window says so.
    void aLargeFileIsRebuiltBehindAProgressWindow_data()
    {
        QTest::addColumn<QString>("holder");   // what another program holds while the list opens
        QTest::newRow("nothing held") << "";
        QTest::newRow("another program writing") << "BEGIN IMMEDIATE";
        QTest::newRow("another program making its keys") << "BEGIN EXCLUSIVE";
    }
    void aLargeFileIsRebuiltBehindAProgressWindow()
    {
        QFETCH(QString, holder);
        World world(300);
        ScopedRecorder rec;
        const QString path = QDir(world.dir.path()).filePath(QStringLiteral("ITEMS.TPS"));
        QVERIFY(moveBehindTheKeys(path));
        store::noteDamage(path, QStringLiteral("a key contradicts its rows"));
        QProcess other;
        if (!holder.isEmpty()) {
            other.start(QStringLiteral("sqlite3"), {path});
            if (!other.waitForStarted(5000)) QSKIP("the sqlite3 shell cannot be run here");
            other.write((holder + QStringLiteral(";\n.print held\n")).toUtf8());
            QByteArray out;
            QTRY_VERIFY2((out += other.readAllStandardOutput()).contains("held"), out + other.readAllStandardError());
            QFile note(store::rebuildNotePath(path));
            if (holder.contains(QStringLiteral("EXCLUSIVE")) && note.open(QIODevice::WriteOnly)) note.write("STANICA-2, proces 77\n");
        }
        // Too large to be checked at every open: only its mark has it checked, on a worker.
        Open o(NoRequest, [](Context& c) { c.session().options().checkAtOpenBytes = 1; });
        int ticks = 0;
        QStringList said;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [&] {
            ++ticks;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->outerWindow()->isVisible() && !said.contains(p->text()))
                    said << p->text();
        });
        clock.start(5);
        if (!holder.isEmpty()) {
            // Waiting for the other program, and answering meanwhile.
            QTRY_VERIFY(said.contains(QStringLiteral("Datoteku Items drži drugi program; čeka se da završi")));
            const int before = ticks;
            QTest::qWait(300);
            QVERIFY(ticks > before + 10);
            QVERIFY(!o.list->table().isOpen());
            other.closeWriteChannel();
            QVERIFY(other.waitForFinished(5000));
            QFile::remove(store::rebuildNotePath(path));
        }
        QTRY_VERIFY(o.list->table().isOpen());
        settle();
        QCOMPARE(rec->numbers(), std::vector<int>{33});
        QVERIFY2(said.contains(QStringLiteral("Provera datoteke Items")), qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY(!store::damageKnown(path));
        QCOMPARE(itemC05InGroup(o.list->table(), 9), store::Status::Ok);
        QCOMPARE(page(o.list).size(), o.list->model().pageSize());
        o.close();
    }

    // A small file is checked, and its keys made again, within its open; but when another program
    // holds its write lock, keys found wrong wait for it on a worker as a large file's do: message
    // 33 is shown first, then a window that says the file is held by another program, and the
    // program answers meanwhile. The operator may stop waiting: 32 with the reason (never 29),
    // nothing made, the file as it was.
    void aSmallFilesRebuildWaitsWithTheProgramAnswering_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QByteArray>("otherMakes");   // what the other program does before it ends
        QTest::newRow("the other program ends its write") << false << QByteArray("COMMIT;");
        QTest::newRow("the other program makes the keys itself") << false << QByteArray("REINDEX; COMMIT;");
        QTest::newRow("the operator stops waiting") << true << QByteArray("COMMIT;");
    }
    void aSmallFilesRebuildWaitsWithTheProgramAnswering()
    {
        QFETCH(bool, stop);
        QFETCH(QByteArray, otherMakes);
        World world(300);
        ScopedRecorder rec;
        ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
        struct Unset {
            ~Unset() { ErrorManager::instance().setFatalHandler(nullptr); }
        } unset;
        const QString path = QDir(world.dir.path()).filePath(QStringLiteral("ITEMS.TPS"));
        // No mark: only the open's own check finds it.
        QVERIFY(moveBehindTheKeys(path));
        const QByteArray before = ::test::bytesOf(path);
        QVERIFY(!before.isEmpty());
        QProcess other;
        other.start(QStringLiteral("sqlite3"), {path});
        if (!other.waitForStarted(5000)) QSKIP("the sqlite3 shell cannot be run here");
        // Waits for a lock held a moment, as a program on the folder does: without it, its COMMIT
        // fails whenever the waiting open holds its read lock just then, and its change is lost.
        other.write(".timeout 10000\nBEGIN IMMEDIATE;\n.print held\n");
        QByteArray out;
        QTRY_VERIFY2((out += other.readAllStandardOutput()).contains("held"), out + other.readAllStandardError());

        const QString waiting = QStringLiteral("Datoteku Items drži drugi program; čeka se da završi");
        int ticks = 0;
        std::vector<int> saidBeforeWaiting{-1};
        ProgressWindow* shown = nullptr;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [&] {
            ++ticks;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->outerWindow()->isVisible() && p->text() == waiting) {
                    if (!shown) saidBeforeWaiting = rec->numbers();
                    shown = p;
                }
        });
        clock.start(5);
        Open o;
        QTRY_VERIFY(shown);
        QCOMPARE(saidBeforeWaiting, std::vector<int>{33});
        const int before0 = ticks;
        QTest::qWait(400);
        QVERIFY2(ticks > before0 + 20, qPrintable(QStringLiteral("%1 ticks in 400 ms").arg(ticks - before0)));
        QVERIFY(!o.list->table().isOpen());
        if (stop) {
            stopWaitingKeepsTheFile(shown, o.task, rec, other, path, before);
            if (QTest::currentTestFailed()) return;
            QVERIFY(!QFile::exists(store::rebuildNotePath(path)));
            store::clearDamage(path, store::readDamageMark(path));
            QCoro::waitFor(o.task);
            return;
        }
        // How many commits wrote the file: a key the other program made is not made once more.
        // Read while the other program still holds the file, so that nothing writes meanwhile.
        auto changeCounter = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? qFromBigEndian<quint32>(f.read(28).mid(24).constData()) : 0u;
        };
        const quint32 beforeOther = changeCounter();
        other.write(otherMakes + "\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(5000));
        QCOMPARE(other.readAllStandardError(), QByteArray());
        QTRY_VERIFY(o.list->table().isOpen());
        settle();
        if (otherMakes.contains("REINDEX")) QCOMPARE(changeCounter(), beforeOther + 1);   // the other's commit alone
        else QVERIFY(changeCounter() > beforeOther);
        QCOMPARE(rec->numbers(), std::vector<int>{33});
        QVERIFY(!store::damageKnown(path));
        QCOMPARE(itemC05InGroup(o.list->table(), 9), store::Status::Ok);
        o.close();
    }

    // A small file with no mark whose keys contradict their rows is found so only by its open's
    // own whole check; the keys are then made on a worker all the same, behind the progress window,
    // message 33 first, the program answering meanwhile. Also when another program begins a write
    // just after the list looked for one: the rebuild waits for it on the worker, and the operator
    // may stop waiting (32 with the reason, the file as it was).
    void keysFoundWrongByTheOpenAreMadeOnAWorker_data()
    {
        QTest::addColumn<bool>("writer");   // another program begins a write once the open has looked
        QTest::addColumn<bool>("stop");
        QTest::newRow("no other program") << false << false;
        QTest::newRow("another program writes meanwhile, then ends") << true << false;
        QTest::newRow("another program writes meanwhile, the operator stops") << true << true;
    }
    void keysFoundWrongByTheOpenAreMadeOnAWorker()
    {
        QFETCH(bool, writer);
        QFETCH(bool, stop);
        World world(300);
        ScopedRecorder rec;
        ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
        const QString path = QDir(world.dir.path()).filePath(QStringLiteral("ITEMS.TPS"));
        QVERIFY(moveBehindTheKeys(path));
        const QByteArray before = ::test::bytesOf(path);
        QVERIFY(!before.isEmpty());

        // The GUI thread's turns, and what the operator has been shown by each moment.
        std::atomic<int> ticks{0};
        std::atomic<bool> making{false};
        std::optional<std::vector<int>> saidBeforeMaking;
        QStringList texts;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [&] {
            ++ticks;
            if (making && !saidBeforeMaking) saidBeforeMaking = rec->numbers();
            for (QWidget* w : QApplication::allWidgets())
                if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->outerWindow()->isVisible() && !texts.contains(p->text()))
                    texts << p->text();
        });
        clock.start(5);

        QProcess other;
        int found = 0;
        bool answeredWhileMaking = false;
        store::setKeysHook([&](const QString&, store::KeysAt at) {
            if (at == store::KeysAt::Found && ++found == 1 && writer) {
                // The list's open has checked the file and found the keys wrong; the other
                // program's write begins now.
                other.start(QStringLiteral("sqlite3"), {path});
                if (!other.waitForStarted(5000)) return;
                other.write(".timeout 10000\nBEGIN IMMEDIATE;\n.print held\n");
                QByteArray out;
                while (!out.contains("held") && other.waitForReadyRead(5000)) out += other.readAllStandardOutput();
            }
            if (at == store::KeysAt::Making) {
                // The keys are being made: the program goes on answering until they are.
                making = true;
                const int from = ticks;
                QDeadlineTimer enough(20000);
                while (ticks < from + 20 && !enough.hasExpired()) QThread::msleep(1);
                answeredWhileMaking = ticks >= from + 20;
            }
        });
        struct Unset {
            ~Unset()
            {
                store::setKeysHook({});
                ErrorManager::instance().setFatalHandler(nullptr);
            }
        } unset;

        Open o;
        if (writer) {
            if (other.state() != QProcess::Running) QSKIP("the sqlite3 shell cannot be run here");
            const QString waiting = QStringLiteral("Datoteku Items drži drugi program; čeka se da završi");
            QTRY_VERIFY2(texts.contains(waiting), qPrintable(texts.join(QLatin1Char('|'))));
            QCOMPARE(rec->numbers(), std::vector<int>{33});
            const int from = ticks;
            QTRY_VERIFY(ticks > from + 20);
            QVERIFY(!o.list->table().isOpen());
            if (stop) {
                ProgressWindow* shown = nullptr;
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->outerWindow()->isVisible()) shown = p;
                QVERIFY(shown);
                stopWaitingKeepsTheFile(shown, o.task, rec, other, path, before);
                if (QTest::currentTestFailed()) return;
                store::clearDamage(path, store::readDamageMark(path));
                QCoro::waitFor(o.task);
                return;
            }
            other.write("COMMIT;\n");
            other.closeWriteChannel();
            QVERIFY(other.waitForFinished(5000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(o.list->table().isOpen(), 30000);
        settle();
        QVERIFY2(answeredWhileMaking, "the program did not answer while the keys were made");
        QVERIFY(saidBeforeMaking);
        QCOMPARE(*saidBeforeMaking, std::vector<int>{33});
        QCOMPARE(rec->numbers(), std::vector<int>{33});
        QVERIFY2(texts.contains(QStringLiteral("Ključevi datoteke Items se prave iznova")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(!store::damageKnown(path));
        // The keys now file C05 where its row says.
        QCOMPARE(itemC05InGroup(o.list->table(), 9), store::Status::Ok);
        QCOMPARE(itemC05InGroup(o.list->table(), 3), store::Status::NotFound);
        o.close();
    }
};

QTEST_MAIN(TestListWindow)
#include "tst_listwindow.moc"
