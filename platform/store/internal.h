#pragma once
// Inside the table layer: connections, statements and values. Nothing outside platform/store
// includes this file.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include <QElapsedTimer>
#include <QString>
#include <sqlite3.h>

#include "platform/store/decl.h"
#include "platform/store/fold.h"
#include "platform/store/store.h"
#include "platform/store/writerturn.h"

namespace odv::store {

QString quoteIdent(const QString& s);
// SQL column type and default of a field.
QString columnSql(const FieldDecl& f);
// CREATE statements of a file for a declaration (layout table, data table, indexes, layout rows).
QStringList schemaSql(const TableDecl& d);
QString indexName(const KeyDecl& k);
QString indexSql(const TableDecl& d, const KeyDecl& k);   // CREATE [UNIQUE] INDEX of one key
// The test hook between two pages of a cursor (setBetweenPages in store.h).
void betweenPages(Table& t);
// The test hook of the keys an open makes again (setKeysHook in store.h).
void keysHook(const QString& path, KeysAt at);

// Key texts: the column of a folded copy (foldText, store.h), and the column a key component
// compares (the copy for a text field).
QString foldColumn(const FieldDecl& f);
QString keyColumn(const FieldDecl& f);

// Values of the buffer.
void bindField(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer);
// A value as its key compares it (the folded copy of a key text).
void bindKey(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer);
// A value of field `f` compared with a column of another table: folded when that column is.
void bindKey(sqlite3_stmt* st, int idx, const FieldDecl& f, const void* buffer, bool fold);
// Every column of a record, fields then folded copies, as recordColumns() lists them; returns the
// last parameter bound.
int bindRecord(sqlite3_stmt* st, const TableDecl& d, const void* buffer);
QStringList recordColumns(const TableDecl& d);
// False (the field left as it was) when the stored value does not fit the field: a whole number
// past its range, or a value that is no whole number where one belongs.
bool readField(sqlite3_stmt* st, int col, const FieldDecl& f, void* buffer);
// For a whole-number or decimal field: whether a stored value (in units) fits it.
bool integerFits(const FieldDecl& f, int64_t v);
// "od ... do ..." of a whole-number or decimal field.
QString fieldRange(const FieldDecl& f);
// The operator's words for a stored value that does not fit field `f` (column `col` of `st`).
QString unfitText(const TableDecl& d, const FieldDecl& f, sqlite3_stmt* st, int col);
// The record at `rowid` of the file, named by the values its primary key holds, for a message.
QString recordName(FileHandle& h, const TableDecl& d, int64_t rowid);
// A stored text (UTF-8, n bytes) into `s`, reusing its storage when it has room.
void decodeText(const unsigned char* p, int n, QString& s);
// Empty when the buffer's values fit their fields; otherwise the operator's message.
QString validateBuffer(const TableDecl& d, const void* buffer);
// The same for one field of the buffer.
QString validateField(const TableDecl& d, const FieldDecl& f, const void* buffer);
// For a field that is not a text: true when its value fits (validateField() then says nothing).
bool numberFits(const FieldDecl& f, const void* buffer);
// A text as bindField() stores it: UTF-8, without trailing blanks.
QByteArray storedText(const QString& s);
// The value of a field as text (for messages).
QString fieldText(const FieldDecl& f, const void* buffer);

// The file layer under every connection (filelayer.cpp): installed once, before the first open.
void installFileLayer();
// The errno of the last failed file operation on this thread that the layer answered with `rc`
// (SQLITE_IOERR_...), 0 when none.
int lastFileError(int rc);
// Why the last file SQLite opened on this thread, a journal or super-journal, was refused (something
// other than a regular file at its name), naming it, for the operator; empty when that open was of
// another file or went through.
QString journalRefusalText();
// For tests: the layer goes over `below` (a layer that fails what a test chooses, itself over
// SQLite's own) from the next open on, so that what it fails is met as the system's failures are.
void placeFileLayerOver(sqlite3_vfs* below);

// What a session that may not write says of a file another program left in the middle of a change.
QString unfinishedChangeText(const QString& path);

// %ErrorText of a file that cannot be read: damaged, or an input/output error.
QString damageText(int rc, const QString& driverText);
// A read, write or lock that the system refused (SQLITE_IOERR, SQLITE_FULL): not damage.
bool isIoErrorCode(int rc);
// Such a failure in the operator's words: what could not be done, and why (from the system's errno).
QString ioErrorText(int rc, int sysErrno, const QString& driverText);

// This program's own note of a damaged file (damageKnown() in store.h also sees other programs' marks).
bool damageNotedHere(const QString& path);
// Takes the lock of a work file for this program (see store.h); false when another program holds it.
bool claimWorkFile(const QString& path, QString* error);
bool isDamageCode(int rc);
// The key sums that compare keys with their rows (odv_keysum), on a connection.
void registerKeySum(sqlite3* db);
// A whole check run by a worker found `path` damaged and left `mark`: the next open of it in this
// program takes that for its own check (once), instead of checking a large file again.
void noteCheckedWhole(const QString& path, const QByteArray& mark);
bool takeCheckedWhole(const QString& path, const QByteArray& mark);
// What a program ended by a kill may leave beside a table file. Marks that clearDamage() had taken
// aside go back under the mark's name (a newer mark is never lost; the next whole check decides).
void restoreMarksTakenAside(const QString& tableFile);
// SQLite's super-journals of the file's multi-file transactions ("<file>-mj...") that no journal
// in the folder names: called while this connection holds the file's write lock, so no
// transaction that writes one is running.
void removeStaleSuperJournals(const QString& tableFile);
// The super-journal a rollback journal names (its full path), empty when it names none.
QString superJournalNamed(const QString& journal);
// Every piece a killed program left beside the table file (leftovers.cpp): the journals of its
// transaction over several files and their super-journal, a file a create was making. Called, as
// removeStaleSuperJournals(), while this connection holds the file's write lock.
void removeLeftovers(const QString& tableFile);

// One open table file in one session: a connection, with the files its rules reach attached.
class FileHandle {
public:
    // The byte of a table file every program holds a read lock on while it has the file open
    // (scripts/repair-table takes it for writing before it replaces the file).
    static constexpr long long kInUseByte = 0x7FFF0000;

    FileHandle(Session& s, const QString& path);
    ~FileHandle();

    // Opens (creating a missing file) and checks the layout against `decl`. Shows the messages
    // of a failed open; false when the file could not be opened. With handOver, an open that finds
    // long work to do (keys to make again, a large file's thorough check) stops short of it, says
    // nothing and sets *handedOver (see Table::openOrHandOver()).
    bool open(const Table& t, bool handOver = false, bool* handedOver = nullptr);
    void close();

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }
    bool readOnly() const { return m_readOnly; }
    int refs = 0;

    sqlite3_stmt* prepare(const QString& sql);
    bool exec(const QString& sql, QString* error = nullptr);
    // The last error; an input/output error in the operator's words, with the reason from
    // `sysErrno` when SQLite kept none (-1: errno as it stands).
    QString errorText(int sysErrno = -1) const;

    // A statement met what SQLite takes for damage: true when the file is damaged indeed. A read
    // the system failed never gets here (the file layer says it as the read error it is); what
    // SQLite found wrong in bytes it read is read again, where the file is small enough, by a check
    // of the whole file. One that then reads clean was not the file's fault: `said` (when the
    // answer is false) tells the operator what happened instead.
    bool confirmDamage(QString* said);

    // The schema name under which `path` is reached from this connection ("main" for itself).
    // Creates the file with `decl`'s layout when it is missing. Empty on failure.
    QString attach(const TableDecl& decl, const QString& path, QString* error = nullptr);
    bool attached(const QString& path) const;

    // Write transactions waiting at most waitMs to start: the file itself and the attached files
    // named by path in alsoWrite are locked for writing; other attached files are locked only
    // for reading, and only when the transaction reads them.
    bool begin(int waitMs, QString* error = nullptr, const QStringList& alsoWrite = {});
    bool commit(QString* error = nullptr);
    void rollback();
    bool inTransaction() const;
    // Changes whenever a transaction begins or ends here: a value kept for one transaction is known
    // stale in any other.
    uint64_t transactionSerial() const { return m_transactionSerial; }

    // SQLite's own page cache size, which a work table keeps except while a transaction that keeps
    // its indexes up to date writes it (see begin()).
    static const QString kDefaultCache;

    // Enciphered files live in memory and are written back after every commit.
    bool encrypted() const { return !m_password.isEmpty(); }
    bool refresh();      // reloads an enciphered file another program has changed
    bool save(QString* error = nullptr);

private:
    bool openNative(const Table& t, bool handOver, bool* handedOver);
    bool openEncrypted(const Table& t);
    // IoError: the system failed a read or lock (perhaps for a moment). Unfinished: a change left
    // by another program that this connection may not undo (no write access).
    enum class LayoutCheck { Ok, Differs, Damaged, Busy, IoError, Unfinished };
    LayoutCheck checkLayout(const TableDecl& d, QString* detail);
    // What the open makes again of the keys: keys the file lacks (create), keys made otherwise than
    // declared (redo: dropped and made), keys whose entries contradict their rows (reindex), keys
    // whose own pages are damaged (damagedPages: taken out of the schema and made anew), and pages
    // that no tree holds any more (leaked: a fresh copy of the file leaves them out). By index name.
    struct KeyPlan {
        std::set<QString> create;
        std::set<QString> redo;
        std::set<QString> reindex;
        std::set<QString> damagedPages;
        bool leaked = false;
        // The file as it was before the plan was made (PRAGMA data_version): a rebuild that then
        // finds it changed checks again under its lock, whenever the change came.
        int64_t checkedAt = -1;
    };
    int64_t dataVersion();
    // A small file is checked whole when it opens (see Session in store.h): every page, and every
    // key against its rows; one whose damage is known thoroughly (integrity_check), whatever its
    // size. Unknown: another program held the file meanwhile, or the system failed a read.
    // KeysOnly: the rows are whole, only keys are wrong (the plan says which). Leaked: only pages
    // that no tree holds.
    enum class Check { Clean, Damaged, KeysOnly, Leaked, Unknown };
    Check wholeCheck(const TableDecl& d, bool thorough, KeyPlan* plan, QString* detail);
    // Sorts a thorough check's lines into the plan: which keys they name, and whose pages they
    // name (a page of the rows is damage no rebuild mends).
    Check classify(const TableDecl& d, const QStringList& answer, KeyPlan* plan, QString* detail);
    int integrity(QStringList* answer);
    // Declared keys that the file lacks or holds otherwise made.
    // SQLITE_DONE once the file's keys were read; else the error that stopped the reading.
    int keysMissing(const TableDecl& d, KeyPlan* plan);
    // Every key compared with its rows by sums over both; false (with the keys) when one differs.
    bool keysAgree(const TableDecl& d, KeyPlan* plan);
    // Makes the keys of the plan again under the write lock, checks the file and commits. NotNow:
    // the write lock could not be had (another program); nothing changed. Failed: the keys could
    // not be made (the error names the key and why); nothing changed.
    enum class Rebuild { Done, Failed, NotNow };
    Rebuild mendKeys(const TableDecl& d, KeyPlan& plan, QString* error);
    // Progress of the long work of an open, when a worker runs it (StoreOptions::longWork).
    void followSteps(int64_t units, int64_t stepsPerUnit);
    void followCheck(const TableDecl& d);
    void stopFollowingSteps();
    int64_t rowsForProgress();
    // On a worker: returns once the message just raised has been shown on the GUI thread.
    void shownBeforeLongWork();
    // What the operator is told when another program holds the file for longer than an open waits.
    QString busyText(const QString& label) const;
    // Why the file cannot be written, in the operator's words.
    QString whyNotWritable() const;
    bool smallEnoughToCheck() const;
    // The file and its folder take writes (the journal is made beside the file).
    bool canWrite() const;
    bool createFile(const TableDecl& d, const QString& path, QString* error);
    bool configure();
    bool loadEncrypted(QString* error);
    bool lockWriters(int waitMs, QString* error);
    // BEGIN (IMMEDIATE, or the written files locked one by one) waiting at most waitMs for the
    // lock; *busy when it failed because another connection holds it.
    bool startWrite(int waitMs, QString* error, const QStringList& alsoWrite, bool* busy);
    static int busyWait(void* self, int count);
    void setWait(int ms);
    void giveWay();
    void unlockWriters();
    void holdInUse(const QString& path);
    static void releaseInUse(const std::vector<std::pair<unsigned long long, unsigned long long>>& files);

    Session& m_session;
    QString m_path;
    TableDeclPtr m_decl;        // the layout the file was opened with (for the check of a read's damage)
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    bool m_workTable = false;  // a file made for one build (no fixed name): no syncs
    QString m_password;
    QByteArray m_loadedStamp;   // head of the enciphered file as last read or saved
    int m_lockFd = -1;
    int m_writerFd = -1;        // the writers' lock of an enciphered file, open while held
    // The files (device, inode) whose in-use lock this handle shares: the file and its attached ones.
    std::vector<std::pair<unsigned long long, unsigned long long>> m_inUse;
    int m_waitMs = 0;           // how long a lock held by another connection is waited for
    QElapsedTimer m_busySince;
    bool m_waitedForTurn = false;
    std::unique_ptr<WriterTurn> m_turn;   // first come first served among the file's writers
    uint64_t m_transactionSerial = 0;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    std::map<QString, QString> m_attached;   // path -> schema name
};

} // namespace odv::store
