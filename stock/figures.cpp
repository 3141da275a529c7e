/*
 * Formats numbers in their picture, widened where they overflow it, and hooks that into list
 * columns as computed text. queryOverFields() then gives the query a copy of the columns without
 * that text.
 */
#include "stock/figures.h"

#include <algorithm>

#include "platform/ui/query.h"

namespace odv::stock {

QString showWhole(const Picture& picture, const Decimal& value)
{
    return picture.formatWhole(value);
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

int busyYearChars(const Picture& picture, const Decimal& busyYear)
{
    return std::max(picture.width(), int(picture.formatWhole(busyYear).trimmed().size()));
}

void showWhole(ui::Column& column, int charWidth)
{
    // A column that already computes its text keeps it, so a second call changes nothing.
    if (column.text || !column.field.isValid() || column.picture.kind() != Picture::Kind::Number) return;
    column.text = [field = column.field, picture = column.picture] { return showWhole(field, picture); };
    // With digits 8 wide, a narrower column becomes 7 * 8 + 16 = 72.
    if (column.field.label().endsWith(QLatin1String(":BROJ")) && column.picture.width() < 7)
        column.withWidth(7 * charWidth + 16);
}

void queryOverFields(ui::ListWindow& list)
{
    // The same address means the query still runs over the columns themselves.
    if (&ui::queryItems(list) != &list.columns()) return;   // the list has query items of its own
    std::vector<ui::Column> items = list.columns();
    for (ui::Column& c : items)
        if (c.field.isValid()) c.text = nullptr;
    ui::setQueryItems(list, std::move(items));
}

} // namespace odv::stock
