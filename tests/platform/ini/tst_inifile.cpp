/*
 * Checks how IniFile reads, edits and saves INI files, largely by comparing whole files byte for
 * byte. A typical test writes raw bytes to a temporary folder, loads them, changes values, saves,
 * and then reads the bytes back or loads them into a second IniFile. Names match whatever their
 * letter case, the first of several equal names counts, and saved text is Windows-1250 with CR LF
 * line ends. The last two tests put several writers on one file: save() has to merge the object's
 * own changes into whatever the file holds at that moment.
 */
#include "platform/ini/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <sys/wait.h>
#include <unistd.h>

using odv::IniFile;

namespace {

// Returns void because a failing QVERIFY leaves the function with a plain return. Opening with
// WriteOnly empties an existing file, and the QFile closes on return, so the bytes can be loaded
// straight away.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask QFile::exists().
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The folder lasts as long as the test object and is shared by the slots, so each slot uses
    // file names of its own.
    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void read_data();
    void read();
    void intValue_data();
    void intValue();
    void writeBackKeepsLayout();
    void removeKeyTakesEveryCopy();
    void sectionsAndKeysListFirstSpelling();
    void missingFileIsEmptyAndCreatedOnSave();
    void textIsWindows1250();
    void valuesAndNamesCannotBreakTheFile();
    void saveReplacesTheFileAtomically();
    void failedSaveIsReported();
    void changesAreMergedIntoTheFileOnDisk();
    void savesOfSeveralProgramsTakeTurns();
};

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letter case ignored") << QByteArray("[Main]\r\nXPos=10\r\n") << "mAIN" << "xpos" << true << "10";
    // [Čitač] Naziv=Šećer, asked for as "čITAČ"
    QTest::newRow("Windows-1250 letters fold")
        << QByteArray("[\xC8ita\xE8]\r\nNaziv=\x8A" "e\xE6" "er\r\n") << QString::fromUtf8("čITAČ") << "NAZIV" << true
        << QString::fromUtf8("Šećer");
    // Blanks go from around the section name, the key and the value, but the two inside "v  v"
    // stay.
    QTest::newRow("blanks and tabs trimmed") << QByteArray("  [ A ]  \n \t k \t=  v  v \t\n") << "a" << "k" << true
                                             << "v  v";
    QTest::newRow("LF and CR LF mixed") << QByteArray("[A]\nx=1\r\ny=2\n") << "A" << "y" << true << "2";
    QTest::newRow("no final line end") << QByteArray("[A]\r\nx=1") << "A" << "x" << true << "1";
    // k and K are one key to the reader, and the copy further up gives the value.
    QTest::newRow("first key wins") << QByteArray("[A]\nk=1\nK=2\n") << "A" << "k" << true << "1";
    // A second section of the same name is not joined to the first: j stands only under the later
    // [a] and is not found.
    QTest::newRow("first section wins") << QByteArray("[A]\nk=1\n[a]\nk=2\nj=3\n") << "A" << "j" << false << "";
    QTest::newRow("empty value is a value") << QByteArray("[A]\nk=\n") << "A" << "k" << true << "";
    // The line is split at the first '=' only.
    QTest::newRow("'=' inside the value") << QByteArray("[A]\nk=a=b\n") << "A" << "k" << true << "a=b";
    QTest::newRow("comment is no key") << QByteArray("[A]\n;k=1\n") << "A" << "k" << false << "";
    QTest::newRow("key before any section") << QByteArray("k=1\n[A]\n") << "A" << "k" << false << "";
    QTest::newRow("key of the next section") << QByteArray("[A]\n[B]\nk=1\n") << "A" << "k" << false << "";
    QTest::newRow("missing section") << QByteArray("[A]\nk=1\n") << "B" << "k" << false << "";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, expected);

    const QString path = file(QStringLiteral("read.ini"));
    writeBytes(path, content);
    IniFile ini(path);
    QCOMPARE(ini.contains(section, key), present);
    // The unusual default tells a missing key from an empty value: "k=" must give an empty text, a
    // missing k gives "<default>".
    QCOMPARE(ini.value(section, key, QStringLiteral("<default>")), present ? expected : QStringLiteral("<default>"));
}

void TestIniFile::intValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");

    QTest::newRow("number") << QByteArray("[S]\nn=12\n") << 12;
    QTest::newRow("negative") << QByteArray("[S]\nn=-3\n") << -3;
    QTest::newRow("plus sign") << QByteArray("[S]\nn=+4\n") << 4;
    // Reading stops at the first character that is no digit, so 12abc gives 12.
    QTest::newRow("leading digits") << QByteArray("[S]\nn=12abc\n") << 12;
    // Text without digits counts as 0, unlike an empty value, which gives the caller's default.
    QTest::newRow("not a number reads 0") << QByteArray("[S]\nn=abc\n") << 0;
    QTest::newRow("empty gives default") << QByteArray("[S]\nn=\n") << 5;
    QTest::newRow("missing gives default") << QByteArray("[S]\n") << 5;
    // Twenty nines do not fit into 64 bits either, so the limit must hold while the digits are
    // read, not just when the result is narrowed to int.
    QTest::newRow("too large saturates") << QByteArray("[S]\nn=99999999999999999999\n") << INT_MAX;
    QTest::newRow("too small saturates") << QByteArray("[S]\nn=-99999999999999999999\n") << INT_MIN;
}

void TestIniFile::intValue()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    const QString path = file(QStringLiteral("int.ini"));
    writeBytes(path, content);
    IniFile ini(path);
    // Section and key are asked for in the other letter case. No row holds the number 5, so a 5
    // can only be the default.
    QCOMPARE(ini.intValue(QStringLiteral("s"), QStringLiteral("N"), 5), expected);
}

void TestIniFile::writeBackKeepsLayout()
{
    const QString path = file(QStringLiteral("layout.ini"));
    // 0x81 has no character in Windows-1250: a line nobody changed keeps it all the same.
    writeBytes(path, "; settings\n"
                     "\n"
                     "[Main]\n"
                     "XPos = 10\n"
                     "; kept\n"
                     "YPos=20\n"
                     "\n"
                     "; about the next one\n"
                     "[Other]\n"
                     "Foo=bar\x81\n");
    IniFile ini(path);
    // The line is rewritten in place with the file's spelling of the key and without blanks at the
    // '=': "XPos = 10" becomes "XPos=15".
    ini.setValue(QStringLiteral("main"), QStringLiteral("xpos"), 15);
    // A new key goes right after the section's last key, YPos, and not after the blank line and
    // the comment that lead up to [Other].
    ini.setValue(QStringLiteral("Main"), QStringLiteral("Width"), 300);
    // An unknown section is added at the end of the file.
    ini.setValue(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("Da"));
    QVERIFY(ini.isModified());
    QVERIFY(ini.save());
    QVERIFY(!ini.isModified());

    // The input had bare LF; on saving, untouched lines get CR LF as well.
    QCOMPARE(readBytes(path), QByteArray("; settings\r\n"
                                         "\r\n"
                                         "[Main]\r\n"
                                         "XPos=15\r\n"
                                         "; kept\r\n"
                                         "YPos=20\r\n"
                                         "Width=300\r\n"
                                         "\r\n"
                                         "; about the next one\r\n"
                                         "[Other]\r\n"
                                         "Foo=bar\x81\r\n"
                                         "[New]\r\n"
                                         "Key=Da\r\n"));
}

void TestIniFile::removeKeyTakesEveryCopy()
{
    const QString path = file(QStringLiteral("remove.ini"));
    writeBytes(path, "[A]\nk=1\nj=2\nK=3\n[B]\nk=4\n");
    IniFile ini(path);
    // Both k=1 and K=3 must go. Taking only the first would bring the second to light as the key's
    // value.
    ini.removeKey(QStringLiteral("a"), QStringLiteral("K"));
    QVERIFY(!ini.contains(QStringLiteral("A"), QStringLiteral("k")));
    QCOMPARE(ini.value(QStringLiteral("B"), QStringLiteral("k")), QStringLiteral("4"));
    QVERIFY(ini.save());
    QCOMPARE(readBytes(path), QByteArray("[A]\r\nj=2\r\n[B]\r\nk=4\r\n"));

    // Removing what is not there counts as no change, so it causes no later write.
    ini.removeKey(QStringLiteral("A"), QStringLiteral("missing"));
    ini.removeKey(QStringLiteral("Missing"), QStringLiteral("j"));
    QVERIFY(!ini.isModified());
}

void TestIniFile::sectionsAndKeysListFirstSpelling()
{
    const QString path = file(QStringLiteral("list.ini"));
    writeBytes(path, "; c\n[A]\nx=1\nX=2\n;y=0\ny=3\n[b]\n[a]\nz=1\n");
    IniFile ini(path);
    // The second [a] is not listed again; the name appears as first written.
    QCOMPARE(ini.sections(), QStringList({"A", "b"}));
    // X repeats x, ;y is a comment, and z stands under the second [a], which is not read.
    QCOMPARE(ini.keys(QStringLiteral("a")), QStringList({"x", "y"}));
    QCOMPARE(ini.keys(QStringLiteral("B")), QStringList());
    QCOMPARE(ini.keys(QStringLiteral("none")), QStringList());
}

void TestIniFile::missingFileIsEmptyAndCreatedOnSave()
{
    const QString path = file(QStringLiteral("Kavorin/Dolm/Odvage.INI"));
    IniFile ini;
    // A file that does not exist loads successfully as an empty one, so a first start is no error.
    QVERIFY(ini.load(path));
    QCOMPARE(ini.path(), path);
    QVERIFY(ini.sections().isEmpty());
    QCOMPARE(ini.intValue(QStringLiteral("Main"), QStringLiteral("XPos"), -1), -1);

    // Nothing changed: nothing written.
    QVERIFY(ini.save());
    QVERIFY(!QFile::exists(path));

    ini.setValue(QStringLiteral("Main"), QStringLiteral("Maximize"), QStringLiteral("No"));
    ini.setValue(QStringLiteral("Main"), QStringLiteral("XPos"), 7);
    // Neither folder in the path exists yet, so save() has to create them before the file.
    QVERIFY(ini.save());
    QCOMPARE(readBytes(path), QByteArray("[Main]\r\nMaximize=No\r\nXPos=7\r\n"));

    // The same value again is no change; force writes all the same.
    ini.setValue(QStringLiteral("MAIN"), QStringLiteral("xpos"), QStringLiteral(" 7 "));
    // " 7 " is trimmed before it is compared with the stored 7, and the names differ only in case.
    QVERIFY(!ini.isModified());
    // With the file gone, a save that does write shows at once, because the file comes back.
    QVERIFY(QFile::remove(path));
    QVERIFY(ini.save());
    QVERIFY(!QFile::exists(path));
    QVERIFY(ini.save(true));
    // The forced save writes the entries held in memory, even though there is no file left to
    // merge with.
    QCOMPARE(readBytes(path), QByteArray("[Main]\r\nMaximize=No\r\nXPos=7\r\n"));
}

void TestIniFile::textIsWindows1250()
{
    const QString path = file(QStringLiteral("cp1250.ini"));
    {
        IniFile ini(path);
        ini.setValue(QString::fromUtf8("Čitač"), QStringLiteral("Naziv"), QString::fromUtf8("Šećer Đurđ"));
        // A character Windows-1250 lacks is written as '?', and read so at once.
        ini.setValue(QStringLiteral("X"), QStringLiteral("Y"), QString::fromUtf8("a漢b"));
        // Memory already holds what a reload would give, so a program sees the same value before
        // and after a restart.
        QCOMPARE(ini.value(QStringLiteral("X"), QStringLiteral("Y")), QStringLiteral("a?b"));
        QVERIFY(ini.save());
    }
    // The literal is cut after some escapes because a hex escape takes in every hex digit that
    // follows: without the cut, \x8A and the e would be read as one number.
    QCOMPARE(readBytes(path), QByteArray("[\xC8ita\xE8]\r\nNaziv=\x8A" "e\xE6" "er \xD0" "ur\xF0" "\r\n"
                                         "[X]\r\nY=a?b\r\n"));
    IniFile again(path);
    QCOMPARE(again.value(QString::fromUtf8("čitač"), QStringLiteral("naziv")), QString::fromUtf8("Šećer Đurđ"));
}

void TestIniFile::valuesAndNamesCannotBreakTheFile()
{
    const QString path = file(QStringLiteral("inject.ini"));
    IniFile ini(path);
    ini.setValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1\r\n[Evil]\nx=1"));
    QVERIFY(ini.save());
    // Must be false here, or the check after the refused names would prove nothing.
    QVERIFY(!ini.isModified());

    // Names that would read back as another entry, a section, a comment or nothing are refused.
    const QStringList badSections = {QString(), QStringLiteral("  "), QStringLiteral("B\n[C]")};
    const QStringList badKeys = {QString(), QStringLiteral("a=b"), QStringLiteral("[C]"), QStringLiteral(";c"),
                                 QStringLiteral("a\nb=1")};
    for (const QString& s : badSections) ini.setValue(s, QStringLiteral("k"), QStringLiteral("1"));
    for (const QString& k : badKeys) ini.setValue(QStringLiteral("A"), k, QStringLiteral("1"));
    // One accepted name would have set the flag.
    QVERIFY(!ini.isModified());

    IniFile again(path);
    QCOMPARE(again.sections(), QStringList({"A"}));
    QCOMPARE(again.keys(QStringLiteral("A")), QStringList({"k"}));
    // Each CR and each LF in the value became one blank, hence two before [Evil] and one before x.
    // It all stays on k's line, so no section Evil appears.
    QCOMPARE(again.value(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("1  [Evil] x=1"));
}

void TestIniFile::saveReplacesTheFileAtomically()
{
    // A folder of its own, so that the list of files at the end can be compared exactly.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZERAR.INI"));
    writeBytes(path, "[BrojKopija]\r\nBrojKopija=3\r\n");
    // Opened before the save and read after it. Had save() written into the same file, this handle
    // would show the new text.
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));

    IniFile ini(path);
    ini.setValue(QStringLiteral("BrojKopija"), QStringLiteral("BrojKopija"), 2);
    QVERIFY(ini.save());

    // The new text went to a new file that took the old one's name: whoever had the old file
    // open still reads it whole, and no temporary file is left behind.
    QCOMPARE(before.readAll(), QByteArray("[BrojKopija]\r\nBrojKopija=3\r\n"));
    QCOMPARE(readBytes(path), QByteArray("[BrojKopija]\r\nBrojKopija=2\r\n"));
    // Hidden files are listed too, so a leftover whose name begins with a dot would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ZERAR.INI"}));
}

void TestIniFile::failedSaveIsReported()
{
    // An ordinary file stands where a folder is needed. This fails even for root, whom permission
    // bits would not stop.
    const QString blocker = file(QStringLiteral("plainfile"));
    writeBytes(blocker, "x");
    IniFile ini(blocker + QStringLiteral("/sub/Odvage.INI"));
    ini.setValue(QStringLiteral("Main"), QStringLiteral("XPos"), 1);
    QVERIFY(!ini.save());
    // The change stays marked as unsaved, so a later save() can try again.
    QVERIFY(ini.isModified());

    // Without a path there is nowhere to write, and force does not alter that.
    IniFile unnamed;
    unnamed.setValue(QStringLiteral("Main"), QStringLiteral("XPos"), 1);
    QVERIFY(!unnamed.save(true));
}

// Two programs on one Odvage.INI and a hand edit while they run: each save writes only what its
// program changed, into the file as it is then, so nothing written by the others is lost.
void TestIniFile::changesAreMergedIntoTheFileOnDisk()
{
    const QString path = file(QStringLiteral("merge/Odvage.INI"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeBytes(path, "; radna stanica\r\n[Main]\r\nXPos=1\r\nYPos=2\r\n");
    // Both load the same text before anything changes, so each one's copy is out of date by the
    // time it saves.
    IniFile first(path), second(path);
    first.setValue(QStringLiteral("Main"), QStringLiteral("XPos"), 5);
    second.setValue(QStringLiteral("BrowseKulture"), QStringLiteral("Width"), 300);
    second.setValue(QStringLiteral("Main"), QStringLiteral("YPos"), 9);
    // The user follows the README while both run.
    QFile edit(path);
    QVERIFY(edit.open(QIODevice::Append));
    edit.write("[ComPorts]\r\nCOM1=/dev/ttyUSB0\r\n");
    // Closing flushes the edit, so both saves below find it on disk.
    edit.close();

    QVERIFY(second.save());
    // `first` loaded YPos=2 and never touched it. Writing its whole copy would undo the 9 that
    // `second` has just saved; only XPos=5 may go in.
    QVERIFY(first.save());
    QCOMPARE(readBytes(path), QByteArray("; radna stanica\r\n[Main]\r\nXPos=5\r\nYPos=9\r\n[ComPorts]\r\nCOM1=/dev/ttyUSB0\r\n"
                                         "[BrowseKulture]\r\nWidth=300\r\n"));
    // What the file holds now is what the program reads, the other's values with it.
    QCOMPARE(first.value(QStringLiteral("BrowseKulture"), QStringLiteral("Width")), QStringLiteral("300"));

    // A removed key goes from the file; a key added there meanwhile stays. Saving with nothing
    // changed writes nothing over the others' edits.
    first.removeKey(QStringLiteral("ComPorts"), QStringLiteral("COM1"));
    // Added after `first` made its change but before it saves, so the save has to read the file
    // again to keep it.
    writeBytes(path, readBytes(path) + "[Odvage]\r\nScratchFolder=/var/tmp/odvage\r\n");
    QVERIFY(first.save());
    // `second` has nothing to save. Its copy still holds COM1 and lacks ScratchFolder, so writing
    // it would undo both changes.
    QVERIFY(second.save());
    IniFile after(path);
    QVERIFY(!after.contains(QStringLiteral("ComPorts"), QStringLiteral("COM1")));
    QCOMPARE(after.value(QStringLiteral("Odvage"), QStringLiteral("ScratchFolder")), QStringLiteral("/var/tmp/odvage"));
    QCOMPARE(after.value(QStringLiteral("Main"), QStringLiteral("YPos")), QStringLiteral("9"));
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"Odvage.INI"});
}

// Four programs saving one INI over and over, each its own keys: every save merges into the text
// the previous one wrote, so no key is lost to a save that read the file before another's rename.
void TestIniFile::savesOfSeveralProgramsTakeTurns()
{
    const QString path = file(QStringLiteral("turns/Odvage.INI"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeBytes(path, "[Main]\r\n");
    // Each program saves after every single key, which makes 160 saves competing for one file.
    constexpr int kPrograms = 4, kSaves = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        // Separate processes share no memory, so the saves can only take turns by means that work
        // across programs.
        const pid_t pid = ::fork();
        if (pid == 0) {
            IniFile ini(path);
            for (int i = 0; i < kSaves; ++i) {
                ini.setValue(QStringLiteral("P%1").arg(p), QStringLiteral("K%1").arg(i), i);
                // _exit() ends the child on the spot. Returning would let it carry on with the
                // tests and delete the shared temporary folder, and exit() would flush output
                // buffered in the parent a second time.
                if (!ini.save()) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // Status 0 means that every save() in that child returned true; a child ended by a signal
        // fails the first half.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Loaded only after all children have ended. Each section P0 to P3 must hold its 40 different
    // keys, so a single lost save shows in the count.
    IniFile after(path);
    for (int p = 0; p < kPrograms; ++p)
        QCOMPARE(after.keys(QStringLiteral("P%1").arg(p)).size(), kSaves);
    // Whatever the saves use to take turns or to replace the file, nothing of it may stay in the
    // folder.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"Odvage.INI"});
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
