// The files the program makes in a shared working folder, as two logins meet them: what each makes
// shares as the table it belongs to whatever the umask, and nothing another login plants there
// (a link, a FIFO, a lock folder swapped for a link) leads the program to a file outside it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/folderfiles.h"
#include "platform/store/recordclaim.h"
#include "platform/store/store.h"
#include "fixture.h"
#include "platform/store/internal.h"

using namespace odv;
using namespace odv::store;

namespace {

constexpr gid_t kSiteGroup = 3001;     // the site's group; the other login is not in it
constexpr uid_t kOtherUser = 65534;

QByteArray enc(const QString& s)
{
    return QFile::encodeName(s);
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

void writeFile(const QString& path, const QByteArray& data, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    QCOMPARE(::chmod(enc(path).constData(), mode), 0);
}

// Runs `work` in a child process as the other login (not in the site's group) under `mask`; its
// exit code, or -1 when it did not end within `seconds`.
template <class F>
int asOtherUser(mode_t mask, F work, int seconds = 30)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(mask);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(97);
        ::_exit(work());
    }
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A victim's private folder outside the working folder, with a secret in it; unchanged() tells
// whether anything in it was opened for writing, changed, added or removed.
struct Victim {
    QTemporaryDir dir;
    QString secret;
    Victim()
    {
        secret = dir.filePath(QStringLiteral("410"));
        writeFile(secret, "root's secret", 0600);
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "notes", 0600);
        ::chmod(enc(dir.path()).constData(), 0755);
    }
    bool unchanged() const
    {
        QFile f(secret);
        const struct stat st = statOf(secret);
        const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QFile n(dir.filePath(QStringLiteral("notes.txt")));
        return f.open(QIODevice::ReadOnly) && f.readAll() == "root's secret" && (st.st_mode & 07777) == 0600 &&
               n.open(QIODevice::ReadOnly) && n.readAll() == "notes" &&
               names == QStringList({QStringLiteral("410"), QStringLiteral("notes.txt")});
    }
};

// The working folder both logins write, with its weighings file shared as a site sets it.
struct Shared {
    QTemporaryDir dir;
    QString table;
    explicit Shared(mode_t tableMode = 0666)
    {
        ::chmod(enc(dir.path()).constData(), 0777);
        table = dir.filePath(QStringLiteral("ODVAGE.TPS"));
        writeFile(table, "table", tableMode);
        ::chown(enc(table).constData(), 0, kSiteGroup);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// What the unix layer removed at a commit's end: the journals and super-journal as they were made.
struct Removed {
    struct stat journal {};
    struct stat super {};
    bool sawJournal = false, sawSuper = false;
};
Removed g_removed;
int (*g_realUnlink)(const char*) = nullptr;
int recordingUnlink(const char* path)
{
    struct stat st {};
    const QByteArray p(path);
    if (::lstat(path, &st) == 0) {
        if (p.endsWith("A.TPS-journal")) {
            g_removed.journal = st;
            g_removed.sawJournal = true;
        } else if (p.contains("A.TPS-mj")) {
            g_removed.super = st;
            g_removed.sawSuper = true;
        }
    }
    return g_realUnlink(path);
}

} // namespace

class TestFolderFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0) QSKIP("a second login needs root to switch to");
        // Both the working folder and the victim's folder lie where the other login may reach them.
        for (QString p = QDir::tempPath(); p != QLatin1String("/"); p = QFileInfo(p).absolutePath())
            if (!(statOf(p).st_mode & S_IXOTH)) QSKIP("the temporary folder lies where another user cannot reach it");
    }

    // Whatever the umask of whoever makes them, the lock folder, a lock file, a table made at first
    // use and a replaced file get the table's group and exactly its permission bits; where the maker
    // cannot give the group (not in it), nothing others cannot use is left, and it says so.
    void madeFilesShareAsTheirTable_data()
    {
        QTest::addColumn<int>("tableMode");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("other");   // made by the login outside the site's group
        for (const int mode : {0666, 0664, 0660, 0644, 0640})
            for (const int mask : {022, 077, 000})
                for (const bool other : {false, true})
                    QTest::addRow("%03o umask %03o %s", mode, mask, other ? "other login" : "site's login") << mode << mask << other;
    }
    void madeFilesShareAsTheirTable()
    {
        QFETCH(int, tableMode);
        QFETCH(int, mask);
        QFETCH(bool, other);
        Shared site(mode_t(tableMode & 0666));
        writeFile(site.path(QStringLiteral("PROLAZ.TPS")), "old", mode_t(tableMode));
        ::chown(enc(site.path(QStringLiteral("PROLAZ.TPS"))).constData(), 0, kSiteGroup);
        const auto make = [&]() -> int {
            SharedFolder folder = SharedFolder::open(site.dir.path());
            const Sharing share = folder.sharingFor(QStringLiteral("ODVAGE.TPS"));
            QString why;
            SharedFolder locks = folder.openFolder(QStringLiteral("ODVAGE.TPS.open"), true, share, &why);
            const int fd = locks.isOpen() ? locks.openFile(QStringLiteral("410"), SharedFolder::Access::WriteOrRead, true, share, &why) : -1;
            const bool replaced = folder.replace(QStringLiteral("PROLAZ.TPS"), "new", folder.sharingFor(QStringLiteral("PROLAZ.TPS")), &why);
            const bool said = why.contains(QStringLiteral("ne mogu da koriste svi korisnici"));
            return (locks.isOpen() ? 1 : 0) | (fd >= 0 ? 2 : 0) | (replaced ? 4 : 0) | (said ? 8 : 0);
        };
        int got = 0;
        if (other) {
            got = asOtherUser(mode_t(mask), make);
        } else {
            const mode_t old = ::umask(mode_t(mask));
            got = make();
            ::umask(old);
        }
        const mode_t file = mode_t(tableMode) & 0666;
        const mode_t folder = file | ((file & 0444) >> 2);
        // The other login can give no file the site's group: only a table open to everyone
        // (the others' bits holding what the group's hold) leaves it nothing to take away.
        const bool groupMatters = ((file >> 3) & 07) != (file & 07);
        const struct stat locks = statOf(site.path(QStringLiteral("ODVAGE.TPS.open")));
        const struct stat lock = statOf(site.path(QStringLiteral("ODVAGE.TPS.open/410")));
        const struct stat prolaz = statOf(site.path(QStringLiteral("PROLAZ.TPS")));
        QFile p(site.path(QStringLiteral("PROLAZ.TPS")));
        QVERIFY(p.open(QIODevice::ReadOnly));
        const QByteArray content = p.readAll();
        if (other && groupMatters) {
            QCOMPARE(got & 1, 0);
            QCOMPARE(got & 4, 0);
            QVERIFY(got & 8);
            QVERIFY(!S_ISDIR(locks.st_mode));                 // nothing left that the site cannot use
            QCOMPARE(content, QByteArray("old"));             // the old file as it was, group and all
            QCOMPARE(prolaz.st_gid, kSiteGroup);
            QCOMPARE(prolaz.st_mode & 07777, mode_t(tableMode));
        } else {
            QCOMPARE(got & 7, 7);
            QCOMPARE(locks.st_mode & 07777, folder);
            QCOMPARE(lock.st_mode & 07777, file);
            QCOMPARE(content, QByteArray("new"));
            QCOMPARE(prolaz.st_mode & 07777, file);
            if (!other) {
                QCOMPARE(locks.st_gid, kSiteGroup);
                QCOMPARE(lock.st_gid, kSiteGroup);
                QCOMPARE(prolaz.st_gid, kSiteGroup);
            }
        }
    }

    // A table made at first use shares as the folder's other tables; in a set-group-ID folder
    // everything made takes the folder's group.
    void aTableMadeLaterSharesAsTheOthers()
    {
        Shared site(0664);
        const mode_t old = ::umask(077);
        SharedFolder folder = SharedFolder::open(site.dir.path());
        Sharing s = folder.tablesSharing(QStringLiteral("OBRISANI.TPS"));
        QVERIFY(s.known);
        QCOMPARE(s.group, kSiteGroup);
        QCOMPARE(s.mode, mode_t(0664));
        QCOMPARE(::chown(enc(site.dir.path()).constData(), 0, 3002), 0);
        QCOMPARE(::chmod(enc(site.dir.path()).constData(), 02777), 0);
        folder = SharedFolder::open(site.dir.path());
        s = folder.sharingFor(QStringLiteral("ODVAGE.TPS"));
        QCOMPARE(s.group, gid_t(3002));
        QVERIFY(folder.replace(QStringLiteral("ZERAR.INI"), "[Firma]\r\n", folder.sharingFor(QStringLiteral("ZERAR.INI")), nullptr));
        ::umask(old);
        const struct stat ini = statOf(site.path(QStringLiteral("ZERAR.INI")));
        QCOMPARE(ini.st_gid, gid_t(3002));
        QCOMPARE(ini.st_mode & 07777, mode_t(0664));
    }

    // Another login plants a link, a FIFO or a folder where the program makes or reads a file of
    // its own: it is refused at once with a message naming it, and the file a link leads to is
    // neither changed nor made.
    void plantedThingsAreRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("name");
        for (const char* planted : {"link", "dangling link", "fifo", "folder"})
            for (const char* name : {"ODVAGE.TPS.open/410", "ODVAGE.TPS.damaged", "ODVAGE.TPS.lock", "ZERAR.INI", "ZERAR.INI.lock",
                                     "TMP00001.DAT.lock"})
                QTest::addRow("%s as %s", planted, name) << QString::fromLatin1(planted) << QString::fromLatin1(name);
    }
    void plantedThingsAreRefused()
    {
        QFETCH(QString, planted);
        QFETCH(QString, name);
        Victim victim;
        Shared site;
        QVERIFY(QDir(site.dir.path()).mkdir(QStringLiteral("ODVAGE.TPS.open")));
        ::chmod(enc(site.path(QStringLiteral("ODVAGE.TPS.open"))).constData(), 0777);
        const QString at = site.path(name);
        const QString target = planted == QLatin1String("dangling link") ? victim.dir.filePath(QStringLiteral("made")) : victim.secret;
        const int planter = asOtherUser(022, [&] {
            if (planted.endsWith(QLatin1String("link"))) return ::symlink(enc(target).constData(), enc(at).constData());
            if (planted == QLatin1String("fifo")) return ::mkfifo(enc(at).constData(), 0666);
            return ::mkdir(enc(at).constData(), 0777);
        });
        QCOMPARE(planter, 0);
        ScopedRecorder msgs;
        const QString shown = QDir::toNativeSeparators(at);
        QString said;
        if (name.endsWith(QLatin1String("/410"))) {
            RecordClaim claim;
            QCOMPARE(claim.holdOpen(site.table, QStringLiteral("410"), 0), RecordClaim::Result::Unavailable);
            said = claim.error();
            QCOMPARE(claim.holdForDelete(site.table, QStringLiteral("410")), RecordClaim::Result::Unavailable);
        } else if (name.endsWith(QLatin1String(".damaged"))) {
            noteDamage(site.table, QStringLiteral("test"));
            QVERIFY(damageKnown(site.table));
            QVERIFY(!readDamageMark(site.table).isEmpty());
            said = msgs->messages().empty() ? QString() : msgs->messages().front().text;
        } else if (name == QLatin1String("ZERAR.INI")) {
            // Read through a link it may be (the settings are the user's own); never written through one.
            IniFile ini;
            QCOMPARE(ini.load(at), planted.endsWith(QLatin1String("link")));
            ini.setValue(QStringLiteral("Firma"), QStringLiteral("MESTO"), QStringLiteral("Čenej"));
            QVERIFY(!ini.save());
            said = ini.errorString();
        } else if (name == QLatin1String("ZERAR.INI.lock")) {
            // The save's turn-taking lock: neither waited on (a FIFO) nor taken through a link.
            writeFile(site.path(QStringLiteral("ZERAR.INI")), "[Firma]\r\nMESTO=Kula\r\n", 0666);
            IniFile ini;
            QVERIFY(ini.load(site.path(QStringLiteral("ZERAR.INI"))));
            ini.setValue(QStringLiteral("Firma"), QStringLiteral("MESTO"), QStringLiteral("Čenej"));
            QVERIFY(!ini.save());
            said = ini.errorString();
            QCOMPARE(IniFile(site.path(QStringLiteral("ZERAR.INI"))).value(QStringLiteral("Firma"), QStringLiteral("MESTO")),
                     QStringLiteral("Kula"));
        } else if (name.startsWith(QLatin1String("TMP"))) {
            const QString work = site.path(QStringLiteral("TMP00001.DAT"));
            SharedFolder folder = SharedFolder::open(site.dir.path());
            QVERIFY(folder.openFile(QStringLiteral("TMP00001.DAT.lock"), SharedFolder::Access::Write, true, Sharing(), &said) < 0);
            QVERIFY(!removeWorkFile(work) || !QFileInfo::exists(work));
            QCOMPARE(removeAbandonedWorkFiles(site.dir.path(), QStringLiteral("TMP\\d{5}\\.DAT")), 0);
        } else {
            SharedFolder folder = SharedFolder::open(site.dir.path());
            const int fd = folder.openFile(QStringLiteral("ODVAGE.TPS.lock"), SharedFolder::Access::WriteOrRead, true,
                                           folder.sharingFor(QStringLiteral("ODVAGE.TPS")), &said);
            QCOMPARE(fd, -1);
        }
        QVERIFY2(said.contains(shown), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("nije obična datoteka")) || said.contains(QStringLiteral("simbolička veza")) ||
                     said.contains(QStringLiteral("folder")),
                 qPrintable(said));
        QVERIFY(victim.unchanged());
        QVERIFY(QFileInfo(at).isSymLink() == planted.endsWith(QLatin1String("link")));
    }

    // What the program only reads in the working folder, another login may have replaced by a FIFO
    // or a link: an enciphered table, a text table, a journal or super-journal the open clears away.
    // Nothing waits on the FIFO, nothing is read through the link, and where the program needed the
    // file it says which one stands in the way.
    void plantedThingsAreNotReadFrom_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("name");
        for (const char* planted : {"link", "dangling link", "fifo"})
            for (const char* name : {"TAJNA.TPS", "XXLOG", "PARENT.TPS-mjABCDEF9AB", "STARA.TPS-journal"})
                QTest::addRow("%s as %s", planted, name) << QString::fromLatin1(planted) << QString::fromLatin1(name);
    }
    void plantedThingsAreNotReadFrom()
    {
        QFETCH(QString, planted);
        QFETCH(QString, name);
        Victim victim;
        Shared site;
        const QString at = site.path(name);
        if (name.contains(QLatin1String("-mj")))   // a journal that names the planted super-journal
            writeFile(site.path(QStringLiteral("STARA.TPS-journal")), "", 0666);
        const QString target = planted == QLatin1String("dangling link") ? victim.dir.filePath(QStringLiteral("made")) : victim.secret;
        QCOMPARE(asOtherUser(022, [&] {
                     return planted.endsWith(QLatin1String("link")) ? ::symlink(enc(target).constData(), enc(at).constData())
                                                                    : ::mkfifo(enc(at).constData(), 0666);
                 }),
                 0);
        ScopedRecorder msgs;
        const QString shown = QDir::toNativeSeparators(at);
        struct Tajna { QString NAZIV; };
        struct Line { QString RED; };
        QString said;
        {
            Session s(site.dir.path());
            if (name == QLatin1String("TAJNA.TPS")) {
                const auto decl = TableBuilder<Tajna>("Tajna", "TAJ", "TAJNA.TPS").string("NAZIV", &Tajna::NAZIV, 20)
                                      .password(QStringLiteral("lozinka")).build();
                QVERIFY(!s.table(decl).open());
            } else if (name == QLatin1String("XXLOG")) {
                const auto decl = TableBuilder<Line>("Log", "XXL", "XXLOG").driver(Driver::Text).string("RED", &Line::RED, 1024).build();
                QVERIFY(!s.table(decl).open());
                // One that was a file when it was opened and is a FIFO by the time it is read or added to.
                const auto later = TableBuilder<Line>("Log2", "XX2", "XXLOG2").driver(Driver::Text).string("RED", &Line::RED, 1024).build();
                Table& t = s.table(later);
                QVERIFY(t.open());
                const QByteArray log2 = enc(site.path(QStringLiteral("XXLOG2")));
                QVERIFY(::unlink(log2.constData()) == 0 && ::mkfifo(log2.constData(), 0666) == 0);
                Cursor c(t, -1);
                c.setStart();
                QCOMPARE(c.next(), Status::Error);   // never the end of the lines
                rec<Line>(t).RED = QStringLiteral("=  32480 kg");
                QCOMPARE(t.add(), Status::Error);
                QCOMPARE(msgs->messages().size(), size_t(3));
                for (size_t i = 1; i < 3; ++i)
                    QVERIFY2(msgs->messages()[i].text.contains(QDir::toNativeSeparators(QString::fromLocal8Bit(log2))) &&
                                 msgs->messages()[i].text.contains(QStringLiteral("FIFO")),
                             qPrintable(msgs->messages()[i].text));
            } else {
                // The open of a table clears what killed programs left beside it.
                Table& t = s.table(fx::parentDecl());
                QVERIFY(t.open());
            }
        }
        for (const auto& m : msgs->messages()) said += m.text + QLatin1Char('\n');
        if (!name.contains(QLatin1String("TPS-")))
            QVERIFY2(said.contains(shown) && said.contains(QStringLiteral("nije obična datoteka")), qPrintable(said));
        QVERIFY(victim.unchanged());
        QVERIFY(QFileInfo(at).isSymLink() == planted.endsWith(QLatin1String("link")));
    }

    // A workstation in the site's group but with another group of its own, and a umask that shares
    // nothing, changes two tables in one transaction: the journal and SQLite's super-journal it
    // leaves, were it killed, are the tables' group and bits, so another workstation can roll them back.
    void journalsShareAsTheirTable()
    {
        Shared site;
        for (const char* name : {"A.TPS", "B.TPS"}) {
            const QString path = site.path(QString::fromLatin1(name));
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(enc(path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            QCOMPARE(::chown(enc(path).constData(), 0, kSiteGroup), 0);
            QCOMPARE(::chmod(enc(path).constData(), 0660), 0);
        }
        const QByteArray a = enc(site.path(QStringLiteral("A.TPS")));
        const QByteArray attach = "ATTACH '" + enc(site.path(QStringLiteral("B.TPS"))) + "' AS b";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::umask(077);
            const gid_t groups[] = {kSiteGroup};
            if (::setgroups(1, groups) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(97);
            installFileLayer();
            sqlite3_vfs* unix = sqlite3_vfs_find("unix");
            g_realUnlink = reinterpret_cast<int (*)(const char*)>(unix->xGetSystemCall(unix, "unlink"));
            unix->xSetSystemCall(unix, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&recordingUnlink));
            sqlite3* db = nullptr;
            const bool done = sqlite3_open(a.constData(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                              sqlite3_exec(db, "BEGIN; INSERT INTO t VALUES(1); INSERT INTO b.t VALUES(2); COMMIT", nullptr, nullptr,
                                           nullptr) == SQLITE_OK;
            sqlite3_close(db);
            const auto shared = [](const struct stat& st) { return st.st_gid == kSiteGroup && (st.st_mode & 07777) == 0660; };
            ::_exit((done ? 1 : 0) | (g_removed.sawJournal && shared(g_removed.journal) ? 2 : 0) |
                    (g_removed.sawSuper && shared(g_removed.super) ? 4 : 0));
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
    }

    // The other login swaps the lock folder with a link to a folder of the victim's, over and over,
    // while the victim's program claims and lets go of weighing 410: nothing outside the lock
    // folder is opened, changed, made or removed.
    void aLockFolderSwappedForALinkLeadsNowhere()
    {
        Victim victim;
        Shared site;
        {
            RecordClaim first;   // the lock folder as the program makes it
            QCOMPARE(first.holdOpen(site.table, QStringLiteral("1")), RecordClaim::Result::Held);
        }
        const QByteArray locks = enc(site.path(QStringLiteral("ODVAGE.TPS.open")));
        const QByteArray swap = enc(site.path(QStringLiteral("swap")));
        const QByteArray into = enc(victim.dir.path());
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(97);
            if (::symlink(into.constData(), swap.constData()) != 0) ::_exit(96);
            for (;;) ::renameat2(AT_FDCWD, locks.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE);
        }
        int held = 0;
        for (int i = 0; i < 2000; ++i) {
            RecordClaim claim;
            const bool del = i % 2;
            const auto r = del ? claim.holdForDelete(site.table, QStringLiteral("410")) : claim.holdOpen(site.table, QStringLiteral("410"), 0);
            if (r == RecordClaim::Result::Held) ++held;
        }
        ::kill(swapper, SIGKILL);
        int status = 0;
        ::waitpid(swapper, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(held > 0);
        QVERIFY(victim.unchanged());
    }
};

QTEST_GUILESS_MAIN(TestFolderFiles)
#include "tst_folderfiles.moc"
