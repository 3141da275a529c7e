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


constexpr uid_t kSiteUser = 4242;      // a workstation's login, in the site's group

// Runs `work` in a child process as a workstation of the site (kSiteUser, in the site's group); what
// it puts into its QByteArray comes back in *said. `work` is given a pause: calling it, the child
// waits while this process runs `meanwhile`. Its exit code, or -1 when it did not end within
// `seconds` (it was killed: something held it up).
template <class F, class G>
int asSiteUser(F work, QByteArray* said, G meanwhile, int seconds = 30)
{
    int out[2], up[2], down[2];
    if (::pipe(out) != 0 || ::pipe(up) != 0 || ::pipe(down) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(002);
        const gid_t groups[] = {kSiteGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(kSiteGroup) != 0 || ::setuid(kSiteUser) != 0) ::_exit(97);
        const auto pause = [&] {
            char c = 'p';
            if (::write(up[1], &c, 1) != 1 || ::read(down[0], &c, 1) != 1) ::_exit(96);
        };
        QByteArray text;
        const int rc = work(text, pause);
        for (qsizetype at = 0; at < text.size();) {
            const ssize_t n = ::write(out[1], text.constData() + at, size_t(text.size() - at));
            if (n <= 0) break;
            at += n;
        }
        ::_exit(rc);
    }
    ::close(out[1]);
    ::close(up[1]);
    ::close(down[0]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(up[0], F_SETFL, O_NONBLOCK);
    char buf[4096];
    int rc = -1;
    for (int i = 0; i < seconds * 50 && rc == -1; ++i) {
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said->append(buf, n);
        if (::read(up[0], buf, 1) == 1) {
            meanwhile();
            ::write(down[1], "g", 1);
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) rc = WIFEXITED(status) ? WEXITSTATUS(status) : 98;
        else ::usleep(20000);
    }
    if (rc == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said->append(buf, n);
    for (int fd : {out[0], up[0], down[1]}) ::close(fd);
    return rc;
}

// A program killed in the middle of a commit: the unix layer's removal of the first file whose
// name ends so ends the process, as a kill there would.
const char* g_dieAt = nullptr;
int dyingUnlink(const char* path)
{
    if (g_dieAt && QByteArray(path).contains(g_dieAt)) ::_exit(0);
    return g_realUnlink(path);
}
void dieAtRemovalOf(const char* what)
{
    installFileLayer();
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    g_realUnlink = reinterpret_cast<int (*)(const char*)>(unix->xGetSystemCall(unix, "unlink"));
    g_dieAt = what;
    unix->xSetSystemCall(unix, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&dyingUnlink));
}

// An open of the unix layer's that finds a journal-looking file at a journal's name and is about to
// read it: the other login swaps it for a FIFO between the layer's look at the name and the open.
using OpenCall = int (*)(const char*, int, int);
OpenCall g_openBelow = nullptr;
bool g_swapped = false;
int swappingOpen(const char* path, int flags, int mode)
{
    if (!g_swapped && QByteArray(path).endsWith("-journal") && (flags & O_ACCMODE) == O_RDONLY) {
        g_swapped = true;
        ::unlink(path);
        ::mkfifo(path, 0666);
    }
    return g_openBelow(path, flags, mode);
}

// The archive of fx::parentDecl(): the same layout in a file of its own.
TableDeclPtr archiveDecl()
{
    static TableDeclPtr d = TableBuilder<fx::Parent>("Archive", "ARH", "ARHIVA")
                                .string("CODE", &fx::Parent::CODE, 5)
                                .string("NAME", &fx::Parent::NAME, 25)
                                .decimal("QTY", &fx::Parent::QTY, 3, 2)
                                .key("ByCode", {"CODE"}, KeyKind::Primary)
                                .key("ByName", {"NAME"}, KeyKind::Duplicates)
                                .build();
    return d;
}

QByteArray statusWord(Status st)
{
    return st == Status::Ok ? "ok" : st == Status::NotFound ? "missing" : st == Status::Error ? "error" : "other";
}

// The codes of a table's records, as this process reads them ("A,B"); "error" when it cannot.
QString codesIn(const QString& folder, const TableDeclPtr& decl)
{
    Session s(folder);
    Table& t = s.table(decl);
    if (!t.open()) return QStringLiteral("error");
    Cursor c(t, 0);
    c.setStart();
    QStringList codes;
    Status st;
    while ((st = c.next()) == Status::Ok) codes << rec<fx::Parent>(t).CODE.trimmed();
    return st == Status::NotFound ? codes.join(QLatin1Char(',')) : QStringLiteral("error");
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

    // Another login puts something else where SQLite makes a table's journal: a link to a file of
    // the user's, a dangling link, a link to a journal-looking file of its own, a FIFO, a folder.
    // A workstation then opens the table, reads, adds, changes and deletes as the program does:
    // nothing holds it up, no file outside the folder is read into the table or written, and the
    // saves either go through (what was planted is removed, as a journal is) or fail as what they
    // are, storing nothing, where it cannot be removed (a full folder; another's entry in a folder
    // with the sticky bit).
    void aJournalsNameLeadsNowhere_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("beforeOpen");   // else while the workstation has the table open
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<bool>("saves");
        for (const char* planted : {"link", "dangling link", "hot link", "fifo", "folder"})
            QTest::addRow("%s", planted) << QString::fromLatin1(planted) << false << false << true;
        QTest::newRow("full folder") << QStringLiteral("full folder") << false << false << false;
        QTest::newRow("link, sticky folder") << QStringLiteral("link") << false << true << false;
        QTest::newRow("fifo, sticky folder") << QStringLiteral("fifo") << false << true << false;
        QTest::newRow("hot link before the open") << QStringLiteral("hot link") << true << false << true;
        QTest::newRow("fifo before the open, sticky folder") << QStringLiteral("fifo") << true << true << false;
    }
    void aJournalsNameLeadsNowhere()
    {
        QFETCH(QString, planted);
        QFETCH(bool, beforeOpen);
        QFETCH(bool, sticky);
        QFETCH(bool, saves);
        Victim victim;
        Shared site;
        QTemporaryDir outside;
        ::chmod(enc(outside.path()).constData(), 0755);
        const QString folder = site.dir.path();
        {
            Session s(folder);
            Table& t = s.table(fx::parentDecl());
            QVERIFY(t.open());
            rec<fx::Parent>(t).CODE = QStringLiteral("A");
            rec<fx::Parent>(t).NAME = QStringLiteral("Prvi");
            QCOMPARE(t.add(), Status::Ok);
        }
        const QString journal = site.path(QStringLiteral("PARENT.TPS-journal"));
        const QString hot = outside.filePath(QStringLiteral("journal"));
        QByteArray hotBytes;
        if (planted == QLatin1String("hot link")) {
            // A real journal of this table, of a change since committed (X added): rolled back
            // into the table, it would take X out again.
            const pid_t pid = ::fork();
            if (pid == 0) {
                dieAtRemovalOf("PARENT.TPS-journal");
                Session s(folder);
                Table& t = s.table(fx::parentDecl());
                if (!t.open()) ::_exit(3);
                rec<fx::Parent>(t).CODE = QStringLiteral("X");
                t.add();
                ::_exit(4);
            }
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QCOMPARE(WEXITSTATUS(status), 0);
            QVERIFY(QFile::rename(journal, hot));
            QFile f(hot);
            QVERIFY(f.open(QIODevice::ReadOnly));
            hotBytes = f.readAll();
            QVERIFY(hotBytes.size() > 512);
            ::chmod(enc(hot).constData(), 0644);
        }
        const QString before = codesIn(folder, fx::parentDecl());
        if (sticky) ::chmod(enc(folder).constData(), 01777);
        bool plantedThere = false;
        const auto plant = [&] {
            plantedThere = asOtherUser(022, [&] {
                const QByteArray at = enc(journal);
                if (planted == QLatin1String("link")) return ::symlink(enc(victim.secret).constData(), at.constData());
                if (planted == QLatin1String("dangling link"))
                    return ::symlink(enc(victim.dir.filePath(QStringLiteral("made"))).constData(), at.constData());
                if (planted == QLatin1String("hot link")) return ::symlink(enc(hot).constData(), at.constData());
                if (planted == QLatin1String("fifo")) return ::mkfifo(at.constData(), 0666);
                if (::mkdir(at.constData(), 0777) != 0) return 1;
                if (planted == QLatin1String("full folder")) return ::close(::open(at + "/x", O_CREAT | O_WRONLY, 0666));
                return 0;
            }) == 0;
        };
        if (beforeOpen) plant();

        QByteArray said;
        const int rc = asSiteUser(
            [&](QByteArray& out, const auto& pause) {
                ScopedRecorder msgs;
                {
                    Session s(folder);
                    Table& t = s.table(fx::parentDecl());
                    if (!t.open()) return 3;
                    if (!beforeOpen) pause();
                    auto& r = rec<fx::Parent>(t);
                    r.CODE = QStringLiteral("A");
                    out += "get " + statusWord(t.get(0));
                    r.CODE = QStringLiteral("B");
                    r.NAME = QStringLiteral("Drugi");
                    out += " add " + statusWord(t.add());
                    r.CODE = QStringLiteral("A");
                    t.get(0);
                    r.NAME = QStringLiteral("Promenjen");
                    out += " put " + statusWord(t.put());
                    r.CODE = QStringLiteral("A");
                    t.get(0);
                    out += " erase " + statusWord(t.erase()) + "\n";
                }
                // What the operator is told is the refusal, naming the journal.
                for (const auto& m : msgs->messages()) out += m.text.toUtf8() + "\n";
                return 0;
            },
            &said, plant);
        QVERIFY(plantedThere);
        QVERIFY2(rc != -1, "the workstation waited on what was planted");
        QVERIFY2(rc == 0, said.constData());
        const struct stat left = statOf(journal);
        if (saves) {
            QVERIFY2(said.startsWith("get ok add ok put ok erase ok\n"), said.constData());
            QCOMPARE(left.st_mode, mode_t(0));
            QCOMPARE(codesIn(folder, fx::parentDecl()), QString(before).replace(QLatin1String("A"), QLatin1String("B")));
        } else {
            // Read as ever; every save refused as a file that cannot be opened, nothing stored.
            QVERIFY2(said.startsWith("get ok add error put error erase error\n"), said.constData());
            QVERIFY2(said.contains(enc(QDir::toNativeSeparators(journal)) + " je ") && said.contains("ne može da ukloni"), said.constData());
            QVERIFY(planted == QLatin1String("link") ? S_ISLNK(left.st_mode) : planted == QLatin1String("fifo") ? S_ISFIFO(left.st_mode) : S_ISDIR(left.st_mode));
            QCOMPARE(codesIn(folder, fx::parentDecl()), before);
        }
        QVERIFY(!damageKnown(site.path(QStringLiteral("PARENT.TPS"))));   // a refused save is no damage
        QVERIFY(victim.unchanged());
        QVERIFY(!QFileInfo::exists(victim.dir.filePath(QStringLiteral("made"))));
        if (!hotBytes.isEmpty()) {
            QFile f(hot);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), hotBytes);
            QVERIFY(before.contains(QLatin1String("X")));
        }
    }

    // A program killed while it deleted a record with its archive copy (a change over two files)
    // leaves both files' journals, which name its super-journal; another login then puts a FIFO or
    // a link in the super-journal's place. The next workstation is held up by nothing, reads
    // nothing through the link, and both files come back alike: the record and no copy, as before
    // the delete, or the copy and no record; never half. A read that fails on the way says so.
    void aSuperJournalsNameLeadsNowhere_data()
    {
        QTest::addColumn<QString>("planted");
        for (const char* planted : {"fifo", "link", "copy link", "dangling link"}) QTest::addRow("%s", planted) << QString::fromLatin1(planted);
    }
    void aSuperJournalsNameLeadsNowhere()
    {
        QFETCH(QString, planted);
        Victim victim;
        Shared site;
        QTemporaryDir outside;
        ::chmod(enc(outside.path()).constData(), 0755);
        const QString folder = site.dir.path();
        {
            Session s(folder);
            Table& t = s.table(fx::parentDecl());
            QVERIFY(t.open());
            QVERIFY(s.table(archiveDecl()).open());
            for (const char* code : {"A", "B"}) {
                rec<fx::Parent>(t).CODE = QString::fromLatin1(code);
                rec<fx::Parent>(t).NAME = QStringLiteral("Ime");
                QCOMPARE(t.add(), Status::Ok);
            }
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            dieAtRemovalOf("PARENT.TPS-mj");
            Session s(folder);
            Table& t = s.table(fx::parentDecl());
            Table& archive = s.table(archiveDecl());
            if (!t.open() || !archive.open()) ::_exit(3);
            rec<fx::Parent>(t).CODE = QStringLiteral("A");
            if (t.get(0) != Status::Ok) ::_exit(4);
            rec<fx::Parent>(archive) = rec<fx::Parent>(t);
            t.eraseArchived(archive);
            ::_exit(5);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QCOMPARE(WEXITSTATUS(status), 0);
        const QStringList supers = QDir(folder).entryList({QStringLiteral("PARENT.TPS-mj*")}, QDir::Files);
        QCOMPARE(supers.size(), 1);
        QVERIFY(QFileInfo::exists(site.path(QStringLiteral("PARENT.TPS-journal"))));
        QVERIFY(QFileInfo::exists(site.path(QStringLiteral("ARHIVA.TPS-journal"))));
        const QString super = site.path(supers.front());
        const QString copy = outside.filePath(QStringLiteral("super"));
        QVERIFY(QFile::copy(super, copy));
        ::chmod(enc(copy).constData(), 0644);
        QCOMPARE(asOtherUser(022, [&] {
                     const QByteArray at = enc(super);
                     if (::unlink(at.constData()) != 0) return 1;
                     if (planted == QLatin1String("fifo")) return ::mkfifo(at.constData(), 0666);
                     const QString to = planted == QLatin1String("link")        ? victim.secret
                                        : planted == QLatin1String("copy link") ? copy
                                                                                : victim.dir.filePath(QStringLiteral("made"));
                     return ::symlink(enc(to).constData(), at.constData());
                 }),
                 0);

        QByteArray said;
        const int rc = asSiteUser(
            [&](QByteArray& out, const auto&) {
                ScopedRecorder msgs;
                {
                    Session s(folder);
                    Table& t = s.table(fx::parentDecl());
                    Table& archive = s.table(archiveDecl());
                    // A first try may fail on what stands in the super-journal's place; a second
                    // finds the files as the first left them.
                    for (int attempt = 0; attempt < 2; ++attempt) {
                        const bool opened = t.open() && archive.open();
                        out += opened ? "opened" : "failed";
                        if (!opened) continue;
                        rec<fx::Parent>(t).CODE = QStringLiteral("A");
                        rec<fx::Parent>(archive).CODE = QStringLiteral("A");
                        out += " record " + statusWord(t.get(0)) + " copy " + statusWord(archive.get(0));
                        rec<fx::Parent>(t).CODE = QStringLiteral("C");
                        out += " add " + statusWord(t.add()) + "\n";
                        break;
                    }
                }
                for (const auto& m : msgs->messages()) out += m.text.toUtf8() + "\n";
                return 0;
            },
            &said, [] {});
        QVERIFY2(rc != -1, "the workstation waited on what was planted");
        QVERIFY2(rc == 0, said.constData());
        const QString records = codesIn(folder, fx::parentDecl());
        const QString copies = codesIn(folder, archiveDecl());
        QVERIFY2((records == QLatin1String("A,B,C") && copies.isEmpty()) || (records == QLatin1String("B,C") && copies == QLatin1String("A")),
                 qPrintable(records + QLatin1String(" | ") + copies + QLatin1Char('\n') + QString::fromUtf8(said)));
        // What the workstation saw is what the files hold.
        QVERIFY2(said.contains(copies.isEmpty() ? "record ok copy missing add ok" : "record missing copy ok add ok"), said.constData());
        QVERIFY(victim.unchanged());
        QVERIFY(!QFileInfo::exists(victim.dir.filePath(QStringLiteral("made"))));
    }

    // What the layer found a regular file at a journal's name becomes a FIFO before the open that
    // reads it: the open is not held up by it, and the table reads and saves as ever.
    void aJournalSwappedForAFifoHoldsNothingUp()
    {
        Shared site;
        const QString folder = site.dir.path();
        {
            Session s(folder);
            Table& t = s.table(fx::parentDecl());
            QVERIFY(t.open());
            rec<fx::Parent>(t).CODE = QStringLiteral("A");
            QCOMPARE(t.add(), Status::Ok);
        }
        writeFile(site.path(QStringLiteral("PARENT.TPS-journal")), QByteArray(512, '\0'), 0666);
        QByteArray said;
        const int rc = asSiteUser(
            [&](QByteArray& out, const auto&) {
                installFileLayer();
                sqlite3_vfs* unix = sqlite3_vfs_find("unix");
                g_openBelow = reinterpret_cast<OpenCall>(unix->xGetSystemCall(unix, "open"));
                unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&swappingOpen));
                Session s(folder);
                Table& t = s.table(fx::parentDecl());
                if (!t.open()) return 3;
                rec<fx::Parent>(t).CODE = QStringLiteral("A");
                out += "get " + statusWord(t.get(0));
                rec<fx::Parent>(t).CODE = QStringLiteral("B");
                out += " add " + statusWord(t.add());
                return g_swapped ? 0 : 4;
            },
            &said, [] {});
        QVERIFY2(rc != -1, "the open waited on the FIFO");
        QCOMPARE(rc, 0);
        QCOMPARE(said, QByteArray("get ok add ok"));
        QCOMPARE(codesIn(folder, fx::parentDecl()), QStringLiteral("A,B"));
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
