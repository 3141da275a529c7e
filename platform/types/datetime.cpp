/*
 * Converts Qt dates and times to plain integers and back; invalid input becomes 0.
 */
#include "platform/types/datetime.h"

namespace odv {

namespace {
const QDate& epoch()
{
    static const QDate e(1800, 12, 28);
    return e;
}
} // namespace

DayNumber dayNumber(const QDate& d)
{
    if (!d.isValid()) return 0;
    // The epoch itself gives 0 and earlier dates go negative; dateOf() turns both into an invalid
    // date.
    return static_cast<DayNumber>(epoch().daysTo(d));
}

DayNumber dayNumber(int year, int month, int day)
{
    return dayNumber(QDate(year, month, day));
}

QDate dateOf(DayNumber n)
{
    if (n <= 0) return QDate();
    return epoch().addDays(n);
}

DayNumber today()
{
    return dayNumber(QDate::currentDate());
}

TimeOfDay timeOfDay(const QTime& t)
{
    if (!t.isValid()) return 0;
    // The last millisecond digit is cut, not rounded: 00:00:01.239 gives 123.
    return static_cast<TimeOfDay>(t.msecsSinceStartOfDay() / 10);
}

QTime timeOf(TimeOfDay t)
{
    // Unlike day number 0, 0 here is valid: midnight.
    if (t < 0 || t >= 8640000) return QTime();
    return QTime::fromMSecsSinceStartOfDay(t * 10);
}

TimeOfDay now()
{
    return timeOfDay(QTime::currentTime());
}

} // namespace odv
