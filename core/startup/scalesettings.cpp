/*
 * Copies a scale-type row into the shared settings in one routine, so start-up and a confirmed row
 * give the same result; start-up first picks the row and afterwards sets the "#" flag, which the
 * copy leaves alone.
 */
#include "core/startup/scalesettings.h"

#include "platform/types/cp1250.h"

namespace odv {

void applyScaleType(ScaleSettings& settings, const TVAGE& row)
{
    settings.KantarAktivan = row.SELEKTOVANA != 0 ? 1 : 0;
    settings.KantarComPort = cp1250::rtrim(row.COMPORT);
    settings.KantarBaudRate = row.BAUDRATE;
    settings.KantarStartSimbol = row.STARTSIMBOL.left(1);
    settings.KantarDuzinaSekvence = row.DUZINASEKVENCE;
    settings.KantarTip = row.TIPVAGE;
    settings.KantarOdPozicije = row.ODPOZICIJE;
    settings.KantarDoPozicije = row.DOPOZICIJE;
}

bool loadSelectedScale(ScaleSettings& settings, const std::vector<TVAGE>& rowsInKeyOrder)
{
    for (const TVAGE& row : rowsInKeyOrder) {
        if (row.SELEKTOVANA == 0) continue;
        applyScaleType(settings, row);
        settings.KantarHash = row.TIPVAGE.contains(QLatin1Char('#')) ? 1 : 0;
        return true;
    }
    // Only the two flags are reset: port, speed and positions keep their earlier values.
    settings.KantarAktivan = 0;
    settings.KantarHash = 0;
    return false;
}

} // namespace odv
