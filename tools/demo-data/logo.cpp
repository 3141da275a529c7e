// The demo firm's logo, "logo.jpg" of the working folder, which the A4 certificates print at the
// top right: drawn here (an ear of grain on a green badge) so the demo needs no picture file.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace demo {

void writeLogo(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("logo.jpg"));
    if (QFile::exists(file)) return;
    QImage img(340, 220, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 107, 48));
    p.drawRoundedRect(QRectF(8, 8, 324, 204), 28, 28);
    // The stalk and the grains of an ear, in gold.
    const QColor gold(242, 194, 48);
    p.setPen(QPen(gold, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(170, 196), QPointF(170, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    for (int i = 0; i < 5; ++i) {
        const double y = 52 + i * 26;
        for (int side : {-1, 1}) {
            p.save();
            p.translate(170 + side * 16, y);
            p.rotate(side * 30);
            p.drawEllipse(QRectF(-10, -18, 20, 36));
            p.restore();
        }
    }
    p.drawEllipse(QRectF(160, 20, 20, 34));
    // Two furrows of a field under the ear.
    p.setPen(QPen(QColor(255, 255, 255), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath field;
    field.moveTo(40, 190);
    field.quadTo(170, 150, 300, 190);
    p.drawPath(field);
    p.end();
    if (!img.save(file, "JPG", 85)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

} // namespace demo
