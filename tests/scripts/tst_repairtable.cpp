// The administrator's repair of a damaged table file, run as the README says
// (python3 scripts/repair-table <file>), on a weighings file of 3,000 weighings made by the
// program's own table layer: what a bad page of rows loses, what a clean file keeps, what the
// program then finds, and the cases where the repair must change nothing. Faults of the disk are
// injected below SQLite with a small preloaded library (a read that fails once, a full disk), and
// other logins are children with another user and group.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>
#include <signal.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/tables/tables.h"
#include "platform/store/recordclaim.h"
#include "platform/store/store.h"
#include "tests/fixtures/busyyear.h"
#include "tests/fixtures/plainsql.h"
#include "tests/fixtures/readrows.h"

using namespace odv;
using odv::store::RecordClaim;

namespace {

// How the script says a count of rows: Serbian takes the noun's form from the number's last digits.
QString rowsSaid(int n)
{
    const int last = n % 10, tail = n % 100;
    const char* word = last == 1 && tail != 11 ? "red" : last >= 2 && last <= 4 && (tail < 12 || tail > 14) ? "reda" : "redova";
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(word));
}

constexpr int kWeighings = 3000;
constexpr int kPage = 4096;

constexpr uid_t kOtherUser = 2001;
constexpr gid_t kSharedGroup = 3001;

struct Repair {
    int exitCode = -1;
    QString said;
};

// How the script is run: by root, or by another login (with the shared group or without), with
// faults of the disk injected.
struct Run {
    uid_t uid = 0;
    bool inSharedGroup = false;
    QStringList env;   // NAME=value, for the fault library
};

// A library preloaded into the script's Python: the read of the file named by ODV_SHIM_READ_FILE
// numbered ODV_SHIM_FAIL_READ fails once with EIO; every write to a file named by
// ODV_SHIM_FULL_FILE fails with ENOSPC; ODV_SHIM_COUNT_TO gets the number of reads made.
const char* kShim = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long reads;
static int named(int fd, const char* env)
{
    const char* want = getenv(env);
    if (!want || !*want) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    size_t w = strlen(want);
    return (size_t)n >= w && strcmp(path + n - w, want) == 0;
}
static int failRead(int fd)
{
    if (!named(fd, "ODV_SHIM_READ_FILE")) return 0;
    const char* at = getenv("ODV_SHIM_FAIL_READ");
    return ++reads == (at ? atol(at) : -1);
}
static int full(int fd) { return named(fd, "ODV_SHIM_FULL_FILE"); }
#define READ(name, off)                                                                          \
    ssize_t name(int fd, void* b, size_t n, off o)                                               \
    {                                                                                            \
        static ssize_t (*real)(int, void*, size_t, off);                                         \
        if (!real) real = (ssize_t(*)(int, void*, size_t, off))dlsym(RTLD_NEXT, #name);          \
        if (failRead(fd)) { errno = EIO; return -1; }                                            \
        return real(fd, b, n, o);                                                                \
    }
#define WRITE(name, off)                                                                         \
    ssize_t name(int fd, const void* b, size_t n, off o)                                         \
    {                                                                                            \
        static ssize_t (*real)(int, const void*, size_t, off);                                   \
        if (!real) real = (ssize_t(*)(int, const void*, size_t, off))dlsym(RTLD_NEXT, #name);    \
        if (full(fd)) { errno = ENOSPC; return -1; }                                             \
        return real(fd, b, n, o);                                                                \
    }
READ(pread, off_t)
READ(pread64, off64_t)
WRITE(pwrite, off_t)
WRITE(pwrite64, off64_t)
ssize_t write(int fd, const void* b, size_t n)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (full(fd)) { errno = ENOSPC; return -1; }
    return real(fd, b, n);
}
__attribute__((destructor)) static void counted(void)
{
    const char* to = getenv("ODV_SHIM_COUNT_TO");
    FILE* f = to ? fopen(to, "w") : NULL;
    if (f) { fprintf(f, "%ld\n", reads); fclose(f); }
}
)";

QString shimLibrary()
{
    static QTemporaryDir dir;
    static QString built;
    if (built.isEmpty()) {
        QFile src(dir.filePath(QStringLiteral("shim.c")));
        if (!src.open(QIODevice::WriteOnly) || src.write(kShim) < 0) return QString();
        src.close();
        const QString lib = dir.filePath(QStringLiteral("shim.so"));
        QProcess cc;
        cc.setProcessChannelMode(QProcess::MergedChannels);
        cc.start(QStringLiteral("cc"), {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-O1"), QStringLiteral("-o"), lib, src.fileName(), QStringLiteral("-ldl")});
        if (!cc.waitForFinished(60000) || cc.exitCode() != 0) qWarning("shim: %s", cc.readAll().constData());
        else built = lib;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    return built;
}

// The script where another login may read it.
QString scriptCopy()
{
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("repair-table"));
    if (!QFileInfo::exists(copy)) {
        QFile::copy(QStringLiteral(ODV_REPAIR_SCRIPT), copy);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(copy).constData(), 0755);
    }
    return copy;
}

// The Python another login can run: the one found for the build may lie in root's home.
QString systemPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral(ODV_PYTHON3);
}

Repair repair(const QStringList& args, const Run& run = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& e : run.env) env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    if (!run.env.isEmpty()) env.insert(QStringLiteral("LD_PRELOAD"), shimLibrary());
    p.setProcessEnvironment(env);
    if (run.uid != 0) {
        const uid_t uid = run.uid;
        const bool member = run.inSharedGroup;
        p.setChildProcessModifier([uid, member] {
            const gid_t groups[] = {kSharedGroup};
            if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
        });
    }
    p.start(run.uid ? systemPython() : QStringLiteral(ODV_PYTHON3), QStringList{run.uid ? scriptCopy() : QStringLiteral(ODV_REPAIR_SCRIPT)} + args);
    Repair r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.said = QString::fromUtf8(p.readAll());
    return r;
}

// The row ids a leaf page of a table holds, read from the page itself.
std::vector<qint64> rowidsOnPage(const QByteArray& page)
{
    auto varint = [&](int& at) {
        quint64 v = 0;
        for (int i = 0; i < 9; ++i) {
            const auto b = quint8(page.at(at++));
            if (i == 8) return (v << 8) | b;
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        return v;
    };
    std::vector<qint64> ids;
    const int cells = (quint8(page.at(3)) << 8) | quint8(page.at(4));
    for (int i = 0; i < cells; ++i) {
        int at = (quint8(page.at(8 + 2 * i)) << 8) | quint8(page.at(9 + 2 * i));
        varint(at);   // the payload's size
        ids.push_back(qint64(varint(at)));
    }
    return ids;
}

bool exec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) qWarning("%s: %s", sql, sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// A program killed in the middle of a change: the file holds part of it, the journal what it was.
bool leaveUnfinishedChange(const QString& file)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; UPDATE data SET BROJ = BROJ + 1000000", nullptr, nullptr, nullptr);
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && QFileInfo::exists(file + QStringLiteral("-journal"));
}

// Every row of a table as SQL literals, by row id: what a copy has to keep byte for byte.
QStringList rowsOf(const QString& file, const QString& table)
{
    QStringList columns;
    for (const QString& c : test::plainSqlRows(file, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table), QLatin1Char('|')))
        columns << QStringLiteral("quote(\"%1\")").arg(c);
    return test::plainSqlRows(file, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(columns.join(QStringLiteral(", ")), table), QLatin1Char('|'));
}

QStringList layoutOf(const QString& file)
{
    return test::plainSqlRows(file, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"), QLatin1Char('|'));
}

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A working folder with the weighings file.
struct Folder {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("ODVAGE.TPS"));
    QByteArray clean;

    // The folder is made once, by the program's own table layer, and copied for each case.
    Folder()
    {
        static QTemporaryDir made;
        static const bool filled = test::fillBusyYear(made.path(), kWeighings, 0);
        if (!filled) qFatal("no weighings file");
        for (const QString& name : QDir(made.path()).entryList(QDir::Files))
            if (!QFile::copy(made.filePath(name), dir.filePath(name))) qFatal("cannot copy the folder");
        clean = bytesOf(file);
    }

    // The pages holding the weighings themselves (table leaves other than the layout's), or the
    // leaves of their keys.
    std::vector<qint64> rowPages(char type = 13) const
    {
        const qint64 layoutRoot = test::plainSqlRows(file, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'odv_layout'"), QLatin1Char('|')).value(0).toLongLong();
        std::vector<qint64> pages;
        for (qint64 p = 1; p < clean.size() / kPage; ++p)
            if (clean.at(p * kPage) == type && p + 1 != layoutRoot) pages.push_back(p);
        return pages;
    }
    std::vector<qint64> keyPages() const { return rowPages(10); }

    // Garbage over the cell pointers of the given pages, as a failing disk leaves them; or over
    // the whole page.
    void damage(const std::vector<qint64>& pages, bool whole = false) const
    {
        QByteArray bytes = clean;
        for (qint64 p : pages) bytes.replace(p * kPage + (whole ? 0 : 8), whole ? kPage : 200, QByteArray(whole ? kPage : 200, '\x5A'));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write the damage");
    }

    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The file as it was made, in a folder of its own.
    QString cleanCopy()
    {
        const QString copy = cleanDir.filePath(QStringLiteral("ODVAGE.TPS"));
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly) || f.write(clean) != clean.size()) qFatal("cannot copy the clean file");
        return copy;
    }
    QTemporaryDir cleanDir;
    QString kept() const
    {
        const QStringList k = QDir(dir.path()).entryList({QStringLiteral("ODVAGE.TPS.before-repair-*")}, QDir::Files);
        return k.size() == 1 ? dir.filePath(k[0]) : QString();
    }
};

// The program opens the repaired file as its own, reads every weighing and takes a new one.
int openedByTheProgram(const QString& folder)
{
    const std::vector<Odvage> rows = test::readRows<Odvage>(folder, tables().ODV, ODV_ByBroj);
    store::Session s(folder, &dictionary());
    store::Table& odv = s.table(tables().ODV);
    if (!odv.open()) return -1;
    odv.clearBuffer();
    rec<Odvage>(odv).SH_KUL = QStringLiteral("PSE");
    if (odv.addNumbered() != store::Status::Ok) return -2;
    return int(rows.size());
}

} // namespace

class TestRepairTable : public QObject {
    Q_OBJECT
private slots:
    // A bad page of rows loses exactly the weighings it held: the rows before and after it are
    // copied as they were (the one just before the page included), the report names the lost ones
    // by number, the damaged file is kept beside, and the program takes the repaired file as its own.
    void aBadRowPageLosesOnlyItsRows_data()
    {
        QTest::addColumn<QList<int>>("which");   // indexes into the leaves of rows; -1: the last
        QTest::newRow("a page in the middle") << QList<int>{60};
        QTest::newRow("the first page of rows") << QList<int>{0};
        QTest::newRow("the last page of rows") << QList<int>{-1};
        QTest::newRow("two pages apart") << QList<int>{30, 33};
    }
    void aBadRowPageLosesOnlyItsRows()
    {
        QFETCH(QList<int>, which);
        Folder folder;
        const std::vector<qint64> leaves = folder.rowPages();
        QVERIFY(leaves.size() > 70);
        std::vector<qint64> pages;
        std::set<qint64> onPages;
        for (int w : which) {
            pages.push_back(leaves.at(w < 0 ? leaves.size() - 1 : size_t(w)));
            for (qint64 id : rowidsOnPage(folder.clean.mid(pages.back() * kPage, kPage))) onPages.insert(id);
        }
        QVERIFY(!onPages.empty());
        folder.damage(pages);
        const QByteArray damaged = bytesOf(folder.file);

        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));

        const QString cleanFile = folder.cleanCopy();
        const QStringList original = rowsOf(cleanFile, QStringLiteral("data"));
        const QStringList repaired = rowsOf(folder.file, QStringLiteral("data"));
        QCOMPARE(original.size(), kWeighings);
        std::set<qint64> missing;
        for (const QString& row : original)
            if (!repaired.contains(row)) missing.insert(row.section(QLatin1Char('|'), 0, 0).toLongLong());
        QCOMPARE(missing, onPages);
        QCOMPARE(repaired.size(), kWeighings - int(onPages.size()));
        const int lost = int(onPages.size());
        QVERIFY2(r.said.contains(QStringLiteral("poznato redova %1, preneto %2, izgubljeno %3.").arg(kWeighings).arg(kWeighings - lost).arg(lost)), qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("SA IZGUBLJENIM REDOVIMA: %1").arg(rowsSaid(lost))), qPrintable(r.said));
        QStringList inList;
        for (qint64 id : missing) inList << QString::number(id);
        const QStringList numbers = test::plainSqlRows(cleanFile, QStringLiteral("SELECT BROJ FROM data WHERE rowid IN (%1) ORDER BY BROJ").arg(inList.join(QLatin1Char(','))), QLatin1Char('|'));
        QVERIFY2(r.said.contains(QStringLiteral("izgubljeni redovi, po ključu key_BYBROJ (BROJ): ") + numbers.join(QStringLiteral(", ")) + QLatin1Char('\n')), qPrintable(r.said));

        QCOMPARE(layoutOf(folder.file), layoutOf(cleanFile));
        QCOMPARE(test::plainSqlRows(folder.file, QStringLiteral("PRAGMA integrity_check"), QLatin1Char('|')), QStringList{QStringLiteral("ok")});
        QVERIFY(!folder.kept().isEmpty());
        QCOMPARE(bytesOf(folder.kept()), damaged);
        QCOMPARE(openedByTheProgram(folder.dir.path()), kWeighings - lost);
    }

    // A file whose rows are whole keeps every row and every key as it was. A clean file is left
    // in place untouched (and the new file of a repair killed earlier is cleared away); one whose
    // damage was only in a key is replaced by a copy with its keys made again, losing nothing.
    void wholeRowsAreKeptAsTheyWere_data()
    {
        QTest::addColumn<bool>("badKeyPage");
        QTest::newRow("clean file") << false;
        QTest::newRow("a bad key page") << true;
    }
    void wholeRowsAreKeptAsTheyWere()
    {
        QFETCH(bool, badKeyPage);
        Folder folder;
        const QString cleanFile = folder.cleanCopy();
        if (badKeyPage) folder.damage({folder.keyPages().at(folder.keyPages().size() / 2)});
        QFile leftover(folder.file + QStringLiteral(".repair-new"));
        QVERIFY(leftover.open(QIODevice::WriteOnly) && leftover.write("half a file") > 0);
        leftover.close();

        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("ODVAGE.TPS je popravljena: nijedan red nije izgubljen.")) == badKeyPage, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("ODVAGE.TPS je ispravna")) == !badKeyPage, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("pročitan je samo delom")) == badKeyPage, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("čuva se kao")) == badKeyPage, qPrintable(r.said));
        for (const char* table : {"data", "odv_layout"})
            QCOMPARE(rowsOf(folder.file, QString::fromLatin1(table)), rowsOf(cleanFile, QString::fromLatin1(table)));
        QCOMPARE(layoutOf(folder.file), layoutOf(cleanFile));
        QCOMPARE(bytesOf(folder.file) == folder.clean, !badKeyPage);
        QCOMPARE(folder.kept().isEmpty(), !badKeyPage);
        QVERIFY(!QFileInfo::exists(leftover.fileName()));
        QCOMPARE(openedByTheProgram(folder.dir.path()), kWeighings);
    }

    // A read of the file that fails once (a share's brief fault) is read again: wherever it
    // falls, the clean file is found whole and left in place, not replaced by one short of a row.
    void aReadThatFailsOnceIsNotDamage_data()
    {
        QTest::addColumn<double>("when");   // the failing read, as a share of all the reads a repair makes
        for (double when : {0.0, 0.05, 0.2, 0.4, 0.6, 0.8, 0.97})
            QTest::newRow(qPrintable(QStringLiteral("at %1 of the reads").arg(when))) << when;
    }
    void aReadThatFailsOnceIsNotDamage()
    {
        QFETCH(double, when);
        QVERIFY(!shimLibrary().isEmpty());
        Folder folder;
        const QString counted = folder.dir.filePath(QStringLiteral("reads"));
        const Repair counting = repair({QStringLiteral("--dry-run"), folder.file},
                                       {0, false, {QStringLiteral("ODV_SHIM_READ_FILE=/ODVAGE.TPS"), QStringLiteral("ODV_SHIM_COUNT_TO=") + counted}});
        QVERIFY2(counting.exitCode == 0, qPrintable(counting.said));
        const long reads = bytesOf(counted).trimmed().toLong();
        QFile::remove(counted);
        QVERIFY(reads > 100);
        const long failing = qMax(1L, long(reads * when));

        const Repair r = repair({folder.file}, {0, false, {QStringLiteral("ODV_SHIM_READ_FILE=/ODVAGE.TPS"), QStringLiteral("ODV_SHIM_FAIL_READ=%1").arg(failing)}});
        QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("read %1 of %2: ").arg(failing).arg(reads) + r.said));
        QVERIFY2(r.said.contains(QStringLiteral("ODVAGE.TPS je ispravna")), qPrintable(r.said));
        QCOMPARE(bytesOf(folder.file), folder.clean);
        QVERIFY(folder.kept().isEmpty());
    }

    // A weighing renumbered behind the keys to a number another weighing has: the first of the
    // two is kept, the other is named as left out (it stays in the kept file), and the counts
    // are true.
    void aRepeatedUniqueNumberKeepsOneRow()
    {
        Folder folder;
        const QString cleanFile = folder.cleanCopy();
        const QString number = test::plainSqlRows(folder.file, QStringLiteral("SELECT BROJ FROM data WHERE rowid = 2500"), QLatin1Char('|')).value(0);
        QVERIFY(!number.isEmpty());
        QVERIFY(exec(folder.file, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, 'UNIQUE INDEX', 'INDEX') WHERE name = 'key_BYBROJ'"));
        QVERIFY(exec(folder.file, qPrintable(QStringLiteral("UPDATE data SET BROJ = %1 WHERE rowid = 2600").arg(number))));
        QVERIFY(exec(folder.file, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, 'CREATE INDEX', 'CREATE UNIQUE INDEX') WHERE name = 'key_BYBROJ'"));

        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("poznato redova %1, preneto %2, izgubljeno 0, izostavljeno 1").arg(kWeighings).arg(kWeighings - 1)), qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("izostavljen red broj 2600 (BROJ %1)").arg(number)), qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("izostavljeni redovi koji ponavljaju jedinstveni ključ: 1 red ")), qPrintable(r.said));
        QStringList expected = rowsOf(cleanFile, QStringLiteral("data"));
        expected.removeAt(2599);
        QCOMPARE(rowsOf(folder.file, QStringLiteral("data")), expected);
        QCOMPARE(test::plainSqlRows(folder.kept(), QStringLiteral("SELECT count(*) FROM data"), QLatin1Char('|')), QStringList{QString::number(kWeighings)});
        QCOMPARE(openedByTheProgram(folder.dir.path()), kWeighings - 1);
    }

    // Tables, columns, keys and triggers whose names are odd (quotes, brackets, SQL words, the row
    // id's own names, control characters, letters beyond ASCII) are carried over with every row,
    // as is the file's own odd name.
    void oddNamesAreCarriedOver()
    {
        Folder folder;
        const QStringList names{QStringLiteral("a\"b"), QStringLiteral("a'b"), QStringLiteral("a]b"), QStringLiteral("a`b"),
                                QStringLiteral("a b"), QStringLiteral("a\nb"), QStringLiteral("Š\"Ž€"), QStringLiteral("select"),
                                QStringLiteral("rowid"), QStringLiteral("x; DROP TABLE data"), QStringLiteral("a.b"), QStringLiteral("?1"),
                                QStringLiteral("\\"), QStringLiteral(" ")};
        auto quoted = [](QString n) { return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); };
        for (int i = 0; i < names.size(); ++i) {
            const QString t = quoted(names[i]);
            const QString sql = QStringLiteral("CREATE TABLE %1(%1 INTEGER, %2 TEXT); CREATE UNIQUE INDEX %3 ON %1(%1); "
                                               "CREATE TRIGGER %4 AFTER INSERT ON %1 BEGIN SELECT 1; END; "
                                               "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300) "
                                               "INSERT INTO %1 SELECT k, %5 FROM n")
                                    .arg(t, quoted(names[i] + QStringLiteral("2")), quoted(QStringLiteral("i") + names[i]),
                                         quoted(QStringLiteral("t") + names[i]), QStringLiteral("'%1'").arg(QString(names[i]).replace(QLatin1Char('\''), QStringLiteral("''"))));
            QVERIFY(exec(folder.file, qPrintable(sql)));
        }
        folder.clean = bytesOf(folder.file);
        folder.damage({folder.rowPages().at(30)});
        const QString odd = folder.dir.filePath(QStringLiteral("-x \"Š\n.TPS"));
        QVERIFY(QFile::rename(folder.file, odd));
        const QStringList layout = layoutOf(odd);

        const Repair r = repair({odd});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(!r.said.contains(QLatin1String("Traceback")), qPrintable(r.said));
        QCOMPARE(layoutOf(odd), layout);
        QCOMPARE(test::plainSqlRows(odd, QStringLiteral("PRAGMA integrity_check"), QLatin1Char('|')), QStringList{QStringLiteral("ok")});
        for (const QString& n : names)
            QCOMPARE(test::plainSqlRows(odd, QStringLiteral("SELECT count(*), count(DISTINCT %1), min(%2 = %3) FROM %1")
                                                 .arg(quoted(n), quoted(n + QStringLiteral("2")),
                                                      QStringLiteral("'%1'").arg(QString(n).replace(QLatin1Char('\''), QStringLiteral("''")))),
                                             QLatin1Char('|')),
                     QStringList{QStringLiteral("300|300|1")});
    }

    // A repair killed at any moment leaves the file either as it was or repaired whole, never a
    // half of one; the next run clears what the killed one left and repairs.
    void aKilledRepairLeavesTheFileWholeAndTheNextRunGoesOn()
    {
        Folder made;
        const std::vector<qint64> bad{made.rowPages().at(25)};
        made.damage(bad);
        const QByteArray damaged = bytesOf(made.file);
        QElapsedTimer clock;
        clock.start();
        const Repair whole = repair({made.file});
        const qint64 takes = clock.elapsed();
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.said));
        const QStringList repaired = rowsOf(made.file, QStringLiteral("data"));
        QVERIFY(repaired.size() < kWeighings);
        for (int k = 0; k < 6; ++k) {
            Folder folder;
            QFile f(folder.file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
            f.close();
            const QStringList before = folder.entries();
            QProcess p;
            p.start(QStringLiteral(ODV_PYTHON3), {QStringLiteral(ODV_REPAIR_SCRIPT), folder.file});
            QVERIFY(p.waitForStarted());
            QThread::msleep(unsigned(takes * (2 * k + 1) / 12));
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            const QByteArray now = bytesOf(folder.file);
            if (now != damaged) QCOMPARE(rowsOf(folder.file, QStringLiteral("data")), repaired);
            const Repair next = repair({folder.file});
            QVERIFY2(next.exitCode == 0 && !next.said.contains(QLatin1String("Traceback")), qPrintable(next.said));
            QCOMPARE(rowsOf(folder.file, QStringLiteral("data")), repaired);
            QCOMPARE(folder.entries().filter(QRegularExpression(QStringLiteral("^(?!ODVAGE\\.TPS\\.before-repair-)"))), before);
        }
    }

    // A table file reached through a link is repaired where it lies, the link kept; and the
    // AUTOINCREMENT counters of a table that has them go over to the new file, so no number is
    // handed out twice.
    void aLinkedFileIsRepairedWhereItLies()
    {
        Folder folder;
        QVERIFY(exec(folder.file, "CREATE TABLE extra(id INTEGER PRIMARY KEY AUTOINCREMENT, v); INSERT INTO extra(v) VALUES(1), (2), (3); DELETE FROM extra WHERE id = 3"));
        folder.clean = bytesOf(folder.file);
        folder.damage({folder.rowPages().at(40)});
        QTemporaryDir work;
        const QString link = work.filePath(QStringLiteral("ODVAGE.TPS"));
        QVERIFY(QFile::link(folder.file, link));

        const Repair r = repair({link});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(r.said.contains(QLatin1String("je veza na")), qPrintable(r.said));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), folder.file);
        QVERIFY(!folder.kept().isEmpty());
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("ODVAGE.TPS")});
        QCOMPARE(test::plainSqlRows(folder.file, QStringLiteral("PRAGMA integrity_check"), QLatin1Char('|')), QStringList{QStringLiteral("ok")});
        QCOMPARE(test::plainSqlRows(folder.file, QStringLiteral("SELECT name, seq FROM sqlite_sequence"), QLatin1Char('|')), QStringList{QStringLiteral("extra|3")});
        QCOMPARE(test::plainSqlRows(folder.file, QStringLiteral("SELECT count(*) FROM extra"), QLatin1Char('|')), QStringList{QStringLiteral("2")});
    }

    // The new file shares as the old one did: repaired by another login of the file's group, it
    // takes the old file's group and permission bits whatever that login's own group and umask;
    // where the login cannot give it the group, nothing is replaced and the message says who can.
    void theNewFileSharesAsTheOldOne_data()
    {
        QTest::addColumn<uid_t>("owner");
        QTest::addColumn<bool>("repairerInGroup");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a member of the file's group") << uid_t(0) << true << 0;
        QTest::newRow("the owner, outside the file's group") << kOtherUser << false << 1;
    }
    void theNewFileSharesAsTheOldOne()
    {
        QFETCH(uid_t, owner);
        QFETCH(bool, repairerInGroup);
        QFETCH(int, exitCode);
        Folder folder;
        folder.damage({folder.rowPages().at(20)});
        QCOMPARE(::chmod(QFile::encodeName(folder.dir.path()).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(folder.file).constData(), owner, kSharedGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder.file).constData(), 0664), 0);
        const QByteArray bytes = bytesOf(folder.file);

        const Repair r = repair({folder.file}, {kOtherUser, repairerInGroup, {}});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.said));
        QVERIFY2(!r.said.contains(QLatin1String("Traceback")), qPrintable(r.said));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder.file).constData(), &st), 0);
        QCOMPARE(st.st_gid, kSharedGroup);
        QCOMPARE(st.st_mode & 07777, mode_t(0664));
        if (exitCode == 0) {
            QVERIFY(bytesOf(folder.file) != bytes);
        } else {
            QVERIFY2(r.said.contains(QStringLiteral("ne može dobiti grupu")), qPrintable(r.said));
            QCOMPARE(bytesOf(folder.file), bytes);
            QVERIFY(!QFileInfo::exists(folder.file + QStringLiteral(".repair-new")));
        }
    }

    // Where the new file would be no repair, or the file is in use, or the repair cannot be
    // made, nothing is changed and nothing is left behind, and what stands in the way is said in
    // words (never a traceback): the top page of the rows bad (the new file would be empty), a
    // file that is no table file or has a layout the repair cannot carry over, a file another
    // program is reading, has open and idle, or holds a record of; a folder the repairer cannot
    // write, a full disk; and a dry run, which only reports and leaves an unfinished change of a
    // killed program as it is; an unfinished change the repairer cannot undo is said to be one.
    void aRefusedRepairChangesNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no row readable") << "no row readable" << 1 << "nijedan red tabele `data` se ne može pročitati: nova datoteka bi bila prazna";
        QTest::newRow("no table file") << "no table file" << 1 << "datoteka nema tabelu `data`";
        QTest::newRow("a table without row ids") << "a table without row ids" << 1 << "tabela `extra` nema brojeve redova";
        QTest::newRow("a table named as SQLite's") << "a table named as SQLite's" << 1 << "tabela `sqlite_extra` nosi ime koje SQLite čuva za sebe";
        QTest::newRow("read by another program") << "read by another program" << 1 << "datoteku drži otvorenom program na ovom računaru";
        QTest::newRow("open and idle in a program") << "open and idle in a program" << 1 << "datoteku drži otvorenom program na nekoj radnoj stanici";
        QTest::newRow("a record held open") << "a record held open" << 1 << "drži otvoren zapis ove tabele";
        QTest::newRow("a folder the repairer cannot write") << "read-only folder" << 1 << "se ne može upisivati";
        QTest::newRow("a full disk") << "full disk" << 1 << "nova datoteka se ne može upisati (na disku nema mesta: database or disk is full)";
        QTest::newRow("dry run") << "dry run" << 0 << "Probni prolaz: ništa nije promenjeno; popravka bi zamenila ODVAGE.TPS";
        QTest::newRow("dry run over an unfinished change") << "dry run, unfinished change" << 1 << "probni prolaz je ne poništava";
        QTest::newRow("an unfinished change it cannot undo") << "unfinished change, journal unreadable" << 1 << "a ona se ovde ne može poništiti";
    }
    void aRefusedRepairChangesNothing()
    {
        QFETCH(QString, situation);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        Folder folder;
        Run run;
        if (situation == QLatin1String("no row readable")) {
            const qint64 root = test::plainSqlRows(folder.file, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'data'"), QLatin1Char('|')).value(0).toLongLong();
            QVERIFY(root > 1);
            folder.damage({root - 1}, true);
        } else if (!situation.contains(QLatin1String("unfinished change")) && situation != QLatin1String("open and idle in a program")) {
            // (The program does not open a small file it finds damaged.)
            folder.damage({folder.rowPages().at(5)});
        }
        if (situation == QLatin1String("no table file")) QVERIFY(exec(folder.file, "DROP TABLE data"));
        if (situation == QLatin1String("a table without row ids")) QVERIFY(exec(folder.file, "CREATE TABLE extra(k PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO extra VALUES(1, 2)"));
        if (situation == QLatin1String("a table named as SQLite's"))
            QVERIFY(exec(folder.file, "CREATE TABLE extra(a); INSERT INTO extra VALUES(1); PRAGMA writable_schema=ON; "
                                      "UPDATE sqlite_master SET name = 'sqlite_extra', tbl_name = 'sqlite_extra', sql = 'CREATE TABLE sqlite_extra(a)' WHERE name = 'extra'"));
        if (situation.contains(QLatin1String("unfinished change"))) QVERIFY(leaveUnfinishedChange(folder.file));
        if (situation == QLatin1String("unfinished change, journal unreadable")) {
            // Left by a program of another login: this one may write the file and the folder,
            // but cannot read the journal.
            QCOMPARE(::chmod(QFile::encodeName(folder.file + QStringLiteral("-journal")).constData(), 0600), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder.dir.path()).constData(), 0777), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder.file).constData(), 0666), 0);
            run.uid = kOtherUser;
        }
        if (situation == QLatin1String("open and idle in a program") || situation == QLatin1String("read-only folder")) {
            // Another login, who cannot see this program's descriptors: only the program's lock
            // on the file tells.
            QCOMPARE(::chmod(QFile::encodeName(folder.dir.path()).constData(), situation == QLatin1String("read-only folder") ? 0755 : 0777), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder.file).constData(), 0666), 0);
            run.uid = kOtherUser;
        }
        if (situation == QLatin1String("full disk")) run.env = QStringList{QStringLiteral("ODV_SHIM_FULL_FILE=ODVAGE.TPS.repair-new")};
        std::unique_ptr<store::Session> program;
        std::unique_ptr<RecordClaim> claim;
        if (situation == QLatin1String("open and idle in a program")) {
            program = std::make_unique<store::Session>(folder.dir.path(), &dictionary());
            QVERIFY(program->table(tables().ODV).open());
        }
        if (situation == QLatin1String("a record held open")) {
            claim = std::make_unique<RecordClaim>();
            QCOMPARE(claim->holdOpen(folder.file, QStringLiteral("410")), RecordClaim::Result::Held);
        }
        // Read before the other program holds its lock: closing a file of its own drops a
        // process's locks on it.
        const QByteArray bytes = bytesOf(folder.file);
        const QByteArray journal = bytesOf(folder.file + QStringLiteral("-journal"));
        const QStringList entries = folder.entries();
        sqlite3* reader = nullptr;
        sqlite3_stmt* reading = nullptr;
        if (situation == QLatin1String("read by another program")) {
            QCOMPARE(sqlite3_open(folder.file.toUtf8().constData(), &reader), SQLITE_OK);
            QCOMPARE(sqlite3_prepare_v2(reader, "SELECT * FROM odv_layout", -1, &reading, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
        }

        QStringList args{folder.file};
        if (situation.startsWith(QLatin1String("dry run"))) args.prepend(QStringLiteral("--dry-run"));
        const Repair r = repair(args, run);
        sqlite3_finalize(reading);
        sqlite3_close(reader);
        program.reset();
        claim.reset();
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.said));
        QVERIFY2(r.said.contains(said), qPrintable(r.said));
        QVERIFY2(!r.said.contains(QLatin1String("Traceback")), qPrintable(r.said));
        if (exitCode != 0) QVERIFY2(r.said.contains(QStringLiteral("NIJE popravljena, ništa nije promenjeno")), qPrintable(r.said));
        QCOMPARE(bytesOf(folder.file), bytes);
        QCOMPARE(bytesOf(folder.file + QStringLiteral("-journal")), journal);
        QCOMPARE(folder.entries(), entries);
    }

    // A program that still has its file open when the file is replaced (a repair by hand, or by
    // a script that could not see the program) says on its next write what happened, rather than
    // SQLite's bare "readonly database" at every try.
    void aProgramWhoseFileWasReplacedSaysSo()
    {
        Folder folder;
        store::Session s(folder.dir.path(), &dictionary());
        store::Table& odv = s.table(tables().ODV);
        QVERIFY(odv.open());
        const QString copy = folder.file + QStringLiteral(".copy");
        QVERIFY(QFile::copy(folder.file, copy));
        QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(folder.file).constData()), 0);
        odv.clearBuffer();
        rec<Odvage>(odv).BROJ = 999999;
        rec<Odvage>(odv).SH_KUL = QStringLiteral("PSE");
        const store::Status added = odv.add(false);
        QVERIFY2(added != store::Status::Ok && added != store::Status::Invalid, qPrintable(QString::number(int(added))));
        QVERIFY2(odv.lastError().contains(QStringLiteral("datoteka ODVAGE.TPS je zamenjena novom")), qPrintable(odv.lastError()));
    }

    // An unfinished change of a killed program is undone as the program would undo it, and said;
    // the file is then whole and stays.
    void anUnfinishedChangeIsUndoneAndSaid()
    {
        Folder folder;
        QVERIFY(leaveUnfinishedChange(folder.file));
        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("je poništena")), qPrintable(r.said));
        QVERIFY2(r.said.contains(QLatin1String("ODVAGE.TPS je ispravna")), qPrintable(r.said));
        QVERIFY(!QFileInfo::exists(folder.file + QStringLiteral("-journal")));
        QCOMPARE(rowsOf(folder.file, QStringLiteral("data")), rowsOf(folder.cleanCopy(), QStringLiteral("data")));
    }
};

QTEST_GUILESS_MAIN(TestRepairTable)
#include "tst_repairtable.moc"
