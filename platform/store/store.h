#pragma once
// Table files over SQLite.
//
// A Session is what one context (one started procedure with its windows) holds of the tables:
// one instance of each declaration with its own record buffer, use count and current record,
// and one connection per open file. Two sessions never see each other's buffers; they share
// only the files.
//
// Messages go through the global error manager. Questions (confirm delete, retry numbering,
// retry delete) are the caller's to ask: the operations here never wait for the operator.
//
// Keys. A text field that is part of a key is stored twice: as its text, and as a fold_<field>
// BLOB of its upper-cased Windows-1250 bytes without trailing blanks, written with every record.
// The key indexes, lookups, relation rules and cursors compare the folded copies with SQLite's own
// binary collation (ties broken by rowid), so a file needs nothing of this program to be checked
// or read in key order by any SQLite tool.
//
// Damage. A file up to StoreOptions::checkAtOpenBytes is checked whole when it opens (every page,
// and every key against its rows), and one whose rows are damaged is not opened (message 29 naming
// the damage). Keys that are missing, contradict their rows or have damaged pages of their own are
// made again from the rows by the open (message 33; 32 with the reason when they cannot be). Every later read
// checks the pages it touches: a step that fails is Status::Error with message 1 naming the file,
// never NotFound, so no caller can take damage for the end of the data. From then on this
// program writes nothing into that file (add, put, erase and numbering give Status::Damaged,
// with a message naming the file and saying it must be repaired), in every session, until the
// file opens clean again: while its damage is known, every open checks it whole, whatever its
// size, and only a clean check lifts the refusal. Every other program on the folder knows it too,
// through a mark left beside the file (see damageMarkPath() below).
//
// Values. Every add and write checks each field first (range of numbers, dates and times, texts
// that Windows-1250 cannot hold, control characters) and refuses the record with a message that
// names the field; nothing is written then.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>
#include <QString>

#include "platform/errors/errors.h"
#include "platform/store/decl.h"
#include "platform/store/dictionary.h"

struct sqlite3;
struct sqlite3_stmt;

namespace odv::store {

enum class Status : uint8_t {
    Ok,
    NotFound,     // no such record, or the end of a cursor
    Duplicate,    // a key that admits no duplicates already has the value (message 15)
    CheckFailed,  // a field check failed (message 18 when asked for)
    Restricted,   // a relation refused the change or delete (message 36 or 37)
    Invalid,      // a value does not fit its field; nothing written
    Busy,         // the transaction could not start in time (message 27)
    ReadOnly,     // the file is open read-only
    NotOpen,      // used before it was opened (message 45)
    Changed,      // another program changed the record since the caller read it; nothing written
    Error,        // any other failure
    Damaged,      // a write refused: the file is known damaged, here or by its mark (a message names it)
};

const char* statusName(Status s);

// The long work an open may have to do before a file can be used (the whole check of a large file
// whose damage is known, keys made again from the rows), when a worker does it for a window
// (StoreOptions::longWork): what it does now and how far it is, read by a progress window on the
// GUI thread; `cancel` stops a wait for another program's write.
struct LongWork {
    enum Stage { Checking, Waiting, Building, Compacting };
    std::atomic<int> stage{Checking};
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> steps{0};          // inside the table layer
    std::atomic<int64_t> stepsPerUnit{1};
    std::atomic<bool> cancel{false};
};

struct StoreOptions {
    int openWaitMs = 10000;        // how long an open waits for a file another program holds
    int transactionWaitMs = 2000;  // how long a relation transaction waits to start
    int cursorPage = 256;          // rows fetched at a time by a cursor
    // A file up to this size is checked whole when it opens (every page, and every key against
    // its rows); 0: never.
    qint64 checkAtOpenBytes = 8 * 1024 * 1024;
    // Set on a session that a worker opens a file in ahead of a window (prepareOpen()): the open's
    // long work reports here, and waits for another program's write until it ends or is cancelled.
    LongWork* longWork = nullptr;
    // Every file of the session is opened read-only (a worker's pass that only reads rows).
    bool readOnly = false;
    // A pass on worker threads over a range of a table of at least this many records (by
    // Table::lastPosition; a list's totals) reads it in parts at once (Cursor::setShare), on up
    // to `passParts` threads (0: half the cores, at most 4).
    int64_t partsFromRecords = 100000;
    int passParts = 0;
};

class FileHandle;
class Session;

class Table {
public:
    Table(Session& s, TableDeclPtr decl);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const TableDecl& decl() const { return *m_decl; }
    TableDeclPtr declPtr() const { return m_decl; }
    Session& session() { return m_session; }
    void* buffer() { return m_buffer; }
    const void* buffer() const { return m_buffer; }
    void clearBuffer();
    // Copies the buffer out and back (windows keep a copy to restore on Cancel or Close).
    std::shared_ptr<void> saveBuffer() const;
    void restoreBuffer(const std::shared_ptr<void>& saved);
    bool bufferEquals(const std::shared_ptr<void>& saved) const;
    // The fields (0-based) whose values differ between two records of this declaration; letter
    // case counts, trailing blanks do not.
    std::vector<int> differingFields(const void* a, const void* b) const;

    // The file: the declaration's name, or one set for this instance (work tables).
    void setFileName(const QString& name);
    QString fileName() const;
    QString path() const;              // resolved in the session's folder; empty for ODBC tables
    QString label() const;             // %File of messages: the label, or the file name for work tables

    // Open and close count uses; the file is closed when the count returns to zero.
    bool open();
    void close();
    // The open of a window on the GUI thread (after openNeedsLongWork(), below, found nothing to do
    // ahead): where the open's whole check finds the keys wrong, or pages no tree holds, nothing is
    // made here, where the program would not answer for as long as that takes (or as long as
    // another program's write keeps it waiting); nor is a large file checked whole whose damage
    // mark came after the window looked. The file is closed again, nothing is said or marked, and
    // the answer is LongWork. The window then has prepareOpen() do it on a worker and
    // opens again. Otherwise as open(); a work file is opened as open() does.
    enum class OpenResult { Opened, Failed, LongWork };
    OpenResult openOrHandOver();
    bool isOpen() const { return m_useCount > 0; }
    int useCount() const { return m_useCount; }
    bool readOnly() const;
    // Closes every use and deletes the file (work tables).
    bool removeFile();

    // Reads the record whose key values stand in the buffer (the first in key order among equals).
    Status get(int key);
    // Reads the record at a position returned by position().
    Status fetch(int64_t position);
    int64_t position() const { return m_position; }   // 0: no current record
    void setPosition(int64_t p) { m_position = p; }
    int64_t records();
    // The largest position (row number) a record has, 0 when there is none: a bound on records()
    // that costs a few page reads whatever the table's size.
    int64_t lastPosition();

    // Adds the buffer as a new record. With checks, the field checks of the dictionary run first
    // (without a message); when one fails nothing is added.
    Status add(bool runChecks = true);
    // Writes the buffer back over the current record, applying the field checks and the
    // relation rules of the file as parent (restrict refuses and resets the linking fields in
    // the buffer to their stored values; cascade rewrites the children).
    Status put();
    // put() guarded against a lost update: inside the write transaction the stored record is
    // compared with `loaded`, the record as the caller read it. When another program changed it
    // meanwhile nothing is written, `stored` (when given) receives the record as it is stored now,
    // and the answer is Changed (the caller tells the operator; the table says nothing).
    Status putIfUnchanged(const void* loaded, void* stored = nullptr);
    // Deletes the current record, applying the relation rules (restrict refuses with message 36).
    Status erase();
    // Deletes the current record and adds the archive's buffer to the archive's file in one
    // transaction over both files: both changes are committed, or neither (also when the program
    // is killed in between). When the archive's key already holds the record's key value,
    // `nextKey` may change the archive's buffer and answer true to try again. The archive's file is
    // written through this table's connection; its buffer is checked as add() checks it.
    // `fromStored`, when given, fills the archive's buffer from the record as the file holds it,
    // read inside the transaction: the copy is what is deleted, also when another program changed
    // the record since this one read it.
    Status eraseArchived(Table& archive, const std::function<bool()>& nextKey = {},
                         const std::function<void(const void* stored)>& fromStored = {});
    // Takes the next number of the auto-numbered key (last + 1, 1 in an empty table), puts it into
    // the buffer and adds the record at once, in one transaction, without the field checks.
    Status addNumbered();
    // Runs the check of one field (numbered from 1); with a message, a failure shows message 18.
    // The searched table's buffer is never touched.
    Status checkField(int fieldNo, bool withMessage);

    // Last error text of the driver, for %ErrorText.
    QString lastError() const { return m_lastError; }

    // A stamp of the file's committed state, read under a read lock: every commit to the file, by
    // any program or connection, gives another one. The same stamp read through two sessions means
    // the same rows. Error (message 1 naming the file) when the file cannot be read. A table that
    // is no file of this layer (text, SQL server) always gives 0.
    Status changeStamp(uint32_t& stamp);

    FileHandle* handle() const { return m_handle; }

private:
    friend class Cursor;
    friend class Session;
    friend class Transaction;
    friend class BulkWrite;
    bool ensureOpen();
    OpenResult openFile(bool handOver);
    QStringList ruleFiles() const;   // files of the children the relation rules reach
    Status writeChecked(const void* loaded, void* stored);
    Status eraseWith(Table* archive, const std::function<bool()>* nextKey,
                     const std::function<void(const void*)>* fromStored = nullptr);
    Status runChecks(bool withMessage, int onlyField);
    bool validate();
    void report(int number, const QString& key = QString(), const QString& message = QString());
    void fail(const QString& driverText) { m_lastError = driverText; }
    // Reads the statement's row (fields from `firstCol`) into `into` (the buffer when null); true,
    // with the statement reset and lastError() naming the record and the field, when a stored value
    // does not fit its field.
    bool refuseUnfit(sqlite3_stmt* st, int firstCol, int64_t rowid, void* into = nullptr);
    // A statement on the file failed: its text for %ErrorText, and damage noted for the file.
    void failed();
    // Says so, naming the file, and is true when this file or one of `alsoWritten` is known damaged.
    bool refuseDamaged(const QStringList& alsoWritten = {});

    // Statements this table uses again and again, by purpose and key, built once per open file.
    enum class Sql : int { Get, Fetch, Insert, Update, Count, Last, Old };
    sqlite3_stmt* statement(Sql purpose, int key = 0);
    // The one number a statement of a count or a bound gives (0 when it fails, the failure noted).
    int64_t number(sqlite3_stmt* st);
    QString buildSql(Sql purpose, int key) const;
    std::map<int, sqlite3_stmt*> m_statements;
    // The last number taken inside a write transaction of the caller's: while that transaction holds
    // the write lock and nothing else changed the file, the next number follows without a query.
    struct NumberCache {
        uint64_t transaction = 0;
        int64_t changes = -1;
        int64_t last = 0;
    } m_numberCache;
    uint64_t m_marksLookedFor = 0;   // the transaction in which refuseDamaged() last looked for marks

    Session& m_session;
    TableDeclPtr m_decl;
    void* m_buffer = nullptr;
    QString m_fileName;
    int m_useCount = 0;
    FileHandle* m_handle = nullptr;
    int64_t m_position = 0;
    QString m_lastError;
};

// The fields a reader needs. Every build, list, card, recap and report that reads many rows
// names the fields it uses and reads through a cursor with that projection: only those columns
// are fetched and converted (a weighing has 39 fields, a build needs a handful), and the other
// fields of the record buffer stay cleared. The key's own fields are always read. A default
// projection reads every field.
//   store::Cursor c(odv, ODV_ByDatum);
//   c.setProjection(store::Projection(odv.decl(), {"DATUM", "SH_KUL", "JUSNETO"}));
class Projection {
public:
    Projection() = default;
    // Field labels without the prefix; an unknown label is a programming error.
    Projection(const TableDecl& d, std::initializer_list<const char*> labels);
    Projection(const TableDecl& d, const QStringList& labels);
    const std::vector<int>& fields() const { return m_fields; }   // empty: every field
private:
    std::vector<int> m_fields;
};

// One row of a cursor's raw read (Cursor::scan): the projection's fields by their place in it
// (the order its labels were given in), read straight from the file as each is asked for. A pass
// over a year of weighings that only sums and groups needs no record: converting every field
// into the buffer, and every code into a text, cost such a pass more than SQLite's own reading.
// Valid only inside the visit that receives it.
class RawRow {
public:
    // A whole-number field (byte, short, long, date, time), as the record would hold it.
    int64_t integer(int i) const;
    // A decimal field in units of `places` decimals (rounded half away from zero when the field
    // keeps more).
    int64_t units(int i, int places) const;
    // A real field.
    double real(int i) const;
    // A text field as stored: UTF-8 bytes, trailing blanks kept as they are.
    std::string_view text(int i) const;
    // Every field read into a record of the table (a buffer of its own, not the table's): each
    // converted as a record read fills it; the record's other fields are left as they are.
    void copyInto(void* record) const;

private:
    friend class Cursor;
    RawRow(sqlite3_stmt* st, const std::vector<int>& columns, const std::vector<const FieldDecl*>& fields)
        : m_st(st), m_columns(columns), m_fields(fields)
    {
    }
    sqlite3_stmt* m_st;
    const std::vector<int>& m_columns;             // statement column of each projected field
    const std::vector<const FieldDecl*>& m_fields; // its declaration
};

// Reads a table in the order of one key, a page of rows at a time, so it never holds the table.
class Cursor {
public:
    Cursor(Table& t, int key);
    ~Cursor();
    // Reads only the projection's fields from now on (see Projection); the buffer's other fields
    // are cleared at the first record after this or after positioning, and left so.
    void setProjection(const Projection& p);
    // Rows fetched at a time (default: the session's cursorPage). A pass over a whole table reads
    // larger pages than a list's screenful.
    void setPageRows(int rows);
    // Before the first record / after the last.
    void setStart();
    void setEnd();
    // At the key values standing in the buffer: next() then gives the first record at or after them.
    void setFrom();
    // After (next) or before (previous) the current record of the table.
    void setFromCurrent();
    // Only records whose first `n` key components equal the buffer's values (a range on the leading fields).
    void setRange(int leadingComponents);
    void clearRange();
    // Only the records whose row number lies in part `part` (0 to parts - 1) of `parts`: blocks
    // of 256 row numbers dealt round. Reads of one range by every part give each of its records
    // exactly once, so several threads, each with a session of its own, can read a range in
    // parts at once. Each part still walks the whole range in the key's index, which is cheap,
    // but reads from the table only its own rows, which lie on table pages of their own; blocks
    // rather than single row numbers keep rows added in turn (every fourth one a range's) from
    // all falling into one part. A read of a part meets damage as a read of the whole range
    // does. 1 part: every record.
    void setShare(int part, int parts);
    Status next();
    Status previous();
    // Visits the records next() would give, in pages as next() reads them, each as a RawRow of
    // the projection (one must be set) without touching the buffer, until `visit` returns false
    // (Ok: the cursor then stands on that record) or the records end (NotFound); an unreadable
    // page is an Error, never the end.
    Status scan(const std::function<bool(const RawRow&)>& visit);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A write transaction on a table's file (and on its children's files when it is a parent with
// rules); the files its checks read are held for reading from their first read to the end.
// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Table& t, int waitMs = -1);
    ~Transaction();
    bool started() const { return m_started; }
    bool commit();
    void rollback();
private:
    FileHandle* m_handle = nullptr;
    bool m_started = false;
    bool m_done = false;
};

// Fills a work table that this build has just made and nobody else has open (the stock build's
// tables): one write transaction over the whole fill, the insert prepared once, and every value
// still checked as add() checks it (a value that does not fit is refused with its message). Such
// a table repeats a few hundred codes and names over many rows: each text is checked, encoded
// and folded once per fill, the first time it comes, and found by its text for the later rows.
// What cannot fail on such a file is left out: the dictionary's field checks and relation rules
// (a work table has none), and the file's state (damage, read-only, open) is checked once at the
// start, not at every row. The table's indexes are dropped at the start and made again by
// commit(), after the rows, inside the same transaction: no reader ever sees the file without
// them, and a duplicate in a unique key still fails the commit. Nothing is kept unless commit()
// answers true.
//   store::BulkWrite w(table);
//   for (...) { table.clearBuffer(); ...; if (w.add() != Status::Ok) ...; }
//   if (!w.commit()) ...
class BulkWrite {
public:
    explicit BulkWrite(Table& t);
    ~BulkWrite();
    BulkWrite(const BulkWrite&) = delete;
    BulkWrite& operator=(const BulkWrite&) = delete;
    bool started() const { return m_started; }
    // Adds the buffer as a new row; Invalid (with the table's message) when a value does not fit.
    Status add();
    // Makes the indexes and commits; false (the file left as it was) when either fails.
    bool commit();

private:
    struct Texts;
    Table& m_table;
    sqlite3_stmt* m_insert = nullptr;
    std::unique_ptr<Texts> m_texts;
    bool m_started = false;
    bool m_done = false;
};

// One use of a table for the length of a piece of work: opened (or its use count raised) when
// made, closed (or the count lowered) when gone, so a table the caller had open stays open and one
// opened here is closed again.
class TableUse {
public:
    explicit TableUse(Table& t) : m_table(t) { m_ok = t.open(); }
    ~TableUse()
    {
        if (m_ok) m_table.close();
    }
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;
    bool ok() const { return m_ok; }

private:
    Table& m_table;
    bool m_ok = false;
};

// Reads of a table's file that belong together (a page of rows fetched one by one by their
// positions) under one read lock. On its own each statement took the file's lock, looked for a
// journal left by a writer and gave the lock back: several system calls a row, more than reading
// the row. What the reads raise meanwhile reaches the operator after the lock is given back, so a
// message waiting to be read never keeps another workstation from writing. Nothing changes inside
// a transaction already open, nor for a file held in memory.
class ReadTogether {
public:
    explicit ReadTogether(Table& t);
    ~ReadTogether();
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    FileHandle* m_began = nullptr;   // the file whose read transaction this began
    std::unique_ptr<MessageCapture> m_held;
};

// Reads of one moment. A pass over many rows (a list's totals, a build) reads them a page at a
// time, each page a statement of its own, and a large range in parts, each in a session of its
// own; no read lock is held from one page to the next, since a reader holding one for a whole
// pass would keep every workstation from saving meanwhile. A commit by another program between
// two pages could then move a row from what was read to what is not read yet (counted twice) or
// back (missed). A Moment notes the files' change stamps (Table::changeStamp) at the pass's start
// and at the end of each of its parts, through whatever session reads them, on any thread: the
// pass read one moment when every stamp of each file is the one noted first, since the stamp
// moves with every commit and never comes back.
class Moment {
public:
    Moment() = default;
    Moment(const Moment&) = delete;
    Moment& operator=(const Moment&) = delete;
    // Notes the file's stamp now. False (the failure said, as a read's) when it cannot be read.
    bool note(Table& t);
    // Notes every table's file.
    bool note(std::initializer_list<Table*> tables);
    // No file noted has moved since it was noted first.
    bool held() const;
    // The label of a file that moved; empty while none has.
    QString moved() const;
    // What the operator is told when a file moved: its figures changed while they were read.
    QString changedText() const;

private:
    struct Noted {
        uint32_t stamp = 0;
        QString label;
    };
    mutable std::mutex m_lock;
    std::map<QString, Noted> m_first;   // by path
    QString m_moved;
};

// Runs a pass until it reads one moment: `pass` reads from scratch each time it is called (sums
// reset, work rows dropped), noting its files in the Moment it is given at its start and at the
// end of its every part. Ok when a run saw no commit; what `pass` answered when it failed; after
// `attempts` runs that each met another program's commit, Changed, with a message saying that
// the file's figures changed while they were read (nothing of them may be shown as complete).
Status readOneMoment(const std::function<Status(Moment&)>& pass, int attempts = 3);
// The same for a pass in one session over `tables`: their stamps are noted before and after it.
Status readOneMoment(std::initializer_list<Table*> tables, const std::function<Status()>& pass, int attempts = 3);

// For tests: called with the table whenever a cursor has read a page and holds no lock of the
// file, on the thread that reads, so that a test can commit from another connection between two
// pages of a pass. Empty: nothing is called.
void setBetweenPages(std::function<void(Table&)> hook);

class Session {
public:
    explicit Session(const QString& folder, const Dictionary* dictionary = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QString folder() const { return m_folder; }
    void setFolder(const QString& f) { m_folder = f; }
    const Dictionary* dictionary() const { return m_dictionary; }
    void setDictionary(const Dictionary* d) { m_dictionary = d; }
    StoreOptions& options() { return m_options; }
    ProcedureStack& procedures() { return m_procedures; }

    // The instance of a declaration in this session (made on first use).
    Table& table(const TableDeclPtr& decl);
    Table* find(const TableDecl& decl);
    Table* findByName(const QString& name);
    // Every open table, closed at once (the end of a context).
    void closeAll();

    // A table file name resolved in the folder: ".TPS" added when it has no extension, and an
    // existing file found whatever the letter case of its name.
    QString resolve(const QString& fileName) const;

    // handOver: see Table::openOrHandOver(); *handedOver tells that the open stopped for it.
    FileHandle* acquire(Table& t, const QString& path, bool handOver = false, bool* handedOver = nullptr);
    void release(FileHandle* h);

private:
    QString m_folder;
    const Dictionary* m_dictionary = nullptr;
    StoreOptions m_options;
    ProcedureStack m_procedures;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::map<QString, std::unique_ptr<FileHandle>> m_files;  // by path
};

template <class R>
inline R& rec(Table& t) { return *static_cast<R*>(t.buffer()); }

// Work files. A work table's file (a table whose declaration names no file: stock, book, recap
// and drying builds) belongs to the program that made it for as long as it exists: before it is
// made, its maker takes an exclusive flock() on a lock file beside it ("<file>.lock") and holds it
// until removeWorkFile() deletes the file (or the program ends, when the system lets go of it, also
// after a kill). The lock is the file system's, so it holds between workstations wherever the
// folder's file system passes locks between machines, as the table files' own locking needs anyway;
// a name with a process id in it would not tell another workstation's live program from a dead one.
//
// Deletes a work file with its journal and lets go of its lock; harmless when there is none.
bool removeWorkFile(const QString& path);
// Removes from `folder` the work files whose names match `namePattern` (a whole-name regular
// expression, letter case ignored) and that no running program owns: their lock is free (tried
// without waiting) and no window or build of this program holds them. Their journals, lock files
// and half-made files go with them. Returns how many were removed.
int removeAbandonedWorkFiles(const QString& folder, const QString& namePattern);

// Damage known to every program on the folder. A program that meets damage in a table file (a
// page that cannot be read, a key that contradicts its rows) notes it for itself and leaves a mark
// beside the file, "<file>.damaged": a few lines saying what was met, when and where, written
// under another name and renamed into place. Every program checks for the mark before each write
// into a file (one stat) and refuses the write while it stands; an open that finds it checks the
// file whole (PRAGMA integrity_check, whatever the file's size), and only a clean check removes
// it, and only when the mark is still the one that stood when that check began: damage met by
// another program while the check ran is never wiped out by it. Removing the mark by hand after a
// repair does the same. A work file (see below) is this program's alone and gets no mark.
QString damageMarkPath(const QString& tableFile);
// The mark's content as it stands now; empty when there is none.
QByteArray readDamageMark(const QString& tableFile);
// Damage met in `tableFile`: noted for this program, and the mark (re)written with `what`.
void noteDamage(const QString& tableFile, const QString& what = QString());
// A whole check found the file clean: this program's note goes, and the mark goes too when it is
// still `seen` (what readDamageMark() gave before the check began). A mark that is newer, or one
// that appeared when none was seen, stays.
void clearDamage(const QString& tableFile, const QByteArray& seen);
// True while this program has noted damage in the file or a mark stands beside it.
bool damageKnown(const QString& tableFile);

// Long work at open. A file larger than StoreOptions::checkAtOpenBytes whose damage is known (or
// whose keys are missing, or that another program is making keys for) may need minutes before it
// can be used: its whole check, its keys made again. A window does that on a worker, ahead of its
// own open, while the program answers and a progress window follows `work`:
// openNeedsLongWork() tells (cheaply, on the GUI thread) whether an open of `t` would need it, and
// prepareOpen() opens the file in a session of its own with the options of the window's session,
// shows the open's messages as the open would, and closes it again. The window's own open then
// finds the file checked (a damaged one is not checked again at once) or mended. Keys that only the
// window's own open finds wrong (no mark said so; a small file's whole check is part of its open)
// are handed to prepareOpen() the same way, by Table::openOrHandOver().
bool openNeedsLongWork(Table& t);
// The note a program leaves beside a file while it makes its keys again ("<file>.rebuilding": the
// workstation and process), so that another program that finds the file held can say why.
QString rebuildNotePath(const QString& tableFile);
bool prepareOpen(const QString& folder, const Dictionary* dictionary, const StoreOptions& options, const TableDeclPtr& decl, LongWork* work);
// For tests: called with the file's path when an open has found keys to make again (Found: before
// it makes them or hands them over, on the thread of the open) and when it starts making them
// (Making: under the file's write lock, before the first key). Empty: nothing is called.
enum class KeysAt { Found, Making };
void setKeysHook(std::function<void(const QString& path, KeysAt at)> hook);

// A fresh file name that no file in `folder` has: prefix + digits + suffix.
QString freshFileName(const QString& folder, const QString& prefix, const QString& suffix, int randomDigits = 4);

// How this thread's last write transaction on a table file spent its time, in microseconds (for
// measuring writers that meet): waiting for its turn among the file's writers, waiting for the
// file's write lock once it had it, and its commit (the syncs of the file and its journal).
struct WriteTimes {
    int64_t turnUs = 0;
    int64_t lockUs = 0;
    int64_t commitUs = 0;
    bool queued = false;  // it met another writer and took a turn
};
WriteTimes lastWriteTimes();

} // namespace odv::store
