#pragma once
// The list window's view: the table view that hands its keys, wheel and size to the window, the
// row delegate (the row's own colours when highlighted, entries of two lines) and the column
// headings with a group heading over neighbouring columns.

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "platform/ui/listwindow.h"

namespace odv::ui {

// The highlighted row takes the row's own colours where it has them; an entry of two lines shows
// each line in its own column's alignment.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The list's column headings with a second line above them: a group's heading spans its
// neighbouring columns (drawn across them, a piece in each section), a column outside any group
// keeps its heading centred over both lines.
class GroupHeader : public QHeaderView {
public:
    explicit GroupHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
    void setGroups(std::vector<QString> groups);
    bool hasGroups() const;

protected:
    QSize sizeHint() const override;
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

private:
    QString groupAt(int visual) const;
    std::vector<QString> m_groups;
};

// The list control: its keys, wheel and size belong to the window, which moves through the table.
//
// Maximised, the window is as wide as the frame lets it be: where its columns are then a little
// wider than the list, the widest text column gives up the difference (down to half its designed
// width), so that the figures to its right are whole in sight instead of cut at the list's edge
// until the operator scrolls. It takes its designed width back when the window is restored; a
// width the operator gave it is left alone.
class ListWindow::View : public QTableView {
public:
    explicit View(ListWindow& w) : QTableView(&w), m_window(w) {}

    // The width a column was designed with, where it is narrowed now to fit the maximised window.
    int designedWidth(int column) const;
    void fitColumns();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    QSize sizeHint() const override;

private:
    ListWindow& m_window;
    int m_narrowed = -1;     // the column narrowed to fit, and the width it was given
    int m_narrowedTo = 0;
};

} // namespace odv::ui
