// Writers of one table file that meet take turns: first come first served, a writer that ends
// however it ends lets the next one go, nothing a writer saves is lost while they queue, a program
// writing alone makes nothing, and a turns' file or lock folder someone planted (a link, a FIFO)
// is never used, while the save goes through all the same.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "platform/errors/errors.h"
#include "platform/store/writerturn.h"

using namespace odv;
using namespace odv::store;

namespace {

const QString kTable = QStringLiteral("PARENT.TPS");
const QString kTurns = QStringLiteral("PARENT.TPS.open/") + QLatin1String(WriterTurn::kFileName);

Status addParent(Table& t, const QString& code)
{
    t.clearBuffer();
    rec<fx::Parent>(t).CODE = code;
    rec<fx::Parent>(t).NAME = QStringLiteral("Naziv ") + code;
    return t.add();
}

// The table file, made by a session as the program makes it, shared with its group.
void makeTable(const QDir& dir)
{
    {
        Session s(dir.path());
        QVERIFY(s.table(fx::parentDecl()).open());
    }
    QVERIFY(::chmod(QFile::encodeName(dir.filePath(kTable)).constData(), 0660) == 0);
}

QStringList codesIn(const QString& folder)
{
    Session s(folder);
    Table& t = s.table(fx::parentDecl());
    QStringList codes;
    if (!t.open()) return codes;
    Cursor c(t, 0);
    c.setStart();
    while (c.next() == Status::Ok) codes << rec<fx::Parent>(t).CODE;
    return codes;
}

// Where deleted parents are kept, one transaction with their delete (as deleted weighings are).
TableDeclPtr archiveDecl()
{
    static TableDeclPtr d = TableBuilder<fx::Parent>("Archive", "ARC", "ARCHIVE")
                                .string("CODE", &fx::Parent::CODE, 5)
                                .string("NAME", &fx::Parent::NAME, 25)
                                .decimal("QTY", &fx::Parent::QTY, 3, 2)
                                .key("ByCode", {"CODE"}, KeyKind::Primary)
                                .build();
    return d;
}

bool exists(const QDir& dir, const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0;
}

// A forked writer's last word to the test: its saves that said Ok, how many of them waited their
// turn, and how many messages it was shown; then it ends without running the test's exit code.
[[noreturn]] void reportAndEnd(int fd, int ok, int queued, qsizetype messages)
{
    const QByteArray line = QByteArray::number(ok) + ' ' + QByteArray::number(queued) + ' ' + QByteArray::number(messages) + '\n';
    (void)::write(fd, line.constData(), size_t(line.size()));
    ::_exit(0);
}

} // namespace

class TestWriterTurn : public QObject {
    Q_OBJECT
private slots:
    // A writer waits while one with an earlier ticket waits or writes, and goes once it is done;
    // the wait it was given runs out rather than holding it for ever. Only a writer that met
    // another makes the turns' file, and the last one out removes it.
    void firstComeFirstServed()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        makeTable(dir);
        const QString table = dir.filePath(kTable);
        WriterTurn first(table), second(table), third(table);
        // Nobody queues: a writer that did not meet another makes nothing.
        QVERIFY(!first.queueing());
        QCOMPARE(first.take(1000, false), -1);
        QVERIFY(!exists(dir, QStringLiteral("PARENT.TPS.open")));

        QVERIFY(first.take(1000, true) > 0);
        QVERIFY(second.queueing());
        // The first one writes: the second waits all of its time.
        QCOMPARE(second.take(30, false), 0);
        first.release();
        QVERIFY(exists(dir, kTurns));
        // The second (still holding its ticket) is next: a third waits for it.
        QCOMPARE(third.take(30, false), 0);
        second.release();
        // (Taken again: a take lets go of the ticket held, the last one, and makes the file anew.)
        QVERIFY(third.take(1000, true) > 0);
        third.release();
        QVERIFY(!exists(dir, kTurns));
        QVERIFY(!third.queueing());
    }

    // A program that ends in the middle of its turn (killed) lets the others go; the turns' file
    // is writable by the table's group whatever the umask of the program that made it.
    void aWriterThatEndsLetsTheNextGo()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        makeTable(dir);
        const QString table = dir.filePath(kTable);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const mode_t oldMask = ::umask(077);
        const pid_t child = ::fork();
        if (child == 0) {
            WriterTurn t(table);
            t.take(1000, true);
            (void)::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::umask(oldMask);
        char c = 0;
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        ::close(ready[0]);
        ::close(ready[1]);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(dir.filePath(kTurns)).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0666, mode_t(0660));
        WriterTurn mine(table);
        QCOMPARE(mine.take(30, false), 0);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY(mine.take(10000, true) > 0);
        mine.release();
        // The killed writer's slot counts for nothing: the last one out still removes the file.
        QVERIFY(!exists(dir, kTurns));
    }

    // Three programs add to one file at once, as fast as they can, and a fourth is killed in the
    // middle of its adds: every add that said Ok is in the file, none failed, the writers did meet
    // (they took turns), and once they are done nothing of the turns is left and the working
    // folder holds only the table file.
    void writersThatMeetLoseNothing()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        makeTable(dir);
        constexpr int kWriters = 3;
        constexpr int kAdds = 150;
        int report[2];
        QVERIFY(::pipe(report) == 0);
        auto writer = [&](int index, int adds) {
            ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
            ScopedRecorder msgs;
            Session s(dir.path(), nullptr);
            Table& t = s.table(fx::parentDecl());
            int ok = 0, queued = 0;
            if (t.open()) {
                for (int k = 0; adds < 0 || k < adds; ++k) {
                    if (addParent(t, QStringLiteral("%1%2").arg(QChar(u'A' + index)).arg(k, 4, 10, QLatin1Char('0'))) != Status::Ok)
                        break;
                    ++ok;
                    if (lastWriteTimes().queued) ++queued;
                }
            }
            reportAndEnd(report[1], ok, queued, msgs->messages().size());
        };
        std::vector<pid_t> children;
        for (int i = 0; i < kWriters; ++i) {
            const pid_t p = ::fork();
            if (p == 0) writer(i, kAdds);
            children.push_back(p);
        }
        const pid_t killed = ::fork();
        if (killed == 0) writer(kWriters, -1);
        QTest::qWait(300);
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
        for (pid_t p : children) {
            int status = 0;
            ::waitpid(p, &status, 0);
            QVERIFY(WIFEXITED(status));
        }
        ::close(report[1]);
        QFile lines;
        QVERIFY(lines.open(report[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        int queued = 0;
        for (int i = 0; i < kWriters; ++i) {
            const QList<QByteArray> f = lines.readLine().trimmed().split(' ');
            QCOMPARE(f.size(), 3);
            QCOMPARE(f[0].toInt(), kAdds);
            QCOMPARE(f[2].toInt(), 0);
            queued += f[1].toInt();
        }
        QVERIFY(queued > 0);
        const QStringList codes = codesIn(dir.path());
        for (int i = 0; i < kWriters; ++i)
            for (int k = 0; k < kAdds; ++k)
                QVERIFY(codes.contains(QStringLiteral("%1%2").arg(QChar(u'A' + i)).arg(k, 4, 10, QLatin1Char('0'))));
        // A writer killed in its turn may leave the file behind (the last one out saw its slot
        // held): the next write takes a turn alone and removes it.
        {
            Session s(dir.path());
            Table& t = s.table(fx::parentDecl());
            QVERIFY(t.open());
            QCOMPARE(addParent(t, QStringLiteral("Z")), Status::Ok);
        }
        QVERIFY(!exists(dir, kTurns));
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{kTable});
    }

    // Three programs delete at once, each its share of the rows, every delete with its copy into
    // the archive file in one transaction (the written files locked one by one): they take turns,
    // and every row is either still in the file or in the archive, exactly once.
    void deletesThatMeetKeepEveryCopy()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        makeTable(dir);
        constexpr int kWriters = 3;
        constexpr int kRows = 90;
        {
            Session s(dir.path());
            Table& t = s.table(fx::parentDecl());
            QVERIFY(t.open());
            QVERIFY(s.table(archiveDecl()).open());
            Transaction tx(t);
            for (int i = 0; i < kRows; ++i) QCOMPARE(addParent(t, QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0'))), Status::Ok);
            QVERIFY(tx.commit());
        }
        int report[2];
        QVERIFY(::pipe(report) == 0);
        std::vector<pid_t> children;
        for (int index = 0; index < kWriters; ++index) {
            const pid_t p = ::fork();
            if (p == 0) {
                ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
                ScopedRecorder msgs;
                Session s(dir.path());
                Table& t = s.table(fx::parentDecl());
                Table& archive = s.table(archiveDecl());
                int ok = 0, queued = 0;
                if (t.open() && archive.open()) {
                    for (int i = index; i < kRows; i += kWriters) {
                        t.clearBuffer();
                        rec<fx::Parent>(t).CODE = QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0'));
                        if (t.get(0) != Status::Ok) break;
                        archive.clearBuffer();
                        const Status st = t.eraseArchived(archive, {}, [&](const void* stored) {
                            rec<fx::Parent>(archive) = *static_cast<const fx::Parent*>(stored);
                        });
                        if (st != Status::Ok) break;
                        ++ok;
                        if (lastWriteTimes().queued) ++queued;
                    }
                }
                reportAndEnd(report[1], ok, queued, msgs->messages().size());
            }
            children.push_back(p);
        }
        for (pid_t p : children) ::waitpid(p, nullptr, 0);
        ::close(report[1]);
        QFile lines;
        QVERIFY(lines.open(report[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        int queued = 0;
        for (int i = 0; i < kWriters; ++i) {
            const QList<QByteArray> f = lines.readLine().trimmed().split(' ');
            QCOMPARE(f.size(), 3);
            QCOMPARE(f[0].toInt(), kRows / kWriters);
            QCOMPARE(f[2].toInt(), 0);
            queued += f[1].toInt();
        }
        QVERIFY(queued > 0);
        QVERIFY(codesIn(dir.path()).isEmpty());
        Session s(dir.path());
        Table& archive = s.table(archiveDecl());
        QVERIFY(archive.open());
        QCOMPARE(archive.records(), int64_t(kRows));
        Cursor c(archive, 0);
        c.setStart();
        for (int i = 0; i < kRows; ++i) {
            QCOMPARE(c.next(), Status::Ok);
            QCOMPARE(rec<fx::Parent>(archive).CODE, QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0')));
            QCOMPARE(rec<fx::Parent>(archive).NAME, QStringLiteral("Naziv D%1").arg(i, 3, 10, QLatin1Char('0')));
        }
        QVERIFY(!exists(dir, kTurns));
    }

    // A program writing alone never finds the lock taken: it makes no lock folder and no file.
    void aLoneWriterMakesNothing()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        makeTable(dir);
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        for (int k = 0; k < 20; ++k) {
            QCOMPARE(addParent(t, QStringLiteral("L%1").arg(k)), Status::Ok);
            QVERIFY(!lastWriteTimes().queued);
        }
        QCOMPARE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{kTable});
    }

    // Someone planted the turns' file or the lock folder as a link to somewhere else, or a FIFO:
    // a writer that meets another refuses it without touching what it leads to (nor waiting on the
    // FIFO), and waits for the lock as it would without turns, so its save goes through.
    void aPlantedTurnsFileIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("turns file a link") << "file link";
        QTest::newRow("turns file a FIFO") << "fifo";
        QTest::newRow("lock folder a link") << "folder link";
    }
    void aPlantedTurnsFileIsRefused()
    {
        QFETCH(QString, planted);
        QTemporaryDir tmp, elsewhere;
        const QDir dir(tmp.path());
        makeTable(dir);
        const QByteArray outside = QFile::encodeName(QDir(elsewhere.path()).filePath(QStringLiteral("keep")));
        {
            QFile keep(QString::fromLocal8Bit(outside));
            QVERIFY(keep.open(QIODevice::WriteOnly));
            keep.write("kept");
        }
        const QByteArray turns = QFile::encodeName(dir.filePath(kTurns));
        if (planted == QLatin1String("folder link")) {
            QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                              QFile::encodeName(dir.filePath(QStringLiteral("PARENT.TPS.open"))).constData()) == 0);
        } else {
            QVERIFY(dir.mkdir(QStringLiteral("PARENT.TPS.open")));
            if (planted == QLatin1String("fifo"))
                QVERIFY(::mkfifo(turns.constData(), 0666) == 0);
            else
                QVERIFY(::symlink(outside.constData(), turns.constData()) == 0);
        }
        ScopedRecorder msgs;
        Session holder(dir.path());
        Table& held = holder.table(fx::parentDecl());
        QVERIFY(held.open());
        Status saved = Status::Error;
        {
            Transaction tx(held);
            QCOMPARE(addParent(held, QStringLiteral("H1")), Status::Ok);
            std::unique_ptr<QThread> other(QThread::create([&] {
                Session s(dir.path());
                Table& t = s.table(fx::parentDecl());
                if (t.open()) saved = addParent(t, QStringLiteral("W1"));
            }));
            other->start();
            QTest::qWait(200);
            QVERIFY(!other->isFinished());
            QVERIFY(tx.commit());
            QVERIFY(other->wait(10000));
        }
        QCOMPARE(saved, Status::Ok);
        QVERIFY(msgs->messages().empty());
        QCOMPARE(codesIn(dir.path()), (QStringList{QStringLiteral("H1"), QStringLiteral("W1")}));
        // What was planted is as it was, and what it leads to is untouched.
        struct stat st {};
        QVERIFY(::lstat(planted == QLatin1String("folder link") ? QFile::encodeName(dir.filePath(QStringLiteral("PARENT.TPS.open"))).constData()
                                                                 : turns.constData(),
                        &st) == 0);
        QVERIFY(planted == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        QFile keep(QString::fromLocal8Bit(outside));
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("kept"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("keep")});
    }
};

QTEST_GUILESS_MAIN(TestWriterTurn)
#include "tst_writerturn.moc"
