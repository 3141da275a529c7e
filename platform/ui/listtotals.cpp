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

QLabel* ListWindow::addColumnTotal(int column, const QString& name, int chars)
{
    if (chars > 0) m_totalChars[column] = std::max(m_totalChars[column], chars);
    auto* l = new QLabel(m_totalsRow);
    l->setObjectName(name);
    const Qt::Alignment a = column >= 0 && column < viewColumns() && (m_lineBreak < 0 || column <= m_lineBreak)
                                ? m_columns[size_t(column)].alignment
                                : Qt::AlignRight;
    l->setAlignment((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setContentsMargins(2, 0, 2, 0);
    m_columnTotals[column] = l;
    m_totalDisplays.push_back(l);
    m_totalsRow->show();
    placeColumnTotals();
    return l;
}

void ListWindow::placeColumnTotals()
{
    if (m_columnTotals.empty()) return;
    QHeaderView* h = m_view->horizontalHeader();
    const int left = m_view->geometry().left() - m_totalsRow->geometry().left() + m_view->frameWidth();
    const int visible = m_view->viewport()->width();
    for (auto& [c, l] : m_columnTotals) {
        const bool shown = c >= 0 && c < h->count() && !h->isSectionHidden(c);
        const int x = shown ? h->sectionViewportPosition(c) : 0;
        const int w = shown ? h->sectionSize(c) : 0;
        // Under its column, cut at the list's edges like the column itself.
        const int x0 = std::max(x, 0);
        const int x1 = std::min(x + w, visible);
        l->setVisible(shown && x1 > x0);
        l->setGeometry(left + x0, 0, std::max(x1 - x0, 0), m_totalsRow->height());
    }
}

} // namespace odv::ui
