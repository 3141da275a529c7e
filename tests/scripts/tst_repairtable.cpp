// The administrator's repair of a damaged table file, run as the README says
// (python3 scripts/repair-table <file>), on a weighings file of 3,000 weighings made by the
// program's own table layer: what a bad page of rows loses, what a clean file keeps, what the
// program then finds, and the cases where the repair must change nothing.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "tests/fixtures/busyyear.h"
#include "tests/fixtures/plainsql.h"
#include "tests/fixtures/readrows.h"

using namespace odv;

namespace {

constexpr int kWeighings = 3000;
constexpr int kPage = 4096;

struct Repair {
    int exitCode = -1;
    QString said;
};

Repair repair(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ODV_PYTHON3), QStringList{QStringLiteral(ODV_REPAIR_SCRIPT)} + args);
    Repair r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.said = QString::fromUtf8(p.readAll());
    return r;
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

    Folder()
    {
        if (!test::fillBusyYear(dir.path(), kWeighings, 0)) qFatal("no weighings file");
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
    // A bad page of rows loses the weighings it held and no other: the rest are copied as they
    // were, the report names the lost ones by number, the damaged file is kept beside, and the
    // program takes the repaired file as its own.
    void aBadRowPageLosesOnlyItsRows()
    {
        Folder folder;
        const std::vector<qint64> pages = folder.rowPages();
        QVERIFY(pages.size() > 20);
        folder.damage({pages[pages.size() / 2]});
        const QByteArray damaged = bytesOf(folder.file);

        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));

        // What the clean file held, less one run of rows.
        QTemporaryDir cleanDir;
        const QString cleanFile = cleanDir.filePath(QStringLiteral("ODVAGE.TPS"));
        {
            QFile f(cleanFile);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(folder.clean) == folder.clean.size());
        }
        const QStringList original = rowsOf(cleanFile, QStringLiteral("data"));
        const QStringList repaired = rowsOf(folder.file, QStringLiteral("data"));
        QCOMPARE(original.size(), kWeighings);
        const int lost = int(original.size() - repaired.size());
        QVERIFY2(lost > 0 && lost < 200, qPrintable(QString::number(lost)));
        QStringList missing;
        for (const QString& row : original)
            if (!repaired.contains(row)) missing << row;
        QCOMPARE(missing.size(), lost);
        // The lost ones are the page's: one run of row ids, and every other row as it was.
        const qint64 first = missing.first().section(QLatin1Char('|'), 0, 0).toLongLong();
        const qint64 last = missing.last().section(QLatin1Char('|'), 0, 0).toLongLong();
        QCOMPARE(last - first + 1, qint64(lost));
        QVERIFY2(r.said.contains(QStringLiteral("%1 rows known, %2 copied, %3 lost.").arg(kWeighings).arg(kWeighings - lost).arg(lost)), qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("WITH ROWS LOST: %1 rows could not be read").arg(lost)), qPrintable(r.said));
        const QStringList numbers = test::plainSqlRows(cleanFile, QStringLiteral("SELECT BROJ FROM data WHERE rowid BETWEEN %1 AND %2 ORDER BY BROJ").arg(first).arg(last), QLatin1Char('|'));
        QVERIFY2(r.said.contains(QStringLiteral("lost rows, by key_BYBROJ (BROJ): ") + numbers.join(QStringLiteral(", ")) + QLatin1Char('\n')), qPrintable(r.said));

        QCOMPARE(layoutOf(folder.file), layoutOf(cleanFile));
        QCOMPARE(test::plainSqlRows(folder.file, QStringLiteral("PRAGMA integrity_check"), QLatin1Char('|')), QStringList{QStringLiteral("ok")});
        QVERIFY(!folder.kept().isEmpty());
        QCOMPARE(bytesOf(folder.kept()), damaged);
        QCOMPARE(openedByTheProgram(folder.dir.path()), kWeighings - lost);
    }

    // A file whose rows are whole comes out with every row and every key as it was: the repair
    // of a file that was not damaged, or whose damage was only in a key, loses nothing.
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
        QTemporaryDir cleanDir;
        const QString cleanFile = cleanDir.filePath(QStringLiteral("ODVAGE.TPS"));
        QVERIFY(QFile::copy(folder.file, cleanFile));
        if (badKeyPage) folder.damage({folder.keyPages().at(folder.keyPages().size() / 2)});

        const Repair r = repair({folder.file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.said));
        QVERIFY2(r.said.contains(QStringLiteral("ODVAGE.TPS is repaired: no row was lost.")), qPrintable(r.said));
        QVERIFY2(r.said.contains(QLatin1String("could be read only in part")) == badKeyPage, qPrintable(r.said));
        for (const char* table : {"data", "odv_layout"})
            QCOMPARE(rowsOf(folder.file, QString::fromLatin1(table)), rowsOf(cleanFile, QString::fromLatin1(table)));
        QCOMPARE(layoutOf(folder.file), layoutOf(cleanFile));
        QCOMPARE(bytesOf(folder.kept()) == folder.clean, !badKeyPage);
        QCOMPARE(openedByTheProgram(folder.dir.path()), kWeighings);
    }

    // Where the new file would be no repair, nothing is changed and nothing is left behind: the
    // top page of the rows bad (the new file would be empty), a file that is no table file, a
    // file another program is reading; and a dry run, which only reports.
    void aRefusedRepairChangesNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no row readable") << "no row readable" << 1 << "no row of `data` could be read: the new file would be empty";
        QTest::newRow("no table file") << "no table file" << 1 << "the file has no table `data`";
        QTest::newRow("in use") << "in use" << 1 << "the file is in use";
        QTest::newRow("dry run") << "dry run" << 0 << "Dry run: nothing was changed.";
    }
    void aRefusedRepairChangesNothing()
    {
        QFETCH(QString, situation);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        Folder folder;
        if (situation == QLatin1String("no row readable")) {
            const qint64 root = test::plainSqlRows(folder.file, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'data'"), QLatin1Char('|')).value(0).toLongLong();
            QVERIFY(root > 1);
            folder.damage({root - 1}, true);
        }
        if (situation == QLatin1String("dry run")) folder.damage({folder.rowPages().at(5)});
        if (situation == QLatin1String("no table file")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(folder.file.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE data", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        // Read before the other program holds its lock: closing a file of its own drops a
        // process's locks on it.
        const QByteArray bytes = bytesOf(folder.file);
        const QStringList entries = folder.entries();
        sqlite3* reader = nullptr;
        sqlite3_stmt* reading = nullptr;
        if (situation == QLatin1String("in use")) {
            QCOMPARE(sqlite3_open(folder.file.toUtf8().constData(), &reader), SQLITE_OK);
            QCOMPARE(sqlite3_prepare_v2(reader, "SELECT * FROM data", -1, &reading, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
        }

        QStringList args{folder.file};
        if (situation == QLatin1String("dry run")) args.prepend(QStringLiteral("--dry-run"));
        const Repair r = repair(args);
        sqlite3_finalize(reading);
        sqlite3_close(reader);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.said));
        QVERIFY2(r.said.contains(said), qPrintable(r.said));
        if (exitCode != 0) QVERIFY2(r.said.contains(QStringLiteral("NOT repaired, nothing was changed")), qPrintable(r.said));
        QCOMPARE(bytesOf(folder.file), bytes);
        QCOMPARE(folder.entries(), entries);
    }
};

QTEST_GUILESS_MAIN(TestRepairTable)
#include "tst_repairtable.moc"
