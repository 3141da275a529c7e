// Program start-up: the working year and period from the folder, the settings of the working
// folder and of the workstation, and the count of open weighing lists.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "platform/ini/inifile.h"
#include "platform/types/cp1250.h"
#include "platform/ui/context.h"

using namespace odv;
using namespace odv::startup;

namespace {

// The folder must already exist, since opening a QFile does not create parents. A failed QVERIFY
// returns from this helper only: the calling test is marked as failed but carries on with its next
// statement.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// The code under test keeps its results in process-wide objects, so the tests share state and
// depend on cleanup() to start from defaults. Each test that needs files builds them in its own
// QTemporaryDir, which is removed when the test returns.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, also when a check has
    // failed. Without it the documents override would still point into a temporary folder that is
    // already deleted.
    void cleanup()
    {
        globals() = Globals{};
        setDocumentsFolderOverride(QString());
        ui::environment() = ui::Environment{};
    }

    void periodFromTheWorkingFolder_data()
    {
        QTest::addColumn<QString>("folder");
        // The current day is passed in as data, so the expected periods do not depend on the day
        // the tests run.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate today(2025, 3, 15);
        // Backslashes must split folders on every platform, not only on Windows. The folder above
        // the last one gives 2023, which is before 2025, so the period runs to 31 December.
        QTest::newRow("a past year: the whole year") << "C:\\DATA\\SILOS\\2023\\ODV" << today << QDate(2023, 1, 1) << QDate(2023, 12, 31);
        QTest::newRow("this year: up to today") << "/data/silos/2025/ODV" << today << QDate(2025, 1, 1) << today;
        // The end is still today, so the period is reversed, from 2030-01-01 to 2025-03-15, and is
        // expected to stay that way.
        QTest::newRow("a future year: ends before it starts") << "/data/silos/2030/ODV" << today << QDate(2030, 1, 1) << today;
        QTest::newRow("a long last folder name") << "/data/silos/2024/WEIGHINGS" << today << QDate(2024, 1, 1) << QDate(2024, 12, 31);
        QTest::newRow("trailing separator") << "/data/silos/2024/ODV/" << today << QDate(2024, 1, 1) << QDate(2024, 12, 31);
        // On this boundary "up to today" and "the whole year" give the same end date.
        QTest::newRow("31 December of this year") << "/data/2025/ODV" << QDate(2025, 12, 31) << QDate(2025, 1, 1) << QDate(2025, 12, 31);
        // Without a year in its place, the current year is taken.
        QTest::newRow("no year folder") << "/home/op/podaci/ODV" << today << QDate(2025, 1, 1) << today;
        // The year is looked for only in the folder above the last one. Here that is "silos", so
        // 2024 is passed over and the year of today, 2025, is used.
        QTest::newRow("the year is the last folder") << "/data/silos/2024" << today << QDate(2025, 1, 1) << today;
        QTest::newRow("not four digits") << "/data/20245/ODV" << today << QDate(2025, 1, 1) << today;
        // The third character is a capital letter O, not a zero, so the name is not a number.
        QTest::newRow("letters in the year") << "/data/2O24/ODV" << today << QDate(2025, 1, 1) << today;
        QTest::newRow("a year before the calendar") << "/data/0999/ODV" << today << QDate(2025, 1, 1) << today;
        QTest::newRow("the root") << "/" << today << QDate(2025, 1, 1) << today;
    }
    void periodFromTheWorkingFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // workingYear() is not given today, so the rows without a usable year rely on
        // defaultPeriod() to put in the year of the date it receives.
        const Period p = defaultPeriod(workingYear(folder), today);
        QCOMPARE(dateOf(p.from), from);
        QCOMPARE(dateOf(p.to), to);
    }

    // The whole start-up on a real folder: INI under Documents, period, company lines, environment.
    void startUpSetsTheProcessWideValues()
    {
        QTemporaryDir dir;
        // Only the path is made up here. The folder is left uncreated so that the isDir() check
        // below shows that start-up makes it.
        const QString docs = dir.filePath(QStringLiteral("docs"));
        const QString work = dir.filePath(QStringLiteral("Silos/2024/ODV"));
        QVERIFY(QDir().mkpath(work));
        // INI files are Windows-1250.
        writeFile(work + QStringLiteral("/zerar.ini"),
                  cp1250::encode(QStringLiteral("[Firma]\r\nNAZIVFIRME=Silos Dunav a.d. sa veoma dugim nazivom firme\r\n"
                                                "ADRESA=Žitna 4\r\nMESTO=Čenej\r\n")));
        // This has to come before Program is constructed, because the constructor already settles
        // the INI path below the documents folder.
        setDocumentsFolderOverride(docs);
        {
            // The inner block matters: Program writes its INI when it is destroyed, so the file
            // can be read back only after the closing brace.
            Program program(StartOptions{work, QDate(2025, 3, 15)});
            const Globals& g = globals();
            QCOMPARE(program.ini().path(), docs + QStringLiteral("/Kavorin/Dolm/Odvage.INI"));
            QVERIFY(QFileInfo(docs + QStringLiteral("/Kavorin/Dolm")).isDir());
            QCOMPARE(g.RadnaGodina, 2024);
            QCOMPARE(dateOf(g.OdDatuma), QDate(2024, 1, 1));
            QCOMPARE(dateOf(g.DoDatuma), QDate(2024, 12, 31));
            // The name is cut to 30 characters: "Silos Dunav a.d. sa veoma dugim..." ends after
            // "dugi".
            QCOMPARE(g.NAZIVFIRME, QStringLiteral("Silos Dunav a.d. sa veoma dugi"));
            QCOMPARE(g.ADRESA, QStringLiteral("Žitna 4"));
            QCOMPARE(g.MESTO, QStringLiteral("Čenej"));
            QCOMPARE(g.VerzijeOwner, QStringLiteral(",VERZIJE,vzrnjd,"));
            QCOMPARE(ui::environment().folder, QDir(work).absolutePath());
            QVERIFY(ui::environment().dictionary);
            // The addresses are compared: the environment refers to the INI object owned by
            // Program, not to a copy, so the pointer must not be used once Program is gone.
            QCOMPARE(ui::environment().ini, &program.ini());
            program.ini().setValue(QStringLiteral("Main"), QStringLiteral("XPos"), 10);
        }
        // The end of the program writes the INI.
        IniFile reread(docs + QStringLiteral("/Kavorin/Dolm/Odvage.INI"));
        QCOMPARE(reread.value(QStringLiteral("Main"), QStringLiteral("XPos")), QStringLiteral("10"));
    }

    void printSettingsFromZerarIni_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("svedijus");
        // An empty file name tells the test to write no file at all.
        QTest::newRow("no file") << QString() << QByteArray() << 3 << QString();
        QTest::newRow("no keys") << "ZERAR.INI" << QByteArray("[Other]\r\nx=1\r\n") << 3 << QString();
        QTest::newRow("both set") << "ZERAR.INI" << QByteArray("[BrojKopija]\r\nBrojKopija=2\r\n[svedijus]\r\nsvedijus=Ne\r\n") << 2 << "Ne";
        QTest::newRow("zero copies") << "ZERAR.INI" << QByteArray("[BrojKopija]\r\nBrojKopija=0\r\n") << 3 << QString();
        QTest::newRow("not a number") << "ZERAR.INI" << QByteArray("[BrojKopija]\r\nBrojKopija=tri\r\n") << 3 << QString();
        QTest::newRow("negative") << "ZERAR.INI" << QByteArray("[BrojKopija]\r\nBrojKopija=-2\r\n") << 3 << QString();
        // Only the first two characters are kept, so "Nema" becomes "Ne".
        QTest::newRow("two characters of svedijus") << "ZERAR.INI" << QByteArray("[svedijus]\r\nsvedijus=Nema\r\n") << 3 << "Ne";
        // File, section and key names all match without regard to case, which matters on file
        // systems that distinguish it.
        QTest::newRow("name in lower case") << "zerar.ini" << QByteArray("[brojkopija]\r\nbrojkopija=5\r\n") << 5 << QString();
    }
    void printSettingsFromZerarIni()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, text);
        QFETCH(int, copies);
        QFETCH(QString, svedijus);
        QTemporaryDir dir;
        if (!fileName.isEmpty()) writeFile(dir.filePath(fileName), text);
        Globals g;
        // Neither 7 nor "xx" is an expected result, so a row passes only if readPrintSettings()
        // assigns both fields, even when the file or its keys are absent.
        g.BrojKopija = 7;
        g.svedijus = QStringLiteral("xx");
        readPrintSettings(dir.path(), g);
        QCOMPARE(int(g.BrojKopija), copies);
        QCOMPARE(g.svedijus, svedijus);
    }

    void scratchFolderConfiguredOrBelowTheCache()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(QStringLiteral("Odvage.INI")));
        QVERIFY(scratchFolderFor(&ini).endsWith(QStringLiteral("/Kavorin/TEMP")));
        const QString configured = dir.filePath(QStringLiteral("a/b/TEMP"));
        ini.setValue(QStringLiteral("Odvage"), QStringLiteral("ScratchFolder"), configured);
        QCOMPARE(scratchFolderFor(&ini), configured);
        // Neither "a" nor "a/b" exists yet, so the missing parents have to be created too.
        QVERIFY(makeScratchFolder(configured));
        QVERIFY(QFileInfo(configured).isDir());
        QVERIFY(makeScratchFolder(configured));  // an existing folder is simply used
        // A plain file stands where a parent folder is needed, so creating the folder below it
        // must fail and be reported as false.
        writeFile(dir.filePath(QStringLiteral("file")), "x");
        QVERIFY(!makeScratchFolder(dir.filePath(QStringLiteral("file/TEMP"))));
    }

    // A relative scratch folder means one place for the whole run: below the working folder,
    // whatever the process's current folder is, so the folder made at start-up is the one the
    // work tables are created in.
    void relativeScratchFolderIsMadeAbsoluteAtStartUp()
    {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("docs"));
        const QString work = dir.filePath(QStringLiteral("Silos/2024/ODV"));
        QVERIFY(QDir().mkpath(work));
        setDocumentsFolderOverride(docs);
        {
            // The setting is saved to disk and this object closed before Program opens the same
            // INI, so Program finds it at start-up.
            IniFile ini(programIniPath());
            QDir().mkpath(QFileInfo(ini.path()).absolutePath());
            ini.setValue(QStringLiteral("Odvage"), QStringLiteral("ScratchFolder"), QStringLiteral("tmp/rad"));
            ini.save();
        }
        const QString expected = QDir(work).absoluteFilePath(QStringLiteral("tmp/rad"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString before = QDir::currentPath();
        // Start-up runs from an unrelated folder. If the relative path were resolved against the
        // current folder, "tmp" would turn up in "elsewhere", which is checked below.
        QVERIFY(QDir::setCurrent(elsewhere));
        {
            Program program(StartOptions{work, QDate(2025, 3, 15)});
            QVERIFY(QDir::setCurrent(before));  // the current folder may change during the run
            QCOMPARE(globals().scratchFolder, expected);
            QVERIFY(makeScratchFolder(globals().scratchFolder));
            QVERIFY(QFileInfo(expected).isDir());
            QVERIFY(!QFileInfo::exists(QDir(elsewhere).filePath(QStringLiteral("tmp"))));
        }
        QDir::setCurrent(before);
        setDocumentsFolderOverride(QString());
        // Without an INI the default location is used. It is already absolute, so passing the
        // working folder must not move it.
        QCOMPARE(scratchFolderFor(nullptr, work), QDir::cleanPath(scratchFolderFor(nullptr)));
        QVERIFY(QDir::isAbsolutePath(scratchFolderFor(nullptr)));
    }

    void weighingListsAreCounted()
    {
        WeighingLists& w = WeighingLists::instance();
        // The counter is a single shared instance that cleanup() does not touch. It is reset
        // before the spy is attached, so that a signal from the reset cannot be counted.
        w.reset();
        QSignalSpy spy(&w, &WeighingLists::openCountChanged);
        OdvageOtvorene();
        {
            // The object counts as one open list for as long as it lives: the count goes from 1 to
            // 2 here and back to 1 at the end of the block.
            WeighingListOpen second;
            QCOMPARE(w.openCount(), 2);
        }
        QCOMPARE(w.openCount(), 1);
        OdvageZatvorene();
        OdvageZatvorene();  // more closings than openings never go below zero
        QCOMPARE(w.openCount(), 0);
        // The count changes four times, 0 to 1, 2, 1 and 0. The extra closing leaves it at 0 and
        // must not emit a signal.
        QCOMPARE(spy.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
