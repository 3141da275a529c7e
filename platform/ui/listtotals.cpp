// The list window's totals: the totals row under the columns (each figure under its column,
// moving and resizing with it), the total displays below the list, and the pass over the rows
// that fills them.

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include "platform/ui/listwindow.h"

namespace odv::ui {

QLabel* ListWindow::addTotalDisplay(QHBoxLayout* row, const QString& prompt, const QString& name, int chars)
{
    if (!prompt.isEmpty()) row->addWidget(new QLabel(prompt, this));
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
    l->setFrameShape(QFrame::StyledPanel);
    row->addWidget(l);
    m_totalDisplays.push_back(l);
    return l;
}

void ListWindow::runTotals()
{
    if (!m_totals) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    beginTotals();
    // A query or a filtering locator may test any column, of this table or a related one.
    const ActiveOrder order = activeOrder();
    const bool narrowed = !m_filters.empty() || (order.locator == Locator::Filter && !m_locatorText.isEmpty());
    const QStringList fields = narrowed ? QStringList() : totalsFields();
    store::Status s;
    if (!fields.isEmpty()) {
        const store::Projection projection(m_table.decl(), fields);
        s = m_model->forEach([this] { addToTotals(); }, &projection);
    } else {
        s = m_model->forEach([this] {
            prepareRow();
            addToTotals();
        });
    }
    endTotals();
    QApplication::restoreOverrideCursor();
    m_totalsComplete = s == store::Status::Ok;
    if (!m_totalsComplete) {
        // The rows after the damage were never added: sums of part of the list must not stand
        // under it as its totals, so the figures are blanked. The operator has been told which
        // file could not be read (message 1), once for what they did (PageModel::newAction).
        for (QLabel* l : m_totalDisplays) l->clear();
    }
}

QLabel* ListWindow::addColumnLabel(int column, const QString& name, int line)
{
    if (!m_totalsView) {
        // The figures stand in a strip under the list's viewport, at their columns' places in the
        // list's scrolled extent: a column partly scrolled out of sight shows the same part of its
        // total as of its rows, and a column out of sight shows none.
        m_totalsView = new QWidget(m_totalsRow);
        m_totalsView->setObjectName(QStringLiteral("totalsView"));
    }
    auto* l = new QLabel(m_totalsView);
    l->setObjectName(name);
    l->setProperty("totalsLine", std::max(line, 0));
    m_columnTotals.emplace(column, l);
    int lines = 1;
    for (const auto& [c, other] : m_columnTotals) lines = std::max(lines, other->property("totalsLine").toInt() + 1);
    m_totalsRow->setFixedHeight(lines * (m_view->fontMetrics().height() + 8));
    return l;
}

QLabel* ListWindow::addColumnTotal(int column, const QString& name, int chars, int line)
{
    if (chars > 0) m_totalChars[column] = std::max(m_totalChars[column], chars);
    QLabel* l = addColumnLabel(column, name, line);
    const Qt::Alignment a = column >= 0 && column < viewColumns() && (m_lineBreak < 0 || column <= m_lineBreak)
                                ? m_columns[size_t(column)].alignment
                                : Qt::AlignRight;
    l->setAlignment((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setContentsMargins(2, 0, 2, 0);
    m_totalDisplays.push_back(l);
    m_totalsRow->show();
    placeColumnTotals();
    return l;
}

QLabel* ListWindow::addColumnPrompt(int column, const QString& text, int line)
{
    QLabel* l = addColumnLabel(column, QString(), line);
    l->setText(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setContentsMargins(2, 0, 4, 0);
    m_totalsRow->show();
    placeColumnTotals();
    return l;
}

void ListWindow::placeColumnTotals()
{
    if (m_columnTotals.empty() || !m_totalsView) return;
    QHeaderView* h = m_view->horizontalHeader();
    QWidget* viewport = m_view->viewport();
    const int rowHeight = m_view->fontMetrics().height() + 8;
    // Under the viewport, as wide as it is.
    const QPoint at = viewport->mapTo(this, QPoint(0, 0)) - m_totalsRow->mapTo(this, QPoint(0, 0));
    m_totalsView->setGeometry(at.x(), 0, viewport->width(), m_totalsRow->height());
    for (auto& [c, l] : m_columnTotals) {
        const bool shown = c >= 0 && c < h->count() && !h->isSectionHidden(c);
        const int x = shown ? h->sectionViewportPosition(c) : 0;
        const int w = shown ? h->sectionSize(c) : 0;
        const int line = l->property("totalsLine").toInt();
        // The whole width of its column, wherever the column stands; the strip shows what is in sight.
        l->setGeometry(x, line * rowHeight, w, rowHeight);
        l->setVisible(shown && x < viewport->width() && x + w > 0);
    }
}

} // namespace odv::ui
