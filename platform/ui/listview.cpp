/*
 * Draws the list's table and passes its input on. The delegate leaves one-line cells to Qt and
 * paints two-line cells itself, taking alignments and colours from the model's roles. The header
 * adds a band above columns that share a group name and grows taller while at least one group is
 * set. The view hands keys, wheel turns and resizes to its window, whose designed widths and built
 * state it reads directly; on a resize it fits the columns before the window counts its rows
 * again.
 */
#include "platform/ui/listview.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QWheelEvent>

namespace odv::ui {

// ---- Row delegate -----------------------------------------------------------------------------

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A valid value here marks a cell of two lines, and the value itself is the second line's
    // alignment.
    const QVariant second = index.data(PageModel::SecondLineAlignmentRole);
    if (!second.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Two lines, each in its own column's alignment: the cell without its text, then the lines.
    QStyleOptionViewItem opt = option;
    // This runs the override below, so the row's own highlight and text colours are already in
    // opt.palette when the lines are drawn.
    initStyleOption(&opt, index);
    // The item delegate hands the text over with its line break made a line separator.
    const QStringList lines = QString(opt.text).replace(QChar::LineSeparator, QLatin1Char('\n')).split(QLatin1Char('\n'));
    // With the text emptied, the style draws the background, highlight and icon but no text under
    // the two lines.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(2, 0, -2, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // An odd height gives its spare pixel to the lower line: 33 splits into 16 and 17.
    const int half = text.height() / 2;
    const QRect top(text.left(), text.top(), text.width(), half);
    const QRect bottom(text.left(), text.top() + half, text.width(), text.height() - half);
    // Just the horizontal part of each alignment is used, since each line is centred vertically
    // within its own half.
    const Qt::Alignment firstAlign = (opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    const Qt::Alignment secondAlign = (second.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // QStringList::value gives an empty string past the end, so a text without a line break leaves
    // the lower half blank.
    painter->drawText(top, int(firstAlign), opt.fontMetrics.elidedText(lines.value(0), Qt::ElideRight, top.width()));
    painter->drawText(bottom, int(secondAlign), opt.fontMetrics.elidedText(lines.value(1), Qt::ElideRight, bottom.width()));
    painter->restore();
}

void RowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call fills the palette from the view and the model, so the row's colours must be
    // set after it.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant bg = index.data(PageModel::SelectedBackgroundRole);
    const QVariant fg = index.data(PageModel::SelectedTextRole);
    // Setting the highlight roles alone leaves the row's look unchanged while it isn't selected.
    if (bg.isValid()) option->palette.setColor(QPalette::Highlight, bg.value<QColor>());
    if (fg.isValid()) option->palette.setColor(QPalette::HighlightedText, fg.value<QColor>());
    if (index.data(PageModel::SecondLineAlignmentRole).isValid() && option->features.testFlag(QStyleOptionViewItem::HasDisplay)) {
        // The text's colour when it is not the palette's.
        const QVariant t = index.data(Qt::ForegroundRole);
        if (t.isValid()) option->palette.setColor(QPalette::Text, t.value<QColor>());
    }
}

// ---- Two-level header -------------------------------------------------------------------------

void GroupHeader::setGroups(std::vector<QString> groups)
{
    // One entry for each logical column, empty for a column in no group. The height hint depends
    // on the groups, hence updateGeometry.
    m_groups = std::move(groups);
    updateGeometry();
}

bool GroupHeader::hasGroups() const
{
    return std::any_of(m_groups.begin(), m_groups.end(), [](const QString& g) { return !g.isEmpty(); });
}

QSize GroupHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // With a base height of 24 and a font height of 16 the heading becomes 24 + 16 + 4 = 44 high.
    if (hasGroups()) s.setHeight(s.height() + fontMetrics().height() + 4);
    return s;
}

void GroupHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const
{
    // The vector may be shorter than the header; columns past its end count as ungrouped.
    const QString group = logical < int(m_groups.size()) ? m_groups[size_t(logical)] : QString();
    if (group.isEmpty()) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    // Must equal the height that sizeHint adds, or the band and the column's own heading would
    // overlap or leave a gap.
    const int top = fontMetrics().height() + 4;
    QHeaderView::paintSection(painter, rect.adjusted(0, top, 0, 0), logical);
    // The group's whole span, from the first of its neighbouring columns to the last.
    int first = visualIndex(logical);
    // The walk goes by visual position, so a moved column can split a group. With A A B A on
    // screen, the first two share one span and the last A has its own.
    int last = first;
    while (first > 0 && groupAt(first - 1) == group) --first;
    while (last + 1 < count() && groupAt(last + 1) == group) ++last;
    const int left = sectionViewportPosition(logicalIndex(first));
    const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));
    // The heading is laid out over the whole span but clipped to this section, so the pieces drawn
    // section by section join into one centred text.
    const QRect band(rect.left(), rect.top(), rect.width(), top);
    painter->save();
    painter->setClipRect(band);
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = QRect(left, rect.top(), right - left, top);
    opt.section = logical;
    opt.text = group;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::OnlyOneSection;
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

QString GroupHeader::groupAt(int visual) const
{
    const int logical = logicalIndex(visual);
    return logical >= 0 && logical < int(m_groups.size()) ? m_groups[size_t(logical)] : QString();
}

// ---- Table view -------------------------------------------------------------------------------

void ListWindow::View::keyPressEvent(QKeyEvent* e)
{
    // The window sees the key first, and the table's own navigation runs just for keys it turns
    // down.
    if (!m_window.listKey(e)) QTableView::keyPressEvent(e);
}

void ListWindow::View::wheelEvent(QWheelEvent* e)
{
    // The table's own wheel handling is left out, because the window scrolls by moving the model's
    // page.
    m_window.listWheel(e);
}

void ListWindow::View::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    fitColumns();
    m_window.updatePageSize();
}

void ListWindow::View::showEvent(QShowEvent* e)
{
    // A screen reader names the list by its window (the title is set by then).
    if (accessibleName().isEmpty()) {
        const QString title = m_window.windowTitle().trimmed();
        setAccessibleName(title.isEmpty() ? m_window.procedureName() : title);
    }
    QTableView::showEvent(e);
}

// A column narrowed by fitColumns reports its designed width while it still has the narrowed size.
// Designed 200 and narrowed to 150 gives 200; dragged to 170 since, it gives 170.
int ListWindow::View::designedWidth(int column) const
{
    return column == m_narrowed && horizontalHeader()->sectionSize(column) == m_narrowedTo
               ? m_window.m_defaultWidths[size_t(column)]
               : horizontalHeader()->sectionSize(column);
}

// Starts from the designed state each time: it undoes its last narrowing, then narrows again if
// the window is maximised and the columns still overflow.
void ListWindow::View::fitColumns()
{
    QHeaderView* h = horizontalHeader();
    const std::vector<int>& designed = m_window.m_defaultWidths;
    if (!m_window.m_built || designed.empty() || m_window.m_lineBreak >= 0) return;
    if (m_narrowed >= 0) {
        // Cleared whatever the size is now: a column that was dragged since keeps its new width
        // and is no longer treated as narrowed.
        const int column = std::exchange(m_narrowed, -1);
        if (column < h->count() && h->sectionSize(column) == m_narrowedTo) h->resizeSection(column, designed[size_t(column)]);
    }
    if (!m_window.outerWindow()->isMaximized()) return;
    int columns = 0;
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c)) columns += h->sectionSize(c);
    const int over = columns - viewport()->width();
    if (over <= 0) return;
    int widest = -1;
    for (int c = 0; c < h->count() && c < int(designed.size()) && c < int(m_window.m_columns.size()); ++c) {
        const Column& col = m_window.m_columns[size_t(c)];
        // Hidden columns, columns that aren't text and columns not at their designed width don't
        // qualify. On equal widths the first one is kept.
        if (h->isSectionHidden(c) || col.picture.kind() != Picture::Kind::String || h->sectionSize(c) != designed[size_t(c)])
            continue;
        if (widest < 0 || designed[size_t(c)] > designed[size_t(widest)]) widest = c;
    }
    if (widest < 0) return;
    // The column keeps half its width and room for its heading. Designed 200 with 30 over gives
    // 170; with 120 over, 80 is below the half of 100 and nothing changes.
    const int least = std::max(designed[size_t(widest)] / 2, fontMetrics().horizontalAdvance(m_window.m_columns[size_t(widest)].header) + 16);
    const int width = designed[size_t(widest)] - over;
    // Too little room: the window scrolls as it would at any other size.
    if (width < least) return;
    m_narrowed = widest;
    m_narrowedTo = width;
    h->resizeSection(widest, width);
}

QSize ListWindow::View::sizeHint() const
{
    // Room for the heading, twelve rows and the frame at top and bottom: 24 + 12 * 20 + 2 * 1 =
    // 266.
    return QSize(QTableView::sizeHint().width(), horizontalHeader()->sizeHint().height() +
                                                     verticalHeader()->defaultSectionSize() * 12 + 2 * frameWidth());
}

} // namespace odv::ui
