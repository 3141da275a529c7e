// What the program knows about files beyond one connection: files found damaged (noted here and
// marked beside the file for every other program), and the work files this program owns.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <map>
#include <mutex>
#include <set>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store/internal.h"
#include "platform/store/folderfiles.h"

namespace odv::store {

namespace {

// The same file reached under two spellings of its folder is one file.
QString fileKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? fi.absolutePath() : folder) + QLatin1Char('/') + fi.fileName();
}

std::mutex g_damageMutex;
std::set<QString> g_damaged;

std::mutex g_claimMutex;
std::map<QString, int> g_claims;  // work file -> descriptor of its lock file, locked for its whole life

QString lockPathOf(const QString& path)
{
    return path + QStringLiteral(".lock");
}

// The file's lock, taken without waiting: -1 when another program (or another descriptor of this
// one) holds it. A lock file removed or replaced between its open and its lock is opened again, so
// the lock held is always the one the name leads to. Never through a link, never on a FIFO.
int lockExclusive(const QString& lockPath)
{
    const QFileInfo fi(lockPath);
    const SharedFolder folder = SharedFolder::open(fi.absolutePath());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = folder.openFile(fi.fileName(), SharedFolder::Access::Write, true, Sharing(), nullptr);
        if (fd < 0) return -1;
        if (lockFile(fd, true, 0) != 0) {
            ::close(fd);
            return -1;
        }
        if (folder.leadsTo(fi.fileName(), fd)) return fd;
        ::close(fd);
    }
    return -1;
}

// Removes a work file's lock file, only when it is the one held as `fd`.
void removeLock(const QString& lockPath, int fd)
{
    const QFileInfo fi(lockPath);
    SharedFolder::open(fi.absolutePath()).remove(fi.fileName(), fd);
}

// What stands at a damage mark's name when it is not a regular file: it counts as a mark (the
// file is checked whole), and a clean check removes it as it would a mark.
const QByteArray kOddMark = "(na mestu oznake oštećenja nije obična datoteka)\n";

// A mark's content, read without following a link or waiting on a FIFO.
QByteArray readMark(const QString& markPath)
{
    const QFileInfo fi(markPath);
    QByteArray data;
    bool exists = true;
    if (SharedFolder::open(fi.absolutePath()).read(fi.fileName(), &data, nullptr, &exists)) return data;
    struct stat st {};
    return exists && ::lstat(QFile::encodeName(markPath).constData(), &st) == 0 ? kOddMark : QByteArray();
}

// The pieces a work file leaves beside it: its journal, its lock, and the file a create was making.
const QRegularExpression& pieceSuffix()
{
    static const QRegularExpression re(QStringLiteral("^(.+?)(-journal|\\.lock|\\.new\\d+-\\d+)?$"));
    return re;
}

void removePieces(const QString& path)
{
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    const QString stem = fi.fileName() + QStringLiteral(".new");
    for (const QString& entry : dir.entryList({stem + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) QFile::remove(dir.filePath(entry));
}

} // namespace

QString damageMarkPath(const QString& tableFile)
{
    return tableFile + QStringLiteral(".damaged");
}

QByteArray readDamageMark(const QString& tableFile)
{
    return readMark(damageMarkPath(tableFile));
}

void noteDamage(const QString& path, const QString& what)
{
    const QString key = fileKey(path);
    {
        std::lock_guard<std::mutex> lock(g_damageMutex);
        g_damaged.insert(key);
    }
    {
        // A work file is this program's alone: nobody else needs to be told.
        std::lock_guard<std::mutex> lock(g_claimMutex);
        if (g_claims.count(key)) return;
    }
    // Written whole under another name and renamed over the mark, so a program never reads half
    // of one. Every meeting writes it afresh: its content changes each time, which tells a check
    // that began before this meeting that it cannot take the mark away (see clearDamage()).
    const QString text = QStringLiteral("Datoteka: %1\nOštećenje: %2\nVreme: %3\nRadna stanica: %4, proces %5\nOznaka: %6\n")
                             .arg(QDir::toNativeSeparators(path), what.isEmpty() ? QStringLiteral("(nepoznato)") : what,
                                  QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QSysInfo::machineHostName())
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    // Never written through a link: what stands at the name, if not a regular file, is refused.
    const QFileInfo mark(damageMarkPath(path));
    const SharedFolder folder = SharedFolder::open(mark.absolutePath());
    struct stat st {};
    if (::fstatat(folder.fd(), QFile::encodeName(mark.fileName()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        QString why;
        folder.replace(mark.fileName(), text.toUtf8(), Sharing(), &why);
        ErrorManager::instance().message(QStringLiteral("Oznaka oštećenja"),
                                         QStringLiteral("Oštećenje datoteke %1 ne može da se označi za ostale radne stanice: %2.")
                                             .arg(QDir::toNativeSeparators(path), why));
        return;
    }
    folder.replace(mark.fileName(), text.toUtf8(), folder.sharingFor(QFileInfo(path).fileName()), nullptr, true);
    // A folder that takes no files still has this program's own note: it refuses the writes here.
}

namespace {
// A mark taken aside goes back under the mark's name, unless a newer mark stands there already.
void putMarkBack(const QByteArray& aside, const QByteArray& mark)
{
    if (::link(aside.constData(), mark.constData()) != 0 && errno != EEXIST) {
        // A file system without hard links: back under its name, unless a newer mark came.
        if (::access(mark.constData(), F_OK) != 0) {
            ::rename(aside.constData(), mark.constData());
            return;
        }
    }
    ::unlink(aside.constData());
}

// "<mark>.<pid>-<8 hex digits>": the name clearDamage() takes a mark aside under.
const QRegularExpression& asideSuffix()
{
    static const QRegularExpression re(QStringLiteral("^\\.\\d+-[0-9a-f]{8}$"));
    return re;
}
} // namespace

void clearDamage(const QString& path, const QByteArray& seen)
{
    {
        std::lock_guard<std::mutex> lock(g_damageMutex);
        g_damaged.erase(fileKey(path));
    }
    if (seen.isEmpty()) return;   // no mark when the check began: one there now is newer than it
    // A newer mark is left where it stands, untouched.
    if (readDamageMark(path) != seen) return;
    // The mark is taken aside first, so that what is compared is what is removed; one written in
    // the moment since it was read is put back, unless a newer one stands already. A program
    // ended between the two steps leaves the mark aside, and the next open puts it back
    // (restoreMarksTakenAside()): a mark may come back for one more whole check, never vanish.
    const QByteArray mark = QFile::encodeName(damageMarkPath(path));
    const QByteArray aside = mark + QStringLiteral(".%1-%2").arg(QCoreApplication::applicationPid())
                                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')).toLatin1();
    if (::rename(mark.constData(), aside.constData()) != 0) return;   // gone already, or cannot be touched
    const bool same = readMark(QFile::decodeName(aside)) == seen;
    if (same) ::unlink(aside.constData());
    else putMarkBack(aside, mark);
}

void restoreMarksTakenAside(const QString& tableFile)
{
    const QFileInfo fi(tableFile);
    const QString mark = damageMarkPath(fi.fileName());
    const QDir dir = fi.absoluteDir();
    for (const QString& entry : dir.entryList({mark + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.startsWith(mark) || !asideSuffix().match(entry.mid(mark.size())).hasMatch()) continue;
        putMarkBack(QFile::encodeName(dir.filePath(entry)), QFile::encodeName(damageMarkPath(tableFile)));
    }
}

bool damageNotedHere(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_damageMutex);
    return !g_damaged.empty() && g_damaged.count(fileKey(path)) > 0;
}

bool damageKnown(const QString& path)
{
    // One stat per write: another program's mark counts as much as this program's own note.
    struct stat st {};
    return damageNotedHere(path) || ::lstat(QFile::encodeName(damageMarkPath(path)).constData(), &st) == 0;
}

bool claimWorkFile(const QString& path, QString* error)
{
    const QString key = fileKey(path);
    std::lock_guard<std::mutex> lock(g_claimMutex);
    if (g_claims.count(key)) return true;
    const int fd = lockExclusive(lockPathOf(key));
    if (fd < 0) {
        if (error) *error = QStringLiteral("the work file is in use by another running program");
        return false;
    }
    g_claims.emplace(key, fd);
    return true;
}

bool removeWorkFile(const QString& path)
{
    if (path.isEmpty()) return false;
    const QString key = fileKey(path);
    QFile::remove(path + QStringLiteral("-journal"));
    const bool removed = !QFile::exists(path) || QFile::remove(path);
    std::lock_guard<std::mutex> lock(g_claimMutex);
    auto it = g_claims.find(key);
    if (it != g_claims.end()) {
        // The lock goes last: until then no other program takes the name for its own.
        if (removed) removeLock(lockPathOf(key), it->second);
        ::close(it->second);
        g_claims.erase(it);
    }
    return removed;
}

int removeAbandonedWorkFiles(const QString& folder, const QString& namePattern)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return 0;
    const QRegularExpression names(QRegularExpression::anchoredPattern(namePattern), QRegularExpression::CaseInsensitiveOption);
    std::set<QString> found;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = pieceSuffix().match(entry);
        if (m.hasMatch() && names.match(m.captured(1)).hasMatch()) found.insert(m.captured(1));
    }
    int removed = 0;
    for (const QString& name : found) {
        const QString key = fileKey(dir.filePath(name));
        std::lock_guard<std::mutex> lock(g_claimMutex);
        // This program's own: another of its windows or builds is using it.
        if (g_claims.count(key)) continue;
        const int fd = lockExclusive(lockPathOf(key));
        if (fd < 0) continue;  // its owner still runs, here or on another workstation
        removePieces(key);
        removeLock(lockPathOf(key), fd);
        ::close(fd);
        ++removed;
    }
    return removed;
}

} // namespace odv::store
