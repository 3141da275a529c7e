/*
 * Derives from a scale type's name and port fields whether its digits are tenths and which mode
 * text opens its port.
 */
#include "weighing/scale/scalesettings.h"

#include "eventports/serialport.h"
#include "platform/types/cp1250.h"

namespace odv::weighing {

bool readsTenths(const QString& typeName)
{
    const QString name = cp1250::rtrim(typeName);
    return name == QLatin1String("MX100") || name == QLatin1String("MX100#");
}

QString scalePortMode(const ScaleSettings& settings)
{
    return ports::modeText(cp1250::rtrim(settings.KantarComPort), settings.KantarBaudRate);
}

} // namespace odv::weighing
