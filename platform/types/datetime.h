#pragma once
// Day-number dates and hundredths-of-a-second times, as the table files store them.
//
// The day number counts days from 28 December 1800: 1 January 1801 is day 4, and every date of
// this century has five digits (1 January 2024 is 81 453). 0 means "no date".
// A time is hundredths of a second since midnight (0 to 8 639 999).

#include <cstdint>
#include <QDate>
#include <QTime>

namespace odv {

using DayNumber = int32_t;
using TimeOfDay = int32_t;

DayNumber dayNumber(const QDate& d);          // an invalid date gives 0
QDate dateOf(DayNumber n);                    // 0 or a negative number gives an invalid date
DayNumber dayNumber(int year, int month, int day);
DayNumber today();

TimeOfDay timeOfDay(const QTime& t);          // an invalid time gives 0
QTime timeOf(TimeOfDay t);
TimeOfDay now();

} // namespace odv
