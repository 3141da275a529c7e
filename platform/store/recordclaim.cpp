#include "platform/store/recordclaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace odv::store {

namespace {

std::mutex g_mutex;
std::map<QString, int> g_openHere;  // lock file -> this program's shared claims on it

// The lock file of one record: the same record reached under two spellings of its folder has one.
// The key becomes a file name: letters, digits, '-' and '_' as they are, any other byte as %XX.
QString claimPath(const QString& tableFile, const QString& key)
{
    const QFileInfo fi(tableFile);
    const QString canonical = QFileInfo(fi.absolutePath()).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? fi.absolutePath() : canonical;
    QString name;
    for (const char c : key.trimmed().toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += plain ? QString(QLatin1Char(c)) : QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    if (name.isEmpty()) name = QStringLiteral("%20");
    return folder + QLatin1Char('/') + fi.fileName() + QStringLiteral(".open/") + name;
}

bool sameFile(int fd, const QString& path)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A failed call's errno in words for the operator.
QString reasonOf(int error)
{
    switch (error) {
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
    case EIO: return QStringLiteral("greška diska ili mreže");
    default: return QStringLiteral("greška %1: %2").arg(error).arg(QString::fromLocal8Bit(strerror(error)));
    }
}

// Gives the lock folder or a lock file (open as `fd`) the table file's sharing, so every user who
// may write the table may lock in it whatever the umask of the program that made them: the
// table's group where this user may give it, and at least the table's permission bits (and search
// on the folder for whoever may read it). Only the owner may change either, and nothing is taken
// away: for anyone else, or where the bits are there already, what is there stays.
void shareLike(int fd, const struct stat& table, bool folder)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
    if (st.st_gid != table.st_gid && ::fchown(fd, uid_t(-1), table.st_gid) == 0) st.st_gid = table.st_gid;
    mode_t wanted = table.st_mode & 0666;
    if (folder) wanted |= (wanted & 0444) >> 2;
    // A set-group-ID folder keeps that bit, so what is made in it keeps the folder's group.
    if ((st.st_mode & wanted) != wanted) (void)::fchmod(fd, (st.st_mode & 07777) | wanted);
}

} // namespace

int openLockFile(const QString& path, const QString& likeFile, int* error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int openError = errno;
    // A lock file another user made that this one may only read locks all the same.
    if (fd < 0 && (openError == EACCES || openError == EPERM || openError == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = openError;
        return -1;
    }
    struct stat table {};
    if (::stat(QFile::encodeName(likeFile).constData(), &table) == 0) shareLike(fd, table, false);
    return fd;
}

RecordClaim::~RecordClaim()
{
    release();
}

RecordClaim::Result RecordClaim::holdOpen(const QString& tableFile, const QString& key, int waitMs)
{
    return take(tableFile, key, false, waitMs);
}

RecordClaim::Result RecordClaim::holdForDelete(const QString& tableFile, const QString& key)
{
    return take(tableFile, key, true, 0);
}

RecordClaim::Result RecordClaim::take(const QString& tableFile, const QString& key, bool exclusive, int waitMs)
{
    release();
    m_error.clear();
    const QString path = claimPath(tableFile, key);
    const QString folder = QFileInfo(path).absolutePath();
    struct stat table {};
    const bool shared = ::stat(QFile::encodeName(tableFile).constData(), &table) == 0;

    const QByteArray folderName = QFile::encodeName(folder);
    if (::mkdir(folderName.constData(), 0777) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("folder %1 ne može da se napravi (%2)").arg(QDir::toNativeSeparators(folder), reasonOf(errno));
        return Result::Unavailable;
    }
    const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        m_error = QStringLiteral("folder %1 ne može da se otvori (%2)").arg(QDir::toNativeSeparators(folder), reasonOf(errno));
        return Result::Unavailable;
    }
    if (shared) shareLike(folderFd, table, true);
    ::close(folderFd);

    int replaced = 0;
    for (int waited = 0;;) {
        int openError = 0;
        const int fd = openLockFile(path, tableFile, &openError);
        if (fd < 0) {
            m_error = QStringLiteral("datoteka zaključavanja %1 ne može da se otvori (%2)").arg(QDir::toNativeSeparators(path), reasonOf(openError));
            return Result::Unavailable;
        }
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            // A holder that let go removed the file between its open and this lock: the lock
            // that counts is the one on the file the name leads to now.
            if (!sameFile(fd, path)) {
                ::close(fd);
                if (++replaced > 100) {
                    m_error = QStringLiteral("datoteku zaključavanja %1 drugi program stalno uklanja").arg(QDir::toNativeSeparators(path));
                    return Result::Unavailable;
                }
                continue;
            }
            m_fd = fd;
            m_shared = !exclusive;
            m_path = path;
            if (m_shared) {
                std::lock_guard<std::mutex> lock(g_mutex);
                ++g_openHere[path];
            }
            return Result::Held;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            m_error = QStringLiteral("datoteka zaključavanja %1 ne može da se zaključa (%2)").arg(QDir::toNativeSeparators(path), reasonOf(error));
            return Result::Unavailable;
        }
        if (waited >= waitMs) return Result::Taken;
        ::usleep(20000);
        waited += 20;
    }
}

void RecordClaim::release()
{
    if (m_fd < 0) return;
    if (m_shared) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_openHere.find(m_path);
        if (it != g_openHere.end() && --it->second <= 0) g_openHere.erase(it);
    }
    // The lock file goes when nobody else holds it; one still held stays for its holders. A holder
    // that may not remove it (a folder another user made) leaves it: the next claim opens it as it
    // is, and whoever may remove it does when it lets go.
    const bool alone = !m_shared || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    if (alone && sameFile(m_fd, m_path)) ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_shared = false;
    m_path.clear();
}

bool RecordClaim::heldOpenHere(const QString& tableFile, const QString& key)
{
    const QString path = claimPath(tableFile, key);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_openHere.find(path);
    return it != g_openHere.end() && it->second > 0;
}

} // namespace odv::store
