#include "platform/report/outputs.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace odv::report {

namespace {

constexpr int PdfResolution = 1200;

QByteArray xmlEscaped(const QString& s)
{
    return s.toHtmlEscaped().toUtf8();
}

// The document information that the writer has no setter for travels in its XMP packet.
QByteArray xmp(const PdfInfo& info)
{
    QByteArray x;
    x += "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
         " xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + xmlEscaped(info.title) + "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + xmlEscaped(info.subject) +
         "</rdf:li></rdf:Alt></dc:description>\n";
    x += "<xmp:CreatorTool>" + xmlEscaped(info.creator) + "</xmp:CreatorTool>\n";
    x += "<pdf:Producer>" + xmlEscaped(info.producer) + "</pdf:Producer>\n";
    x += "<pdf:Keywords></pdf:Keywords>\n";
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    return x;
}

} // namespace

QString unreadablePageText(int number)
{
    return QStringLiteral("Strana %1 izveštaja se ne može pročitati iz privremene datoteke izveštaja; pokrenite izveštaj ponovo.")
        .arg(number);
}

// The document itself: the temporary file, the writer and its painter. It lives and dies on one
// thread (the painting thread, or the caller's when painting in turn).
class PdfSink::Document {
public:
    Document(const QString& file, const PageSetup& setup, const PdfInfo& info)
        : m_file(file), m_setup(setup), m_out(std::make_unique<QSaveFile>(file))
    {
        // Never written in place: a folder that takes no new file refuses the PDF.
        m_out->setDirectWriteFallback(false);
        m_writer = std::make_unique<QPdfWriter>(m_out.get());
        m_writer->setResolution(PdfResolution);
        m_writer->setPageLayout(setup.pageLayout());
        m_writer->setCreator(info.creator);
        m_writer->setTitle(info.title);
        m_writer->setDocumentXmpMetadata(xmp(info));
    }

    ~Document()
    {
        if (m_painter && m_painter->isActive()) m_painter->end();
        // A document never finished goes with its temporary file; the target is untouched.
        m_pagePainter.reset();
        m_painter.reset();
        m_writer.reset();
        if (m_out->isOpen()) m_out->cancelWriting();
    }

    bool paint(const Page& page)
    {
        if (!m_error.isEmpty()) return false;
        if (!m_painter) {
            // The temporary file is made with the first page: no page, no file.
            if (!m_out->open(QIODevice::WriteOnly)) return fail();
            m_painter = std::make_unique<QPainter>();
            if (!m_painter->begin(m_writer.get())) return fail();
            m_pagePainter = std::make_unique<PagePainter>(*m_painter, m_setup, PdfResolution);
        } else if (!m_writer->newPage()) {
            return fail();
        }
        // A write that failed (a full disk) ends the document at once.
        if (m_out->error() != QFileDevice::NoError) return fail();
        m_pagePainter->paint(page);
        return true;
    }

    bool finish()
    {
        if (!m_error.isEmpty()) return false;
        if (!m_painter) return true;   // no page: no file
        if (!m_painter->end()) return fail();
        // The document is whole: it takes the target's name in one rename, or nothing changes.
        if (m_out->error() != QFileDevice::NoError || m_out->size() == 0 || !m_out->commit()) return fail();
        return true;
    }

    QString error() const { return m_error; }

private:
    bool fail()
    {
        if (m_painter && m_painter->isActive()) m_painter->end();
        if (m_out->isOpen()) m_out->cancelWriting();
        m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
        return false;
    }

    QString m_file;
    PageSetup m_setup;
    std::unique_ptr<QSaveFile> m_out;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PagePainter> m_pagePainter;
    QString m_error;
};

// The painting thread and the few pages waiting for it.
class PdfSink::Painter {
public:
    Painter(const QString& file, const PageSetup& setup, const PdfInfo& info)
        : m_thread([this, file, setup, info] { run(file, setup, info); })
    {
    }

    // Cancels what has not been painted (no temporary file stays) unless finish() ran; the
    // thread is always joined.
    ~Painter()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_closing) m_cancelled = true;
        }
        m_work.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    bool add(Page&& page)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < PagesAhead || m_failed; });
        if (m_failed) return false;
        m_queue.push_back(std::move(page));
        lock.unlock();
        m_work.notify_one();
        return true;
    }

    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard lock(m_mutex);
        return !m_failed;
    }

    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void run(const QString& file, const PageSetup& setup, const PdfInfo& info)
    {
        auto document = std::make_unique<Document>(file, setup, info);
        bool ok = true;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return !m_queue.empty() || m_closing || m_cancelled; });
            if (m_cancelled) break;
            if (m_queue.empty()) {
                // Closing, and every page is in: the document is ended and takes its name.
                lock.unlock();
                ok = document->finish();
                break;
            }
            Page page = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            m_room.notify_one();
            if (!(ok = document->paint(page))) break;
        }
        const QString error = document->error();
        // Made on this thread, so ended here too (a cancelled document removes its temporary file).
        document.reset();
        {
            std::lock_guard lock(m_mutex);
            if (!ok) {
                m_failed = true;
                m_error = error;
            }
            m_queue.clear();
        }
        m_room.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_work;   // a page waits, or the end
    std::condition_variable m_room;   // a place in the queue, or a failure
    std::deque<Page> m_queue;
    bool m_closing = false;
    bool m_cancelled = false;
    bool m_failed = false;
    QString m_error;
    std::thread m_thread;   // last: it starts once everything it uses is made
};

PdfSink::PdfSink(const QString& file, const PageSetup& setup, const PdfInfo& info, Painting painting)
{
    if (painting == Painting::Ahead) {
        try {
            m_ahead = std::make_unique<Painter>(file, setup, info);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the pages are painted in turn.
        }
    }
    m_inTurn = std::make_unique<Document>(file, setup, info);
}

PdfSink::~PdfSink() = default;

bool PdfSink::addPage(Page&& page)
{
    if (m_finished) return false;
    return m_ahead ? m_ahead->add(std::move(page)) : m_inTurn->paint(page);
}

bool PdfSink::finish()
{
    if (m_finished) return error().isEmpty();
    m_finished = true;
    return m_ahead ? m_ahead->finish() : m_inTurn->finish();
}

QString PdfSink::error() const
{
    return m_ahead ? m_ahead->error() : m_inTurn->error();
}

bool writePdf(const QString& file, const PageSetup& setup, const std::vector<Page>& pages, const PdfInfo& info, QString* error)
{
    PageList list;
    list.pages = pages;
    return writePdf(file, setup, list, info, error);
}

PageOutput::PageOutput(const PageSetup& setup, const HeldPages& pages) : m_setup(setup), m_pages(pages) {}

std::unique_ptr<PageOutput> PageOutput::toPdf(const QString& file, const PageSetup& setup, const HeldPages& pages,
                                              const PdfInfo& info)
{
    std::unique_ptr<PageOutput> out(new PageOutput(setup, pages));
    out->m_sink = std::make_unique<PdfSink>(file, setup, info);
    return out;
}

std::unique_ptr<PageOutput> PageOutput::toPrinter(QPrinter& printer, const PageSetup& setup, const HeldPages& pages,
                                                  int copies)
{
    printer.setFullPage(true);
    printer.setPageLayout(setup.pageLayout());
    printer.setCopyCount(std::max(1, copies));
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        PdfInfo info;
        info.title = printer.docName();
        return toPdf(printer.outputFileName(), setup, pages, info);
    }
    std::unique_ptr<PageOutput> out(new PageOutput(setup, pages));
    out->m_printer = &printer;
    return out;
}

PageOutput::~PageOutput()
{
    // A PDF sink dropped unfinished takes its temporary file with it.
    m_sink.reset();
    if (m_painter && m_painter->isActive()) {
        // Stopped midway: whatever the printer has not been sent yet it never gets.
        if (m_state == State::Running) m_printer->abort();
        m_pagePainter.reset();
        m_painter->end();
    }
}

int PageOutput::total() const
{
    return m_pages.count();
}

PageOutput::State PageOutput::fail(const QString& error)
{
    m_error = error;
    m_state = State::Failed;
    m_sink.reset();
    if (m_painter && m_painter->isActive()) {
        m_printer->abort();
        m_pagePainter.reset();
        m_painter->end();
    }
    return m_state;
}

bool PageOutput::begin()
{
    if (m_sink || m_painter) return true;
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer)) {
        m_painter.reset();
        fail(QStringLiteral("Štampač nije dostupan."));
        return false;
    }
    m_pagePainter = std::make_unique<PagePainter>(*m_painter, m_setup, m_printer->resolution());
    return true;
}

bool PageOutput::send(Page&& page)
{
    if (m_sink) {
        if (m_sink->addPage(std::move(page))) return true;
        fail(m_sink->error());
        return false;
    }
    if (m_next > 0 && !m_printer->newPage()) {
        fail(QStringLiteral("Štampanje nije uspelo."));
        return false;
    }
    m_pagePainter->paint(page);
    return true;
}

bool PageOutput::end()
{
    if (m_sink) {
        if (m_sink->finish()) return true;
        fail(m_sink->error());
        return false;
    }
    m_pagePainter.reset();
    if (!m_painter->end()) {
        m_painter.reset();
        fail(QStringLiteral("Štampanje nije uspelo."));
        return false;
    }
    m_painter.reset();
    return true;
}

PageOutput::State PageOutput::step(int pages, int budgetMs)
{
    if (m_state != State::Running) return m_state;
    if (!begin()) return m_state;
    QElapsedTimer clock;
    clock.start();
    const int count = m_pages.count();
    for (int sent = 0; m_next < count;) {
        // A page the report's scratch file no longer gives back is not sent as a blank page.
        Page page;
        if (!m_pages.readBack(m_next, page))
            return fail(unreadablePageText(m_next + 1));
        if (!send(std::move(page))) return m_state;
        ++m_next;
        ++sent;
        if ((pages >= 0 && sent >= pages) || (budgetMs >= 0 && clock.elapsed() >= budgetMs)) break;
    }
    if (m_next < count) return m_state;
    if (end()) m_state = State::Done;
    return m_state;
}

bool writePdf(const QString& file, const PageSetup& setup, const HeldPages& pages, const PdfInfo& info, QString* error)
{
    const auto out = PageOutput::toPdf(file, setup, pages, info);
    if (out->step(-1, -1) == PageOutput::State::Done) return true;
    if (error) *error = out->error();
    return false;
}

bool printPages(QPrinter& printer, const PageSetup& setup, const HeldPages& pages, int copies, QString* error)
{
    const auto out = PageOutput::toPrinter(printer, setup, pages, copies);
    if (out->step(-1, -1) == PageOutput::State::Done) return true;
    if (error) *error = out->error();
    return false;
}

} // namespace odv::report
