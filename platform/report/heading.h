#pragma once
// The ruled heading over the columns of a printed table: each column's title centred in its box,
// the title of a group of neighbouring columns above a rule that spans them, and optionally a row
// under the titles that numbers the columns 1, 2, 3, ... A print describes its heading as a table
// of columns and draws it in its page header:
//
//     static const ColumnHeading head = [] {
//         ColumnHeading h;
//         h.columns = {{0, 14, {"Redni", "broj"}}, {14, 18, {"Datum"}},
//                      {32, 29, {"Zaduženje"}, "Iznos dinara"}, {61, 29, {"Razduženje"}, "Iznos dinara"}};
//         h.height = 15;
//         h.groupHeight = 7;
//         h.numbersHeight = 5;
//         return h;
//     }();
//     head.draw(canvas, 30);

#include <QStringList>
#include <vector>

#include "platform/report/report.h"

namespace odv::report {

struct HeadingColumn {
    double x = 0;                // left edge, from the table's left rule, in the layout's units
    double w = 0;
    QStringList title;           // its lines, centred in the column's box
    QString group;               // neighbouring columns of one group share its title above theirs
};

struct ColumnHeading {
    std::vector<HeadingColumn> columns;   // left to right, edge to edge
    double height = 8;                    // the titles' band
    double groupHeight = 0;               // a group's title band, at the top of the titles' band
    double numbersHeight = 0;             // the numbered row under the titles; 0: none
    double numbersTextTop = 0.6;          // its numbers' place in it, as a detail line's texts
    double textHeight = 4;                // a title line's box
    double lineStep = 4.5;                // from one title line to the next
    double inset = 0;                     // a title's box keeps this far from its column's rules
    bool boxed = false;                   // the outline as one box (closed corners), else as rules
    Font font;                            // the titles
    Font numbersFont;

    // The right edge of the table: the last column's.
    double width() const;
    // The heading's whole height: titles and numbered row.
    double fullHeight() const { return height + numbersHeight; }
    // Draws the heading with its top at `top`, in the canvas's units from the table's left rule.
    void draw(Canvas& c, double top) const;
    // The column rules from `top` to `bottom`: the left rule of each column and the right edge.
    void rules(Canvas& c, double top, double bottom) const;
};

} // namespace odv::report
