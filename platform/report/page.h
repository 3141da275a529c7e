#pragma once
// The page model of printed reports: pages of positioned elements (texts, lines, boxes, images)
// in the layout's own units, on A4 or on 8.5 x 12 in fanfold paper. Every output (preview,
// printer, PDF, the text dump of the tests) replays the same pages.
//
// Positions are full-page coordinates in millimetres or in thousandths of an inch, as the layout
// was drawn. A text has a rectangle: with a width it is aligned inside it, printed smaller when it
// is wider than the box (down to MinTextShrink of its size) and only then clipped; with a zero
// width it starts at the left edge and is not clipped. An image names its file, which is read only
// when the page is painted; a missing or unreadable file paints nothing.

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace odv::report {

enum class Unit { Millimetre, Mil };         // Mil: a thousandth of an inch
enum class Paper { A4, Fanfold12 };          // Fanfold12: German standard fanfold, 8.5 x 12 in

struct PageSetup {
    Paper paper = Paper::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    Unit unit = Unit::Millimetre;

    double unitsPerInch() const { return unit == Unit::Mil ? 1000.0 : 25.4; }
    // The paper in the layout's units, turned for landscape.
    QSizeF size() const;
    QPageSize pageSize() const;
    QPageLayout pageLayout() const;   // no margins: positions are full-page
    QString describe() const;         // "A4 portrait, mm"
};

// How far a text too wide for its box may be made smaller before it is cut.
inline constexpr double MinTextShrink = 0.6;

struct Font {
    QString family = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
    bool italic = false;
};

// The font family that prints for a layout's family: "Arial" is Liberation Sans, its metric twin,
// so the layouts' boxes keep their widths.
QString printFamily(const QString& family);
// A font of `f` for a device of `dpi` dots per inch when the painter's own device has `deviceDpi`.
QFont qfont(const Font& f, double scale = 1.0);

struct Element {
    enum class Kind { Text, Line, Box, Image };
    Kind kind = Kind::Text;
    QRectF rect;                  // a line runs from rect.topLeft() to rect.bottomRight()
    QString text;                 // the text, or the image's file
    Font font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    QColor color = Qt::black;
    double pen = 0;               // line width in units; 0: a thin rule
};

struct Page {
    int number = 0;
    std::vector<Element> elements;
};

// How wide `s` prints in font `f`, measured as the PDF writer measures it, in units of which
// `unitsPerInch` make an inch.
double textAdvance(const QString& s, const Font& f, double unitsPerInch);

// Paints pages on a painter whose device shows `dotsPerInch` dots for each inch of paper, one
// after another (a document's pages): the fonts they use are made and measured once for all of
// them, not again on every page. The painter's device must stay the same.
class PagePainter {
public:
    PagePainter(QPainter& painter, const PageSetup& setup, double dotsPerInch);
    ~PagePainter();
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;
    // The page's top left corner at `origin` (device coordinates).
    void paint(const Page& page, QPointF origin = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One page alone (see PagePainter).
void paintPage(QPainter& painter, const Page& page, const PageSetup& setup, double dotsPerInch, QPointF origin = {});

// The page as text, one element per line in the order they were placed (the tests' goldens).
// Images show their file's name only, so a dump does not depend on the folder.
QString textDump(const Page& page, const PageSetup& setup);
QString textDump(const std::vector<Page>& pages, const PageSetup& setup);

} // namespace odv::report
