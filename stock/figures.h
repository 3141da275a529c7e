#pragma once
// How the books show their figures: every number whole, never as '#'.
//
// A picture gives a figure its designed width. The sums of a year grow past any fixed width (a
// year of a million weighings at the largest net a weighing holds sums to 16 digits of kilograms,
// and the book's dinars to that times the price), and weighing numbers pass five digits. A book
// that printed '#' for them would hide a figure and still report success, so a figure that does
// not fit its picture is shown in the same picture made as wide as the figure needs: its sign,
// grouping, places and fill stay, and the report prints a wider text smaller in its box.

#include <QString>

#include "platform/types/decimal.h"
#include "platform/types/picture.h"
#include "platform/ui/listwindow.h"

namespace odv::stock {

// The value as `picture` shows it, widened where the value needs more room (blank-padded to the
// picture's width as Picture::format pads it).
QString showWhole(const Picture& picture, const Decimal& value);
QString showWhole(const QString& picture, const Decimal& value);
// A field of the buffers as `picture` shows it; a number whole.
QString showWhole(const ui::FieldRef& field, const Picture& picture);

// The characters a sum needs in `picture`: its own width, or that of `busyYear` where a busy
// year's sum passes what the picture holds (kilograms pass 100,000,000 in a year, dinars
// 1,000,000,000), so a total under a list's column is never cut.
int busyYearChars(const Picture& picture, const Decimal& busyYear);
inline const Decimal kBusyYearKilograms = Decimal::fromInt(999999999);

// A list column of a number shows it whole; a weighing number's column is wide enough for the
// seven digits of a busy year. `charWidth` is the width of a digit in the list's font.
void showWhole(ui::Column& column, int charWidth);
// A list whose query is asked over its columns keeps asking over their fields once they show
// their numbers whole (a column with a computed text is no query item).
void queryOverFields(ui::ListWindow& list);

} // namespace odv::stock
