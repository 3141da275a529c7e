#include "platform/types/picture.h"

namespace odv {

Picture::Picture(const QString& text) : m_text(text) {}
QString Picture::format(const Decimal& v) const { return v.toString(m_places); }
QString Picture::format(double v) const { return format(Decimal::fromDouble(v, m_places)); }
std::optional<Decimal> Picture::parseNumber(const QString& typed) const { return Decimal::parse(typed); }
QString Picture::formatText(const QString& s) const { return s; }
QString Picture::formatDate(DayNumber d) const { return dateOf(d).toString(QStringLiteral("dd/MM/yy")); }
std::optional<DayNumber> Picture::parseDate(const QString&) const { return std::nullopt; }
QString Picture::formatTime(TimeOfDay t) const { return timeOf(t).toString(QStringLiteral("HH:mm")); }
std::optional<TimeOfDay> Picture::parseTime(const QString&) const { return std::nullopt; }

} // namespace odv
