/*
 * Gathers what the frame needs at opening from the tables and tries the scale's port once. The
 * table readers ask absentForGood first, so a file that can be neither found nor made counts as an
 * empty table; otherwise they open the table, copy what they need and close it again. Results for
 * the rest of the program go into Globals, and checkScalePort works from the scale fields there,
 * so the scale must be loaded before the port is checked.
 */
#include "core/frame/startupwork.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"

namespace odv::frame {

bool absentForGood(store::Session& session, const store::TableDeclPtr& decl)
{
    const QString path = session.resolve(decl->fileName);
    if (QFileInfo::exists(path)) return false;
    // Making a file takes write permission on its folder, so the folder is tested. access() gives
    // 0 when writing is allowed: a missing file in a writable folder yields false, and the caller
    // goes on to open().
    return ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0;
}

std::optional<QString> storedPassword(store::Session& session)
{
    // No start-password table: no password.
    if (absentForGood(session, tables().PRO)) return std::nullopt;
    store::Table& pro = session.table(tables().PRO);
    if (!pro.open()) return std::nullopt;
    // The key goes into the record buffer before get() looks the row up by it.
    rec<Prolaz>(pro).RBR = 1;
    std::optional<QString> out;
    if (pro.get(PRO_Po_rbr) == store::Status::Ok) out = rec<Prolaz>(pro).LOZINKA;
    pro.close();
    return out;
}

bool passwordMatches(const QString& typed, const QString& stored)
{
    return cp1250::rtrim(typed) == cp1250::rtrim(stored);
}

void loadDryingCache(store::Session& session, Globals& g)
{
    // Emptied before the early returns, so a failed load leaves no rows of an earlier one.
    g.SuvQueue.clear();
    if (absentForGood(session, tables().SUS)) return;
    store::Table& sus = session.table(tables().SUS);
    if (!sus.open()) return;
    sus.clearBuffer();
    store::Cursor c(sus, SUS_Po_Vlagi);
    c.setStart();
    while (c.next() == store::Status::Ok) {
        const SUSENJE& r = rec<SUSENJE>(sus);
        g.SuvQueue.push_back(SUV{r.ODVLAGE, r.DOVLAGE, r.KOEF, r.KVLAGE, r.KSUSENJA});
    }
    sus.close();
}

bool loadSelectedScale(store::Session& session, Globals& g)
{
    // Stays empty when the table is absent or does not open; the selection below still runs on it.
    std::vector<TVAGE> rows;
    store::Table& tva = session.table(tables().TVA);
    if (!absentForGood(session, tables().TVA) && tva.open()) {
        tva.clearBuffer();
        store::Cursor c(tva, TVA_PO_TIPU);
        c.setStart();
        while (c.next() == store::Status::Ok) rows.push_back(rec<TVAGE>(tva));
        tva.close();
    }
    // The qualifier picks the odv function that takes the collected rows.
    return odv::loadSelectedScale(g, rows);
}

QString scaleModeText(const QString& portName, int32_t baudRate)
{
    return ports::modeText(cp1250::rtrim(portName), baudRate);
}

QString scalePortFault(const QString& portName)
{
    const QString port = cp1250::rtrim(portName);
    const QString device = ports::deviceMap()->devicePath(port);
    if (device.isEmpty())
        return QStringLiteral("Port %1: nije mu dodeljen uređaj (odeljak [%2] u Odvage.INI).")
            .arg(port, QString::fromLatin1(ports::kDeviceMapSection));
    const QString where = QStringLiteral("Port %1, uređaj %2: ").arg(port, device);
    // Looked up only now, after the open has failed, to tell a missing device from one that
    // refuses.
    if (!QFileInfo::exists(device)) return where + QStringLiteral("uređaj ne postoji.");
    return where + QStringLiteral("uređaj ne može da se otvori (zauzet ili bez dozvole).");
}

bool checkScalePort(Globals& g)
{
    if (g.KantarAktivan != 1) return false;
    ports::PortOwner owner;  // its end closes the port again
    g.KantarPortId = ports::NewPort(owner, scaleModeText(g.KantarComPort, g.KantarBaudRate));
    if (g.KantarPortId < 0) {
        ErrorManager::instance().message(QStringLiteral("Greška u komunikaciji sa vagom !\n") +
                                         scalePortFault(g.KantarComPort));
        // A further call then stops at the first test and shows no second message.
        g.KantarAktivan = 0;
        return false;
    }
    return true;
}

} // namespace odv::frame
