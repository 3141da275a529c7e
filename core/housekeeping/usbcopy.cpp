#include "core/housekeeping/usbcopy.h"

#include <QCoroThread>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStorageInfo>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include <sqlite3.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/errors/errors.h"

namespace odv::housekeeping {

namespace {

VolumeList& volumeOverride()
{
    static VolumeList v;
    return v;
}

// An entry of `folder` whose name equals `name` in any letter case; empty when none.
QString entryNamed(const QString& folder, const QString& name, QDir::Filters kind)
{
    const QStringList entries = QDir(folder).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return QDir(folder).filePath(e);
    return QString();
}

// Whether the block device of a mounted file system is a removable disk or hangs on a USB bus.
bool removableDevice(const QByteArray& device)
{
    if (!device.startsWith("/dev/")) return false;
    const QString node = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath();
    const QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName()).canonicalFilePath();
    if (sys.isEmpty()) return false;
    if (sys.contains(QStringLiteral("/usb")) || sys.contains(QStringLiteral("/mmc"))) return true;
    // A partition has the flag on its disk, the folder above.
    for (const QString& dir : {sys, QFileInfo(sys).absolutePath()}) {
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1") return true;
    }
    return false;
}

bool underRemovableMountFolder(const QString& root)
{
    return root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/"));
}

struct Db {
    sqlite3* db = nullptr;
    ~Db() { if (db) sqlite3_close_v2(db); }
};

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    errno = e;
    return synced;
}

// The errno of the last failed system call on a connection's file (the file keeps it; the
// thread's errno is long gone by the time SQLite reports).
int lastErrno(sqlite3* db)
{
    int e = 0;
    if (db && sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && e != 0) return e;
    return db ? sqlite3_system_errno(db) : 0;
}

} // namespace

const QStringList& usbTableFiles()
{
    static const QStringList files = {QStringLiteral("komit.tps"),  QStringLiteral("kulture.tps"),
                                      QStringLiteral("lokacija.tps"), QStringLiteral("nalozi.tps"),
                                      QStringLiteral("odvage.tps"), QStringLiteral("vrste.tps")};
    return files;
}

void setVolumeList(VolumeList volumes)
{
    volumeOverride() = std::move(volumes);
}

QStringList usbVolumes()
{
    return volumeOverride() ? volumeOverride()() : removableVolumes();
}

QStringList removableVolumes()
{
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady() || v.isRoot()) continue;
        if (underRemovableMountFolder(v.rootPath()) || removableDevice(v.device())) roots << v.rootPath();
    }
    // The mount points stand for the drive letters: a fixed order, whatever order the system lists them in.
    roots.sort();
    roots.removeDuplicates();
    return roots;
}

QString findDolmFolder(const QStringList& roots)
{
    QString chosen;
    for (const QString& root : roots) {
        const QString dolm = entryNamed(root, QStringLiteral("DOLM"), QDir::Dirs);
        if (!dolm.isEmpty()) chosen = dolm;
    }
    return chosen;
}

QString copyFailureReason(CopySide side, int sqliteCode, int sysErrno)
{
    const int primary = sqliteCode & 0xff;
    if (sysErrno == ENOSPC || sysErrno == EFBIG || sysErrno == EDQUOT || primary == SQLITE_FULL)
        return QStringLiteral("Na USB-u nema mesta");
    if (side == CopySide::Stick) {
        if (sysErrno == EROFS || primary == SQLITE_READONLY) return QStringLiteral("USB je samo za čitanje");
        if (sysErrno == EACCES || sysErrno == EPERM || primary == SQLITE_PERM || primary == SQLITE_AUTH)
            return QStringLiteral("nema dozvole za upis u folder DOLM na USB-u");
        if (sysErrno == EIO || sysErrno == ENODEV || sysErrno == ENXIO || primary == SQLITE_IOERR)
            return QStringLiteral("greška pri upisu na USB (USB je možda izvađen)");
        if (sysErrno == ENOENT || primary == SQLITE_CANTOPEN) return QStringLiteral("folder DOLM na USB-u nije dostupan");
        return QStringLiteral("kopija na USB-u nije uspela (greška %1)").arg(sysErrno ? sysErrno : sqliteCode);
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QStringLiteral("datoteku upravo menja druga radna stanica, pokušajte ponovo");
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return QStringLiteral("datoteka u radnom folderu je oštećena");
    if (sysErrno == EACCES || sysErrno == EPERM || primary == SQLITE_PERM)
        return QStringLiteral("nema dozvole za čitanje datoteke u radnom folderu");
    return QStringLiteral("datoteka u radnom folderu ne može da se pročita (greška %1)").arg(sysErrno ? sysErrno : sqliteCode);
}

bool copyTableFile(const QString& source, const QString& folder, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QFileInfo(source).isFile()) return fail(QStringLiteral("nema je u radnom folderu"));
    const QString name = QFileInfo(source).fileName();
    // A copy already there under another letter case is the one replaced.
    QString target = entryNamed(folder, name, QDir::Files);
    if (target.isEmpty()) target = QDir(folder).filePath(name);
    const QString temp = QDir(folder).filePath(QStringLiteral(".%1.%2.part").arg(name).arg(QCoreApplication::applicationPid()));
    // What a copy cut off by a crash or a pulled stick left behind goes first.
    const QStringList stale = QDir(folder).entryList({QStringLiteral(".%1.*.part*").arg(name)}, QDir::Files | QDir::Hidden);
    for (const QString& e : stale) QFile::remove(QDir(folder).filePath(e));

    bool ok = false;
    QString why;
    {
        Db src, dst;
        // The reason is told from SQLite's code and, where the system said why, its errno: the
        // operator reads what to do about it, not the library's English.
        auto reason = [&why](CopySide side, sqlite3* db, int rc) {
            const int code = db ? sqlite3_extended_errcode(db) : rc;
            why = copyFailureReason(side, code ? code : rc, lastErrno(db));
        };
        int rc = SQLITE_OK;
        // Read-write without create: a journal left by a writer that died is rolled back first.
        if ((rc = sqlite3_open_v2(source.toUtf8().constData(), &src.db, SQLITE_OPEN_READWRITE, nullptr)) != SQLITE_OK) {
            reason(CopySide::WorkingFolder, src.db, rc);
        } else if ((rc = sqlite3_open_v2(temp.toUtf8().constData(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                         nullptr))
                   != SQLITE_OK) {
            // SQLite names a folder it cannot create in "unable to open"; the folder says why.
            const int e = ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? lastErrno(dst.db) : errno;
            why = copyFailureReason(CopySide::Stick, rc, e);
        } else {
            // Another workstation's write is waited for as a table open waits for it.
            sqlite3_busy_timeout(src.db, 10000);
            sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
            if (!b) {
                reason(CopySide::Stick, dst.db, SQLITE_ERROR);
            } else {
                // All pages in one step: one read transaction on the source, so one consistent state.
                for (int tries = 0; tries < 50; ++tries) {
                    rc = sqlite3_backup_step(b, -1);
                    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
                    sqlite3_sleep(200);
                }
                sqlite3_backup_finish(b);
                if (rc == SQLITE_DONE) {
                    ok = true;
                } else {
                    // A source held by a writer or damaged is the working folder's; the rest
                    // (writing the pages) is the stick's.
                    const int primary = rc & 0xff;
                    const bool sourceSide = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
                                            primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
                    sqlite3* db = sourceSide ? src.db : dst.db;
                    why = copyFailureReason(sourceSide ? CopySide::WorkingFolder : CopySide::Stick, rc, lastErrno(db));
                }
            }
        }
    }
    if (ok && !syncFile(temp)) {
        ok = false;
        why = copyFailureReason(CopySide::Stick, SQLITE_IOERR, errno);
    }
    if (ok && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        why = copyFailureReason(CopySide::Stick, SQLITE_IOERR, errno);
    }
    if (!ok) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        return fail(why);
    }
    // The name now stands for the new copy.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// ---- The window ----------------------------------------------------------------------------

PrenosPodatakaNaUSBWindow::PrenosPodatakaNaUSBWindow(ui::Context& c) : ProcedureWindow(c, QStringLiteral("PrenosPodatakaNaUSB"))
{
    setWindowTitle(QStringLiteral("PRENOS PODATAKA NA USB"));
    setDialog();
    auto* layout = new QVBoxLayout(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, int(usbTableFiles().size()));
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    resize(320, 60);
}

void PrenosPodatakaNaUSBWindow::opened()
{
    work();
}

QCoro::Task<> PrenosPodatakaNaUSBWindow::work()
{
    QPointer<PrenosPodatakaNaUSBWindow> self(this);
    const QStringList volumes = usbVolumes();
    if (volumes.isEmpty()) {
        // No stick at all is another fault than a stick without the folder: plug one in first.
        ErrorManager::instance().message(QStringLiteral("Nije pronađen nijedan USB (prenosivi disk), prenos nije izvršen!"));
        finish(ui::NoResponse);
        co_return;
    }
    const QString dolm = findDolmFolder(volumes);
    if (dolm.isEmpty()) {
        ErrorManager::instance().message(QStringLiteral("NEMA FOLDERA DOLM NA USB-u, prenos nije izvrsen!"));
        finish(ui::NoResponse);
        co_return;
    }
    const QString folder = ui::environment().folder.isEmpty() ? QDir::currentPath() : ui::environment().folder;
    m_progress->setRange(0, int(usbTableFiles().size()));
    m_progress->setValue(0);
    // A file that cannot be copied does not stop the others; the operator learns at the end which
    // ones did not reach the stick, so a partial copy is never taken for a complete one.
    QStringList missed;
    for (const QString& name : usbTableFiles()) {
        const QString source = entryNamed(folder, name, QDir::Files);
        if (source.isEmpty()) {
            missed << QStringLiteral("%1: nema je u radnom folderu").arg(name.toUpper());
        } else {
            auto why = std::make_shared<QString>();
            auto copied = std::make_shared<bool>(false);
            std::unique_ptr<QThread> worker(QThread::create([source, dolm, why, copied] { *copied = copyTableFile(source, dolm, why.get()); }));
            worker->start();
            co_await qCoro(worker.get()).waitForFinished();
            if (!*copied) missed << QStringLiteral("%1: %2").arg(QFileInfo(source).fileName(), *why);
        }
        if (!self || self->isFinished()) co_return;
        m_progress->setValue(m_progress->value() + 1);
    }
    if (!missed.isEmpty())
        ErrorManager::instance().message(QStringLiteral("PRENOS PODATAKA NA USB"),
                                         QStringLiteral("Na USB nisu prenete sledeće datoteke:\n%1\n"
                                                        "Za njih je na USB-u ostala ranija kopija, ako je postojala.")
                                             .arg(missed.join(QLatin1Char('\n'))));
    finish(ui::NoResponse);
}

QCoro::Task<> PrenosPodatakaNaUSB(ui::Context& ctx)
{
    co_await ctx.call(new PrenosPodatakaNaUSBWindow(ctx));
}

} // namespace odv::housekeeping
