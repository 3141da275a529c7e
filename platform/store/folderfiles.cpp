/*
 * Finds, opens, locks, reads, replaces and removes files through a held folder descriptor, and
 * gives what it makes the group and rights that let a table's other users use it. A SharedFolder
 * owns the descriptor; its methods resolve names against it with openat, fstatat and the like,
 * while the stored path serves messages. A Sharing is derived from a table or its neighbours, then
 * passed to openFile, openFolder or replace, which make things private first and widen them
 * through giveSharing. Failure comes back as false, -1, an error number or a folder without a
 * descriptor, with the reason in words where an error string is given.
 */
#include "platform/store/folderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <map>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace odv::store {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What stands at a name instead of a regular file, in words.
QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode)) return QStringLiteral("simbolička veza");
    if (S_ISFIFO(mode)) return QStringLiteral("FIFO (imenovana cev)");
    if (S_ISDIR(mode)) return QStringLiteral("folder");
    if (S_ISSOCK(mode)) return QStringLiteral("soket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("uređaj");
    return QStringLiteral("neobična datoteka");
}

// openFolder swaps the words for a regular file in this text for the word for a folder, so a
// change of wording here has to be matched there.
QString notRegular(const QString& path, mode_t mode)
{
    return QStringLiteral("na mestu %1 nije obična datoteka nego %2; program to ne otvara niti menja, "
                          "neka se ukloni").arg(shown(path), kindOf(mode));
}

QString groupName(gid_t gid)
{
    return QString::number(gid);
}

// Reads from the descriptor's current position to the end, or to limit bytes when limit is not
// negative. Stopping at the limit also returns true, so the caller cannot tell a cut file from a
// whole one. On failure data keeps what was read before the error.
bool readAll(int fd, QByteArray* data, int* errnum, qint64 limit = -1)
{
    data->clear();
    char buf[65536];
    for (;;) {
        // With a limit of 100000 and full reads, want is 65536, then 34464, then 0, which ends the
        // loop. A short read only means another round.
        const size_t want = limit < 0 ? sizeof buf : size_t(std::min<qint64>(qint64(sizeof buf), limit - data->size()));
        if (want == 0) return true;
        const ssize_t n = ::read(fd, buf, want);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            *errnum = errno;
            return false;
        }
        data->append(buf, qsizetype(n));
    }
}

// One write may take only part of the data, so the loop goes on from done until all is handed
// over. On failure errno is left as write set it, and replace reads it for its message.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

Sharing Sharing::like(const struct stat& table)
{
    Sharing s;
    s.known = true;
    s.group = table.st_gid;
    // Only read and write bits are kept: a table with mode 0775 gives 0664. The file type, execute
    // and set-id bits never reach the files made after it.
    s.mode = table.st_mode & 0666;
    return s;
}

QString reasonOf(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM: return QStringLiteral("nema dozvole za pristup; datoteke u tom folderu je možda napravio drugi korisnik");
    case EROFS: return QStringLiteral("disk je samo za čitanje");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("na disku nema mesta");
    case ENOLCK:
    case EOPNOTSUPP: return QStringLiteral("sistem datoteka ne podržava zaključavanje");
    // An exclusive lock through a descriptor open only for reading, where the file system asks
    // for a write lock underneath (a network share).
    case EBADF: return QStringLiteral("datoteka se može otvoriti samo za čitanje, a sistem datoteka tada ne daje isključivo zaključavanje");
    case ELOOP: return QStringLiteral("na tom mestu je simbolička veza");
    case ENOTDIR: return QStringLiteral("na tom mestu je datoteka, a ne folder");
    case EISDIR: return QStringLiteral("na tom mestu je folder, a ne obična datoteka");
    case EIO: return QStringLiteral("greška diska ili mreže");
    default: return QStringLiteral("greška %1: %2").arg(errnum).arg(QString::fromLocal8Bit(strerror(errnum)));
    }
}

// Judges only the group and other rights; the owner's are not looked at. For a wanted 0664, a file
// of the same group with 0644 fails, since group has 4 and needs 6, but passes with lockOnly,
// where 0444 is enough. A file 0664 of another group fails too, because the table's group then has
// only the others' 4.
bool usableAsShared(const struct stat& st, const Sharing& share, bool folder, bool lockOnly)
{
    if (!share.known) return true;
    // A lock file is only ever locked, which an open for reading allows; a folder must take files.
    const mode_t want = folder ? share.folderMode() : lockOnly ? share.fileMode() & 0444 : share.fileMode();
    const mode_t wantGroup = (want >> 3) & 7;
    const mode_t wantOther = want & 7;
    const mode_t haveOther = st.st_mode & 7;
    // The table's group meets the file's group bits only where the file has that group.
    const mode_t haveGroup = st.st_gid == share.group ? (st.st_mode >> 3) & 7 : haveOther;
    return (haveGroup & wantGroup) == wantGroup && (haveOther & wantOther) == wantOther;
}

// Tries to set the group and mode, then judges by what the file really has afterwards. A refused
// fchown or fchmod is therefore no failure by itself, and a file of another owner passes if its
// rights already suffice. An unknown sharing changes nothing and succeeds.
bool giveSharing(int fd, const Sharing& share, bool folder, const QString& name, QString* error, bool lockOnly)
{
    if (!share.known) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error) *error = QStringLiteral("%1 ne može da se pročita (%2)").arg(shown(name), reasonOf(errno));
        return false;
    }
    // A second name may be another's file linked here: it is never changed.
    if (!folder && st.st_nlink > 1) {
        if (error) *error = QStringLiteral("%1 ima još jedno ime (tvrdu vezu); program je ne menja, neka se ukloni").arg(shown(name));
        return false;
    }
    bool grouped = st.st_gid == share.group;
    // Only the owner or root may change the mode; for anyone else the rights are just checked
    // below.
    if (st.st_uid == ::geteuid() || ::geteuid() == 0) {
        // The group comes before the mode, since the mode to set depends on whether the group was
        // given. The owner stays as it is through the -1. An owner who is not a member of the
        // group is refused here, and grouped stays false.
        if (!grouped && ::fchown(fd, uid_t(-1), share.group) == 0) grouped = true;
        // Without the table's group, the file's group gets just what others get: 0664 becomes
        // 0644, and 0660 becomes 0600.
        mode_t want = folder ? share.folderMode() : share.fileMode();
        // The table's group rights never go to another group (this user's own) instead.
        if (!grouped) want = (want & ~mode_t(070)) | ((want & 07) << 3);
        if (folder) want |= st.st_mode & S_ISGID;   // what is made in it keeps the folder's group
        if ((st.st_mode & 07777) != want) (void)::fchmod(fd, want);
        (void)::fstat(fd, &st);
    }
    if (usableAsShared(st, share, folder, lockOnly)) return true;
    if (error) {
        *error = QStringLiteral("%1 ne mogu da koriste svi korisnici koji upisuju u tabelu (vlasnik %2, grupa %3, dozvole %4; "
                                "potrebna je grupa %5 i dozvole %6)")
                     .arg(shown(name)).arg(st.st_uid).arg(groupName(st.st_gid))
                     .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')), groupName(share.group),
                          QString::number(folder ? share.folderMode() : share.fileMode(), 8).rightJustified(4, QLatin1Char('0')));
        if (st.st_uid == ::geteuid() && !grouped)
            *error += QStringLiteral("; ovaj korisnik nije član grupe %1").arg(groupName(share.group));
    }
    return false;
}

// Returns 0 once locked, otherwise an errno value, with EWOULDBLOCK when the time ran out. It
// polls without blocking every 20 ms, so waitMs of 0 means one try, and 50 means four tries, after
// 0, 20, 40 and 60 ms. A call broken by a signal is repeated without counting as waiting.
int lockFile(int fd, bool exclusive, int waitMs)
{
    for (int waited = 0;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EWOULDBLOCK) return e;
        if (waited >= waitMs) return EWOULDBLOCK;
        ::usleep(20000);
        waited += 20;
    }
}

// The folder's descriptor closes on return, but the file's stays valid and belongs to the caller.
// The sharing is looked up only when the file may have to be made.
int openInFolder(const QString& path, SharedFolder::Access access, bool create, QString* error, int* errnum)
{
    const QFileInfo fi(path);
    const SharedFolder folder = SharedFolder::open(fi.absolutePath(), error);
    return folder.openFile(fi.fileName(), access, create, create ? folder.sharingFor(fi.fileName()) : Sharing(), error, errnum);
}

// A missing file is a success with empty data; only exists tells it from an empty file. Unlike
// SharedFolder::read, this follows a symbolic link at the path.
bool readRegularFile(const QString& path, QByteArray* data, QString* error, bool* exists)
{
    data->clear();
    if (exists) *exists = true;
    // Without O_NONBLOCK, opening a FIFO that nobody writes to would hang here, before its type
    // could be checked. The type is then taken from the descriptor, so it is that of the very file
    // being read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) {
            if (exists) *exists = false;
            return true;
        }
        if (error) *error = QStringLiteral("%1 ne može da se pročita (%2)").arg(shown(path), reasonOf(e));
        return false;
    }
    struct stat st {};
    int e = 0;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        if (error) *error = notRegular(path, st.st_mode);
        ::close(fd);
        return false;
    }
    ok = ok && readAll(fd, data, &e);
    // e is set only by readAll; when fstat failed it is still 0 and errno holds the reason.
    if (!ok && error) *error = QStringLiteral("%1 ne može da se pročita (%2)").arg(shown(path), reasonOf(e ? e : errno));
    ::close(fd);
    return ok;
}

SharedFolder::~SharedFolder()
{
    if (m_fd >= 0) ::close(m_fd);
}

SharedFolder::SharedFolder(SharedFolder&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    // The source gives up the descriptor, so its destructor does not close what this object now
    // owns.
    other.m_fd = -1;
}

SharedFolder& SharedFolder::operator=(SharedFolder&& other) noexcept
{
    // Assigning an object to itself would otherwise close its descriptor and lose it.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

// Always returns an object. On failure its descriptor is -1, which the other methods test before
// use, and its path is still set for their messages.
SharedFolder SharedFolder::open(const QString& path, QString* error)
{
    SharedFolder f;
    f.m_path = QDir::cleanPath(QDir(path).absolutePath());
    f.m_fd = ::open(QFile::encodeName(f.m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.m_fd < 0 && error) *error = QStringLiteral("folder %1 ne može da se otvori (%2)").arg(shown(f.m_path), reasonOf(errno));
    return f;
}

QString SharedFolder::pathOf(const QString& name) const
{
    return m_path + QLatin1Char('/') + name;
}

// Returns an unknown sharing when the name is missing or is no regular file. A link at the name is
// followed here, so the rights are those of the table it leads to.
Sharing SharedFolder::sharingOf(const QString& name) const
{
    struct stat table {};
    if (m_fd < 0 || ::fstatat(m_fd, QFile::encodeName(name).constData(), &table, 0) != 0 || !S_ISREG(table.st_mode)) return {};
    Sharing s = Sharing::like(table);
    struct stat here {};
    // In a set-group-ID folder new files take the folder's group, so that group is the one to aim
    // for, whatever the table itself has.
    if (::fstat(m_fd, &here) == 0 && (here.st_mode & S_ISGID)) s.group = here.st_gid;
    return s;
}

// Takes the most frequent pair of group and mode among the folder's .TPS files, leaving out
// except. With three tables at 0664 and one at 0644 in one group, the answer is 0664. With no such
// table the sharing is unknown.
Sharing SharedFolder::tablesSharing(const QString& except) const
{
    if (m_fd < 0) return {};
    // closedir closes the descriptor it was given, so the listing runs on a duplicate and m_fd
    // stays open. The two share one read position, hence the rewind: without it a second listing
    // would start at the end.
    const int dup = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
        if (dup >= 0) ::close(dup);
        return {};
    }
    ::rewinddir(dir);
    std::map<std::pair<gid_t, mode_t>, int> counted;
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (!name.endsWith(QStringLiteral(".TPS"), Qt::CaseInsensitive) || name.compare(except, Qt::CaseInsensitive) == 0) continue;
        struct stat st {};
        // Links and special files do not count, nor does a file that went away after it was
        // listed.
        if (::fstatat(m_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ++counted[{st.st_gid, st.st_mode & 0666}];
    }
    ::closedir(dir);
    if (counted.empty()) return {};
    // Only a strictly higher count wins, so a tie goes to the first pair in the map's order: the
    // lower group number, then the lower mode.
    auto best = counted.begin();
    for (auto it = counted.begin(); it != counted.end(); ++it)
        if (it->second > best->second) best = it;
    Sharing s;
    s.known = true;
    s.group = best->first.first;
    s.mode = best->first.second;
    struct stat here {};
    if (::fstat(m_fd, &here) == 0 && (here.st_mode & S_ISGID)) s.group = here.st_gid;
    return s;
}

Sharing SharedFolder::sharingFor(const QString& name) const
{
    const Sharing s = sharingOf(name);
    return s.known ? s : tablesSharing(name);
}

// Returns a descriptor the caller must close, or -1. The file is first made exclusively, then
// opened plainly if it was already there, so made is true just for a file this call created. The
// sharing is applied to such a new file alone; an existing one keeps its rights.
int SharedFolder::openFile(const QString& name, Access access, bool create, const Sharing& share, QString* error, int* errnum,
                           bool* made) const
{
    if (made) *made = false;
    const QByteArray n = QFile::encodeName(name);
    // A link at the name is refused instead of followed, and a FIFO cannot hold up the open. The
    // non-blocking flag is taken off again once the file is known to be regular.
    const int base = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int rw = access == Access::Read ? O_RDONLY : O_RDWR;
    auto fail = [&](int e) {
        if (errnum) *errnum = e;
        if (error) *error = QStringLiteral("%1 ne može da se otvori (%2)").arg(shown(pathOf(name)), reasonOf(e));
        return -1;
    };
    if (m_fd < 0) return fail(EBADF);
    int fd = -1;
    int createError = 0;
    bool createdHere = false;
    // O_EXCL lets only one of two programs making the same file succeed. The other gets EEXIST and
    // goes on to open the first one's file below.
    if (create) {
        // Made with no rights for anyone else: the sharing is given before anybody else opens it.
        fd = ::openat(m_fd, n.constData(), base | rw | O_CREAT | O_EXCL, share.known ? 0600 : 0666);
        createdHere = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            createError = errno;
            // A WriteOrRead caller without the right to create may still be served by a file that
            // is already there, so these three errors do not end the call. The error is kept for
            // the case that nothing is found.
            if (access != Access::WriteOrRead || (createError != EACCES && createError != EPERM && createError != EROFS))
                return fail(createError);
        }
    }
    if (fd < 0) fd = ::openat(m_fd, n.constData(), base | rw);
    // The second try opens for reading only. The caller gets a descriptor it can read but not
    // write, and is not told which kind it got.
    if (fd < 0 && access == Access::WriteOrRead && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::openat(m_fd, n.constData(), base | O_RDONLY);
    if (fd < 0 && errno == ELOOP) {
        struct stat st {};
        if (::fstatat(m_fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if (errnum) *errnum = ELOOP;
            if (error) *error = notRegular(pathOf(name), st.st_mode);
            return -1;
        }
        // The fstatat above may have changed errno, so the error of the open is put back for the
        // message.
        errno = ELOOP;
    }
    // Not there and not to be made: why it could not be made is what counts.
    if (fd < 0) return fail(errno == ENOENT && createError ? createError : errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (errnum) *errnum = EINVAL;
        if (error) *error = notRegular(pathOf(name), st.st_mode);
        return -1;
    }
    // A regular file needs no non-blocking reads; a lock or write then behaves as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // WriteOrRead passes as lockOnly, so read rights for the others are enough. If the sharing
    // fails, the file is removed while its descriptor is still open: its inode cannot be reused
    // meanwhile, so the comparison in remove is reliable. The error text is already set by
    // giveSharing.
    if (createdHere && share.known && !giveSharing(fd, share, false, pathOf(name), error, access == Access::WriteOrRead)) {
        // A file others cannot use is not left behind.
        remove(name, fd);
        ::close(fd);
        if (errnum) *errnum = EACCES;
        return -1;
    }
    if (made) *made = createdHere;
    return fd;
}

// The sharing is given to an existing folder too, not just to a new one. If that fails, an
// existing folder still comes back open, and only error and errnum show it; one made here is
// removed and comes back closed.
SharedFolder SharedFolder::openFolder(const QString& name, bool create, const Sharing& share, QString* error, int* errnum) const
{
    SharedFolder f;
    f.m_path = pathOf(name);
    const QByteArray n = QFile::encodeName(name);
    auto fail = [&](int e, const QString& what) {
        if (errnum) *errnum = e;
        if (error) *error = QStringLiteral("folder %1 ne može da se %2 (%3)").arg(shown(f.m_path), what, reasonOf(e));
        // f is captured by reference, so it has to be moved out explicitly; a SharedFolder cannot
        // be copied.
        return std::move(f);
    };
    if (m_fd < 0) return fail(EBADF, QStringLiteral("otvori"));
    bool made = false;
    if (create) {
        made = ::mkdirat(m_fd, n.constData(), share.known ? 0700 : 0777) == 0;
        // EEXIST is no failure: the folder, perhaps made by another program a moment ago, is
        // opened below.
        if (!made && errno != EEXIST) return fail(errno, QStringLiteral("napravi"));
    }
    f.m_fd = ::openat(m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (f.m_fd < 0) {
        const int e = errno;
        struct stat st {};
        // What stands there is a link or a file, so its type is read from the name itself to say
        // which.
        if ((e == ELOOP || e == ENOTDIR) && ::fstatat(m_fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (errnum) *errnum = e;
            if (error) *error = notRegular(f.m_path, st.st_mode).replace(QStringLiteral("obična datoteka"), QStringLiteral("folder"));
            return f;
        }
        return fail(e, QStringLiteral("otvori"));
    }
    if (share.known && !giveSharing(f.m_fd, share, true, f.m_path, error)) {
        if (errnum) *errnum = EACCES;
        if (made) {
            // One this program just made and cannot share goes again: nobody else could use it.
            ::close(f.m_fd);
            // The destructor would otherwise close the same number again, which by then may belong
            // to another file.
            f.m_fd = -1;
            ::unlinkat(m_fd, n.constData(), AT_REMOVEDIR);
        }
    }
    return f;
}

// True while the name still stands for the open file, by device and inode. After replace has put a
// new file at the name, a descriptor opened earlier gives false, though it can still be read and
// locked.
bool SharedFolder::leadsTo(const QString& name, int fd) const
{
    struct stat held {};
    struct stat named {};
    if (m_fd < 0 || ::fstat(fd, &held) != 0 ||
        ::fstatat(m_fd, QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes only a regular file. With a descriptor given, it must also be the file now at the name,
// so one put there by another program stays; a negative fd skips that test. A missing file gives
// false as well.
bool SharedFolder::remove(const QString& name, int fd) const
{
    if (m_fd < 0) return false;
    const QByteArray n = QFile::encodeName(name);
    struct stat named {};
    if (::fstatat(m_fd, n.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return false;
    if (fd >= 0 && !leadsTo(name, fd)) return false;
    return ::unlinkat(m_fd, n.constData(), 0) == 0;
}

// Writes a new file beside the old one and renames it over the name, so a reader finds either the
// whole old contents or the whole new ones. Until the rename any failure leaves the old file as it
// was.
bool SharedFolder::replace(const QString& name, const QByteArray& data, const Sharing& share, QString* error, bool readEnough) const
{
    if (m_fd < 0) {
        if (error) *error = QStringLiteral("folder %1 nije otvoren").arg(shown(m_path));
        return false;
    }
    const QByteArray n = QFile::encodeName(name);
    struct stat old {};
    const bool exists = ::fstatat(m_fd, n.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        if (error) *error = notRegular(pathOf(name), old.st_mode);
        return false;
    }
    Sharing s = share;
    // With no sharing given, the file being replaced is the model; otherwise the new file would
    // lose its group and rights.
    if (!s.known && exists) {
        s = Sharing::like(old);
        struct stat here {};
        if (::fstat(m_fd, &here) == 0 && (here.st_mode & S_ISGID)) s.group = here.st_gid;
    }
    // The temporary file is in the same folder because a rename cannot cross file systems. Its
    // name ends in hexadecimal digits, as in A.TPS.tmp1234-0000beef, so tablesSharing does not
    // count it as a table.
    const QString tmp = name + QStringLiteral(".tmp%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray t = QFile::encodeName(tmp);
    const int fd = ::openat(m_fd, t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, s.known ? 0600 : 0666);
    if (fd < 0) {
        if (error) *error = QStringLiteral("%1 ne može da se upiše (%2)").arg(shown(pathOf(name)), reasonOf(errno));
        return false;
    }
    QString why;
    // The rights are settled before any data is written and before the name is taken. With
    // readEnough, it suffices that the others can read the file.
    bool ok = giveSharing(fd, s, false, pathOf(name), &why, readEnough);
    // The data must be on disk before the rename; otherwise a crash could leave the name leading
    // to an empty or partial file.
    if (ok && !(writeAll(fd, data) && ::fsync(fd) == 0)) {
        ok = false;
        why = QStringLiteral("%1 ne može da se upiše (%2)").arg(shown(pathOf(name)), reasonOf(errno));
    }
    ::close(fd);
    if (ok && ::renameat(m_fd, t.constData(), m_fd, n.constData()) != 0) {
        ok = false;
        why = QStringLiteral("%1 ne može da se zameni (%2)").arg(shown(pathOf(name)), reasonOf(errno));
    }
    if (!ok) {
        ::unlinkat(m_fd, t.constData(), 0);
        if (error) *error = why;
        return false;
    }
    (void)::fsync(m_fd);
    // Syncing the folder makes the rename itself last through a crash. Its result is not passed
    // on, since the new contents already stand at the name.
    return true;
}

bool SharedFolder::isRegular(const QString& name) const
{
    struct stat st {};
    return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A missing file is a success with exists false. A link is refused, and reaching limit counts as
// success, as in readAll.
bool SharedFolder::read(const QString& name, QByteArray* data, QString* error, bool* exists, qint64 limit) const
{
    data->clear();
    if (exists) *exists = true;
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Without a folder no call was made, so errno says nothing about this and EBADF stands in
        // for it.
        const int e = m_fd < 0 ? EBADF : errno;
        if (e == ENOENT) {
            if (exists) *exists = false;
            return true;
        }
        struct stat st {};
        if (e == ELOOP && ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (error) *error = notRegular(pathOf(name), st.st_mode);
        } else if (error) {
            *error = QStringLiteral("%1 ne može da se pročita (%2)").arg(shown(pathOf(name)), reasonOf(e));
        }
        return false;
    }
    struct stat st {};
    int e = 0;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        if (error) *error = notRegular(pathOf(name), st.st_mode);
        ::close(fd);
        return false;
    }
    ok = ok && readAll(fd, data, &e, limit);
    if (!ok && error) *error = QStringLiteral("%1 ne može da se pročita (%2)").arg(shown(pathOf(name)), reasonOf(e ? e : errno));
    ::close(fd);
    return ok;
}

} // namespace odv::store
