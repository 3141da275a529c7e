#include "platform/store/recordclaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>

#include <cerrno>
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

} // namespace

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
    const QString path = claimPath(tableFile, key);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return Result::Unavailable;
    const QByteArray name = QFile::encodeName(path);
    int replaced = 0;
    for (int waited = 0;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return Result::Unavailable;
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            // A holder that let go removed the file between its open and this lock: the lock
            // that counts is the one on the file the name leads to now.
            if (!sameFile(fd, path)) {
                ::close(fd);
                if (++replaced > 100) return Result::Unavailable;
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
        if (error != EWOULDBLOCK) return Result::Unavailable;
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
    // The lock file goes when nobody else holds it; one still held stays for its holders.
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
