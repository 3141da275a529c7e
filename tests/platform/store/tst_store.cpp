#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faultyvfs.h"
#include "fixture.h"
#include "platform/errors/errors.h"
#include "platform/store/internal.h"
#include "platform/types/cp1250.h"

using namespace odv;
using namespace odv::store;
using fx::Child;
using fx::Parent;
using fx::Ranked;

namespace {

QStringList readCursor(Table& t, int key, bool forward = true)
{
    Cursor c(t, key);
    if (forward) c.setStart(); else c.setEnd();
    QStringList out;
    while ((forward ? c.next() : c.previous()) == Status::Ok) out << rec<Parent>(t).CODE;
    return out;
}

// How many records a cursor over key `key` reads from the start.
int readCount(Table& t, int key)
{
    Cursor c(t, key);
    c.setStart();
    int n = 0;
    while (c.next() == Status::Ok) ++n;
    return n;
}

Status addParent(Table& t, const QString& code, const QString& name, const char* qty = "0")
{
    t.clearBuffer();
    auto& r = rec<Parent>(t);
    r.CODE = code;
    r.NAME = name;
    r.QTY = *Decimal::parse(QString::fromLatin1(qty));
    return t.add();
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

private slots:
    void missingFileIsCreatedWithTps();
    void threadsCreatingOneFileAtOnce();
    void otherLayoutIsRefused();
    void textKeysIgnoreCaseAndTrailingBlanks();
    void valuesThatDoNotFitAreRefused_data();
    void valuesThatDoNotFitAreRefused();
    void cursorWalksKeyOrderAcrossPages();
    void cursorFromValuesRangeAndDescendingKey();
    void cursorGivesTextsAsStored();
    void projectedCursorReadsOnlyTheNamedFields();
    void cursorGoesOnFromTheRecordItGaveWhateverChangesBetween();
    void rawScanGivesWhatNextGivesAndStopsWhereTold();
    void readsTogetherShowTheirMessagesAfterTheLock();
    void aReaderUndoesAnotherProgramsUnfinishedChange();
    void aReaderGoesOnWhileAnotherProgramRollsBack();
    void aPassReadsOneMoment_data();
    void aPassReadsOneMoment();
    void twoViewsShareOneFile();
    void numberingTakesNextNumber();
    void fieldCheckLeavesLookupBufferAlone();
    void restrictAndCascade();
    void eitherViewGuardsTheRow();
    void fileHeldByAnotherProgramOpensReadOnly();
    void encipheredFileKeepsNothingInClear();
    void textTableAppendsLines();
    void usingAnUnopenedTableIsFatal();
    void sessionsKeepTheirOwnBuffers();
    void workTableFileIsRemoved();
    void bulkFillOfAWorkTable_data();
    void bulkFillOfAWorkTable();
    void bulkFillStoresTextsAsAddDoes();
    void fileOfAnOlderMakeIsRefused();
    void layoutChangedBetweenOpensIsRefused();
    void damagedPageIsAnErrorNeverTheEnd();
    void damageNeverShortensARead_data();
    void damageNeverShortensARead();
    void partsOfARangeGiveEachRowOnce_data();
    void partsOfARangeGiveEachRowOnce();
    void damageFailsThePartThatMeetsIt_data();
    void damageFailsThePartThatMeetsIt();
    void aFileKnownDamagedTakesNoWrites_data();
    void aFileKnownDamagedTakesNoWrites();
    void aCleanCheckRemovesOnlyTheMarkItSaw_data();
    void aCleanCheckRemovesOnlyTheMarkItSaw();
    void badValuesAreRefusedNamingTheField_data();
    void badValuesAreRefusedNamingTheField();
    void numberingInsideOneTransaction();
    void readOnlyFolderIsSaidOnceAtOpen();
    void tableFileThatIsAFolder();
    void hotJournalInAReadOnlyFolder();
    void hotJournalMetByAUserWhoMayNotWrite();
    void keysThatContradictTheRowsAreRebuiltAtOpen_data();
    void keysThatContradictTheRowsAreRebuiltAtOpen();
    void aWindowsOpenHandsKeysToMakeToAWorker_data();
    void aWindowsOpenHandsKeysToMakeToAWorker();
    void aRebuildKeptWaitingSaysWhy();
    void theRebuildsNoteFollowsNoLink_data();
    void theRebuildsNoteFollowsNoLink();
    void closingAFileKeepsTheOthersLocks();
    void keysInAReadOnlyFolderSayWhy();
    void failedReadsAndWritesAreSaidNeverMarked_data();
    void failedReadsAndWritesAreSaidNeverMarked();
    void aFailedSystemCallIsNoDamage_data();
    void aFailedSystemCallIsNoDamage();
    void aFailedSyncOfADeleteIsSaidWithItsOwnReason();
    void anyOneFailedSystemCallIsNoDamage_data();
    void anyOneFailedSystemCallIsNoDamage();
    void valuesPastTheFieldAreRefusedOnRead_data();
    void valuesPastTheFieldAreRefusedOnRead();
    void numbersPastTheFieldAreRefusedNotDamage_data();
    void numbersPastTheFieldAreRefusedNotDamage();
    void aMarkLeftAsideByAKillComesBack_data();
    void aMarkLeftAsideByAKillComesBack();
    void aFileAKilledCreateWasMakingIsRemoved();
    void superJournalsLeftByAKillAreRemoved_data();
    void superJournalsLeftByAKillAreRemoved();
};

void TestStore::missingFileIsCreatedWithTps()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("PARENT.TPS"))));
    QCOMPARE(addParent(t, QStringLiteral("A1"), QStringLiteral("Prvi")), Status::Ok);
    t.close();
    // Found again whatever the letter case of the name on disk.
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("PARENT.TPS")), dir.filePath(QStringLiteral("parent.tps"))));
    QVERIFY(t.open());
    QCOMPARE(t.records(), 1);
    QVERIFY(msgs->messages().empty());
}

// Two builds of one program (on two workers) may open a missing table at the same moment: each
// makes the file aside and links it into place, and neither may take the other's half-made file.
void TestStore::threadsCreatingOneFileAtOnce()
{
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        std::atomic<int> opened{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back(QThread::create([&] {
                MessageCapture capture;
                Session s(dir.path());
                Table& t = s.table(fx::parentDecl());
                if (t.open()) {
                    if (t.records() == 0) ++opened;
                    t.close();
                }
                if (!capture.empty()) qWarning("%s", qPrintable(capture.text()));
            }));
        }
        for (auto& t : threads) t->start();
        for (auto& t : threads) t->wait();
        QCOMPARE(opened.load(), 6);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("PARENT.TPS")});
    }
}

void TestStore::otherLayoutIsRefused()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    int fatals = 0;
    ErrorManager::instance().setFatalHandler([&](const ShownMessage&) { ++fatals; });
    {
        Session s(dir.path());
        QVERIFY(s.table(fx::parentDecl()).open());
    }
    // Same file name, one field wider.
    struct Wide { QString CODE; QString NAME; Decimal QTY; };
    auto wide = TableBuilder<Wide>("Parent", "PAR", "PARENT")
                    .string("CODE", &Wide::CODE, 6)
                    .string("NAME", &Wide::NAME, 25)
                    .decimal("QTY", &Wide::QTY, 3, 2)
                    .key("ByCode", {"CODE"}, KeyKind::Primary)
                    .key("ByName", {"NAME"}, KeyKind::Duplicates)
                    .build();
    Session s(dir.path());
    QVERIFY(!s.table(wide).open());
    QVERIFY(msgs->has(26));
    QCOMPARE(msgs->last()->title, QStringLiteral("Invalid File"));
    QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Parent has an invalid File structure.")));
    QCOMPARE(fatals, 1);
    ErrorManager::instance().setFatalHandler(nullptr);
}

void TestStore::textKeysIgnoreCaseAndTrailingBlanks()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QCOMPARE(addParent(t, QStringLiteral("čaj"), QStringLiteral("x")), Status::Ok);
    QCOMPARE(addParent(t, QStringLiteral("ČAJ  "), QStringLiteral("y")), Status::Duplicate);
    QCOMPARE(msgs->last()->number, 15);
    QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: PAR:ByCode"));
    QCOMPARE(t.records(), 1);
    t.clearBuffer();
    rec<Parent>(t).CODE = QStringLiteral("Čaj ");
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("čaj"));
    QCOMPARE(rec<Parent>(t).NAME, QStringLiteral("x"));
    // Order follows the upper-cased Windows-1250 bytes: Z (0x5A) before Č (0xC8).
    QCOMPARE(addParent(t, QStringLiteral("zeta"), QStringLiteral("z")), Status::Ok);
    QCOMPARE(addParent(t, QStringLiteral("Abc"), QStringLiteral("a")), Status::Ok);
    QCOMPARE(readCursor(t, 0), (QStringList{QStringLiteral("Abc"), QStringLiteral("zeta"), QStringLiteral("čaj")}));
}

void TestStore::valuesThatDoNotFitAreRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<bool>("ok");
    QTest::newRow("largest") << "A" << "x" << "999.99" << true;
    QTest::newRow("smallest") << "A" << "x" << "-999.99" << true;
    QTest::newRow("rounds into range") << "A" << "x" << "999.994" << true;
    QTest::newRow("rounds out of range") << "A" << "x" << "999.995" << false;
    QTest::newRow("too large") << "A" << "x" << "1000" << false;
    QTest::newRow("too large at the field's places") << "A" << "x" << "1000.00" << false;
    QTest::newRow("too small at the field's places") << "A" << "x" << "-1000.00" << false;
    QTest::newRow("code too long") << "ABCDEF" << "x" << "1" << false;
    QTest::newRow("code fits with blanks") << "ABCDE   " << "x" << "1" << true;
    QTest::newRow("letter outside the set") << "A" << QStringLiteral("Жито") << "1" << false;
    QTest::newRow("serbian letters") << "A" << QStringLiteral("Đurđevo čćšž") << "1" << true;
}

void TestStore::valuesThatDoNotFitAreRefused()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, qty);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QCOMPARE(addParent(t, code, name, qty.toLatin1().constData()), ok ? Status::Ok : Status::Invalid);
    QCOMPARE(t.records(), ok ? 1 : 0);
    QCOMPARE(msgs->messages().size(), ok ? size_t(0) : size_t(1));
    if (ok) {
        t.clearBuffer();
        rec<Parent>(t).CODE = code;
        QCOMPARE(t.get(0), Status::Ok);
        QCOMPARE(rec<Parent>(t).QTY, Decimal::parse(qty)->rounded(2));
    } else {
        QCOMPARE(msgs->last()->kind, MessageKind::Plain);
    }
}

void TestStore::cursorWalksKeyOrderAcrossPages()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 3;
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    // Equal names: ties keep the order in which the rows were added.
    const QStringList codes{QStringLiteral("E"), QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("A"),
                            QStringLiteral("C"), QStringLiteral("G"), QStringLiteral("F")};
    for (const QString& c : codes) QCOMPARE(addParent(t, c, c == QStringLiteral("G") ? QStringLiteral("B") : QStringLiteral("same")), Status::Ok);
    QCOMPARE(readCursor(t, 0), (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
    QCOMPARE(readCursor(t, 0, false), (QStringList{"G", "F", "E", "D", "C", "B", "A"}));
    QCOMPARE(readCursor(t, 1), (QStringList{"G", "E", "B", "D", "A", "C", "F"}));
    QCOMPARE(readCursor(t, 1, false), (QStringList{"F", "C", "A", "D", "B", "E", "G"}));
    // Turning round in the middle gives the neighbour of the current record.
    Cursor c(t, 1);
    c.setStart();
    for (int i = 0; i < 5; ++i) QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("A"));
    QCOMPARE(c.previous(), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("D"));
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("A"));
    // A row added behind the cursor is not seen; one ahead of it is.
    const int64_t pos = t.position();
    QCOMPARE(addParent(t, QStringLiteral("H"), QStringLiteral("same")), Status::Ok);
    t.fetch(pos);
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("C"));
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("H"));
    QCOMPARE(c.next(), Status::NotFound);
}

// A cursor refills its rows' texts in place: every text comes back as stored whatever the row
// before it held (longer, shorter, empty, other letters), bytes no record of this program holds
// come back as Qt reads them, and a text the caller kept from an earlier row stays as it was.
void TestStore::cursorGivesTextsAsStored()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QList<QPair<QString, QString>> written{
        {QStringLiteral("A"), QStringLiteral("Čačak")},
        {QStringLiteral("B"), QStringLiteral("abc")},
        {QStringLiteral("C"), QStringLiteral("Ž").repeated(25)},
        {QStringLiteral("D"), QStringLiteral("x").repeated(25)},
        {QStringLiteral("E"), QStringLiteral("Novi Sad Đurđevac  ")},
        {QStringLiteral("F"), QString()},
        {QStringLiteral("G"), QStringLiteral("Otpremnica € 5 – ćš")},
        {QStringLiteral("H"), QStringLiteral("zz")},
        {QStringLiteral("I"), QStringLiteral("dž")},
    };
    QString path;
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        for (const auto& [code, name] : written) QCOMPARE(addParent(t, code, name), Status::Ok);
        path = t.path();
    }
    // Texts another program may have stored: a character outside the code page, a broken
    // sequence, a byte-order mark, a two-byte sequence of an ASCII character.
    const QList<QPair<QString, QByteArray>> raw{
        {QStringLiteral("H"), QByteArray("a\xF0\x9F\x98\x80" "b")},
        {QStringLiteral("I"), QByteArray("\xC4\x8Cx\xC4")},
        {QStringLiteral("J"), QByteArray("\xEF\xBB\xBFok")},
        {QStringLiteral("K"), QByteArray("\xC1\x81")},
    };
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        for (const auto& [code, bytes] : raw) {
            sqlite3_stmt* st = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(rowid, CODE, NAME, fold_CODE) "
                                            "VALUES((SELECT rowid FROM data WHERE CODE = ?1), ?1, ?2, ?3)",
                                        -1, &st, nullptr), SQLITE_OK);
            const QByteArray c = code.toUtf8();
            sqlite3_bind_text(st, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    QStringList expected;
    for (const auto& [code, name] : written) expected << code + QLatin1Char('=') + cp1250::rtrim(name);
    for (const auto& [code, bytes] : raw) {
        const QString row = code + QLatin1Char('=') + QString::fromUtf8(bytes);
        qsizetype i = 0;
        while (i < expected.size() && !expected[i].startsWith(code + QLatin1Char('='))) ++i;
        if (i < expected.size()) expected[i] = row; else expected << row;
    }
    for (int page : {1, 2, 256}) {
        Session s(dir.path());
        s.options().cursorPage = page;
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        QStringList kept, seen;
        Cursor c(t, 0);
        c.setStart();
        while (c.next() == Status::Ok) {
            kept << rec<Parent>(t).NAME;
            seen << rec<Parent>(t).CODE + QLatin1Char('=') + rec<Parent>(t).NAME;
        }
        QCOMPARE(seen, expected);
        // Backward through the same rows, the texts the caller kept untouched.
        c.setEnd();
        QStringList back;
        while (c.previous() == Status::Ok) back.prepend(rec<Parent>(t).CODE + QLatin1Char('=') + rec<Parent>(t).NAME);
        QCOMPARE(back, expected);
        QStringList keptRows;
        for (qsizetype i = 0; i < kept.size(); ++i) keptRows << expected[i].section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + kept[i];
        QCOMPARE(keptRows, expected);
    }
    QVERIFY(msgs->messages().empty());
}

// A build reads through a projection: the named fields and the key's come as stored, every other
// field stays cleared whatever the buffer held, and positioning, ranges, pages and turning round
// work as without it.
void TestStore::projectedCursorReadsOnlyTheNamedFields()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 2;
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    const char* parents[] = {"B", "A", "B", "A", "B"};
    for (int i = 0; i < 5; ++i) {
        t.clearBuffer();
        auto& r = rec<Child>(t);
        r.NO = i + 1;
        r.PCODE = QString::fromLatin1(parents[i]);
        r.OTHER = QStringLiteral("O%1").arg(i + 1);
        r.AMOUNT = 10.5 * (i + 1);
        r.KIND = static_cast<int16_t>(i + 7);
        QCOMPARE(t.add(), Status::Ok);
    }
    Cursor c(t, 1);   // ByParent: PCODE, NO
    c.setProjection(Projection(t.decl(), {"AMOUNT"}));
    t.clearBuffer();
    rec<Child>(t).PCODE = QStringLiteral("b");
    rec<Child>(t).OTHER = QStringLiteral("left");
    rec<Child>(t).KIND = 99;
    c.setFrom();
    c.setRange(1);
    QStringList seen;
    while (c.next() == Status::Ok) {
        const Child& r = rec<Child>(t);
        QCOMPARE(r.OTHER, QString());
        QCOMPARE(r.KIND, int16_t(0));
        seen << QStringLiteral("%1%2:%3").arg(r.PCODE).arg(r.NO).arg(r.AMOUNT);
    }
    QCOMPARE(seen, (QStringList{"B1:10.5", "B3:31.5", "B5:52.5"}));
    c.clearRange();
    c.setEnd();
    seen.clear();
    while (c.previous() == Status::Ok) seen << QStringLiteral("%1%2").arg(rec<Child>(t).PCODE).arg(rec<Child>(t).NO);
    QCOMPARE(seen, (QStringList{"B5", "B3", "B1", "A4", "A2"}));
    // Without a projection the cursor reads every field again.
    c.setProjection(Projection());
    c.setStart();
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Child>(t).OTHER, QStringLiteral("O2"));
    QCOMPARE(rec<Child>(t).KIND, int16_t(8));
    QVERIFY(msgs->messages().empty());
}

// A cursor goes on from the last record it gave, by that record's key and row number as read,
// whatever happens between two reads: the caller overwriting the buffer, a new projection, a
// new page size, a turn, in the middle of a page or at its end; equal keys keep their order.
void TestStore::cursorGoesOnFromTheRecordItGaveWhateverChangesBetween()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 3;
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    // ByName, then the order of adding: G B D A C F E.
    const char* names[] = {"m", "k", "m", "k", "z", "m", "a"};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(addParent(t, QString(QChar(u'A' + i)), QString::fromLatin1(names[i]), QByteArray::number(i + 1).constData()), Status::Ok);
    // The record given, by its quantity (A 1 ... G 7), which every projection below reads.
    auto given = [&](Status st) { return st == Status::Ok ? QString(QChar(u'A' + int(rec<Parent>(t).QTY.toDouble()) - 1)) : QStringLiteral("-"); };
    Cursor c(t, 1);
    c.setStart();
    QString seen;
    seen += given(c.next());
    seen += given(c.next());
    rec<Parent>(t).NAME = QStringLiteral("zz");
    rec<Parent>(t).CODE = QStringLiteral("Q");
    seen += given(c.next());   // the page's last
    c.setProjection(Projection(t.decl(), {"QTY"}));
    QCOMPARE(rec<Parent>(t).CODE, QStringLiteral("D"));
    seen += given(c.next());
    QCOMPARE(rec<Parent>(t).CODE, QString());
    QCOMPARE(rec<Parent>(t).NAME, QStringLiteral("m"));
    rec<Parent>(t).NAME = QStringLiteral("a");
    c.setPageRows(2);
    seen += given(c.next());   // in the middle of a page of the projection
    c.setProjection(Projection());
    seen += given(c.previous());
    seen += given(c.previous());
    c.setPageRows(5);
    seen += given(c.next());
    seen += given(c.next());
    seen += given(c.next());
    seen += given(c.next());
    seen += given(c.next());
    // Past the end the last record given is still the one to turn round from.
    seen += given(c.previous());
    QCOMPARE(seen, QStringLiteral("GBDACADACFE-F"));
    QVERIFY(msgs->messages().empty());
}

// A pass that only sums reads its rows raw: the projection's fields in the order they were
// named, the same records next() gives across pages and within a range, the buffer untouched; a
// stop leaves the cursor on that record, so next() goes on after it.
void TestStore::rawScanGivesWhatNextGivesAndStopsWhereTold()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 2;
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    const char* parents[] = {"B", "A", "b", "A", "B", "B"};
    for (int i = 0; i < 6; ++i) {
        t.clearBuffer();
        rec<Child>(t).NO = i + 1;
        rec<Child>(t).PCODE = QString::fromUtf8(parents[i]) + (i == 4 ? QStringLiteral("Č") : QString());
        rec<Child>(t).KIND = static_cast<int16_t>(-i);
        QCOMPARE(t.add(), Status::Ok);
    }
    Cursor c(t, 1);   // ByParent: PCODE, NO
    c.setProjection(Projection(t.decl(), {"KIND", "PCODE"}));
    t.clearBuffer();
    rec<Child>(t).PCODE = QStringLiteral("b");
    rec<Child>(t).OTHER = QStringLiteral("left");
    c.setFrom();
    c.setRange(1);
    QStringList seen;
    QCOMPARE(c.scan([&](const RawRow& r) {
                 seen << QString::fromUtf8(r.text(1).data(), qsizetype(r.text(1).size())) + QString::number(r.integer(0));
                 return true;
             }),
             Status::NotFound);
    QCOMPARE(seen, (QStringList{"B0", "b-2", "B-5"}));
    QCOMPARE(rec<Child>(t).OTHER, QStringLiteral("left"));
    QCOMPARE(c.next(), Status::NotFound);

    // Stopped at the second record of the whole key: next() gives the third, and a scan after it
    // the rest.
    c.clearRange();
    c.setStart();
    seen.clear();
    QCOMPARE(c.scan([&](const RawRow& r) {
                 seen << QString::number(r.integer(0));
                 return seen.size() < 2;
             }),
             Status::Ok);
    QCOMPARE(seen, (QStringList{"-1", "-3"}));
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Child>(t).NO, 1);
    seen.clear();
    QCOMPARE(c.scan([&](const RawRow& r) {
                 seen << QString::fromUtf8(r.text(1).data(), qsizetype(r.text(1).size())) + QString::number(r.integer(0));
                 return true;
             }),
             Status::NotFound);
    QCOMPARE(seen, (QStringList{"b-2", "B-5", "BČ-4"}));
    QVERIFY(msgs->messages().empty());
}

// A page read under one lock: the rows are read in one transaction, and a message raised
// meanwhile is shown only once the lock is given back, so the operator reading it never keeps
// another workstation from writing.
void TestStore::readsTogetherShowTheirMessagesAfterTheLock()
{
    QTemporaryDir dir;
    ScopedRecorder restoresTheSink;
    // Another workstation writes (without waiting) whenever a message is shown.
    struct WritingSink : MessageSink {
        sqlite3* other = nullptr;
        std::vector<int> writes;
        int write() { return sqlite3_exec(other, "BEGIN IMMEDIATE; PRAGMA user_version = 7; COMMIT", nullptr, nullptr, nullptr); }
        void show(const ShownMessage&) override
        {
            writes.push_back(write());
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        QCoro::Task<Answer> ask(ShownMessage) override { co_return Answer::Ok; }
    };
    auto sink = std::make_shared<WritingSink>();
    ErrorManager::instance().setSink(sink);
    Session s(dir.path());
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QCOMPARE(addParent(t, QStringLiteral("A"), QStringLiteral("a")), Status::Ok);
    const int64_t row = t.position();
    QCOMPARE(sqlite3_open(t.path().toUtf8().constData(), &sink->other), SQLITE_OK);
    {
        const ReadTogether together(t);
        QCOMPARE(t.fetch(row), Status::Ok);
        {
            // Inside, nothing is begun again.
            const ReadTogether inner(t);
            QCOMPARE(t.fetch(row), Status::Ok);
        }
        // The read still holds the file: a writer elsewhere waits.
        QCOMPARE(sink->write(), SQLITE_BUSY);
        sqlite3_exec(sink->other, "ROLLBACK", nullptr, nullptr, nullptr);
        ErrorManager::instance().message(QStringLiteral("Greška"), QStringLiteral("shown after the read"));
        QVERIFY(sink->writes.empty());
    }
    QCOMPARE(sink->writes, std::vector<int>{SQLITE_OK});
    sqlite3_close(sink->other);
}

void TestStore::cursorFromValuesRangeAndDescendingKey()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 2;
    Table& t = s.table(fx::rankedDecl());
    QVERIFY(t.open());
    struct Row { const char* g; double bal; const char* name; };
    const Row rows[] = {{"PSE", 10, "p10"}, {"KUK", 5, "k5"}, {"PSE", 300, "p300"}, {"KUK", 50, "k50"},
                        {"PSE", -4, "p-4"}, {"kuk", 50, "k50b"}, {"SOJA", 1, "s1"}};
    for (const Row& r : rows) {
        t.clearBuffer();
        rec<Ranked>(t).GROUP = QString::fromLatin1(r.g);
        rec<Ranked>(t).BAL = r.bal;
        rec<Ranked>(t).NAME = QString::fromLatin1(r.name);
        QCOMPARE(t.add(), Status::Ok);
    }
    auto names = [&](Cursor& c) {
        QStringList out;
        while (c.next() == Status::Ok) out << rec<Ranked>(t).NAME;
        return out;
    };
    Cursor c(t, 0);
    c.setStart();
    QCOMPARE(names(c), (QStringList{"k50", "k50b", "k5", "p300", "p10", "p-4", "s1"}));
    // Within one group, the largest balance first; a range keeps to the group.
    t.clearBuffer();
    rec<Ranked>(t).GROUP = QStringLiteral("pse");
    c.setRange(1);
    c.setStart();
    QCOMPARE(names(c), (QStringList{"p300", "p10", "p-4"}));
    // From values: the first record at or after them.
    rec<Ranked>(t).GROUP = QStringLiteral("PSE");
    rec<Ranked>(t).BAL = 10;
    c.setFrom();
    QCOMPARE(names(c), (QStringList{"p10", "p-4"}));
    c.clearRange();
    rec<Ranked>(t).GROUP = QStringLiteral("PSE");
    rec<Ranked>(t).BAL = 11;
    c.setFrom();
    QCOMPARE(names(c), (QStringList{"p10", "p-4", "s1"}));
    // A range read page by page, both ways, and a position put before or after the range.
    t.clearBuffer();
    rec<Ranked>(t).GROUP = QStringLiteral("Pse ");
    c.setRange(1);
    c.setEnd();
    QStringList back;
    while (c.previous() == Status::Ok) back << rec<Ranked>(t).NAME;
    QCOMPARE(back, (QStringList{"p-4", "p10", "p300"}));
    rec<Ranked>(t).GROUP = QStringLiteral("KUK");
    rec<Ranked>(t).BAL = -1000;
    c.setFrom();
    QCOMPARE(names(c), (QStringList{"p300", "p10", "p-4"}));
    rec<Ranked>(t).GROUP = QStringLiteral("SOJA");
    rec<Ranked>(t).BAL = 1000;
    c.setFrom();
    QCOMPARE(names(c), QStringList());
    c.clearRange();
    // A unique key that is not the primary one still refuses a second equal value.
    t.clearBuffer();
    rec<Ranked>(t).GROUP = QStringLiteral("X");
    rec<Ranked>(t).NAME = QStringLiteral("P10");
    QCOMPARE(t.add(), Status::Duplicate);
    QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: RNK:ByName"));
}

void TestStore::twoViewsShareOneFile()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& owner = s.table(fx::parentDecl());
    Table& partner = s.table(fx::parentViewDecl());
    QVERIFY(owner.open());
    QVERIFY(partner.open());
    QCOMPARE(addParent(owner, QStringLiteral("K1"), QStringLiteral("Vlasnik")), Status::Ok);
    partner.clearBuffer();
    rec<Parent>(partner).CODE = QStringLiteral("k1");
    QCOMPARE(partner.get(0), Status::Ok);
    QCOMPARE(rec<Parent>(partner).NAME, QStringLiteral("Vlasnik"));
    // Each view keeps its own buffer.
    rec<Parent>(partner).NAME = QStringLiteral("Drugo");
    QCOMPARE(rec<Parent>(owner).NAME, QStringLiteral("Vlasnik"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("PARENT.TPS")});
}

void TestStore::numberingTakesNextNumber()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    for (int expected = 1; expected <= 7; ++expected) {
        t.clearBuffer();
        QCOMPARE(t.addNumbered(), Status::Ok);
        QCOMPARE(rec<Child>(t).NO, expected);
    }
    // A cancelled insert deletes its row; its number is taken again.
    t.clearBuffer();
    QCOMPARE(t.addNumbered(), Status::Ok);
    QCOMPARE(rec<Child>(t).NO, 8);
    QCOMPARE(t.erase(), Status::Ok);
    t.clearBuffer();
    QCOMPARE(t.addNumbered(), Status::Ok);
    QCOMPARE(rec<Child>(t).NO, 8);
    QCOMPARE(t.records(), 8);
    QVERIFY(msgs->messages().empty());
}

void TestStore::fieldCheckLeavesLookupBufferAlone()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const Dictionary dict = fx::makeDictionary(Rule::Restrict);
    Session s(dir.path(), &dict);
    Table& parent = s.table(fx::parentDecl());
    Table& child = s.table(fx::childDecl());
    QVERIFY(parent.open());
    QVERIFY(child.open());
    QCOMPARE(addParent(parent, QStringLiteral("P1"), QStringLiteral("Jedan")), Status::Ok);
    QCOMPARE(addParent(parent, QStringLiteral("P2"), QStringLiteral("Dva")), Status::Ok);
    rec<Parent>(parent).CODE = QStringLiteral("P1");
    QCOMPARE(parent.get(0), Status::Ok);
    const auto before = parent.saveBuffer();

    child.clearBuffer();
    rec<Child>(child).NO = 1;
    rec<Child>(child).PCODE = QStringLiteral("p2");
    QCOMPARE(child.checkField(2, true), Status::Ok);
    rec<Child>(child).PCODE = QStringLiteral("P9");
    QCOMPARE(child.checkField(2, true), Status::CheckFailed);
    QCOMPARE(msgs->last()->number, 18);
    QCOMPARE(msgs->last()->title, QStringLiteral("Field contents error"));
    QCOMPARE(msgs->last()->text, QStringLiteral("The value of CHI:PCode must be found in the Parent file."));
    QVERIFY(parent.bufferEquals(before));
    // Adding runs the checks without a message and adds nothing.
    msgs->clear();
    QCOMPARE(child.add(), Status::CheckFailed);
    QVERIFY(msgs->messages().empty());
    QCOMPARE(child.records(), 0);
    // The numbering add does not run them.
    QCOMPARE(child.addNumbered(), Status::Ok);
}

void TestStore::restrictAndCascade()
{
    for (Rule changeRule : {Rule::Restrict, Rule::Cascade}) {
        QTemporaryDir dir;
        ScopedRecorder msgs;
        const Dictionary dict = fx::makeDictionary(changeRule);
        Session s(dir.path(), &dict);
        Table& parent = s.table(fx::parentDecl());
        Table& child = s.table(fx::childDecl());
        QVERIFY(parent.open());
        QVERIFY(child.open());
        QCOMPARE(addParent(parent, QStringLiteral("L1"), QStringLiteral("Silos 1")), Status::Ok);
        QCOMPARE(addParent(parent, QStringLiteral("L2"), QStringLiteral("Silos 2")), Status::Ok);
        for (int i = 1; i <= 3; ++i) {
            child.clearBuffer();
            rec<Child>(child).NO = i;
            rec<Child>(child).PCODE = QStringLiteral("l1");
            QCOMPARE(child.add(), Status::Ok);
        }
        rec<Parent>(parent).CODE = QStringLiteral("L1");
        QCOMPARE(parent.get(0), Status::Ok);
        QCOMPARE(parent.erase(), Status::Restricted);
        QCOMPARE(msgs->last()->number, 36);
        QCOMPARE(msgs->last()->text,
                 QStringLiteral("This record is referenced from the file Child. This record cannot be deleted while these references exist."));
        QCOMPARE(parent.records(), 2);

        rec<Parent>(parent).CODE = QStringLiteral("L9");
        rec<Parent>(parent).NAME = QStringLiteral("Novo ime");
        const Status st = parent.put();
        Cursor c(child, 1);
        c.setStart();
        QStringList codes;
        while (c.next() == Status::Ok) codes << rec<Child>(child).PCODE;
        if (changeRule == Rule::Restrict) {
            QCOMPARE(st, Status::Restricted);
            QCOMPARE(msgs->last()->number, 37);
            // The code is shown with its stored value again; the name stays as typed.
            QCOMPARE(rec<Parent>(parent).CODE, QStringLiteral("L1"));
            QCOMPARE(rec<Parent>(parent).NAME, QStringLiteral("Novo ime"));
            QCOMPARE(codes, QStringList(3, QStringLiteral("l1")));
            QCOMPARE(parent.get(0), Status::Ok);
            QCOMPARE(rec<Parent>(parent).NAME, QStringLiteral("Silos 1"));
        } else {
            QCOMPARE(st, Status::Ok);
            QCOMPARE(codes, QStringList(3, QStringLiteral("L9")));
            // The parent with no children left can go.
            rec<Parent>(parent).CODE = QStringLiteral("L2");
            QCOMPARE(parent.get(0), Status::Ok);
            QCOMPARE(parent.erase(), Status::Ok);
        }
    }
}

void TestStore::eitherViewGuardsTheRow()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const Dictionary dict = fx::makeDictionary(Rule::Cascade);
    Session s(dir.path(), &dict);
    Table& parent = s.table(fx::parentDecl());
    Table& view = s.table(fx::parentViewDecl());
    Table& child = s.table(fx::childDecl());
    QVERIFY(parent.open() && view.open() && child.open());
    QCOMPARE(addParent(parent, QStringLiteral("K1"), QStringLiteral("x")), Status::Ok);
    QCOMPARE(addParent(parent, QStringLiteral("K2"), QStringLiteral("y")), Status::Ok);
    child.clearBuffer();
    rec<Child>(child).NO = 1;
    rec<Child>(child).PCODE = QStringLiteral("K1");
    rec<Child>(child).OTHER = QStringLiteral("K2");
    QCOMPARE(child.add(), Status::Ok);
    // K2 is used only in the second role; deleting it through the first view is refused too.
    rec<Parent>(parent).CODE = QStringLiteral("K2");
    QCOMPARE(parent.get(0), Status::Ok);
    QCOMPARE(parent.erase(), Status::Restricted);
    rec<Parent>(parent).CODE = QStringLiteral("K3");
    QCOMPARE(parent.put(), Status::Restricted);
    QCOMPARE(rec<Parent>(parent).CODE, QStringLiteral("K2"));
}

void TestStore::fileHeldByAnotherProgramOpensReadOnly()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        QCOMPARE(addParent(t, QStringLiteral("A"), QStringLiteral("x")), Status::Ok);
    }
    // Another program holds the file for writing.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(dir.filePath(QStringLiteral("PARENT.TPS")).toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Session s(dir.path());
    s.options().openWaitMs = 100;
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QVERIFY(t.readOnly());
    QCOMPARE(msgs->last()->number, 2);
    QCOMPARE(msgs->last()->text, QStringLiteral("Could not get write access to Parent so trying read-only."));
    QCOMPARE(readCursor(t, 0), QStringList{QStringLiteral("A")});
    QCOMPARE(addParent(t, QStringLiteral("B"), QStringLiteral("y")), Status::ReadOnly);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

void TestStore::encipheredFileKeepsNothingInClear()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    struct Pass { int32_t RBR = 0; QString LOZINKA; };
    auto decl = TableBuilder<Pass>("Pass", "PRO", "PASS")
                    .password(QStringLiteral("'KeM'"))
                    .longField("RBR", &Pass::RBR)
                    .string("LOZINKA", &Pass::LOZINKA, 15)
                    .key("Po_rbr", {"RBR"}, KeyKind::Primary)
                    .build();
    {
        Session s(dir.path());
        Table& t = s.table(decl);
        QVERIFY(t.open());
        rec<Pass>(t).RBR = 1;
        rec<Pass>(t).LOZINKA = QStringLiteral("TajnaLozinka7");
        QCOMPARE(t.add(), Status::Ok);
    }
    QFile f(dir.filePath(QStringLiteral("PASS.TPS")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    QVERIFY(!raw.contains("TajnaLozinka7"));
    QVERIFY(!raw.contains("KeM"));
    QVERIFY(!raw.contains("LOZINKA"));
    Session s(dir.path());
    Table& t = s.table(decl);
    QVERIFY(t.open());
    rec<Pass>(t).RBR = 1;
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(rec<Pass>(t).LOZINKA, QStringLiteral("TajnaLozinka7"));
    // A program with another password cannot read it.
    auto other = TableBuilder<Pass>("Pass", "PRO", "PASS")
                     .password(QStringLiteral("drugo"))
                     .longField("RBR", &Pass::RBR)
                     .string("LOZINKA", &Pass::LOZINKA, 15)
                     .key("Po_rbr", {"RBR"}, KeyKind::Primary)
                     .build();
    Session s2(dir.path());
    QVERIFY(!s2.table(other).open());
    QCOMPARE(msgs->last()->number, 26);
}

void TestStore::textTableAppendsLines()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    struct Line { QString RED; };
    auto decl = TableBuilder<Line>("Log", "XXL", "XXLOG").driver(Driver::Text).string("RED", &Line::RED, 1024).build();
    Session s(dir.path());
    Table& t = s.table(decl);
    QVERIFY(t.open());
    for (const char* l : {"=  32480 kg", "čćž"}) {
        rec<Line>(t).RED = QString::fromUtf8(l);
        QCOMPARE(t.add(), Status::Ok);
    }
    QFile f(dir.filePath(QStringLiteral("XXLOG")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("=  32480 kg\r\n\xE8\xE6\x9E\r\n"));
    Cursor c(t, -1);
    c.setStart();
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Line>(t).RED, QStringLiteral("=  32480 kg"));
    QCOMPARE(c.next(), Status::Ok);
    QCOMPARE(rec<Line>(t).RED, QStringLiteral("čćž"));
    QCOMPARE(c.next(), Status::NotFound);
}

void TestStore::usingAnUnopenedTableIsFatal()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::parentDecl());
    QCOMPARE(t.get(0), Status::NotOpen);
    QCOMPARE(msgs->last()->number, 45);
    QCOMPARE(msgs->last()->kind, MessageKind::Fatal);
    QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Attempt to use file (Parent) before it was opened")));
}

void TestStore::sessionsKeepTheirOwnBuffers()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session a(dir.path());
    Session b(dir.path());
    Table& ta = a.table(fx::parentDecl());
    Table& tb = b.table(fx::parentDecl());
    QVERIFY(ta.open() && tb.open());
    QCOMPARE(addParent(ta, QStringLiteral("A"), QStringLiteral("iz a")), Status::Ok);
    tb.clearBuffer();
    rec<Parent>(tb).CODE = QStringLiteral("A");
    QCOMPARE(tb.get(0), Status::Ok);
    rec<Parent>(tb).NAME = QStringLiteral("iz b");
    QCOMPARE(rec<Parent>(ta).NAME, QStringLiteral("iz a"));
    QCOMPARE(tb.put(), Status::Ok);
    QCOMPARE(ta.get(0), Status::Ok);
    QCOMPARE(rec<Parent>(ta).NAME, QStringLiteral("iz b"));
    // Use counts: the file stays open until the last use is closed.
    QVERIFY(ta.open());
    ta.close();
    QVERIFY(ta.isOpen());
    ta.close();
    QVERIFY(!ta.isOpen());
}

void TestStore::workTableFileIsRemoved()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    struct Work { QString K; };
    auto decl = TableBuilder<Work>("Work", "WRK", "").string("K", &Work::K, 5).key("ByK", {"K"}, KeyKind::Primary).build();
    Session s1(dir.path());
    Session s2(dir.path());
    Table& w1 = s1.table(decl);
    Table& w2 = s2.table(decl);
    w1.setFileName(freshFileName(dir.path(), QStringLiteral("TMP2"), QStringLiteral(".DAT")));
    w2.setFileName(freshFileName(dir.path(), QStringLiteral("TMP2"), QStringLiteral(".DAT")));
    QVERIFY(w1.fileName() != w2.fileName());
    QVERIFY(w1.open() && w2.open());
    QCOMPARE(w1.label(), w1.fileName());
    QVERIFY(QFile::exists(w1.path()));
    QVERIFY(w1.removeFile());
    QVERIFY(!QFile::exists(w1.path()));
    QVERIFY(QFile::exists(w2.path()));
}

// A fresh work table filled in one go: its indexes are made after the rows, and whatever the fill
// ends with, the file afterwards has every index, and rows only from a committed fill.
void TestStore::bulkFillOfAWorkTable_data()
{
    QTest::addColumn<QStringList>("codes");  // "-" : a quantity that does not fit its field
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QStringList>("stored"); // in key order
    QTest::addRow("out of key order") << QStringList{"c", "A", "b "} << true << true << QStringList{"A", "b", "c"};
    QTest::addRow("a value that does not fit is left out")
        << QStringList{"b", "-", "a"} << true << true << QStringList{"a", "b"};
    QTest::addRow("duplicate key fails the commit") << QStringList{"a", "B", "b"} << true << false << QStringList{};
    QTest::addRow("not committed") << QStringList{"a", "b"} << false << false << QStringList{};
}

void TestStore::bulkFillOfAWorkTable()
{
    QFETCH(QStringList, codes);
    QFETCH(bool, commit);
    QFETCH(bool, committed);
    QFETCH(QStringList, stored);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    struct Work { QString K; Decimal Q; };
    auto decl = TableBuilder<Work>("Work", "WRK", "")
                    .string("K", &Work::K, 5)
                    .decimal("Q", &Work::Q, 3, 0)
                    .key("ByK", {"K"}, KeyKind::Primary)
                    .key("ByQ", {"-Q"}, KeyKind::Duplicates)
                    .build();
    const QString name = freshFileName(dir.path(), QStringLiteral("TMP3"), QStringLiteral(".TPS"));
    {
        Session s(dir.path());
        Table& t = s.table(decl);
        t.setFileName(name);
        QVERIFY(t.open());
        BulkWrite w(t);
        QVERIFY(w.started());
        int n = 0;
        for (const QString& c : codes) {
            t.clearBuffer();
            rec<Work>(t).K = c;
            rec<Work>(t).Q = Decimal::fromInt(c == QLatin1String("-") ? int64_t(1) << 50 : ++n);
            QCOMPARE(w.add(), c == QLatin1String("-") ? Status::Invalid : Status::Ok);
        }
        if (commit) QCOMPARE(w.commit(), committed);
    }
    // Another session opens the file as any table file, and reads it by either key.
    Session s(dir.path());
    Table& t = s.table(decl);
    t.setFileName(name);
    QVERIFY(t.open());
    QCOMPARE(t.records(), int64_t(stored.size()));
    QStringList byK, byQ;
    Cursor c(t, 0);
    c.setStart();
    while (c.next() == Status::Ok) byK << rec<Work>(t).K.trimmed();
    QCOMPARE(byK, stored);
    Cursor d(t, 1);
    d.setStart();
    while (d.next() == Status::Ok) byQ.prepend(rec<Work>(t).K.trimmed());
    QCOMPARE(byQ.size(), stored.size());
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(t.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data'", -1, &st, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The refused value is said, naming its field.
    const bool refused = codes.contains(QStringLiteral("-"));
    QCOMPARE(msgs->messages().size(), size_t(refused));
    if (refused) QVERIFY(msgs->messages().front().text.contains(QLatin1String("WRK:Q")));
}

// A fill makes each text ready once and finds it again for later rows: whatever storage the
// row's strings share, or reuse for another text, every row is stored exactly as add() stores it,
// and a text that does not fit is refused every time it comes.
void TestStore::bulkFillStoresTextsAsAddDoes()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    struct Work { int32_t N = 0; QString K; QString NAME; };
    auto decl = TableBuilder<Work>("Work", "WRK", "")
                    .longField("N", &Work::N)
                    .string("K", &Work::K, 5)
                    .string("NAME", &Work::NAME, 10)
                    .key("ByN", {"N"}, KeyKind::Primary)
                    .key("ByK", {"K"}, KeyKind::Duplicates)
                    .build();
    char16_t raw[] = u"xy";
    const QString shared = QStringLiteral("ab  ");
    const QString serbian = QStringLiteral("čaša");
    struct Row { QString k, name; Status status; };
    std::vector<std::function<Row()>> rows = {
        [&] { return Row{shared, shared, Status::Ok}; },
        [&] { return Row{shared, QStringLiteral("ab"), Status::Ok}; },
        [&] { return Row{QString::number(7), QString::number(7), Status::Ok}; },   // storage of its own, freed after the row
        [&] { return Row{QString::number(8), QString::number(7), Status::Ok}; },
        [&] { return Row{QString::fromRawData(reinterpret_cast<const QChar*>(raw), 2), serbian, Status::Ok}; },
        [&] { raw[0] = u'z'; return Row{QString::fromRawData(reinterpret_cast<const QChar*>(raw), 2), serbian, Status::Ok}; },  // same storage, another text
        [&] { return Row{QStringLiteral("Жи"), shared, Status::Invalid}; },
        [&] { return Row{QStringLiteral("Жи"), shared, Status::Invalid}; },
        [&] { return Row{QStringLiteral("abcdef"), shared, Status::Invalid}; },
        [&] { return Row{serbian.toUpper(), QString(), Status::Ok}; },
        [&] { return Row{shared, QString(), Status::Ok}; },
    };
    const QString bulkName = freshFileName(dir.path(), QStringLiteral("TMPB"), QStringLiteral(".TPS"));
    const QString addName = freshFileName(dir.path(), QStringLiteral("TMPA"), QStringLiteral(".TPS"));
    {
        Session s(dir.path());
        Table& bulk = s.table(decl);
        bulk.setFileName(bulkName);
        QVERIFY(bulk.open());
        Session other(dir.path());
        Table& added = other.table(decl);
        added.setFileName(addName);
        QVERIFY(added.open());
        BulkWrite w(bulk);
        QVERIFY(w.started());
        raw[0] = u'x';
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row r = rows[i]();
            for (Table* t : {&bulk, &added}) {
                t->clearBuffer();
                rec<Work>(*t).N = int32_t(i);
                rec<Work>(*t).K = r.k;
                rec<Work>(*t).NAME = r.name;
            }
            QCOMPARE(w.add(), r.status);
            QCOMPARE(added.add(), r.status);
        }
        QVERIFY(w.commit());
    }
    // Both refusals of a text said so, naming the field, as add() did.
    QCOMPARE(msgs->messages().size(), size_t(6));
    QVERIFY(msgs->messages().front().text.contains(QLatin1String("WRK:K")));
    auto stored = [&](const QString& name) {
        QStringList out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(QDir(dir.path()).filePath(name).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT N, K, NAME, hex(fold_K) FROM data ORDER BY fold_K, rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < 4; ++c) row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            out << row.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    };
    const QStringList bulkRows = stored(QFileInfo(bulkName).fileName());
    QCOMPARE(bulkRows.size(), 8);
    QCOMPARE(bulkRows, stored(QFileInfo(addName).fileName()));
    QVERIFY(bulkRows.contains(QStringLiteral("4|xy|čaša|5859")));
    QVERIFY(bulkRows.contains(QStringLiteral("5|zy|čaša|5A59")));
}

// A file whose text keys lean on a collation of the program (instead of stored folded copies) is
// not this layout, although its list of fields and keys is the same.
void TestStore::fileOfAnOlderMakeIsRefused()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("PARENT.TPS"));
    {
        Session s(dir.path());
        QVERIFY(s.table(fx::parentDecl()).open());
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const char* older = "BEGIN; DROP TABLE data;"
                        "CREATE TABLE data(\"CODE\" TEXT NOT NULL DEFAULT '' COLLATE NOCASE, \"NAME\" TEXT NOT NULL DEFAULT '' "
                        "COLLATE NOCASE, \"QTY\" INTEGER NOT NULL DEFAULT 0);"
                        "CREATE UNIQUE INDEX key_BYCODE ON data(\"CODE\"); CREATE INDEX key_BYNAME ON data(\"NAME\"); COMMIT;";
    QCOMPARE(sqlite3_exec(db, older, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Session s(dir.path());
    QVERIFY(!s.table(fx::parentDecl()).open());
    QCOMPARE(msgs->last()->number, 26);
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("the stored data differs from the declaration")), qPrintable(msgs->last()->text));
    ErrorManager::instance().setFatalHandler(nullptr);
}

// What one open verified is not taken for the next: another program that changes only the stored
// layout rows (no schema statement, so no schema change) between two opens in this process has
// the next open refused, and once it puts them back the file opens again.
void TestStore::layoutChangedBetweenOpensIsRefused()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("PARENT.TPS"));
    const auto other = [&](const char* sql) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    for (int round = 0; round < 2; ++round) {
        Session s(dir.path());
        QVERIFY(s.table(fx::parentDecl()).open());
    }
    other("UPDATE odv_layout SET size = 30 WHERE label = 'NAME'");
    {
        Session s(dir.path());
        QVERIFY(!s.table(fx::parentDecl()).open());
        QCOMPARE(msgs->last()->number, 26);
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("declared 25")), qPrintable(msgs->last()->text));
    }
    other("UPDATE odv_layout SET size = 25 WHERE label = 'NAME'");
    const int said = int(msgs->messages().size());
    Session s(dir.path());
    QVERIFY(s.table(fx::parentDecl()).open());
    QCOMPARE(int(msgs->messages().size()), said);
    ErrorManager::instance().setFatalHandler(nullptr);
}

namespace {
void rawExec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    QVERIFY2(rc == SQLITE_OK, msg);
    sqlite3_close(db);
}

QString integrityOf(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out.join(QLatin1Char('\n'));
}

// A child file of `rows` numbered records, as the program writes it.
void makeChildFile(const QString& folder, int rows)
{
    Session s(folder);
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    Transaction tx(t);
    for (int i = 0; i < rows; ++i) {
        t.clearBuffer();
        rec<Child>(t).PCODE = QStringLiteral("P%1").arg(i % 50);
        rec<Child>(t).OTHER = QStringLiteral("O%1").arg(i % 70);
        QCOMPARE(t.addNumbered(), Status::Ok);
    }
    QVERIFY(tx.commit());
}

// Rows changed by `sql` while every key is left as it was: the keys then contradict the rows,
// every page still reading.
void changeRowsBehindTheKeys(const QString& path, const char* sql)
{
    rawExec(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE type = 'index' AND name LIKE 'key_%'");
    rawExec(path, sql);
    rawExec(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 8) WHERE type = 'index' AND name LIKE 'key_%'");
}

void garblePages(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 pages = f.size() / 4096;
    for (qint64 p = pages / 2; p < pages - 1; ++p) {
        QVERIFY(f.seek(p * 4096 + 8));
        f.write(QByteArray(200, '\x5A'));
    }
}
} // namespace

// One damaged page: a small file is refused when it opens, naming the file and the damage; in a
// file too large to check at open, the read that meets the page fails, and a cursor never takes
// that for the end of the table.
void TestStore::damagedPageIsAnErrorNeverTheEnd()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("PARENT.TPS"));
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        Transaction tx(t);
        for (int i = 0; i < 3000; ++i)
            QCOMPARE(addParent(t, QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Naziv partnera %1").arg(i)), Status::Ok);
        QVERIFY(tx.commit());
    }
    QVERIFY(QFileInfo(path).size() / 4096 > 20);
    garblePages(path);
    msgs->clear();
    {
        Session s(dir.path());
        QVERIFY(!s.table(fx::parentDecl()).open());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->number, 29);
        QVERIFY2(msgs->last()->text.startsWith(QStringLiteral("File Parent could not be opened.  Error: the file is damaged")),
                 qPrintable(msgs->last()->text));
    }
    {
        // Opened again while the mark stands, the file is checked thoroughly, which lists many
        // findings: the message shows the first few and how many more, the trace gets them all.
        msgs->clear();
        static QStringList traced;
        traced.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            if (QByteArray(c.category) == "odv.store.damage") traced << m;
        });
        Session s(dir.path());
        QVERIFY(!s.table(fx::parentDecl()).open());
        qInstallMessageHandler(previous);
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->number, 29);
        const QString text = msgs->last()->text;
        static const QRegularExpression more(QStringLiteral("\\n\\.\\.\\. and (\\d+) more lines \\(the whole check is in the error trace\\)"));
        const QRegularExpressionMatch m = more.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 5);
        QCOMPARE(traced.size(), 1);
        QVERIFY(traced.front().contains(QDir::toNativeSeparators(path)));
        // Every line of the check is traced: the five shown, and as many more as the message says.
        QCOMPARE(traced.front().count(QLatin1Char('\n')), 1 + 5 - 1 + m.captured(1).toInt());
        const QStringList shown = text.split(QLatin1Char('\n')).mid(1, 3);
        for (const QString& line : shown) QVERIFY2(traced.front().contains(line), qPrintable(line));
    }
    msgs->clear();
    Session s(dir.path());
    s.options().checkAtOpenBytes = 0;
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    for (int key : {0, 1}) {
        for (bool forward : {true, false}) {
            Cursor c(t, key);
            if (forward) c.setStart(); else c.setEnd();
            Status st;
            int n = 0;
            while ((st = forward ? c.next() : c.previous()) == Status::Ok) ++n;
            QCOMPARE(st, Status::Error);
            QVERIFY(n < 3000);
            QCOMPARE(msgs->last()->number, 1);
            QVERIFY2(msgs->last()->text.contains(QStringLiteral("from the Parent file")), qPrintable(msgs->last()->text));
        }
        // A raw read meets the damage as an error too, never as the end of the rows.
        Cursor c(t, key);
        c.setProjection(Projection(t.decl(), {"QTY"}));
        c.setStart();
        int n = 0;
        QCOMPARE(c.scan([&](const RawRow&) { return ++n > 0; }), Status::Error);
        QVERIFY(n < 3000);
    }
    ErrorManager::instance().setFatalHandler(nullptr);
}

namespace {
// A child file of 3000 records, all with the same OTHER (as a large order's weighings under its
// order's key), made once and copied for each case.
QByteArray goodChildFile()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        {
            Session s(dir.path());
            Table& t = s.table(fx::childDecl());
            if (!t.open()) return QByteArray();
            Transaction tx(t);
            for (int i = 0; i < 3000; ++i) {
                t.clearBuffer();
                rec<Child>(t).PCODE = QStringLiteral("P%1").arg(i % 50);
                rec<Child>(t).OTHER = QStringLiteral("OOO");
                rec<Child>(t).AMOUNT = i * 1.37;
                if (t.addNumbered() != Status::Ok) return QByteArray();
            }
            if (!tx.commit()) return QByteArray();
        }
        QFile f(dir.filePath(QStringLiteral("CHILD.TPS")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

// The good child file with the pages of `pattern` overwritten with garbage (how many in `damaged`).
QByteArray damagedChildFile(const QString& pattern, int* damaged)
{
    QByteArray bytes = goodChildFile();
    const qint64 pages = bytes.size() / 4096;
    if (pages <= 30) return QByteArray();
    // The first third holds the schema and the layout, which an open reads; the damage lies beyond.
    *damaged = 0;
    for (qint64 p = pages / 3; p < pages; ++p) {
        const char type = bytes.at(p * 4096);   // b-tree page type: 2, 5 interior; 10, 13 leaf
        const bool index = type == 2 || type == 10;
        const bool data = type == 5 || type == 13;
        bool hit = false;
        if (pattern == QLatin1String("second half")) hit = p >= pages / 2 && p < pages - 1;
        else if (pattern == QLatin1String("every other from a third")) hit = (p - pages / 3) % 2 == 0;
        else if (pattern.startsWith(QLatin1String("index"))) hit = index;
        else hit = data;
        if (!hit) continue;
        // The garbage lands on the cell pointers at the start of a page, or on the keys themselves.
        const int at = pattern == QLatin1String("index keys") ? 3000 : 8;
        bytes.replace(p * 4096 + at, 200, QByteArray(200, '\x5A'));
        ++*damaged;
    }
    return bytes;
}
} // namespace

// Damage must never pass for the end of the data: whichever pages are damaged, a read by the
// primary key, a read of one value's range by a secondary key and a raw read each give every
// record, or stop with message 1 naming the file, leave the damage known and refuse writes.
// Garbage over an index page's cell pointers or over its keys parses as keys past the range, and
// once made a range read end early (a fifth of the rows) with no error.
void TestStore::damageNeverShortensARead_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("read");
    for (const char* p : {"second half", "every other from a third", "index pages", "data pages", "index keys"})
        for (const char* r : {"primary", "range", "raw range", "raw primary"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(p), QLatin1String(r)))) << QString::fromLatin1(p) << QString::fromLatin1(r);
}

void TestStore::damageNeverShortensARead()
{
    QFETCH(QString, pattern);
    QFETCH(QString, read);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    int damaged = 0;
    const QByteArray bytes = damagedChildFile(pattern, &damaged);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(damaged > 0);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    Session s(dir.path());
    s.options().checkAtOpenBytes = 0;   // as a file too large to be checked whole when it opens
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    const bool range = read.contains(QLatin1String("range"));
    Cursor c(t, range ? 2 : 0);
    t.clearBuffer();
    rec<Child>(t).OTHER = QStringLiteral("OOO");
    if (range) {
        c.setFrom();
        c.setRange(1);
    } else {
        c.setStart();
    }
    std::set<int> seen;
    int n = 0;
    Status st;
    if (read.startsWith(QLatin1String("raw"))) {
        c.setProjection(Projection(t.decl(), {"NO"}));
        st = c.scan([&](const RawRow& r) {
            ++n;
            seen.insert(int(r.integer(0)));
            return true;
        });
    } else {
        while ((st = c.next()) == Status::Ok) {
            ++n;
            seen.insert(rec<Child>(t).NO);
        }
    }
    const int all = 3000;
    if (st == Status::NotFound) {
        QCOMPARE(n, all);
        QCOMPARE(int(seen.size()), all);
        return;
    }
    QCOMPARE(st, Status::Error);
    QVERIFY(msgs->last());
    QCOMPARE(msgs->last()->number, 1);
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("from the Child file")), qPrintable(msgs->last()->text));
    QVERIFY(QFile::exists(damageMarkPath(path)));
    msgs->clear();
    t.clearBuffer();
    rec<Child>(t).NO = 99999;
    QCOMPARE(t.add(), Status::Damaged);
    s.closeAll();
    clearDamage(path, readDamageMark(path));
    ErrorManager::instance().setFatalHandler(nullptr);
}

namespace {
// The child records a cursor gives (their NO), by next() or by a raw read; `part` of `parts`
// (setShare) unless parts is 0.
Status readNumbers(Table& t, int key, int range, const QString& value, bool raw, int part, int parts, QList<int>& out)
{
    Cursor c(t, key);
    if (parts > 0) c.setShare(part, parts);
    t.clearBuffer();
    if (key == 1) rec<Child>(t).PCODE = value;
    if (key == 2) rec<Child>(t).OTHER = value;
    if (range > 0) {
        c.setFrom();
        c.setRange(range);
    } else {
        c.setStart();
    }
    out.clear();
    if (raw) {
        c.setProjection(Projection(t.decl(), {"NO"}));
        return c.scan([&](const RawRow& r) {
            out << int(r.integer(0));
            return true;
        });
    }
    Status st;
    while ((st = c.next()) == Status::Ok) out << rec<Child>(t).NO;
    return st;
}
} // namespace

// A range read in parts: every record of the range once, each part in key order, and the rows
// dealt out in blocks, so that rows added in turn (every fourth one a range's) fill every part.
void TestStore::partsOfARangeGiveEachRowOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("everyPart");   // each part holds some of the rows
    struct Case { const char* name; int key, range; const char* value; bool everyPart; };
    const Case cases[] = {
        {"rows spread", 2, 1, "SSS", true},
        {"every fourth row", 2, 1, "FFF", true},
        {"inside one block", 2, 1, "BBB", false},
        {"empty range", 2, 1, "ZZZ", false},
        {"leading components of a longer key", 1, 1, "p3", true},
        {"whole table", 0, 0, "", true},
    };
    for (const Case& c : cases)
        for (bool raw : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c.name), raw ? QStringLiteral("raw") : QStringLiteral("next"))))
                << c.key << c.range << QString::fromLatin1(c.value) << c.everyPart;
}

void TestStore::partsOfARangeGiveEachRowOnce()
{
    QFETCH(int, key);
    QFETCH(int, range);
    QFETCH(QString, value);
    QFETCH(bool, everyPart);
    const bool raw = QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("raw"));
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    s.options().cursorPage = 64;
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    {
        Transaction tx(t);
        for (int i = 1; i <= 3000; ++i) {
            t.clearBuffer();
            rec<Child>(t).NO = 3001 - i;   // key order against the order of the rows
            rec<Child>(t).PCODE = QStringLiteral("P%1").arg(i % 7);
            rec<Child>(t).OTHER = i >= 300 && i <= 310 ? QStringLiteral("BBB")
                                  : i % 4 == 0         ? QStringLiteral("FFF")
                                  : i % 3 == 0         ? QStringLiteral("SSS")
                                                       : QStringLiteral("x");
            QCOMPARE(t.add(), Status::Ok);
        }
        QVERIFY(tx.commit());
    }
    QList<int> whole;
    QCOMPARE(readNumbers(t, key, range, value, raw, 0, 0, whole), Status::NotFound);
    QCOMPARE(whole.isEmpty(), value == QLatin1String("ZZZ"));
    for (int parts : {1, 3, 4}) {
        QList<int> all;
        int filled = 0;
        for (int part = 0; part < parts; ++part) {
            QList<int> got;
            QCOMPARE(readNumbers(t, key, range, value, raw, part, parts, got), Status::NotFound);
            // In the key's order: each later than the one before it in the whole read.
            qsizetype at = -1;
            for (int no : got) {
                const qsizetype next = whole.indexOf(no, at + 1);
                QVERIFY2(next > at, qPrintable(QStringLiteral("part %1 of %2: %3").arg(part).arg(parts).arg(no)));
                at = next;
            }
            all << got;
            if (!got.isEmpty()) ++filled;
        }
        std::sort(all.begin(), all.end());
        QList<int> expected = whole;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(all, expected);
        if (everyPart) QCOMPARE(filled, parts);
        if (value == QLatin1String("BBB")) QCOMPARE(filled, 1);
    }
    QVERIFY(msgs->messages().empty());

    // The parts' statements still seek the key's index (and the rows are fetched only for the
    // entries that pass the part's test on the row number the entry holds).
    Cursor c(t, key);
    c.setShare(1, 4);
    c.setProjection(Projection(t.decl(), {"AMOUNT"}));
    t.clearBuffer();
    rec<Child>(t).PCODE = value;
    rec<Child>(t).OTHER = value;
    if (range > 0) {
        c.setFrom();
        c.setRange(range);
    } else {
        c.setStart();
    }
    QVERIFY(c.next() == Status::Ok || value == QLatin1String("ZZZ") || value == QLatin1String("BBB"));
    sqlite3* db = t.handle()->db();
    int checked = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st)) {
        const QString sql = QString::fromUtf8(sqlite3_sql(st));
        if (!sql.contains(QLatin1String("rowid >> 8"))) continue;
        sqlite3_stmt* plan = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &plan, nullptr), SQLITE_OK);
        QString detail;
        while (sqlite3_step(plan) == SQLITE_ROW) detail += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + QLatin1Char(';');
        sqlite3_finalize(plan);
        static const QRegularExpression usesKey(QStringLiteral("(SEARCH|SCAN) data USING (COVERING )?INDEX key_"));
        QVERIFY2(detail.contains(usesKey), qPrintable(sql + QLatin1String(": ") + detail));
        QVERIFY2(!detail.contains(QLatin1String("TEMP B-TREE")), qPrintable(sql + QLatin1String(": ") + detail));
        ++checked;
    }
    QVERIFY(checked > 0);
}

// Damage in a range read in parts: each part reads all its rows or fails (message 1 naming the
// file), never ends early with no error; and where the whole range fails, some part fails too.
void TestStore::damageFailsThePartThatMeetsIt_data()
{
    QTest::addColumn<QString>("pattern");
    for (const char* p : {"second half", "every other from a third", "index pages", "data pages", "index keys"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestStore::damageFailsThePartThatMeetsIt()
{
    QFETCH(QString, pattern);
    const int parts = 4;
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    auto writeFile = [&](const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // What each part holds, read from the good file.
    std::vector<QList<int>> expected(parts);
    QVERIFY(writeFile(goodChildFile()));
    {
        Session s(dir.path());
        Table& t = s.table(fx::childDecl());
        QVERIFY(t.open());
        for (int part = 0; part < parts; ++part) {
            QCOMPARE(readNumbers(t, 2, 1, QStringLiteral("OOO"), true, part, parts, expected[size_t(part)]), Status::NotFound);
            QVERIFY(!expected[size_t(part)].isEmpty());
        }
    }
    int damaged = 0;
    QVERIFY(writeFile(damagedChildFile(pattern, &damaged)));
    QVERIFY(damaged > 0);
    for (bool raw : {true, false}) {
        Session s(dir.path());
        s.options().checkAtOpenBytes = 0;   // as a file too large to be checked whole when it opens
        Table& t = s.table(fx::childDecl());
        QVERIFY(t.open());
        QList<int> got;
        const Status whole = readNumbers(t, 2, 1, QStringLiteral("OOO"), raw, 0, 0, got);
        int failed = 0;
        for (int part = 0; part < parts; ++part) {
            msgs->clear();
            const Status st = readNumbers(t, 2, 1, QStringLiteral("OOO"), raw, part, parts, got);
            if (st == Status::NotFound) {
                QCOMPARE(got, expected[size_t(part)]);
                continue;
            }
            QCOMPARE(st, Status::Error);
            ++failed;
            QVERIFY(msgs->last());
            QCOMPARE(msgs->last()->number, 1);
            QVERIFY2(msgs->last()->text.contains(QStringLiteral("from the Child file")), qPrintable(msgs->last()->text));
        }
        if (whole == Status::Error) QVERIFY(failed > 0);
        else QCOMPARE(whole, Status::NotFound);
        s.closeAll();
        clearDamage(path, readDamageMark(path));
    }
    ErrorManager::instance().setFatalHandler(nullptr);
}

namespace {
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One kind of write; a change or delete on the first record (read first).
Status writeInto(Table& t, const QString& write)
{
    if (write == QLatin1String("add")) {
        t.clearBuffer();
        rec<Child>(t).NO = 99999;
        return t.add();
    }
    if (write == QLatin1String("numbering")) {
        t.clearBuffer();
        return t.addNumbered();
    }
    if (t.fetch(1) != Status::Ok) return Status::NotFound;
    if (write == QLatin1String("put")) {
        rec<Child>(t).OTHER = QStringLiteral("NEW");
        return t.put();
    }
    return t.erase();
}
} // namespace

// Once a read of a file has failed in this program, nothing more is written into it (by any
// context of the program), whatever the write: the operator is told the file must be repaired.
// Once it opens clean again (repaired, or here its good copy put back), it takes writes again.
void TestStore::aFileKnownDamagedTakesNoWrites_data()
{
    QTest::addColumn<QString>("write");
    for (const char* w : {"add", "put", "erase", "numbering"}) QTest::newRow(w) << QString::fromLatin1(w);
}

void TestStore::aFileKnownDamagedTakesNoWrites()
{
    QFETCH(QString, write);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 3000);
    const QByteArray good = fileBytes(path);
    garblePages(path);
    const QByteArray damaged = fileBytes(path);
    // Too large to be checked whole when they open: the damage is met while reading.
    Session reader(dir.path());
    reader.options().checkAtOpenBytes = 0;
    Session writer(dir.path());
    writer.options().checkAtOpenBytes = 0;
    Table& w = writer.table(fx::childDecl());
    QVERIFY(w.open());
    Table& r = reader.table(fx::childDecl());
    QVERIFY(r.open());
    {
        Cursor c(r, 2);
        c.setStart();
        Status st;
        while ((st = c.next()) == Status::Ok) {
        }
        QCOMPARE(st, Status::Error);
        QCOMPARE(msgs->last()->number, 1);
    }
    msgs->clear();
    QCOMPARE(writeInto(w, write), Status::Damaged);
    QCOMPARE(msgs->messages().size(), size_t(1));
    QVERIFY2(msgs->last()->text.contains(QDir::toNativeSeparators(path)), qPrintable(msgs->last()->text));
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("je oštećena i mora se popraviti")), qPrintable(msgs->last()->text));
    // A context that opens the file afresh is refused as well: the damage is the file's.
    Session later(dir.path());
    later.options().checkAtOpenBytes = 0;
    QVERIFY(later.table(fx::childDecl()).open());
    QCOMPARE(writeInto(later.table(fx::childDecl()), write), Status::Damaged);
    reader.closeAll();
    writer.closeAll();
    later.closeAll();
    QCOMPARE(fileBytes(path), damaged);

    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(good), good.size());
    }
    msgs->clear();
    Session repaired(dir.path());
    repaired.options().checkAtOpenBytes = 0;
    QVERIFY(repaired.table(fx::childDecl()).open());
    QCOMPARE(writeInto(repaired.table(fx::childDecl()), write), Status::Ok);
    QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
}

// Another program may meet damage while this one checks the file whole: a clean check removes the
// mark only when it is still the one that stood when the check began, never one written since.
void TestStore::aCleanCheckRemovesOnlyTheMarkItSaw_data()
{
    QTest::addColumn<bool>("markBefore");     // a mark stood when the check began
    QTest::addColumn<bool>("metMeanwhile");   // another program met damage while it ran
    QTest::addColumn<bool>("markAfter");
    QTest::newRow("the mark it saw goes") << true << false << false;
    QTest::newRow("a mark rewritten meanwhile stays") << true << true << true;
    QTest::newRow("a mark made meanwhile stays") << false << true << true;
    QTest::newRow("no mark, none made") << false << false << false;
}

void TestStore::aCleanCheckRemovesOnlyTheMarkItSaw()
{
    QFETCH(bool, markBefore);
    QFETCH(bool, metMeanwhile);
    QFETCH(bool, markAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    QCOMPARE(damageMarkPath(path), path + QStringLiteral(".damaged"));
    if (markBefore) noteDamage(path, QStringLiteral("first meeting"));
    const QByteArray seen = readDamageMark(path);
    QCOMPARE(seen.isEmpty(), !markBefore);
    if (metMeanwhile) noteDamage(path, QStringLiteral("second meeting"));
    clearDamage(path, seen);
    QCOMPARE(QFile::exists(damageMarkPath(path)), markAfter);
    QCOMPARE(damageKnown(path), markAfter);
    if (markAfter) QVERIFY(readDamageMark(path).contains("second meeting"));
    // Nothing else is left beside the file: no half-written mark, no mark taken aside.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), markAfter ? 1 : 0);
    clearDamage(path, readDamageMark(path));
}

namespace {
struct Dated {
    int32_t DATUM = 0;
    int32_t VREME = 0;
    QString NAZIV;
    QString START;
};
} // namespace

void TestStore::badValuesAreRefusedNamingTheField_data()
{
    QTest::addColumn<int>("datum");
    QTest::addColumn<int>("vreme");
    QTest::addColumn<QString>("naziv");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("message");   // empty: stored
    const QString ok;
    QTest::newRow("no date, midnight") << 0 << 0 << "x" << "" << ok;
    QTest::newRow("last day, last hundredth") << 2994626 << 8639999 << "x" << "" << ok;
    QTest::newRow("day -1") << -1 << 0 << "x" << ""
                            << "Datum -1 u polju DAT:DATUM je van dozvoljenog opsega (0 za prazan datum, od 1 do 2994626).";
    QTest::newRow("day 3,000,000") << 3000000 << 0 << "x" << ""
                                   << "Datum 3000000 u polju DAT:DATUM je van dozvoljenog opsega (0 za prazan datum, od 1 do 2994626).";
    QTest::newRow("time of a whole day") << 81453 << 8640000 << "x" << ""
                                         << "Vreme 8640000 u polju DAT:VREME je van dozvoljenog opsega (od 0 do 8639999 stotinki sekunde).";
    QTest::newRow("negative time") << 81453 << -5 << "x" << ""
                                   << "Vreme -5 u polju DAT:VREME je van dozvoljenog opsega (od 0 do 8639999 stotinki sekunde).";
    QTest::newRow("NUL in a text") << 0 << 0 << QString(QStringLiteral("ab") + QChar(0) + QStringLiteral("c")) << ""
                                   << "Polje DAT:NAZIV sadrži kontrolni znak U+0000 koji se ne može upisati.";
    QTest::newRow("tab in a text") << 0 << 0 << "a\tb" << ""
                                   << "Polje DAT:NAZIV sadrži kontrolni znak U+0009 koji se ne može upisati.";
    QTest::newRow("letter outside the set") << 0 << 0 << QStringLiteral("Жито") << ""
                                            << QStringLiteral("Polje DAT:NAZIV sadrži znak „Ж“ (U+0416) koji se ne može upisati.");
    QTest::newRow("character beyond 16 bits") << 0 << 0 << QStringLiteral("a\U0001F33D") << ""
                                              << QStringLiteral("Polje DAT:NAZIV sadrži znak „\U0001F33D“ (U+1F33D) koji se ne može upisati.");
    QTest::newRow("start character STX") << 0 << 0 << "x" << "\x02" << ok;
    QTest::newRow("NUL as start character") << 0 << 0 << "x" << QString(QChar(0))
                                            << "Polje DAT:START sadrži kontrolni znak U+0000 koji se ne može upisati.";
}

void TestStore::badValuesAreRefusedNamingTheField()
{
    QFETCH(int, datum);
    QFETCH(int, vreme);
    QFETCH(QString, naziv);
    QFETCH(QString, start);
    QFETCH(QString, message);
    auto decl = TableBuilder<Dated>("Dated", "DAT", "DATED")
                    .date("DATUM", &Dated::DATUM)
                    .time("VREME", &Dated::VREME)
                    .string("NAZIV", &Dated::NAZIV, 10)
                    .cstring("START", &Dated::START, 2)
                    .controlChars()
                    .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
                    .build();
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(decl);
    QVERIFY(t.open());
    auto& r = rec<Dated>(t);
    r.DATUM = datum;
    r.VREME = vreme;
    r.NAZIV = naziv;
    r.START = start;
    const Status added = t.add();
    QCOMPARE(added, message.isEmpty() ? Status::Ok : Status::Invalid);
    QCOMPARE(t.records(), message.isEmpty() ? 1 : 0);
    if (!message.isEmpty()) {
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->text, message);
        return;
    }
    // Written back the same way: a change is checked as an add is.
    r.DATUM = -1;
    QCOMPARE(t.put(), Status::Invalid);
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(r.DATUM, datum);
    QCOMPARE(r.START, start);
}

// Numbering inside the caller's transaction takes the last number plus one without asking the
// file each time, and still sees what the same transaction deleted or renumbered.
void TestStore::numberingInsideOneTransaction()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    auto next = [&] {
        t.clearBuffer();
        return t.addNumbered() == Status::Ok ? rec<Child>(t).NO : -1;
    };
    QCOMPARE(next(), 1);
    {
        Transaction tx(t);
        QVERIFY(tx.started());
        QCOMPARE(next(), 2);
        QCOMPARE(next(), 3);
        QCOMPARE(t.erase(), Status::Ok);
        QCOMPARE(next(), 3);
        rec<Child>(t).NO = 40;
        QCOMPARE(t.put(), Status::Ok);
        QCOMPARE(next(), 41);
        QVERIFY(tx.commit());
    }
    // Another workstation adds between two transactions of ours.
    Session other(dir.path());
    Table& o = other.table(fx::childDecl());
    QVERIFY(o.open());
    {
        Transaction tx(t);
        QCOMPARE(next(), 42);
        tx.commit();
    }
    o.clearBuffer();
    QCOMPARE(o.addNumbered(), Status::Ok);
    QCOMPARE(rec<Child>(o).NO, 43);
    {
        Transaction tx(t);
        QCOMPARE(next(), 44);
        QCOMPARE(next(), 45);
        tx.rollback();
    }
    QCOMPARE(next(), 44);
    QVERIFY(msgs->messages().empty());
}

// A working folder that cannot be written (here a file system mounted read-only): the open says
// so once, and a write is refused at once, not tried again.
void TestStore::readOnlyFolderIsSaidOnceAtOpen()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    auto mount = [](const QStringList& args) { return QProcess::execute(QStringLiteral("mount"), args) == 0; };
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), folder}))
        QSKIP("a file system cannot be mounted here");
    struct Unmount {
        QString f;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {f}); }
    } unmount{folder};
    ScopedRecorder msgs;
    {
        Session s(folder);
        Table& t = s.table(fx::childDecl());
        QVERIFY(t.open());
        QCOMPARE(t.addNumbered(), Status::Ok);
    }
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}));
    msgs->clear();
    Session s(folder);
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    QVERIFY(t.readOnly());
    QCOMPARE(msgs->messages().size(), size_t(1));
    QCOMPARE(msgs->last()->text, QStringLiteral("Could not get write access to Child so trying read-only."));
    t.clearBuffer();
    QCOMPARE(t.addNumbered(), Status::ReadOnly);
    QCOMPARE(t.records(), 1);
    rec<Child>(t).NO = 1;
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(t.erase(), Status::ReadOnly);
    QCOMPARE(t.records(), 1);
}

void TestStore::tableFileThatIsAFolder()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("PARENT.TPS")));
    Session s(dir.path());
    QVERIFY(!s.table(fx::parentDecl()).open());
    QCOMPARE(msgs->messages().size(), size_t(1));
    QCOMPARE(msgs->last()->number, 29);
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("PARENT.TPS is a folder, not a table file")), qPrintable(msgs->last()->text));
    ErrorManager::instance().setFatalHandler(nullptr);
}

// A write that did not finish left its journal, and the folder cannot be written now: the file is
// not another layout; the message says what stands in the way.
namespace {
// A table of 500 parents (made when `fill`), and beside it (in `copy`) the file and journal that a
// writer killed in the middle of its transaction leaves: its changes have reached the file, the
// journal holds what the file held before.
void leaveUnfinishedChange(const QString& folder, const QString& copy, bool fill = true)
{
    if (fill) {
        Session s(folder);
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        Transaction tx(t);
        for (int i = 0; i < 500; ++i) QCOMPARE(addParent(t, QStringLiteral("C%1").arg(i), QStringLiteral("Naziv %1").arg(i)), Status::Ok);
        QVERIFY(tx.commit());
    }
    const QString source = QDir(folder).filePath(QStringLiteral("PARENT.TPS"));
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open(source.toUtf8().constData(), &writer), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE data SET NAME = 'promenjeno ' || NAME;", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    for (const QString& suffix : {QString(), QStringLiteral("-journal")}) {
        QFile::remove(copy + suffix);
        QVERIFY(QFile::copy(source + suffix, copy + suffix));
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

QStringList readNames(Table& t)
{
    Cursor c(t, 0);
    c.setStart();
    QStringList out;
    while (c.next() == Status::Ok) out << rec<Parent>(t).NAME;
    return out;
}
} // namespace

// A session that only reads (a worker's totals) meets the journal of a change another program
// left unfinished, at its open or in the middle of its reads: it undoes the change as any writer
// would and reads the file as it was before, with no message and nothing marked.
void TestStore::aReaderUndoesAnotherProgramsUnfinishedChange()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("w"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("PARENT.TPS"));
    leaveUnfinishedChange(dir.path(), file);
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    Session s(folder);
    s.options().readOnly = true;
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QStringList names = readNames(t);
    QCOMPARE(names.size(), 500);
    QCOMPARE(names.filter(QStringLiteral("promenjeno")).size(), 0);
    QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
    // Left while the session is open, between two of its reads.
    t.close();
    leaveUnfinishedChange(dir.path(), file, false);
    QVERIFY(t.open());
    names = readNames(t);
    QCOMPARE(names.size(), 500);
    QCOMPARE(names.filter(QStringLiteral("promenjeno")).size(), 0);
    QCOMPARE(t.readOnly(), true);
    QVERIFY2(msgs->messages().empty(), qPrintable(msgs->last() ? msgs->last()->text : QString()));
    QVERIFY(!damageKnown(file));
    ErrorManager::instance().setFatalHandler(nullptr);
}

// Another program writes and rolls back again and again (its journal comes and goes) while a
// session that only reads reads the file: each read waits for the write or goes on past it, and
// none fails.
void TestStore::aReaderGoesOnWhileAnotherProgramRollsBack()
{
    QTemporaryDir dir;
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        Transaction tx(t);
        for (int i = 0; i < 500; ++i) QCOMPARE(addParent(t, QStringLiteral("C%1").arg(i), QStringLiteral("Naziv %1").arg(i)), Status::Ok);
        QVERIFY(tx.commit());
    }
    const QByteArray file = dir.filePath(QStringLiteral("PARENT.TPS")).toUtf8();
    const pid_t writer = ::fork();
    if (writer == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.constData(), &db);
        sqlite3_busy_timeout(db, 5000);
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 3000)
            sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE data SET NAME = 'x' || NAME WHERE rowid = 1; ROLLBACK;", nullptr, nullptr, nullptr);
        ::_exit(0);
    }
    QVERIFY(writer > 0);
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    int reads = 0, bad = 0;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 2500) {
        Session s(dir.path());
        s.options().readOnly = true;
        Table& t = s.table(fx::parentDecl());
        if (!t.open()) {
            ++bad;
            continue;
        }
        const QStringList names = readNames(t);
        if (names.size() != 500 || !names.filter(QRegularExpression(QStringLiteral("^x"))).isEmpty()) ++bad;
        ++reads;
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    ErrorManager::instance().setFatalHandler(nullptr);
    QVERIFY(reads > 20);
    QCOMPARE(bad, 0);
    QVERIFY2(msgs->messages().empty(), qPrintable(msgs->last() ? msgs->last()->text : QString()));
}

// A pass over a range read in pages while another program moves the range's first record to its
// end (a copy under a new number, the old one deleted, one transaction) between two pages: the
// moved record would be read twice. The pass reads again, and gives the exact sum, or says after
// a few attempts that the figures changed while they were read.
void TestStore::aPassReadsOneMoment_data()
{
    QTest::addColumn<int>("moves");   // how many passes meet a move; -1: every one
    QTest::addColumn<bool>("exact");
    QTest::newRow("no other program") << 0 << true;
    QTest::newRow("a move in the first pass") << 1 << true;
    QTest::newRow("moves in two passes") << 2 << true;
    QTest::newRow("a move in every pass") << -1 << false;
}

void TestStore::aPassReadsOneMoment()
{
    QFETCH(int, moves);
    QFETCH(bool, exact);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    double whole = 0;
    {
        Transaction tx(t);
        for (int i = 1; i <= 1000; ++i) {
            t.clearBuffer();
            rec<Child>(t).NO = i;
            rec<Child>(t).OTHER = i % 3 ? QStringLiteral("SSS") : QStringLiteral("x");
            rec<Child>(t).AMOUNT = i;
            if (i % 3) whole += i;
            QCOMPARE(t.add(), Status::Ok);
        }
        QVERIFY(tx.commit());
    }
    // The other program: a session of its own.
    Session other(dir.path());
    Table& o = other.table(fx::childDecl());
    QVERIFY(o.open());
    int moved = 0, passes = 0, movedIn = 0;
    bool moving = false;
    // After the first page of a pass.
    setBetweenPages([&](Table& read) {
        if (moving || &read != &t || movedIn == passes || (moves >= 0 && moved >= moves)) return;
        movedIn = passes;
        moving = true;
        Transaction tx(o);
        Cursor c(o, 2);
        o.clearBuffer();
        rec<Child>(o).OTHER = QStringLiteral("SSS");
        c.setFrom();
        c.setRange(1);
        if (c.next() == Status::Ok) {
            const int64_t old = o.position();
            rec<Child>(o).NO = 100000 + ++moved;
            if (o.add() == Status::Ok && o.fetch(old) == Status::Ok && o.erase() == Status::Ok) tx.commit();
        }
        moving = false;
    });
    struct Unhook {
        ~Unhook() { setBetweenPages(nullptr); }
    } unhook;
    double sum = 0;
    const Status st = readOneMoment({&t}, [&] {
        ++passes;
        sum = 0;
        Cursor c(t, 2);
        c.setPageRows(100);
        c.setProjection(Projection(t.decl(), {"AMOUNT"}));
        t.clearBuffer();
        rec<Child>(t).OTHER = QStringLiteral("SSS");
        c.setFrom();
        c.setRange(1);
        const Status read = c.scan([&](const RawRow& r) {
            sum += r.real(0);
            return true;
        });
        return read == Status::NotFound ? Status::Ok : read;
    });
    if (moves >= 0) QCOMPARE(moved, moves);
    if (exact) {
        QCOMPARE(st, Status::Ok);
        QCOMPARE(sum, whole);
        QCOMPARE(passes, moves + 1);
        QVERIFY(msgs->messages().empty());
    } else {
        QCOMPARE(st, Status::Changed);
        QCOMPARE(int(msgs->messages().size()), 1);
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("menjali su se dok su čitani")) &&
                     msgs->last()->text.contains(QStringLiteral("datoteci Child ")),
                 qPrintable(msgs->last()->text));
    }
}

void TestStore::hotJournalInAReadOnlyFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    auto mount = [](const QStringList& args) { return QProcess::execute(QStringLiteral("mount"), args) == 0; };
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), folder}))
        QSKIP("a file system cannot be mounted here");
    struct Unmount {
        QString f;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {f}); }
    } unmount{folder};
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        Transaction tx(t);
        for (int i = 0; i < 500; ++i) QCOMPARE(addParent(t, QStringLiteral("C%1").arg(i), QStringLiteral("Naziv %1").arg(i)), Status::Ok);
        QVERIFY(tx.commit());
    }
    // A writer in the middle of a transaction whose changes have reached the file: a copy of the
    // file and its journal taken now is what a crash leaves.
    const QString source = dir.filePath(QStringLiteral("PARENT.TPS"));
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open(source.toUtf8().constData(), &writer), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE data SET NAME = 'promenjeno ' || NAME;", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    QVERIFY(QFile::exists(source + QStringLiteral("-journal")));
    QVERIFY(QFile::copy(source, folder + QStringLiteral("/PARENT.TPS")));
    QVERIFY(QFile::copy(source + QStringLiteral("-journal"), folder + QStringLiteral("/PARENT.TPS-journal")));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}));
    // Not this workstation's to undo, and no reason to end the program: it says what stands in the
    // way, and the window that wanted the file shows nothing of it.
    Session s(folder);
    QVERIFY(!s.table(fx::parentDecl()).open());
    QCOMPARE(msgs->messages().size(), size_t(1));
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("je izmena u toku koju je započeo drugi program (nedovršen upis, "
                                                        "PARENT.TPS-journal)")) &&
                 msgs->last()->text.contains(QStringLiteral("radna stanica koja sme da upisuje")),
             qPrintable(msgs->last()->text));
    QVERIFY(!msgs->has(26) && !msgs->has(29));
    ErrorManager::instance().setFatalHandler(nullptr);
}

// The same as another login meets it: a workstation whose user may read the folder and its files
// but not write them opens a file another program left in the middle of a change. It says so and
// the program goes on; the change stays for a workstation that may write to finish.
void TestStore::hotJournalMetByAUserWhoMayNotWrite()
{
    if (::geteuid() != 0) QSKIP("needs to start a process as another user");
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    for (QString p = QFileInfo(dir.path()).absolutePath(); p != QLatin1String("/"); p = QFileInfo(p).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) QSKIP("the temporary folder is private");
    }
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    {
        Session s(dir.path());
        Table& t = s.table(fx::parentDecl());
        QVERIFY(t.open());
        Transaction tx(t);
        for (int i = 0; i < 500; ++i) QCOMPARE(addParent(t, QStringLiteral("C%1").arg(i), QStringLiteral("Naziv %1").arg(i)), Status::Ok);
        QVERIFY(tx.commit());
    }
    const QString source = dir.filePath(QStringLiteral("PARENT.TPS"));
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open(source.toUtf8().constData(), &writer), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE data SET NAME = 'promenjeno ' || NAME;", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    QVERIFY(QFile::copy(source, shared + QStringLiteral("/PARENT.TPS")));
    QVERIFY(QFile::copy(source + QStringLiteral("-journal"), shared + QStringLiteral("/PARENT.TPS-journal")));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    for (const QString& f : QDir(shared).entryList(QDir::Files))
        ::chmod(QFile::encodeName(shared + QLatin1Char('/') + f).constData(), 0644);
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
        auto rec = std::make_shared<RecorderSink>();
        ErrorManager::instance().setSink(rec);
        ErrorManager::instance().setFatalHandler([](const ShownMessage&) { ::_exit(29); });
        Session s(shared);
        if (s.table(fx::parentDecl()).open()) ::_exit(1);
        if (rec->messages().size() != 1) ::_exit(2);
        if (!rec->messages().front().text.contains(QStringLiteral("izmena u toku"))) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The change is still there for a workstation that may write: it undoes it.
    QVERIFY(QFile::exists(shared + QStringLiteral("/PARENT.TPS-journal")));
    ScopedRecorder msgs;
    Session s(shared);
    Table& t = s.table(fx::parentDecl());
    QVERIFY(t.open());
    QVERIFY(msgs->messages().empty());
    QCOMPARE(t.records(), 500);
    rec<Parent>(t).CODE = QStringLiteral("C7");
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(rec<Parent>(t).NAME, QStringLiteral("Naziv 7"));
}

namespace {
// The pages of one b-tree of the file (the rows' "data" or a key's index), by SQLite's own count.
std::vector<int> pagesOf(const QString& path, const QString& tree, const char* type)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::vector<int> pages;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY pageno", -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray t = tree.toUtf8();
        sqlite3_bind_text(st, 1, t.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, type, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return pages;
}

// Random bytes over one page, past its header: its cells can no longer be found.
void garblePage(const QString& path, int page)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(qint64(page - 1) * 4096 + 8));
    QByteArray junk(2000, '\0');
    QRandomGenerator rng(7);
    for (char& c : junk) c = char(rng.bounded(256));
    f.write(junk);
}

// Another program (the sqlite3 shell) that holds the file's write lock until it is stopped.
struct WriteHolder {
    QProcess shell;
    bool start(const QString& path, const QByteArray& begin = "BEGIN IMMEDIATE")
    {
        shell.start(QStringLiteral("sqlite3"), {path});
        if (!shell.waitForStarted(5000)) return false;
        shell.write(begin + ";\n.print held\n");
        while (!shell.readAllStandardOutput().contains("held"))
            if (!shell.waitForReadyRead(5000)) return false;
        return true;
    }
    ~WriteHolder()
    {
        shell.closeWriteChannel();
        shell.waitForFinished(5000);
    }
};
} // namespace

// Keys that are missing, that contradict their rows, or whose own pages are damaged are made again
// from the rows when the file opens, whether or not a mark stood: the operator is told (33), the
// file is checked whole and goes on clean and unmarked, no row lost. A rebuild that cannot be done
// says why (32: the key whose rows repeat a number it admits once, another program writing) and
// leaves the file as it was; damage to the rows' pages is never "mended" by a rebuild.
void TestStore::keysThatContradictTheRowsAreRebuiltAtOpen_data()
{
    QTest::addColumn<QString>("damage");     // rows:<sql behind the keys>, drop:<index>, page:<tree>, rowpages
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QList<int>>("said");
    QTest::addColumn<QString>("reason");     // in message 32
    const QString none;
    QTest::newRow("an entry differs from its row, marked") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << true << QList<int>{33} << none;
    QTest::newRow("an entry differs from its row, no mark") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << false << QList<int>{33} << none;
    QTest::newRow("a text key differs from its row, no mark")
        << "rows:UPDATE data SET fold_OTHER = x'5A5A' WHERE NO = 7" << false << QList<int>{33} << none;
    QTest::newRow("two rows under one unique number, marked")
        << "rows:UPDATE data SET NO = 151 WHERE NO = 150" << true << QList<int>{33, 32} << "CHI:ByNo";
    QTest::newRow("two rows under one unique number, no mark")
        << "rows:UPDATE data SET NO = 151 WHERE NO = 150" << false << QList<int>{33, 32} << "CHI:ByNo";
    QTest::newRow("a unique key dropped") << "drop:key_BYNO" << false << QList<int>{33} << none;
    QTest::newRow("a key dropped, marked") << "drop:key_BYOTHER" << true << QList<int>{33} << none;
    QTest::newRow("a unique key dropped, rows repeat its number")
        << "drop:key_BYNO;UPDATE data SET NO = 151 WHERE NO = 150" << false << QList<int>{33, 32} << "CHI:ByNo";
    QTest::newRow("a unique key made without its rule") << "drop:key_BYNO;CREATE INDEX key_BYNO ON data(NO)" << false << QList<int>{33} << none;
    QTest::newRow("garbage in a key's leaf page") << "leaf:key_BYOTHER" << false << QList<int>{33} << none;
    QTest::newRow("garbage in a key's interior page, marked") << "internal:key_BYPARENT" << true << QList<int>{33} << none;
    QTest::newRow("garbage in the numbers' key") << "leaf:key_BYNO" << false << QList<int>{33} << none;
    QTest::newRow("garbage in a page of rows") << "leaf:data" << false << QList<int>{29} << none;
    QTest::newRow("rows changed and pages of rows damaged")
        << "rows:UPDATE data SET NO = 5000 WHERE NO = 150;garble" << true << QList<int>{29} << none;
}

void TestStore::keysThatContradictTheRowsAreRebuiltAtOpen()
{
    QFETCH(QString, damage);
    QFETCH(bool, marked);
    QFETCH(QList<int>, said);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 3000);
    for (const QString& step : damage.split(QLatin1Char(';'))) {
        if (step.startsWith(QStringLiteral("rows:"))) {
            changeRowsBehindTheKeys(path, step.mid(5).toUtf8().constData());
        } else if (step.startsWith(QStringLiteral("drop:"))) {
            rawExec(path, ("DROP INDEX " + step.mid(5)).toUtf8().constData());
        } else if (step == QLatin1String("garble")) {
            garblePages(path);
        } else if (step.startsWith(QStringLiteral("leaf:")) || step.startsWith(QStringLiteral("internal:"))) {
            const QString type = step.section(QLatin1Char(':'), 0, 0);
            const std::vector<int> pages = pagesOf(path, step.section(QLatin1Char(':'), 1), type.toLatin1().constData());
            if (pages.empty()) QSKIP("SQLite's page statistics (dbstat) are not there");
            garblePage(path, pages[pages.size() / 2]);
        } else {
            rawExec(path, step.toUtf8().constData());
        }
    }
    if (marked) noteDamage(path, QStringLiteral("the key CHI:ByNo is damaged"));
    const QByteArray before = fileBytes(path);
    msgs->clear();
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    const bool rebuilt = said == QList<int>{33};
    const bool opened = t.open();
    QCOMPARE(opened, rebuilt);
    const std::vector<int> numbers = msgs->numbers();
    QCOMPARE(QList<int>(numbers.begin(), numbers.end()), said);
    if (said.contains(33)) QCOMPARE(msgs->messages().front().text, QStringLiteral("Child key file is invalid. Key must be rebuilt."));
    if (said.contains(32))
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("repairing key for Child")) && msgs->last()->text.contains(reason) &&
                     msgs->last()->text.contains(QStringLiteral("UNIQUE")),
                 qPrintable(msgs->last()->text));
    if (!rebuilt) {
        QCOMPARE(fileBytes(path), before);   // nothing half-rebuilt is left
        // A missing key alone is no damage; keys that contradict their rows are.
        QCOMPARE(damageKnown(path), marked || !damage.startsWith(QStringLiteral("drop:")));
        clearDamage(path, readDamageMark(path));
        ErrorManager::instance().setFatalHandler(nullptr);
        return;
    }
    QCOMPARE(damageKnown(path), false);
    QCOMPARE(QFile::exists(damageMarkPath(path)), false);
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("CHILD.TPS")});
    // No row lost, and each is found by every key as stored.
    QCOMPARE(t.records(), 3000);
    QCOMPARE(readCount(t, 1), 3000);
    QCOMPARE(readCount(t, 2), 3000);
    const int renumbered = damage.contains(QStringLiteral("NO = 5000")) ? 5000 : 150;
    t.clearBuffer();
    rec<Child>(t).NO = renumbered;
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(rec<Child>(t).OTHER, QStringLiteral("O9"));   // record 150, found by its number as stored
    if (renumbered != 150) {
        rec<Child>(t).NO = 150;
        QCOMPARE(t.get(0), Status::NotFound);
    }
    // The unique key holds again: a number stored once is refused a second time.
    t.clearBuffer();
    rec<Child>(t).NO = 7;
    QCOMPARE(t.add(), Status::Duplicate);
    t.clearBuffer();
    QCOMPARE(t.addNumbered(), Status::Ok);
    QCOMPARE(rec<Child>(t).NO, renumbered == 5000 ? 5001 : 3001);
    QCOMPARE(t.records(), 3001);
    QCOMPARE(msgs->numbers(), (std::vector<int>{33, 15}));
    ErrorManager::instance().setFatalHandler(nullptr);
}

// The open a window makes on the GUI thread makes no key: where its whole check finds keys to make
// (however they came to be wrong, with or without a mark), it leaves the file as it was, says and
// marks nothing, and answers LongWork; the worker's open (prepareOpen) then makes them or says why
// not, and the window's next open finds the file clean. A clean file, and rows that are damaged,
// open (or fail) at once as any open.
void TestStore::aWindowsOpenHandsKeysToMakeToAWorker_data()
{
    QTest::addColumn<QString>("damage");     // rows:<sql behind the keys>, drop:<index>, leaf:<tree>, rowpages
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("large");         // too large to be checked at every open
    QTest::addColumn<int>("first");          // what openOrHandOver() answers (Table::OpenResult)
    QTest::addColumn<QList<int>>("said");    // by the worker's open, or by the first one when it ends there
    using R = Table::OpenResult;
    QTest::newRow("clean") << "" << false << false << int(R::Opened) << QList<int>{};
    QTest::newRow("an entry differs from its row") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << false << false << int(R::LongWork)
                                                   << QList<int>{33};
    QTest::newRow("an entry differs from its row, marked") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << true << false
                                                           << int(R::LongWork) << QList<int>{33};
    QTest::newRow("a key dropped since the window looked") << "drop:key_BYOTHER" << false << false << int(R::LongWork) << QList<int>{33};
    QTest::newRow("garbage in a key's page") << "leaf:key_BYOTHER" << false << false << int(R::LongWork) << QList<int>{33};
    QTest::newRow("two rows under one unique number") << "rows:UPDATE data SET NO = 151 WHERE NO = 150" << false << false << int(R::LongWork)
                                                      << QList<int>{33, 32};
    QTest::newRow("large, marked after the window looked") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << true << true
                                                           << int(R::LongWork) << QList<int>{33};
    QTest::newRow("large, marked, clean") << "" << true << true << int(R::LongWork) << QList<int>{};
    QTest::newRow("large, keys wrong, no mark: not looked for") << "rows:UPDATE data SET NO = 5000 WHERE NO = 150" << false << true
                                                                << int(R::Opened) << QList<int>{};
    QTest::newRow("garbage in a page of rows") << "leaf:data" << false << false << int(R::Failed) << QList<int>{29};
}

void TestStore::aWindowsOpenHandsKeysToMakeToAWorker()
{
    QFETCH(QString, damage);
    QFETCH(bool, marked);
    QFETCH(bool, large);
    QFETCH(int, first);
    QFETCH(QList<int>, said);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    struct Unset {
        ~Unset() { ErrorManager::instance().setFatalHandler(nullptr); }
    } unset;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 3000);
    if (damage.startsWith(QStringLiteral("rows:"))) {
        changeRowsBehindTheKeys(path, damage.mid(5).toUtf8().constData());
    } else if (damage.startsWith(QStringLiteral("drop:"))) {
        rawExec(path, ("DROP INDEX " + damage.mid(5)).toUtf8().constData());
    } else if (damage.startsWith(QStringLiteral("leaf:"))) {
        const std::vector<int> pages = pagesOf(path, damage.mid(5), "leaf");
        if (pages.empty()) QSKIP("SQLite's page statistics (dbstat) are not there");
        garblePage(path, pages[pages.size() / 2]);
    }
    if (marked) noteDamage(path, QStringLiteral("the key CHI:ByNo is damaged"));
    const QByteArray mark = readDamageMark(path);
    const QByteArray before = fileBytes(path);
    msgs->clear();
    Session s(dir.path());
    if (large) s.options().checkAtOpenBytes = 1;
    Table& t = s.table(fx::childDecl());
    const Table::OpenResult r = t.openOrHandOver();
    QCOMPARE(int(r), first);
    if (r != Table::OpenResult::LongWork) {
        const std::vector<int> numbers = msgs->numbers();
        QCOMPARE(QList<int>(numbers.begin(), numbers.end()), said);
        QCOMPARE(t.isOpen(), r == Table::OpenResult::Opened);
        clearDamage(path, readDamageMark(path));
        return;
    }
    // Nothing made, said or marked, and the file not held.
    QVERIFY(!t.isOpen());
    QVERIFY(msgs->messages().empty());
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(readDamageMark(path), mark);
    QVERIFY(!QFile::exists(rebuildNotePath(path)));

    LongWork work;
    const bool made = prepareOpen(dir.path(), nullptr, s.options(), fx::childDecl(), &work);
    const std::vector<int> numbers = msgs->numbers();
    QCOMPARE(QList<int>(numbers.begin(), numbers.end()), said);
    QCOMPARE(made, !said.contains(32));
    if (!made) {
        QCOMPARE(fileBytes(path), before);
        clearDamage(path, readDamageMark(path));
        return;
    }
    msgs->clear();
    QCOMPARE(t.openOrHandOver(), Table::OpenResult::Opened);
    QVERIFY(msgs->messages().empty());
    QVERIFY(!damageKnown(path));
    rec<Child>(t).NO = damage.contains(QStringLiteral("5000")) ? 5000 : 150;
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    QCOMPARE(t.records(), 3000);
    QCOMPARE(readCount(t, 2), 3000);
}

// A rebuild that another program keeps waiting (it holds a write for longer than an open waits)
// is no damage: the open says that the keys could not be made now and why (32: another program is
// writing), never that the file is damaged (29); nothing changed, and the mark (keys that
// contradict their rows are damage) stays. Once the other program is done, the next open makes them.
void TestStore::aRebuildKeptWaitingSaysWhy()
{
    QTemporaryDir dir;
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 400);
    changeRowsBehindTheKeys(path, "UPDATE data SET NO = 5000 WHERE NO = 150");
    const QByteArray before = fileBytes(path);
    {
        WriteHolder other;
        if (!other.start(path)) QSKIP("the sqlite3 shell cannot be run here");
        Session s(dir.path());
        s.options().openWaitMs = 300;
        QVERIFY(!s.table(fx::childDecl()).open());
        QCOMPARE(msgs->numbers(), (std::vector<int>{33, 32}));
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("drugi program upisuje datoteku")), qPrintable(msgs->last()->text));
        QVERIFY(damageKnown(path));
    }
    QCOMPARE(fileBytes(path), before);
    msgs->clear();
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    QCOMPARE(msgs->numbers(), std::vector<int>{33});
    QVERIFY(!damageKnown(path));
    rec<Child>(t).NO = 5000;
    QCOMPARE(t.get(0), Status::Ok);
    ErrorManager::instance().setFatalHandler(nullptr);
}

// The note a rebuild leaves for the other programs is made as every file in the shared folder:
// a link that another login put at its name is not followed (the file it leads to, the user's
// own, would be overwritten) nor read from, and a FIFO there holds up neither the rebuild nor
// another program's open that reads the note. The rebuild goes on without its note, and what was
// planted is left alone.
void TestStore::theRebuildsNoteFollowsNoLink_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a link to the user's own file") << false;
    QTest::newRow("a FIFO") << true;
}

void TestStore::theRebuildsNoteFollowsNoLink()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 400);
    changeRowsBehindTheKeys(path, "UPDATE data SET NO = 5000 WHERE NO = 150");
    const QString note = rebuildNotePath(path);
    const QString own = dir.filePath(QStringLiteral("own.txt"));
    const QByteArray words = "the user's own words\n";
    {
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(words);
    }
    if (fifo) QCOMPARE(::mkfifo(QFile::encodeName(note).constData(), 0600), 0);
    else QVERIFY(QFile::link(own, note));
    // An open of the FIFO waits for its other end: after 20 s the watch gives it one, so that the
    // test fails instead of hanging.
    struct Watch {
        QString fifo;
        std::atomic<bool> done{false};
        std::atomic<bool> hung{false};
        std::thread thread;
        explicit Watch(const QString& f) : fifo(f)
        {
            thread = std::thread([this] {
                for (int i = 0; i < 2000 && !done; ++i) ::usleep(10000);
                if (done || fifo.isEmpty()) return;
                hung = true;
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
                ::usleep(200000);
                if (fd >= 0) ::close(fd);
            });
        }
        bool stop()
        {
            done = true;
            thread.join();
            return !hung;
        }
    };
    auto planted = [&] {
        struct stat st {};
        return ::lstat(QFile::encodeName(note).constData(), &st) == 0 && (fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    };
    // Another program that finds the file held (as by one making its keys) reads nothing through
    // what stands there.
    {
        WriteHolder other;
        if (!other.start(path, "BEGIN EXCLUSIVE")) QSKIP("the sqlite3 shell cannot be run here");
        Watch watch(fifo ? note : QString());
        Session s(dir.path());
        s.options().openWaitMs = 300;
        const bool opened = s.table(fx::childDecl()).open();
        QVERIFY2(watch.stop(), "the open waited on the FIFO");
        QVERIFY(!opened);
    }
    QCOMPARE(msgs->messages().size(), size_t(1));
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("drugi program je upisuje")) && !msgs->last()->text.contains(QStringLiteral("own words")),
             qPrintable(msgs->last()->text));
    QVERIFY(planted());
    msgs->clear();

    // The rebuild itself.
    {
        Watch watch(fifo ? note : QString());
        Session s(dir.path());
        const bool opened = s.table(fx::childDecl()).open();
        QVERIFY2(watch.stop(), "the rebuild waited on the FIFO");
        QVERIFY(opened);
    }
    QCOMPARE(msgs->numbers(), std::vector<int>{33});
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    QVERIFY(!damageKnown(path));
    QVERIFY(planted());
    QCOMPARE(fileBytes(own), words);
}

// Another connection of this program that is writing a file keeps it to itself while a table on
// the same file opens and closes elsewhere in the program (another window, a worker): a lock of
// the process is dropped when any descriptor of the file the process holds is closed, so no such
// descriptor may be closed while another connection may hold a lock.
void TestStore::closingAFileKeepsTheOthersLocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 20);
    Session writing(dir.path());
    Table& w = writing.table(fx::childDecl());
    QVERIFY(w.open());
    Transaction tx(w);
    QVERIFY(tx.started());
    w.clearBuffer();
    rec<Child>(w).NO = 999;
    QCOMPARE(w.add(), Status::Ok);
    for (bool onAWorker : {false, true}) {
        auto openAndClose = [&] {
            Session s(dir.path());
            s.options().openWaitMs = 100;
            Table& t = s.table(fx::childDecl());
            t.open();
            t.close();
        };
        if (onAWorker) {
            std::thread worker(openAndClose);
            worker.join();
        } else {
            openAndClose();
        }
    }
    // Another program cannot begin a write meanwhile.
    QProcess other;
    other.start(QStringLiteral("sqlite3"), {path});
    if (!other.waitForStarted(5000)) QSKIP("the sqlite3 shell cannot be run here");
    other.write("BEGIN IMMEDIATE;\n.print began\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(5000));
    const QByteArray said = other.readAllStandardOutput() + other.readAllStandardError();
    QVERIFY2(said.contains("locked"), said.constData());
    QVERIFY(tx.commit());
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
}

// Keys that must be made again in a folder the program cannot write: the open says that they could
// not be made and why (32), not that the file is damaged (29), and leaves the file as it was.
void TestStore::keysInAReadOnlyFolderSayWhy()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    auto mount = [](const QStringList& args) { return QProcess::execute(QStringLiteral("mount"), args) == 0; };
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), folder}))
        QSKIP("a file system cannot be mounted here");
    struct Unmount {
        QString f;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {f}); }
    } unmount{folder};
    ScopedRecorder msgs;
    ErrorManager::instance().setFatalHandler([](const ShownMessage&) {});
    const QString path = folder + QStringLiteral("/CHILD.TPS");
    makeChildFile(folder, 3000);
    const std::vector<int> pages = pagesOf(path, QStringLiteral("key_BYOTHER"), "leaf");
    if (pages.empty()) QSKIP("SQLite's page statistics (dbstat) are not there");
    garblePage(path, pages[pages.size() / 2]);
    const QByteArray before = fileBytes(path);
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}));
    msgs->clear();
    Session s(folder);
    QVERIFY(!s.table(fx::childDecl()).open());
    QCOMPARE(msgs->numbers(), (std::vector<int>{32}));
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("ne mogu upisati (disk je samo za čitanje)")), qPrintable(msgs->last()->text));
    QCOMPARE(fileBytes(path), before);
    clearDamage(path, QByteArray());
    ErrorManager::instance().setFatalHandler(nullptr);
}

// A read, write or lock that the system refuses (a quota, a failing disk, a share) is said as what
// it is, in the operator's words; the write is refused whole, and since the file is not damaged,
// nothing marks it: the next write goes in once the cause is gone.
void TestStore::failedReadsAndWritesAreSaidNeverMarked_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("once");
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("said");
    using Op = fx::FaultyVfs::Op;
    QTest::newRow("quota on every write") << int(Op::Write) << EDQUOT << false << 4
                                          << "datoteka se ne može upisati: prekoračena je kvota diska";
    QTest::newRow("one sync fails") << int(Op::Sync) << EIO << true << 4 << "datoteka se ne može upisati: greška diska ili mrežne veze";
    QTest::newRow("one read fails") << int(Op::Read) << EIO << true << 1 << "datoteka se ne može pročitati: greška diska ili mrežne veze";
    QTest::newRow("a share refuses a write's lock") << int(Op::Lock) << EIO << true << 27
                                                    << "datoteka se ne može zaključati: greška diska ili mrežne veze";
    QTest::newRow("a share refuses a read's lock") << int(Op::Lock) << ENOLCK << true << 1
                                                   << "datoteka se ne može zaključati: sistem ne može da zaključa datoteku";
}

void TestStore::failedReadsAndWritesAreSaidNeverMarked()
{
    QFETCH(int, op);
    QFETCH(int, error);
    QFETCH(bool, once);
    QFETCH(int, message);
    QFETCH(QString, said);
    fx::FaultyVfs::install();
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 20);
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    msgs->clear();
    int left = once ? 1 : -1;
    Status st;
    {
        fx::FaultyVfs::Scope fault([&](fx::FaultyVfs::Op o, const char* file) {
            if (int(o) != op || !QByteArray(file).endsWith(".TPS") || left == 0) return 0;
            if (left > 0) --left;
            return error;
        });
        t.clearBuffer();
        rec<Child>(t).NO = 999;
        st = message == 1 ? t.get(0) : t.add();
        // While the cause lasts, the write's undoing cannot reach the file either: reads meet the
        // unfinished change and fail the same way, and are not damage either.
        if (!once) {
            rec<Child>(t).NO = 5;
            QCOMPARE(t.get(0), Status::Error);
        }
    }
    QCOMPARE(st, message == 27 ? Status::Busy : Status::Error);
    QCOMPARE(msgs->messages().size(), size_t(once ? 1 : 2));
    QCOMPARE(msgs->messages().front().number, message);
    QVERIFY2(msgs->messages().front().text.contains(said), qPrintable(msgs->messages().front().text));
    QVERIFY(!damageKnown(path));
    QVERIFY(!QFile::exists(damageMarkPath(path)));
    // Nothing of the refused record reached the file, for this program or another.
    {
        Session other(dir.path());
        Table& o = other.table(fx::childDecl());
        QVERIFY(o.open());
        QCOMPARE(o.records(), 20);
    }
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    msgs->clear();
    t.clearBuffer();
    rec<Child>(t).NO = 999;
    QCOMPARE(t.add(), Status::Ok);
    QCOMPARE(t.records(), 21);
    QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
}

// A read or lock the system fails below SQLite's own file layer (EIO from a disk or a network
// share that drops for a moment): SQLite's Unix layer calls such a read "corrupt", yet the file is
// whole. A read is said as the read error it is and marks nothing; a fault while the file opens is
// tried again, so a brief one is never seen, and one that lasts is said as what it is (never as
// missing write access), with nothing marked either.
void TestStore::aFailedSystemCallIsNoDamage_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("message");   // 0: none
    using Call = fx::SystemFault::Call;
    QTest::newRow("one read while a record is read") << int(Call::Read) << false << 1 << 1;
    QTest::newRow("one read while the file opens") << int(Call::Read) << true << 1 << 0;
    QTest::newRow("one lock while the file opens") << int(Call::Lock) << true << 1 << 0;
    QTest::newRow("every read while the file opens") << int(Call::Read) << true << 1000000 << 29;
}

void TestStore::aFailedSystemCallIsNoDamage()
{
    QFETCH(int, call);
    QFETCH(bool, atOpen);
    QFETCH(int, count);
    QFETCH(int, message);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    int fatals = 0;
    ErrorManager::instance().setFatalHandler([&](const ShownMessage&) { ++fatals; });
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 3000);
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    Status got = Status::Ok;
    {
        std::unique_ptr<fx::SystemFault> fault;
        if (atOpen) fault = std::make_unique<fx::SystemFault>(fx::SystemFault::Call(call), ".TPS", EIO, count);
        const bool opened = t.open();
        QCOMPARE(opened, message != 29);
        if (!atOpen) {
            fault = std::make_unique<fx::SystemFault>(fx::SystemFault::Call(call), ".TPS", EIO, count);
            rec<Child>(t).NO = 2500;
            got = t.get(0);
            QCOMPARE(fx::SystemFault::left(), 0);
        }
    }
    if (message == 0) {
        QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
    } else {
        QCOMPARE(msgs->numbers(), std::vector<int>{message});
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("se ne može pročitati: greška diska ili mrežne veze")),
                 qPrintable(msgs->last()->text));
    }
    if (!atOpen) QCOMPARE(got, Status::Error);
    QVERIFY(!damageKnown(path));
    QVERIFY(!QFile::exists(damageMarkPath(path)));
    if (message == 29) {
        QCOMPARE(fatals, 1);
        QVERIFY(t.open());
    }
    // The file reads and takes writes as before.
    QVERIFY(!t.readOnly());
    rec<Child>(t).NO = 2500;
    QCOMPARE(t.get(0), Status::Ok);
    t.clearBuffer();
    rec<Child>(t).NO = 5000;
    QCOMPARE(t.add(), Status::Ok);
    QCOMPARE(t.records(), 3001);
    ErrorManager::instance().setFatalHandler(nullptr);
}

// Whichever one read or lock of the file the system fails (the N-th of the work, N swept over every
// call it makes): at the open, while a record is read and changed as a form changes it, while one
// is deleted or added. Nothing is marked damaged or taken for damage, a fault at the open is tried
// again, and once the fault has passed the file reads and takes writes.
void TestStore::anyOneFailedSystemCallIsNoDamage_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("work");
    using Call = fx::SystemFault::Call;
    for (const char* work : {"open", "change", "delete", "add", "list"}) {
        QTest::newRow(qPrintable(QStringLiteral("a read, %1").arg(QLatin1String(work)))) << int(Call::Read) << QString::fromLatin1(work);
        QTest::newRow(qPrintable(QStringLiteral("a lock, %1").arg(QLatin1String(work)))) << int(Call::Lock) << QString::fromLatin1(work);
    }
}

void TestStore::anyOneFailedSystemCallIsNoDamage()
{
    QFETCH(int, call);
    QFETCH(QString, work);
    QTemporaryDir made;
    makeChildFile(made.path(), 3000);
    int fatals = 0;
    ErrorManager::instance().setFatalHandler([&](const ShownMessage&) { ++fatals; });
    int hits = 0;
    for (int n = 1; n < 200; ++n) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
        QVERIFY(QFile::copy(made.filePath(QStringLiteral("CHILD.TPS")), path));
        ScopedRecorder msgs;
        Session s(dir.path());
        Table& t = s.table(fx::childDecl());
        bool reached = false;
        {
            std::unique_ptr<fx::SystemFault> fault;
            // The first n-1 calls go through: the fault meets the n-th.
            if (work == QLatin1String("open")) fault = std::make_unique<fx::SystemFault>(fx::SystemFault::Call(call), ".TPS", EIO, 1, n - 1);
            const bool opened = t.open();
            if (work != QLatin1String("open")) {
                QVERIFY(opened);
                {
                    // Another program's write: what this one has read of the file is read again.
                    Session other(dir.path());
                    Table& o = other.table(fx::childDecl());
                    QVERIFY(o.open());
                    rec<Child>(o).PCODE = QStringLiteral("P3");
                    QCOMPARE(o.addNumbered(), Status::Ok);
                }
                fault = std::make_unique<fx::SystemFault>(fx::SystemFault::Call(call), ".TPS", EIO, 1, n - 1);
                if (work == QLatin1String("change") || work == QLatin1String("delete")) {
                    rec<Child>(t).NO = 1;
                    if (t.get(0) == Status::Ok) {
                        std::shared_ptr<void> loaded = t.saveBuffer();
                        rec<Child>(t).OTHER = QStringLiteral("changed");
                        if (work == QLatin1String("change")) t.putIfUnchanged(loaded.get());
                        else t.erase();
                    }
                } else if (work == QLatin1String("add")) {
                    t.clearBuffer();
                    rec<Child>(t).PCODE = QStringLiteral("P1");
                    t.addNumbered();
                } else {
                    // A list read in its key's order: a failed read is an error, never the end.
                    Cursor c(t, 0);
                    c.setStart();
                    int rows = 0;
                    Status st;
                    while ((st = c.next()) == Status::Ok) ++rows;
                    QVERIFY2(st == Status::Error || rows == 3001, qPrintable(QStringLiteral("call %1: %2 rows").arg(n).arg(rows)));
                }
            }
            reached = fx::SystemFault::left() == 0;
        }
        if (!reached) break;
        ++hits;
        const QString said = msgs->last() ? msgs->last()->text : QString();
        QVERIFY2(!damageKnown(path) && !QFile::exists(damageMarkPath(path)), qPrintable(QStringLiteral("call %1: %2").arg(n).arg(said)));
        QVERIFY2(!said.contains(QStringLiteral("oštećen")), qPrintable(QStringLiteral("call %1: %2").arg(n).arg(said)));
        QVERIFY2(fatals == 0, qPrintable(QStringLiteral("call %1: %2").arg(n).arg(said)));
        // Once the fault has passed, the file reads and takes writes.
        QVERIFY2(t.open() && !t.readOnly(), qPrintable(QStringLiteral("call %1: %2").arg(n).arg(said)));
        rec<Child>(t).NO = 2;
        QCOMPARE(t.get(0), Status::Ok);
        std::shared_ptr<void> loaded = t.saveBuffer();
        rec<Child>(t).OTHER = QStringLiteral("after");
        QVERIFY2(t.putIfUnchanged(loaded.get()) == Status::Ok, qPrintable(QStringLiteral("call %1: %2").arg(n).arg(t.lastError())));
        t.clearBuffer();
        rec<Child>(t).PCODE = QStringLiteral("P2");
        QVERIFY2(t.addNumbered() == Status::Ok, qPrintable(QStringLiteral("call %1: %2").arg(n).arg(t.lastError())));
        rec<Child>(t).NO = 3;
        QCOMPARE(t.get(0), Status::Ok);
        QVERIFY2(t.erase() == Status::Ok, qPrintable(QStringLiteral("call %1: %2").arg(n).arg(t.lastError())));
        QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    }
    qInfo("%d calls failed in turn", hits);
    QVERIFY(hits > 0);
    ErrorManager::instance().setFatalHandler(nullptr);
}

// A sync the system fails while a delete commits is said with that failure's reason, not with the
// errno of some later call of the rollback; a change that fails is said as a change (not as the
// creation of a record). Neither marks the file.
void TestStore::aFailedSyncOfADeleteIsSaidWithItsOwnReason()
{
    fx::FaultyVfs::install();
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 20);
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    msgs->clear();
    auto failOneSync = [](int error) {
        return [error, left = 1](fx::FaultyVfs::Op o, const char* file) mutable {
            if (o != fx::FaultyVfs::Op::Sync || !QByteArray(file).endsWith(".TPS") || left == 0) return 0;
            --left;
            return error;
        };
    };
    rec<Child>(t).NO = 7;
    QCOMPARE(t.get(0), Status::Ok);
    {
        fx::FaultyVfs::Scope fault(failOneSync(EIO));
        QCOMPARE(t.erase(), Status::Error);
    }
    QVERIFY2(t.lastError().contains(QStringLiteral("datoteka se ne može upisati: greška diska ili mrežne veze")),
             qPrintable(t.lastError()));
    rec<Child>(t).NO = 8;
    QCOMPARE(t.get(0), Status::Ok);
    rec<Child>(t).OTHER = QStringLiteral("X");
    {
        fx::FaultyVfs::Scope fault(failOneSync(EDQUOT));
        QCOMPARE(t.put(), Status::Error);
    }
    QCOMPARE(msgs->numbers(), std::vector<int>{5});
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("during the change of a record")) &&
                 msgs->last()->text.contains(QStringLiteral("prekoračena je kvota diska")),
             qPrintable(msgs->last()->text));
    QVERIFY(!damageKnown(path));
    QCOMPARE(t.records(), 20);
    rec<Child>(t).NO = 7;
    QCOMPARE(t.get(0), Status::Ok);
    QCOMPARE(t.erase(), Status::Ok);
    QCOMPARE(t.records(), 19);
}

// A whole number that another tool stored past its field's range is never read wrapped (a LONG
// 2147483648 as -2147483648, 4294967296 as 0, and a change writing that back): a get, a fetch, a
// page of a cursor and a raw pass refuse the record, naming it and the field; numbering does not
// count on from it, and never calls a number the field's largest unless it is.
void TestStore::valuesPastTheFieldAreRefusedOnRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("said");
    QTest::newRow("LONG one past its largest") << "NO" << "2147483648" << "vrednost 2147483648 polja CHI:NO ne staje u polje (od -2147483648 do 2147483647)";
    QTest::newRow("LONG at 2^32") << "NO" << "4294967296" << "vrednost 4294967296 polja CHI:NO";
    QTest::newRow("LONG below its least") << "NO" << "-2147483649" << "vrednost -2147483649 polja CHI:NO";
    QTest::newRow("SHORT past its largest") << "KIND" << "40000" << "vrednost 40000 polja CHI:KIND ne staje u polje (od -32768 do 32767)";
    QTest::newRow("a fraction where a whole number belongs") << "KIND" << "1.5" << "vrednost 1.5 polja CHI:KIND";
}

void TestStore::valuesPastTheFieldAreRefusedOnRead()
{
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, said);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 20);
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        const QByteArray sql = QStringLiteral("UPDATE data SET \"%1\" = %2 WHERE NO = 20").arg(field, stored).toUtf8();
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Session s(dir.path());
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    QVERIFY(msgs->messages().empty());
    const QString record = field == QLatin1String("NO") ? QStringLiteral("zapis CHI:NO %1").arg(stored) : QStringLiteral("zapis CHI:NO 20");
    // Read in the order of NO: a number below every other comes first.
    const int before = field == QLatin1String("NO") && stored.startsWith(QLatin1Char('-')) ? 0 : 19;
    auto refused = [&](Status st) {
        if (st != Status::Error) return false;
        return t.lastError().contains(record) && t.lastError().contains(said);
    };
    QVERIFY2(refused(t.fetch(20)), qPrintable(t.lastError()));
    {
        Cursor c(t, 0);
        c.setStart();
        Status st;
        int read = 0;
        // The page that holds it is refused whole: nothing of it is given as if it were all.
        while ((st = c.next()) == Status::Ok) ++read;
        QCOMPARE(read, 0);
        QVERIFY2(refused(st), qPrintable(t.lastError()));
    }
    {
        Cursor c(t, 0);
        c.setProjection(Projection(t.decl(), {"NO", "KIND"}));
        c.setStart();
        int read = 0;
        QVERIFY2(refused(c.scan([&](const RawRow&) { return ++read, true; })), qPrintable(t.lastError()));
        QCOMPARE(read, before);
    }
    QCOMPARE(msgs->numbers(), (std::vector<int>{1, 1}));
    QVERIFY(msgs->last()->text.contains(said));
    msgs->clear();
    t.clearBuffer();
    const Status numbered = t.addNumbered();
    if (field == QLatin1String("NO") && stored.toLongLong() > 0) {
        QCOMPARE(numbered, Status::Invalid);
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("poslednji broj u ključu CHI:ByNo je %1, a polje CHI:NO prima brojeve "
                                                            "od -2147483648 do 2147483647").arg(stored)),
                 qPrintable(msgs->last()->text));
        QCOMPARE(t.records(), 20);
    } else {
        QCOMPARE(numbered, Status::Ok);
    }
    QVERIFY(!damageKnown(path));
}

namespace {
struct Counted {
    int16_t NO = 0;
    QString NAME;
};
} // namespace

// A numbered key at the end of its field's range (a weighing imported with the last LONG number):
// the next number is refused as used up, nothing is written or marked, and the file takes other
// writes as before.
void TestStore::numbersPastTheFieldAreRefusedNotDamage_data()
{
    QTest::addColumn<bool>("shortField");
    QTest::newRow("LONG at 2,147,483,647") << false;
    QTest::newRow("SHORT at 32,767") << true;
}

void TestStore::numbersPastTheFieldAreRefusedNotDamage()
{
    QFETCH(bool, shortField);
    static const TableDeclPtr counted = TableBuilder<Counted>("Counted", "CNT", "COUNTED")
                                            .shortField("NO", &Counted::NO)
                                            .string("NAME", &Counted::NAME, 10)
                                            .key("ByNo", {"NO"}, KeyKind::Primary, true)
                                            .build();
    const TableDeclPtr decl = shortField ? counted : fx::childDecl();
    const qint64 last = shortField ? 32767 : 2147483647;
    QTemporaryDir dir;
    ScopedRecorder msgs;
    Session s(dir.path());
    Table& t = s.table(decl);
    QVERIFY(t.open());
    auto setNo = [&](qint64 n) {
        if (shortField) rec<Counted>(t).NO = int16_t(n);
        else rec<Child>(t).NO = int32_t(n);
    };
    auto no = [&] { return shortField ? qint64(rec<Counted>(t).NO) : qint64(rec<Child>(t).NO); };
    t.clearBuffer();
    setNo(last - 1);
    QCOMPARE(t.add(), Status::Ok);
    t.clearBuffer();
    QCOMPARE(t.addNumbered(), Status::Ok);
    QCOMPARE(no(), last);
    for (int again = 0; again < 2; ++again) {
        t.clearBuffer();
        QCOMPARE(t.addNumbered(), Status::Invalid);
        QCOMPARE(msgs->messages().size(), size_t(again + 1));
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("su potrošeni")) &&
                     msgs->last()->text.contains(QStringLiteral("je %1, a to je najveći broj koji polje").arg(last)),
                 qPrintable(msgs->last()->text));
    }
    QCOMPARE(t.records(), 2);
    QVERIFY(!damageKnown(t.path()));
    t.clearBuffer();
    setNo(1);
    QCOMPARE(t.add(), Status::Ok);
    QCOMPARE(t.records(), 3);
}

// A program ended while it removed a mark leaves the mark under the name it took it aside with.
// The next open puts it back, so the file is checked whole again: a clean one loses the mark and
// nothing is left beside it; a damaged one (a mark written meanwhile was the one taken aside)
// stays refused.
void TestStore::aMarkLeftAsideByAKillComesBack_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("clean file") << false;
    QTest::newRow("damaged file") << true;
}

void TestStore::aMarkLeftAsideByAKillComesBack()
{
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const QString path = dir.filePath(QStringLiteral("CHILD.TPS"));
    makeChildFile(dir.path(), 3000);
    if (damaged) garblePages(path);
    noteDamage(path, QStringLiteral("met while the check ran"));
    QVERIFY(QFile::rename(damageMarkPath(path), damageMarkPath(path) + QStringLiteral(".4242-0badc0de")));
    clearDamage(path, QByteArray());   // the note was the other program's
    QVERIFY(!damageKnown(path));
    Session s(dir.path());
    s.options().checkAtOpenBytes = 0;   // too large to check at every open: only a mark has it checked
    Table& t = s.table(fx::childDecl());
    QVERIFY(t.open());
    QCOMPARE(writeInto(t, QStringLiteral("put")), damaged ? Status::Damaged : Status::Ok);
    QStringList expected{QStringLiteral("CHILD.TPS")};
    if (damaged) expected << QStringLiteral("CHILD.TPS.damaged");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    s.closeAll();
    clearDamage(path, readDamageMark(path));
}

// A program killed while it made a missing table file leaves the file it was making under its own
// temporary name; the next open of that table (by a program that made the file meanwhile) removes
// it, and never one that a running program is still making.
void TestStore::aFileAKilledCreateWasMakingIsRemoved()
{
    fx::FaultyVfs::install();
    QTemporaryDir dir;
    ScopedRecorder msgs;
    const pid_t pid = ::fork();
    if (pid == 0) {
        fx::FaultyVfs::setHook([](fx::FaultyVfs::Op op, const char* file) {
            if (op == fx::FaultyVfs::Op::Sync && strstr(file, ".new")) ::_exit(0);
            return 0;
        });
        Session s(dir.path());
        s.table(fx::childDecl()).open();
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    const QString left = QStringLiteral("CHILD.TPS.new%1-").arg(pid);
    QVERIFY(!QDir(dir.path()).entryList(QDir::Files).isEmpty());
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) QVERIFY2(f.startsWith(left), qPrintable(f));
    // One that a running create holds is left alone.
    const QString making = dir.filePath(QStringLiteral("CHILD.TPS.new999999-1"));
    QFile holder(making);
    QVERIFY(holder.open(QIODevice::WriteOnly));
    QCOMPARE(::flock(holder.handle(), LOCK_EX), 0);
    {
        Session s(dir.path());
        QVERIFY(s.table(fx::childDecl()).open());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("CHILD.TPS"), QStringLiteral("CHILD.TPS.new999999-1")}));
    QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
}

// A program killed inside a transaction over two files may leave SQLite's super-journal of it
// beside the first. One that no journal names (the kill came before any did) is removed by the
// next open; one that a journal left by the kill still names is needed for that journal's
// rollback and stays until SQLite's rollback takes it: both files come back as they were.
void TestStore::superJournalsLeftByAKillAreRemoved_data()
{
    QTest::addColumn<int>("killAt");
    QTest::newRow("before any journal names it") << int(fx::FaultyVfs::Op::Sync);
    QTest::newRow("at its delete, journals name it") << int(fx::FaultyVfs::Op::Delete);
}

void TestStore::superJournalsLeftByAKillAreRemoved()
{
    QFETCH(int, killAt);
    fx::FaultyVfs::install();
    QTemporaryDir dir;
    ScopedRecorder msgs;
    {
        Session s(dir.path());
        QVERIFY(s.table(fx::parentDecl()).open());
        QCOMPARE(addParent(s.table(fx::parentDecl()), QStringLiteral("P1"), QStringLiteral("Staro")), Status::Ok);
        Table& c = s.table(fx::childDecl());
        QVERIFY(c.open());
        c.clearBuffer();
        rec<Child>(c).OTHER = QStringLiteral("OLD");
        QCOMPARE(c.addNumbered(), Status::Ok);
    }
    const QString parent = dir.filePath(QStringLiteral("PARENT.TPS"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        fx::FaultyVfs::setHook([killAt](fx::FaultyVfs::Op op, const char* file) {
            if (int(op) == killAt && strstr(file, "-mj")) ::_exit(0);
            return 0;
        });
        sqlite3* db = nullptr;
        sqlite3_open(parent.toUtf8().constData(), &db);
        const QByteArray sql = "ATTACH '" + dir.filePath(QStringLiteral("CHILD.TPS")).toUtf8() +
                               "' AS c; BEGIN; UPDATE data SET NAME = 'Novo'; UPDATE c.data SET OTHER = 'NEW'; COMMIT;";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("PARENT.TPS-mj*")}, QDir::Files).size(), 1);
    // Beside it, files of like names that are no super-journal of SQLite's: never touched.
    for (const char* name : {"PARENT.TPS-mjbackup", "PARENT.TPS-mj0A0B0C9D1"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a list of journals");
    }
    {
        Session s(dir.path());
        Table& p = s.table(fx::parentDecl());
        QVERIFY(p.open());
        // The open of the file the transaction began with finishes it in every file: nothing of it
        // is left for a later write of the other file to clear.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{QStringLiteral("CHILD.TPS"), QStringLiteral("PARENT.TPS"), QStringLiteral("PARENT.TPS-mj0A0B0C9D1"),
                              QStringLiteral("PARENT.TPS-mjbackup")}));
        QFile::remove(dir.filePath(QStringLiteral("PARENT.TPS-mjbackup")));
        QFile::remove(dir.filePath(QStringLiteral("PARENT.TPS-mj0A0B0C9D1")));
        Table& c = s.table(fx::childDecl());
        QVERIFY(c.open());
        QCOMPARE(p.fetch(1), Status::Ok);
        QCOMPARE(rec<Parent>(p).NAME, QStringLiteral("Staro"));
        QCOMPARE(c.fetch(1), Status::Ok);
        QCOMPARE(rec<Child>(c).OTHER, QStringLiteral("OLD"));
        // A journal the kill left before it was ever synced (it begins with zeros) is no
        // unfinished change; SQLite leaves it until the file's next write.
        rec<Parent>(p).NAME = QStringLiteral("Novo");
        QCOMPARE(p.put(), Status::Ok);
        rec<Child>(c).OTHER = QStringLiteral("NEW");
        QCOMPARE(c.put(), Status::Ok);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("CHILD.TPS"), QStringLiteral("PARENT.TPS")}));
    QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
