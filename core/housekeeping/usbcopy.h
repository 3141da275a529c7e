#pragma once
// Copying the data another installation needs to take over the weighings (partners, crops,
// locations, orders, weighings, calculation kinds) to a "DOLM" folder at the root of a removable
// volume: the procedure PrenosPodatakaNaUSB and the work it does.
//
// The volumes looked at are the mounted removable ones, in the order of their mount points; each
// one that holds a folder named DOLM (any letter case) makes it the chosen one, so the last of
// them in that order wins. Tests hand in their own list of folders.
//
// Every file is copied as one consistent snapshot even while another workstation writes to it:
// the table files are SQLite databases and the copy is SQLite's online backup, which reads the
// whole file under one read lock. The copy goes to a temporary name in the DOLM folder and is
// renamed over the old copy only once it is complete and on disk, so a copy that fails half way
// (a full or pulled stick) leaves the earlier good copy in place.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/window.h"

class QProgressBar;

namespace odv::housekeeping {

// The table files copied, in this order, by their names in the working folder (any letter case).
const QStringList& usbTableFiles();

// The root folders of the volumes to look at, in order. By default the mounted removable volumes;
// a test sets its own list (an empty function restores the default).
using VolumeList = std::function<QStringList()>;
void setVolumeList(VolumeList volumes);
QStringList usbVolumes();
// The mounted removable volumes (USB sticks, memory cards): not the system's own file systems.
QStringList removableVolumes();

// The DOLM folder of the last volume in `roots` that holds one (the folder's name in any letter
// case); empty when none does.
QString findDolmFolder(const QStringList& roots);

// Why a copy failed, in Serbian, from SQLite's result code (extended or primary) and the system's
// errno (0 when unknown): "Na USB-u nema mesta", "USB je samo za čitanje", ... A failure on the
// stick's side and one in reading the working folder's file are told apart.
enum class CopySide { WorkingFolder, Stick };
QString copyFailureReason(CopySide side, int sqliteCode, int sysErrno);

// Copies one table file into `folder` as a consistent snapshot, replacing a copy of the same name
// (any letter case) only when the new copy is complete. False, with the reason (in Serbian, as
// copyFailureReason gives it), when it could not; the folder then keeps what it had.
bool copyTableFile(const QString& source, const QString& folder, QString* error = nullptr);

// The window "PRENOS PODATAKA NA USB": a progress bar from 0 to 6 while the files are copied; it
// has no buttons and closes itself when the work is done. No removable volume at all and no DOLM
// folder on them are told apart.
class PrenosPodatakaNaUSBWindow : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit PrenosPodatakaNaUSBWindow(ui::Context& c);
    QProgressBar* progress() const { return m_progress; }

protected:
    void opened() override;
    // The copy is not broken off half way by the close box.
    void closeRequested() override {}

private:
    QCoro::Task<> work();
    QProgressBar* m_progress = nullptr;
};

QCoro::Task<> PrenosPodatakaNaUSB(ui::Context& ctx);

} // namespace odv::housekeeping
