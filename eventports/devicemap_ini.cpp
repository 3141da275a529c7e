/*
 * Copies an INI section into a name table, leaving out empty values so that those ports keep the
 * default rule.
 */
#include "eventports/devicemap.h"

#include "platform/ini/inifile.h"

namespace odv::ports {

std::shared_ptr<TableDeviceMap> deviceMapFromIni(const IniFile& ini, const QString& section)
{
    auto map = std::make_shared<TableDeviceMap>();
    for (const QString& key : ini.keys(section)) {
        const QString device = ini.value(section, key);
        if (!device.isEmpty()) map->set(key, device);
    }
    return map;
}

} // namespace odv::ports
