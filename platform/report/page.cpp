#include "platform/report/page.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

namespace odv::report {

QSizeF PageSetup::size() const
{
    // A4 210 x 297 mm; fanfold 8.5 x 12 in.
    QSizeF inches = paper == Paper::A4 ? QSizeF(210.0 / 25.4, 297.0 / 25.4) : QSizeF(8.5, 12.0);
    if (orientation == QPageLayout::Landscape) inches.transpose();
    return inches * unitsPerInch();
}

QPageSize PageSetup::pageSize() const
{
    if (paper == Paper::A4) return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(8.5, 12.0), QPageSize::Inch, QStringLiteral("Fanfold 8.5 x 12 in"), QPageSize::ExactMatch);
}

QPageLayout PageSetup::pageLayout() const
{
    return QPageLayout(pageSize(), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QString PageSetup::describe() const
{
    return QStringLiteral("%1 %2, %3")
        .arg(paper == Paper::A4 ? QStringLiteral("A4") : QStringLiteral("fanfold 8.5x12in"),
             orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"),
             unit == Unit::Mil ? QStringLiteral("1/1000 in") : QStringLiteral("mm"));
}

QString printFamily(const QString& family)
{
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
    return family;
}

QFont qfont(const Font& f, double scale)
{
    QFont q(printFamily(f.family));
    q.setPointSizeF(f.points * scale);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setKerning(false);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

double textAdvance(const QString& s, const Font& f, double unitsPerInch)
{
    // A probe at 1200 dots per inch, where hinting no longer moves a glyph's advance.
    constexpr double dpi = 1200;
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(int(dpi / 0.0254));
    probe.setDotsPerMeterY(int(dpi / 0.0254));
    const QFontMetricsF fm(qfont(f, dpi / probe.logicalDpiY()), &probe);
    return fm.horizontalAdvance(s) / dpi * unitsPerInch;
}

namespace {

// The fonts of the pages being painted. A document uses a handful, so each is built and measured
// once rather than for every text or every page: most of a page's time went into making fonts and
// laying a text out once to measure it and again to draw it.
class PageFonts {
public:
    PageFonts(const QPainter& painter, double scale) : m_device(painter.device()), m_scale(scale) {}

    struct Entry {
        Font spec;
        QFont font;
        QFontMetricsF metrics;
        double lineHeight = 0;
        // The advances of single characters up to Latin Extended-A (below 0: not measured yet).
        std::array<double, 0x180> advances;
        Entry(const Font& f, const QFont& q, QPaintDevice* device)
            : spec(f), font(q), metrics(q, device), lineHeight(metrics.height())
        {
            advances.fill(-1);
        }
    };

    // Fonts made smaller to fit (a row of sums) can differ on every page: the list starts again
    // between pages once it is long, so the search stays short and memory flat.
    void trim()
    {
        if (m_fonts.size() > 32) m_fonts.clear();
    }

    Entry& get(const Font& f)
    {
        for (const auto& e : m_fonts)
            if (e->spec.points == f.points && e->spec.bold == f.bold && e->spec.italic == f.italic && e->spec.family == f.family)
                return *e;
        m_fonts.push_back(std::make_unique<Entry>(f, qfont(f, m_scale), m_device));
        return *m_fonts.back();
    }

    // Whether `s` plainly fits `room` in font `e`: the sum of its characters' advances (kerning is
    // off, so a line is no wider than that) with a margin for rounding. False when that is not
    // certain, for a character outside the table or a tab; the caller then lays the text out.
    static bool surelyWithin(Entry& e, const QString& s, double room)
    {
        double sum = 0;
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u >= e.advances.size()) return false;
            double& a = e.advances[u];
            if (a < 0) a = e.metrics.horizontalAdvance(c);
            sum += a;
        }
        return sum * 1.02 + 1 <= room;
    }

private:
    QPaintDevice* m_device;
    double m_scale;
    std::vector<std::unique_ptr<Entry>> m_fonts;
};

} // namespace

struct PagePainter::Impl {
    QPainter& painter;
    double dotsPerInch;
    double k;
    PageFonts fonts;
    Impl(QPainter& p, const PageSetup& setup, double dpi, double fontScale)
        : painter(p), dotsPerInch(dpi), k(dpi / setup.unitsPerInch()), fonts(p, fontScale)
    {
    }
};

namespace {
double fontScaleOf(const QPainter& painter, double dotsPerInch)
{
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 72.0;
    return dotsPerInch / (deviceDpi > 0 ? deviceDpi : 72.0);
}
} // namespace

PagePainter::PagePainter(QPainter& painter, const PageSetup& setup, double dotsPerInch)
    : d(std::make_unique<Impl>(painter, setup, dotsPerInch, fontScaleOf(painter, dotsPerInch)))
{
}

PagePainter::~PagePainter() = default;

void paintPage(QPainter& painter, const Page& page, const PageSetup& setup, double dotsPerInch, QPointF origin)
{
    PagePainter(painter, setup, dotsPerInch).paint(page, origin);
}

void PagePainter::paint(const Page& page, QPointF origin)
{
    QPainter& painter = d->painter;
    const double k = d->k;
    const double dotsPerInch = d->dotsPerInch;
    auto dev = [&](const QRectF& r) { return QRectF(origin + r.topLeft() * k, r.size() * k); };
    // A thin rule is a quarter of a millimetre.
    auto penWidth = [&](double units) { return units > 0 ? units * k : 0.25 / 25.4 * dotsPerInch; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    PageFonts& fonts = d->fonts;
    fonts.trim();
    // The font and the pen the painter holds, so that a run of texts in one font and colour
    // changes neither (each change is written into a PDF page again).
    const PageFonts::Entry* current = nullptr;
    std::optional<QColor> textPen;
    for (const Element& e : page.elements) {
        switch (e.kind) {
        case Element::Kind::Text: {
            if (e.text.isEmpty()) break;
            PageFonts::Entry& f = fonts.get(e.font);
            if (current != &f) {
                painter.setFont(f.font);
                current = &f;
            }
            if (textPen != e.color) {
                painter.setPen(e.color);
                textPen = e.color;
            }
            const QRectF box = dev(e.rect);
            if (e.rect.width() <= 0) {
                painter.drawText(QRectF(box.topLeft(), QSizeF(1e6, std::max(box.height(), 1e6))),
                                 int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), e.text);
                break;
            }
            // Never shorter than a line of its font, so descenders stay whole.
            QRectF r(box.topLeft(), QSizeF(box.width(), std::max(box.height(), f.lineHeight)));
            // A text that fits its box needs no clip; most do, and a clip costs as much as the text.
            if (PageFonts::surelyWithin(f, e.text, r.width()) || f.metrics.horizontalAdvance(e.text) <= r.width()) {
                painter.drawText(r, int(e.align | Qt::TextSingleLine), e.text);
                break;
            }
            // A text wider than its box is made smaller rather than cut, down to MinTextShrink,
            // and only then clipped across.
            const double advance = QFontMetrics(painter.font()).horizontalAdvance(e.text);
            painter.save();
            if (advance > r.width() && advance > 0) {
                QFont smaller = painter.font();
                smaller.setPointSizeF(smaller.pointSizeF() * std::max(MinTextShrink, r.width() / advance));
                painter.setFont(smaller);
                r.setHeight(std::max(box.height(), QFontMetricsF(painter.font()).height()));
            }
            painter.setClipRect(r, Qt::IntersectClip);
            painter.drawText(r, int(e.align | Qt::TextSingleLine), e.text);
            painter.restore();
            break;
        }
        case Element::Kind::Line: {
            QPen pen(e.color);
            pen.setWidthF(penWidth(e.pen));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            textPen.reset();
            painter.drawLine(origin + e.rect.topLeft() * k, origin + e.rect.bottomRight() * k);
            break;
        }
        case Element::Kind::Box: {
            QPen pen(e.color);
            pen.setWidthF(penWidth(e.pen));
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            textPen.reset();
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(dev(e.rect));
            break;
        }
        case Element::Kind::Image: {
            QImageReader reader(e.text);
            reader.setAutoTransform(true);
            const QImage img = reader.read();
            if (img.isNull()) break;   // a missing or unreadable picture prints nothing
            const QRectF box = dev(e.rect);
            QSizeF s = img.size();
            s.scale(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(box.topLeft(), s), img);
            break;
        }
        }
    }
    painter.restore();
}

namespace {

QString num(double v)
{
    QString s = QString::number(v, 'f', 2);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
    return s;
}

QString alignName(Qt::Alignment a)
{
    if (a & Qt::AlignRight) return QStringLiteral("right");
    if (a & Qt::AlignHCenter) return QStringLiteral("centre");
    return QStringLiteral("left");
}

} // namespace

QString textDump(const Page& page, const PageSetup& setup)
{
    QString out = QStringLiteral("page %1 (%2)\n").arg(page.number).arg(setup.describe());
    for (const Element& e : page.elements) {
        const QRectF& r = e.rect;
        switch (e.kind) {
        case Element::Kind::Text: {
            QString font = QStringLiteral("%1 %2").arg(e.font.family, num(e.font.points));
            if (e.font.bold) font += QStringLiteral(" bold");
            if (e.font.italic) font += QStringLiteral(" italic");
            if (e.color != QColor(Qt::black)) font += QLatin1Char(' ') + e.color.name();
            out += QStringLiteral("T %1,%2 w%3 %4 %5 \"%6\"\n")
                       .arg(num(r.x()), num(r.y()), num(r.width()), alignName(e.align), font, e.text);
            break;
        }
        case Element::Kind::Line:
            out += QStringLiteral("L %1,%2-%3,%4\n").arg(num(r.left()), num(r.top()), num(r.right()), num(r.bottom()));
            break;
        case Element::Kind::Box:
            out += QStringLiteral("B %1,%2 %3x%4\n").arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()));
            break;
        case Element::Kind::Image:
            out += QStringLiteral("I %1,%2 %3x%4 %5\n")
                       .arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()), QFileInfo(e.text).fileName());
            break;
        }
    }
    return out;
}

QString textDump(const std::vector<Page>& pages, const PageSetup& setup)
{
    QString out;
    for (const Page& p : pages) out += textDump(p, setup);
    return out;
}

} // namespace odv::report
