/*
 * Port names are trimmed and upper-cased on each way in, so "com1 " and "COM1" share one entry; a
 * lookup tries the table first and then computes a path from the number.
 */
#include "eventports/devicemap.h"

namespace odv::ports {

TableDeviceMap::TableDeviceMap(const QMap<QString, QString>& entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) set(it.key(), it.value());
}

void TableDeviceMap::set(const QString& portName, const QString& devicePath)
{
    m_entries.insert(portName.trimmed().toUpper(), devicePath.trimmed());
}

void TableDeviceMap::remove(const QString& portName) { m_entries.remove(portName.trimmed().toUpper()); }

QString TableDeviceMap::devicePath(const QString& portName) const
{
    const QString key = portName.trimmed().toUpper();
    const auto it = m_entries.constFind(key);
    // An entry with an empty path counts as absent and gets the default.
    if (it != m_entries.cend() && !it.value().isEmpty()) return it.value();
    return defaultPath(key);
}

QString TableDeviceMap::defaultPath(const QString& portName)
{
    const QString name = portName.trimmed().toUpper();
    // The length allows one to three digits after COM.
    if (!name.startsWith(QLatin1String("COM")) || name.size() < 4 || name.size() > 6) return QString();
    bool ok = false;
    const QString digits = name.mid(3);
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > 127) return QString();
    const int n = digits.toInt(&ok);
    if (!ok || n < 1 || n > 255) return QString();
    // Ports count from 1 and devices from 0: COM1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
}

} // namespace odv::ports
