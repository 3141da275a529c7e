// What a program killed at the wrong moment leaves beside a table file, and how the next open that
// may write the file clears it: the journals of a transaction over several files that the kill cut
// short, SQLite's super-journal of that transaction, and a file a create was making.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cstring>
#include <optional>
#include <set>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store/folderfiles.h"
#include "platform/store/internal.h"

namespace odv::store {

namespace {

// The name SQLite gives a super-journal: the first file's name, "-mj", and eight hex digits with
// a 9 among them.
bool superJournalName(const QString& tableName, const QString& entry)
{
    static const QRegularExpression re(QStringLiteral("^-mj[0-9A-F]{6}9[0-9A-F]{2}$"));
    return entry.startsWith(tableName + QStringLiteral("-mj")) && re.match(entry.mid(tableName.size())).hasMatch();
}

Q_LOGGING_CATEGORY(lcLeftovers, "odv.store.leftovers")

// Something other than a regular file where a journal or super-journal would be (another login's
// FIFO or link): never read, waited on or followed, and said in the error trace.
void noteUnreadable(const QString& why)
{
    qCWarning(lcLeftovers).noquote() << why;
}

// The journals a super-journal lists (full paths, each ended by a zero byte), when the file is one:
// an empty one (the kill came before it was written) lists none. Nothing when its content is not
// such a list.
std::optional<QStringList> listedJournals(const SharedFolder& folder, const QString& name)
{
    constexpr qint64 kMost = 1 << 20;
    QByteArray all;
    QString why;
    bool exists = true;
    if (!folder.read(name, &all, &why, &exists, kMost + 1)) {
        noteUnreadable(why);
        return std::nullopt;
    }
    if (!exists || all.size() > kMost) return std::nullopt;
    QStringList out;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype end = all.indexOf('\0', from);
        if (end < 0) return std::nullopt;
        const QByteArray listed = all.mid(from, end - from);
        if (listed.isEmpty() || !listed.endsWith("-journal")) return std::nullopt;
        out << QFile::decodeName(listed);
        from = end + 1;
    }
    return out;
}

// Reads `n` bytes at `at`, whole or not at all.
bool readAt(int fd, char* into, qint64 n, qint64 at)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, size_t(n), off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        n -= got;
        at += got;
    }
    return true;
}

// A journal beside a table file that no program is writing is stale (its transaction ended without
// it: a killed program's, never synced, or one whose super-journal is gone) or hot (a change to undo).
// Under the file's write lock, which no writer holds meanwhile, SQLite rolls back a hot one, and
// what is still there after that is stale and removed. A file another program is writing is left
// to it; `held` says that this connection holds the lock already (the file being opened).
void finishJournalOf(const QString& tableFile, bool held)
{
    const QByteArray journal = QFile::encodeName(tableFile + QStringLiteral("-journal"));
    if (held) {
        ::unlink(journal.constData());
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        !sqlite3_db_readonly(db, "main") && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        ::unlink(journal.constData());
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
}

// "<file>.new<pid>-<n>": a file a create was making (createFile).
const QRegularExpression& makingSuffix()
{
    static const QRegularExpression re(QStringLiteral("^\\.new(\\d+)-\\d+(-journal)?$"));
    return re;
}

} // namespace

QString superJournalNamed(const QString& journal)
{
    // As SQLite writes it at the journal's end: the name, its length, its checksum and the
    // journal's magic number. Empty when it names none.
    static const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    QString why;
    int errnum = 0;
    const int fd = openInFolder(journal, SharedFolder::Access::Read, false, &why, &errnum);
    if (fd < 0) {
        if (errnum != ENOENT) noteUnreadable(why);
        return QString();
    }
    QString out;
    struct stat st {};
    char tail[16];
    if (::fstat(fd, &st) == 0 && st.st_size >= 16 + 4 && readAt(fd, tail, 16, st.st_size - 16) && memcmp(tail + 8, magic, 8) == 0) {
        const auto* t = reinterpret_cast<const unsigned char*>(tail);
        const quint32 length = (quint32(t[0]) << 24) | (quint32(t[1]) << 16) | (quint32(t[2]) << 8) | quint32(t[3]);
        QByteArray name(qsizetype(length), '\0');
        if (length > 0 && length <= 65536 && qint64(length) + 16 <= st.st_size &&
            readAt(fd, name.data(), length, st.st_size - 16 - length))
            out = QFile::decodeName(QByteArray(name.constData(), qstrnlen(name.constData(), size_t(name.size()))));
    }
    ::close(fd);
    return out;
}

void removeStaleSuperJournals(const QString& tableFile)
{
    // A super-journal lists the journals of one transaction over several files; it is live while
    // that transaction runs (which holds this file's write lock, held here by the caller), and
    // afterwards while a journal left by it (hot) names it: that journal's rollback needs it, and
    // a journal whose super-journal is gone counts as committed. SQLite removes one itself when it
    // rolls back the last journal naming it, but one left before any journal named it (a kill early
    // in the commit) is named by none and would stay for good. Only a file that is one by its name
    // and its content is taken for one: any other file of a like name is left alone.
    const QFileInfo fi(tableFile);
    const QDir dir = fi.absoluteDir();
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    const QStringList supers = dir.entryList({fi.fileName() + QStringLiteral("-mj*")}, files);
    if (supers.isEmpty()) return;
    std::set<QString> named;
    for (const QString& journal : dir.entryList({QStringLiteral("*-journal")}, files)) {
        const QString super = superJournalNamed(dir.filePath(journal));
        if (!super.isEmpty()) named.insert(QFileInfo(super).fileName());
    }
    const SharedFolder folder = SharedFolder::open(dir.absolutePath());
    for (const QString& super : supers) {
        if (named.count(super) || !superJournalName(fi.fileName(), super) || !listedJournals(folder, super)) continue;
        folder.remove(super);
    }
}

void removeLeftovers(const QString& tableFile)
{
    const QFileInfo fi(tableFile);
    const QDir dir = fi.absoluteDir();
    const QString name = fi.fileName();
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    const SharedFolder folder = SharedFolder::open(dir.absolutePath());

    // A transaction over this file and others (a delete with its archive copy) that a kill cut
    // short leaves a journal beside each file and SQLite's super-journal beside this one; one cut
    // before its journals were synced leaves them unsynced (not hot), and they stay until their
    // files' next write. Finished now, so that no piece of it outlives this open: hot journals
    // rolled back, stale ones removed, and then the super-journal that none names any more.
    for (const QString& journal : dir.entryList({QStringLiteral("*-journal")}, files)) {
        const QString owner = dir.filePath(journal.left(journal.size() - qsizetype(sizeof "-journal") + 1));
        if (!owner.endsWith(QStringLiteral(".TPS"), Qt::CaseInsensitive)) continue;
        // Another table's file is opened only where it stands itself, never through a link to a file elsewhere.
        if (owner != tableFile && !folder.isRegular(QFileInfo(owner).fileName())) continue;
        finishJournalOf(owner, owner == tableFile);
    }
    removeStaleSuperJournals(tableFile);

    // A file a create was making when its program ended: the maker holds a lock on it while it
    // makes it, so one that nobody holds is nobody's.
    for (const QString& entry : dir.entryList({name + QStringLiteral(".new*")}, files)) {
        const QRegularExpressionMatch m = makingSuffix().match(entry.mid(name.size()));
        if (!m.hasMatch()) continue;
        // This program's own creates hold their locks on their own descriptors, which a lock taken
        // here would not meet where the system lends flock() from fcntl() (network shares).
        if (m.captured(1).toLongLong() == qint64(::getpid())) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        if (!m.captured(2).isEmpty()) {
            // Its journal: gone with the file it belonged to.
            const QByteArray made = path.left(path.size() - qsizetype(sizeof "-journal") + 1);
            if (::access(made.constData(), F_OK) != 0) ::unlink(path.constData());
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
            ::unlink((path + "-journal").constData());
        }
        ::close(fd);
    }
}

} // namespace odv::store
