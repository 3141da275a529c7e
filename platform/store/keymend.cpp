// The keys of a table file: found missing, contradicting their rows or with damaged pages of their
// own, and made again from the rows when the file opens.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/store/folderfiles.h"
#include "platform/store/internal.h"

namespace odv::store {

namespace {

// An order-free sum of the hashes of (rowid, key values) over the rows given: the same over a
// key's entries as over the rows it indexes exactly when every entry matches its row (barring a
// collision of 64-bit hashes). Read once over the rows and once over each key, it compares every
// key with its rows at the cost of reading the file once more, where comparing entry by entry
// (integrity_check) seeks each row in each key.
struct KeySum {
    uint64_t sum = 0;
    uint64_t count = 0;
};

uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t hashBytes(uint64_t h, const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

void keySumStep(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* s = static_cast<KeySum*>(sqlite3_aggregate_context(ctx, sizeof(KeySum)));
    if (!s) return;
    uint64_t h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        h = hashBytes(h, &type, sizeof type);
        switch (type) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 v = sqlite3_value_int64(argv[i]);
            h = hashBytes(h, &v, sizeof v);
            break;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(argv[i]);
            h = hashBytes(h, &v, sizeof v);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(argv[i])) : sqlite3_value_blob(argv[i]);
            h = hashBytes(h, p, size_t(sqlite3_value_bytes(argv[i])));
            break;
        }
        default:
            break;
        }
    }
    s->sum += mix(h);
    ++s->count;
}

void keySumFinal(sqlite3_context* ctx)
{
    auto* s = static_cast<KeySum*>(sqlite3_aggregate_context(ctx, 0));
    const uint64_t v = s ? s->sum ^ mix(s->count + 1) : 0;
    sqlite3_result_int64(ctx, sqlite3_int64(v));
}

// The columns a key's entries hold besides the rowid.
QString keyColumns(const TableDecl& d, const KeyDecl& k)
{
    QStringList cols;
    for (const auto& c : k.components) cols << keyColumn(d.fields[size_t(c.field)]);
    return cols.join(QStringLiteral(", "));
}

QString unquotedIndexName(const KeyDecl& k)
{
    return QStringLiteral("key_") + k.label.toUpper();
}

// The label messages give a key ("CHI:ByNo"), from its index's name.
QString keyLabelOf(const TableDecl& d, const QString& index)
{
    for (size_t i = 0; i < d.keys.size(); ++i)
        if (unquotedIndexName(d.keys[i]).compare(index, Qt::CaseInsensitive) == 0) return d.keyLabel(int(i));
    return index;
}

const KeyDecl* keyOf(const TableDecl& d, const QString& index)
{
    for (const auto& k : d.keys)
        if (unquotedIndexName(k).compare(index, Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

// A whole check's lines (integrity_check gives the b-tree walk's findings as one text).
QStringList checkLines(const QStringList& answer)
{
    QStringList lines;
    for (const QString& a : answer)
        for (const QString& l : a.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!l.startsWith(QStringLiteral("*** in database"))) lines << l.trimmed();
    return lines;
}

// Which b-tree each page of the file belongs to, found by walking every tree down from its root
// page through its interior pages, the pages named as damaged excepted (what they point to is not
// to be trusted; they themselves are named by their parent). A page that two trees reach is no
// one's. Reads the file through the connection's own descriptor: a descriptor of our own, closed
// again, would drop every lock this process holds on the file (the locks are the process's, not
// the descriptor's), and another program could then write under a rebuild or a read.
std::map<uint32_t, QString> pageOwners(sqlite3* db, const std::vector<std::pair<QString, uint32_t>>& roots,
                                       const std::set<uint32_t>& damaged)
{
    std::map<uint32_t, QString> owner;
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods) return owner;
    sqlite3_int64 size = 0;
    if (f->pMethods->xFileSize(f, &size) != SQLITE_OK) return owner;
    auto readAt = [&](sqlite3_int64 offset, int n) {
        QByteArray b(n, '\0');
        return f->pMethods->xRead(f, b.data(), n, offset) == SQLITE_OK ? b : QByteArray();
    };
    const QByteArray head = readAt(0, 100);
    if (head.size() < 100) return owner;
    uint32_t pageSize = (uint32_t(uchar(head[16])) << 8) | uchar(head[17]);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512) return owner;
    const uint32_t pages = uint32_t(size / pageSize);
    std::map<uint32_t, int> reached;
    for (const auto& [name, root] : roots) {
        std::set<uint32_t> seen;
        std::vector<uint32_t> todo{root};
        while (!todo.empty()) {
            const uint32_t pg = todo.back();
            todo.pop_back();
            if (pg == 0 || pg > pages || !seen.insert(pg).second) continue;
            if (++reached[pg] == 1) owner[pg] = name;
            else owner[pg].clear();
            if (damaged.count(pg)) continue;
            const QByteArray page = readAt(sqlite3_int64(pg - 1) * pageSize, int(pageSize));
            if (page.size() != int(pageSize)) continue;
            const auto* p = reinterpret_cast<const unsigned char*>(page.constData()) + (pg == 1 ? 100 : 0);
            const int type = p[0];
            if (type != 2 && type != 5) continue;   // a leaf, or not a b-tree page
            const uint32_t cells = (uint32_t(p[3]) << 8) | p[4];
            auto u32 = [](const unsigned char* q) { return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3]; };
            todo.push_back(u32(p + 8));
            const auto* base = reinterpret_cast<const unsigned char*>(page.constData());
            for (uint32_t c = 0; c < cells; ++c) {
                const size_t at = size_t(p - base) + 12 + 2 * c;
                if (at + 2 > pageSize) break;
                const uint32_t cell = (uint32_t(base[at]) << 8) | base[at + 1];
                if (cell + 4 > pageSize) continue;
                todo.push_back(u32(base + cell));
            }
        }
    }
    return owner;
}

// Whether a program (another, or another connection of this one) holds the write lock of the
// file now. Asked through a connection of SQLite's own, which knows the locks this process holds
// and never drops them.
bool writeLockHeld(sqlite3* db)
{
    int held = 0;
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods ||
        f->pMethods->xCheckReservedLock(f, &held) != SQLITE_OK)
        return false;
    return held != 0;
}

std::mutex g_keysHookLock;
std::shared_ptr<const std::function<void(const QString&, KeysAt)>> g_keysHook;

std::mutex g_checkedMutex;
std::map<QString, QByteArray> g_checked;   // file -> its mark just after a whole check found it damaged

} // namespace

void setKeysHook(std::function<void(const QString& path, KeysAt at)> hook)
{
    std::lock_guard<std::mutex> hold(g_keysHookLock);
    g_keysHook = hook ? std::make_shared<const std::function<void(const QString&, KeysAt)>>(std::move(hook)) : nullptr;
}

void keysHook(const QString& path, KeysAt at)
{
    std::shared_ptr<const std::function<void(const QString&, KeysAt)>> hook;
    {
        std::lock_guard<std::mutex> hold(g_keysHookLock);
        hook = g_keysHook;
    }
    if (hook) (*hook)(path, at);
}

void registerKeySum(sqlite3* db)
{
    sqlite3_create_function_v2(db, "odv_keysum", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, &keySumStep, &keySumFinal,
                               nullptr);
}

void noteCheckedWhole(const QString& path, const QByteArray& mark)
{
    std::lock_guard<std::mutex> hold(g_checkedMutex);
    g_checked[QFileInfo(path).absoluteFilePath()] = mark;
}

bool takeCheckedWhole(const QString& path, const QByteArray& mark)
{
    std::lock_guard<std::mutex> hold(g_checkedMutex);
    const auto it = g_checked.find(QFileInfo(path).absoluteFilePath());
    if (it == g_checked.end()) return false;
    const bool same = it->second == mark;
    g_checked.erase(it);
    return same;
}

QString rebuildNotePath(const QString& tableFile)
{
    return tableFile + QStringLiteral(".rebuilding");
}

bool openNeedsLongWork(Table& t)
{
    const TableDecl& d = t.decl();
    if (t.isOpen() || d.driver != Driver::Native || !d.password.isEmpty() || d.fileName.isEmpty() || t.fileName() != d.fileName)
        return false;
    const QString path = t.path();
    const QFileInfo fi(path);
    if (!fi.isFile()) return false;
    const qint64 limit = t.session().options().checkAtOpenBytes;
    // A small file is checked within the open, at once; its keys, though, are never made there
    // for a window (Table::openOrHandOver() hands them over) but on the worker, and here where that
    // is known beforehand: when another program holds its write lock (keys found wrong then wait
    // for it, and the operator sees what for and may stop), when damage is known, and when a key
    // is missing. A rebuild at the size limit takes a second or more.
    if (damageKnown(path) || QFileInfo::exists(rebuildNotePath(path))) return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;   // the open says what is wrong
    }
    if (limit > 0 && fi.size() <= limit && writeLockHeld(db)) {
        sqlite3_close_v2(db);
        return true;
    }
    // A key the file lacks: made again from every row.
    sqlite3_busy_timeout(db, 200);
    std::map<QString, QString> stored;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data'", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            stored[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toUpper()] =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    // Held by another program: waited for on the worker, not here.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return true;
    if (rc != SQLITE_DONE) return false;
    for (const auto& k : d.keys) {
        const auto it = stored.find(unquotedIndexName(k).toUpper());
        if (it == stored.end() || it->second != indexSql(d, k)) return true;
    }
    return false;
}

bool prepareOpen(const QString& folder, const Dictionary* dictionary, const StoreOptions& options, const TableDeclPtr& decl, LongWork* work)
{
    Session s(folder, dictionary);
    s.options() = options;
    s.options().longWork = work;
    const bool ok = s.table(decl).open();
    s.closeAll();
    return ok;
}

int64_t FileHandle::dataVersion()
{
    sqlite3_stmt* st = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

int FileHandle::keysMissing(const TableDecl& d, KeyPlan* plan)
{
    // Taken before anything of the plan is read: a change committed after it, even before the
    // rebuild begins, has the rebuild check again.
    if (plan && plan->checkedAt < 0) plan->checkedAt = dataVersion();
    std::map<QString, QString> stored;   // index name (upper case) -> its statement
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data'", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        stored[name.toUpper()] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    // A read that failed part-way says nothing of the keys after it: they are not taken for missing
    // (making a key that is there fails, and the open with it).
    if (rc != SQLITE_DONE) return sqlite3_extended_errcode(m_db);
    for (const auto& k : d.keys) {
        const QString name = unquotedIndexName(k);
        const auto it = stored.find(name.toUpper());
        if (it == stored.end()) plan->create.insert(name);
        else if (it->second != indexSql(d, k)) plan->redo.insert(name);   // made otherwise (not unique, other columns)
    }
    return SQLITE_DONE;
}

bool FileHandle::keysAgree(const TableDecl& d, KeyPlan* plan)
{
    if (d.keys.empty()) return true;
    QStringList sums;
    for (const auto& k : d.keys) sums << QStringLiteral("odv_keysum(rowid, %1)").arg(keyColumns(d, k));
    std::vector<sqlite3_int64> rows;
    // The rows and every key are read at one moment: another program's commit between two of the
    // reads would make whole keys look as if they contradicted their rows.
    struct OneMoment {
        sqlite3* db;
        bool began = false;
        explicit OneMoment(sqlite3* d) : db(d) { began = sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK; }
        ~OneMoment() { if (began && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } moment(m_db);
    auto read = [&](const QString& sql, std::vector<sqlite3_int64>& out) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) return false;
        const bool ok = sqlite3_step(st) == SQLITE_ROW;
        if (ok)
            for (int c = 0; c < sqlite3_column_count(st); ++c) out.push_back(sqlite3_column_int64(st, c));
        sqlite3_finalize(st);
        return ok;
    };
    // A key that is not there (made again anyway) or cannot be read as asked is left to the
    // thorough check.
    if (!read(QStringLiteral("SELECT %1 FROM data NOT INDEXED").arg(sums.join(QStringLiteral(", "))), rows)) return true;
    bool agree = true;
    for (size_t i = 0; i < d.keys.size(); ++i) {
        const QString name = unquotedIndexName(d.keys[i]);
        if (plan->create.count(name) || plan->redo.count(name)) continue;
        std::vector<sqlite3_int64> entries;
        if (!read(QStringLiteral("SELECT odv_keysum(rowid, %1) FROM data INDEXED BY %2").arg(keyColumns(d, d.keys[i]), indexName(d.keys[i])),
                  entries))
            continue;
        if (entries.front() != rows[i]) {
            plan->reindex.insert(name);
            agree = false;
        }
    }
    return agree;
}

FileHandle::Check FileHandle::classify(const TableDecl& d, const QStringList& answer, KeyPlan* plan, QString* detail)
{
    static const QRegularExpression keyLine(
        QStringLiteral("^(?:row \\d+ missing from index|wrong # of entries in index|non-unique entry in index) (\\S+)$"));
    static const QRegularExpression unused(QStringLiteral("^Page (\\d+)(?: is never used|: never used)$"));
    static const QRegularExpression treePage(QStringLiteral("(?:^On tree page|^Tree \\d+ page|^On page|^Page) (\\d+)"));
    const QStringList lines = checkLines(answer);
    if (lines.isEmpty() || lines == QStringList{QStringLiteral("ok")}) return Check::Clean;
    // Every finding: the message shows the first few, the error trace all of them.
    *detail = QStringLiteral("the file is damaged (%1)").arg(lines.join(QLatin1Char('\n')));
    std::set<uint32_t> pages;
    std::vector<std::pair<QString, int>> onPages;   // line -> page
    for (const QString& line : lines) {
        QRegularExpressionMatch m = keyLine.match(line);
        if (m.hasMatch()) {
            plan->reindex.insert(m.captured(1));
            continue;
        }
        m = unused.match(line);
        if (m.hasMatch()) {
            plan->leaked = true;
            continue;
        }
        m = treePage.match(line);
        if (!m.hasMatch()) return Check::Damaged;   // the free list, the file's header, ...
        pages.insert(m.captured(1).toUInt());
    }
    if (!pages.empty()) {
        std::vector<std::pair<QString, uint32_t>> roots;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT name, rootpage FROM sqlite_master WHERE rootpage > 0", -1, &st, nullptr) != SQLITE_OK)
            return Check::Damaged;
        while (sqlite3_step(st) == SQLITE_ROW)
            roots.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), uint32_t(sqlite3_column_int64(st, 1)));
        sqlite3_finalize(st);
        const std::map<uint32_t, QString> owner = pageOwners(m_db, roots, pages);
        for (const uint32_t pg : pages) {
            const auto it = owner.find(pg);
            // A page of the rows, of the schema or of no tree that can be told: the rows may be
            // lost, which no rebuild of a key mends.
            if (it == owner.end() || !keyOf(d, it->second)) return Check::Damaged;
            plan->damagedPages.insert(it->second);
        }
    }
    for (const QString& name : plan->reindex)
        if (!keyOf(d, name)) return Check::Damaged;
    if (plan->damagedPages.empty() && plan->reindex.empty()) {
        // Pages that no tree and no free list holds lose nothing, and a new copy of the file
        // (VACUUM) gives them back: not damage.
        return Check::Leaked;
    }
    QStringList keys;
    for (const QString& n : plan->damagedPages) keys << keyLabelOf(d, n);
    for (const QString& n : plan->reindex)
        if (!plan->damagedPages.count(n)) keys << keyLabelOf(d, n);
    *detail = QStringLiteral("the file is damaged (%1; only keys are affected: %2)").arg(lines.front(), keys.join(QStringLiteral(", ")));
    return Check::KeysOnly;
}

namespace {
// How many virtual machine steps SQLite takes per row to build one key, or to check one (measured
// on the weighings): the progress of a rebuild is counted in them.
constexpr int64_t kStepsPerRowBuilt = 11;
constexpr int64_t kStepsPerRowChecked = 8;
constexpr int kStepsPerCall = 1000;

int countSteps(void* p)
{
    auto* w = static_cast<LongWork*>(p);
    w->steps.fetch_add(kStepsPerCall, std::memory_order_relaxed);
    const int64_t total = w->total.load(std::memory_order_relaxed);
    const int64_t done = w->steps.load(std::memory_order_relaxed) / w->stepsPerUnit.load(std::memory_order_relaxed);
    w->done.store(total > 0 ? std::min(done, total - 1) : done, std::memory_order_relaxed);
    return 0;
}
} // namespace

void FileHandle::followSteps(int64_t units, int64_t stepsPerUnit)
{
    LongWork* w = m_session.options().longWork;
    if (!w) return;
    w->total.store(units);
    w->done.store(0);
    w->steps.store(0);
    w->stepsPerUnit.store(std::max<int64_t>(1, stepsPerUnit));
    sqlite3_progress_handler(m_db, kStepsPerCall, &countSteps, w);
}

void FileHandle::stopFollowingSteps()
{
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    if (LongWork* w = m_session.options().longWork) w->done.store(w->total.load());
}

int64_t FileHandle::rowsForProgress()
{
    sqlite3_stmt* st = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT max(rowid) FROM data", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

void FileHandle::followCheck(const TableDecl& d)
{
    followSteps(rowsForProgress() * int64_t(1 + d.keys.size()), kStepsPerRowChecked);
}

FileHandle::Rebuild FileHandle::mendKeys(const TableDecl& d, KeyPlan& plan, QString* error)
{
    LongWork* work = m_session.options().longWork;
    // Under the write lock, as any write: no other program reads a half-built key or writes
    // between the rebuild and its check. A rebuild on a worker waits for another program's write
    // as long as it takes (the operator sees it waiting and may stop it); one in the open itself
    // waits as long as an open does.
    // What the file was when it was checked: another program that held it meanwhile may have
    // made the keys itself (one whose open found them as wrong as this one did).
    const int64_t checkedAt = plan.checkedAt >= 0 ? plan.checkedAt : dataVersion();
    bool locked = false;
    QString err;
    if (work) {
        work->total.store(0);
        work->done.store(0);
        while (!(locked = begin(250, &err))) {
            const int primary = sqlite3_extended_errcode(m_db) & 0xff;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || work->cancel.load()) break;
            work->stage.store(LongWork::Waiting);
        }
    } else {
        locked = begin(m_session.options().openWaitMs, &err);
    }
    if (!locked) {
        const int primary = sqlite3_extended_errcode(m_db) & 0xff;
        *error = primary == SQLITE_BUSY || primary == SQLITE_LOCKED
                     ? QStringLiteral("drugi program upisuje datoteku; ključevi se prave kada on završi (%1)").arg(err)
                     : err;
        return Rebuild::NotNow;
    }
    if (dataVersion() != checkedAt) {
        // Changed since it was checked: checked again, under the lock, and only what is still
        // wrong is made (a key made again by another program is not made twice).
        KeyPlan now;
        QString found;
        if (work) work->stage.store(LongWork::Checking);
        keysMissing(d, &now);
        const Check c = wholeCheck(d, false, &now, &found);
        if (c == Check::Clean && now.create.empty() && now.redo.empty()) {
            rollback();
            return Rebuild::Done;
        }
        if (c == Check::KeysOnly || c == Check::Clean) plan = now;
    }
    if (work) work->stage.store(LongWork::Building);
    // Other programs that meet the file held meanwhile are told what it waits for. The note is
    // made as every file in the shared folder: never written through a link that another login put
    // at its name (it would empty the file the link leads to), never waited on as a FIFO, and
    // readable by whoever uses the table. Without it the rebuild goes on; the others then only
    // learn that the file is being written.
    const QFileInfo table(m_path);
    const SharedFolder folder = SharedFolder::open(table.absolutePath());
    const QString noteName = QFileInfo(rebuildNotePath(m_path)).fileName();
    const QByteArray noteText = QStringLiteral("%1, proces %2, %3\n")
                                    .arg(QSysInfo::machineHostName())
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                                    .toUtf8();
    struct DropNote {
        const SharedFolder& folder;
        QString name;
        bool made;
        ~DropNote()
        {
            if (made) folder.remove(name);
        }
    } dropNote{folder, noteName, folder.replace(noteName, noteText, folder.sharingOf(table.fileName()), nullptr, true)};
    keysHook(m_path, KeysAt::Making);

    auto failed = [&](const QString& index, const QString& text) {
        const QString why = text.contains(QStringLiteral("UNIQUE"))
                                ? QStringLiteral("više zapisa ima istu vrednost, a ključ je dozvoljava samo jednom (%1)").arg(text)
                                : text;
        *error = index.isEmpty() ? text : QStringLiteral("ključ %1 se ne može napraviti iz zapisa: %2").arg(keyLabelOf(d, index), why);
        rollback();
        return Rebuild::Failed;
    };
    // A key whose pages are damaged cannot be dropped (dropping walks its pages): it leaves the
    // schema alone, and its pages, no longer any tree's, go with the copy below.
    if (!plan.damagedPages.empty()) {
        bool ok = exec(QStringLiteral("PRAGMA writable_schema=ON"), &err);
        for (const QString& name : plan.damagedPages)
            ok = ok && exec(QStringLiteral("DELETE FROM sqlite_master WHERE type = 'index' AND name = '%1'").arg(name), &err);
        ok = ok && exec(QStringLiteral("PRAGMA writable_schema=RESET"), &err);
        if (!ok) return failed(QString(), err);
        plan.leaked = true;
    }
    std::set<QString> make(plan.create.begin(), plan.create.end());
    make.insert(plan.damagedPages.begin(), plan.damagedPages.end());
    make.insert(plan.redo.begin(), plan.redo.end());
    std::set<QString> again;
    for (const QString& n : plan.reindex)
        if (!make.count(n)) again.insert(n);
    const int64_t rows = rowsForProgress();
    followSteps(rows * int64_t(make.size() + again.size() + 1 + d.keys.size()), kStepsPerRowBuilt);
    for (const auto& k : d.keys) {
        const QString name = unquotedIndexName(k);
        if (plan.redo.count(name) && !exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(indexName(k)), &err)) return failed(name, err);
        if (make.count(name) && !exec(indexSql(d, k), &err)) return failed(name, err);
        if (again.count(name) && !exec(QStringLiteral("REINDEX %1").arg(indexName(k)), &err)) return failed(name, err);
    }
    QString found;
    Check c = Check::Unknown;
    for (int round = 0; round < 2; ++round) {
        KeyPlan left;
        QStringList answer;
        const int rc = integrity(&answer);
        c = rc == SQLITE_DONE ? classify(d, answer, &left, &found) : Check::Unknown;
        // Keys that a damaged page hid from the first check's comparison are made again as well.
        if (round > 0 || c != Check::KeysOnly || !left.damagedPages.empty()) break;
        for (const auto& k : d.keys) {
            const QString name = unquotedIndexName(k);
            if (left.reindex.count(name) && !exec(QStringLiteral("REINDEX %1").arg(indexName(k)), &err)) return failed(name, err);
        }
    }
    stopFollowingSteps();
    if (c == Check::Unknown) {
        const QString text = errorText();
        rollback();
        *error = text;
        return Rebuild::NotNow;
    }
    // What is left may only be pages no tree holds any more (the damaged keys' own).
    if (c != Check::Clean && !(c == Check::Leaked && plan.leaked)) return failed(QString(), found);
    if (!exec(QStringLiteral("COMMIT"), error)) {
        // Readers kept the rebuilt keys from being written for longer than an open waits.
        const int primary = sqlite3_extended_errcode(m_db) & 0xff;
        rollback();
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Rebuild::NotNow : Rebuild::Failed;
    }
    ++m_transactionSerial;
    if (plan.leaked) {
        // Pages no tree holds: a fresh copy of the file leaves them out. The keys are whole
        // without it; when another program keeps it from running now, the next open does it.
        if (work) work->stage.store(LongWork::Compacting);
        followSteps(rows, 4);
        setWait(work ? 60000 : m_session.options().openWaitMs);
        exec(QStringLiteral("VACUUM"));
        setWait(m_session.options().openWaitMs);
        stopFollowingSteps();
    }
    return Rebuild::Done;
}

void FileHandle::shownBeforeLongWork()
{
    // The message is shown by the GUI thread, which is free while a worker does the open's long
    // work: once it has taken the message from its queue, the box is up (and painted at its next
    // turn) before the work starts.
    if (!m_session.options().longWork || ErrorManager::onGuiThread() || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::BlockingQueuedConnection);
}

QString FileHandle::whyNotWritable() const
{
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    int e = 0;
    if (::access(file.constData(), W_OK) != 0) e = errno;
    else if (::access(folder.constData(), W_OK) != 0) e = errno;
    const QString why = e == EROFS ? QStringLiteral("disk je samo za čitanje")
                        : e == EACCES || e == EPERM ? QStringLiteral("nema dozvole za upis")
                        : e ? QString::fromLocal8Bit(strerror(e))
                            : QStringLiteral("SQLite ju je otvorio samo za čitanje");
    return QStringLiteral("datoteka ili njena fascikla se ne mogu upisati (%1)").arg(why);
}

QString FileHandle::busyText(const QString& label) const
{
    // Read as the program reads every file of the shared folder: not through a link, never
    // waiting on a FIFO. Anything else at the name says nothing of who is at work.
    const QFileInfo table(m_path);
    QByteArray note;
    QString who;
    if (SharedFolder::open(table.absolutePath()).read(QFileInfo(rebuildNotePath(m_path)).fileName(), &note, nullptr))
        who = QString::fromUtf8(note.left(200).split('\n').front()).trimmed();
    const QString why = who.isEmpty() ? QStringLiteral("drugi program je upisuje")
                                      : QStringLiteral("drugi program (%1) pravi njene ključeve iznova").arg(who);
    return QStringLiteral("Datoteka %1 (%2) se sada ne može otvoriti: %3. Pokušajte ponovo kada on završi.")
        .arg(label, QDir::toNativeSeparators(m_path), why);
}

int FileHandle::integrity(QStringList* answer)
{
    auto run = [&](const char* sql) {
        answer->clear();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) return rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            *answer << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc;
    };
    // The check lists what it finds in the pages' cells itself: the pages are not refused as they
    // load (configure()), or the check would stop at the first one with no more than "malformed".
    exec(QStringLiteral("PRAGMA cell_size_check=OFF"));
    int rc = run("PRAGMA integrity_check(1000)");
    // Comparing the keys with the rows can still meet a page it cannot read: then the pages alone
    // are listed, which names them all the same.
    if ((rc & 0xff) == SQLITE_CORRUPT) rc = run("PRAGMA quick_check(1000)");
    exec(QStringLiteral("PRAGMA cell_size_check=ON"));
    return rc;
}

} // namespace odv::store
