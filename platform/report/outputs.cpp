#include "platform/report/outputs.h"

#include <QFile>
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

PdfSink::PdfSink(const QString& file, const PageSetup& setup, const PdfInfo& info) : m_file(file), m_setup(setup)
{
    m_writer = std::make_unique<QPdfWriter>(file);
    m_writer->setResolution(PdfResolution);
    m_writer->setPageLayout(setup.pageLayout());
    m_writer->setCreator(info.creator);
    m_writer->setTitle(info.title);
    m_writer->setDocumentXmpMetadata(xmp(info));
}

PdfSink::~PdfSink()
{
    if (m_painter && m_painter->isActive()) m_painter->end();
}

bool PdfSink::addPage(Page&& page)
{
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get())) {
            m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
            return false;
        }
    } else if (!m_writer->newPage()) {
        m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
        return false;
    }
    paintPage(*m_painter, page, m_setup, PdfResolution);
    m_any = true;
    return true;
}

bool PdfSink::finish()
{
    if (!m_painter) return true;   // no page: no file
    if (!m_painter->end()) {
        m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
        return false;
    }
    QFile f(m_file);
    if (!f.exists() || f.size() == 0) {
        m_error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(m_file);
        return false;
    }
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
    {
        // Refuse a place that cannot be written before the writer makes half a file there.
        QFile probe(file);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (error) *error = QStringLiteral("Datoteka %1 se ne može upisati.").arg(file);
            return false;
        }
    }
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
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error) *error = QStringLiteral("Štampač nije dostupan.");
        return false;
    }
    const double dpi = printer.resolution();
    for (int i = 0; i < pages.count(); ++i) {
        if (i > 0 && !printer.newPage()) {
            painter.end();
            if (error) *error = QStringLiteral("Štampanje nije uspelo.");
            return false;
        }
        paintPage(painter, pages.page(i), setup, dpi);
    }
    if (!painter.end()) {
        if (error) *error = QStringLiteral("Štampanje nije uspelo.");
        return false;
    }
    return true;
}

} // namespace odv::report
