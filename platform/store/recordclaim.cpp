#include "platform/store/recordclaim.h"
#include "platform/store/folderfiles.h"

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

// The lock folder of a table file that some writer of the table cannot use: what to do about it.
QString folderFix(const QString& folder)
{
    return QStringLiteral(". Neka vlasnik tog foldera ili administrator ukloni folder (u njemu su samo zaključavanja, "
                          "program ga pravi ponovo) ili mu da grupu i dozvole tabele %1 (chgrp i chmod)")
        .arg(QDir::toNativeSeparators(folder.left(folder.size() - int(sizeof ".open") + 1)));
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
    m_error.clear();
    const QString path = claimPath(tableFile, key);
    const QFileInfo lockInfo(path);
    const QString lockFolder = lockInfo.absolutePath();
    const QString tableName = QFileInfo(tableFile).fileName();
    // Everything inside the lock folder is reached through the descriptor of the folder checked
    // here: another login that swaps the folder for a link meanwhile never leads a claim outside it.
    SharedFolder work = SharedFolder::open(QFileInfo(lockFolder).absolutePath(), &m_error);
    if (!work.isOpen()) return Result::Unavailable;
    // Only a workstation that may write the table locks its records: one that may only read it
    // makes no lock folder or lock file, which would be its own and which others could not use.
    if (::faccessat(work.fd(), QFile::encodeName(tableName).constData(), W_OK, AT_EACCESS) != 0) {
        m_error = QStringLiteral("ova radna stanica ne može da upisuje u datoteku %1 (%2), pa ni da zaključava njene zapise")
                      .arg(QDir::toNativeSeparators(work.pathOf(tableName)), reasonOf(errno));
        return Result::Unavailable;
    }
    const Sharing share = work.sharingFor(tableName);
    // A lock folder some writers cannot use still tells who holds a record; a delete there is
    // refused once it knows nobody here does (below).
    QString unusable;
    SharedFolder locks = work.openFolder(QFileInfo(lockFolder).fileName(), true, share, &unusable);
    if (!locks.isOpen()) {
        m_error = unusable + folderFix(lockFolder);
        return Result::Unavailable;
    }
    const QString name = lockInfo.fileName();

    int replaced = 0;
    for (int waited = 0;;) {
        QString openError;
        const int fd = locks.openFile(name, SharedFolder::Access::WriteOrRead, true, share, &openError);
        if (fd < 0) {
            // A lock folder that takes no file from this user is what to put right.
            m_error = unusable.isEmpty() ? QStringLiteral("datoteka zaključavanja %1").arg(openError) : unusable + folderFix(lockFolder);
            return Result::Unavailable;
        }
        const int error = lockFile(fd, exclusive, 0);
        if (error == 0) {
            // A holder that let go removed the file between its open and this lock: the lock
            // that counts is the one on the file the name leads to now.
            if (!locks.leadsTo(name, fd)) {
                ::close(fd);
                if (++replaced > 100) {
                    m_error = QStringLiteral("datoteku zaključavanja %1 drugi program stalno uklanja").arg(QDir::toNativeSeparators(path));
                    return Result::Unavailable;
                }
                continue;
            }
            // One made by this user before (another umask, another table mode) is set right. A
            // delete goes ahead only where every writer of the table could have claimed the record:
            // a lock file some of them cannot open would let their forms hold nothing.
            QString fileUnusable;
            if (!giveSharing(fd, share, false, path, &fileUnusable, true) && unusable.isEmpty())
                unusable = QStringLiteral("datoteka zaključavanja %1").arg(fileUnusable);
            if (exclusive && !unusable.isEmpty()) {
                ::close(fd);
                m_error = unusable + folderFix(lockFolder);
                return Result::Unavailable;
            }
            m_fd = fd;
            m_shared = !exclusive;
            m_path = path;
            m_name = name;
            m_folder = std::make_unique<SharedFolder>(std::move(locks));
            if (m_shared) {
                std::lock_guard<std::mutex> lock(g_mutex);
                ++g_openHere[path];
            }
            return Result::Held;
        }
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
    // is, and whoever may remove it does when it lets go. Only the file held is removed, through
    // the folder it was opened in.
    const bool alone = !m_shared || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    if (alone && m_folder) m_folder->remove(m_name, m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_shared = false;
    m_path.clear();
    m_name.clear();
    m_folder.reset();
}

bool RecordClaim::heldOpenHere(const QString& tableFile, const QString& key)
{
    const QString path = claimPath(tableFile, key);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_openHere.find(path);
    return it != g_openHere.end() && it->second > 0;
}

} // namespace odv::store
