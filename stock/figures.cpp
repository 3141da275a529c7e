#include "stock/figures.h"

#include <QRegularExpression>

#include "platform/ui/query.h"

namespace odv::stock {

namespace {

// The picture's text with its width replaced: "@n-15.2" -> "@n-<width>.2", "@n05" -> "@n0<width>".
QString withWidth(const QString& text, int width)
{
    static const QRegularExpression number(QStringLiteral("^(@?[nN]-?[0_*]?)(\\d+)(.*)$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return QString();
    return m.captured(1) + QString::number(width) + m.captured(3);
}

} // namespace

QString showWhole(const Picture& picture, const Decimal& value)
{
    const QString shown = picture.format(value);
    if (picture.kind() != Picture::Kind::Number || value.overflowed() || shown != picture.overflowText()) return shown;
    // A 64-bit value with its sign, grouping and places fits in 40 characters.
    for (int width = picture.width() + 1; width <= 40; ++width) {
        const QString wider = withWidth(picture.text(), width);
        if (wider.isEmpty()) break;
        const Picture p(wider);
        const QString s = p.format(value);
        if (s != p.overflowText()) return s;
    }
    return shown;
}

QString showWhole(const QString& picture, const Decimal& value)
{
    return showWhole(Picture(picture), value);
}

QString showWhole(const ui::FieldRef& field, const Picture& picture)
{
    const QString shown = field.format(picture);
    if (picture.kind() != Picture::Kind::Number || shown != picture.overflowText()) return shown;
    return showWhole(picture, field.number());
}

void showWhole(ui::Column& column, int charWidth)
{
    if (column.text || !column.field.isValid() || column.picture.kind() != Picture::Kind::Number) return;
    column.text = [field = column.field, picture = column.picture] { return showWhole(field, picture); };
    if (column.field.label().endsWith(QLatin1String(":BROJ")) && column.picture.width() < 7)
        column.withWidth(7 * charWidth + 16);
}

void queryOverFields(ui::ListWindow& list)
{
    if (&ui::queryItems(list) != &list.columns()) return;   // the list has query items of its own
    std::vector<ui::Column> items = list.columns();
    for (ui::Column& c : items)
        if (c.field.isValid()) c.text = nullptr;
    ui::setQueryItems(list, std::move(items));
}

} // namespace odv::stock
