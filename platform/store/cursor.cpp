#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <map>
#include <tuple>
#include <string>

#include "platform/store/folderfiles.h"
#include "platform/store/internal.h"
#include "platform/types/cp1250.h"

namespace odv::store {

namespace {
// Whether two records hold the same value of a key component, as the key compares it.
bool sameKeyValue(const FieldDecl& f, const void* a, const void* b)
{
    const char* x = static_cast<const char*>(a) + f.offset;
    const char* y = static_cast<const char*>(b) + f.offset;
    switch (f.type) {
    case FieldType::Byte: return *reinterpret_cast<const uint8_t*>(x) == *reinterpret_cast<const uint8_t*>(y);
    case FieldType::Short: return *reinterpret_cast<const int16_t*>(x) == *reinterpret_cast<const int16_t*>(y);
    case FieldType::Long: return *reinterpret_cast<const int32_t*>(x) == *reinterpret_cast<const int32_t*>(y);
    case FieldType::ULong: return *reinterpret_cast<const uint32_t*>(x) == *reinterpret_cast<const uint32_t*>(y);
    case FieldType::Real: return *reinterpret_cast<const double*>(x) == *reinterpret_cast<const double*>(y);
    case FieldType::Decimal: return *reinterpret_cast<const Decimal*>(x) == *reinterpret_cast<const Decimal*>(y);
    case FieldType::String:
    case FieldType::CString: {
        const QString& s = *reinterpret_cast<const QString*>(x);
        const QString& t = *reinterpret_cast<const QString*>(y);
        if (f.folded) return foldText(s) == foldText(t);
        return cp1250::rtrim(s) == cp1250::rtrim(t);
    }
    }
    return false;
}

// A part of a shared read (Cursor::setShare) takes blocks of 1 << kShareBlockBits row numbers.
constexpr int kShareBlockBits = 8;

// A value of a statement's column kept to be bound again after the statement has moved on.
struct KeptValue {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;

    void keep(sqlite3_stmt* st, int col)
    {
        type = sqlite3_column_type(st, col);
        switch (type) {
        case SQLITE_INTEGER: integer = sqlite3_column_int64(st, col); break;
        case SQLITE_FLOAT: real = sqlite3_column_double(st, col); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
            if (p) bytes.assign(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, col)));
            else bytes.clear();
            break;
        }
        default: break;
        }
    }
    void bind(sqlite3_stmt* st, int idx) const
    {
        switch (type) {
        case SQLITE_INTEGER: sqlite3_bind_int64(st, idx, integer); break;
        case SQLITE_FLOAT: sqlite3_bind_double(st, idx, real); break;
        case SQLITE_TEXT: sqlite3_bind_text(st, idx, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT); break;
        case SQLITE_BLOB: sqlite3_bind_blob(st, idx, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(st, idx); break;
        }
    }
};

} // namespace

Projection::Projection(const TableDecl& d, std::initializer_list<const char*> labels)
{
    for (const char* l : labels) {
        const int i = d.fieldIndex(QString::fromUtf8(l));
        if (i < 0) qFatal("projection of %s names an unknown field %s", qPrintable(d.name), l);
        m_fields.push_back(i);
    }
    if (m_fields.empty()) m_fields.push_back(0);
}

Projection::Projection(const TableDecl& d, const QStringList& labels)
{
    for (const QString& l : labels) {
        const int i = d.fieldIndex(l);
        if (i < 0) qFatal("projection of %s names an unknown field %s", qPrintable(d.name), qPrintable(l));
        m_fields.push_back(i);
    }
    if (m_fields.empty()) m_fields.push_back(0);
}

struct Cursor::Impl {
    enum class Mode { Start, End, From };

    Table& t;
    int key;
    const KeyDecl& k;
    Mode mode = Mode::Start;
    // What the cursor stands on: the last record it gave, or the values of setFrom.
    std::shared_ptr<void> anchor;
    int64_t anchorRowid = 0;
    bool hasLast = false;
    int range = 0;
    std::shared_ptr<void> rangeValues;
    // The page fetched ahead, as the statement gave it: per row one cell per field read (the
    // fields of `columns`, or every field), a text's cell the place of its bytes in `texts`. The
    // values are made into the buffer's only when a row is given, so a page is a few compact
    // arrays rather than records with texts of their own, and the buffer's texts are refilled
    // in their own storage.
    union Cell {
        int64_t integer;
        double real;
    };
    std::vector<Cell> cells;
    // Per text its length (int), then its bytes; `textsUsed` bytes of it hold the page's. Grown,
    // never shrunk, so that a pass writes into the storage of the pages before.
    std::string texts;
    size_t textsUsed = 0;
    std::vector<int64_t> rowids;
    int count = 0;
    int index = 0;
    int direction = 0;      // +1 the page runs forward, -1 backward, 0 none
    bool exhausted = false; // the page was the last one in its direction
    qint64 textPos = 0;
    // The fields read (field indexes, the key's among them); empty: every field.
    std::vector<int> columns;
    bool clearFirst = false; // a projection leaves the buffer's other fields cleared
    int pageRows = 0;        // rows per fetch; 0: the session's cursorPage
    int sharePart = 0;       // the part of the rows read (setShare), of
    int shareParts = 1;      // this many; 1: every row
    // The row of the page given last and not yet kept as the anchor (-1: none). The anchor is
    // made from it only when it is needed (the next page, a turn, a change of what is read):
    // once a page, not once a record.
    int givenSlot = -1;

    // The cells of a row by how they are read and given, made whenever the fields read change:
    // a row is then kept and given by a few tight loops, with no look at each field's declaration.
    struct Give {
        int cell;
        int places;
        size_t offset;
    };
    std::vector<int> intCells, realCells, textCells;
    std::array<std::vector<Give>, 8> gives;   // by FieldType
    std::vector<int> keyCells;                 // per key component, its cell in a row

    int pageSize() const { return pageRows > 0 ? pageRows : t.session().options().cursorPage; }

    // The statements of the pages, made once per kind of page (see sql()); cleared when the
    // fields read change.
    struct SqlKind {
        int dir, inclusive, positioned, skip, range, page, part, parts;
        bool operator<(const SqlKind& o) const
        {
            return std::tie(dir, inclusive, positioned, skip, range, page, part, parts)
                   < std::tie(o.dir, o.inclusive, o.positioned, o.skip, o.range, o.page, o.part, o.parts);
        }
    };
    std::map<SqlKind, QString> sqlMade;

    Impl(Table& table, int keyNo)
        : t(table), key(keyNo), k(keyOf(table.decl(), keyNo))
    {
        for (int i = 0; i < static_cast<int>(table.decl().fields.size()); ++i) allFields.push_back(i);
        planColumns();
    }
    std::vector<int> allFields;
    // The fields a page reads, in the order of the statement's columns after the row number.
    const std::vector<int>& readSet() const { return columns.empty() ? allFields : columns; }

    // Sorts the fields read into the lists above; called whenever they change.
    void planColumns()
    {
        const auto& fields = t.decl().fields;
        const std::vector<int>& read = readSet();
        intCells.clear();
        realCells.clear();
        textCells.clear();
        for (auto& g : gives) g.clear();
        for (size_t i = 0; i < read.size(); ++i) {
            const FieldDecl& f = fields[size_t(read[i])];
            (f.type == FieldType::Real ? realCells : f.isText() ? textCells : intCells).push_back(static_cast<int>(i));
            gives[size_t(f.type)].push_back({static_cast<int>(i), f.places, f.offset});
        }
        static_assert(size_t(FieldType::CString) + 1 == std::tuple_size_v<decltype(gives)>);
        keyCells.clear();
        for (const auto& c : k.components) keyCells.push_back(columns.empty() ? c.field : statementColumn(c.field) - 1);
    }

    // A text of the statement into a cell, its bytes appended to the page's.
    void keepText(sqlite3_stmt* st, int col, Cell& c)
    {
        const unsigned char* p = sqlite3_column_text(st, col);
        const int n = p ? sqlite3_column_bytes(st, col) : 0;
        const size_t need = textsUsed + sizeof n + size_t(n);
        if (need > texts.size()) texts.resize(std::max(need, texts.size() * 2));
        char* at = texts.data() + textsUsed;
        std::memcpy(at, &n, sizeof n);
        if (n > 0) std::memcpy(at + sizeof n, p, size_t(n));
        c.integer = static_cast<int64_t>(textsUsed);
        textsUsed = need;
    }

    // A field's value from the statement into a cell.
    void keepCell(sqlite3_stmt* st, int col, const FieldDecl& f, Cell& c)
    {
        if (f.type == FieldType::Real) c.real = sqlite3_column_double(st, col);
        else if (f.isText()) keepText(st, col, c);
        else c.integer = sqlite3_column_int64(st, col);
    }

    // The statement's row into a page's row of cells (the row number aside). -1, or the cell of
    // a whole number that does not fit its field (never given wrapped).
    int keepRow(sqlite3_stmt* st, Cell* row)
    {
        const TableDecl& d = t.decl();
        const std::vector<int>& read = readSet();
        for (int c : intCells) {
            if (sqlite3_column_type(st, c + 1) != SQLITE_INTEGER) return c;
            row[c].integer = sqlite3_column_int64(st, c + 1);
            if (!integerFits(d.fields[size_t(read[size_t(c)])], row[c].integer)) return c;
        }
        for (int c : realCells) row[c].real = sqlite3_column_double(st, c + 1);
        for (int c : textCells) keepText(st, c + 1, row[c]);
        return -1;
    }

    // A stored value that does not fit its field (column `col` of `st`, row `rowid`): the read is
    // refused, naming the record and the field, as a read error is.
    Status unfit(sqlite3_stmt* st, const FieldDecl& f, int col, int64_t rowid)
    {
        t.m_lastError = QStringLiteral("%1: %2").arg(recordName(*t.handle(), t.decl(), rowid), unfitText(t.decl(), f, st, col));
        sqlite3_reset(st);
        t.report(1);
        dropPage();
        return Status::Error;
    }

    // A page's row into a record, every field read converted as giveCell() converts it.
    void giveRow(const Cell* row, void* buffer) const
    {
        char* r = static_cast<char*>(buffer);
        for (size_t type = 0; type < gives.size(); ++type) {
            const std::vector<Give>& g = gives[type];
            switch (FieldType(type)) {
            case FieldType::Byte:
                for (const Give& x : g) *reinterpret_cast<uint8_t*>(r + x.offset) = static_cast<uint8_t>(row[x.cell].integer);
                break;
            case FieldType::Short:
                for (const Give& x : g) *reinterpret_cast<int16_t*>(r + x.offset) = static_cast<int16_t>(row[x.cell].integer);
                break;
            case FieldType::Long:
                for (const Give& x : g) *reinterpret_cast<int32_t*>(r + x.offset) = static_cast<int32_t>(row[x.cell].integer);
                break;
            case FieldType::ULong:
                for (const Give& x : g) *reinterpret_cast<uint32_t*>(r + x.offset) = static_cast<uint32_t>(row[x.cell].integer);
                break;
            case FieldType::Real:
                for (const Give& x : g) *reinterpret_cast<double*>(r + x.offset) = row[x.cell].real;
                break;
            case FieldType::Decimal:
                for (const Give& x : g) *reinterpret_cast<Decimal*>(r + x.offset) = Decimal::fromUnits(row[x.cell].integer, x.places);
                break;
            case FieldType::String:
            case FieldType::CString:
                for (const Give& x : g) giveText(row[x.cell], *reinterpret_cast<QString*>(r + x.offset));
                break;
            }
        }
    }

    void giveText(const Cell& c, QString& s) const
    {
        const char* at = texts.data() + c.integer;
        int n;
        std::memcpy(&n, at, sizeof n);
        decodeText(reinterpret_cast<const unsigned char*>(at + sizeof n), n, s);
    }

    // A cell's value into a record's field, converted as readField() converts the statement's.
    void giveCell(const FieldDecl& f, const Cell& c, void* buffer) const
    {
        char* m = static_cast<char*>(buffer) + f.offset;
        switch (f.type) {
        case FieldType::Byte: *reinterpret_cast<uint8_t*>(m) = static_cast<uint8_t>(c.integer); break;
        case FieldType::Short: *reinterpret_cast<int16_t*>(m) = static_cast<int16_t>(c.integer); break;
        case FieldType::Long: *reinterpret_cast<int32_t*>(m) = static_cast<int32_t>(c.integer); break;
        case FieldType::ULong: *reinterpret_cast<uint32_t*>(m) = static_cast<uint32_t>(c.integer); break;
        case FieldType::Real: *reinterpret_cast<double*>(m) = c.real; break;
        case FieldType::Decimal: *reinterpret_cast<Decimal*>(m) = Decimal::fromUnits(c.integer, f.places); break;
        case FieldType::String:
        case FieldType::CString: giveText(c, *reinterpret_cast<QString*>(m)); break;
        }
    }
    static const KeyDecl& keyOf(const TableDecl& d, int keyNo)
    {
        // A table without keys (the text log) is read in file order.
        static const KeyDecl none;
        return keyNo >= 0 && keyNo < static_cast<int>(d.keys.size()) ? d.keys[size_t(keyNo)] : none;
    }

    void dropPage()
    {
        keepLast();
        count = index = 0;
        direction = 0;
        exhausted = false;
    }

    // Makes the row given last the place to continue from, while the page still holds it.
    void keepLast()
    {
        if (givenSlot < 0) return;
        // Only the key's values are needed to go on from it.
        if (!anchor) anchor = t.saveBuffer();
        giveKey(givenSlot, anchor.get());
        givenSlot = -1;
    }

    // The key's values of the fetched row `slot`, into a record buffer.
    void giveKey(int slot, void* buffer) const
    {
        const Cell* row = cells.data() + size_t(slot) * readSet().size();
        for (size_t i = 0; i < k.components.size(); ++i)
            giveCell(t.decl().fields[size_t(k.components[i].field)], row[keyCells[i]], buffer);
    }

    // The leading key components a positioned read leaves out of its comparison: those the range
    // holds equal. SQLite seeks on a comparison that follows the range's equalities in the index
    // ("a = ? AND (b, rowid) > (?, ?)"), but scanned the whole range from its start for one that
    // repeats them ("(a, b, rowid) > (?, ?, ?)"): a card's every page read again all the rows
    // before it. Kept whole where nothing would be left to compare.
    // `at`: the key values the read goes on from (the anchor's, unless given).
    int rangeSkipped(bool inclusive, const void* at = nullptr) const
    {
        if (!at) at = anchor.get();
        const int n = static_cast<int>(k.components.size());
        const int skip = std::min(range, n);
        const bool useRowid = !k.unique() && !inclusive;
        if (skip == 0 || (n - skip) + (useRowid ? 1 : 0) == 0 || !at || !rangeValues) return 0;
        // A position put outside the range (setFrom before or after it) keeps its whole comparison.
        for (int i = 0; i < skip; ++i) {
            const FieldDecl& f = t.decl().fields[size_t(k.components[size_t(i)].field)];
            if (!sameKeyValue(f, at, rangeValues.get())) return 0;
        }
        return skip;
    }

    // `skip`: the leading components left out of a positioned comparison (rangeSkipped).
    const QString& sql(int dir, bool inclusive, bool positioned, int skip)
    {
        const SqlKind kind{dir, inclusive, positioned, skip, range, pageSize(), sharePart, shareParts};
        auto it = sqlMade.find(kind);
        if (it == sqlMade.end()) it = sqlMade.emplace(kind, makeSql(dir, inclusive, positioned, skip)).first;
        return it->second;
    }

    // What a statement is for: a page of this cursor's rows (of its part, see setShare), or a
    // read of the key's entries whatever their part, with the fields read (a probe at the end of
    // a range) or only the row number and the key's own columns, which its index holds (a walk
    // of the range, with no limit).
    enum class Shape { Page, Whole, KeyWalk };

    // `keyOnly`: a positioned comparison of the key's columns alone, strictly past them (the row
    // number, which orders equal keys, left out of it).
    QString makeSql(int dir, bool inclusive, bool positioned, int skip, bool keyOnly = false, Shape shape = Shape::Page)
    {
        const TableDecl& d = t.decl();
        struct Col { QString name; bool desc; };
        std::vector<Col> cols;
        for (const auto& c : k.components) cols.push_back({keyColumn(d.fields[size_t(c.field)]), c.descending});
        const bool useRowid = !k.unique() && !inclusive && !keyOnly;
        std::vector<Col> order = cols;
        if (!k.unique()) order.push_back({QStringLiteral("rowid"), false});
        QStringList where;
        int param = 0;
        if (positioned) {
            std::vector<Col> cmpCols(cols.begin() + skip, cols.end());
            if (useRowid) cmpCols.push_back({QStringLiteral("rowid"), false});
            bool uniform = true;
            for (const auto& c : cmpCols) uniform = uniform && c.desc == cmpCols.front().desc;
            auto op = [&](bool desc) { return ((dir > 0) != desc) ? QStringLiteral(">") : QStringLiteral("<"); };
            if (uniform) {
                QStringList l, r;
                for (const auto& c : cmpCols) {
                    l << c.name;
                    r << QStringLiteral("?%1").arg(++param);
                }
                where << QStringLiteral("(%1) %2%3 (%4)")
                             .arg(l.join(QLatin1Char(',')), op(cmpCols.front().desc), inclusive ? QStringLiteral("=") : QString(),
                                  r.join(QLatin1Char(',')));
            } else {
                QStringList ors;
                for (size_t i = 0; i < cmpCols.size(); ++i) {
                    QStringList ands;
                    for (size_t j = 0; j < i; ++j) ands << QStringLiteral("%1 = ?%2").arg(cmpCols[j].name).arg(j + 1);
                    ands << QStringLiteral("%1 %2 ?%3").arg(cmpCols[i].name, op(cmpCols[i].desc)).arg(i + 1);
                    ors << QLatin1Char('(') + ands.join(QStringLiteral(" AND ")) + QLatin1Char(')');
                }
                if (inclusive) {
                    QStringList ands;
                    for (size_t j = 0; j < cmpCols.size(); ++j) ands << QStringLiteral("%1 = ?%2").arg(cmpCols[j].name).arg(j + 1);
                    ors << QLatin1Char('(') + ands.join(QStringLiteral(" AND ")) + QLatin1Char(')');
                }
                param = static_cast<int>(cmpCols.size());
                where << QLatin1Char('(') + ors.join(QStringLiteral(" OR ")) + QLatin1Char(')');
            }
        }
        for (int i = 0; i < range && i < static_cast<int>(cols.size()); ++i)
            where << QStringLiteral("%1 = ?%2").arg(cols[size_t(i)].name).arg(++param);
        // The part's blocks of row numbers. The index entry holds the row number, so SQLite tests
        // this on the entry and fetches only the part's rows from the table (abs: a negative row
        // number still falls in exactly one part).
        if (shape == Shape::Page && shareParts > 1)
            where << QStringLiteral("abs((rowid >> %1) % %2) = %3").arg(kShareBlockBits).arg(shareParts).arg(sharePart);
        QStringList ord;
        for (const auto& c : order) ord << c.name + (((dir > 0) != c.desc) ? QString() : QStringLiteral(" DESC"));
        QStringList sel;
        if (shape == Shape::KeyWalk) {
            for (const auto& c : cols) sel << c.name;
        } else if (columns.empty()) {
            for (const auto& f : d.fields) sel << quoteIdent(f.label);
        } else {
            for (int i : columns) sel << quoteIdent(d.fields[size_t(i)].label);
        }
        QString s = QStringLiteral("SELECT rowid, %1 FROM data").arg(sel.join(QStringLiteral(", ")));
        if (!where.isEmpty()) s += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        s += QStringLiteral(" ORDER BY ") + ord.join(QStringLiteral(", "));
        if (shape != Shape::KeyWalk) s += QStringLiteral(" LIMIT %1").arg(pageSize());
        return s;
    }

    // The statement of the next page in direction `dir`, bound; null with `status` set when
    // there is none (NotFound: nothing lies that way) or it cannot be made (Error).
    sqlite3_stmt* pageStatement(int dir, Status& status)
    {
        keepLast();
        const TableDecl& d = t.decl();
        FileHandle* h = t.handle();
        status = Status::Error;
        if (!h) return nullptr;
        bool positioned = false;
        bool inclusive = false;
        if (hasLast) {
            positioned = true;
        } else if (mode == Mode::From) {
            positioned = true;
            inclusive = true;
        } else if ((mode == Mode::End && dir > 0) || (mode == Mode::Start && dir < 0)) {
            dropPage();
            status = Status::NotFound;
            return nullptr;
        }
        const int skip = positioned ? rangeSkipped(inclusive) : 0;
        sqlite3_stmt* st = h->prepare(sql(dir, inclusive, positioned, skip));
        if (!st) {
            t.failed();
            t.report(1);
            return nullptr;
        }
        int param = 0;
        if (positioned) {
            for (size_t i = size_t(skip); i < k.components.size(); ++i)
                bindKey(st, ++param, d.fields[size_t(k.components[i].field)], anchor.get());
            if (!k.unique() && !inclusive) sqlite3_bind_int64(st, ++param, anchorRowid);
        }
        for (int i = 0; i < range && i < static_cast<int>(k.components.size()); ++i)
            bindKey(st, ++param, d.fields[size_t(k.components[size_t(i)].field)], rangeValues.get());
        status = Status::Ok;
        return st;
    }

    // A statement's step failed: the page is gone and the failure said.
    Status pageFailed(sqlite3_stmt* st)
    {
        sqlite3_reset(st);
        t.failed();
        t.report(1);
        dropPage();
        return Status::Error;
    }

    // A range read ended: the key's next entry past the last record read (`values`, `rowid`), in
    // the same direction and whatever the range, is read with its row. A damaged index page can
    // hold garbage that parses as keys past the range, and SQLite then ends the range early with
    // no error; reading the entry that ended it meets the damage instead. Empty when sound, else
    // the failed statement (reset, its error kept).
    //
    // A read of one part (setShare) ends where the walk of the range's index ended, which may lie
    // well past the part's last record (the other parts' rows follow it): the entries after that
    // record are walked first, every part's, from the index alone, and the probe goes on from the
    // last of them. A part that read nothing walks the range from where its read began
    // (`values` null), since damage may have ended the walk before any row of its own.
    sqlite3_stmt* rangeEndUnsound(int dir, const void* values, int64_t rowid)
    {
        const TableDecl& d = t.decl();
        const int n = static_cast<int>(k.components.size());
        // The key's values to go on from: a record's, or those the walk of a part's read last met.
        std::vector<KeptValue> walked;
        if (shareParts > 1) {
            bool none = true;
            if (sqlite3_stmt* bad = walkRange(dir, values, rowid, walked, none)) return bad;
            if (none && !values) return nullptr;   // nothing of the range lies that way
        }
        auto bindValues = [&](sqlite3_stmt* st, int& param) {
            if (!walked.empty()) {
                for (const KeptValue& v : walked) v.bind(st, ++param);
            } else {
                for (const auto& c : k.components) bindKey(st, ++param, d.fields[size_t(c.field)], values);
            }
        };
        // One row, and a text of its own: a page statement of another read of this key may be
        // running (a raw read's visitor reading again), and the statement cache would reset it.
        auto probe = [&](QString sql, const char* tag) {
            sql.truncate(sql.lastIndexOf(QLatin1String(" LIMIT ")));
            sql += QStringLiteral(" LIMIT 1 /* end of a range: %1 */").arg(QLatin1String(tag));
            return t.handle()->prepare(sql);
        };
        // Run to its first row: null when it read one or none (sound), else the failed statement.
        auto failed = [](sqlite3_stmt* st, bool* none) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                if (none) *none = rc == SQLITE_DONE;
                sqlite3_reset(st);
                return static_cast<sqlite3_stmt*>(nullptr);
            }
            return st;
        };
        const int kept = range;
        if (!k.unique()) {
            // The next entry of an equal key first. SQLite seeks a comparison of the row number
            // only after equalities ("a = ? AND rowid > ?"); one that holds the key's columns with
            // it ("(a, rowid) > (?, ?)") reads every entry of that key from its first, a quarter of
            // the file for an order's key.
            range = n;
            const QString sameKey = makeSql(dir, false, true, n, false, Shape::Whole);
            range = kept;
            sqlite3_stmt* st = probe(sameKey, "equal key");
            if (!st) return nullptr;
            int param = 0;
            sqlite3_bind_int64(st, ++param, rowid);
            bindValues(st, param);
            bool none = false;
            if (sqlite3_stmt* bad = failed(st, &none)) return bad;
            if (!none) return nullptr;
        }
        // Then the first entry of a key past it.
        range = 0;
        const QString past = makeSql(dir, false, true, 0, true, Shape::Whole);
        range = kept;
        sqlite3_stmt* st = probe(past, "next key");
        if (!st) return nullptr;
        int param = 0;
        bindValues(st, param);
        return failed(st, nullptr);
    }

    // Walks the range's index entries in direction `dir`, every part's, after `values` and `rowid`
    // (or, with none, from where this read began) to the last one, which it leaves in `last` and
    // `rowid` (`none` when there was none). Null when the walk ended as it should, else its
    // failed statement.
    sqlite3_stmt* walkRange(int dir, const void* values, int64_t& rowid, std::vector<KeptValue>& last, bool& none)
    {
        const TableDecl& d = t.decl();
        none = true;
        bool positioned = true;
        bool inclusive = false;
        const void* at = values;
        int64_t atRowid = rowid;
        if (!at) {
            if (hasLast) {
                at = anchor.get();
                atRowid = anchorRowid;
            } else if (mode == Mode::From) {
                at = anchor.get();
                inclusive = true;
            } else if ((mode == Mode::End && dir > 0) || (mode == Mode::Start && dir < 0)) {
                return nullptr;
            } else {
                positioned = false;
            }
        }
        const int skip = positioned ? rangeSkipped(inclusive, at) : 0;
        QString sql = makeSql(dir, inclusive, positioned, skip, false, Shape::KeyWalk);
        sql += QStringLiteral(" /* rest of a range */");
        sqlite3_stmt* st = t.handle()->prepare(sql);
        if (!st) return nullptr;
        int param = 0;
        if (positioned) {
            for (size_t i = size_t(skip); i < k.components.size(); ++i)
                bindKey(st, ++param, d.fields[size_t(k.components[i].field)], at);
            if (!k.unique() && !inclusive) sqlite3_bind_int64(st, ++param, atRowid);
        }
        for (int i = 0; i < range && i < static_cast<int>(k.components.size()); ++i)
            bindKey(st, ++param, d.fields[size_t(k.components[size_t(i)].field)], rangeValues.get());
        last.resize(k.components.size());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            none = false;
            rowid = sqlite3_column_int64(st, 0);
            for (size_t i = 0; i < last.size(); ++i) last[i].keep(st, static_cast<int>(i) + 1);
        }
        if (rc != SQLITE_DONE) return st;
        sqlite3_reset(st);
        if (none) last.clear();
        return nullptr;
    }

    Status fetch(int dir)
    {
        Status status;
        sqlite3_stmt* st = pageStatement(dir, status);
        if (!st) return status;
        const int page = pageSize();
        const size_t width = readSet().size();
        if (rowids.size() < size_t(page)) rowids.resize(size_t(page));
        if (cells.size() < size_t(page) * width) cells.resize(size_t(page) * width);
        textsUsed = 0;
        count = 0;
        int rc;
        while (count < page && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            rowids[size_t(count)] = sqlite3_column_int64(st, 0);
            const int bad = keepRow(st, cells.data() + size_t(count) * width);
            if (bad >= 0) {
                count = 0;
                return unfit(st, t.decl().fields[size_t(readSet()[size_t(bad)])], bad + 1, sqlite3_column_int64(st, 0));
            }
            ++count;
        }
        if (count < page && rc != SQLITE_DONE) return pageFailed(st);
        sqlite3_reset(st);
        if (count < page && range > 0 && (count > 0 || hasLast || shareParts > 1)) {
            sqlite3_stmt* bad = nullptr;
            if (count > 0) {
                const std::shared_ptr<void> last = t.saveBuffer();
                giveKey(count - 1, last.get());
                bad = rangeEndUnsound(dir, last.get(), rowids[size_t(count - 1)]);
            } else {
                bad = rangeEndUnsound(dir, hasLast ? anchor.get() : nullptr, anchorRowid);
            }
            if (bad) return pageFailed(bad);
        }
        index = 0;
        direction = dir;
        exhausted = count < page;
        betweenPages(t);
        return count > 0 ? Status::Ok : Status::NotFound;
    }

    Status step(int dir)
    {
        if (!t.ensureOpen()) return Status::NotOpen;
        if (t.decl().driver == Driver::Text) return textNext(dir);
        if (direction != dir || index >= count) {
            if (direction == dir && exhausted) return Status::NotFound;
            const Status s = fetch(dir);
            if (s != Status::Ok) return s;
        }
        const int slot = index++;
        givenSlot = slot;
        anchorRowid = rowids[size_t(slot)];
        hasLast = true;
        if (!columns.empty() && clearFirst) {
            t.clearBuffer();
            clearFirst = false;
        }
        giveRow(cells.data() + size_t(slot) * readSet().size(), t.buffer());
        t.setPosition(rowids[size_t(slot)]);
        return Status::Ok;
    }

    // The projection's fields in the order of its labels, for a raw read: each one's statement
    // column and declaration.
    std::vector<int> rawColumns;
    std::vector<const FieldDecl*> rawFields;
    std::vector<Cell> lastKey;   // a raw read's last record's key, its texts in `texts`

    Status scan(const std::function<bool(const RawRow&)>& visit)
    {
        if (!t.ensureOpen()) return Status::NotOpen;
        if (t.decl().driver == Driver::Text || columns.empty()) qFatal("a raw read of %s needs a projection", qPrintable(t.decl().name));
        const TableDecl& d = t.decl();
        // Rows next() fetched ahead are read again, from the last record it gave.
        dropPage();
        if (!anchor) anchor = t.saveBuffer();
        lastKey.resize(k.components.size());
        const int page = pageSize();
        for (;;) {
            Status status;
            sqlite3_stmt* st = pageStatement(+1, status);
            if (!st) return status;
            const RawRow row(st, rawColumns, rawFields);
            int n = 0, rc;
            bool stopped = false;
            while (n < page && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                ++n;
                // Each record is the place to go on from (the next page, or next() after a stop):
                // only the key's fields and the row number, kept as the statement gives them and
                // made into the anchor's fields once the page ends.
                for (size_t i = 0; i < rawFields.size(); ++i) {
                    const FieldDecl& f = *rawFields[i];
                    if (f.type == FieldType::Real || f.isText()) continue;
                    const int col = rawColumns[i];
                    if (sqlite3_column_type(st, col) != SQLITE_INTEGER || !integerFits(f, sqlite3_column_int64(st, col)))
                        return unfit(st, f, col, sqlite3_column_int64(st, 0));
                }
                anchorRowid = sqlite3_column_int64(st, 0);
                textsUsed = 0;
                for (size_t i = 0; i < k.components.size(); ++i)
                    keepCell(st, keyCells[i] + 1, d.fields[size_t(k.components[i].field)], lastKey[i]);
                hasLast = true;
                if (!visit(row)) {
                    stopped = true;
                    break;
                }
            }
            if (n > 0) {
                for (size_t i = 0; i < k.components.size(); ++i) {
                    const int field = k.components[i].field;
                    giveCell(d.fields[size_t(field)], lastKey[i], anchor.get());
                }
            }
            if (!stopped && n < page && rc != SQLITE_DONE) return pageFailed(st);
            sqlite3_reset(st);
            if (!stopped && n < page && range > 0 && (hasLast || shareParts > 1)) {
                if (sqlite3_stmt* bad = rangeEndUnsound(+1, hasLast ? anchor.get() : nullptr, anchorRowid)) return pageFailed(bad);
            }
            if (hasLast) t.setPosition(anchorRowid);
            betweenPages(t);
            if (stopped) return Status::Ok;
            if (n < page) {
                // As next() leaves a cursor that ran off the end.
                direction = +1;
                exhausted = true;
                return Status::NotFound;
            }
        }
    }

    // The statement column of a projected field (column 0 is the row number).
    int statementColumn(int field) const
    {
        return 1 + static_cast<int>(std::lower_bound(columns.begin(), columns.end(), field) - columns.begin());
    }

    Status textNext(int dir)
    {
        if (dir < 0) return Status::NotFound;
        // Opened by its own name in its folder, never waiting on a FIFO or following a link planted
        // there; a file that cannot be read is said, not taken for the end of the lines.
        QString why;
        int errnum = 0;
        const int file = openInFolder(t.path(), SharedFolder::Access::Read, false, &why, &errnum);
        if (file < 0) {
            if (errnum == ENOENT) return Status::NotFound;
            t.fail(why);
            t.report(1);
            return Status::Error;
        }
        QByteArray line;
        char buf[4096];
        qint64 at = textPos;
        for (;;) {
            const ssize_t n = ::pread(file, buf, sizeof buf, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                ::close(file);
                t.fail(QStringLiteral("%1 ne može da se pročita (%2)").arg(QDir::toNativeSeparators(t.path()), reasonOf(e)));
                t.report(1);
                return Status::Error;
            }
            if (n == 0) break;
            const char* nl = static_cast<const char*>(memchr(buf, '\n', size_t(n)));
            const qsizetype take = nl ? qsizetype(nl - buf) + 1 : qsizetype(n);
            line.append(buf, take);
            at += take;
            if (nl) break;
        }
        ::close(file);
        if (line.isEmpty()) return Status::NotFound;
        textPos = at;
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        const FieldDecl& fd = t.decl().fields.front();
        *reinterpret_cast<QString*>(static_cast<char*>(t.buffer()) + fd.offset) = cp1250::decode(line);
        return Status::Ok;
    }
};

Cursor::Cursor(Table& t, int key) : d(std::make_unique<Impl>(t, key)) {}
Cursor::~Cursor() = default;

void Cursor::setStart()
{
    d->givenSlot = -1;
    d->clearFirst = true;
    d->mode = Impl::Mode::Start;
    d->hasLast = false;
    d->textPos = 0;
    d->dropPage();
}

void Cursor::setEnd()
{
    d->givenSlot = -1;
    d->clearFirst = true;
    d->mode = Impl::Mode::End;
    d->hasLast = false;
    d->dropPage();
}

void Cursor::setFrom()
{
    d->givenSlot = -1;
    d->clearFirst = true;
    d->mode = Impl::Mode::From;
    d->hasLast = false;
    d->anchor = d->t.saveBuffer();
    d->dropPage();
}

void Cursor::setFromCurrent()
{
    d->givenSlot = -1;
    d->clearFirst = true;
    d->anchor = d->t.saveBuffer();
    d->anchorRowid = d->t.position();
    d->hasLast = d->anchorRowid != 0;
    d->mode = d->hasLast ? Impl::Mode::From : Impl::Mode::Start;
    d->dropPage();
}

void Cursor::setRange(int leadingComponents)
{
    d->range = leadingComponents;
    d->rangeValues = d->t.saveBuffer();
    d->dropPage();
}

void Cursor::clearRange()
{
    d->range = 0;
    d->rangeValues.reset();
    d->dropPage();
}

void Cursor::setProjection(const Projection& p)
{
    // The row given last is the place to go on from, read while its cells are laid out as now.
    d->keepLast();
    std::vector<int> cols = p.fields();
    if (!cols.empty()) {
        for (const auto& c : d->k.components) cols.push_back(c.field);
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    }
    d->columns = std::move(cols);
    d->planColumns();
    d->sqlMade.clear();
    d->rawColumns.clear();
    d->rawFields.clear();
    if (!d->columns.empty())
        for (int f : p.fields()) {
            d->rawColumns.push_back(d->statementColumn(f));
            d->rawFields.push_back(&d->t.decl().fields[size_t(f)]);
        }
    d->clearFirst = true;
    // Rows fetched ahead were read with the other fields.
    d->dropPage();
}

void Cursor::setShare(int part, int parts)
{
    if (parts < 1 || part < 0 || part >= parts) qFatal("a share of part %d of %d rows", part, parts);
    d->sharePart = parts > 1 ? part : 0;
    d->shareParts = parts;
    d->dropPage();
}

void Cursor::setPageRows(int rows)
{
    d->pageRows = std::max(rows, 1);
    d->dropPage();
}

Status Cursor::next()
{
    return d->step(+1);
}

Status Cursor::previous()
{
    return d->step(-1);
}

Status Cursor::scan(const std::function<bool(const RawRow&)>& visit)
{
    return d->scan(visit);
}

ReadTogether::ReadTogether(Table& t)
{
    if (!t.isOpen()) return;
    FileHandle* h = t.handle();
    if (!h || h->encrypted() || h->inTransaction()) return;
    if (!h->exec(QStringLiteral("BEGIN"))) return;
    m_began = h;
    m_held = std::make_unique<MessageCapture>();
}

ReadTogether::~ReadTogether()
{
    if (!m_began) return;
    if (m_began->inTransaction() && !m_began->exec(QStringLiteral("COMMIT"))) m_began->rollback();
    const std::vector<ShownMessage> raised = m_held->messages();
    m_held.reset();
    for (const ShownMessage& m : raised) ErrorManager::instance().route(m);
}

int64_t RawRow::integer(int i) const
{
    const int col = m_columns[size_t(i)];
    switch (m_fields[size_t(i)]->type) {
    case FieldType::Byte: return static_cast<uint8_t>(sqlite3_column_int(m_st, col));
    case FieldType::Short: return static_cast<int16_t>(sqlite3_column_int(m_st, col));
    case FieldType::Long: return sqlite3_column_int(m_st, col);
    case FieldType::ULong: return static_cast<uint32_t>(sqlite3_column_int64(m_st, col));
    default: return sqlite3_column_int64(m_st, col);
    }
}

int64_t RawRow::units(int i, int places) const
{
    const int64_t stored = sqlite3_column_int64(m_st, m_columns[size_t(i)]);
    const int kept = m_fields[size_t(i)]->places;
    return kept == places ? stored : Decimal::fromUnits(stored, kept).unitsAt(places);
}

double RawRow::real(int i) const
{
    return sqlite3_column_double(m_st, m_columns[size_t(i)]);
}

void RawRow::copyInto(void* record) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) readField(m_st, m_columns[i], *m_fields[i], record);
}

std::string_view RawRow::text(int i) const
{
    const int col = m_columns[size_t(i)];
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_st, col))) : std::string_view();
}

} // namespace odv::store
