// The list window's totals: the totals row under the columns (each figure under its column,
// moving and resizing with it), the total displays below the list, and the pass over the rows
// that fills them.

#include <QApplication>
#include <QPointer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <thread>

#include "platform/errors/errors.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/progress.h"

namespace odv::ui {

QLabel* ListWindow::addTotalDisplay(QHBoxLayout* row, const QString& prompt, const QString& name, int chars)
{
    if (!prompt.isEmpty()) row->addWidget(new QLabel(prompt, this));
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
    l->setFrameShape(QFrame::StyledPanel);
    row->addWidget(l);
    m_totalDisplays.push_back(l);
    return l;
}

void ListWindow::totalsStale()
{
    m_totalsStale = true;
}

void ListWindow::runTotals(bool onlyOnWorker)
{
    if (!m_totals || !m_totalsStale) return;
    // A query or a filtering locator may test any column, of this table or a related one: the
    // worker reads the totals only when each filter gives its test for it.
    const ActiveOrder order = activeOrder();
    const bool filtering = order.locator == Locator::Filter && !m_locatorText.isEmpty() && order.locatorField >= 0;
    const bool narrowed = !m_filters.empty() || filtering;
    std::vector<WorkerFilter> tests;
    bool testable = true;
    for (const auto& [id, accept] : m_filters) {
        const auto w = m_workerFilters.find(id);
        if (w == m_workerFilters.end() || !w->second) testable = false;
        else tests.push_back(w->second);
    }
    if (filtering) {
        // The rows whose field holds the typed text, as acceptRow tests them.
        WorkerFilter contains;
        contains.fields << m_table.decl().fields[size_t(order.locatorField)].label;
        contains.make = [field = order.locatorField, text = foldCase(m_locatorText)](store::Session&, store::Table& t) {
            return std::function<bool()>([&t, field, text] { return foldCase(FieldRef(t, field).text()).contains(text); });
        };
        tests.push_back(std::move(contains));
    }
    std::optional<WorkerTotals> onWorker = testable ? workerTotals() : std::nullopt;
    if (onlyOnWorker && !onWorker) return;
    m_totalsStale = false;
    const uint64_t run = ++m_totalsRun;
    ++m_totalsPasses;
    // A pass still under way counts rows that are no longer the list's.
    m_model->stopPass();
    if (m_totalsCancel) m_totalsCancel->store(true);
    m_totalsCancel.reset();
    m_totalsPending = true;
    for (QLabel* l : m_totalDisplays) l->setText(QStringLiteral("…"));
    if (onWorker) {
        readTotalsOnWorker(std::move(*onWorker), run, std::move(tests));
        return;
    }
    beginTotals();
    passOverRows(run, narrowed ? QStringList() : totalsFields(), 1);
}

void ListWindow::passOverRows(uint64_t run, const QStringList& fields, int attempt)
{
    // As many attempts as a worker's pass makes (store::readOneMoment).
    constexpr int kAttempts = 3;
    auto done = [this, run, fields, attempt](store::Status s) {
        if (run != m_totalsRun) return;
        if (s == store::Status::Changed && attempt < kAttempts) {
            // Another program committed while the rows were read: read them again from scratch.
            beginTotals();
            passOverRows(run, fields, attempt + 1);
            return;
        }
        if (s == store::Status::Changed)
            ErrorManager::instance().message(QStringLiteral("Podaci su se menjali"), m_model->passChange());
        endTotals();
        totalsEnded(run, s == store::Status::Ok);
    };
    // The pass's related reads leave other records in the buffers: the highlighted row's come back.
    auto afterSlice = [this] {
        if (!m_busy && m_model->currentRow()) {
            m_model->restoreCurrent();
            prepareRow();
        }
    };
    if (!fields.isEmpty()) {
        const store::Projection projection(m_table.decl(), fields);
        m_model->startPass([this] { addToTotals(); }, done, afterSlice, &projection);
    } else {
        m_model->startPass(
            [this] {
                prepareRow();
                addToTotals();
            },
            done, afterSlice);
    }
}

QCoro::Task<> ListWindow::readTotalsOnWorker(WorkerTotals totals, uint64_t run, std::vector<WorkerFilter> tests)
{
    struct Outcome {
        store::Status status = store::Status::Ok;
        std::vector<ShownMessage> messages;
        std::unique_ptr<WorkerTotals::Part> sum;   // every part's figures, when all ended Ok
    };
    // Everything the worker needs, copied: the window may be gone before it ends.
    const SortOrder& tab = m_orders[size_t(m_tab)];
    const int key = tab.key;
    const int range = m_model->rangeValues() ? tab.range : 0;
    std::shared_ptr<void> rangeValues;
    if (range > 0) {
        const auto keep = m_table.saveBuffer();
        m_table.restoreBuffer(m_model->rangeValues());
        rangeValues = m_table.saveBuffer();
        m_table.restoreBuffer(keep);
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_totalsCancel = cancel;
    const QString folder = m_table.session().folder();
    const store::Dictionary* dictionary = m_table.session().dictionary();
    const store::TableDeclPtr decl = m_table.declPtr();
    const QString fileName = m_table.fileName();
    const store::StoreOptions options = m_table.session().options();
    // The rows of one range of a large table lie all over its file: each part reads the table
    // pages of its own rows at once with the others. A small table is read whole: its rows are
    // few, and each part costs a session of its own.
    int parts = options.passParts > 0 ? options.passParts : std::min(4, QThread::idealThreadCount() / 2);
    if (parts > 1 && m_table.lastPosition() < options.partsFromRecords) parts = 1;
    parts = std::max(parts, 1);
    // The filters' fields after the totals' own, which keep their places in each row.
    QStringList fields = totals.fields;
    for (const WorkerFilter& w : tests)
        for (const QString& f : w.fields)
            if (!fields.contains(f)) fields << f;
    auto work = [folder, dictionary, decl, fileName, options, key, range, rangeValues, cancel, parts, fields, tests,
                 makePart = totals.makePart]() {
        struct PartRead {
            std::unique_ptr<WorkerTotals::Part> figures;
            store::Status status = store::Status::Ok;
            std::vector<ShownMessage> messages;
            std::exception_ptr error;
        };
        std::vector<PartRead> reads;
        // A part that failed ends the others: the totals are not shown anyway.
        std::atomic<bool> failed{false};
        auto readPart = [&](int part, store::Moment& moment) {
            PartRead& r = reads[size_t(part)];
            try {
                MessageCapture capture;
                {
                    store::Session session(folder, dictionary);
                    session.options() = options;
                    session.options().readOnly = true;
                    store::Table& t = session.table(decl);
                    if (!fileName.isEmpty()) t.setFileName(fileName);
                    store::TableUse use(t);
                    // Each part notes the file's stamp before and after its rows: the parts read
                    // one moment when every stamp is the same.
                    if (!use.ok() || !moment.note(t)) {
                        r.status = store::Status::Error;
                    } else {
                        store::Cursor c(t, key);
                        if (range > 0) {
                            t.restoreBuffer(rangeValues);
                            c.setRange(range);
                        }
                        if (parts > 1) c.setShare(part, parts);
                        c.setPageRows(1024);
                        c.setProjection(store::Projection(t.decl(), fields));
                        c.setStart();
                        WorkerTotals::Part& figures = *r.figures;
                        bool stopped = false;
                        std::vector<std::function<bool()>> passes;
                        for (const WorkerFilter& w : tests) passes.push_back(w.make(session, t));
                        // Stopped (a newer pass began, the window ended, another part failed):
                        // the result goes unused.
                        const store::Status s = c.scan([&](const store::RawRow& row) {
                            if (cancel->load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) {
                                stopped = true;
                                return false;
                            }
                            if (!passes.empty()) {
                                row.copyInto(t.buffer());
                                for (const auto& test : passes)
                                    if (!test()) return true;
                            }
                            figures.add(row);
                            return true;
                        });
                        r.status = stopped ? store::Status::NotFound : s == store::Status::NotFound ? store::Status::Ok : s;
                        if (r.status == store::Status::Ok && !moment.note(t)) r.status = store::Status::Error;
                    }
                }
                r.messages = capture.messages();
            } catch (...) {
                r.error = std::current_exception();
                r.status = store::Status::Error;
            }
            if (r.status != store::Status::Ok) failed = true;
        };
        // Read again from scratch while another program commits to the file during a read, so
        // that no row moved meanwhile is counted twice or missed.
        MessageCapture changed;
        const store::Status read = store::readOneMoment([&](store::Moment& moment) {
            reads.clear();
            reads.resize(static_cast<size_t>(parts));
            for (PartRead& r : reads) r.figures = makePart();
            failed = false;
            std::vector<std::thread> threads;
            for (int part = 1; part < parts; ++part) threads.emplace_back(readPart, part, std::ref(moment));
            readPart(0, moment);
            for (std::thread& th : threads) th.join();
            for (const PartRead& r : reads)
                if (r.status != store::Status::Ok && r.status != store::Status::NotFound) return r.status;
            for (const PartRead& r : reads)
                if (r.status != store::Status::Ok) return r.status;
            return store::Status::Ok;
        });
        Outcome o;
        // Stopped: Ok, and the result goes unused.
        if (read != store::Status::NotFound) o.status = read;
        o.messages = changed.messages();
        for (PartRead& r : reads) {
            if (r.error) std::rethrow_exception(r.error);
            // Parts that met the same thing (a file that cannot be opened) say it once.
            for (ShownMessage& m : r.messages) {
                const bool said = std::any_of(o.messages.begin(), o.messages.end(), [&](const ShownMessage& other) {
                    return other.number == m.number && other.text == m.text;
                });
                if (!said) o.messages.push_back(std::move(m));
            }
        }
        if (o.status == store::Status::Ok) {
            for (size_t p = 1; p < reads.size(); ++p) reads[0].figures->merge(*reads[p].figures);
            o.sum = std::move(reads[0].figures);
        }
        return o;
    };
    QPointer<ListWindow> self(this);
    const Outcome o = co_await runOnWorker(std::move(work));
    if (!self || run != m_totalsRun || isFinished()) co_return;
    m_totalsCancel.reset();
    // A read error is reported as the list's own reads are (message 1 naming the file).
    m_model->report(o.messages);
    // Only the sum of every row: a part that ended early leaves the totals blank.
    if (o.status == store::Status::Ok && o.sum && totals.show) totals.show(*o.sum);
    totalsEnded(run, o.status == store::Status::Ok);
}

void ListWindow::totalsEnded(uint64_t run, bool complete)
{
    if (run != m_totalsRun) return;
    m_totalsPending = false;
    m_totalsComplete = complete;
    if (!m_totalsComplete) {
        // The rows after the damage were never added: sums of part of the list must not stand
        // under it as its totals, so the figures are blanked. The operator has been told which
        // file could not be read (message 1), once for what they did (PageModel::newAction).
        for (QLabel* l : m_totalDisplays) l->clear();
    }
    emit totalsDone();
}

QLabel* ListWindow::addColumnLabel(int column, const QString& name, int line)
{
    if (!m_totalsView) {
        // The figures stand in a strip under the list's viewport, at their columns' places in the
        // list's scrolled extent: a column partly scrolled out of sight shows the same part of its
        // total as of its rows, and a column out of sight shows none.
        m_totalsView = new QWidget(m_totalsRow);
        m_totalsView->setObjectName(QStringLiteral("totalsView"));
    }
    auto* l = new QLabel(m_totalsView);
    l->setObjectName(name);
    l->setProperty("totalsLine", std::max(line, 0));
    m_columnTotals.emplace(column, l);
    int lines = 1;
    for (const auto& [c, other] : m_columnTotals) lines = std::max(lines, other->property("totalsLine").toInt() + 1);
    m_totalsRow->setFixedHeight(lines * (m_view->fontMetrics().height() + 8));
    return l;
}

QLabel* ListWindow::addColumnTotal(int column, const QString& name, int chars, int line)
{
    if (chars > 0) m_totalChars[column] = std::max(m_totalChars[column], chars);
    QLabel* l = addColumnLabel(column, name, line);
    const Qt::Alignment a = column >= 0 && column < viewColumns() && (m_lineBreak < 0 || column <= m_lineBreak)
                                ? m_columns[size_t(column)].alignment
                                : Qt::AlignRight;
    l->setAlignment((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setContentsMargins(2, 0, 2, 0);
    m_totalDisplays.push_back(l);
    m_totalsRow->show();
    placeColumnTotals();
    return l;
}

QLabel* ListWindow::addColumnPrompt(int column, const QString& text, int line)
{
    QLabel* l = addColumnLabel(column, QString(), line);
    l->setText(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setContentsMargins(2, 0, 4, 0);
    m_totalsRow->show();
    placeColumnTotals();
    return l;
}

void ListWindow::placeColumnTotals()
{
    if (m_columnTotals.empty() || !m_totalsView) return;
    QHeaderView* h = m_view->horizontalHeader();
    QWidget* viewport = m_view->viewport();
    const int rowHeight = m_view->fontMetrics().height() + 8;
    // Under the viewport, as wide as it is.
    const QPoint at = viewport->mapTo(this, QPoint(0, 0)) - m_totalsRow->mapTo(this, QPoint(0, 0));
    m_totalsView->setGeometry(at.x(), 0, viewport->width(), m_totalsRow->height());
    for (auto& [c, l] : m_columnTotals) {
        const bool shown = c >= 0 && c < h->count() && !h->isSectionHidden(c);
        const int x = shown ? h->sectionViewportPosition(c) : 0;
        const int w = shown ? h->sectionSize(c) : 0;
        const int line = l->property("totalsLine").toInt();
        // The whole width of its column, wherever the column stands; the strip shows what is in sight.
        l->setGeometry(x, line * rowHeight, w, rowHeight);
        l->setVisible(shown && x < viewport->width() && x + w > 0);
    }
}

} // namespace odv::ui
