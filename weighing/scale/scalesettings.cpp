#include "weighing/scale/scalesettings.h"

#include "eventports/serialport.h"
#include "platform/types/cp1250.h"

namespace odv::weighing {

bool loadSelectedScale(ScaleSettings& settings, const std::vector<ScaleType>& rowsInKeyOrder)
{
    for (const ScaleType& row : rowsInKeyOrder) {
        if (row.SELEKTOVANA == 0) continue;
        applyScaleType(settings, row);
        settings.KantarAktivan = 1;
        settings.KantarHash = row.TIPVAGE.contains(QLatin1Char('#')) ? 1 : 0;
        return true;
    }
    settings.KantarAktivan = 0;
    settings.KantarHash = 0;
    return false;
}

void applyScaleType(ScaleSettings& settings, const ScaleType& row)
{
    settings.KantarAktivan = row.SELEKTOVANA;
    settings.KantarComPort = cp1250::rtrim(row.COMPORT);
    settings.KantarBaudRate = row.BAUDRATE;
    settings.KantarStartSimbol = row.STARTSIMBOL.left(1);
    settings.KantarDuzinaSekvence = row.DUZINASEKVENCE;
    settings.KantarTip = row.TIPVAGE;
    settings.KantarOdPozicije = row.ODPOZICIJE;
    settings.KantarDoPozicije = row.DOPOZICIJE;
}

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
