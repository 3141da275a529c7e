// The data dictionary at work on the program's own tables: numbering, field checks, relation
// rules, the two partner views, and what two processes and a crash leave in the weighings file.

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sqlite3.h>

#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

namespace {

struct Folder {
    QTemporaryDir dir;
    Session s{dir.path(), &dictionary()};
    Folder() { PripremiTabele(s); }
    Table& t(const TableDeclPtr& d)
    {
        Table& x = s.table(d);
        if (!x.isOpen()) x.open();
        return x;
    }
};

void addCrop(Table& kul, const char* code)
{
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = QString::fromUtf8(code);
    rec<Kulture>(kul).NAZIV = QString::fromUtf8(code);
    QCOMPARE(kul.add(), Status::Ok);
}

void addKind(Table& vrs, const char* crop, int kind)
{
    vrs.clearBuffer();
    rec<Vrste>(vrs).SH_KUL = QString::fromUtf8(crop);
    rec<Vrste>(vrs).BROJ_OBR = static_cast<int16_t>(kind);
    QCOMPARE(vrs.add(), Status::Ok);
}

// A weighing whose every coded field is found in its table.
void setupMasterData(Folder& f)
{
    addCrop(f.t(tables().KUL), "PSE");
    addKind(f.t(tables().VRS), "PSE", 0);
    addKind(f.t(tables().VRS), "PSE", 1);
    Table& kom = f.t(tables().KOM);
    for (const char* c : {"K1", "K2", "K3"}) {
        kom.clearBuffer();
        rec<Komit>(kom).SH_KOM = QString::fromUtf8(c);
        QCOMPARE(kom.add(), Status::Ok);
    }
    Table& lok = f.t(tables().LOK);
    for (const char* c : {"L1", "L2"}) {
        lok.clearBuffer();
        rec<Lokacija>(lok).SH_LOK = QString::fromUtf8(c);
        QCOMPARE(lok.add(), Status::Ok);
    }
    Table& nal = f.t(tables().NAL);
    nal.clearBuffer();
    rec<Nalozi>(nal).NALOG = QStringLiteral("N1");
    QCOMPARE(nal.add(), Status::Ok);
}

void fillWeighing(Odvage& o, const char* owner = "K1", const char* partner = "K2")
{
    o.SH_KUL = QStringLiteral("pse");
    o.NALOG = QStringLiteral("N1");
    o.DP = QStringLiteral("Ulaz");
    o.VLASNIK = QString::fromUtf8(owner);
    o.DOVEZAO = QString::fromUtf8(partner);
    o.BROJ_OBR = 1;
    o.SH_LOK = QStringLiteral("L1");
    o.BRUTO = Decimal::fromInt(32480);
}

QString worker()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/odv_tables_worker");
}

// Another workstation's program on the folder, driven one line at a time (the worker's "serve").
struct Workstation {
    QProcess p;
    explicit Workstation(const QString& folder)
    {
        p.start(worker(), {QStringLiteral("serve"), folder});
        p.waitForStarted();
    }
    ~Workstation()
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) p.kill();
    }
    // The status of one command, and the text of the last message it showed ("" when none).
    std::pair<QString, QString> run(const QString& command)
    {
        p.write(command.toUtf8() + '\n');
        while (!p.canReadLine())
            if (!p.waitForReadyRead(60000)) return {QStringLiteral("no answer"), QString()};
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        return {line.left(bar), line.mid(bar + 1)};
    }
};

QString integrity(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE) out << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out.join(QLatin1Char('\n'));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRules : public QObject {
    Q_OBJECT

private slots:
    void numbering();
    void numberingAsksAfterThreeFailures();
    void fieldChecksOfAWeighing_data();
    void fieldChecksOfAWeighing();
    void locationRestrictsDeleteAndCascadesChange();
    void partnerIsGuardedInBothRoles();
    void cropCodeIsUniqueWhateverTheCase();
    void quantitiesOutOfRangeAreRefused();
    void twoProcessesNumberWithoutLoss();
    void aWeighingWaitsOnlyForTheWeighingsFile();
    void fourProcessesNumberWithoutLossOrReadOnly();
    void killedWriterLeavesNoHalfRow();
    void passwordTableReloadedUnderAnOpenList();
    void twoProcessesAddPasswordsWithoutLoss();
    void damageMetByOneProgramStopsWritesInEvery();
    void changedNumberKeyEntryIsDamageNotANumberingFailure();
};

void TestRules::numbering()
{
    ScopedRecorder msgs;
    Folder f;
    Table& odv = f.t(tables().ODV);
    for (int expected = 1; expected <= 8; ++expected) {
        odv.clearBuffer();
        QCOMPARE(QCoro::waitFor(numberNewRecord(odv)), Status::Ok);
        QCOMPARE(rec<Odvage>(odv).BROJ, expected);
    }
    // The form of weighing 8 is cancelled: its row goes, and the next insert takes 8 again.
    QCOMPARE(odv.erase(), Status::Ok);
    odv.clearBuffer();
    QCOMPARE(QCoro::waitFor(numberNewRecord(odv)), Status::Ok);
    QCOMPARE(rec<Odvage>(odv).BROJ, 8);
    QVERIFY(msgs->messages().empty());
}

void TestRules::numberingAsksAfterThreeFailures()
{
    ScopedRecorder msgs;
    QTemporaryDir dir;
    Session s(dir.path(), &dictionary());
    s.options().openWaitMs = 50;
    s.options().transactionWaitMs = 50;
    Table& odv = s.table(tables().ODV);
    QVERIFY(odv.open());
    QVERIFY(!odv.readOnly());
    // Another program holds the file while the number is taken: worth trying again.
    sqlite3* other = nullptr;
    sqlite3_open(QDir(dir.path()).filePath(QStringLiteral("ODVAGE.TPS")).toUtf8().constData(), &other);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    msgs->clear();
    msgs->queueAnswer(Answer::Yes);
    msgs->queueAnswer(Answer::No);
    QVERIFY(QCoro::waitFor(numberNewRecord(odv)) != Status::Ok);
    QCOMPARE(msgs->numbers(), (std::vector<int>{38, 38}));
    QCOMPARE(msgs->last()->title, QStringLiteral("Auto Increment Error"));
    QVERIFY(msgs->last()->text.contains(QStringLiteral("File: Odvage\nKey: ODV:ByBroj\n")));
    QCOMPARE(odv.records(), 0);
    odv.close();

    // Held when the table opens: it opens read-only (message 2, once), and numbering, which
    // cannot succeed on it, says so plainly instead of asking again.
    msgs->clear();
    QVERIFY(odv.open());
    QVERIFY(odv.readOnly());
    QVERIFY(QCoro::waitFor(numberNewRecord(odv)) == Status::ReadOnly);
    QCOMPARE(msgs->numbers(), (std::vector<int>{2, 4}));
    QVERIFY2(msgs->last()->text.contains(QStringLiteral("read-only")), qPrintable(msgs->last()->text));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(odv.records(), 0);
}

void TestRules::fieldChecksOfAWeighing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("fieldNo");
    QTest::addColumn<QString>("text");
    QTest::newRow("crop") << "SH_KUL" << "KUK" << 3 << "The value of ODV:Sh_Kul must be found in the Kulture file.";
    QTest::newRow("order") << "NALOG" << "N9" << 4 << "The value of ODV:Nalog must be found in the Nalozi file.";
    QTest::newRow("owner") << "VLASNIK" << "K9" << 7 << "The value of ODV:Vlasnik must be found in the Komit file.";
    QTest::newRow("partner") << "DOVEZAO" << "K9" << 8 << "The value of ODV:Dovezao must be found in the AKomit file.";
    QTest::newRow("kind of the crop") << "BROJ_OBR" << "2" << 22 << "The value of ODV:Broj_obr must be found in the Vrste file.";
    QTest::newRow("location") << "SH_LOK" << "L9" << 25 << "The value of ODV:Sh_Lok must be found in the Lokacija file.";
}

void TestRules::fieldChecksOfAWeighing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, fieldNo);
    QFETCH(QString, text);
    ScopedRecorder msgs;
    Folder f;
    setupMasterData(f);
    Table& odv = f.t(tables().ODV);
    Table& kul = f.t(tables().KUL);
    Table& vrs = f.t(tables().VRS);
    // The crop the form shows, and a kind in the kinds buffer.
    rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
    QCOMPARE(kul.get(KUL_BySh_Kul), Status::Ok);
    rec<Vrste>(vrs).SH_KUL = QStringLiteral("PSE");
    rec<Vrste>(vrs).BROJ_OBR = 0;
    QCOMPARE(vrs.get(VRS_Po_kulturi), Status::Ok);
    const auto cropBefore = kul.saveBuffer();
    const auto kindBefore = vrs.saveBuffer();

    odv.clearBuffer();
    fillWeighing(rec<Odvage>(odv));
    QCOMPARE(odv.add(), Status::Ok);
    QCOMPARE(odv.checkField(fieldNo, true), Status::Ok);
    Odvage& o = rec<Odvage>(odv);
    if (field == QLatin1String("BROJ_OBR")) o.BROJ_OBR = static_cast<int16_t>(value.toInt());
    else if (field == QLatin1String("SH_KUL")) o.SH_KUL = value;
    else if (field == QLatin1String("NALOG")) o.NALOG = value;
    else if (field == QLatin1String("VLASNIK")) o.VLASNIK = value;
    else if (field == QLatin1String("DOVEZAO")) o.DOVEZAO = value;
    else o.SH_LOK = value;
    QCOMPARE(odv.checkField(fieldNo, true), Status::CheckFailed);
    QCOMPARE(msgs->last()->title, QStringLiteral("Field contents error"));
    QCOMPARE(msgs->last()->text, text);
    QVERIFY(kul.bufferEquals(cropBefore));
    QVERIFY(vrs.bufferEquals(kindBefore));
    // Writing the weighing back with the bad value is refused as a whole.
    QCOMPARE(odv.put(), Status::CheckFailed);
}

void TestRules::locationRestrictsDeleteAndCascadesChange()
{
    ScopedRecorder msgs;
    Folder f;
    setupMasterData(f);
    Table& odv = f.t(tables().ODV);
    for (int i = 0; i < 3; ++i) {
        odv.clearBuffer();
        fillWeighing(rec<Odvage>(odv));
        QCOMPARE(QCoro::waitFor(numberNewRecord(odv)), Status::Ok);
        QCOMPARE(odv.put(), Status::Ok);
    }
    Table& lok = f.t(tables().LOK);
    rec<Lokacija>(lok).SH_LOK = QStringLiteral("L1");
    QCOMPARE(lok.get(LOK_Po_Sh_Lok), Status::Ok);
    QCOMPARE(lok.erase(), Status::Restricted);
    QCOMPARE(msgs->last()->title, QStringLiteral("Referential Integrity Delete Error"));
    QVERIFY(msgs->last()->text.contains(QStringLiteral("from the file Odvage.")));
    rec<Lokacija>(lok).SH_LOK = QStringLiteral("L7");
    QCOMPARE(lok.put(), Status::Ok);
    Cursor c(odv, ODV_ByBroj);
    c.setStart();
    int n = 0;
    while (c.next() == Status::Ok) {
        QCOMPARE(rec<Odvage>(odv).SH_LOK, QStringLiteral("L7"));
        ++n;
    }
    QCOMPARE(n, 3);
}

void TestRules::partnerIsGuardedInBothRoles()
{
    ScopedRecorder msgs;
    Folder f;
    setupMasterData(f);
    Table& odv = f.t(tables().ODV);
    odv.clearBuffer();
    fillWeighing(rec<Odvage>(odv), "K1", "K2");
    QCOMPARE(odv.add(), Status::Ok);
    Table& kom = f.t(tables().KOM);
    Table& ako = f.t(tables().AKO);
    // K1 is an owner: its code cannot change, and the field shows the stored code again.
    rec<Komit>(kom).SH_KOM = QStringLiteral("K1");
    QCOMPARE(kom.get(KOM_BySh_Kom), Status::Ok);
    rec<Komit>(kom).SH_KOM = QStringLiteral("K8");
    QCOMPARE(kom.put(), Status::Restricted);
    QCOMPARE(msgs->last()->title, QStringLiteral("Referential Integrity Update Error"));
    QCOMPARE(rec<Komit>(kom).SH_KOM, QStringLiteral("K1"));
    // K2 delivered the load: neither view may delete it or recode it away.
    rec<Komit>(kom).SH_KOM = QStringLiteral("K2");
    QCOMPARE(kom.get(KOM_BySh_Kom), Status::Ok);
    QCOMPARE(kom.erase(), Status::Restricted);
    rec<AKomit>(ako).SH_KOM = QStringLiteral("k2");
    QCOMPARE(ako.get(AKO_BySh_Kom), Status::Ok);
    QCOMPARE(ako.erase(), Status::Restricted);
    rec<AKomit>(ako).SH_KOM = QStringLiteral("K9");
    QCOMPARE(ako.put(), Status::Restricted);
    // K3 is unused and goes; a partner added as owner is found as delivering partner.
    rec<Komit>(kom).SH_KOM = QStringLiteral("K3");
    QCOMPARE(kom.get(KOM_BySh_Kom), Status::Ok);
    QCOMPARE(kom.erase(), Status::Ok);
    kom.clearBuffer();
    rec<Komit>(kom).SH_KOM = QStringLiteral("K4");
    rec<Komit>(kom).NAZIV = QStringLiteral("Žitopromet");
    QCOMPARE(kom.add(), Status::Ok);
    rec<AKomit>(ako).SH_KOM = QStringLiteral("K4");
    QCOMPARE(ako.get(AKO_BySh_Kom), Status::Ok);
    QCOMPARE(rec<AKomit>(ako).NAZIV, QStringLiteral("Žitopromet"));
}

void TestRules::cropCodeIsUniqueWhateverTheCase()
{
    ScopedRecorder msgs;
    Folder f;
    Table& kul = f.t(tables().KUL);
    addCrop(kul, "Kuk");
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK   ");
    QCOMPARE(kul.add(), Status::Duplicate);
    QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: KUL:BySh_Kul"));
    QCOMPARE(kul.records(), 1);
    // SUS:Po_Vlagi is not the primary key but takes no second equal bound.
    Table& sus = f.t(tables().SUS);
    for (double bound : {14.0, 14.0}) {
        sus.clearBuffer();
        rec<SUSENJE>(sus).ODVLAGE = bound;
        sus.add();
    }
    QCOMPARE(sus.records(), 1);
    QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: SUS:Po_Vlagi"));
}

void TestRules::quantitiesOutOfRangeAreRefused()
{
    ScopedRecorder msgs;
    Folder f;
    Table& odv = f.t(tables().ODV);
    odv.clearBuffer();
    rec<Odvage>(odv).BRUTO = *Decimal::parse(QStringLiteral("999999999.99"));
    rec<Odvage>(odv).VLAGA = *Decimal::parse(QStringLiteral("-999.99"));
    QCOMPARE(odv.addNumbered(), Status::Ok);
    rec<Odvage>(odv).BRUTO = *Decimal::parse(QStringLiteral("1000000000"));
    QCOMPARE(odv.put(), Status::Invalid);
    rec<Odvage>(odv).BRUTO = Decimal::fromInt(1);
    rec<Odvage>(odv).VLAGA = *Decimal::parse(QStringLiteral("1000"));
    QCOMPARE(odv.addNumbered(), Status::Invalid);
    QCOMPARE(odv.records(), 1);
    rec<Odvage>(odv).BROJ = 1;
    QCOMPARE(odv.get(ODV_ByBroj), Status::Ok);
    QCOMPARE(rec<Odvage>(odv).BRUTO.toString(), QStringLiteral("999999999.99"));
    QCOMPARE(rec<Odvage>(odv).VLAGA.toString(), QStringLiteral("-999.99"));
}

void TestRules::twoProcessesNumberWithoutLoss()
{
    QTemporaryDir dir;
    QProcess a, b;
    a.start(worker(), {QStringLiteral("number"), dir.path(), QStringLiteral("500")});
    b.start(worker(), {QStringLiteral("number"), dir.path(), QStringLiteral("500")});
    QVERIFY(a.waitForFinished(300000));
    QVERIFY(b.waitForFinished(300000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    ScopedRecorder msgs;
    Session s(dir.path(), &dictionary());
    Table& odv = s.table(tables().ODV);
    QVERIFY(odv.open());
    QCOMPARE(odv.records(), 1000);
    Cursor c(odv, ODV_ByBroj);
    c.setStart();
    int expected = 1;
    while (c.next() == Status::Ok) QCOMPARE(rec<Odvage>(odv).BROJ, expected++);
    QCOMPARE(expected, 1001);
}

// Another program holds the crops file for writing: numbering and saving a weighing (whose checks
// read the crops file) go on at once, and the check still holds its crop until the save commits.
void TestRules::aWeighingWaitsOnlyForTheWeighingsFile()
{
    ScopedRecorder msgs;
    Folder f;
    // A save that waited for the crops file would wait as long as another program holds it, and
    // that one holds it until after the save: the test would hang, not pass after a while. A wait
    // that gives up instead ends in a message or a failed save.
    f.s.options().transactionWaitMs = 600000;
    f.s.options().openWaitMs = 600000;
    setupMasterData(f);
    Table& odv = f.t(tables().ODV);
    sqlite3* other = nullptr;
    sqlite3_open(QDir(f.dir.path()).filePath(QStringLiteral("KULTURE.TPS")).toUtf8().constData(), &other);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "UPDATE data SET CENA = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    msgs->clear();
    odv.clearBuffer();
    QCOMPARE(QCoro::waitFor(numberNewRecord(odv)), Status::Ok);
    fillWeighing(rec<Odvage>(odv));
    QCOMPARE(odv.put(), Status::Ok);
    QVERIFY(msgs->messages().empty());
    QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    // While a weighing's save is open (its checks have read the crop), the crop cannot be taken
    // away under it: the other program's delete commits only after the save.
    Transaction tx(odv);
    QVERIFY(tx.started());
    QCOMPARE(odv.put(), Status::Ok);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "DELETE FROM data", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(other, 0);
    QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) & 0xff, SQLITE_BUSY);
    QVERIFY(tx.commit());
    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // One file written, one file committed: no super-journal is left beside the weighings.
    QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("*-mj*")}, QDir::Files), QStringList());
}

// Four workstations numbering at once with the ordinary waits: every number taken once, none
// lost, and no program falls back to read-only or asks to try again.
void TestRules::fourProcessesNumberWithoutLossOrReadOnly()
{
    QTemporaryDir dir;
    {
        // The master files exist and are attached by every writer, as at a silo.
        ScopedRecorder msgs;
        Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        QVERIFY(s.table(tables().ODV).open());
    }
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(worker(), {QStringLiteral("number"), dir.path(), QStringLiteral("150"), QStringLiteral("strict")});
    }
    for (auto& w : writers) {
        QVERIFY(w->waitForFinished(300000));
        QCOMPARE(w->exitCode(), 0);
    }
    ScopedRecorder msgs;
    Session s(dir.path(), &dictionary());
    Table& odv = s.table(tables().ODV);
    QVERIFY(odv.open());
    QCOMPARE(odv.records(), 600);
    Cursor c(odv, ODV_ByBroj);
    c.setStart();
    int expected = 1;
    while (c.next() == Status::Ok) QCOMPARE(rec<Odvage>(odv).BROJ, expected++);
    QCOMPARE(expected, 601);
}

void TestRules::killedWriterLeavesNoHalfRow()
{
    QTemporaryDir dir;
    QProcess w;
    w.start(worker(), {QStringLiteral("crash"), dir.path()});
    QVERIFY(w.waitForReadyRead(60000));
    QCOMPARE(w.readLine().trimmed(), QByteArray("READY"));
    ::kill(static_cast<pid_t>(w.processId()), SIGKILL);
    QVERIFY(w.waitForFinished(60000));

    const QString path = QDir(dir.path()).filePath(QStringLiteral("ODVAGE.TPS"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), QByteArray("ok"));
    sqlite3_finalize(st);
    sqlite3_close(db);

    ScopedRecorder msgs;
    Session s(dir.path(), &dictionary());
    Table& odv = s.table(tables().ODV);
    QVERIFY(odv.open());
    // Ten weighings were committed before the killed transaction; every one is whole.
    QCOMPARE(odv.records(), 10);
    Cursor c(odv, ODV_ByBroj);
    c.setStart();
    while (c.next() == Status::Ok) {
        QCOMPARE(rec<Odvage>(odv).VOZILO, QStringLiteral("SO-123-AB"));
        QCOMPARE(rec<Odvage>(odv).BRUTO, Decimal::fromInt(40120));
    }
    QVERIFY(msgs->messages().empty());
}

// Workstation A has the password list open and saves a row, B adds one, A saves again: A's
// statements and its list go on over the file as B left it.
void TestRules::passwordTableReloadedUnderAnOpenList()
{
    ScopedRecorder msgs;
    QTemporaryDir dir;
    Session a(dir.path(), &dictionary()), b(dir.path(), &dictionary());
    Table& pa = a.table(tables().PRO);
    Table& pb = b.table(tables().PRO);
    QVERIFY(pa.open());
    QVERIFY(pb.open());
    pa.clearBuffer();
    rec<Prolaz>(pa).RBR = 1;
    rec<Prolaz>(pa).LOZINKA = QStringLiteral("prva");
    QCOMPARE(pa.add(), Status::Ok);
    Cursor list(pa, PRO_Po_rbr);
    list.setStart();
    QCOMPARE(list.next(), Status::Ok);
    for (int round = 2; round <= 12; ++round) {
        rec<Prolaz>(pa).LOZINKA = QStringLiteral("a%1").arg(round);
        QCOMPARE(pa.put(), Status::Ok);

        pb.clearBuffer();
        rec<Prolaz>(pb).RBR = round;
        rec<Prolaz>(pb).LOZINKA = QStringLiteral("b%1").arg(round);
        QCOMPARE(pb.add(), Status::Ok);

        QCOMPARE(pa.fetch(1), Status::Ok);
        rec<Prolaz>(pa).LOZINKA = QStringLiteral("treća%1").arg(round);
        QCOMPARE(pa.put(), Status::Ok);
        // The list goes on past A's row to the row B added.
        list.setFromCurrent();
        for (int r = 2; r <= round; ++r) {
            QCOMPARE(list.next(), Status::Ok);
            QCOMPARE(rec<Prolaz>(pa).RBR, r);
            QCOMPARE(rec<Prolaz>(pa).LOZINKA, QStringLiteral("b%1").arg(r));
        }
        QCOMPARE(list.next(), Status::NotFound);
        QCOMPARE(pa.fetch(1), Status::Ok);

        pb.clearBuffer();
        rec<Prolaz>(pb).RBR = 1;
        QCOMPARE(pb.get(PRO_Po_rbr), Status::Ok);
        QCOMPARE(rec<Prolaz>(pb).LOZINKA, QStringLiteral("treća%1").arg(round));
        QCOMPARE(pb.records(), round);
    }
    QVERIFY(msgs->messages().empty());
}

void TestRules::twoProcessesAddPasswordsWithoutLoss()
{
    QTemporaryDir dir;
    QProcess a, b;
    a.start(worker(), {QStringLiteral("passwords"), dir.path(), QStringLiteral("1"), QStringLiteral("60")});
    b.start(worker(), {QStringLiteral("passwords"), dir.path(), QStringLiteral("1001"), QStringLiteral("60")});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    ScopedRecorder msgs;
    Session s(dir.path(), &dictionary());
    Table& pro = s.table(tables().PRO);
    QVERIFY(pro.open());
    QCOMPARE(pro.records(), 120);
    for (int first : {1, 1001}) {
        for (int i = 0; i < 60; ++i) {
            pro.clearBuffer();
            rec<Prolaz>(pro).RBR = first + i;
            QCOMPARE(pro.get(PRO_Po_rbr), Status::Ok);
            QCOMPARE(rec<Prolaz>(pro).LOZINKA, QStringLiteral("p%1").arg(first + i));
        }
    }
    QVERIFY(msgs->messages().empty());
}


// Program X meets damage in a weighings file too large to be checked whole when it opens. Y, on
// another workstation and started only afterwards, is refused every write with the damaged-file
// message and leaves the file as it was; once the file is repaired, both write again.
void TestRules::damageMetByOneProgramStopsWritesInEvery()
{
    Folder f;
    const QString path = QDir(f.dir.path()).filePath(QStringLiteral("ODVAGE.TPS"));
    {
        ScopedRecorder msgs;
        setupMasterData(f);
        Table& odv = f.t(tables().ODV);
        Transaction tx(odv);
        for (int i = 0; i < 3000; ++i) {
            odv.clearBuffer();
            fillWeighing(rec<Odvage>(odv));
            rec<Odvage>(odv).DATUM = 46000 + i % 300;
            rec<Odvage>(odv).VOZILO = QStringLiteral("SO-%1-AB").arg(i);
            QCOMPARE(odv.addNumbered(), Status::Ok);
        }
        QVERIFY(tx.commit());
        f.s.closeAll();
    }
    const QByteArray good = fileBytes(path);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        for (qint64 p = pages / 2; p < pages - 1; ++p) {
            QVERIFY(file.seek(p * 4096 + 8));
            file.write(QByteArray(200, '\x5A'));
        }
    }
    const QByteArray damaged = fileBytes(path);
    const QString mark = path + QStringLiteral(".damaged");

    Workstation x(f.dir.path());
    QCOMPARE(x.run(QStringLiteral("open")).first, QStringLiteral("Ok"));
    QVERIFY(!QFile::exists(mark));
    QCOMPARE(x.run(QStringLiteral("read")).first, QStringLiteral("Error"));
    QVERIFY(QFile::exists(mark));
    const QString said = QString::fromUtf8(fileBytes(mark));
    QVERIFY2(said.contains(QDir::toNativeSeparators(path)) && said.contains(QStringLiteral("Oštećenje: ")), qPrintable(said));

    Workstation y(f.dir.path());
    QCOMPARE(y.run(QStringLiteral("open")).first, QStringLiteral("Ok"));   // still read
    for (const char* write : {"add", "put 1", "erase 1"}) {
        const auto [status, text] = y.run(QString::fromLatin1(write));
        QCOMPARE(status, QStringLiteral("Damaged"));
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("je oštećena i mora se popraviti")),
                 qPrintable(text));
    }
    QCOMPARE(x.run(QStringLiteral("put 2")).first, QStringLiteral("Damaged"));
    x.run(QStringLiteral("close"));
    y.run(QStringLiteral("close"));
    QCOMPARE(fileBytes(path), damaged);
    QVERIFY(integrity(path) != QLatin1String("ok"));
    // A program that opens the file meanwhile checks it whole, finds it still damaged, keeps the
    // mark and takes no writes.
    QCOMPARE(x.run(QStringLiteral("open")).first, QStringLiteral("Ok"));
    QCOMPARE(x.run(QStringLiteral("add")).first, QStringLiteral("Damaged"));
    x.run(QStringLiteral("close"));
    QVERIFY(QFile::exists(mark));

    // The repair: the file as a sound copy of it.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(good), good.size());
    }
    QCOMPARE(y.run(QStringLiteral("open")), std::make_pair(QStringLiteral("Ok"), QString()));
    QVERIFY(!QFile::exists(mark));
    QCOMPARE(x.run(QStringLiteral("open")), std::make_pair(QStringLiteral("Ok"), QString()));
    for (const char* write : {"add", "put 3", "erase 4"}) QCOMPARE(x.run(QString::fromLatin1(write)), std::make_pair(QStringLiteral("Ok"), QString()));
    for (const char* write : {"add", "put 5", "erase 6"}) QCOMPARE(y.run(QString::fromLatin1(write)), std::make_pair(QStringLiteral("Ok"), QString()));
    x.run(QStringLiteral("close"));
    y.run(QStringLiteral("close"));
    QCOMPARE(integrity(path), QStringLiteral("ok"));
}

// The last entry of ODV:ByBroj says 295 where its row has 300: the next number, 296, is taken in
// the key. That is damage (no try can ever succeed, and change and delete would build on the bad
// key), never "Auto Increment Error": the damaged-file message, the mark, and no write of any
// kind until the file is repaired (here rebuilding its keys, REINDEX).
void TestRules::changedNumberKeyEntryIsDamageNotANumberingFailure()
{
    Folder f;
    const QString path = QDir(f.dir.path()).filePath(QStringLiteral("ODVAGE.TPS"));
    {
        ScopedRecorder msgs;
        Table& odv = f.t(tables().ODV);
        Transaction tx(odv);
        for (int i = 0; i < 300; ++i) {
            odv.clearBuffer();
            rec<Odvage>(odv).VOZILO = QStringLiteral("SO-123-AB");
            QCOMPARE(odv.addNumbered(), Status::Ok);
        }
        QVERIFY(tx.commit());
        f.s.closeAll();
    }
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = 'key_BYBROJ'", -1, &st,
                           nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const qint64 root = sqlite3_column_int64(st, 0), pageSize = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
        sqlite3_close(db);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek((root - 1) * pageSize));
        QByteArray page = file.read(pageSize);
        QCOMPARE(int(uchar(page[0])), 0x0A);   // one leaf holds the whole key
        const int cells = (uchar(page[3]) << 8) | uchar(page[4]);
        QCOMPARE(cells, 300);
        const int at = (uchar(page[8 + 2 * (cells - 1)]) << 8) | uchar(page[8 + 2 * (cells - 1) + 1]);
        // payload size, header size 3, BROJ as a 2-byte integer, the rowid; then BROJ's bytes
        QCOMPARE(page.mid(at + 1, 3), QByteArray("\x03\x02\x02", 3));
        QCOMPARE(page.mid(at + 4, 2), QByteArray("\x01\x2C", 2));   // 300
        QVERIFY(file.seek((root - 1) * pageSize + at + 4));
        file.write(QByteArray("\x01\x27", 2));                     // 295
    }

    ScopedRecorder msgs;
    Session s(f.dir.path(), &dictionary());
    s.options().checkAtOpenBytes = 0;   // too large to be checked (and its keys mended) at open
    PripremiTabele(s);
    Table& odv = s.table(tables().ODV);
    QVERIFY(odv.open());
    odv.clearBuffer();
    QCOMPARE(QCoro::waitFor(numberNewRecord(odv)), Status::Damaged);
    QVERIFY(!msgs->has(38));
    QCOMPARE(msgs->messages().size(), size_t(1));
    QVERIFY2(msgs->last()->text.contains(QDir::toNativeSeparators(path)) && msgs->last()->text.contains(QStringLiteral("je oštećena i mora se popraviti")),
             qPrintable(msgs->last()->text));
    QVERIFY2(QString::fromUtf8(fileBytes(path + QStringLiteral(".damaged"))).contains(QStringLiteral("ODV:ByBroj")),
             fileBytes(path + QStringLiteral(".damaged")).constData());
    QCOMPARE(odv.records(), 300);
    QCOMPARE(odv.fetch(1), Status::Ok);
    rec<Odvage>(odv).VOZILO = QStringLiteral("NS-1");
    QCOMPARE(odv.put(), Status::Damaged);
    QCOMPARE(odv.erase(), Status::Damaged);
    QVERIFY(integrity(path) != QLatin1String("ok"));
    s.closeAll();

    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    msgs->clear();
    Session repaired(f.dir.path(), &dictionary());
    Table& again = repaired.table(tables().ODV);
    QVERIFY(again.open());
    QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
    again.clearBuffer();
    QCOMPARE(QCoro::waitFor(numberNewRecord(again)), Status::Ok);
    QCOMPARE(rec<Odvage>(again).BROJ, 301);
    QVERIFY(msgs->messages().empty());
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
