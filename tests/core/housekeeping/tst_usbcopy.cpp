// The USB copy: which DOLM folder is chosen, what is copied there, and that a copy never leaves a
// broken or half-written file in place of a good one.

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include <cerrno>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

#include "core/housekeeping/usbcopy.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "tests/fixtures/filesizelimit.h"

using namespace odv;
using namespace odv::housekeeping;

namespace {

// The whole text is compared, so a change of wording, case or punctuation in the window's message
// breaks the test. The case with no stick at all has a message of its own.
const QString kNoFolder = QStringLiteral("NEMA FOLDERA DOLM NA USB-u, prenos nije izvrsen!");

// A working folder with the six table files (one row each, the crop named `crop`) and a few
// volumes, each a folder standing for the root of a stick.
struct Fixture {
    // Declared before `work`, whose initializer calls dir.filePath(); members are built in the
    // order they are declared. The working folder, the volumes and the old copies all lie below it
    // and go when the fixture does.
    QTemporaryDir dir;
    QString work = dir.filePath(QStringLiteral("Silos/2025/ODV"));

    // The environment is shared by the whole process, so it is set back to its defaults before
    // this test's values go in. No table file exists yet; a test that needs them calls tables().
    Fixture()
    {
        QDir().mkpath(work);
        ui::environment() = ui::Environment{};
        ui::environment().folder = work;
        ui::environment().dictionary = &dictionary();
        ui::environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
    }
    // The body runs before `dir` is destroyed, so neither the volume list nor the environment
    // still points into the temporary folder by the time it is deleted.
    ~Fixture()
    {
        setVolumeList({});
        ui::environment() = ui::Environment{};
    }
    void tables(const QString& crop, bool withOrders = true) { tablesIn(work, crop, withOrders); }
    // Static and given its folder, so that a test can also build a second set of tables elsewhere,
    // as the stale copy in theSixTablesGoToTheChosenStick needs. With `withOrders` false five
    // files remain.
    static void tablesIn(const QString& folder, const QString& crop, bool withOrders = true)
    {
        store::Session s(folder, &dictionary());
        PripremiTabele(s);
        // `fill` writes into a buffer that was just cleared, so the fields it does not set keep
        // their cleared values. A failed check in here returns from the lambda only: the test is
        // marked as failed, but the tables after it are still filled.
        auto add = [&s](const store::TableDeclPtr& d, auto fill) {
            store::Table& t = s.table(d);
            QVERIFY(t.open());
            t.clearBuffer();
            fill(t);
            QCOMPARE(t.add(false), store::Status::Ok);
        };
        add(odv::tables().KOM, [](store::Table& t) { rec<Komit>(t).SH_KOM = QStringLiteral("K1"); });
        add(odv::tables().KUL, [&](store::Table& t) { rec<Kulture>(t).SH_KUL = crop; });
        add(odv::tables().LOK, [](store::Table& t) { rec<Lokacija>(t).SH_LOK = QStringLiteral("L1"); });
        if (withOrders) add(odv::tables().NAL, [](store::Table& t) { rec<Nalozi>(t).NALOG = QStringLiteral("N1"); });
        add(odv::tables().VRS, [&](store::Table& t) { rec<Vrste>(t).SH_KUL = crop; });
        add(odv::tables().ODV, [&](store::Table& t) { rec<Odvage>(t).SH_KUL = crop; });
        // The session must let go of its files before NALOZI is removed below, and before a test
        // copies or damages them.
        s.closeAll();
        // The weighings' rules made the orders' file when they opened.
        if (!withOrders) QVERIFY(QFile::remove(s.resolve(QStringLiteral("NALOZI"))));
    }
    // Weighings beyond the first, so that the weighings file is the largest of the six.
    void moreWeighings(int n)
    {
        store::Session s(work, &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(odv::tables().ODV);
        QVERIFY(t.open());
        // The n rows go in as one transaction. It has to be committed before closeAll(), since the
        // size of the file on disk is what the caller needs.
        store::Transaction tx(t);
        QVERIFY(tx.started());
        for (int i = 0; i < n; ++i) {
            t.clearBuffer();
            // Numbers from 100 up keep the added weighings apart from one another: n = 400 gives
            // 100 to 499, with vehicles NS-0-AB to NS-399-AB.
            rec<Odvage>(t).BROJ = 100 + i;
            rec<Odvage>(t).SH_KUL = QStringLiteral("PSE");
            rec<Odvage>(t).VOZILO = QStringLiteral("NS-%1-AB").arg(i);
            QCOMPARE(t.add(false), store::Status::Ok);
        }
        QVERIFY(tx.commit());
        s.closeAll();
    }
    // A volume root, with a folder of that name in it when `folder` is given.
    QString volume(const QString& name, const QString& folder = QString())
    {
        // Returns the root and not the folder inside it: volume("e", "Dolm") makes volumes/e/Dolm
        // and returns volumes/e, so callers append the folder name themselves.
        const QString root = dir.filePath(QStringLiteral("volumes/") + name);
        QDir().mkpath(folder.isEmpty() ? root : root + QLatin1Char('/') + folder);
        return root;
    }
    // The crop codes in the KULTURE file of `folder`, read straight from the file (the table layer
    // would make the files its rules reach).
    static QStringList crops(const QString& folder)
    {
        // resolve() supplies the path, so this also finds a copy whose name is in another letter
        // case, such as kulture.tps.
        const QString path = store::Session(folder).resolve(QStringLiteral("KULTURE"));
        sqlite3* db = nullptr;
        QStringList out;
        // Opened read-only, SQLite does not create a missing file. A failed open or query leaves
        // the list empty, which then differs from the crops a test expects.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            // Sorted, so the result does not depend on the order of insertion: PSE stored first
            // and KUK later are read as KUK, PSE.
            if (sqlite3_prepare_v2(db, "SELECT SH_KUL FROM data ORDER BY SH_KUL", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            // Finalizing a null statement does nothing, so this also holds when the prepare
            // failed.
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
};

// Hidden files are listed too. Without that flag a leftover part file, whose name starts with a
// dot, would go unseen and the checks on the stick's contents would prove less.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Sorts again after lowering, because the case-sensitive order differs: "B" comes before "a", but
// "b" comes after "a".
QStringList lowered(QStringList l)
{
    for (QString& s : l) s = s.toLower();
    l.sort();
    return l;
}

using test::bytesOf;
using test::FileSizeLimit;

} // namespace

// The copy is tested at two levels: through the window, which finds its sticks by the list given
// to setVolumeList(), and through findDolmFolder(), copyFailureReason() and copyTableFile() called
// directly. Tests that touch the disk build their own Fixture, so no init() or cleanup() is
// needed.
class TestUsbCopy : public QObject {
    Q_OBJECT
private slots:
    void theLastVolumeWithAFolderDolmIsChosen_data()
    {
        QTest::addColumn<QStringList>("volumes");   // name:folder, folder empty for none
        QTest::addColumn<QString>("chosen");        // volume/folder, empty for none
        // Both E and H hold the folder and the later one in the list wins. The next rows show that
        // letter case does not matter for the match, and that the path comes back as spelled on
        // the stick.
        QTest::newRow("E and H") << QStringList{"d:", "e:Dolm", "f:", "g:", "h:Dolm", "i:"} << "h/Dolm";
        QTest::newRow("upper case on F only") << QStringList{"e:", "f:DOLM"} << "f/DOLM";
        QTest::newRow("lower case") << QStringList{"g:dolm"} << "g/dolm";
        QTest::newRow("none") << QStringList{"d:", "e:Podaci"} << "";
        QTest::newRow("no volume at all") << QStringList{} << "";
    }
    void theLastVolumeWithAFolderDolmIsChosen()
    {
        QFETCH(QStringList, volumes);
        QFETCH(QString, chosen);
        Fixture f;
        QStringList roots;
        // "e:Dolm" splits into the volume e and the folder Dolm; "d:" gives an empty folder, for
        // which volume() makes a bare root.
        for (const QString& v : volumes) roots << f.volume(v.section(QLatin1Char(':'), 0, 0), v.section(QLatin1Char(':'), 1));
        const QString expected = chosen.isEmpty() ? QString() : f.dir.filePath(QStringLiteral("volumes/") + chosen);
        QCOMPARE(findDolmFolder(roots), expected);
    }

    void aFileNamedDolmIsNoFolder()
    {
        Fixture f;
        const QString root = f.volume(QStringLiteral("e"));
        QFile file(root + QStringLiteral("/DOLM"));
        // Opening for writing is enough to create the empty file. A match by name alone would take
        // it for the target folder.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(findDolmFolder({root}), QString());
    }

    void theSixTablesGoToTheChosenStick()
    {
        Fixture f;
        f.tables(QStringLiteral("PSE"));
        const QStringList roots{f.volume(QStringLiteral("e"), QStringLiteral("Dolm")), f.volume(QStringLiteral("h"), QStringLiteral("DOLM"))};
        const QString stick = roots[1] + QStringLiteral("/DOLM");
        // An old copy under another letter case is replaced, not kept beside the new one.
        const QString old = f.dir.filePath(QStringLiteral("old"));
        QVERIFY(QDir().mkpath(old));
        Fixture::tablesIn(old, QStringLiteral("STARO"));
        QVERIFY(QFile::copy(store::Session(old).resolve(QStringLiteral("KULTURE")), stick + QStringLiteral("/kulture.tps")));
        // Proves that the old lower-case file is the one crops() reads now, so the same call at
        // the end can only give PSE if that file was really replaced.
        QCOMPARE(Fixture::crops(stick), QStringList{"STARO"});
        setVolumeList([roots] { return roots; });
        ScopedRecorder msgs;
        ui::Context ctx;
        auto* w = new PrenosPodatakaNaUSBWindow(ctx);
        QCOMPARE(w->windowTitle(), QStringLiteral("PRENOS PODATAKA NA USB"));
        // Guarded pointers, since the window and its bar may be deleted when the call ends. The
        // spy has to be attached before the call, as the steps happen during it.
        QPointer<QProgressBar> bar = w->progress();
        QSignalSpy steps(bar.data(), &QProgressBar::valueChanged);
        QCoro::waitFor(ctx.call(w));
        // The window closed by itself; nothing here clicks a button.
        QVERIFY(ctx.windows().empty());
        QCOMPARE(steps.count(), 6);
        QVERIFY(msgs->messages().empty());
        // Names are compared in lower case because the letter case on the stick may differ from
        // that in the working folder. The count of six then rules out a stale kulture.tps kept as
        // a seventh file.
        QCOMPARE(lowered(filesIn(stick)), lowered(filesIn(f.work)));
        QCOMPARE(filesIn(stick).size(), 6);
        QVERIFY(filesIn(roots[0] + QStringLiteral("/Dolm")).isEmpty());
        QCOMPARE(Fixture::crops(stick), QStringList{"PSE"});
    }

    // Sticks without a folder DOLM, and no stick at all, are two faults told apart; nothing is copied.
    void withoutAFolderDolmOnlyTheMessage_data()
    {
        QTest::addColumn<bool>("anyVolume");
        QTest::addColumn<QString>("message");
        QTest::newRow("sticks without DOLM") << true << kNoFolder;
        QTest::newRow("no removable volume")
            << false << QStringLiteral("Nije pronađen nijedan USB (prenosivi disk), prenos nije izvršen!");
    }
    void withoutAFolderDolmOnlyTheMessage()
    {
        QFETCH(bool, anyVolume);
        QFETCH(QString, message);
        Fixture f;
        f.tables(QStringLiteral("PSE"));
        const QStringList roots{f.volume(QStringLiteral("e")), f.volume(QStringLiteral("f"), QStringLiteral("Podaci"))};
        // The folders exist on disk in both rows; what differs is whether the volume list reports
        // them.
        setVolumeList([roots, anyVolume] { return anyVolume ? roots : QStringList(); });
        ScopedRecorder msgs;
        ui::Context ctx;
        QCoro::waitFor(ctx.call(new PrenosPodatakaNaUSBWindow(ctx)));
        QVERIFY(ctx.windows().empty());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->text, message);
        // A folder of another name must not serve as a substitute target.
        QVERIFY(filesIn(roots[1] + QStringLiteral("/Podaci")).isEmpty());
    }

    // The reasons a copy failed, in the operator's words, from what SQLite and the system said.
    void reasonsAreSaidInSerbian_data()
    {
        QTest::addColumn<bool>("stick");
        QTest::addColumn<int>("sqliteCode");
        QTest::addColumn<int>("sysErrno");
        QTest::addColumn<QString>("reason");
        const QString full = QStringLiteral("Na USB-u nema mesta"), readOnly = QStringLiteral("USB je samo za čitanje");
        // The casts matter: the values streamed into a row must have exactly the type declared for
        // the column, here int.
        QTest::newRow("disk full") << true << int(SQLITE_FULL) << 0 << full;
        // The system error refines SQLite's code. SQLITE_IOERR_WRITE means a full stick with
        // ENOSPC or EFBIG but a pulled one with EIO, and SQLITE_CANTOPEN means read-only with
        // EROFS but no permission with EACCES. SQLITE_FULL and SQLITE_READONLY need no errno.
        QTest::newRow("ENOSPC on a write") << true << int(SQLITE_IOERR_WRITE) << int(ENOSPC) << full;
        QTest::newRow("file size limit") << true << int(SQLITE_IOERR_WRITE) << int(EFBIG) << full;
        QTest::newRow("read-only volume") << true << int(SQLITE_CANTOPEN) << int(EROFS) << readOnly;
        QTest::newRow("read-only database") << true << int(SQLITE_READONLY) << 0 << readOnly;
        QTest::newRow("no permission") << true << int(SQLITE_CANTOPEN) << int(EACCES)
                                       << QStringLiteral("nema dozvole za upis u folder DOLM na USB-u");
        QTest::newRow("stick pulled") << true << int(SQLITE_IOERR_WRITE) << int(EIO)
                                      << QStringLiteral("greška pri upisu na USB (USB je možda izvađen)");
        QTest::newRow("damaged source") << false << int(SQLITE_NOTADB) << 0
                                        << QStringLiteral("datoteka u radnom folderu je oštećena");
        QTest::newRow("source held by a writer") << false << int(SQLITE_BUSY) << 0
                                                 << QStringLiteral("datoteku upravo menja druga radna stanica, pokušajte ponovo");
    }
    void reasonsAreSaidInSerbian()
    {
        QFETCH(bool, stick);
        QFETCH(int, sqliteCode);
        QFETCH(int, sysErrno);
        QFETCH(QString, reason);
        QCOMPARE(copyFailureReason(stick ? CopySide::Stick : CopySide::WorkingFolder, sqliteCode, sysErrno), reason);
    }

    // A file missing in the working folder, or one the stick has no room for, does not stop the
    // others; the operator is told which files did not reach the stick, whose old copies stay.
    void filesNotCopiedAreNamed_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("orders missing in the working folder") << false;
        QTest::newRow("no room for the weighings") << true;
    }
    void filesNotCopiedAreNamed()
    {
        QFETCH(bool, full);
        Fixture f;
        // `full` doubles as `withOrders`: the row about missing orders builds the folder without
        // NALOZI, while the other has all six tables and then grows the weighings.
        f.tables(QStringLiteral("PSE"), full);
        if (full) f.moreWeighings(400);
        const QString root = f.volume(QStringLiteral("e"), QStringLiteral("Dolm"));
        const QString stick = root + QStringLiteral("/Dolm");
        const QString missed = full ? QStringLiteral("ODVAGE.TPS") : QStringLiteral("NALOZI.TPS");
        QFile old(stick + QLatin1Char('/') + missed);
        // The old copy is plain text and not a database, so any attempt to replace or rewrite it
        // shows in the byte comparison at the end.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the copy of last week");
        old.close();
        // The stick takes every table but the weighings.
        qint64 largestOther = 0;
        for (const QString& e : filesIn(f.work))
            if (e.compare(QStringLiteral("ODVAGE.TPS"), Qt::CaseInsensitive) != 0)
                largestOther = std::max(largestOther, QFileInfo(QDir(f.work).filePath(e)).size());
        const qint64 weighings = QFileInfo(store::Session(f.work).resolve(QStringLiteral("ODVAGE"))).size();
        // Guards the choice of limit below. If the largest other file has 12288 bytes, the limit
        // is 16384 and the weighings must exceed 20480: the others fit with 4096 to spare and the
        // weighings cannot.
        if (full) QVERIFY2(weighings > largestOther + 8192, qPrintable(QString::number(weighings)));
        setVolumeList([root] { return QStringList{root}; });
        ScopedRecorder msgs;
        ui::Context ctx;
        auto* w = new PrenosPodatakaNaUSBWindow(ctx);
        QSignalSpy steps(w->progress(), &QProgressBar::valueChanged);
        {
            // A file size limit plays the part of the full stick. The inner block ends it right
            // after the copy, so that it does not touch what the test does later.
            std::optional<FileSizeLimit> stickSize;
            if (full) stickSize.emplace(rlim_t(largestOther + 4096));
            QCoro::waitFor(ctx.call(w));
        }
        // A file that could not be copied still moves the bar, so it reaches its end either way.
        QCOMPARE(steps.count(), 6);
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->title, QStringLiteral("PRENOS PODATAKA NA USB"));
        const QString text = msgs->last()->text;
        const QString reason = full ? QStringLiteral("Na USB-u nema mesta") : QStringLiteral("nema je u radnom folderu");
        QVERIFY2(text.startsWith(QStringLiteral("Na USB nisu prenete sledeće datoteke:\n%1: %2\n").arg(missed, reason)), qPrintable(text));
        // Just one file is named, so the five that arrived are not reported as missed.
        QCOMPARE(text.count(QStringLiteral(".TPS")), 1);
        // Five new copies and the old one that stayed; a part file left by the failed copy would
        // make seven.
        QCOMPARE(filesIn(stick).size(), 6);
        QCOMPARE(bytesOf(old.fileName()), QByteArray("the copy of last week"));
        QCOMPARE(Fixture::crops(stick), QStringList{"PSE"});
    }

    void aFailedCopyLeavesTheGoodOneInPlace()
    {
        Fixture f;
        f.tables(QStringLiteral("PSE"));
        const QString stick = f.volume(QStringLiteral("e"), QStringLiteral("Dolm")) + QStringLiteral("/Dolm");
        const QString source = store::Session(f.work).resolve(QStringLiteral("KULTURE"));
        // A part left by a copy that was cut off goes with the next copy.
        QFile part(stick + QStringLiteral("/.") + QFileInfo(source).fileName() + QStringLiteral(".4711.part"));
        // The name follows the pattern of a part file: a dot, the table's file name, a number and
        // ".part". The next copy of the same table has to recognise and remove it.
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.close();
        // This first copy must succeed, as it is the good one that the failed copy below must not
        // harm.
        QVERIFY(copyTableFile(source, stick));
        QCOMPARE(filesIn(stick), QStringList{QFileInfo(source).fileName()});
        // The source is damaged: what cannot be read as a table is not copied over the good copy.
        QFile broken(source);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A SQLite database starts with a fixed header text, so 8192 times 'x' is rejected as not
        // being a database, whatever the file's size.
        broken.write(QByteArray(8192, 'x'));
        broken.close();
        QString error;
        QVERIFY(!copyTableFile(source, stick, &error));
        QCOMPARE(error, QStringLiteral("datoteka u radnom folderu je oštećena"));
        QCOMPARE(filesIn(stick), QStringList{QFileInfo(source).fileName()});
        QCOMPARE(Fixture::crops(stick), QStringList{"PSE"});
    }

    void aTableBeingWrittenIsCopiedAsLastCommitted()
    {
        Fixture f;
        f.tables(QStringLiteral("PSE"));
        const QString stick = f.volume(QStringLiteral("e"), QStringLiteral("Dolm")) + QStringLiteral("/Dolm");
        const QString source = store::Session(f.work).resolve(QStringLiteral("KULTURE"));
        // Another workstation is in the middle of adding crops.
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(source.toUtf8().constData(), &writer), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock but still lets others read. The new row stays
        // uncommitted until the COMMIT after the copy; committing earlier would leave nothing to
        // test.
        QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO data(SH_KUL) VALUES('KUK');", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(copyTableFile(source, stick));
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        QCOMPARE(Fixture::crops(stick), QStringList{"PSE"});
        // KUK is in the source after the commit, so its absence from the stick comes from the
        // moment of the copy and not from a failed insert.
        QCOMPARE(Fixture::crops(f.work), (QStringList{"KUK", "PSE"}));
        QCOMPARE(filesIn(stick), QStringList{QFileInfo(source).fileName()});
    }
};

// Builds the application object that the progress window needs. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUsbCopy)
#include "tst_usbcopy.moc"
