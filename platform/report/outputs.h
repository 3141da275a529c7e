#pragma once
// The outputs that replay pages: a PDF file and the printer. The preview (preview.h) paints the
// same pages on the screen.

#include <QString>
#include <memory>
#include <vector>

#include "platform/report/report.h"

class QPainter;
class QPdfWriter;
class QPrinter;
class QSaveFile;

namespace odv::report {

// The document information of a PDF file.
struct PdfInfo {
    QString title;
    QString creator = QStringLiteral("Odvage");
    QString producer;
    QString subject;
};

// What is said of page `number` (from 1) that the report's scratch file no longer gives back, in
// place of the page: an output fails with it, the preview shows it where the page would be.
QString unreadablePageText(int number);

// Writes pages into a PDF file as they come (fonts embedded as subsets, text and images
// compressed), so a long report never holds more than a few pages.
//
// Painting a page into the document costs more than reading its records and laying it out, so
// by default the pages are painted on a thread of their own while the caller lays out the next
// ones: addPage() hands the page over and returns at once unless a few pages already wait, so
// memory stays flat. The pages are painted in the order they came, exactly as in turn.
//
// The pages go to a temporary file in the target's folder, which takes the target's name only
// once the document is complete and written out: a write that fails (a full disk, a pulled
// stick) or a sink dropped before finish() (a report cancelled) leaves no temporary file and the
// file that was there before exactly as it was; the painting thread is ended and joined first.
class PdfSink : public PageSink {
public:
    enum class Painting {
        Ahead,    // on a thread of its own, while the next pages are laid out
        InTurn,   // in addPage() itself, on the caller's thread
    };
    PdfSink(const QString& file, const PageSetup& setup, const PdfInfo& info, Painting painting = Painting::Ahead);
    ~PdfSink() override;
    PdfSink(const PdfSink&) = delete;
    PdfSink& operator=(const PdfSink&) = delete;
    // False once a page could not be written (the reason in error()): the report stops.
    bool addPage(Page&& page) override;
    // Waits for the last pages to be painted, then gives the document the target's name.
    bool finish() override;
    QString error() const override;

    // How many pages may wait for the painter.
    static constexpr size_t PagesAhead = 4;

private:
    class Document;
    class Painter;
    std::unique_ptr<Document> m_inTurn;
    std::unique_ptr<Painter> m_ahead;
    bool m_finished = false;
};

// Sends held pages into a PDF file or to a printer a few at a time, so that the caller can show
// how far it is and stop between steps: a year's long list runs to thousands of pages.
//
// Dropped before it is done, it leaves nothing behind that it can take back: a PDF leaves no
// file and the file that was there before exactly as it was; a print job is aborted and nothing
// more is sent to the printer. It never reads the pages while it is being dropped.
class PageOutput {
public:
    enum class State { Running, Done, Failed };

    static std::unique_ptr<PageOutput> toPdf(const QString& file, const PageSetup& setup, const HeldPages& pages,
                                             const PdfInfo& info);
    // The paper comes from the layout and the copies belong to this print job only (a count
    // below 1 prints one copy). A printer that prints into a PDF file gets the file as a PDF is
    // saved: complete, or the file that was there left as it was.
    static std::unique_ptr<PageOutput> toPrinter(QPrinter& printer, const PageSetup& setup, const HeldPages& pages,
                                                 int copies);
    ~PageOutput();
    PageOutput(const PageOutput&) = delete;
    PageOutput& operator=(const PageOutput&) = delete;

    // Hands over at most `pages` pages, fewer once `budgetMs` milliseconds have passed (at least
    // one page; a limit below 0 is no limit), and ends the document after the last one.
    State step(int pages, int budgetMs);
    State state() const { return m_state; }
    int done() const { return m_next; }
    int total() const;
    QString error() const { return m_error; }

private:
    PageOutput(const PageSetup& setup, const HeldPages& pages);
    bool begin();
    bool send(Page&& page);
    bool end();
    State fail(const QString& error);

    PageSetup m_setup;
    const HeldPages& m_pages;
    int m_next = 0;
    State m_state = State::Running;
    QString m_error;
    std::unique_ptr<PdfSink> m_sink;         // into a PDF file
    QPrinter* m_printer = nullptr;           // or to a printer
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PagePainter> m_pagePainter;
};

// Writes held pages into a PDF file; false (with the reason) when the file cannot be written.
bool writePdf(const QString& file, const PageSetup& setup, const HeldPages& pages, const PdfInfo& info,
              QString* error = nullptr);
bool writePdf(const QString& file, const PageSetup& setup, const std::vector<Page>& pages, const PdfInfo& info,
              QString* error = nullptr);

// Prints held pages on a printer that the caller has chosen; the paper comes from the layout and
// the copies belong to this print job only (a count below 1 prints one copy).
bool printPages(QPrinter& printer, const PageSetup& setup, const HeldPages& pages, int copies, QString* error = nullptr);

} // namespace odv::report
