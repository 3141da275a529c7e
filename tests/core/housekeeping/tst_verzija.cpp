// The version check against a version database reached through ODBC: a SQLite database behind
// SQLite's ODBC driver stands for the maker's SQL Server. Skipped where that driver is missing.

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/housekeeping/verzija.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "eventports/desktop/sysinfo.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "tests/platform/store/odbcdriver.h"

using namespace odv;
using namespace odv::housekeeping;

namespace {

// The same question is asked whether or not the server answered. Only the title tells the two
// apart: "Ažuriranje programa" after an answer, "AŽURIRANJE programa" without one.
const QString kQuestion = QStringLiteral("Želite li preuzeti poslednju verziju programa ?");

// A failure inside the check ends the test function.
#define RUN_CHECK(shown)                           \
    do {                                           \
        runCheck(shown);                           \
        if (QTest::currentTestFailed()) return;    \
    } while (0)

// odbcinst prints the registered drivers as names in brackets. If the tool is missing,
// waitForFinished() returns false and the driver counts as not registered.
bool freeTdsRegistered()
{
    QProcess q;
    q.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d")});
    return q.waitForFinished() && q.readAllStandardOutput().contains("[FreeTDS]");
}

// A TCP port on 127.0.0.1 that takes connections (the system completes them) and never answers;
// closed, it refuses them.
struct SilentServer {
    // An fd of -1 means that no socket is open. A port of 0 means that the setup failed, which the
    // tests check before using it.
    int fd = -1;
    quint16 port = 0;
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in `a` is still 0, so bind() lets the system pick a free one and getsockname()
        // reads it back. The checks stop at the first failure and leave `port` at 0; the
        // destructor closes the socket if there is one.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(); }
    void close()
    {
        if (fd >= 0) ::close(fd);
        // Makes a second call harmless. The test for a refused connection closes early, and the
        // destructor must not close a descriptor number that may have been given out again.
        fd = -1;
    }
};

// Rows are written as brace lists, so the order of the members counts: program, version, notes.
struct Row {
    QString program, version, notes;
};

// One row of LVERX, with the members in the order in which logged() selects the columns.
struct Logged {
    QString comp, program, old;
    int date = 0, time = 0;
};

} // namespace

// init() builds a fresh folder, ini file and version database for every test and data row. A test
// then fills LVER, queues the operator's answer, lets runCheck() drive the check to its end, and
// judges it by the messages, the LVERX rows, `m_ended` and the updater's marker file.
class TestVerzija : public QObject {
    Q_OBJECT
private:
    QString m_driver;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The environment holds a plain pointer to this object, so cleanup() clears the environment
    // before it resets the ini file.
    std::unique_ptr<IniFile> m_ini;
    QString m_work;
    QString m_db;
    // Set by the function given to setProgramEnd(), which stands in for ending the program; really
    // ending it would stop the test run.
    bool m_ended = false;

    // Opens and closes a connection of its own on each call, so no lock of the test's stays on the
    // database while the check reads it. The text may hold several statements, as the one in
    // init() does.
    void exec(const QString& sql)
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_db.toUtf8().constData(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        // Copied before sqlite3_free() releases it. The result is judged last, since a failed
        // QVERIFY2 returns at once and would skip the close.
        const QString text = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, qPrintable(text));
    }
    void versions(const std::vector<Row>& rows)
    {
        // The values are pasted into the SQL as they are, so they must not contain a single quote.
        for (const Row& r : rows)
            exec(QStringLiteral("INSERT INTO LVER VALUES('%1', '%2', 81453, '%3')").arg(r.program, r.version, r.notes));
    }
    std::vector<Logged> logged()
    {
        std::vector<Logged> out;
        sqlite3* db = nullptr;
        sqlite3_open(m_db.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        // No order is asked for; the tests expect either no row or just one.
        sqlite3_prepare_v2(db, "SELECT COMP_NAME, SH_PROG, STARA, DATUM, VREME FROM LVERX", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // A NULL column gives a null pointer, which fromUtf8() turns into a null string.
            auto text = [st](int c) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
            out.push_back({text(0), text(1), text(2), sqlite3_column_int(st, 3), sqlite3_column_int(st, 4)});
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    // The ini entry overrides the connection built from the server settings. An empty text brings
    // that one back, as theConnectionComesFromTheServerSettings shows.
    void useServer(const QString& connection)
    {
        m_ini->setValue(QStringLiteral("Odvage"), QStringLiteral("VerzijeOdbc"), connection);
    }
    // The same relative name that init() puts into UpdaterCommand as the script's argument. The
    // file appears here only if the updater was started with the working folder as its current
    // folder.
    QString marker() const { return QDir(m_work).filePath(QStringLiteral("pokrenut")); }

    // Runs the check; the release notes, when they open, are read and closed with OK.
    // `shown`: the notes shown, or a null text when the window never opened.
    void runCheck(QString& shown)
    {
        // Declared before the task, so it is destroyed after it and outlives the coroutine that
        // uses it.
        ui::Context ctx;
        QCoro::Task<> task = ProveriVerziju(ctx);
        // Null and empty mean different things to the callers: notes that open without text must
        // still give a string that is not null, so test with isNull() and not isEmpty().
        shown = QString();
        // Waits for whichever comes first: the check ends without notes, or the notes become the
        // active window. Waiting for the task alone would hang, as it goes on only after OK is
        // clicked.
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady() || qobject_cast<PokaziVer*>(ctx.activeWindow()), 60000);
        if (QPointer<PokaziVer> notes = qobject_cast<PokaziVer*>(ctx.activeWindow())) {
            QCOMPARE(notes->windowTitle(), QStringLiteral("AKTUELNE PROMENE"));
            shown = notes->notes()->toPlainText();
            QPushButton* ok = notes->findChild<QPushButton*>();
            QCOMPARE(ok->text(), QStringLiteral("&OK"));
            QCOMPARE(ok->toolTip(), QStringLiteral("Accept operation"));
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // After OK the check may still ask its question, which the recorder answers from its
        // queue. The answer must therefore be queued before runCheck() is called.
        QCoro::waitFor(task);
        // Windows marked for later deletion go now, while `ctx` still exists, and not during the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        m_driver = odbctest::sqliteOdbcDriver();
        // A skip in initTestCase() skips all the tests of the class.
        if (m_driver.isEmpty()) QSKIP("SQLite's ODBC driver is not installed");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_work = m_dir->filePath(QStringLiteral("Silos/2025/ODV"));
        QVERIFY(QDir().mkpath(m_work));
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        ui::environment() = ui::Environment{};
        ui::environment().folder = m_work;
        ui::environment().dictionary = &dictionary();
        ui::environment().ini = m_ini.get();
        ui::environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
        globals() = Globals{};
        // The trailing blanks are deliberate: the logged computer name is expected to end in the
        // firm's name without them.
        globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.   ");

        m_db = m_dir->filePath(QStringLiteral("verzije.db"));
        // The key sorts LVER by program and then by version, and the tests rely on which row
        // follows in that order. SQLite does not enforce VARCHAR lengths, so a name cut to 39
        // characters in LVERX was cut by the program.
        exec(QStringLiteral("CREATE TABLE LVER(SH_PROG VARCHAR(8), VERZIJA VARCHAR(9), DATUM INTEGER, OPIS VARCHAR(1023), "
                            "PRIMARY KEY(SH_PROG, VERZIJA));"
                            "CREATE TABLE LVERX(COMP_NAME VARCHAR(39), SH_PROG VARCHAR(9), STARA VARCHAR(9), DATUM INTEGER, "
                            "VREME INTEGER);"));
        useServer(QStringLiteral("DRIVER={%1};Database=%2;").arg(m_driver, m_db));

        // The updater, found by its bare name in the working folder, leaves a mark there.
        const QString updater = QDir(m_work).filePath(QStringLiteral("zedezoz-test"));
        QFile script(updater);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho started > \"$1\"\n");
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_ini->setValue(QStringLiteral("Odvage"), QStringLiteral("UpdaterCommand"), QStringLiteral("zedezoz-test pokrenut"));
        m_ended = false;
        setProgramEnd([this] { m_ended = true; });
    }
    // The order matters. The end function captures `this` and the environment points at the ini
    // file, so both go before the objects they use, and the folder goes last. The bound is put
    // back because some tests shorten or lengthen it.
    void cleanup()
    {
        setProgramEnd({});
        setCheckBound(std::chrono::seconds(30));
        ui::environment() = ui::Environment{};
        globals() = Globals{};
        m_ini.reset();
        m_dir.reset();
    }

    void anUpToDateProgramIsToldSo()
    {
        // The program runs as 1.0.0. Finding a row for just that version makes it up to date, even
        // with 1.0.1 in the table.
        versions({{"odvage", "0.9.0", "stara"}, {"odvage", "1.0.0", "ova"}, {"odvage", "1.0.1", "nova"}});
        ScopedRecorder msgs;
        QString shown;
        RUN_CHECK(shown);
        QVERIFY(shown.isNull());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->text, QStringLiteral("Vaš program je ažuran. Koristite poslednju verziju programa."));
        QCOMPARE(msgs->last()->kind, MessageKind::Plain);
        QVERIFY(logged().empty());
        QVERIFY(!m_ended);
    }

    void aNewerVersionShowsItsNotes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void aNewerVersionShowsItsNotes()
    {
        QFETCH(bool, yes);
        // There is no odvage row for 1.0.0, so the next one, 1.0.1, supplies the notes. The zito
        // row has the same version number and must not pass for this program's.
        versions({{"odvage", "0.9.0", "stara"}, {"odvage", "1.0.1", "<p><b>Nova</b> vaga</p>"}, {"zito", "1.0.0", ""}});
        ScopedRecorder msgs;
        msgs->queueAnswer(yes ? Answer::Yes : Answer::No);
        // The times before and after the check bracket the logged one, which cannot be known
        // exactly.
        const int before = now();
        QString shown;
        RUN_CHECK(shown);
        // The tags are gone because the notes are shown as HTML and read back as plain text.
        QCOMPARE(shown, QStringLiteral("Nova vaga"));
        const int after = now();
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->title, QStringLiteral("Ažuriranje programa"));
        QCOMPARE(msgs->last()->text, kQuestion);
        QVERIFY(msgs->last()->cautious);
        QCOMPARE(m_ended, yes);
        const std::vector<Logged> rows = logged();
        if (!yes) {
            QVERIFY(rows.empty());
            return;
        }
        QCOMPARE(rows.size(), size_t(1));
        const QString who = eventports::ds_GetUserName() + QLatin1Char('-') + eventports::ds_GetWorkstationName()
                            + QStringLiteral("-Silos Ravnica d.o.o.");
        // User and workstation names together may have 17 characters before the cut bites: with
        // the two hyphens and the 20 characters of the firm's name that makes 39.
        QCOMPARE(rows[0].comp, who.left(39));
        QCOMPARE(rows[0].program, QStringLiteral("odvage"));
        QCOMPARE(rows[0].old, QStringLiteral("1.0.0"));
        QCOMPARE(rows[0].date, today());
        QVERIFY(rows[0].time >= before && rows[0].time <= after);
        // The updater is a separate process that may still be starting when the check ends, so its
        // mark is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 20000);
    }

    void noNewerRowOfThisProgram_data()
    {
        QTest::addColumn<bool>("otherAfter");   // another program's row follows this program's rows
        QTest::addColumn<bool>("notesShown");
        // The read finds nothing: the buffer keeps this program's code and the notes open empty.
        QTest::newRow("only an older version") << false << true;
        // The read lands on the other program: no notes, only the question.
        QTest::newRow("another program follows") << true << false;
    }
    void noNewerRowOfThisProgram()
    {
        QFETCH(bool, otherAfter);
        QFETCH(bool, notesShown);
        // 0.9.0 sorts before the running 1.0.0, so nothing of this program follows. With the zito
        // row added, the next row in key order belongs to another program.
        versions({{"odvage", "0.9.0", "stara"}});
        if (otherAfter) versions({{"zito", "2.0.0", "žito"}});
        ScopedRecorder msgs;
        msgs->queueAnswer(Answer::No);
        QString shown;
        RUN_CHECK(shown);
        QCOMPARE(!shown.isNull(), notesShown);
        if (notesShown) QCOMPARE(shown, QString());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->title, QStringLiteral("Ažuriranje programa"));
        QVERIFY(!m_ended);
        QVERIFY(logged().empty());
    }

    void anUnreachableServerOnlyAsks_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("updater");
        QTest::newRow("No") << "none" << false << QString();
        QTest::newRow("Yes") << "none" << true << QString();
        // An updater that cannot be started: the program ends all the same.
        QTest::newRow("Yes, no updater") << "none" << true << QStringLiteral("/nema/zedezoz");
        // A refused connection is answered at once, however long the check would wait.
        QTest::newRow("refused") << "refused" << false << QString();
        // A server that takes the connection and never answers it.
        QTest::newRow("silent") << "silent" << false << QString();
        // A server that takes the connection and never answers the query (the version database
        // is held by another writer and the driver waits for it).
        QTest::newRow("query never answered, No") << "locked" << false << QString();
        QTest::newRow("query never answered, Yes") << "locked" << true << QString();
    }
    void anUnreachableServerOnlyAsks()
    {
        QFETCH(QString, server);
        QFETCH(bool, yes);
        QFETCH(QString, updater);
        SilentServer listener;
        sqlite3* holder = nullptr;
        // Runs on every way out, including a failed check that returns early. It captures by
        // reference because `holder` is opened only later, in the "locked" branch.
        auto release = qScopeGuard([&holder] {
            if (holder) sqlite3_close(holder);   // its transaction goes with it
        });
        if (server == QLatin1String("none")) {
            // No driver of that name is registered, so the connection fails in the driver manager
            // before any network is involved.
            useServer(QStringLiteral("DRIVER={OdvNoSuchDriver};SERVER=nowhere;"));
        } else if (server == QLatin1String("locked")) {
            QCOMPARE(sqlite3_open(m_db.toUtf8().constData(), &holder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            setCheckBound(std::chrono::milliseconds(1500));
            // The driver would wait far longer for the lock than the bound of 1500 ms, so it is
            // the bound that has to end the check.
            useServer(QStringLiteral("DRIVER={%1};Database=%2;Timeout=600000;").arg(m_driver, m_db));
        } else {
            if (!freeTdsRegistered()) QSKIP("the FreeTDS ODBC driver is not registered");
            QVERIFY(listener.port != 0);
            const quint16 port = listener.port;
            // The port number was noted first. Once the socket is closed, connections to it are
            // refused.
            if (server == QLatin1String("refused")) listener.close();
            // For "refused" the bound of ten minutes is far beyond the 60 seconds runCheck()
            // allows, so the row passes only if the refusal itself ends the check. For "silent"
            // the short bound is what ends it.
            setCheckBound(server == QLatin1String("silent") ? std::chrono::milliseconds(1500) : std::chrono::minutes(10));
            useServer(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;DATABASE=VERZIJE;UID=vzrnjd;PWD=;TDS_Version=7.4;")
                          .arg(port));
        }
        if (!updater.isEmpty()) m_ini->setValue(QStringLiteral("Odvage"), QStringLiteral("UpdaterCommand"), updater);
        ScopedRecorder msgs;
        msgs->queueAnswer(yes ? Answer::Yes : Answer::No);
        QString shown;
        RUN_CHECK(shown);
        QVERIFY(shown.isNull());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->title, QStringLiteral("AŽURIRANJE programa"));
        QCOMPARE(msgs->last()->text, kQuestion);
        QVERIFY(msgs->last()->cautious);
        QCOMPARE(m_ended, yes);
        // With the updater that cannot be started there is no mark to wait for; that row checks
        // only that the program ends.
        if (yes && updater.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 20000);
    }

    void theConnectionComesFromTheServerSettings()
    {
        useServer(QString());
        // The parts are server, database, user and password, separated by commas. The password is
        // empty here but its key is still written.
        globals().VerzijeOwner = QStringLiteral("verzije.example,VERZIJE,vzrnjd,");
        QCOMPARE(versionConnection(), QStringLiteral("DRIVER={FreeTDS};SERVER=verzije.example;DATABASE=VERZIJE;UID=vzrnjd;PWD=;"));
        // A semicolon would end the value in a connection string, so this password is put in
        // braces and its own closing brace is doubled: a;b} becomes {a;b}}}.
        globals().VerzijeOwner = QStringLiteral("host,VERZIJE,vzrnjd,a;b}");
        QCOMPARE(versionConnection(), QStringLiteral("DRIVER={FreeTDS};SERVER=host;DATABASE=VERZIJE;UID=vzrnjd;PWD={a;b}}};"));
        m_ini->setValue(QStringLiteral("Odvage"), QStringLiteral("UpdaterCommand"), QString());
        QCOMPARE(updaterCommand(), QStringLiteral("zedezoz"));
    }
};

QTEST_MAIN(TestVerzija)
#include "tst_verzija.moc"
