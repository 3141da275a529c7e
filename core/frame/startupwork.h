#pragma once
// What the frame reads from the tables when it opens, apart from any window: the start password,
// the drying cache and the selected scale, and the check of the scale port.

#include <QString>
#include <optional>

#include "core/startup/globals.h"

#include "platform/store/decl.h"

namespace odv::store {
class Session;
}

namespace odv::frame {

// A table of the frame whose file is not there and cannot be made (a workstation that may not
// write the working folder): it holds no rows, and the frame goes on without it, as with an empty
// one, instead of ending on a file it cannot create.
bool absentForGood(store::Session& session, const store::TableDeclPtr& decl);

// The password of row 1 of Prolaz, or nothing when there is no such row (no password is asked).
std::optional<QString> storedPassword(store::Session& session);

// Exact and case-sensitive; trailing blanks do not count on either side.
bool passwordMatches(const QString& typed, const QString& stored);

// Fills SuvQueue with every row of SUSENJE in the order of SUS:Po_Vlagi.
void loadDryingCache(store::Session& session, Globals& g);

// The first selected row of TVAGE in the order of TVA:PO_TIPU becomes the active scale
// (KantarAktivan 1, KantarHash 1 when its name holds "#"). False, with the scale inactive, when
// no row is selected.
bool loadSelectedScale(store::Session& session, Globals& g);

// "COM1:9600,N,8,1": the port name with every character, the rate right-aligned in four
// positions below 10000 and in five from there on (wider rates keep all their digits), ",N,8,1".
QString scaleModeText(const QString& portName, int32_t baudRate);

// Opens the active scale's port once, to know at start-up that the scale answers, and lets it go
// at once: the weighing forms open it for themselves, and a port held here would keep them out.
// KantarPortId gets the result of the open. When it fails: the message
// "Greška u komunikaciji sa vagom !" followed by scalePortFault, and KantarAktivan 0. Nothing
// happens without an active scale.
bool checkScalePort(Globals& g);
// The port and the device it maps to, and why it did not open as far as the device file tells:
// "Port COM5, uređaj /dev/ttyS4: uređaj ne postoji."
QString scalePortFault(const QString& portName);

} // namespace odv::frame
