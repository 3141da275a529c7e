// Tables on a remote server through ODBC: reading the first row at or after the buffer's key
// values, in ascending and descending key order, and adding rows with text cut to its field.
// A SQLite database behind SQLite's ODBC driver stands for the server.

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include "platform/store/odbc.h"
#include "platform/store/store.h"
#include "tests/platform/store/odbcdriver.h"

using namespace odv;
using namespace odv::store;

namespace {

// The record buffer that the declaration below binds to columns. The tests set the search values
// in it and read the found row from it.
struct Remote {
    QString A;
    QString B;
    int32_t N = 0;
    QString T;
};

TableDeclPtr remoteDecl()
{
    // The two text kinds count their size differently: cstring size 6 keeps 5 characters, as
    // VARCHAR(5) does on the server, while string size 4 keeps all 4. Key numbers in the tests
    // follow the order of the key() calls: 0 is ByAB, 1 is ByNDown.
    return TableBuilder<Remote>(QStringLiteral("Remote"), QStringLiteral("REM"), QStringLiteral("REMOTE"))
        .cstring("A", &Remote::A, 6)
        .cstring("B", &Remote::B, 6)
        .longField("N", &Remote::N)
        .string("T", &Remote::T, 4)
        .key("ByAB", {"A", "B"}, KeyKind::Primary)
        .key("ByNDown", {"-N"}, KeyKind::Duplicates)
        .driver(Driver::Odbc)
        .build();
}

} // namespace

class TestOdbc : public QObject {
    Q_OBJECT
private:
    QString m_driver;
    QTemporaryDir m_dir;
    QString m_db;

    // Both places are filled by one arg() call, so a percent sign in the driver's name or the path
    // is not taken for a place to fill.
    QString connection() const { return QStringLiteral("DRIVER={%1};Database=%2;").arg(m_driver, m_db); }

private slots:
    void initTestCase()
    {
        m_driver = odbctest::sqliteOdbcDriver();
        // A skip in initTestCase skips every test of the class, so the tests below may rely on
        // m_driver and m_db being set.
        if (m_driver.isEmpty()) QSKIP("SQLite's ODBC driver is not installed");
        m_db = m_dir.filePath(QStringLiteral("server.db"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_db.toUtf8().constData(), &db), SQLITE_OK);
        // SQLite does not enforce VARCHAR lengths, so an overlong text would be stored whole: any
        // cut seen later was not made by the server.
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE REMOTE(A VARCHAR(5), B VARCHAR(5), N INTEGER, T VARCHAR(4));"
                              "INSERT INTO REMOTE VALUES('aa', '1.0', 10, 'x'), ('aa', '1.2', 30, 'y'), "
                              "('bb', '0.5', 20, 'z');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }

    // These cases need exactly the three rows made above. They run before the test that adds a
    // "zz" row, which would otherwise be found by "past everything".
    void theFirstRowAtOrAfterTheKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("found");   // "A/B" of the row read, empty for none
        QTest::newRow("exact") << 0 << "aa" << "1.2" << 0 << "aa/1.2";
        QTest::newRow("between versions") << 0 << "aa" << "1.1" << 0 << "aa/1.2";
        // The key's parts compare as one value: no "aa" row has B at or after "9", so the next A
        // is taken, although its B "0.5" is below "9".
        QTest::newRow("past the first part") << 0 << "aa" << "9" << 0 << "bb/0.5";
        QTest::newRow("before everything") << 0 << "" << "" << 0 << "aa/1.0";
        QTest::newRow("past everything") << 0 << "cc" << "" << 0 << "";
        QTest::newRow("descending, exact") << 1 << "" << "" << 20 << "bb/0.5";
        // ByNDown runs 30, 20, 10, so the first row at or after 25 is 20; after 5 there is none.
        QTest::newRow("descending, between") << 1 << "" << "" << 25 << "bb/0.5";
        QTest::newRow("descending, past the end") << 1 << "" << "" << 5 << "";
    }
    void theFirstRowAtOrAfterTheKey()
    {
        QFETCH(int, key);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, n);
        QFETCH(QString, found);
        Session s(m_dir.path());
        Table& t = s.table(remoteDecl());
        // A reference into the table's own buffer, so what next() reads shows up in r without
        // copying.
        Remote& r = rec<Remote>(t);
        r.A = a;
        r.B = b;
        r.N = n;
        OdbcTable remote(t);
        QVERIFY2(remote.open(connection()), qPrintable(remote.lastError()));
        const Status st = remote.next(key);
        QCOMPARE(st, found.isEmpty() ? Status::NotFound : Status::Ok);
        // A failed read leaves the search values.
        QCOMPARE(r.A + QLatin1Char('/') + r.B, found.isEmpty() ? a + QLatin1Char('/') + b : found);
    }

    void addedTextIsCutToItsField()
    {
        Session s(m_dir.path());
        Table& t = s.table(remoteDecl());
        Remote& r = rec<Remote>(t);
        // B keeps 5 of its 9 characters, "9.9.9"; T keeps "duga", the cut falling just before the
        // "č".
        r = Remote{QStringLiteral("zz"), QStringLiteral("9.9.9.9.9"), 40, QStringLiteral("dugačko  ")};
        {
            OdbcTable remote(t);
            QVERIFY(remote.open(connection()));
            QCOMPARE(remote.add(), Status::Ok);
        }
        // An empty text is an empty text on the server, never NULL (which no comparison matches).
        r = Remote{QStringLiteral("zz"), QString(), 0, QString()};
        // With B empty the search starts before any "zz" row, so it finds the added one; N and T
        // were emptied too, so the values compared below must have come from the server.
        OdbcTable remote(t);
        QVERIFY(remote.open(connection()));
        QCOMPARE(remote.next(0), Status::Ok);
        QCOMPARE(r.B, QStringLiteral("9.9.9"));
        QCOMPARE(r.T, QStringLiteral("duga"));
        QCOMPARE(r.N, 40);
    }

    void anUnreachableServerIsNoConnection()
    {
        Session s(m_dir.path());
        Table& t = s.table(remoteDecl());
        OdbcTable remote(t);
        QVERIFY(!remote.open(QStringLiteral("DRIVER={OdvNoSuchDriver};SERVER=nowhere;")));
        QVERIFY(!remote.lastError().isEmpty());
        QVERIFY(!remote.isOpen());
        // After a failed open, reading and adding must answer with a status of their own, not fail
        // some other way.
        QCOMPARE(remote.next(0), Status::NotOpen);
        QCOMPARE(remote.add(), Status::NotOpen);
    }
};

QTEST_MAIN(TestOdbc)
#include "tst_odbc.moc"
