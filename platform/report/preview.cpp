/*
 * Turns a report job into stored pages, shows them in a scrolling window, and sends them on to a
 * printer or a PDF. runReport steps the engine from a progress window until the page store is
 * filled, then opens the preview on that same store and waits for it to close. The preview and its
 * page widget read pages back from the store by reference, so the store must outlive both.
 * Printing and PDF saving each ask for a target, build an output and hand it to send(), which
 * steps it to its end. These are coroutines, and a window may be gone after a wait, so they hold a
 * guarded pointer and test it before touching members again.
 */
#include "platform/report/preview.h"

#include <algorithm>

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/errors/errors.h"
#include "platform/report/outputs.h"
#include "platform/ui/progress.h"

namespace odv::report {

// ---- Preview ---------------------------------------------------------------------------------

class PageView : public QWidget {
public:
    // Keeps a reference to the pages but its own copy of the setup. The widget has no useful size
    // until fitWidth() has run.
    PageView(const HeldPages& pages, const PageSetup& setup, QWidget* parent)
        : QWidget(parent), m_pages(pages), m_setup(setup)
    {
        setAutoFillBackground(false);
    }
    static constexpr int Gap = 12;
    // At `zoom` 1 the page's width fills the visible width ("Page Width"); larger zooms scroll.
    void fitWidth(int visibleWidth, double zoom)
    {
        // Dividing by the units per inch makes the scale independent of the layout's unit: A4
        // portrait is 210 / 25.4 = 8.27 in wide, so 800 visible pixels at zoom 1 give (800 - 24) /
        // 8.27, about 94 dots per inch.
        const double inches = m_setup.size().width() / m_setup.unitsPerInch();
        // The floor of 10 keeps the scale positive when the visible width is smaller than the two
        // gaps, as it can be before the window is laid out.
        m_dpi = std::max(10.0, (visibleWidth - 2 * Gap) / inches * zoom);
        const QSize page = pageSize();
        // One gap above each page and one below the last: three pages 1097 pixels high make 3 *
        // 1109 + 12 = 3339. The scroll bars take their range from this size.
        setFixedSize(std::max(visibleWidth, page.width() + 2 * Gap), m_pages.count() * (page.height() + Gap) + Gap);
        update();
    }
    double dpi() const { return m_dpi; }
    // From the top of one page to the top of the next.
    int pageStep() const { return pageSize().height() + Gap; }
    // The size is cut to whole pixels here, and painting, total height and pageStep() all start
    // from it, so the page positions agree and no rounding error builds up over a long document.
    QSize pageSize() const
    {
        const QSizeF s = m_setup.size() / m_setup.unitsPerInch() * m_dpi;
        return QSize(int(s.width()), int(s.height()));
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(128, 128, 128));
        const QSize ps = pageSize();
        // Only the pages in sight are read back and painted.
        const int first = std::max(0, (e->rect().top() - Gap) / (ps.height() + Gap));
        // With pages 1097 high, an exposed top of 2500 gives (2500 - 12) / 1109 = 2, the third
        // page. A top inside the gap below a page still yields that page, which the intersection
        // test then skips.
        for (int i = first; i < m_pages.count(); ++i) {
            const QRect r(Gap, Gap + i * (ps.height() + Gap), ps.width(), ps.height());
            // Pages run downwards in order, so the first one below the exposed area ends the
            // search.
            if (r.top() > e->rect().bottom()) break;
            if (!r.intersects(e->rect())) continue;
            p.fillRect(r, Qt::white);
            p.save();
            // Elements can reach past the paper, such as a text without a width; the clip keeps
            // them off the gaps and the neighbouring pages.
            p.setClipRect(r);
            Page page;
            if (m_pages.readBack(i, page)) {
                paintPage(p, page, m_setup, m_dpi, r.topLeft());
            } else {
                // Never shown as a blank page, which the operator would take for the report's own.
                QFont f = p.font();
                // A seventh of an inch at the current zoom, 13 pixels at 94 dots per inch, and
                // never below 8 so the message stays legible when zoomed far out.
                f.setPixelSize(std::max(8, int(m_dpi / 7)));
                p.setFont(f);
                p.setPen(Qt::black);
                const int margin = ps.width() / 10;
                p.drawText(r.adjusted(margin, margin, -margin, -margin), int(Qt::AlignCenter | Qt::TextWordWrap),
                           unreadablePageText(i + 1));
            }
            p.restore();
        }
    }

private:
    // Not owned: the pages must stay alive as long as this widget.
    const HeldPages& m_pages;
    PageSetup m_setup;
    double m_dpi = 96;
};

// Returns a reference to the one shared chooser, so assigning to it changes how each preview
// window asks for a file. An empty result means that nothing was chosen.
std::function<QCoro::Task<QString>(QWidget*)>& PreviewWindow::pdfFileChooser()
{
    static std::function<QCoro::Task<QString>(QWidget*)> chooser = [](QWidget* parent) -> QCoro::Task<QString> {
        QPointer<QFileDialog> d = new QFileDialog(parent, QStringLiteral("PDF"), QString(), QStringLiteral("PDF (*.pdf)"));
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("pdf"));
        // The dialog must survive its own closing, because the chosen file is read from it
        // afterwards. It is a child of the window and can still go with it, hence the guarded
        // pointer.
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        d->open();
        const int r = co_await qCoro(d.data(), &QDialog::finished);
        QString file;
        if (d && r == QDialog::Accepted && !d->selectedFiles().isEmpty()) file = d->selectedFiles().first();
        if (d) d->deleteLater();
        co_return file;
    };
    return chooser;
}

// Shared and replaceable like the file chooser. The dialog writes the operator's choices into
// `printer`, which therefore has to stay alive until the task ends.
std::function<QCoro::Task<bool>(QWidget*, QPrinter&)>& PreviewWindow::printerChooser()
{
    static std::function<QCoro::Task<bool>(QWidget*, QPrinter&)> chooser = [](QWidget* parent, QPrinter& printer) -> QCoro::Task<bool> {
        QPointer<QPrintDialog> d = new QPrintDialog(&printer, parent);
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        d->open();
        const int r = co_await qCoro(d.data(), &QDialog::finished);
        if (d) d->deleteLater();
        co_return r == QDialog::Accepted;
    };
    return chooser;
}

PreviewWindow::PreviewWindow(ui::Context& context, const HeldPages& pages, const PageSetup& setup,
                             const QString& title, int copies, const PdfInfo& pdf)
    : ProcedureWindow(context, QStringLiteral("_PreviewWindow_")), m_pages(pages), m_setup(setup), m_copies(copies), m_pdf(pdf)
{
    setWindowTitle(title);
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("Print"), this);
    m_print->setObjectName(QStringLiteral("print"));
    m_pdfButton = new QPushButton(QStringLiteral("PDF"), this);
    m_pdfButton->setObjectName(QStringLiteral("pdf"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    auto* zoomIn = new QPushButton(QStringLiteral("+"), this);
    zoomIn->setObjectName(QStringLiteral("zoomIn"));
    auto* zoomOut = new QPushButton(QStringLiteral("-"), this);
    zoomOut->setObjectName(QStringLiteral("zoomOut"));
    auto* pageWidth = new QPushButton(QStringLiteral("Page Width"), this);
    pageWidth->setObjectName(QStringLiteral("pageWidth"));
    bar->addWidget(m_print);
    bar->addWidget(m_pdfButton);
    bar->addSpacing(12);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomIn);
    bar->addWidget(pageWidth);
    zoomIn->setAccessibleName(QStringLiteral("Uvećaj"));
    zoomOut->setAccessibleName(QStringLiteral("Umanji"));
    // Enter presses a button only when the operator has gone to it: no button is the default.
    for (QPushButton* b : {m_print, m_pdfButton, m_close, zoomIn, zoomOut, pageWidth}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Each step multiplies or divides by 1.25, so one in and one out cancel, except at the limits:
    // from the upper limit of 8 one step out gives 6.4.
    connect(zoomIn, &QPushButton::clicked, this, [this] { setZoom(m_zoom * 1.25); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { setZoom(m_zoom / 1.25); });
    connect(pageWidth, &QPushButton::clicked, this, [this] { setZoom(1.0); });
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("%1 str.").arg(pages.count()), this));
    bar->addWidget(m_close);
    v->addLayout(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pages"));
    m_scroll->setAccessibleName(QStringLiteral("Stranice"));
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    // Its page keys turn whole pages (the area's own would scroll by its height).
    m_scroll->installEventFilter(this);
    // The view sets its own fixed size in fitWidth(); the area must not stretch it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view = new PageView(m_pages, m_setup, m_scroll);
    m_scroll->setWidget(m_view);
    v->addWidget(m_scroll, 1);
    resize(800, 600);
    // The task is not awaited here: it runs on by itself across the dialogs, while the window
    // stays usable or may even be closed.
    connect(m_print, &QPushButton::clicked, this, [this] { print(); });
    connect(m_pdfButton, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(m_close, &QPushButton::clicked, this, [this] { finish(ui::RequestCompleted); });
}

// The result is the view's scale in dots per inch of paper, not the factor that setZoom() takes.
double PreviewWindow::zoom() const
{
    return m_view->dpi();
}

void PreviewWindow::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 8.0);
    m_view->fitWidth(m_scroll->viewport()->width(), m_zoom);
}

void PreviewWindow::opened()
{
    // Maximising comes first so that the fit can use the large window; if the new size arrives
    // later, resizeEvent() fits again.
    outerWindow()->showMaximized();
    setZoom(1.0);
    // The operator reads first: the keys turn the pages, and Enter prints nothing by mistake.
    m_scroll->setFocus(Qt::OtherFocusReason);
}

// The page whose top is nearest to the scroll position, counted from 0. With a step of 1109, a bar
// at 500 gives (500 + 554) / 1109 = 0 and one at 600 gives 1.
int PreviewWindow::currentPage() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Without pages the clamp below would have an upper bound of -1, under its lower one, which is
    // undefined.
    if (m_pages.count() == 0) return 0;
    // The last page's top may never reach the top of the view, so the end of the bar counts as the
    // last page.
    if (bar->maximum() > 0 && bar->value() >= bar->maximum()) return m_pages.count() - 1;
    const int step = std::max(1, m_view->pageStep());
    return std::clamp((bar->value() + step / 2) / step, 0, m_pages.count() - 1);
}

void PreviewWindow::showPage(int page)
{
    // Callers may pass one page too few or too many, as the page keys do at either end.
    page = std::clamp(page, 0, std::max(0, m_pages.count() - 1));
    // The gap above the page stays in sight; the bar stops at its end for the last pages.
    m_scroll->verticalScrollBar()->setValue(page * m_view->pageStep());
}

// True when the key was used up. Home and End work with or without Ctrl, Page Up and Page Down
// only without it; the keypad flag is ignored so that the keypad's keys work too.
bool PreviewWindow::pageKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ControlModifier) return false;
    switch (e->key()) {
    case Qt::Key_PageDown:
        if (mods != Qt::NoModifier) return false;
        showPage(currentPage() + 1);
        return true;
    case Qt::Key_PageUp:
        if (mods != Qt::NoModifier) return false;
        showPage(currentPage() - 1);
        return true;
    case Qt::Key_Home: showPage(0); return true;
    case Qt::Key_End: showPage(m_pages.count() - 1); return true;
    default: return false;
    }
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_scroll && e->type() == QEvent::KeyPress && pageKey(static_cast<QKeyEvent*>(e))) return true;
    return ProcedureWindow::eventFilter(watched, e);
}

void PreviewWindow::resizeEvent(QResizeEvent* e)
{
    ProcedureWindow::resizeEvent(e);
    // Fits again at the same zoom factor, so "Page Width" still fills the window after a resize.
    // The test covers events that come before both widgets exist.
    if (m_view && m_scroll) m_view->fitWidth(m_scroll->viewport()->width(), m_zoom);
}

void PreviewWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        finish(ui::RequestCompleted);
        return;
    }
    // From the buttons as well: they leave the page keys to the window.
    if (pageKey(e)) return;
    ProcedureWindow::keyPressEvent(e);
}

QCoro::Task<> PreviewWindow::print()
{
    QPointer<PreviewWindow> self(this);
    // A printer of this job only: its copies and paper go with it and nothing else changes.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from the report's own paper and copies.
    printer->setPageLayout(m_setup.pageLayout());
    printer->setCopyCount(std::max(1, m_copies));
    printer->setDocName(windowTitle());
    const bool chosen = co_await printerChooser()(this, *printer);
    if (!self || !chosen) co_return;
    // The copies are read back from the printer, since the operator may have changed them in the
    // dialog. The printer stays in this coroutine's frame until send() has finished with it.
    auto out = PageOutput::toPrinter(*printer, m_setup, m_pages, printer->copyCount());
    co_await send(std::move(out), QStringLiteral("Štampa"));
}

QCoro::Task<> PreviewWindow::savePdf()
{
    QPointer<PreviewWindow> self(this);
    const QString file = co_await pdfFileChooser()(this);
    if (!self || file.isEmpty()) co_return;
    auto out = PageOutput::toPdf(file, m_setup, m_pages, m_pdf);
    co_await send(std::move(out), QStringLiteral("PDF"));
}

QCoro::Task<> PreviewWindow::send(std::unique_ptr<PageOutput> out, QString title)
{
    // A few pages on each tick, so that the program stays live through a document of thousands.
    constexpr int StepPages = 25;
    constexpr int StepMs = 50;
    QPointer<PreviewWindow> self(this);
    // A short document is done at once, with no progress window flashing by.
    PageOutput::State state = out->step(StepPages, StepMs);
    if (state == PageOutput::State::Running) {
        // A plain pointer is enough: `out` stays in this frame while the progress window is
        // awaited.
        PageOutput* o = out.get();
        auto step = [self, o](ui::ProgressWindow& w) -> uint8_t {
            // The pages belong to the preview: without it, nothing more is read.
            if (!self) return ui::RequestCancelled;
            const PageOutput::State s = o->step(StepPages, StepMs);
            w.setRange(o->total());
            w.setValue(o->done());
            // A failed output also ends the window as completed; the state read afterwards tells
            // failure from success.
            return s == PageOutput::State::Running ? ui::NoResponse : ui::RequestCompleted;
        };
        ui::Context& ctx = context();
        auto* progress = new ui::ProgressWindow(ctx, QStringLiteral("_PreviewOutput_"), title, std::move(step));
        progress->setRange(out->total());
        progress->setValue(out->done());
        const uint8_t r = co_await ctx.call(progress);
        // Cancelled (or the preview gone): the output is dropped unfinished, which leaves no
        // PDF and the earlier file as it was, or aborts the print job.
        if (!self || (r != ui::RequestCompleted && out->state() == PageOutput::State::Running)) co_return;
        // A cancel that comes after the last step changes nothing: the output is no longer
        // running, so its real state decides.
        state = out->state();
    }
    if (state == PageOutput::State::Failed) {
        ErrorManager::instance().message(title, out->error());
        co_return;
    }
    if (state != PageOutput::State::Done) co_return;
    // Counts finished outputs, PDF files as well as print jobs; failed and cancelled ones have
    // returned before.
    ++m_printed;
}

// ---- Running a report ------------------------------------------------------------------------

void showNoRecords()
{
    ErrorManager::instance().message(QStringLiteral("No Records"), QStringLiteral("There are no records available to process."));
}

// The job is taken by value so that it lasts through the waits. Its layout and source must be set,
// as both are dereferenced at once.
QCoro::Task<ReportOutcome> runReport(ui::Context& context, ReportJob job)
{
    QPointer<ui::Context> alive(&context);
    // Declared before the engine, which writes into it, so it is destroyed after it.
    PageStore pages;
    ReportEngine engine(*job.layout, *job.source, pages);
    // A few records on each tick of the progress window, so every other window stays live.
    auto step = [&engine](ui::ProgressWindow& w) -> uint8_t {
        const ReportEngine::State s = engine.step(200);
        const double p = engine.progress();
        // Progress runs from 0 to 1 and is negative when unknown: 0.375 shows as 37. A finished
        // run shows 100 even if the source could never tell.
        if (p >= 0 || s == ReportEngine::State::Done) {
            w.setRange(100);
            w.setValue(s == ReportEngine::State::Done ? 100 : int(p * 100));
        } else {
            // A source that cannot tell how far it is: a busy bar and the records read so far.
            w.setCount(engine.records());
        }
        if (s == ReportEngine::State::Running) return ui::NoResponse;
        // Failure closes the window with the same answer as a cancel, which is why the engine's
        // state is examined first after the wait.
        return s == ReportEngine::State::Done ? ui::RequestCompleted : ui::RequestCancelled;
    };
    const QString caption = job.caption.isEmpty() ? QStringLiteral("Report Odvage") : job.caption;
    const uint8_t r = co_await context.call(new ui::ProgressWindow(context, job.procedure, caption, std::move(step)));
    if (!alive) co_return ReportOutcome::Cancelled;
    if (engine.state() == ReportEngine::State::Failed) {
        ErrorManager::instance().message(QStringLiteral("Report Odvage"), engine.error());
        co_return ReportOutcome::Failed;
    }
    // Both must hold: the window ended as completed and the engine reached its end. Pages of a
    // partial run are never shown.
    if (r != ui::RequestCompleted || engine.state() != ReportEngine::State::Done) co_return ReportOutcome::Cancelled;
    if (engine.records() == 0 || pages.count() == 0) {
        if (job.noRecordsNotice) showNoRecords();
        co_return ReportOutcome::NoRecords;
    }
    // Waiting here keeps `pages` alive until the preview has closed.
    co_await context.call(new PreviewWindow(context, pages, job.layout->setup, job.title, job.copies, job.pdf));
    co_return ReportOutcome::Previewed;
}

} // namespace odv::report
