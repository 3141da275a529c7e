// The file layer under every connection: SQLite's own, passed through, with three things mended.
//
// SQLite's Unix layer answers a read that the system failed with EIO or ENXIO (a disk's bad
// sector, a network share that dropped for a moment) as SQLITE_IOERR_CORRUPTFS, and SQLite hands
// that to the caller as SQLITE_CORRUPT: a failed read would be taken for a damaged file, and the
// file marked and refused on every workstation. Here such a read is answered as the read error it
// is (SQLITE_IOERR_READ); only what SQLite finds wrong in bytes it did read is corruption.
//
// A journal or super-journal is given its table's group and permission bits when it is made.
//
// SQLite opens a table's journal and super-journal by name in the shared folder, where another
// login may have put something else at that name. Such a name is never followed nor waited on:
// what is opened there must be a regular file (see guardedOpen()).
//
// SQLite asks the layer for the system's error code after a failure, and for a failed commit not
// at all: the errno it then reports belongs to whatever call came last (the journal's removal
// during the rollback gives ENOENT). Here every failed operation keeps its own errno, per thread,
// for the message that tells the operator why.

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store/folderfiles.h"
#include "platform/store/internal.h"

namespace odv::store {

namespace {

Q_LOGGING_CATEGORY(lcLayer, "odv.store.layer")

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods[2]{};   // for files whose own methods are of version 1-2, and 3

struct File {
    sqlite3_file base;
};
sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1);
}

// The failures met last on this thread, by the code the layer answered.
struct Fault {
    int rc = 0;
    int error = 0;
};
thread_local std::array<Fault, 8> t_faults{};
thread_local size_t t_next = 0;
thread_local int t_lastError = 0;

int keep(int rc, int error)
{
    // Not failures: a busy lock (waited for by the caller), a read past the end (zeros), a delete
    // of a file already gone.
    if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || rc == SQLITE_IOERR_SHORT_READ || rc == SQLITE_IOERR_DELETE_NOENT)
        return rc;
    if (rc == SQLITE_IOERR_CORRUPTFS) rc = SQLITE_IOERR_READ;
    for (Fault& f : t_faults) {
        if (f.rc == rc) {
            f.error = error;
            t_lastError = error;
            return rc;
        }
    }
    t_faults[t_next] = Fault{rc, error};
    t_next = (t_next + 1) % t_faults.size();
    t_lastError = error;
    return rc;
}

// Runs one operation of the real layer and keeps its failure with the errno it left.
template <class F>
int run(F&& op)
{
    const int rc = op();
    return keep(rc, errno);
}

int xClose(sqlite3_file* f)
{
    const int rc = real(f)->pMethods->xClose(real(f));
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at)
{
    return run([&] { return real(f)->pMethods->xRead(real(f), p, n, at); });
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at)
{
    return run([&] { return real(f)->pMethods->xWrite(real(f), p, n, at); });
}
int xTruncate(sqlite3_file* f, sqlite3_int64 n)
{
    return run([&] { return real(f)->pMethods->xTruncate(real(f), n); });
}
int xSync(sqlite3_file* f, int flags)
{
    return run([&] { return real(f)->pMethods->xSync(real(f), flags); });
}
int xFileSize(sqlite3_file* f, sqlite3_int64* n)
{
    return run([&] { return real(f)->pMethods->xFileSize(real(f), n); });
}
int xLock(sqlite3_file* f, int level)
{
    return run([&] { return real(f)->pMethods->xLock(real(f), level); });
}
int xUnlock(sqlite3_file* f, int level)
{
    return run([&] { return real(f)->pMethods->xUnlock(real(f), level); });
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return run([&] { return real(f)->pMethods->xCheckReservedLock(real(f), out); });
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return run([&] { return real(f)->pMethods->xShmMap(real(f), region, size, extend, p); });
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return run([&] { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); });
}
void xShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p)
{
    return run([&] { return real(f)->pMethods->xFetch(real(f), at, n, p); });
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    return real(f)->pMethods->xUnfetch(real(f), at, p);
}

// A journal or super-journal that another workstation may have to roll back (its program killed
// mid-change) must be readable and writable by whoever may write the table. SQLite gives a journal
// the table's permission bits but its group only when it runs as root, and a super-journal neither:
// both would carry the maker's group and umask. Here a file just made gets the table's sharing.
void shareLikeItsTable(const char* name, int flags)
{
    if (!name || !(flags & SQLITE_OPEN_CREATE) || !(flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL))) return;
    const QFileInfo fi(QFile::decodeName(name));
    const QString file = fi.fileName();
    QString table;
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
        if (!file.endsWith(QStringLiteral("-journal"))) return;
        table = file.left(file.size() - qsizetype(sizeof "-journal") + 1);
    } else {
        const qsizetype mj = file.lastIndexOf(QStringLiteral("-mj"));
        if (mj <= 0) return;
        table = file.left(mj);
    }
    const int saved = errno;
    const SharedFolder folder = SharedFolder::open(fi.absolutePath());
    const Sharing share = folder.sharingOf(table);
    if (share.known) {
        const int fd = folder.openFile(file, SharedFolder::Access::Read, false, Sharing(), nullptr);
        struct stat st {};
        // Only the file this program has just made (its own, still empty) is changed.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_size == 0) {
            QString why;
            if (!giveSharing(fd, share, false, folder.pathOf(file), &why)) qCWarning(lcLayer).noquote() << why;
        }
        if (fd >= 0) ::close(fd);
    }
    errno = saved;
}

// Journals in the shared folder.
//
// SQLite opens a journal (and a super-journal, and a WAL file were one ever used) by its name
// beside the table. Another login that may write the folder could have put there a FIFO, whose
// open or read would hold the program up for good, or a link, through which SQLite would write its
// journal into a file of the user's or roll a journal-looking file of the other login's back into
// the table, or a folder. None of these is a journal: nothing of anybody's change is in it.
//
// - A journal open never follows a link nor waits on a FIFO, and takes only a regular file: the
//   open the unix layer makes for it goes through guardedOpen().
// - Such a thing at a journal's name is no journal to roll back: asked whether the journal is
//   there, the layer says it is not, so reading the table goes on as if it were not there.
// - When this program is about to make the journal (it then holds the table's write lock, so no
//   other program is making one), the thing is removed as SQLite removes a journal: the name only,
//   never what a link leads to, and a folder only when empty. Where it cannot be removed (a
//   non-empty folder; in a folder with the sticky bit, another login's link or FIFO) the write is
//   refused, as a journal that cannot be made, and the error trace names the file.
// - An open that only reads removes nothing: a journal is read under a read lock that other
//   programs share (one of them may be making its journal at that moment), and a super-journal's
//   being there is what tells each table's journal that the change over several tables was
//   unfinished: removed, it would let the next table's journal pass for committed. Such an open
//   is refused instead, which fails that one read (a super-journal is read once its table's
//   rollback is done).
constexpr int kJournalFlags = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;

using OpenCall = int (*)(const char*, int, int);
OpenCall g_systemOpen = nullptr;     // the unix layer's open system call that guardedOpen() replaces
thread_local bool t_journalOpen = false;

// The unix layer's open: for a journal (the open xOpen makes while t_journalOpen is set) no link
// is followed, a FIFO is not waited on, and what was opened must be a regular file. The check
// before the open (xOpen) keeps devices from being opened at all; this one closes the gap between
// that check and the open.
int guardedOpen(const char* path, int flags, int mode)
{
    // The unix layer takes /dev/null for a descriptor below 3 that an open returned: not a journal.
    if (!t_journalOpen || std::strcmp(path, "/dev/null") == 0) return g_systemOpen(path, flags, mode);
    const int fd = g_systemOpen(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct JournalOpen {
    JournalOpen() { t_journalOpen = true; }
    ~JournalOpen() { t_journalOpen = false; }
};

QString kindOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) return QStringLiteral("simbolička veza");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("FIFO (imenovana cev)");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("folder");
    return QStringLiteral("posebna datoteka (uređaj ili utičnica)");
}

// The words for a journal open this thread refused, until its next open of any file.
thread_local QString t_refused;

// What stands at a journal's name when it is not a regular file (nothing there: false).
bool plantedAt(const char* name, struct stat* st)
{
    return ::lstat(name, st) == 0 && !S_ISREG(st->st_mode);
}

// Removes what stands at a journal's name (plantedAt()): the name of a link or FIFO, an empty
// folder. False, with errno, when it stays.
bool removePlanted(const char* name, const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) return ::rmdir(name) == 0;
    return ::unlink(name) == 0;
}

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    f->pMethods = nullptr;
    t_refused.clear();
    const bool journal = name && (flags & kJournalFlags);
    if (journal) {
        struct stat st {};
        if (plantedAt(name, &st)) {
            const QString shown = QDir::toNativeSeparators(QFile::decodeName(name));
            // Only an open that makes a journal holds the lock under which nobody else makes it
            // (a WAL file is made under a read lock).
            const bool making = (flags & SQLITE_OPEN_CREATE) && !(flags & SQLITE_OPEN_WAL);
            if (making && removePlanted(name, st)) {
                qCWarning(lcLayer).noquote() << QStringLiteral("Uklonjeno je ono što je stajalo na mestu dnevnika izmene %1 (%2, ne obična datoteka)")
                                                    .arg(shown, kindOf(st));
            } else {
                int error = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                if (making) {
                    error = errno;
                    t_refused = QStringLiteral("Na mestu dnevnika izmene %1 je %2, ne obična datoteka, a program to ne može da "
                                               "ukloni (%3): izmene datoteke se ne mogu upisati dok se to ne ukloni")
                                    .arg(shown, kindOf(st), reasonOf(error));
                } else {
                    t_refused = QStringLiteral("Na mestu dnevnika izmene %1 je %2, ne obična datoteka: program to ne otvara; neka se ukloni")
                                    .arg(shown, kindOf(st));
                }
                qCWarning(lcLayer).noquote() << t_refused;
                return keep(SQLITE_CANTOPEN, error);
            }
        }
    }
    const int rc = run([&] {
        if (!journal) return g_real->xOpen(g_real, name, real(f), flags, outFlags);
        JournalOpen guard;
        return g_real->xOpen(g_real, name, real(f), flags, outFlags);
    });
    if (const sqlite3_io_methods* m = real(f)->pMethods) f->pMethods = &g_methods[m->iVersion >= 3 ? 1 : 0];
    if (rc == SQLITE_OK) shareLikeItsTable(name, flags);
    return rc;
}
int xDelete(sqlite3_vfs*, const char* path, int syncDir)
{
    return run([&] { return g_real->xDelete(g_real, path, syncDir); });
}
bool endsWith(const char* s, const char* tail)
{
    const size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::memcmp(s + n - m, tail, m) == 0;
}
int xAccess(sqlite3_vfs*, const char* path, int flags, int* out)
{
    const int rc = run([&] { return g_real->xAccess(g_real, path, flags, out); });
    // Something else at a table's journal name holds no change to roll back (see above). A
    // super-journal's name is answered as SQLite's own layer does: that it is there decides
    // whether the tables' journals are rolled back, the same for every table of the change.
    struct stat st {};
    if (rc == SQLITE_OK && *out && flags == SQLITE_ACCESS_EXISTS && path && endsWith(path, "-journal") && plantedAt(path, &st)) *out = 0;
    return rc;
}
int xFullPathname(sqlite3_vfs*, const char* path, int n, char* out)
{
    return g_real->xFullPathname(g_real, path, n, out);
}
// The errno of the failure SQLite asks about: the one this thread met last, not whatever errno
// holds by the time SQLite asks.
int xGetLastError(sqlite3_vfs*, int n, char* out)
{
    if (t_lastError) return t_lastError;
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : errno;
}

} // namespace

void installFileLayer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real) return;
        // Everything this layer does not change is the real layer's own (the real layer's private
        // data included: its open finds its locking style there).
        g_vfs = *g_real;
        g_vfs.zName = "odv";
        g_vfs.pNext = nullptr;
        g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
        g_vfs.xOpen = &xOpen;
        g_vfs.xDelete = &xDelete;
        g_vfs.xAccess = &xAccess;
        g_vfs.xFullPathname = &xFullPathname;
        g_vfs.xGetLastError = &xGetLastError;
        if (g_vfs.iVersion >= 1) {
            g_vfs.xDlOpen = [](sqlite3_vfs*, const char* p) { return g_real->xDlOpen(g_real, p); };
            g_vfs.xDlError = [](sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); };
            g_vfs.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return g_real->xDlSym(g_real, h, s); };
            g_vfs.xDlClose = [](sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); };
            g_vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); };
            g_vfs.xSleep = [](sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); };
            g_vfs.xCurrentTime = [](sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); };
        }
        if (g_vfs.iVersion >= 2 && g_real->xCurrentTimeInt64)
            g_vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) { return g_real->xCurrentTimeInt64(g_real, t); };
        if (g_vfs.iVersion >= 3) {
            // The system calls are the real layer's: a test replaces one there, below this layer.
            g_vfs.xSetSystemCall = [](sqlite3_vfs*, const char* n, sqlite3_syscall_ptr p) {
                return g_real->xSetSystemCall(g_real, n, p);
            };
            g_vfs.xGetSystemCall = [](sqlite3_vfs*, const char* n) { return g_real->xGetSystemCall(g_real, n); };
            g_vfs.xNextSystemCall = [](sqlite3_vfs*, const char* n) { return g_real->xNextSystemCall(g_real, n); };
        }
        for (int v = 0; v < 2; ++v) {
            sqlite3_io_methods& m = g_methods[v];
            m.iVersion = v == 0 ? 1 : 3;
            m.xClose = &xClose;
            m.xRead = &xRead;
            m.xWrite = &xWrite;
            m.xTruncate = &xTruncate;
            m.xSync = &xSync;
            m.xFileSize = &xFileSize;
            m.xLock = &xLock;
            m.xUnlock = &xUnlock;
            m.xCheckReservedLock = &xCheckReservedLock;
            m.xFileControl = &xFileControl;
            m.xSectorSize = &xSectorSize;
            m.xDeviceCharacteristics = &xDeviceCharacteristics;
            if (v == 1) {
                m.xShmMap = &xShmMap;
                m.xShmLock = &xShmLock;
                m.xShmBarrier = &xShmBarrier;
                m.xShmUnmap = &xShmUnmap;
                m.xFetch = &xFetch;
                m.xUnfetch = &xUnfetch;
            }
        }
        // Every journal open of the unix layer (also of a layer a test puts between) goes through
        // guardedOpen(); a test that replaces another system call there leaves this one alone.
        if (g_real->iVersion >= 3 && g_real->xGetSystemCall) {
            g_systemOpen = reinterpret_cast<OpenCall>(g_real->xGetSystemCall(g_real, "open"));
            if (g_systemOpen) g_real->xSetSystemCall(g_real, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen));
        }
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

void placeFileLayerOver(sqlite3_vfs* below)
{
    installFileLayer();
    if (!below || below == &g_vfs) return;
    g_real = below;
    g_vfs.szOsFile = int(sizeof(File)) + below->szOsFile;
}

QString journalRefusalText()
{
    return t_refused;
}

int lastFileError(int rc)
{
    if (rc == SQLITE_IOERR_CORRUPTFS) rc = SQLITE_IOERR_READ;
    for (const Fault& f : t_faults)
        if (f.rc == rc && rc != 0) return f.error;
    return 0;
}

} // namespace odv::store
