/*
 * Reads and writes whole records of tables kept in SQLite files, one row of the SQL table data for
 * each record, and appends lines to text files. A Session owns its Tables and one counted
 * FileHandle per path; each Table has one record buffer, through which values pass to and from the
 * file. Writes refuse a damaged or read-only file, then begin a transaction unless the caller has
 * one running, and end only a transaction they began themselves. Saving and deleting work on
 * m_position, the rowid left by the last successful read or add, so one of these must come first.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <array>
#include <limits>
#include <unordered_map>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/store/folderfiles.h"
#include "platform/store/internal.h"
#include "platform/types/cp1250.h"

namespace odv::store {

namespace {

// Lists the fields in field order, without the folded copies. readRow() relies on this: field i is
// read from column firstCol + i.
QString columnList(const TableDecl& d)
{
    QStringList cols;
    for (const auto& f : d.fields) cols << quoteIdent(f.label);
    return cols.join(QStringLiteral(", "));
}

// -1 when every value fits its field, else the first field whose stored value does not.
int readRow(sqlite3_stmt* st, int firstCol, const TableDecl& d, void* buffer)
{
    // Reading goes on after a bad value, but only the first bad field is remembered, for the
    // message.
    int bad = -1;
    for (size_t i = 0; i < d.fields.size(); ++i)
        if (!readField(st, firstCol + static_cast<int>(i), d.fields[i], buffer) && bad < 0) bad = static_cast<int>(i);
    return bad;
}

// The values take the parameters from 1 on, in the order of recordColumns(), which the INSERT and
// UPDATE texts of buildSql() follow.
void bindRow(sqlite3_stmt* st, const TableDecl& d, const void* buffer)
{
    bindRecord(st, d, buffer);
}

// Copies one field between two buffers of the same layout.
void copyField(const FieldDecl& f, void* dst, const void* src)
{
    // One offset serves both buffers, so they must be of the same declaration. Each type is
    // assigned as itself; a QString copied as raw bytes would break its shared storage.
    char* d = static_cast<char*>(dst) + f.offset;
    const char* s = static_cast<const char*>(src) + f.offset;
    switch (f.type) {
    case FieldType::Byte: *reinterpret_cast<uint8_t*>(d) = *reinterpret_cast<const uint8_t*>(s); break;
    case FieldType::Short: *reinterpret_cast<int16_t*>(d) = *reinterpret_cast<const int16_t*>(s); break;
    case FieldType::Long: *reinterpret_cast<int32_t*>(d) = *reinterpret_cast<const int32_t*>(s); break;
    case FieldType::ULong: *reinterpret_cast<uint32_t*>(d) = *reinterpret_cast<const uint32_t*>(s); break;
    case FieldType::Real: *reinterpret_cast<double*>(d) = *reinterpret_cast<const double*>(s); break;
    case FieldType::Decimal: *reinterpret_cast<Decimal*>(d) = *reinterpret_cast<const Decimal*>(s); break;
    case FieldType::String:
    case FieldType::CString: *reinterpret_cast<QString*>(d) = *reinterpret_cast<const QString*>(s); break;
    }
}

// A scratch record that is destroyed on every way out, early returns included. Table::add() swaps
// p with the table's own buffer for a while; it must be swapped back before this object ends, or
// the table's live buffer would be destroyed here.
struct Buffer {
    const TableDecl& d;
    void* p;
    explicit Buffer(const TableDecl& decl) : d(decl), p(decl.create()) {}
    ~Buffer() { d.destroy(p); }
};

// Expects an extended result code: plain SQLITE_CONSTRAINT does not tell a taken key value from
// another failed constraint.
bool isUniqueViolation(int rc)
{
    return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// True when a constraint message ("UNIQUE constraint failed: data.A, data.B") names exactly the
// columns of key `key`.
bool namesKey(const QString& message, const TableDecl& d, int key)
{
    // In the sample message the cut leaves "data.A, data.B", which is split into two names and
    // compared with the key's components in order.
    const qsizetype colon = message.lastIndexOf(QLatin1String(": "));
    if (colon < 0) return false;
    QStringList named = message.mid(colon + 2).split(QStringLiteral(", "));
    const auto& comps = d.keys[size_t(key)].components;
    if (named.size() != qsizetype(comps.size())) return false;
    for (size_t i = 0; i < comps.size(); ++i) {
        QString col = keyColumn(d.fields[size_t(comps[i].field)]);
        // keyColumn() gives a quoted name while the message has bare ones, so the outer quotes are
        // dropped and doubled ones inside become single.
        col = col.mid(1, col.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));   // unquoted
        if (named[qsizetype(i)].compare(QStringLiteral("data.") + col, Qt::CaseInsensitive) != 0) return false;
    }
    return true;
}

} // namespace

// Names a record for a message by its primary key or, without one, by its first unique key. The
// values are read from the file as text, so even a value that does not fit its field can be shown.
// Without such a key, or when the row cannot be read, the row number has to do.
QString recordName(FileHandle& h, const TableDecl& d, int64_t rowid)
{
    int key = -1;
    for (size_t k = 0; k < d.keys.size() && key < 0; ++k)
        if (d.keys[k].kind == KeyKind::Primary) key = static_cast<int>(k);
    for (size_t k = 0; k < d.keys.size() && key < 0; ++k)
        if (d.keys[k].unique()) key = static_cast<int>(k);
    QStringList named;
    if (key >= 0) {
        QStringList cols;
        for (const auto& c : d.keys[size_t(key)].components) cols << quoteIdent(d.fields[size_t(c.field)].label);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT %1 FROM data WHERE rowid = ?1").arg(cols.join(QStringLiteral(", "))).toUtf8();
        // A statement of its own, finalized below: refuseUnfit() calls this while its statement
        // still stands on the row and reads the bad value from it afterwards.
        if (sqlite3_prepare_v2(h.db(), sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, rowid);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const auto& comps = d.keys[size_t(key)].components;
                for (size_t i = 0; i < comps.size(); ++i)
                    named << d.prefix + QLatin1Char(':') + d.fields[size_t(comps[i].field)].label + QLatin1Char(' ') +
                                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, static_cast<int>(i))));
            }
        }
        sqlite3_finalize(st);
    }
    if (named.isEmpty()) return QStringLiteral("zapis u redu %1").arg(rowid);
    return QStringLiteral("zapis %1").arg(named.join(QStringLiteral(", ")));
}

const char* statusName(Status s)
{
    switch (s) {
    case Status::Ok: return "Ok";
    case Status::NotFound: return "NotFound";
    case Status::Duplicate: return "Duplicate";
    case Status::CheckFailed: return "CheckFailed";
    case Status::Restricted: return "Restricted";
    case Status::Invalid: return "Invalid";
    case Status::Busy: return "Busy";
    case Status::ReadOnly: return "ReadOnly";
    case Status::NotOpen: return "NotOpen";
    case Status::Changed: return "Changed";
    case Status::Error: return "Error";
    case Status::Damaged: return "Damaged";
    }
    return "?";
}

// ---------------------------------------------------------------- Table

Table::Table(Session& s, TableDeclPtr decl) : m_session(s), m_decl(std::move(decl))
{
    // The buffer lives as long as the Table, open or not. Only the declaration knows its real
    // type, so it alone creates, copies, clears and destroys it.
    m_buffer = m_decl->create();
}

// Opens are counted, so close() is repeated until none is left, and the buffer goes last.
Table::~Table()
{
    while (m_useCount > 0) close();
    m_decl->destroy(m_buffer);
}

void Table::clearBuffer()
{
    m_decl->clear(m_buffer);
}

// The copy is independent of the buffer. Its deleter carries the declaration pointer along,
// because a void pointer alone does not tell how to destroy the record.
std::shared_ptr<void> Table::saveBuffer() const
{
    TableDeclPtr d = m_decl;
    void* copy = d->create();
    d->copy(copy, m_buffer);
    return std::shared_ptr<void>(copy, [d](void* p) { d->destroy(p); });
}

void Table::restoreBuffer(const std::shared_ptr<void>& saved)
{
    // With nothing saved, the buffer stays as it is.
    if (saved) m_decl->copy(m_buffer, saved.get());
}

bool Table::bufferEquals(const std::shared_ptr<void>& saved) const
{
    // With nothing saved the answer is false, as for a changed record.
    return saved && differingFields(m_buffer, saved.get()).empty();
}

// Gives the indexes, from 0 in field order, of the fields whose values differ; an empty list means
// equal records. writeChecked() uses it to notice a save by another program.
std::vector<int> Table::differingFields(const void* a, const void* b) const
{
    std::vector<int> out;
    for (size_t i = 0; i < m_decl->fields.size(); ++i) {
        const FieldDecl& f = m_decl->fields[i];
        bool same;
        if (f.isText()) {
            // Letter case counts when deciding whether a value changed.
            const QString& x = *reinterpret_cast<const QString*>(static_cast<const char*>(a) + f.offset);
            const QString& y = *reinterpret_cast<const QString*>(static_cast<const char*>(b) + f.offset);
            same = cp1250::sameText(x, y);
        } else {
            same = compareField(f, a, b) == 0;
        }
        if (!same) out.push_back(static_cast<int>(i));
    }
    return out;
}

// Takes effect at the next first open: a handle already held stays with the file it was opened on.
void Table::setFileName(const QString& name)
{
    m_fileName = name;
}

QString Table::fileName() const
{
    return m_fileName.isEmpty() ? m_decl->fileName : m_fileName;
}

// A remote table has no local file and gives an empty path, which removeFile() takes as nothing to
// remove. A text file's name is used as it is; a native one goes through Session::resolve(), which
// may add the suffix or find another letter case.
QString Table::path() const
{
    if (m_decl->driver == Driver::Odbc) return QString();
    if (m_decl->driver == Driver::Text) {
        const QString n = fileName();
        return QFileInfo(n).isAbsolute() ? n : QDir(m_session.folder()).filePath(n);
    }
    return m_session.resolve(fileName());
}

QString Table::label() const
{
    // A declaration without a file name of its own is known by the name it was given at run time.
    if (m_decl->fileName.isEmpty() && !m_fileName.isEmpty()) return m_fileName;
    return m_decl->label();
}

bool Table::readOnly() const
{
    // Also false without a handle, as for a closed table or a text one.
    return m_handle && m_handle->readOnly();
}

// Sends m_lastError along as the error text, so it has to be set before the call.
void Table::report(int number, const QString& key, const QString& message)
{
    MessageParams p;
    p.file = label();
    p.key = key;
    p.message = message;
    p.errorText = m_lastError;
    ErrorManager::instance().notify(number, p, &m_session.procedures());
}

// Reads the row on which the statement stands into the given record, or into the table's buffer.
// On false the statement still stands on the row and the caller resets it; on true it has been
// reset and m_lastError names the record and the value. The record has been written to in both
// cases.
bool Table::refuseUnfit(sqlite3_stmt* st, int firstCol, int64_t rowid, void* into)
{
    const int bad = readRow(st, firstCol, *m_decl, into ? into : m_buffer);
    if (bad < 0) return false;
    // Read wrapped, such a value would show as another number, and a save would store that one.
    m_lastError = QStringLiteral("%1: %2").arg(recordName(*m_handle, *m_decl, rowid),
                                               unfitText(*m_decl, m_decl->fields[size_t(bad)], st, firstCol + bad));
    // The reset comes last, because unfitText() reads the value from the row.
    sqlite3_reset(st);
    return true;
}

// Call it right after the failing step, before another statement on the connection replaces the
// error, and only with a handle. When the code points to damage and confirmDamage() agrees, the
// file is noted, and refuseDamaged() then stops later writes to it.
void Table::failed()
{
    m_lastError = m_handle->errorText();
    if (isDamageCode(sqlite3_extended_errcode(m_handle->db())) && m_handle->confirmDamage(&m_lastError))
        noteDamage(m_handle->path(), m_lastError);
}

// Returns true, after telling the operator, when the table's own file or one in alsoWritten is
// known to be damaged. The writes ask this before beginning a transaction of their own, so a
// refusal leaves nothing to undo.
bool Table::refuseDamaged(const QStringList& alsoWritten)
{
    // Other programs' marks are looked for once per write transaction (a stat each): inside a
    // transaction the caller holds, writes after the first go on this program's own notes.
    const bool inTransaction = m_handle->inTransaction();
    // With ten adds in one caller's transaction, the first looks for marks and stores the
    // transaction's serial; the other nine see the same serial and skip the look. Another serial,
    // or any further file to be written, brings the look back.
    const bool lookForMarks = !inTransaction || !alsoWritten.isEmpty() || m_marksLookedFor != m_handle->transactionSerial();
    auto known = [&](const QString& p) { return lookForMarks ? damageKnown(p) : damageNotedHere(p); };
    QString damaged;
    if (known(m_handle->path())) damaged = m_handle->path();
    for (const QString& p : alsoWritten)
        if (damaged.isEmpty() && known(p)) damaged = p;
    // Remembered only when nothing was found, so a file found damaged is looked at again on the
    // next try.
    if (inTransaction && damaged.isEmpty()) m_marksLookedFor = m_handle->transactionSerial();
    if (damaged.isEmpty()) return false;
    // Nothing goes into a file whose structure is known to be broken: a write there could spread
    // the damage or, over a damaged key, give a number or a key value that is already taken.
    m_lastError = QStringLiteral("the file %1 is damaged and must be repaired").arg(damaged);
    ErrorManager::instance().message(QStringLiteral("Oštećena datoteka"),
                                     QStringLiteral("Datoteka %1 je oštećena i mora se popraviti. Ništa nije upisano.")
                                         .arg(QDir::toNativeSeparators(damaged)));
    return true;
}

QStringList Table::ruleFiles() const
{
    // A change or delete of a parent reaches its children's files; they are locked with the
    // parent's own from the start, so that the parent's transaction never waits, holding its
    // file, on a child's file while a child's write waits on the parent's file for its check.
    QStringList out;
    if (const Dictionary* dict = m_session.dictionary()) {
        // A relation without a rule for change or delete needs no lock: nothing in its child is
        // read or written by the parent's saves and deletes.
        for (const Relation* r : dict->asParent(*m_decl))
            if (r->onChange != Rule::None || r->onDelete != Rule::None) out << m_session.resolve(r->child->fileName);
    }
    return out;
}

// The key matters to Get and Last only. Callers bind by the numbers given out here: key components
// from 1 for Get, record columns from 1 for Insert and Update, and for Update the rowid right
// after the last column.
QString Table::buildSql(Sql purpose, int key) const
{
    const TableDecl& d = *m_decl;
    switch (purpose) {
    case Sql::Get: {
        const KeyDecl& k = d.keys[size_t(key)];
        QStringList where;
        for (size_t i = 0; i < k.components.size(); ++i)
            where << keyColumn(d.fields[size_t(k.components[i].field)]) + QStringLiteral(" = ?%1").arg(i + 1);
        QString sql = QStringLiteral("SELECT rowid, %1 FROM data WHERE %2").arg(columnList(d), where.join(QStringLiteral(" AND ")));
        // Several rows may share the values of a key that is not unique; ordering by rowid gives
        // the same one, the lowest, each time.
        return sql + (k.unique() ? QStringLiteral(" LIMIT 1") : QStringLiteral(" ORDER BY rowid LIMIT 1"));
    }
    case Sql::Fetch:
    case Sql::Old:
        // The caller knows the rowid already, so it is not selected: fields start at column 0
        // here, but at column 1 for Get.
        return QStringLiteral("SELECT %1 FROM data WHERE rowid = ?1").arg(columnList(d));
    case Sql::Insert: {
        const QStringList cols = recordColumns(d);
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?%1").arg(i + 1);
        return QStringLiteral("INSERT INTO data(%1) VALUES(%2)").arg(cols.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
    }
    case Sql::Update: {
        const QStringList cols = recordColumns(d);
        QStringList set;
        for (qsizetype i = 0; i < cols.size(); ++i) set << cols[i] + QStringLiteral(" = ?%1").arg(i + 1);
        return QStringLiteral("UPDATE data SET %1 WHERE rowid = ?%2").arg(set.join(QStringLiteral(", "))).arg(cols.size() + 1);
    }
    case Sql::Count:
        return QStringLiteral("SELECT count(*) FROM data");
    // The highest value of the key's first field, from which addNumbered() counts on. An empty
    // table gives no row.
    case Sql::Last: {
        const FieldDecl& f = d.fields[size_t(d.keys[size_t(key)].components.front().field)];
        return QStringLiteral("SELECT %1 FROM data ORDER BY %1 DESC LIMIT 1").arg(quoteIdent(f.label));
    }
    }
    return QString();
}

// Keeps one prepared statement for each purpose and key while the table is open, and returns it
// reset and without the values of its last use. Null means that preparing failed; nothing is kept
// then, and the next call tries again.
sqlite3_stmt* Table::statement(Sql purpose, int key)
{
    // Each purpose has 1024 ids: purpose 2 with key 3 gives 2051. A key number of 1024 or more
    // would run into the next purpose.
    const int id = static_cast<int>(purpose) * 1024 + key;
    auto it = m_statements.find(id);
    if (it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = m_handle->prepare(buildSql(purpose, key));
    if (st) m_statements.emplace(id, st);
    return st;
}

bool Table::open()
{
    return openFile(false) == OpenResult::Opened;
}

// As open(), but opening may be declined with handedOver set. The answer is then LongWork, and the
// table is not open.
Table::OpenResult Table::openOrHandOver()
{
    return openFile(true);
}

// Only the first open does the work; later ones just count, and each successful open needs its own
// close(). A failed one leaves the count at 0.
Table::OpenResult Table::openFile(bool handOver)
{
    if (m_useCount > 0) {
        ++m_useCount;
        return OpenResult::Opened;
    }
    if (fileName().isEmpty()) {
        m_lastError = QStringLiteral("the table has no file name");
        report(29);
        return OpenResult::Failed;
    }
    switch (m_decl->driver) {
    // Remote rows do not come this way: OdbcTable has its own connection and uses only this
    // table's declaration and buffer.
    case Driver::Odbc:
        m_lastError = QStringLiteral("no connection to the SQL server is configured");
        report(29);
        return OpenResult::Failed;
    case Driver::Text: {
        // Made when missing, shared as the folder's tables; a link or FIFO another login left at
        // the name is refused, never written through or waited on.
        QString why;
        // Opened only to make the file and to see that it can be used. add() opens it again for
        // each line, so m_handle stays null for a text table.
        const int fd = openInFolder(path(), SharedFolder::Access::WriteOrRead, true, &why);
        if (fd < 0) {
            m_lastError = why;
            report(12);
            return OpenResult::Failed;
        }
        ::close(fd);
        m_useCount = 1;
        return OpenResult::Opened;
    }
    case Driver::Native:
        break;
    }
    bool handedOver = false;
    // Tables of one session on the same path get the same handle, and with it the same connection
    // and transaction.
    FileHandle* h = m_session.acquire(*this, path(), handOver, &handedOver);
    if (!h) return handedOver ? OpenResult::LongWork : OpenResult::Failed;
    m_handle = h;
    m_useCount = 1;
    // A serial remembered from an earlier handle says nothing about this one.
    m_marksLookedFor = 0;
    // Attach now the files that this table's checks and rules reach: a transaction cannot
    // attach files once it has started.
    if (!h->readOnly() && !h->encrypted()) {
        if (const Dictionary* dict = m_session.dictionary()) {
            // The results are not looked at here: the check or rule that needs a file asks for it
            // again and reports the failure then.
            for (const FieldCheck* c : dict->checksOf(*m_decl))
                h->attach(*c->lookup, m_session.resolve(c->lookup->fileName));
            for (const Relation* r : dict->asParent(*m_decl))
                h->attach(*r->child, m_session.resolve(r->child->fileName));
        }
    }
    return OpenResult::Opened;
}

void Table::close()
{
    if (m_useCount == 0) return;
    // Others still have the table open, so the handle, the statements and the position stay.
    if (--m_useCount > 0) return;
    // The cached statements belong to the handle's connection, and a later open may get another
    // handle. They are forgotten before this one is given back.
    m_statements.clear();
    if (m_handle) {
        m_session.release(m_handle);
        m_handle = nullptr;
    }
    // After the next open there is no current record until a row is read or added.
    m_position = 0;
}

// Ends all uses of this table, those of other callers included, before the file is removed.
// Whoever had it open must open it again.
bool Table::removeFile()
{
    const QString p = path();
    while (m_useCount > 0) close();
    if (p.isEmpty()) return false;
    return removeWorkFile(p);
}

// True means only that the table counts as open. A text table has no handle, so callers that go to
// SQLite test m_handle as well.
bool Table::ensureOpen()
{
    if (m_useCount > 0) {
        if (m_handle) m_handle->refresh();
        return true;
    }
    ErrorManager::instance().notify(45, MessageParams{label(), {}, {}, {}, {}, {}, {}, {}, {}}, &m_session.procedures());
    return false;
}

// Runs a statement that yields one number and resets it, so that no read lock stays behind. A
// failure also gives 0, so the result alone does not tell it from an empty table.
int64_t Table::number(sqlite3_stmt* st)
{
    if (!st) return 0;
    if (sqlite3_step(st) != SQLITE_ROW) {
        sqlite3_reset(st);
        failed();
        return 0;
    }
    const int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return n;
}

int64_t Table::records()
{
    if (!ensureOpen() || !m_handle) return 0;
    return number(statement(Sql::Count));
}

int64_t Table::lastPosition()
{
    if (!ensureOpen() || !m_handle) return 0;
    // max() over no rows gives one row holding NULL, which reads as 0: an empty table is no error
    // here.
    return number(m_handle->prepare(QStringLiteral("SELECT max(rowid) FROM data")));
}

// Looks for the key values now in the buffer and reads the record found over it. NotFound leaves
// the buffer and the position as they were; Ok makes the record the current one.
Status Table::get(int key)
{
    if (!ensureOpen()) return Status::NotOpen;
    if (!m_handle || key < 0 || key >= static_cast<int>(m_decl->keys.size())) return Status::Error;
    const KeyDecl& k = m_decl->keys[size_t(key)];
    sqlite3_stmt* st = statement(Sql::Get, key);
    if (!st) {
        failed();
        report(1);
        return Status::Error;
    }
    for (size_t i = 0; i < k.components.size(); ++i)
        bindKey(st, static_cast<int>(i) + 1, m_decl->fields[size_t(k.components[i].field)], m_buffer);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const int64_t at = sqlite3_column_int64(st, 0);
        // Column 0 is the rowid, so the fields start at 1. The position is set only below, so a
        // refused row does not become the current record.
        if (refuseUnfit(st, 1, at)) {
            report(1);
            return Status::Error;
        }
        m_position = at;
        sqlite3_reset(st);
        return Status::Ok;
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) return Status::NotFound;
    failed();
    report(1);
    return Status::Error;
}

// Reads a record by its rowid and makes it the current one. Unlike get() it shows no message when
// the read fails; the caller goes by the status.
Status Table::fetch(int64_t position)
{
    if (!ensureOpen()) return Status::NotOpen;
    if (!m_handle) return Status::Error;
    sqlite3_stmt* st = statement(Sql::Fetch);
    if (!st) return Status::Error;
    sqlite3_bind_int64(st, 1, position);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        if (refuseUnfit(st, 0, position)) return Status::Error;
        m_position = position;
        sqlite3_reset(st);
        return Status::Ok;
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) return Status::NotFound;
    failed();
    return Status::Error;
}

// The operator is told here, so callers just return Invalid.
bool Table::validate()
{
    const QString bad = validateBuffer(*m_decl, m_buffer);
    if (bad.isEmpty()) return true;
    ErrorManager::instance().message(QStringLiteral("Neispravan podatak"), bad);
    return false;
}

// Looks in each lookup table for a row that matches the buffer's linking fields, and stops with
// CheckFailed at the first check that finds none. An onlyField of 0 runs them all, another value
// only those of that field. Without a dictionary or a handle there is nothing to ask, and the
// answer is Ok.
Status Table::runChecks(bool withMessage, int onlyField)
{
    const Dictionary* dict = m_session.dictionary();
    if (!dict || !m_handle) return Status::Ok;
    for (const FieldCheck* c : dict->checksOf(*m_decl)) {
        if (onlyField && c->fieldNo != onlyField) continue;
        QString err;
        // Asked here for the alias. openFile() has gone through the same lookups before, since
        // this often runs inside a transaction.
        const QString alias = m_handle->attach(*c->lookup, m_session.resolve(c->lookup->fileName), &err);
        if (alias.isEmpty()) {
            m_lastError = err;
            return Status::Error;
        }
        QStringList where;
        for (size_t i = 0; i < c->links.size(); ++i)
            where << keyColumn(c->lookup->fields[size_t(c->links[i].second)]) + QStringLiteral(" = ?%1").arg(i + 1);
        sqlite3_stmt* st = m_handle->prepare(
            QStringLiteral("SELECT 1 FROM %1.data WHERE %2 LIMIT 1").arg(alias, where.join(QStringLiteral(" AND "))));
        if (!st) {
            m_lastError = m_handle->errorText();
            return Status::Error;
        }
        // The value is this table's, but whether it is folded is decided by the lookup's field,
        // because it is compared with that field's key column.
        for (size_t i = 0; i < c->links.size(); ++i)
            bindKey(st, static_cast<int>(i) + 1, m_decl->fields[size_t(c->links[i].first)], m_buffer,
                    c->lookup->fields[size_t(c->links[i].second)].folded);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_ROW) continue;
        if (rc != SQLITE_DONE) {
            m_lastError = m_handle->errorText();
            return Status::Error;
        }
        if (withMessage) {
            MessageParams p;
            p.file = label();
            p.field = c->fieldText;
            p.message = c->messageText;
            ErrorManager::instance().notify(18, p, &m_session.procedures());
        }
        return Status::CheckFailed;
    }
    return Status::Ok;
}

// Runs the checks on their own, with no write and no transaction. Field number 0 would run all of
// them.
Status Table::checkField(int fieldNo, bool withMessage)
{
    if (!ensureOpen()) return Status::NotOpen;
    return runChecks(withMessage, fieldNo);
}

// Adds the buffer as a new record, or as a line for a text table. With a transaction of its own a
// failure undoes everything; inside the caller's it neither commits nor rolls back. In an SQLite
// file the new record becomes the current one.
Status Table::add(bool runChecksFirst)
{
    if (!ensureOpen()) return Status::NotOpen;
    if (!validate()) return Status::Invalid;
    // Text tables have no handle, so they are dealt with before the test for one.
    if (m_decl->driver == Driver::Text) {
        QString why;
        const int file = openInFolder(path(), SharedFolder::Access::Write, true, &why);
        if (file < 0) {
            m_lastError = why;
            report(4);
            return Status::Error;
        }
        // Appended in one write, so lines of programs logging at once do not mix.
        ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) | O_APPEND);
        QByteArray line;
        // The fields follow one another with no separator added, and CR LF ends the line.
        for (const auto& fd : m_decl->fields) line += cp1250::encode(fieldText(fd, m_buffer));
        line += "\r\n";
        const ssize_t written = ::write(file, line.constData(), size_t(line.size()));
        // Kept before close() can overwrite it. A short write sets no errno, so it is reported as
        // a full disk.
        const int e = errno;
        ::close(file);
        if (written != ssize_t(line.size())) {
            m_lastError = QStringLiteral("%1 ne može da se upiše (%2)")
                              .arg(QDir::toNativeSeparators(path()), written < 0 ? reasonOf(e) : reasonOf(ENOSPC));
            report(4);
            return Status::Error;
        }
        return Status::Ok;
    }
    if (!m_handle) return Status::Error;
    if (refuseDamaged()) return Status::Damaged;
    if (m_handle->readOnly()) {
        m_lastError = QStringLiteral("the file is open read-only");
        report(4);
        return Status::ReadOnly;
    }
    const bool own = !m_handle->inTransaction();
    QString err;
    if (own && !m_handle->begin(m_session.options().transactionWaitMs, &err)) {
        m_lastError = err;
        report(27);
        return Status::Busy;
    }
    // Undoes only a transaction begun here. One of the caller's stays open, with whatever it has
    // written so far.
    auto abort = [&](Status s) {
        if (own) m_handle->rollback();
        return s;
    };
    // The checks run inside the transaction, so what they find and what is written belong
    // together. They show no message here; the caller learns of a failure from the status.
    if (runChecksFirst) {
        const Status c = runChecks(false, 0);
        if (c != Status::Ok) return abort(c);
    }
    sqlite3_stmt* st = statement(Sql::Insert);
    if (!st) {
        failed();
        report(4);
        return abort(Status::Error);
    }
    bindRow(st, *m_decl, m_buffer);
    const int rc = sqlite3_step(st);
    // The connection keeps the error of a failed step through sqlite3_reset(), so failed() can
    // still read it below.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        failed();
        if (isUniqueViolation(sqlite3_extended_errcode(m_handle->db()))) {
            // Name the key whose value is taken.
            QString keyLabel;
            for (size_t k = 0; k < m_decl->keys.size() && keyLabel.isEmpty(); ++k) {
                if (!m_decl->keys[k].unique()) continue;
                // Each unique key is tried with get(), which may overwrite the buffer and the
                // position. So a copy of the values is swapped in as the table's buffer for the
                // search, and both are put back afterwards: the caller keeps the record that was
                // refused.
                const int64_t keep = m_position;
                Buffer probe(*m_decl);
                m_decl->copy(probe.p, m_buffer);
                std::swap(probe.p, m_buffer);
                const Status g = get(static_cast<int>(k));
                std::swap(probe.p, m_buffer);
                m_position = keep;
                if (g == Status::Ok) keyLabel = m_decl->keyLabel(static_cast<int>(k));
            }
            report(15, QString(), keyLabel);
            return abort(Status::Duplicate);
        }
        report(4);
        return abort(Status::Error);
    }
    // Read before the commit but made the position only after it, so a failed commit leaves the
    // position as it was.
    const int64_t rowid = sqlite3_last_insert_rowid(m_handle->db());
    if (own && !m_handle->commit(&err)) {
        m_lastError = err;
        report(4);
        return Status::Error;
    }
    m_position = rowid;
    return Status::Ok;
}

// Starts a fill: one transaction, the indexes dropped and the insert prepared. A constructor
// returns no status, so whatever stops it leaves m_started false, and add() and commit() then
// refuse. It does not start inside a caller's transaction, because its own commit or rollback
// would end that one.
BulkWrite::BulkWrite(Table& t) : m_table(t)
{
    if (!t.ensureOpen() || !t.m_handle || t.decl().driver == Driver::Text) return;
    if (t.refuseDamaged()) return;
    FileHandle* h = t.m_handle;
    if (h->readOnly() || h->inTransaction()) return;
    QString err;
    if (!h->begin(t.session().options().transactionWaitMs, &err)) {
        t.m_lastError = err;
        return;
    }
    // The rows go in in one order with no index to keep up to date, and the indexes are made after
    // them in one sorted pass each: nothing is read back at random, so the cache needs no room
    // for the whole table (begin() gives a work table's transaction 32 MB for the index pages of
    // rows added one by one). A small cache writes finished pages out as it goes and uses the
    // same few megabytes over again; one that grows to the size of the table takes all of that
    // memory afresh from the system, which costs more than the writing it saves.
    bool ok = h->exec(FileHandle::kDefaultCache, &err);
    // Dropped within the transaction, so a rollback brings them back. Until commit() makes them
    // again, no index is there to refuse a row whose key value is taken.
    for (const auto& k : t.decl().keys) ok = ok && h->exec(QStringLiteral("DROP INDEX IF EXISTS ") + indexName(k), &err);
    m_insert = ok ? t.statement(Table::Sql::Insert) : nullptr;
    if (!m_insert) {
        // If ok is still true, preparing failed and the connection holds the error; otherwise
        // exec() has put its text into err. Either is saved before the rollback.
        if (ok) t.failed();
        else t.m_lastError = err;
        h->rollback();
        return;
    }
    m_texts = std::make_unique<Texts>(t.decl());
    m_started = true;
}

// A fill that ends without commit() is undone as a whole. The bindings are cleared first: they
// point into this object's texts, while the statement stays with the table.
BulkWrite::~BulkWrite()
{
    if (m_started && !m_done) {
        sqlite3_clear_bindings(m_insert);
        m_table.m_handle->rollback();
    }
}

// The texts of a fill as they are bound: each distinct value once, by its text. The text is kept
// as a copy of its own, never sharing storage with the caller's string (one made over raw data
// may change under the same storage).
struct BulkWrite::Texts {
    // The two forms given to SQLite: the text as stored and its folded copy, which stays empty
    // when the field has none.
    struct Ready {
        QByteArray stored;
        QByteArray folded;
    };
    struct Column {
        int field = 0;
        int bindAt = 0;      // the text's parameter
        int foldAt = 0;      // its folded copy's, 0 when it has none
        // Entries of an unordered_map keep their addresses when it grows, and none is removed
        // during a fill. The pointers in recent and row, and those bound to the statement, depend
        // on this.
        std::unordered_map<QString, Ready> ready;
        // The texts met lately, by the storage of their strings: a row's strings are mostly copies
        // of a few hundred shared ones, found here without hashing their text (and still compared
        // with it, so a string whose storage now holds another text is not taken for the old one).
        struct Recent {
            // Only compared with another address, never read through: the string it came from may
            // be gone. The other two point into the map.
            const QChar* data = nullptr;
            const QString* text = nullptr;
            const Ready* ready = nullptr;
        };
        std::array<Recent, 1024> recent{};
        Recent& recentOf(const QString& s)
        {
            const auto p = reinterpret_cast<uintptr_t>(s.constData());
            // The address picks one slot, and a later text on that slot replaces the earlier one.
            // Address 0x14030 gives 0x1403 ^ 0x5 = 0x1406, and the mask leaves slot 6. The mask
            // works only while the size is a power of two.
            return recent[((p >> 4) ^ (p >> 14)) & (recent.size() - 1)];
        }
    };
    std::vector<Column> columns;   // the text fields, in field order
    std::vector<int> numbers;      // the other fields
    std::vector<const Ready*> row; // the texts of the row being added, by column

    explicit Texts(const TableDecl& d)
    {
        // With five fields, of which the second and fourth are folded texts, those two are bound
        // at 2 and 4 and their folded copies at 6 and 7.
        int foldAt = static_cast<int>(d.fields.size());
        for (size_t i = 0; i < d.fields.size(); ++i) {
            const FieldDecl& f = d.fields[i];
            if (!f.isText()) {
                numbers.push_back(static_cast<int>(i));
                continue;
            }
            Column c;
            c.field = static_cast<int>(i);
            c.bindAt = c.field + 1;
            columns.push_back(std::move(c));
        }
        // The folded copies follow the fields, in field order (as recordColumns() lists them).
        for (Column& c : columns)
            if (d.fields[size_t(c.field)].folded) c.foldAt = ++foldAt;
        // One place for each text column, used again for every row, so adding a row allocates
        // nothing for it.
        row.resize(columns.size());
    }

    // Null means that this column has not met the text in this fill. BulkWrite::add() then
    // validates it before it is stored.
    const Ready* find(Column& c, const QString& s)
    {
        Column::Recent& r = c.recentOf(s);
        if (r.data == s.constData() && r.text && QStringView(*r.text) == QStringView(s)) return r.ready;
        auto it = c.ready.find(s);
        if (it == c.ready.end()) return nullptr;
        // Found by its text: the slot now remembers this storage, so the next row with the same
        // string needs no hashing.
        r = {s.constData(), &it->first, &it->second};
        return &it->second;
    }
    const Ready& add(Column& c, const QString& s)
    {
        // To be called only after find() gave null. The folded form is worked out just for columns
        // that store one.
        const auto it =
            c.ready.emplace(QString(s.constData(), s.size()), Ready{storedText(s), c.foldAt ? foldText(s) : QByteArray()}).first;
        c.recentOf(s) = {s.constData(), &it->first, &it->second};
        return it->second;
    }
};

// Adds the table's buffer as one row. Numbers are checked for every row, a text only when its
// column first meets it, since the same text would pass again. Invalid and Error do not end the
// fill: that is left to commit() or the destructor.
Status BulkWrite::add()
{
    if (!m_started || m_done) return Status::Error;
    const TableDecl& d = m_table.decl();
    const void* buffer = m_table.buffer();
    for (int i : m_texts->numbers) {
        if (!numberFits(d.fields[size_t(i)], buffer)) {
            m_table.validate();   // says so, naming the field
            return Status::Invalid;
        }
    }
    std::vector<const Texts::Ready*>& ready = m_texts->row;
    for (size_t i = 0; i < m_texts->columns.size(); ++i) {
        Texts::Column& c = m_texts->columns[i];
        const FieldDecl& f = d.fields[size_t(c.field)];
        const QString& s = *reinterpret_cast<const QString*>(static_cast<const char*>(buffer) + f.offset);
        ready[i] = m_texts->find(c, s);
        if (ready[i]) continue;
        if (!validateField(d, f, buffer).isEmpty()) {
            m_table.validate();
            return Status::Invalid;
        }
        ready[i] = &m_texts->add(c, s);
    }
    // SQLite counts parameters from 1, so field i is bound at i + 1.
    for (int i : m_texts->numbers) bindField(m_insert, i + 1, d.fields[size_t(i)], buffer);
    // The texts stay where they are until the fill ends: bound without a copy.
    for (size_t i = 0; i < m_texts->columns.size(); ++i) {
        const Texts::Column& c = m_texts->columns[i];
        const QByteArray& t = ready[i]->stored;
        // An empty value is bound with a pointer that is not null, because SQLite would take a
        // null pointer as NULL. The folded copy below is treated alike.
        sqlite3_bind_text(m_insert, c.bindAt, t.isEmpty() ? "" : t.constData(), static_cast<int>(t.size()), SQLITE_STATIC);
        if (c.foldAt) {
            const QByteArray& k = ready[i]->folded;
            sqlite3_bind_blob(m_insert, c.foldAt, k.isEmpty() ? "" : k.constData(), static_cast<int>(k.size()), SQLITE_STATIC);
        }
    }
    const int rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    if (rc != SQLITE_DONE) {
        m_table.failed();
        return Status::Error;
    }
    return Status::Ok;
}

bool BulkWrite::commit()
{
    if (!m_started || m_done) return false;
    // Set before the work: the fill is over whatever comes of it, and the destructor must not roll
    // back once more.
    m_done = true;
    // The insert stays with the table for later adds: it keeps no pointer into this fill's texts.
    sqlite3_clear_bindings(m_insert);
    FileHandle* h = m_table.m_handle;
    QString err;
    bool ok = true;
    // Made in the same transaction as the rows. When one cannot be made, the rest are skipped, and
    // the rollback below takes the new rows out and brings the old indexes back.
    for (const auto& k : m_table.decl().keys) ok = ok && h->exec(indexSql(m_table.decl(), k), &err);
    ok = ok && h->commit(&err);
    if (!ok) {
        m_table.m_lastError = err;
        h->rollback();
    }
    return ok;
}

namespace {
// The next number into the buffer as its field stores it; false when the field cannot hold it.
bool putNumber(const FieldDecl& f, void* buffer, int64_t n)
{
    char* at = static_cast<char*>(buffer) + f.offset;
    auto put = [&](auto typed) {
        using T = decltype(typed);
        // Tested before the cast: 256 is refused for a Byte, not stored as 0.
        if (n < int64_t(std::numeric_limits<T>::min()) || n > int64_t(std::numeric_limits<T>::max())) return false;
        *reinterpret_cast<T*>(at) = static_cast<T>(n);
        return true;
    };
    switch (f.type) {
    case FieldType::Byte: return put(uint8_t());
    case FieldType::Short: return put(int16_t());
    case FieldType::Long: return put(int32_t());
    case FieldType::ULong: return put(uint32_t());
    case FieldType::Real:
        // From 9007199254740992 on, doubles skip whole numbers: 9007199254740993 would be stored
        // as the number before it, which has been given out already.
        if (n > (int64_t(1) << 53) || n < -(int64_t(1) << 53)) return false;   // past what a double holds exactly
        *reinterpret_cast<double*>(at) = double(n);
        return true;
    case FieldType::Decimal: {
        const Decimal d = Decimal::fromInt(n);
        *reinterpret_cast<Decimal*>(at) = d;
        // numberFits() reads the value from the buffer, so it is written there before the test.
        return numberFits(f, buffer);
    }
    default: return false;
    }
}
} // namespace

// Adds the buffer with the next number in the first field of the auto number key: the last one in
// the file plus 1. The last number is read and the new one inserted in one transaction, so that no
// other program can take it in between. The lookup checks of add() are not run here.
Status Table::addNumbered()
{
    if (!ensureOpen()) return Status::NotOpen;
    const int key = m_decl->autoNumberKey();
    if (key < 0 || !m_handle) return Status::Error;
    if (!validate()) return Status::Invalid;
    if (refuseDamaged()) return Status::Damaged;
    if (m_handle->readOnly()) {
        m_lastError = QStringLiteral("the file is open read-only");
        return Status::ReadOnly;
    }
    const FieldDecl& f = m_decl->fields[size_t(m_decl->keys[size_t(key)].components.front().field)];
    const bool own = !m_handle->inTransaction();
    QString err;
    if (own && !m_handle->begin(m_session.options().transactionWaitMs, &err)) {
        m_lastError = err;
        return Status::Busy;
    }
    sqlite3* db = m_handle->db();
    int64_t last = 0;
    // In a caller's transaction the last number is remembered from one add to the next, which
    // saves a query for each row. It holds only in the same transaction and while the connection's
    // total of changed rows is what it was after that insert; any other insert, update or delete
    // moves the total, and the number is read anew.
    if (!own && m_numberCache.transaction == m_handle->transactionSerial() && m_numberCache.changes == sqlite3_total_changes64(db)) {
        last = m_numberCache.last;
    } else {
        sqlite3_stmt* st = statement(Sql::Last, key);
        if (!st) {
            failed();
            if (own) m_handle->rollback();
            return Status::Error;
        }
        const int rc = sqlite3_step(st);
        // An empty table gives no row and leaves 0, so its first record gets number 1.
        if (rc == SQLITE_ROW) last = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            failed();
            if (own) m_handle->rollback();
            return Status::Error;
        }
    }
    if (!f.isText() && f.type != FieldType::Real && !integerFits(f, last)) {
        // Written by another tool past what the field holds: not a number to count on from.
        if (own) m_handle->rollback();
        m_lastError = QStringLiteral("Datoteka %1: poslednji broj u ključu %2 je %3, a polje %4 prima brojeve %5. "
                                     "Taj zapis se mora ispraviti drugim alatom. Novi zapis nije dodat.")
                          .arg(label(), m_decl->keyLabel(key))
                          .arg(last)
                          .arg(m_decl->prefix + QLatin1Char(':') + f.label, fieldRange(f));
        ErrorManager::instance().message(QStringLiteral("Broj van opsega polja"), m_lastError);
        return Status::Invalid;
    }
    // For a Byte field whose last number is 255, the next would be 256, which does not fit.
    if (!putNumber(f, m_buffer, last + 1)) {
        // Every later try would read the same last number: no retry helps, and nothing is damaged.
        if (own) m_handle->rollback();
        m_lastError = QStringLiteral("Brojevi u datoteci %1 su potrošeni: poslednji broj u ključu %2 je %3, a to je najveći "
                                     "broj koji polje %4 može da primi. Novi zapis nije dodat.")
                          .arg(label(), m_decl->keyLabel(key))
                          .arg(last)
                          .arg(m_decl->prefix + QLatin1Char(':') + f.label);
        ErrorManager::instance().message(QStringLiteral("Brojevi su potrošeni"), m_lastError);
        return Status::Invalid;
    }
    sqlite3_stmt* st = statement(Sql::Insert);
    if (!st) {
        failed();
        if (own) m_handle->rollback();
        return Status::Error;
    }
    bindRow(st, *m_decl, m_buffer);
    const int irc = sqlite3_step(st);
    sqlite3_reset(st);
    if (irc != SQLITE_DONE) {
        // The insert failed, so the next add reads the last number from the file.
        m_numberCache = NumberCache();
        failed();
        // The code and the message are read before the rollback, which would replace them.
        const bool unique = isUniqueViolation(sqlite3_extended_errcode(db));
        const bool numberTaken = unique && namesKey(QString::fromUtf8(sqlite3_errmsg(db)), *m_decl, key);
        if (own) m_handle->rollback();
        if (numberTaken) {
            // The number follows the key's last entry, read under this same write lock: no row can
            // hold it unless the key's entries contradict the rows. That is damage, not a busy file:
            // every further try would fail the same way, and other writes would build on the bad key.
            noteDamage(m_handle->path(), QStringLiteral("the key %1 is damaged: number %2 follows its last entry, yet the key "
                                                        "holds it already (%3)")
                                             .arg(m_decl->keyLabel(key))
                                             .arg(last + 1)
                                             .arg(m_lastError));
            // The note just made lets this refuse: it tells the operator and sets m_lastError.
            refuseDamaged();
            return Status::Damaged;
        }
        // Another unique key has the value already, so the caller's data is the cause and not the
        // number.
        return unique ? Status::Duplicate : Status::Error;
    }
    const int64_t rowid = sqlite3_last_insert_rowid(db);
    // Taken after the insert, so the total includes it. Kept only inside a caller's transaction:
    // one begun here ends now, and other programs may add numbers after it.
    if (!own) m_numberCache = NumberCache{m_handle->transactionSerial(), sqlite3_total_changes64(db), last + 1};
    if (own && !m_handle->commit(&err)) {
        m_lastError = err;
        return Status::Error;
    }
    m_position = rowid;
    return Status::Ok;
}

// Saves the buffer over the current record without comparing the stored one with what the caller
// had read; putIfUnchanged() does that.
Status Table::put()
{
    return writeChecked(nullptr, nullptr);
}

// Here loaded is the record as the caller read it. If the file holds different values by now,
// nothing is written, the answer is Changed, and stored, when given, receives the file's record.
Status Table::putIfUnchanged(const void* loaded, void* stored)
{
    return writeChecked(loaded, stored);
}

// Saves the buffer over the record at m_position. It reads the stored record, compares it with
// loaded, runs the lookup checks, applies the change rules to the children and only then updates
// the row. All this is one transaction, so the children's links and the parent's row are saved
// together.
Status Table::writeChecked(const void* loaded, void* stored)
{
    if (!ensureOpen()) return Status::NotOpen;
    if (!m_handle) return Status::Error;
    // Position 0 stands for no current record, as close() and a deletion leave it.
    if (m_position == 0) {
        m_lastError = QStringLiteral("no current record");
        return Status::NotFound;
    }
    if (!validate()) return Status::Invalid;
    // The children's files are asked about as well, because a changed linking value may be written
    // into them.
    if (refuseDamaged(ruleFiles())) return Status::Damaged;
    if (m_handle->readOnly()) {
        m_lastError = QStringLiteral("the file is open read-only");
        report(5);
        return Status::ReadOnly;
    }
    const bool own = !m_handle->inTransaction();
    QString err;
    if (own && !m_handle->begin(m_session.options().transactionWaitMs, &err, ruleFiles())) {
        m_lastError = err;
        report(27);
        return Status::Busy;
    }
    auto abort = [&](Status s) {
        if (own) m_handle->rollback();
        return s;
    };
    // The stored record: linking values are compared with what is in the file, not with what
    // the window had read earlier.
    Buffer old(*m_decl);
    {
        sqlite3_stmt* st = statement(Sql::Old);
        if (!st) {
            failed();
            return abort(Status::Error);
        }
        sqlite3_bind_int64(st, 1, m_position);
        const int rc = sqlite3_step(st);
        // Read into the scratch record, since the table's buffer holds the values to be saved.
        if (rc == SQLITE_ROW && refuseUnfit(st, 0, m_position, old.p)) {
            report(1);
            return abort(Status::Error);
        }
        sqlite3_reset(st);
        if (rc != SQLITE_ROW) {
            m_lastError = rc == SQLITE_DONE ? QStringLiteral("the record was deleted by another user") : m_handle->errorText();
            report(1);
            return abort(rc == SQLITE_DONE ? Status::NotFound : Status::Error);
        }
    }
    // Another program saved the record after the caller read it: writing the caller's copy back
    // would undo that save without a word.
    if (loaded && !differingFields(old.p, loaded).empty()) {
        if (stored) m_decl->copy(stored, old.p);
        m_lastError = QStringLiteral("the record was changed by another user");
        return abort(Status::Changed);
    }
    const Status c = runChecks(false, 0);
    if (c != Status::Ok) return abort(c);

    if (const Dictionary* dict = m_session.dictionary()) {
        for (const Relation* r : dict->asParent(*m_decl)) {
            if (r->onChange == Rule::None) continue;
            // One changed link is enough. If none has changed, the children still match their
            // parent and are not looked at.
            bool changed = false;
            for (const auto& [pf, cf] : r->links)
                if (compareField(m_decl->fields[size_t(pf)], old.p, m_buffer) != 0) changed = true;
            if (!changed) continue;
            const QString alias = m_handle->attach(*r->child, m_session.resolve(r->child->fileName), &err);
            if (alias.isEmpty()) {
                m_lastError = err;
                return abort(Status::Error);
            }
            QStringList where;
            // The condition takes parameters 1 to the number of links, and both branches bind the
            // old linking values there, as that is what the children hold.
            int n = 0;
            for (const auto& [pf, cf] : r->links)
                where << keyColumn(r->child->fields[size_t(cf)]) + QStringLiteral(" = ?%1").arg(++n);
            if (r->onChange == Rule::Restrict) {
                sqlite3_stmt* st = m_handle->prepare(
                    QStringLiteral("SELECT 1 FROM %1.data WHERE %2 LIMIT 1").arg(alias, where.join(QStringLiteral(" AND "))));
                n = 0;
                for (const auto& [pf, cf] : r->links)
                    bindKey(st, ++n, m_decl->fields[size_t(pf)], old.p, r->child->fields[size_t(cf)].folded);
                const int rc = sqlite3_step(st);
                sqlite3_reset(st);
                if (rc == SQLITE_ROW) {
                    // The linking fields in the buffer go back to their stored values; the
                    // caller's other changes stay, so they can be saved without this one.
                    for (const auto& [pf, cf] : r->links) copyField(m_decl->fields[size_t(pf)], m_buffer, old.p);
                    MessageParams p;
                    p.file = r->child->label();
                    ErrorManager::instance().notify(37, p, &m_session.procedures());
                    return abort(Status::Restricted);
                }
            } else {
                QStringList set;
                // The new values are numbered on from those of the condition. With two links, the
                // second of them folded, the old values take 1 and 2, the new ones 3 and 4, and
                // the folded copy 5.
                n = static_cast<int>(r->links.size());
                for (const auto& [pf, cf] : r->links) {
                    const FieldDecl& c = r->child->fields[size_t(cf)];
                    set << quoteIdent(c.label) + QStringLiteral(" = ?%1").arg(++n);
                    // The folded copy has to change with its text, or key searches in the child
                    // would still find the old value.
                    if (c.folded) set << foldColumn(c) + QStringLiteral(" = ?%1").arg(++n);
                }
                sqlite3_stmt* st = m_handle->prepare(QStringLiteral("UPDATE %1.data SET %2 WHERE %3")
                                                         .arg(alias, set.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))));
                // The count starts again and runs in the order in which the numbers were given out
                // above; the two must be changed together.
                n = 0;
                for (const auto& [pf, cf] : r->links)
                    bindKey(st, ++n, m_decl->fields[size_t(pf)], old.p, r->child->fields[size_t(cf)].folded);
                for (const auto& [pf, cf] : r->links) {
                    bindField(st, ++n, m_decl->fields[size_t(pf)], m_buffer);
                    if (r->child->fields[size_t(cf)].folded) bindKey(st, ++n, m_decl->fields[size_t(pf)], m_buffer, true);
                }
                const int rc = sqlite3_step(st);
                sqlite3_reset(st);
                if (rc != SQLITE_DONE) {
                    m_lastError = m_handle->errorText();
                    report(5);
                    return abort(Status::Error);
                }
            }
        }
    }

    sqlite3_stmt* st = statement(Sql::Update);
    if (!st) {
        failed();
        return abort(Status::Error);
    }
    // bindRecord() returns the number of the last parameter it bound; the rowid follows it, as in
    // the text from buildSql().
    sqlite3_bind_int64(st, bindRecord(st, *m_decl, m_buffer) + 1, m_position);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        failed();
        if (isUniqueViolation(sqlite3_extended_errcode(m_handle->db()))) {
            QString keyLabel;
            // Looks for the key whose value another record holds. This record is in the table
            // itself and could be found under its own key, so its rowid is left out of the search.
            for (size_t k = 0; k < m_decl->keys.size() && keyLabel.isEmpty(); ++k) {
                if (!m_decl->keys[k].unique()) continue;
                QStringList w;
                for (size_t i = 0; i < m_decl->keys[k].components.size(); ++i)
                    w << keyColumn(m_decl->fields[size_t(m_decl->keys[k].components[i].field)]) +
                             QStringLiteral(" = ?%1").arg(i + 1);
                sqlite3_stmt* q = m_handle->prepare(QStringLiteral("SELECT 1 FROM data WHERE %1 AND rowid <> ?%2 LIMIT 1")
                                                        .arg(w.join(QStringLiteral(" AND ")))
                                                        .arg(m_decl->keys[k].components.size() + 1));
                for (size_t i = 0; i < m_decl->keys[k].components.size(); ++i)
                    bindKey(q, static_cast<int>(i) + 1, m_decl->fields[size_t(m_decl->keys[k].components[i].field)], m_buffer);
                sqlite3_bind_int64(q, static_cast<int>(m_decl->keys[k].components.size()) + 1, m_position);
                if (sqlite3_step(q) == SQLITE_ROW) keyLabel = m_decl->keyLabel(static_cast<int>(k));
                sqlite3_reset(q);
            }
            report(15, QString(), keyLabel);
            return abort(Status::Duplicate);
        }
        report(5);
        return abort(Status::Error);
    }
    if (own && !m_handle->commit(&err)) {
        m_lastError = err;
        report(5);
        return Status::Error;
    }
    return Status::Ok;
}

Status Table::erase()
{
    return eraseWith(nullptr, nullptr);
}

// Puts the archive's buffer into the archive file and deletes the current record, both in one
// transaction. fromStored receives the record as the file holds it and can fill the archive's
// buffer from it. nextKey is called when the archive has the key already; it must put another into
// that buffer, or return false to give up.
Status Table::eraseArchived(Table& archive, const std::function<bool()>& nextKey,
                            const std::function<void(const void*)>& fromStored)
{
    return eraseWith(&archive, &nextKey, fromStored ? &fromStored : nullptr);
}

// Deletes the record at m_position once the Restrict rules let it go, after adding the archive's
// row when there is an archive. Without one, nothing is copied and the two functions play no part.
Status Table::eraseWith(Table* archive, const std::function<bool()>* nextKey, const std::function<void(const void*)>* fromStored)
{
    if (!ensureOpen()) return Status::NotOpen;
    if (!m_handle) return Status::Error;
    if (m_position == 0) {
        m_lastError = QStringLiteral("no current record");
        return Status::NotFound;
    }
    // The archive is written too, so its file is asked about along with the children's.
    if (refuseDamaged(archive ? ruleFiles() << archive->path() : ruleFiles())) return Status::Damaged;
    if (m_handle->readOnly()) {
        m_lastError = QStringLiteral("the file is open read-only");
        return Status::ReadOnly;
    }
    // The archive's file is attached before the transaction (a transaction cannot attach) and
    // locked for writing with this file, so both commit together.
    QString archiveAlias;
    QStringList writes = ruleFiles();
    if (archive) {
        // A common commit needs both files on one SQLite connection. An enciphered file is worked
        // on as a copy in memory, and a table of another driver is no SQLite file.
        if (m_handle->encrypted() || archive->decl().driver != Driver::Native) {
            m_lastError = QStringLiteral("the archive cannot be written with this file");
            return Status::Error;
        }
        // Tested before the lock is taken, so a bad archive record makes nobody wait. fromStored
        // may change the buffer later, hence the second test below.
        if (!validateBuffer(archive->decl(), archive->buffer()).isEmpty()) {
            archive->validate();
            return Status::Invalid;
        }
        const QString archivePath = archive->path();
        archiveAlias = m_handle->attach(archive->decl(), archivePath, &m_lastError);
        if (archiveAlias.isEmpty()) {
            report(1);
            return Status::Error;
        }
        // Asked by alias, since the connection may be able to write its main file and still have
        // this one read-only.
        if (sqlite3_db_readonly(m_handle->db(), archiveAlias.toUtf8().constData()) == 1) {
            m_lastError = QStringLiteral("%1: the file is open read-only").arg(archive->label());
            return Status::ReadOnly;
        }
        writes << archivePath;
    }
    const bool own = !m_handle->inTransaction();
    QString err;
    if (own && !m_handle->begin(m_session.options().transactionWaitMs, &err, writes)) {
        m_lastError = err;
        report(27);
        return Status::Busy;
    }
    auto abort = [&](Status s) {
        if (own) m_handle->rollback();
        return s;
    };
    // Children are looked for by the stored linking values, as the caller may have changed those
    // in the buffer.
    Buffer old(*m_decl);
    {
        sqlite3_stmt* st = statement(Sql::Old);
        sqlite3_bind_int64(st, 1, m_position);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW && refuseUnfit(st, 0, m_position, old.p)) return abort(Status::Error);
        sqlite3_reset(st);
        if (rc != SQLITE_ROW) {
            failed();
            return abort(rc == SQLITE_DONE ? Status::NotFound : Status::Error);
        }
    }
    // Called inside the transaction, so the archive copy can be made from the very record that is
    // deleted and not from an earlier reading.
    if (archive && fromStored) {
        (*fromStored)(old.p);
        if (!validateBuffer(archive->decl(), archive->buffer()).isEmpty()) {
            archive->validate();
            return abort(Status::Invalid);
        }
    }
    if (const Dictionary* dict = m_session.dictionary()) {
        for (const Relation* r : dict->asParent(*m_decl)) {
            // A single child row with the stored linking values is enough to stop the deletion.
            if (r->onDelete != Rule::Restrict) continue;
            const QString alias = m_handle->attach(*r->child, m_session.resolve(r->child->fileName), &err);
            if (alias.isEmpty()) {
                m_lastError = err;
                return abort(Status::Error);
            }
            QStringList where;
            int n = 0;
            for (const auto& [pf, cf] : r->links)
                where << keyColumn(r->child->fields[size_t(cf)]) + QStringLiteral(" = ?%1").arg(++n);
            sqlite3_stmt* st = m_handle->prepare(
                QStringLiteral("SELECT 1 FROM %1.data WHERE %2 LIMIT 1").arg(alias, where.join(QStringLiteral(" AND "))));
            n = 0;
            for (const auto& [pf, cf] : r->links)
                bindKey(st, ++n, m_decl->fields[size_t(pf)], old.p, r->child->fields[size_t(cf)].folded);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc == SQLITE_ROW) {
                MessageParams p;
                p.file = r->child->label();
                ErrorManager::instance().notify(36, p, &m_session.procedures());
                return abort(Status::Restricted);
            }
        }
    }
    // Only after the rules have let the deletion through, so a refused one never asks nextKey for
    // a key.
    if (archive) {
        const QStringList cols = recordColumns(archive->decl());
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?%1").arg(i + 1);
        sqlite3_stmt* ins = m_handle->prepare(QStringLiteral("INSERT INTO %1.data(%2) VALUES(%3)")
                                                  .arg(archiveAlias, cols.join(QStringLiteral(", ")), marks.join(QLatin1Char(','))));
        if (!ins) {
            m_lastError = m_handle->errorText();
            return abort(Status::Error);
        }
        // Repeats until the row is in. A taken key undoes only that one insert and the transaction
        // goes on, so nextKey can supply another key and the changed buffer is bound afresh. Any
        // other error, or no further key, ends the whole deletion.
        for (;;) {
            bindRecord(ins, archive->decl(), archive->buffer());
            const int rc = sqlite3_step(ins);
            const bool duplicate = rc != SQLITE_DONE && isUniqueViolation(sqlite3_extended_errcode(m_handle->db()));
            sqlite3_reset(ins);
            sqlite3_clear_bindings(ins);
            if (rc == SQLITE_DONE) break;
            m_lastError = m_handle->errorText();
            if (duplicate && nextKey && *nextKey && (*nextKey)()) {
                if (!validateBuffer(archive->decl(), archive->buffer()).isEmpty()) return abort(Status::Invalid);
                continue;
            }
            return abort(duplicate ? Status::Duplicate : Status::Error);
        }
    }
    sqlite3_stmt* st = m_handle->prepare(QStringLiteral("DELETE FROM data WHERE rowid = ?1"));
    sqlite3_bind_int64(st, 1, m_position);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        failed();
        return abort(Status::Error);
    }
    if (own && !m_handle->commit(&err)) {
        m_lastError = err;
        return Status::Error;
    }
    // The row is gone, so a second erase() or a put() finds no current record. The buffer keeps
    // its values.
    m_position = 0;
    return Status::Ok;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Table& t, int waitMs)
{
    if (!t.ensureOpen() || !t.m_handle) return;
    m_handle = t.m_handle;
    // The children's files are locked from the start, as a put() or erase() within this
    // transaction begins none of its own and could not add them later. A negative waitMs takes the
    // session's wait.
    m_started = m_handle->begin(waitMs < 0 ? t.session().options().transactionWaitMs : waitMs, nullptr, t.ruleFiles());
}

Transaction::~Transaction()
{
    // Leaving the scope without commit() or rollback() undoes the writes, so an early return needs
    // nothing more.
    if (m_started && !m_done) m_handle->rollback();
}

bool Transaction::commit()
{
    if (!m_started || m_done) return false;
    // The first ending counts: after it another commit() answers false, and rollback() and the
    // destructor do nothing.
    m_done = true;
    return m_handle->commit();
}

void Transaction::rollback()
{
    if (!m_started || m_done) return;
    m_done = true;
    m_handle->rollback();
}

// ---------------------------------------------------------------- Session

Session::Session(const QString& folder, const Dictionary* dictionary) : m_folder(folder), m_dictionary(dictionary)
{
    // SQLite counts every allocation under one process-wide mutex unless told not to; nothing
    // here reads those counts, and a build allocates for every row it writes. Only possible before
    // SQLite starts: when something else started it first, the call is refused and nothing changes.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    installFileLayer();
}

Session::~Session()
{
    // The order matters: the tables give their handles back while m_files still owns them, and the
    // tables go before the handles.
    closeAll();
    m_tables.clear();
    m_files.clear();
}

// Makes the Table at the first request and returns the same one afterwards. Each is allocated on
// its own, so the reference stays good when the list grows.
Table& Session::table(const TableDeclPtr& decl)
{
    if (Table* t = find(*decl)) return *t;
    m_tables.push_back(std::make_unique<Table>(*this, decl));
    return *m_tables.back();
}

Table* Session::find(const TableDecl& decl)
{
    // Compared by address: two declarations of the same name are two tables, each with its own
    // buffer.
    for (auto& t : m_tables)
        if (&t->decl() == &decl) return t.get();
    return nullptr;
}

// Finds only tables already made through table(), in any letter case; null for one not asked for
// yet.
Table* Session::findByName(const QString& name)
{
    for (auto& t : m_tables)
        if (t->decl().name.compare(name, Qt::CaseInsensitive) == 0) return t.get();
    return nullptr;
}

void Session::closeAll()
{
    for (auto& t : m_tables)
        while (t->isOpen()) t->close();
}

// Turns a declared name into a full path. With the name kupci it looks for kupci.TPS in the
// session's folder, then for the same name in other letter case, such as KUPCI.TPS. If neither
// exists, it gives the path the file would have.
QString Session::resolve(const QString& fileName) const
{
    QString name = fileName.trimmed();
    // Only a name without a suffix gets one; any other ending is kept.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TPS");
    QFileInfo fi(name);
    if (!fi.isAbsolute()) fi = QFileInfo(QDir(m_folder).filePath(name));
    if (fi.exists()) return fi.absoluteFilePath();
    // The same name in another letter case.
    const QDir dir = fi.absoluteDir();
    const QString want = fi.fileName();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(want, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    }
    return fi.absoluteFilePath();
}

// Gives the one handle the session keeps for a path and counts its users; the first call opens it.
// If that fails, the answer is null and nothing is kept, so a later call tries again.
FileHandle* Session::acquire(Table& t, const QString& path, bool handOver, bool* handedOver)
{
    auto it = m_files.find(path);
    if (it != m_files.end()) {
        ++it->second->refs;
        return it->second.get();
    }
    auto h = std::make_unique<FileHandle>(*this, path);
    if (!h->open(t, handOver, handedOver)) return nullptr;
    h->refs = 1;
    // The map owns the handle from here on; the plain pointer is good until the last release()
    // erases the entry.
    FileHandle* raw = h.get();
    m_files.emplace(path, std::move(h));
    return raw;
}

// The last user's release destroys the handle. It is searched for by address, because the table's
// file name may have been set anew since it was opened.
void Session::release(FileHandle* h)
{
    if (!h || --h->refs > 0) return;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->second.get() == h) {
            m_files.erase(it);
            return;
        }
    }
}

// Picks a random name that is free in the folder: prefix W with three digits and an empty suffix
// gives W007 for the number 7. After 100 taken names it gives up with an empty string. The file
// itself is not made here.
QString freshFileName(const QString& folder, const QString& prefix, const QString& suffix, int randomDigits)
{
    const QDir dir(folder);
    int limit = 1;
    // Three digits give a limit of 1000, so the numbers run from 0 to 999. The limit is an int,
    // which allows nine digits at most.
    for (int i = 0; i < randomDigits; ++i) limit *= 10;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix +
                             QString::number(QRandomGenerator::global()->bounded(limit)).rightJustified(randomDigits, QLatin1Char('0')) +
                             suffix;
        const QString path = dir.filePath(name);
        // Looked for with the added suffix as well, since Session::resolve() appends it to a name
        // that has none.
        if (!QFile::exists(path) && !QFile::exists(path + QStringLiteral(".TPS"))) return path;
    }
    return QString();
}

} // namespace odv::store
