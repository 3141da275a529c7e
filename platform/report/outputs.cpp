#include "platform/report/outputs.h"

#include <QSaveFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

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

PdfSink::PdfSink(const QString& file, const PageSetup& setup, const PdfInfo& info)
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

PdfSink::~PdfSink()
{
    if (m_painter && m_painter->isActive()) m_painter->end();
    // A document never finished goes with its temporary file; the target is untouched.
    m_writer.reset();
    if (m_out->isOpen()) m_out->cancelWriting();
}

bool PdfSink::fail()
{
    if (m_painter && m_painter->isActive()) m_painter->end();
    if (m_out->isOpen()) m_out->cancelWriting();
    m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
    return false;
}

bool PdfSink::addPage(Page&& page)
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
    m_any = true;
    return true;
}

bool PdfSink::finish()
{
    if (!m_error.isEmpty()) return false;
    if (!m_painter) return true;   // no page: no file
    if (!m_painter->end()) return fail();
    // The document is whole: it takes the target's name in one rename, or nothing changes.
    if (m_out->error() != QFileDevice::NoError || m_out->size() == 0 || !m_out->commit()) return fail();
    return true;
}

bool writePdf(const QString& file, const PageSetup& setup, const std::vector<Page>& pages, const PdfInfo& info, QString* error)
{
    PageList list;
    list.pages = pages;
    return writePdf(file, setup, list, info, error);
}

bool writePdf(const QString& file, const PageSetup& setup, const HeldPages& pages, const PdfInfo& info, QString* error)
{
    PdfSink sink(file, setup, info);
    for (int i = 0; i < pages.count(); ++i) {
        if (!sink.addPage(pages.page(i))) {
            if (error) *error = sink.error();
            return false;
        }
    }
    if (!sink.finish()) {
        if (error) *error = sink.error();
        return false;
    }
    return true;
}

bool printPages(QPrinter& printer, const PageSetup& setup, const HeldPages& pages, int copies, QString* error)
{
    printer.setFullPage(true);
    printer.setPageLayout(setup.pageLayout());
    printer.setCopyCount(std::max(1, copies));
    // A printer that prints into a file (the print dialog's "Print to file") gets the file as a
    // PDF is saved: complete, or the file that was there left as it was.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        PdfInfo info;
        info.title = printer.docName();
        return writePdf(printer.outputFileName(), setup, pages, info, error);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error) *error = QStringLiteral("Štampač nije dostupan.");
        return false;
    }
    PagePainter pagePainter(painter, setup, printer.resolution());
    for (int i = 0; i < pages.count(); ++i) {
        if (i > 0 && !printer.newPage()) {
            painter.end();
            if (error) *error = QStringLiteral("Štampanje nije uspelo.");
            return false;
        }
        pagePainter.paint(pages.page(i));
    }
    if (!painter.end()) {
        if (error) *error = QStringLiteral("Štampanje nije uspelo.");
        return false;
    }
    return true;
}

} // namespace odv::report
