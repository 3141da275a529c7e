#pragma once
// Which device file a port name of the data opens.
//
// Port names stay as the data holds them ("COM1", "COM12": every character counts); a section of
// an INI file maps them to devices, and a name without an entry falls back to the serial port of
// the same number: COMn opens /dev/ttyS(n-1). Names are compared without regard to letter case.

#include <QMap>
#include <QString>
#include <memory>

namespace odv {
class IniFile;
}

namespace odv::ports {

class DeviceMap {
public:
    virtual ~DeviceMap() = default;
    // The device file for a port name ("COM1", "LPT1", ...), or an empty text when there is none.
    virtual QString devicePath(const QString& portName) const = 0;
};

// A table of names and devices over the default rule.
class TableDeviceMap : public DeviceMap {
public:
    TableDeviceMap() = default;
    explicit TableDeviceMap(const QMap<QString, QString>& entries);

    void set(const QString& portName, const QString& devicePath);
    void remove(const QString& portName);
    QString devicePath(const QString& portName) const override;

    // COMn with n from 1 to 255 gives /dev/ttyS(n-1); anything else gives an empty text.
    static QString defaultPath(const QString& portName);

private:
    QMap<QString, QString> m_entries;  // upper-cased name -> device
};

// The INI section that maps port names to devices, e.g.
//   [ComPorts]
//   COM1=/dev/ttyUSB0
//   COM12=/dev/ttyS11
inline const char* const kDeviceMapSection = "ComPorts";

// Reads the section into a table (in eventports_ini, which links the INI library).
std::shared_ptr<TableDeviceMap> deviceMapFromIni(const IniFile& ini, const QString& section = QString::fromLatin1(kDeviceMapSection));

} // namespace odv::ports
