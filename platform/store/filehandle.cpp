#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <sodium.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store/internal.h"
#include "platform/store/folderfiles.h"

namespace odv::store {

namespace {
constexpr char kMagic[8] = {'O', 'D', 'V', 'E', 'N', 'C', '1', '\n'};

QString sqliteError(sqlite3* db, int rc)
{
    if (db) return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Every save of an enciphered file draws a new nonce, so the nonce at the head of the file tells
// whether it changed since it was read (a file's inode and time may come back the same).
// Read through the folder like every file where other logins write: a FIFO there is not waited on.
QByteArray fileStamp(const QString& path)
{
    const QFileInfo fi(path);
    QByteArray head;
    const SharedFolder folder = SharedFolder::open(fi.absolutePath());
    if (!folder.read(fi.fileName(), &head, nullptr, nullptr, qint64(sizeof kMagic + crypto_secretbox_NONCEBYTES))) return QByteArray();
    return head;
}

void deriveKey(const QString& password, unsigned char key[crypto_secretbox_KEYBYTES])
{
    static const unsigned char ctx[] = "odvage table file key v1";
    const QByteArray p = password.toUtf8();
    crypto_generichash(key, crypto_secretbox_KEYBYTES, reinterpret_cast<const unsigned char*>(p.constData()),
                       static_cast<unsigned long long>(p.size()), ctx, sizeof ctx - 1);
}

const Table* g_opening = nullptr;  // the table whose open is under way (for %File)

Q_LOGGING_CATEGORY(lcDamage, "odv.store.damage")

// What a message says of a check's findings. A damaged file's check may list a hundred lines,
// more than a message box can show: the box shows the first few and how many more there are,
// and the error trace gets every line.
QString shownCheckDetail(const QString& path, const QString& found)
{
    constexpr qsizetype kShownLines = 5;
    const QStringList lines = found.split(QLatin1Char('\n'));
    if (lines.size() <= 1) return found;
    qCWarning(lcDamage).noquote() << QStringLiteral("Check of %1:\n%2").arg(QDir::toNativeSeparators(path), found);
    if (lines.size() <= kShownLines + 1) return found;
    QString shown = lines.mid(0, kShownLines).join(QLatin1Char('\n'));
    // The findings stand in brackets after what was found: the cut keeps them closed.
    if (found.endsWith(QLatin1Char(')')) && shown.count(QLatin1Char('(')) > shown.count(QLatin1Char(')'))) shown += QLatin1Char(')');
    return QStringLiteral("%1\n... and %2 more lines (the whole check is in the error trace)").arg(shown).arg(lines.size() - kShownLines);
}

// A read, lock or open that the system failed while a file opens is often a moment's fault (a
// network share reconnecting): tried again a few times over about a second and a half before it is
// said. True when another try is due (after the pause); false when the tries are spent.
bool waitOutFault(int& faults)
{
    constexpr int kTries = 4;
    if (faults >= kTries) return false;
    ::usleep(useconds_t(100000) << faults);
    ++faults;
    return true;
}

// An errno of an open that says the system could not reach the file for now, rather than that it
// may not be opened.
bool isFaultErrno(int e)
{
    return e == EIO || e == ENXIO || e == ESTALE || e == ETIMEDOUT || e == EINTR || e == ENOLCK || e == EAGAIN;
}
} // namespace

QString unfinishedChangeText(const QString& path)
{
    return QStringLiteral("U datoteci %1 je izmena u toku koju je započeo drugi program (nedovršen upis, %2-journal). "
                          "Može da je završi samo radna stanica koja sme da upisuje u tu datoteku i njen folder; "
                          "dotle se podaci iz nje ovde ne prikazuju.")
        .arg(QDir::toNativeSeparators(path), QFileInfo(path).fileName());
}

FileHandle::FileHandle(Session& s, const QString& path) : m_session(s), m_path(path) {}

FileHandle::~FileHandle()
{
    close();
}

void FileHandle::close()
{
    for (auto& [sql, st] : m_statements) sqlite3_finalize(st);
    m_statements.clear();
    m_attached.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    releaseInUse(m_inUse);
    m_inUse.clear();
    unlockWriters();
}

// While a program has a table file open, even idle, it holds a read lock on one byte of it (far
// from SQLite's own lock bytes), so that the administrator's repair, which replaces the file with
// a new one, can tell that it is still in use here or on another workstation and refuses. It is a
// lock of the open file description. Where the lock cannot be had (a repair holds it for writing,
// or the file system has no such locks) the open goes on: SQLite's own locks still keep the two
// apart while the repair runs.
//
// The descriptor that holds it is one per file for the whole program, shared by all its tables on
// that file, and closed only when the last of them closes: closing any descriptor of a file drops
// every lock the process holds on it, SQLite's own too, so closing it while another window or a
// worker is writing the file would let another program write under that write.
namespace {
struct InUse {
    std::vector<int> fds;   // more than one only where the name came to lead elsewhere meanwhile
    bool locked = false;
    int users = 0;
};
std::mutex g_inUseMutex;
std::map<std::pair<unsigned long long, unsigned long long>, InUse> g_inUse;

bool lockInUse(int fd)
{
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = FileHandle::kInUseByte;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}
} // namespace

void FileHandle::holdInUse(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return;
    std::lock_guard<std::mutex> hold(g_inUseMutex);
    auto key = std::make_pair((unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    auto it = g_inUse.find(key);
    if (it == g_inUse.end()) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat held {};
        if (::fstat(fd, &held) == 0) key = std::make_pair((unsigned long long)held.st_dev, (unsigned long long)held.st_ino);
        it = g_inUse.try_emplace(key).first;
        it->second.fds.push_back(fd);   // never closed here: another of our descriptors may hold locks
    }
    InUse& u = it->second;
    if (!u.locked) u.locked = lockInUse(u.fds.front());
    ++u.users;
    m_inUse.push_back(key);
}

void FileHandle::releaseInUse(const std::vector<std::pair<unsigned long long, unsigned long long>>& files)
{
    std::lock_guard<std::mutex> hold(g_inUseMutex);
    for (const auto& key : files) {
        const auto it = g_inUse.find(key);
        if (it == g_inUse.end() || --it->second.users > 0) continue;
        for (const int fd : it->second.fds) ::close(fd);
        g_inUse.erase(it);
    }
}

QString FileHandle::errorText(int sysErrno) const
{
    if (sysErrno < 0) sysErrno = errno;
    if (!m_db) return QString();
    const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
    const int rc = sqlite3_extended_errcode(m_db);
    if (rc == SQLITE_READONLY_DBMOVED) {
        // The file was replaced by another one (the administrator's repair puts a new file in
        // its place) since this program opened it: it still holds the old one, which no write
        // reaches any more. Said plainly, so nobody tries again and again.
        return QStringLiteral("datoteka %1 je zamenjena novom otkako ju je program otvorio (na primer popravkom): "
                              "zatvorite program i pokrenite ga ponovo")
            .arg(QFileInfo(m_path).fileName());
    }
    // A change another program left unfinished, met by a connection that may not undo it.
    if (rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY) return unfinishedChangeText(m_path);
    // Something other than a journal stands at the journal's name (another login put it there):
    // said as what it is, naming it, rather than as a file that cannot be opened.
    if ((rc & 0xff) == SQLITE_CANTOPEN) {
        if (const QString refused = journalRefusalText(); !refused.isEmpty()) return refused;
    }
    if (!isIoErrorCode(rc)) return text;
    // The file layer keeps the errno of the operation that failed. SQLite keeps one for a failed
    // statement, not for a failed commit: then it is the one the failing call left.
    int why = lastFileError(rc);
    if (!why) why = sqlite3_system_errno(m_db);
    return ioErrorText(rc, why ? why : sysErrno, text);
}

sqlite3_stmt* FileHandle::prepare(const QString& sql)
{
    const std::string key = sql.toStdString();
    auto it = m_statements.find(key);
    if (it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_db, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements.emplace(key, st);
    return st;
}

bool FileHandle::exec(const QString& sql, QString* error)
{
    char* msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    const int sysErrno = errno;
    if (rc != SQLITE_OK) {
        if (error) *error = isIoErrorCode(rc) ? errorText(sysErrno) : msg ? QString::fromUtf8(msg) : sqliteError(m_db, rc);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool FileHandle::configure()
{
    sqlite3_extended_result_codes(m_db, 1);
    registerKeySum(m_db);
    // Each page is checked as it is loaded: its cells must lie within it. Without this a page
    // whose cell pointers were overwritten is read as cells found at masked-off offsets, and in
    // an index those can parse as keys past the range being read, so the read ends early as if
    // the range were done, with no error. A file too large to be checked whole when it opens
    // relies on this to never take damage for the end of the data; it costs little per row.
    exec(QStringLiteral("PRAGMA cell_size_check=ON"));
    // On a worker ahead of a window, a file another program holds is waited for in steps the
    // operator can stop (openNative()); the journal mode below is SQLite's own anyway.
    setWait(m_session.options().longWork ? 250 : m_session.options().openWaitMs);
    if (!m_readOnly && !encrypted()) {
        // A rollback journal works wherever the working folder lives (network shares included),
        // and FULL syncs make a committed weighing survive a power cut.
        exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        // A work table (a file named afresh for each build, removed after it) is made again from
        // the weighings by the next build: waiting for the disk at its every commit buys nothing,
        // and the journal still keeps a failed write from leaving half a transaction.
        exec(m_workTable ? QStringLiteral("PRAGMA synchronous=OFF") : QStringLiteral("PRAGMA synchronous=FULL"));
    }
    return true;
}

namespace {
// Gives a table file being made (`tmp`, not yet under its name) the sharing of the folder's tables.
// Where this user cannot give it so that the others may use the file (not in their group), the
// file is not made: false, with why and what to do.
bool shareNewTable(const QString& tmp, const QString& path, QString* error)
{
    const QFileInfo fi(tmp);
    const SharedFolder folder = SharedFolder::open(fi.absolutePath());
    const Sharing share = folder.tablesSharing(QFileInfo(path).fileName());
    if (!share.known) return true;   // the first table: as the folder makes it
    QString why;
    const int fd = folder.openFile(fi.fileName(), SharedFolder::Access::Write, false, Sharing(), &why);
    const bool shared = fd >= 0 && giveSharing(fd, share, false, path, &why);
    if (fd >= 0) ::close(fd);
    if (!shared && error)
        *error = QStringLiteral("datoteka nije napravljena: %1. Neka je napravi korisnik iz grupe ostalih tabela foldera, "
                                "ili neka administrator ovog korisnika doda u tu grupu").arg(why);
    return shared;
}
} // namespace

bool FileHandle::createFile(const TableDecl& d, const QString& path, QString* error)
{
    // Build the new file under a temporary name and link it into place, so that another
    // program never opens a half-made file and two creators never overwrite each other. The
    // temporary name is this creator's own: two threads of one program (two builds on workers)
    // may create the same file at once.
    static std::atomic<unsigned> creators{0};
    const QString tmp = path + QStringLiteral(".new%1-%2").arg(::getpid()).arg(++creators);
    QFile::remove(tmp);
    // Held locked while it is made: a file of this name that nobody holds is what a create left
    // when its program ended, and the next open removes it (removeLeftovers()).
    struct Hold {
        int fd = -1;
        ~Hold()
        {
            if (fd >= 0) ::close(fd);
        }
    } hold;
    hold.fd = ::open(QFile::encodeName(tmp).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (hold.fd >= 0) ::flock(hold.fd, LOCK_EX);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmp.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = sqliteError(db, rc);
        sqlite3_close_v2(db);
        return false;
    }
    QStringList sql;
    sql << QStringLiteral("PRAGMA journal_mode=DELETE");
    if (d.fileName.isEmpty()) sql << QStringLiteral("PRAGMA synchronous=OFF");  // a work table (see configure)
    sql << QStringLiteral("BEGIN");
    sql << schemaSql(d);
    sql << QStringLiteral("COMMIT");
    for (const QString& s : sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            if (error) *error = QString::fromUtf8(msg ? msg : "");
            sqlite3_free(msg);
            sqlite3_close_v2(db);
            QFile::remove(tmp);
            return false;
        }
    }
    sqlite3_close_v2(db);
    // A table file takes the sharing of the folder's tables, not its maker's umask and group, so
    // every workstation that writes the others writes it too.
    if (!d.fileName.isEmpty() && !shareNewTable(tmp, path, error)) {
        QFile::remove(tmp);
        return false;
    }
    if (::link(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        const int e = errno;
        QFile::remove(tmp);
        if (e == EEXIST) return true;  // another program created it first
        if (error) *error = QString::fromLocal8Bit(strerror(e));
        return false;
    }
    QFile::remove(tmp);
    return true;
}

namespace {
// What a declaration stores, made once per declaration in a private in-memory file.
struct ExpectedLayout {
    std::vector<std::array<QString, 6>> layout;   // odv_layout rows
    std::vector<std::array<QString, 3>> schema;   // type, name, sql of the data table
};

const char* kLayoutSql = "SELECT kind, label, type, size, places, detail FROM odv_layout ORDER BY seq";
// The data table's columns (its keys are rebuilt by a repair, so a missing index is not another layout).
const char* kSchemaSql = "SELECT type, name, sql FROM sqlite_master WHERE name = 'data'";

// Reads every row of `sql`; false with the error code when a step fails.
template <size_t N>
int readRows(sqlite3* db, const char* sql, std::vector<std::array<QString, N>>& rows)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::array<QString, N> r;
        for (size_t c = 0; c < N; ++c)
            r[c] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, static_cast<int>(c))));
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The layout follows from the declaration's schema statements alone, so it is made once per
// distinct set of them in this process: every open of a table compares against it, and making it
// (a private file with the whole schema) cost more than reading the file's own layout. Keyed by the
// statements themselves, a declaration changed or made anew meanwhile gets its own.
std::shared_ptr<const ExpectedLayout> expectedLayout(const TableDecl& d)
{
    static std::mutex lock;
    static std::unordered_map<QString, std::shared_ptr<const ExpectedLayout>> made;
    const QStringList statements = schemaSql(d);
    const QString key = statements.join(QLatin1Char('\n'));
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = made.find(key);
        if (it != made.end()) return it->second;
    }
    auto e = std::make_shared<ExpectedLayout>();
    sqlite3* mem = nullptr;
    sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    for (const QString& s : statements) sqlite3_exec(mem, s.toUtf8().constData(), nullptr, nullptr, nullptr);
    const bool read = readRows(mem, kLayoutSql, e->layout) == SQLITE_OK && readRows(mem, kSchemaSql, e->schema) == SQLITE_OK;
    sqlite3_close(mem);
    if (read) {
        std::lock_guard<std::mutex> hold(lock);
        made.emplace(key, e);
    }
    return e;
}

} // namespace

bool isDamageCode(int rc)
{
    // Only what SQLite found wrong in the file's own bytes. A read, write or lock the system refused
    // (a full disk, a quota, a share that dropped a lock or a read) says nothing about the file:
    // marking it would refuse every workstation until the next whole check, for a failure that
    // SQLite's journal already undid. Real damage behind such a failure is met as such by the next
    // read of the pages involved.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isIoErrorCode(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL;
}

QString ioErrorText(int rc, int sysErrno, const QString& driverText)
{
    QString what;
    switch (rc) {
    case SQLITE_FULL:
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
    case SQLITE_IOERR_DELETE:
        what = QStringLiteral("datoteka se ne može upisati");
        break;
    case SQLITE_IOERR_LOCK:
    case SQLITE_IOERR_RDLOCK:
    case SQLITE_IOERR_UNLOCK:
    case SQLITE_IOERR_CHECKRESERVEDLOCK:
        what = QStringLiteral("datoteka se ne može zaključati");
        break;
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
    case SQLITE_IOERR_FSTAT:
    case SQLITE_IOERR_SEEK:
        what = QStringLiteral("datoteka se ne može pročitati");
        break;
    case SQLITE_CANTOPEN:
        what = QStringLiteral("datoteka se ne može otvoriti");
        break;
    default:
        what = QStringLiteral("datoteka se ne može pročitati ni upisati");
        break;
    }
    QString why;
    switch ((rc & 0xff) == SQLITE_FULL ? ENOSPC : sysErrno) {
    case EDQUOT: why = QStringLiteral("prekoračena je kvota diska"); break;
    case ENOSPC: why = QStringLiteral("na disku nema mesta"); break;
    case EFBIG: why = QStringLiteral("datoteka je dostigla najveću dozvoljenu veličinu"); break;
    case EIO: why = QStringLiteral("greška diska ili mrežne veze"); break;
    case EACCES:
    case EPERM: why = QStringLiteral("nema dozvole"); break;
    case EROFS: why = QStringLiteral("disk je samo za čitanje"); break;
    case ENOLCK: why = QStringLiteral("sistem ne može da zaključa datoteku (mrežni disk)"); break;
    case ESTALE: why = QStringLiteral("veza sa mrežnim diskom je prekinuta"); break;
    case ENOMEM: why = QStringLiteral("nema dovoljno memorije"); break;
    case 0: why = QStringLiteral("greška ulaza-izlaza"); break;
    default: why = QStringLiteral("sistemska greška %1").arg(sysErrno); break;
    }
    return QStringLiteral("%1: %2 (%3)").arg(what, why, driverText);
}

QString damageText(int rc, const QString& driverText)
{
    // An input/output error is said as errorText() gave it.
    if (isIoErrorCode(rc)) return driverText;
    return QStringLiteral("the file is damaged (%1)").arg(driverText);
}

FileHandle::LayoutCheck FileHandle::checkLayout(const TableDecl& d, QString* detail)
{
    std::vector<std::array<QString, 6>> layout;
    std::vector<std::array<QString, 3>> schema;
    int rc = readRows(m_db, kLayoutSql, layout);
    if (rc == SQLITE_OK) rc = readRows(m_db, kSchemaSql, schema);
    if (rc != SQLITE_OK) {
        const QString text = errorText();
        const int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            *detail = text;
            return LayoutCheck::Busy;
        }
        if (isIoErrorCode(rc)) {
            *detail = text;
            return LayoutCheck::IoError;
        }
        if (isDamageCode(rc)) {
            *detail = damageText(rc, text);
            noteDamage(m_path, *detail);
            return LayoutCheck::Damaged;
        }
        if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) {
            // A journal left by a write that did not finish can only be rolled back with write
            // access to the file and its folder.
            *detail = unfinishedChangeText(m_path);
            return LayoutCheck::Unfinished;
        }
        *detail = text;
        return LayoutCheck::Differs;
    }
    const std::shared_ptr<const ExpectedLayout> expected = expectedLayout(d);
    const ExpectedLayout& want = *expected;
    for (size_t row = 0; row < std::max(layout.size(), want.layout.size()); ++row) {
        if (row >= layout.size() || row >= want.layout.size()) {
            *detail = row < layout.size() ? QStringLiteral("the file has more fields or keys than declared")
                                          : QStringLiteral("the file has fewer fields or keys than declared");
            return LayoutCheck::Differs;
        }
        for (size_t c = 0; c < 6; ++c) {
            if (layout[row][c].compare(want.layout[row][c], Qt::CaseInsensitive) != 0) {
                *detail = QStringLiteral("entry %1 is %2, declared %3").arg(row + 1).arg(layout[row][c], want.layout[row][c]);
                return LayoutCheck::Differs;
            }
        }
    }
    // The stored columns themselves: a file of an older make (text keys under a collation of its
    // own instead of folded copies) is not this layout even when its list of fields matches.
    if (schema != want.schema) {
        size_t i = 0;
        while (i < schema.size() && i < want.schema.size() && schema[i] == want.schema[i]) ++i;
        const QString name = i < want.schema.size() ? want.schema[i][1] : schema[i][1];
        *detail = QStringLiteral("the stored %1 differs from the declaration").arg(name);
        return LayoutCheck::Differs;
    }
    return LayoutCheck::Ok;
}

bool FileHandle::canWrite() const
{
    return !m_readOnly && ::access(QFile::encodeName(m_path).constData(), W_OK) == 0 &&
           ::access(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), W_OK) == 0 &&
           !sqlite3_db_readonly(m_db, "main");
}

bool FileHandle::smallEnoughToCheck() const
{
    const qint64 limit = m_session.options().checkAtOpenBytes;
    return limit > 0 && QFileInfo(m_path).size() <= limit;
}

FileHandle::Check FileHandle::wholeCheck(const TableDecl& d, bool thorough, KeyPlan* plan, QString* detail)
{
    // The quick check reads every page and stops at the first fault; it compares no key with its
    // rows, which the comparison of their sums then does at the cost of one more reading. The
    // thorough one compares every entry and lists what it finds (up to 1000 lines), which tells
    // keys from rows; it is also what classifies a fault the quick one met.
    QStringList answer;
    int rc = SQLITE_DONE;
    if (!thorough) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                answer << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        if (rc == SQLITE_DONE && answer == QStringList{QStringLiteral("ok")}) {
            if (keysAgree(d, plan)) return Check::Clean;
            QStringList keys;
            for (const QString& n : plan->reindex) keys << n;
            *detail = QStringLiteral("the file is damaged (the entries of %1 differ from the rows)").arg(keys.join(QStringLiteral(", ")));
            return Check::KeysOnly;
        }
        thorough = rc == SQLITE_DONE;
    }
    if (thorough) {
        answer.clear();
        followCheck(d);
        rc = integrity(&answer);
        stopFollowingSteps();
    }
    if (rc == SQLITE_DONE && !answer.isEmpty()) return classify(d, answer, plan, detail);
    const int code = sqlite3_extended_errcode(m_db);
    // Another program holds the file, or the system could not read it now: nothing is known of
    // its pages either way, and the reads themselves will meet whatever is wrong.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED || isIoErrorCode(code)) return Check::Unknown;
    *detail = damageText(code, errorText());
    return Check::Damaged;
}

bool FileHandle::confirmDamage(QString* said)
{
    if (!m_db || !m_decl || encrypted() || !smallEnoughToCheck()) return true;
    const QString first = QString::fromUtf8(sqlite3_errmsg(m_db));
    QString found;
    KeyPlan plan;
    // Thorough: a key that contradicts its rows fails a read as damage, and passes the quick check.
    // Keys alone wrong are marked too: the next open makes them again from the rows.
    const Check c = wholeCheck(*m_decl, true, &plan, &found);
    if (c == Check::Damaged || c == Check::KeysOnly) return true;
    if (said)
        *said = c == Check::Clean || c == Check::Leaked
                    ? QStringLiteral("datoteka se ne može pročitati: jedno čitanje je vratilo pogrešne podatke, a ponovo "
                                     "pročitana datoteka je ispravna (greška diska ili mrežne veze; %1)").arg(first)
                    : QStringLiteral("datoteka se ne može pročitati: %1").arg(errorText());
    return false;
}

bool FileHandle::open(const Table& t, bool handOver, bool* handedOver)
{
    g_opening = &t;
    m_password = t.decl().password;
    const bool ok = encrypted() ? openEncrypted(t) : openNative(t, handOver, handedOver);
    g_opening = nullptr;
    return ok;
}

bool FileHandle::openNative(const Table& t, bool handOver, bool* handedOver)
{
    ErrorManager& em = ErrorManager::instance();
    const TableDecl& d = t.decl();
    m_decl = t.declPtr();
    m_workTable = d.fileName.isEmpty();
    MessageParams p;
    p.file = t.label();
    // A session that only reads opens its files read-only: it never waits for a writer's lock
    // (nor raises message 2 when one holds it) and never makes a file that is not there.
    m_readOnly = m_session.options().readOnly;
    // A work file (a table without a file of its own, or an instance given a name of its own for
    // one window) is this program's from before it is made until it is removed (see store.h).
    if (m_workTable || t.fileName() != d.fileName) {
        QString err;
        if (!claimWorkFile(m_path, &err)) {
            p.errorText = err;
            em.notify(29, p, &m_session.procedures());
            return false;
        }
    }
    int faults = 0;   // tries spent on the system's faults (waitOutFault)
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!QFileInfo::exists(m_path)) {
            QString err;
            if (m_readOnly) {
                p.errorText = QStringLiteral("the file is not there");
                em.notify(29, p, &m_session.procedures());
                return false;
            }
            if (!createFile(d, m_path, &err)) {
                p.errorText = err;
                em.notify(12, p, &m_session.procedures());
                return false;
            }
        }
        if (QFileInfo(m_path).isDir()) {
            p.errorText = QStringLiteral("%1 is a folder, not a table file").arg(m_path);
            em.notify(29, p, &m_session.procedures());
            return false;
        }
        // Each connection is used by one thread at a time (a session belongs to one context or
        // one worker), so SQLite's own mutexes are not needed.
        // A session that only reads still opens a file it could write read-write, and writes
        // nothing through it (query_only): a change another program left unfinished (killed in
        // its commit), or whose journal a read meets for a moment as that program ends its write,
        // is then undone or waited for as by any writer, instead of failing the read. A connection
        // opened read-only can do neither and takes such a journal for an error.
        const bool undoes = m_readOnly && ::access(QFile::encodeName(m_path).constData(), W_OK) == 0 &&
                            ::access(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), W_OK) == 0;
        const int flags = (m_readOnly && !undoes ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK && undoes) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        }
        if (rc != SQLITE_OK) {
            QString err = sqliteError(m_db, rc);
            const int why = m_db ? sqlite3_system_errno(m_db) : 0;
            if (m_db) rc = sqlite3_extended_errcode(m_db);
            close();
            if (!QFileInfo::exists(m_path)) continue;  // removed meanwhile: create it again
            // The open reads the file's head: a read or open the system failed is tried again.
            if (isIoErrorCode(rc) || ((rc & 0xff) == SQLITE_CANTOPEN && isFaultErrno(why))) {
                if (waitOutFault(faults)) {
                    --attempt;
                    continue;
                }
                p.errorText = ioErrorText(rc, why, err);
                em.notify(29, p, &m_session.procedures());
                return false;
            }
            if (!m_readOnly && (rc & 0xff) != SQLITE_NOTADB) {
                em.notify(2, p, &m_session.procedures());
                m_readOnly = true;
                continue;
            }
            p.errorText = err;
            em.notify(29, p, &m_session.procedures());
            return false;
        }
        configure();
        // (A table opened deny-write is held by its writer's flock on the file itself, which the
        // repair looks for; a second lock on the file would meet that flock where a share turns
        // flocks into whole-file locks.)
        if (!d.denyWrite) holdInUse(m_path);
        if (m_readOnly) exec(QStringLiteral("PRAGMA query_only=ON"));
        QString detail;
        LongWork* work = m_session.options().longWork;
        // On a worker ahead of a window: a file another program holds (making its keys again, a
        // long write) is waited for until it is free or the operator stops waiting.
        if (work) setWait(250);
        LayoutCheck check = checkLayout(d, &detail);
        while (work && check == LayoutCheck::Busy && !work->cancel.load()) {
            work->total.store(0);
            work->stage.store(LongWork::Waiting);
            check = checkLayout(d, &detail);
        }
        if (work) {
            work->stage.store(LongWork::Checking);
            setWait(m_session.options().openWaitMs);
        }
        // A key the declaration has and the file lacks (dropped by hand, or lost with a damaged
        // schema) is made again: without it a unique number would be stored twice.
        KeyPlan plan;
        if (check == LayoutCheck::Ok) {
            if (const int keysRead = keysMissing(d, &plan); keysRead != SQLITE_DONE) {
                // The list of keys was not read whole (the system failed a read or a lock, or
                // another program holds the file): nothing is known missing, and the open tries
                // again as after any fault of the system.
                const int primary = keysRead & 0xff;
                detail = errorText();
                check = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? LayoutCheck::Busy : LayoutCheck::IoError;
            }
        }
        if (check == LayoutCheck::Ok) {
            // A file found damaged, by this program or by another (its mark), is checked whole
            // whatever its size, and thoroughly: a key whose entries contradict the rows passes the
            // quicker check. It takes writes again only once a check finds it clean (repaired or
            // replaced meanwhile). Until then a large one still opens for reading, a small one not
            // at all. The mark is read before the check, so that damage met elsewhere while the
            // check runs keeps its mark.
            if (!m_readOnly && !m_workTable) restoreMarksTakenAside(m_path);
            const QByteArray mark = readDamageMark(m_path);
            const bool known = !mark.isEmpty() || damageNotedHere(m_path);
            QString found;
            Check c = Check::Clean;
            // A large file whose whole check has just run elsewhere in this program (on a worker,
            // with its progress shown) and found it damaged is not checked again at once.
            const bool checkedJustNow = known && !smallEnoughToCheck() && !m_session.options().longWork && takeCheckedWhole(m_path, mark);
            // A window's open on the GUI thread hands long work to a worker (see
            // Table::openOrHandOver()): the thorough check of a large file whose mark came after the
            // window looked for it, and keys to make (below).
            const bool handingOver = handOver && !work && !m_workTable && t.fileName() == d.fileName;
            if (handingOver && known && !checkedJustNow && !smallEnoughToCheck()) {
                close();
                if (handedOver) *handedOver = true;
                return false;
            }
            if (checkedJustNow) c = Check::Damaged;
            else if (known || smallEnoughToCheck()) c = wholeCheck(d, known, &plan, &found);
            const bool keysAbsent = !plan.create.empty() || !plan.redo.empty();
            if (c == Check::Clean && keysAbsent) {
                QStringList keys;
                for (const auto& n : plan.create) keys << n;
                for (const auto& n : plan.redo) keys << n;
                found = QStringLiteral("the file lacks the key %1 or holds it otherwise made").arg(keys.join(QStringLiteral(", ")));
                c = Check::KeysOnly;
            }
            // Keys that contradict the rows, or whose own pages are damaged: the rows are whole.
            const bool keysWrong = c == Check::KeysOnly && (!plan.reindex.empty() || !plan.damagedPages.empty());
            if (c == Check::KeysOnly || c == Check::Leaked) {
                keysHook(m_path, KeysAt::Found);
                // A rebuild at the size limit takes a second, and another program's write met
                // meanwhile would hold it for as long as an open waits: a window's open hands it
                // over. The worker's open checks the file again and says what it finds.
                if (handingOver && canWrite()) {
                    close();
                    if (handedOver) *handedOver = true;
                    return false;
                }
                QString err;
                Rebuild r = Rebuild::NotNow;
                if (canWrite()) {
                    // Made again from the rows, which are whole: a key left as it is would give
                    // numbers and finds that are wrong.
                    if (c == Check::KeysOnly) {
                        em.notify(33, p, &m_session.procedures());
                        shownBeforeLongWork();
                    }
                    r = mendKeys(d, plan, &err);
                } else {
                    err = m_session.options().readOnly ? QStringLiteral("this work only reads the file") : whyNotWritable();
                }
                if (r == Rebuild::Done || c == Check::Leaked || (r == Rebuild::NotNow && !keysWrong && !canWrite())) {
                    // Pages no tree holds lose nothing; a key missing from a file that cannot be
                    // written leaves every read right (only slower).
                    c = Check::Clean;
                } else {
                    // Not made again: said with the reason (another program writing, a file that
                    // cannot be written, rows that break a unique key), the file as it was.
                    if (keysWrong) noteDamage(m_path, found);
                    close();
                    // The operator stopped waiting for the other program: nothing was made, and
                    // that is what is said, with the reason; the next open tries again.
                    if (work && work->cancel.load())
                        err = QStringLiteral("čekanje je prekinuto; %1").arg(err);
                    p.errorText = shownCheckDetail(m_path, err);
                    em.notify(32, p, &m_session.procedures());
                    return false;
                }
            }
            if (c == Check::Clean && known && !checkedJustNow) clearDamage(m_path, mark);
            if (c == Check::Damaged && !checkedJustNow) {
                noteDamage(m_path, found);
                if (m_session.options().longWork) noteCheckedWhole(m_path, readDamageMark(m_path));
            }
            if (c == Check::Damaged && smallEnoughToCheck()) {
                check = LayoutCheck::Damaged;
                detail = found;
            }
        }
        if (check == LayoutCheck::Busy) {
            // Held by another program for longer than an open waits (a rebuild of its keys, a
            // long write): the file is whole, and this program goes on without it for now.
            const QString text = busyText(t.label());
            close();
            if (!work || !work->cancel.load()) em.message(QStringLiteral("Datoteka je zauzeta"), text);
            return false;
        }
        if (check == LayoutCheck::IoError) {
            close();
            if (waitOutFault(faults)) {
                --attempt;
                continue;
            }
        }
        if (check == LayoutCheck::Unfinished) {
            // Not this session's to undo, and nothing wrong with the file: the change is finished
            // (or undone) by the next program that may write there. The window that wanted the
            // file shows nothing of it; the program goes on.
            close();
            ErrorManager::instance().message(QStringLiteral("Izmena u toku"), detail);
            return false;
        }
        if (check != LayoutCheck::Ok) {
            close();
            if (check == LayoutCheck::Damaged || check == LayoutCheck::IoError) {
                p.errorText = shownCheckDetail(m_path, detail);
                em.notify(29, p, &m_session.procedures());
                return false;
            }
            p.errorCode = QStringLiteral("47");
            p.error = QStringLiteral("Invalid Record Declaration");
            p.fileErrorCode = QStringLiteral("0");
            p.fileError = detail;
            em.notify(26, p, &m_session.procedures());
            return false;
        }
        // On a worker ahead of a window, the open is for its long work alone: whether the file
        // takes writes is for the window's own open to find (and say) once.
        if (!m_readOnly && !work) {
            // A write needs the file and its folder (the journal is made beside the file): when
            // either cannot be written, no wait or retry helps, so say so now, once.
            bool writable = canWrite();
            // Another program may hold the file for writing; wait for it as long as an open
            // waits, then go on read-only.
            if (writable && d.denyWrite) {
                m_lockFd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
                writable = m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
            }
            if (writable) {
                QString err;
                writable = begin(m_session.options().openWaitMs, &err);
                if (writable && !m_workTable) removeLeftovers(m_path);   // under the write lock (see there)
                if (writable) rollback();
                if (!writable && isIoErrorCode(sqlite3_extended_errcode(m_db))) {
                    // The system failed the lock or a read, which says nothing of the access the
                    // user has: tried again, and where the fault stays, said as what it is.
                    close();
                    if (waitOutFault(faults)) {
                        --attempt;
                        continue;
                    }
                    ErrorManager::instance().message(
                        QStringLiteral("Datoteka samo za čitanje"),
                        QStringLiteral("Datoteka %1 se otvara samo za čitanje: %2.").arg(QDir::toNativeSeparators(m_path), err));
                    m_readOnly = true;
                    continue;
                }
            }
            if (!writable) {
                close();
                em.notify(2, p, &m_session.procedures());
                m_readOnly = true;
                continue;
            }
        }
        return true;
    }
    p.errorText = QStringLiteral("the file could not be opened");
    em.notify(29, p, &m_session.procedures());
    return false;
}

bool FileHandle::loadEncrypted(QString* error)
{
    // Never through a link or from a FIFO planted at the name: the save replaces only a regular file.
    const QFileInfo fi(m_path);
    QByteArray all;
    bool exists = true;
    const SharedFolder folder = SharedFolder::open(fi.absolutePath(), error);
    if (!folder.isOpen() || !folder.read(fi.fileName(), &all, error, &exists)) return false;
    if (!exists) {
        *error = QStringLiteral("%1 ne postoji").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    const qsizetype head = sizeof kMagic + crypto_secretbox_NONCEBYTES;
    if (all.size() < head + qsizetype(crypto_secretbox_MACBYTES) || memcmp(all.constData(), kMagic, sizeof kMagic) != 0) {
        *error = QStringLiteral("not an enciphered table file");
        return false;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    deriveKey(m_password, key);
    const auto* nonce = reinterpret_cast<const unsigned char*>(all.constData() + sizeof kMagic);
    const auto* cipher = reinterpret_cast<const unsigned char*>(all.constData() + head);
    const unsigned long long clen = static_cast<unsigned long long>(all.size() - head);
    const sqlite3_int64 plen = static_cast<sqlite3_int64>(clen - crypto_secretbox_MACBYTES);
    auto* plain = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(plen > 0 ? plen : 1)));
    if (crypto_secretbox_open_easy(plain, cipher, clen, nonce, key) != 0) {
        sqlite3_free(plain);
        sodium_memzero(key, sizeof key);
        *error = QStringLiteral("wrong password or damaged file");
        return false;
    }
    sodium_memzero(key, sizeof key);
    if (!m_db) {
        sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        configure();
    }
    // Into the connection the tables' statements were prepared on: a reload never closes it, so
    // no statement, cursor or buffer is left on a closed connection (statements prepare again
    // by themselves against the new contents).
    if (sqlite3_deserialize(m_db, "main", plain, plen, plen, SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK) {
        *error = errorText();
        return false;
    }
    m_loadedStamp = all.left(head);
    return true;
}

bool FileHandle::save(QString* error)
{
    if (!encrypted() || !m_db) return true;
    sqlite3_int64 size = 0;
    unsigned char* plain = sqlite3_serialize(m_db, "main", &size, 0);
    if (!plain) {
        if (error) *error = QStringLiteral("out of memory");
        return false;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    deriveKey(m_password, key);
    QByteArray out(qsizetype(sizeof kMagic + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + size), '\0');
    memcpy(out.data(), kMagic, sizeof kMagic);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + sizeof kMagic);
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain, static_cast<unsigned long long>(size), nonce, key);
    sodium_memzero(key, sizeof key);
    sodium_memzero(plain, static_cast<size_t>(size));
    sqlite3_free(plain);
    // Replaced whole, keeping the file's group and permission bits (a new one gets the folder's).
    const QFileInfo fi(m_path);
    const SharedFolder folder = SharedFolder::open(fi.absolutePath(), error);
    if (!folder.isOpen() || !folder.replace(fi.fileName(), out, folder.sharingFor(fi.fileName()), error)) {
        // What is in memory is not in the file: the next use reads the file again.
        m_loadedStamp.clear();
        return false;
    }
    m_loadedStamp = out.left(qsizetype(sizeof kMagic + crypto_secretbox_NONCEBYTES));
    return true;
}

bool FileHandle::refresh()
{
    if (!encrypted() || inTransaction()) return true;
    if (!m_loadedStamp.isEmpty() && fileStamp(m_path) == m_loadedStamp) return true;
    QString err;
    return loadEncrypted(&err);
}

// Writers of an enciphered file take turns: each works on its own deciphered copy and saves it
// whole, so one writer holds a lock on a file beside it from the start of its transaction until
// its copy is saved, and starts from the file as it is then.
bool FileHandle::lockWriters(int waitMs, QString* error)
{
    if (m_writerFd < 0) {
        const QFileInfo fi(m_path);
        const SharedFolder folder = SharedFolder::open(fi.absolutePath(), error);
        m_writerFd = folder.openFile(fi.fileName() + QStringLiteral(".lock"), SharedFolder::Access::WriteOrRead, true,
                                     folder.sharingFor(fi.fileName()), error);
        if (m_writerFd < 0) return false;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(m_writerFd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error) *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (waited.elapsed() >= waitMs) {
            if (error) *error = QStringLiteral("another program is writing the file");
            return false;
        }
        ::usleep(2000);
    }
}

void FileHandle::unlockWriters()
{
    if (m_writerFd >= 0) {
        ::close(m_writerFd);
        m_writerFd = -1;
    }
}

bool FileHandle::openEncrypted(const Table& t)
{
    ErrorManager& em = ErrorManager::instance();
    MessageParams p;
    p.file = t.label();
    if (sodium_init() < 0) {
        p.errorText = QStringLiteral("the cipher library could not start");
        em.notify(29, p, &m_session.procedures());
        return false;
    }
    QString err;
    if (!QFileInfo::exists(m_path)) {
        // Created under the writers' lock, so that two programs starting at once make one file.
        bool ok = lockWriters(m_session.options().openWaitMs, &err);
        if (ok && !QFileInfo::exists(m_path)) {
            sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
            configure();
            ok = exec(QStringLiteral("BEGIN"), &err);
            for (const QString& s : schemaSql(t.decl())) ok = ok && exec(s, &err);
            ok = ok && exec(QStringLiteral("COMMIT"), &err) && save(&err);
            unlockWriters();
            if (ok) return true;
        }
        unlockWriters();
        if (!ok) {
            close();
            p.errorText = err;
            em.notify(12, p, &m_session.procedures());
            return false;
        }
    }
    if (!loadEncrypted(&err)) {
        close();
        p.errorCode = QStringLiteral("47");
        p.error = QStringLiteral("Invalid Record Declaration");
        p.fileErrorCode = QStringLiteral("0");
        p.fileError = err;
        em.notify(26, p, &m_session.procedures());
        return false;
    }
    QString detail;
    if (checkLayout(t.decl(), &detail) != LayoutCheck::Ok) {
        close();
        p.errorCode = QStringLiteral("47");
        p.error = QStringLiteral("Invalid Record Declaration");
        p.fileErrorCode = QStringLiteral("0");
        p.fileError = detail;
        em.notify(26, p, &m_session.procedures());
        return false;
    }
    return true;
}

bool FileHandle::attached(const QString& path) const
{
    return path == m_path || m_attached.count(path) > 0;
}

QString FileHandle::attach(const TableDecl& decl, const QString& path, QString* error)
{
    if (path == m_path) return QStringLiteral("main");
    auto it = m_attached.find(path);
    if (it != m_attached.end()) return it->second;
    if (!QFileInfo::exists(path)) {
        QString err;
        if (!createFile(decl, path, &err)) {
            if (error) *error = err;
            return QString();
        }
    }
    const QString alias = QStringLiteral("f%1").arg(m_attached.size() + 1);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(m_db, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
    const QByteArray p = path.toUtf8();
    const QByteArray a = alias.toUtf8();
    sqlite3_bind_text(st, 1, p.constData(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        if (error) *error = errorText();
        return QString();
    }
    if (!m_readOnly) {
        exec(QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(alias));
        exec(QStringLiteral("PRAGMA %1.synchronous=FULL").arg(alias));
    }
    m_attached.emplace(path, alias);
    if (!decl.denyWrite) holdInUse(path);
    return alias;
}

bool FileHandle::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

// SQLite's own page cache size (2 MB), which a work table goes back to after it is written.
const QString FileHandle::kDefaultCache = QStringLiteral("PRAGMA cache_size=-2000");

namespace {
thread_local WriteTimes t_writeTimes;
} // namespace

WriteTimes lastWriteTimes()
{
    return t_writeTimes;
}

bool FileHandle::begin(int waitMs, QString* error, const QStringList& alsoWrite)
{
    if (encrypted()) {
        if (!lockWriters(waitMs, error)) return false;
        if (fileStamp(m_path) != m_loadedStamp) {
            QString err;
            if (!loadEncrypted(&err)) {
                if (error) *error = err;
                unlockWriters();
                return false;
            }
        }
    }
    m_waitedForTurn = false;
    t_writeTimes = WriteTimes();
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    bool busy = false;
    // Writers of a table file take turns once they meet (writerturn.h). A work table is this
    // window's own; an enciphered file has its writers' lock; a read-only session writes nothing.
    if (!encrypted() && !m_workTable && !m_readOnly) {
        if (!m_turn) m_turn = std::make_unique<WriterTurn>(m_path);
        int left = -1;
        if (m_turn->queueing()) left = m_turn->take(waitMs, false);
        if (left < 0) {
            // Nobody queues: one try at the lock, and a writer that finds it taken queues.
            ok = startWrite(0, error, alsoWrite, &busy);
            if (!ok && busy) left = m_turn->take(std::max(waitMs - int(clock.elapsed()), 0), true);
        }
        if (!ok && (left >= 0 || busy)) {
            t_writeTimes.queued = m_turn->holding();
            t_writeTimes.turnUs = clock.nsecsElapsed() / 1000;
            ok = startWrite(left >= 0 ? left : std::max(waitMs - int(clock.elapsed()), 0), error, alsoWrite, &busy);
        }
        if (!ok) m_turn->release();
    } else {
        ok = startWrite(waitMs, error, alsoWrite, &busy);
    }
    t_writeTimes.lockUs = clock.nsecsElapsed() / 1000 - t_writeTimes.turnUs;
    if (ok) ++m_transactionSerial;
    // A work table is written whole in one transaction, its rows in one key's order and its
    // other keys in any: with SQLite's default 2 MB page cache the index pages were spilled and
    // read back many times (a year's stock build spent most of its time waiting on that). While
    // it is written the cache may grow to 32 MB; reading it afterwards (a list, a print of a
    // year's book) keeps the default, so memory does not follow the size of the table.
    if (ok && m_workTable) exec(QStringLiteral("PRAGMA cache_size=-32768"));
    if (!ok && encrypted()) unlockWriters();
    return ok;
}

bool FileHandle::startWrite(int waitMs, QString* error, const QStringList& alsoWrite, bool* busy)
{
    auto isBusy = [&] { return (sqlite3_errcode(m_db) & 0xff) == SQLITE_BUSY; };
    setWait(waitMs);
    bool ok;
    if (m_attached.empty()) {
        ok = exec(QStringLiteral("BEGIN IMMEDIATE"), error);
        *busy = !ok && isBusy();
    } else {
        // BEGIN IMMEDIATE would lock every attached file for writing, and a weighing would wait
        // on whoever holds the crops file. Only the files written are locked, each by a write
        // that changes nothing, in the order of their paths so that two transactions never
        // wait on each other; the files a check only reads are held for reading until the end,
        // which keeps the check and the write it guards together.
        std::map<QString, QString> lock{{m_path, QStringLiteral("main")}};
        for (const QString& path : alsoWrite) {
            auto it = m_attached.find(path);
            if (it != m_attached.end()) lock.emplace(path, it->second);
        }
        ok = exec(QStringLiteral("BEGIN"), error);
        for (auto it = lock.begin(); ok && it != lock.end(); ++it) {
            // As BEGIN IMMEDIATE does, a file SQLite could open only for reading is read; the
            // write itself then says what is wrong.
            if (sqlite3_db_readonly(m_db, it->second.toUtf8().constData()) == 1) continue;
            ok = exec(QStringLiteral("DELETE FROM %1.data WHERE 0").arg(it->second), error);
        }
        *busy = !ok && isBusy();
        if (!ok && inTransaction()) {
            ++m_transactionSerial;
            exec(QStringLiteral("ROLLBACK"));
        }
    }
    setWait(m_session.options().openWaitMs);
    return ok;
}

// Waits for a lock another connection holds, trying again every fraction of a millisecond: the
// holder is free between two of its transactions only for moments, and a waiter that slept for
// long stretches (as SQLite's own busy timeout does) would find it taken every time and wait
// for seconds while others number weighing after weighing.
int FileHandle::busyWait(void* self, int count)
{
    auto* h = static_cast<FileHandle*>(self);
    if (count == 0) h->m_busySince.start();
    h->m_waitedForTurn = true;
    if (h->m_busySince.elapsed() >= h->m_waitMs) return 0;
    ::usleep(count < 20 ? 100 : 300);
    return 1;
}

void FileHandle::setWait(int ms)
{
    m_waitMs = ms;
    sqlite3_busy_handler(m_db, &FileHandle::busyWait, this);
}

// A writer that had to wait for its turn lets the others have theirs before it starts again, so
// that with several workstations numbering at once every one gets a number in turn.
void FileHandle::giveWay()
{
    if (!m_waitedForTurn) return;
    m_waitedForTurn = false;
    ::usleep(2000);
}

bool FileHandle::commit(QString* error)
{
    ++m_transactionSerial;
    QElapsedTimer clock;
    clock.start();
    const bool committed = exec(QStringLiteral("COMMIT"), error);
    t_writeTimes.commitUs = clock.nsecsElapsed() / 1000;
    if (!committed) {
        rollback();
        return false;
    }
    // The next writer in the queue goes; this one queues again for its next write, so it need not
    // hold back as one that raced for the lock does.
    const bool hadTurn = m_turn && m_turn->holding();
    if (m_turn) m_turn->release();
    if (hadTurn) m_waitedForTurn = false;
    if (m_workTable) exec(kDefaultCache);
    if (encrypted()) {
        const bool ok = save(error);
        unlockWriters();
        return ok;
    }
    giveWay();
    return true;
}

void FileHandle::rollback()
{
    ++m_transactionSerial;
    if (inTransaction()) exec(QStringLiteral("ROLLBACK"));
    if (m_turn) m_turn->release();
    if (m_workTable) exec(kDefaultCache);
    if (encrypted()) unlockWriters();
}

} // namespace odv::store
