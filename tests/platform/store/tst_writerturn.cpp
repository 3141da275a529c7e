// Writers' turns on one table file: first come first served, a writer that ends however it ends
// lets the next one go, and the turn file is shared as the table is.

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/store/writerturn.h"

using odv::store::WriterTurn;

class TestWriterTurn : public QObject {
    Q_OBJECT
private slots:
    // A writer waits while one with an earlier ticket waits or writes, and goes once it is done;
    // the wait it was given runs out rather than holding it for ever.
    void firstComeFirstServed()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("ODVAGE.TPS"));
        QFile(table).open(QIODevice::WriteOnly);
        WriterTurn first(table), second(table), third(table);
        QVERIFY(first.take(1000) > 0);
        // The first one writes: the second waits all of its time.
        QCOMPARE(second.take(30), 0);
        first.release();
        // The second (still holding its ticket) is next: a third waits for it.
        QCOMPARE(third.take(30), 0);
        second.release();
        QVERIFY(third.take(1000) > 0);
        third.release();
    }

    // A program that ends in the middle of its turn (killed) lets the others go.
    void aWriterThatEndsLetsTheNextGo()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("ODVAGE.TPS"));
        QFile(table).open(QIODevice::WriteOnly);
        QVERIFY(QFile::setPermissions(table, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::WriteGroup));
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            WriterTurn t(table);
            t.take(1000);
            (void)::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        WriterTurn mine(table);
        QCOMPARE(mine.take(30), 0);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY(mine.take(10000) > 0);
        mine.release();
        // Whoever may write the table may take turns: the turn file is writable by the table's
        // group whatever the umask.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(table + QStringLiteral(".turn")).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0060, mode_t(0060));
    }
};

QTEST_GUILESS_MAIN(TestWriterTurn)
#include "tst_writerturn.moc"
