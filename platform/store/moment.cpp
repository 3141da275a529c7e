// Reads of one moment: the change stamp of a file and the passes that compare it (see Moment in
// store.h).

#include <QDir>
#include <atomic>
#include <memory>

#include "platform/store/internal.h"

namespace odv::store {

namespace {

// The file's change counter, bytes 24 to 27 of its header, which SQLite moves with every commit
// of a rollback journal. It is read while a statement holds the file's read lock, so no commit
// can be writing the header meanwhile, and through SQLite's own handle of the file: opening and
// closing another one would drop the locks this process holds on it.
bool readChangeCounter(FileHandle& h, uint32_t& counter)
{
    const bool began = !h.inTransaction();
    if (began && !h.exec(QStringLiteral("BEGIN"))) return false;
    sqlite3_stmt* st = h.prepare(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1 /* change stamp */"));
    const int rc = st ? sqlite3_step(st) : SQLITE_ERROR;
    bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (ok) {
        sqlite3_file* file = nullptr;
        unsigned char b[4] = {};
        ok = sqlite3_file_control(h.db(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods &&
             file->pMethods->xRead(file, b, 4, 24) == SQLITE_OK;
        counter = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }
    if (st) sqlite3_reset(st);
    if (began && h.inTransaction() && !h.exec(QStringLiteral("COMMIT"))) h.rollback();
    return ok;
}

std::shared_ptr<const std::function<void(Table&)>> g_betweenPages;
std::mutex g_betweenPagesLock;
std::atomic<bool> g_betweenPagesSet{false};   // a page of a pass looks only at this

} // namespace

Status Table::changeStamp(uint32_t& stamp)
{
    stamp = 0;
    if (m_decl->driver != Driver::Native) return Status::Ok;
    if (!ensureOpen()) return Status::NotOpen;
    // An enciphered file is read whole into memory; a pass reads that copy, which nothing changes
    // while it runs.
    if (!m_handle || m_handle->encrypted()) return Status::Ok;
    if (readChangeCounter(*m_handle, stamp)) return Status::Ok;
    failed();
    report(1);
    return Status::Error;
}

bool Moment::note(Table& t)
{
    uint32_t stamp = 0;
    if (t.changeStamp(stamp) != Status::Ok) return false;
    const QString path = t.path();
    std::lock_guard<std::mutex> hold(m_lock);
    const auto [at, first] = m_first.emplace(path, Noted{stamp, t.label()});
    if (!first && at->second.stamp != stamp && m_moved.isEmpty()) m_moved = at->second.label;
    return true;
}

bool Moment::note(std::initializer_list<Table*> tables)
{
    for (Table* t : tables)
        if (!note(*t)) return false;
    return true;
}

bool Moment::held() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_moved.isEmpty();
}

QString Moment::moved() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_moved;
}

QString Moment::changedText() const
{
    return QStringLiteral("Podaci u datoteci %1 menjali su se dok su čitani (upisivao je drugi program): brojke nisu od istog "
                          "trenutka i nisu prikazane. Pokušajte ponovo kada upis bude završen.")
        .arg(QDir::toNativeSeparators(moved()));
}

Status readOneMoment(const std::function<Status(Moment&)>& pass, int attempts)
{
    QString text;
    for (int attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        Moment m;
        const Status s = pass(m);
        if (s != Status::Ok) return s;
        if (m.held()) return Status::Ok;
        text = m.changedText();
    }
    ErrorManager::instance().message(QStringLiteral("Podaci su se menjali"), text);
    return Status::Changed;
}

Status readOneMoment(std::initializer_list<Table*> tables, const std::function<Status()>& pass, int attempts)
{
    return readOneMoment(
        [&](Moment& m) {
            if (!m.note(tables)) return Status::Error;
            const Status s = pass();
            if (s != Status::Ok) return s;
            return m.note(tables) ? Status::Ok : Status::Error;
        },
        attempts);
}

void setBetweenPages(std::function<void(Table&)> hook)
{
    std::lock_guard<std::mutex> hold(g_betweenPagesLock);
    g_betweenPages = hook ? std::make_shared<const std::function<void(Table&)>>(std::move(hook)) : nullptr;
    g_betweenPagesSet = bool(g_betweenPages);
}

// Called by the cursor after each page (see setBetweenPages).
void betweenPages(Table& t)
{
    if (!g_betweenPagesSet.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const std::function<void(Table&)>> hook;
    {
        std::lock_guard<std::mutex> hold(g_betweenPagesLock);
        hook = g_betweenPages;
    }
    if (hook) (*hook)(t);
}

} // namespace odv::store
