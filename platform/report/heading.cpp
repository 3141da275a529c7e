/*
 * Draws a table's ruled heading onto a canvas, working from the column list alone and keeping no
 * state between calls. The outline and column rules go first, then the rules under group titles,
 * then the centred texts and the optional row of numbers. Groups are not stored anywhere: they are
 * found again on each pass by comparing neighbouring columns' group titles, so columns must stand
 * in left-to-right order.
 */
#include "platform/report/heading.h"

namespace odv::report {

namespace {

// Only the left neighbour is compared, so the same title on both sides of an ungrouped column
// makes two groups.
bool startsGroup(const std::vector<HeadingColumn>& columns, size_t i)
{
    return !columns[i].group.isEmpty() && (i == 0 || columns[i - 1].group != columns[i].group);
}

// Whether the rule on the column's left runs the heading's whole height: not inside a group,
// where it starts under the group's title.
bool fullRule(const std::vector<HeadingColumn>& columns, size_t i)
{
    return columns[i].group.isEmpty() || startsGroup(columns, i);
}

} // namespace

double ColumnHeading::width() const
{
    return columns.empty() ? 0 : columns.back().x + columns.back().w;
}

// Groups are ignored here: every column's rule runs the full span.
void ColumnHeading::rules(Canvas& c, double top, double bottom) const
{
    for (const HeadingColumn& col : columns) c.line(col.x, top, col.x, bottom);
    c.line(width(), top, width(), bottom);
}

void ColumnHeading::draw(Canvas& c, double top) const
{
    const double right = width();
    const double numbersTop = top + height;
    const double bottom = numbersTop + numbersHeight;
    if (boxed) {
        c.box(0, top, right, bottom - top);
        if (numbersHeight > 0) c.line(0, numbersTop, right, numbersTop);
    } else {
        c.line(0, top, right, top);
        if (numbersHeight > 0) c.line(0, numbersTop, right, numbersTop);
        c.line(0, bottom, right, bottom);
    }
    for (size_t i = 0; i < columns.size(); ++i)
        if (fullRule(columns, i)) c.line(columns[i].x, top, columns[i].x, bottom);
    c.line(right, top, right, bottom);
    for (size_t i = 0; i < columns.size(); ++i)
        if (!fullRule(columns, i)) c.line(columns[i].x, top + groupHeight, columns[i].x, bottom);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!startsGroup(columns, i)) continue;
        // Finds the group's last column; with columns at 32 and 61, both 29 wide, the rule runs
        // from 32 to 90.
        size_t last = i;
        while (last + 1 < columns.size() && columns[last + 1].group == columns[i].group) ++last;
        c.line(columns[i].x, top + groupHeight, columns[last].x + columns[last].w, top + groupHeight);
    }

    // Lines of text centred in a band: the titles in theirs, a group's title in its own.
    auto centred = [&](double x, double w, double bandTop, double bandHeight, const QStringList& lines) {
        // Two lines take 4 + 4.5 = 8.5, so in a band of 15 the first starts 3.25 down. An empty
        // list draws nothing.
        const double block = textHeight + double(lines.size() - 1) * lineStep;
        double y = bandTop + (bandHeight - block) / 2;
        for (const QString& line : lines) {
            c.text(x + inset, y, w - 2 * inset, textHeight, line, font, Qt::AlignHCenter);
            y += lineStep;
        }
    };
    for (size_t i = 0; i < columns.size(); ++i) {
        const HeadingColumn& col = columns[i];
        if (startsGroup(columns, i)) {
            size_t last = i;
            while (last + 1 < columns.size() && columns[last + 1].group == col.group) ++last;
            centred(col.x, columns[last].x + columns[last].w - col.x, top, groupHeight, {col.group});
        }
        // A grouped column's title is centred only in what the group's band leaves: 15 - 7 = 8.
        if (col.group.isEmpty()) centred(col.x, col.w, top, height, col.title);
        else centred(col.x, col.w, top + groupHeight, height - groupHeight, col.title);
    }
    if (numbersHeight > 0) {
        int n = 1;
        for (const HeadingColumn& col : columns)
            c.text(col.x, numbersTop + numbersTextTop, col.w, textHeight, QString::number(n++), numbersFont, Qt::AlignHCenter);
    }
}

} // namespace odv::report
