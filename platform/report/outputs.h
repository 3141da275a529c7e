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

// Writes pages into a PDF file as they come (fonts embedded as subsets, text and images
// compressed), so a long report never holds more than the page being written.
//
// The pages go to a temporary file in the target's folder, which takes the target's name only
// once the document is complete and written out: a write that fails (a full disk, a pulled
// stick) or a sink dropped before finish() leaves no temporary file and the file that was there
// before exactly as it was.
class PdfSink : public PageSink {
public:
    PdfSink(const QString& file, const PageSetup& setup, const PdfInfo& info);
    ~PdfSink() override;
    bool addPage(Page&& page) override;
    bool finish() override;
    QString error() const override { return m_error; }

private:
    bool fail();

    QString m_file;
    PageSetup m_setup;
    std::unique_ptr<QSaveFile> m_out;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PagePainter> m_pagePainter;
    bool m_any = false;
    QString m_error;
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
