// The table conversions: old-layout fixtures are written through the table layer with the
// converter's old declaration; the converted file is read back with the main program's own
// declaration, which proves that the program opens it.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sqlite3.h>

#include "converters/Cropconv/cropconv.h"
#include "converters/Scaleconv/scaleconv.h"
#include "converters/Weighconv/weighconv.h"
#include "converters/common/conversion.h"
#include "converters/common/progresswindow.h"
#include "core/tables/records.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "tests/fixtures/buildpath.h"

using namespace odv;
using namespace odv::store;

namespace {

Decimal dec(const char* s)
{
    return *Decimal::parse(QString::fromLatin1(s));
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// --- fixtures in the old layouts

std::vector<cropconv::OldKulture> crops(int n)
{
    std::vector<cropconv::OldKulture> v;
    const char* names[] = {"Pšenica", "Kukuruz merkantilni", "Šećerna repa", "Soja"};
    for (int i = 0; i < n; ++i) {
        cropconv::OldKulture k;
        k.SH_KUL = QStringLiteral("K%1").arg(n - i, 6, 10, QLatin1Char('0'));   // stored out of code order
        k.NAZIV = QString::fromUtf8(names[i % 4]);
        k.VLAGA = dec("14.50");
        k.PRIMESE = Decimal::fromUnits(200 + i, 2);
        k.LOM = dec("3");
        k.DEFEKT = dec("0.01");
        k.GSM = dec("2.25");
        k.HEKTOLITAR = dec("76.40");
        v.push_back(k);
    }
    return v;
}

std::vector<scaleconv::OldTvage> scales(int n)
{
    std::vector<scaleconv::OldTvage> v;
    for (int i = 0; i < n; ++i) {
        scaleconv::OldTvage t;
        t.TIPVAGE = QStringLiteral("MX100-%1").arg(i);
        t.COMPORT = QStringLiteral("COM%1").arg(i + 1);
        t.BAUDRATE = 9600 * (i + 1);
        t.STARTSIMBOL = QStringLiteral("\x02");
        t.DUZINASEKVENCE = int16_t(12 + i);
        t.SELEKTOVANA = uint8_t(i == 1);
        v.push_back(t);
    }
    return v;
}

std::vector<weighconv::OldOdvage> weighings(int n)
{
    std::vector<weighconv::OldOdvage> v;
    for (int i = 0; i < n; ++i) {
        weighconv::OldOdvage o;
        o.BROJ = 100 - i;
        o.DATUM = 80000 + i;
        o.SH_KUL = QStringLiteral("KUK");
        o.NALOG = QStringLiteral("1");
        o.OPIS = QStringLiteral("REPA šećerna");
        o.DP = i % 2 ? QStringLiteral("Izlaz") : QStringLiteral("Ulaz");
        o.VLASNIK = QStringLiteral("00%1").arg(i);
        o.DOVEZAO = QStringLiteral("0100%1").arg(i % 10);
        o.VOZILO = QStringLiteral("NS-123-AB");
        o.BRUTO = dec("40120");
        o.TARA = dec("14020.5");
        o.NETO = dec("26099.5");
        o.VLAGA = dec("17.30");
        o.PRIMESE = dec("2.10");
        o.LOM = dec("1.5");
        o.DEFEKT = dec("0.4");
        o.GSM = dec("1");
        o.HEKTOLITAR = dec("74.2");
        o.JUSNETO = dec("25000");
        o.DUGUJE = dec("25000");
        o.POTRAZUJE = dec("0");
        o.BROJ_OBR = int16_t(98);
        o.VOZAC = QStringLiteral("Đorđe Čavić");
        o.LK = QStringLiteral("123456");
        o.SH_LOK = QStringLiteral("S1");
        o.VREME = 4320000 + i;
        o.STATUS = uint8_t(i % 3);
        o.KOMENTAR = QStringLiteral("SK suvo");
        o.SIROVIKUKURUZ = 4000000000u;
        o.UKLOM = -12.25;
        o.UKDEFEKT = -0.5;
        o.UKPRIMESE = -3.75;
        o.UKHL = 1.125;
        o.UKVLAGA = -1099.5;
        o.UKGSM = -0.0625;
        o.OBRACUNSKAKOLICINA = dec("24800.25");
        o.UKSUSENJE = -372.004;
        o.NARASPLAGANJU = dec("24428.25");
        v.push_back(o);
    }
    return v;
}

template <class R>
void write(const QString& folder, const TableDeclPtr& decl, const std::vector<R>& rows)
{
    Session s(folder);
    Table& t = s.table(decl);
    QVERIFY(t.open());
    for (const R& r : rows) {
        rec<R>(t) = r;
        QCOMPARE(t.add(false), Status::Ok);
    }
}

// One program under test: its conversion, its fixture and how the converted table is checked.
struct Program {
    QString name;
    conv::Conversion conversion;
    QString fileName;                                  // of the table, as the main program names it
    TableDeclPtr current;                              // the main program's declaration
    std::function<void(const QString&, int)> fixture;  // writes n records in the old layout
    std::function<void(Table&, int)> verify;           // checks the converted table of n records
    const char* binary;
};

void verifyCrops(Table& t, int n)
{
    const auto want = crops(n);
    QCOMPARE(t.records(), int64_t(n));
    for (const auto& w : want) {
        t.clearBuffer();
        rec<Kulture>(t).SH_KUL = w.SH_KUL.toLower();   // the key ignores letter case
        QCOMPARE(t.get(KUL_BySh_Kul), Status::Ok);
        const Kulture& k = rec<Kulture>(t);
        QCOMPARE(k.SH_KUL, w.SH_KUL);
        QCOMPARE(k.NAZIV, w.NAZIV);
        QCOMPARE(k.VLAGA, w.VLAGA);
        QCOMPARE(k.PRIMESE, w.PRIMESE);
        QCOMPARE(k.LOM, w.LOM);
        QCOMPARE(k.DEFEKT, w.DEFEKT);
        QCOMPARE(k.GSM, w.GSM);
        QCOMPARE(k.HEKTOLITAR, w.HEKTOLITAR);
        QCOMPARE(k.CENA, 0.0);
    }
    // The name key gives every crop in name order.
    Cursor c(t, KUL_ByNaziv);
    c.setStart();
    QString last;
    int seen = 0;
    while (c.next() == Status::Ok) {
        QVERIFY(QString::compare(last, rec<Kulture>(t).NAZIV, Qt::CaseInsensitive) <= 0);
        last = rec<Kulture>(t).NAZIV;
        ++seen;
    }
    QCOMPARE(seen, n);
}

void verifyScales(Table& t, int n)
{
    QCOMPARE(t.records(), int64_t(n));
    for (const auto& w : scales(n)) {
        t.clearBuffer();
        rec<TVAGE>(t).TIPVAGE = w.TIPVAGE;
        QCOMPARE(t.get(0), Status::Ok);
        const TVAGE& v = rec<TVAGE>(t);
        QCOMPARE(v.COMPORT, w.COMPORT);
        QCOMPARE(v.BAUDRATE, w.BAUDRATE);
        QCOMPARE(v.STARTSIMBOL, w.STARTSIMBOL);
        QCOMPARE(v.DUZINASEKVENCE, w.DUZINASEKVENCE);
        QCOMPARE(v.SELEKTOVANA, w.SELEKTOVANA);
        QCOMPARE(v.ODPOZICIJE, int16_t(0));
        QCOMPARE(v.DOPOZICIJE, int16_t(0));
    }
}

void verifyWeighings(Table& t, int n)
{
    QCOMPARE(t.records(), int64_t(n));
    const auto want = weighings(n);
    for (const auto& w : want) {
        t.clearBuffer();
        rec<Odvage>(t).BROJ = w.BROJ;
        QCOMPARE(t.get(ODV_ByBroj), Status::Ok);
        // Every field of the old record, compared through the old declaration's labels.
        const Odvage& o = rec<Odvage>(t);
        weighconv::OldOdvage back;
        conv::copyByLabel(t.decl(), &o, *weighconv::oldLayout(), &back);
        const TableDecl& od = *weighconv::oldLayout();
        for (const auto& f : od.fields)
            QVERIFY2(compareField(f, &back, &w) == 0, qPrintable(f.label));
        QCOMPARE(o.UKSUSENJE, w.UKSUSENJE);
        QCOMPARE(o.SIROVIKUKURUZ, w.SIROVIKUKURUZ);
        QCOMPARE(o.PLACENO, uint8_t(0));
    }
    // All ten keys read every weighing.
    QCOMPARE(t.decl().keys.size(), size_t(10));
    for (int k = 0; k < 10; ++k) {
        Cursor c(t, k);
        c.setStart();
        int seen = 0;
        while (c.next() == Status::Ok) ++seen;
        QCOMPARE(seen, n);
    }
    // The weighing numbers go on from the converted ones.
    if (n > 0) {
        t.clearBuffer();
        QCOMPARE(t.addNumbered(), Status::Ok);
        QCOMPARE(rec<Odvage>(t).BROJ, 101);
    }
}

std::vector<Program> programs()
{
    return {
        {QStringLiteral("Cropconv"), cropconv::conversion(), QStringLiteral("KULTURE"), tables().KUL,
         [](const QString& f, int n) { write(f, cropconv::oldLayout(), crops(n)); }, verifyCrops, CROPCONV_BIN},
        {QStringLiteral("Scaleconv"), scaleconv::conversion(), QStringLiteral("TVAGE"), tables().TVA,
         [](const QString& f, int n) { write(f, scaleconv::oldLayout(), scales(n)); }, verifyScales, SCALECONV_BIN},
        {QStringLiteral("Weighconv"), weighconv::conversion(), QStringLiteral("ODVAGE"), tables().ODV,
         [](const QString& f, int n) { write(f, weighconv::oldLayout(), weighings(n)); }, verifyWeighings, WEIGHCONV_BIN},
    };
}

struct Counter : conv::Progress {
    std::vector<int64_t> counts;
    int buildingKeysAt = -1;
    void counted(int64_t n) override { counts.push_back(n); }
    void buildingKeys() override { buildingKeysAt = int(counts.size()); }
};

} // namespace

class TestConverters : public QObject {
    Q_OBJECT
private:
    void programRows()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("records");
        int i = 0;
        for (const Program& p : programs()) {
            QTest::newRow(qPrintable(p.name + QStringLiteral(" 3"))) << i << 3;
            QTest::newRow(qPrintable(p.name + QStringLiteral(" empty"))) << i << 0;
            ++i;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tables().KUL);   // the main program's declarations are made
    }

    // Every record reaches the new layout, the new fields are 0, the keys work, the counter
    // counts the appended records, the old name now holds the new table and CONV0001 is gone.
    // A second run stops at the old layout's open and changes nothing.
    void convertsAndRefusesASecondRun_data() { programRows(); }
    void convertsAndRefusesASecondRun()
    {
        QFETCH(int, program);
        QFETCH(int, records);
        const Program p = programs()[size_t(program)];
        QTemporaryDir dir;
        p.fixture(dir.path(), records);

        ScopedRecorder rec;
        Counter counter;
        const conv::Result r = conv::convertTable(dir.path(), p.conversion, &counter);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.records, int64_t(records));
        std::vector<int64_t> expected;
        for (int i = 1; i <= records; ++i) expected.push_back(i);
        QCOMPARE(counter.counts, expected);
        QCOMPARE(counter.buildingKeysAt, records);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("CONV0001.TPS"))));
        QVERIFY(rec->messages().empty());

        {
            Session s(dir.path());
            Table& t = s.table(p.current);
            QVERIFY(t.open());
            QVERIFY(!t.readOnly());
            p.verify(t, records);
        }
        QVERIFY(rec->messages().empty());

        const QString path = Session(dir.path()).resolve(p.fileName);
        const QByteArray before = fileHash(path);
        const conv::Result again = conv::convertTable(dir.path(), p.conversion);
        QVERIFY(!again.ok);
        QCOMPARE(again.message, QStringLiteral("Error: Invalid Record Declaration\nDatoteka: ") + path);
        QCOMPARE(fileHash(path), before);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("CONV0001.TPS"))));
        QVERIFY(rec->messages().empty());   // the program shows its own message, not the table layer's
    }

    // Failures leave the old file as it was and nothing of the conversion behind; the message ends
    // naming the table's file, and an empty file is called empty.
    void failuresLeaveTheOldTable_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << 0 << "missing" << "Error: File Not Found";
        QTest::newRow("empty file, crops") << 0 << "empty" << "Datoteka je prazna: ništa nije prevedeno.";
        QTest::newRow("empty file, weighings") << 2 << "empty" << "Datoteka je prazna: ništa nije prevedeno.";
        QTest::newRow("held by another program") << 2 << "held" << "Error: Access Denied";
        QTest::newRow("duplicate primary key, crops") << 0 << "duplicate" << "Error: Creates Duplicate Key";
        QTest::newRow("duplicate primary key, weighings") << 2 << "duplicate" << "Error: Creates Duplicate Key";
        QTest::newRow("CONV0001 not removable, crops")
            << 0 << "blocked" << "File System Error: (0) CONV0001.TPS could not be removed";
        QTest::newRow("CONV0001 not removable, weighings") << 2 << "blocked" << "Error: CONV0001.TPS could not be removed";
    }
    void failuresLeaveTheOldTable()
    {
        QFETCH(int, program);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        const Program p = programs()[size_t(program)];
        QTemporaryDir dir;
        const QString temp = dir.filePath(QStringLiteral("CONV0001.TPS"));
        std::unique_ptr<Session> holder;
        if (failure != QLatin1String("missing")) p.fixture(dir.path(), 4);
        if (failure == QLatin1String("empty")) {
            QFile empty(Session(dir.path()).resolve(p.fileName));
            QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
        } else if (failure == QLatin1String("held")) {
            holder = std::make_unique<Session>(dir.path());
            QVERIFY(holder->table(p.conversion.oldDecl).open());
        } else if (failure == QLatin1String("duplicate")) {
            // A damaged old file whose primary key lost its index holds a code twice.
            const QString path = Session(dir.path()).resolve(p.fileName);
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='index' AND sql LIKE 'CREATE UNIQUE%'", -1,
                               &st, nullptr);
            QStringList unique;
            while (sqlite3_step(st) == SQLITE_ROW) unique << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            QCOMPARE(unique.size(), 1);
            QCOMPARE(sqlite3_exec(db, QStringLiteral("DROP INDEX \"%1\"").arg(unique[0]).toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "INSERT INTO data SELECT * FROM data WHERE rowid = 3", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else if (failure == QLatin1String("blocked")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("CONV0001.TPS")));
        }
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        const QString path = Session(dir.path()).resolve(p.fileName);
        const QByteArray before = fileHash(path);

        ScopedRecorder rec;
        Counter counter;
        const conv::Result r = conv::convertTable(dir.path(), p.conversion, &counter);
        QVERIFY(!r.ok);
        // The file as the folder has it, or as it was looked for when it is not there.
        // An old file that lost a unique key is met by its open, which cannot make the key again
        // from rows that repeat a code and says so, naming the key.
        if (failure == QLatin1String("duplicate"))
            QVERIFY2(r.message.contains(QStringLiteral("više zapisa ima istu vrednost")), qPrintable(r.message));
        else
            QCOMPARE(r.message, message + QStringLiteral("\nDatoteka: ") + Session(dir.path()).resolve(p.conversion.oldDecl->fileName));
        QVERIFY(rec->messages().empty());
        QCOMPARE(fileHash(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), filesBefore);
        if (failure == QLatin1String("duplicate")) QCOMPARE(counter.buildingKeysAt, -1);
        if (failure == QLatin1String("blocked")) QVERIFY(QFileInfo(temp).isDir());   // not ours to remove
        if (failure == QLatin1String("held")) {
            holder.reset();
            // Once the other program is gone, the conversion goes through.
            QVERIFY(conv::convertTable(dir.path(), p.conversion).ok);
        }
    }

    // A file the table layer cannot open is named as it stands in the folder, whatever name the
    // converter's old layout goes by inside.
    void messagesNameTheFileInTheFolder_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("inner");   // the old layout's own name
        QTest::newRow("Cropconv") << 0 << "SOURCE";
        QTest::newRow("Scaleconv") << 1 << "SOURCE";
        QTest::newRow("Weighconv") << 2 << "IN";
    }
    void messagesNameTheFileInTheFolder()
    {
        QFETCH(int, program);
        QFETCH(QString, inner);
        const Program p = programs()[size_t(program)];
        QTemporaryDir dir;
        p.fixture(dir.path(), 2);
        const QString path = Session(dir.path()).resolve(p.fileName);
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(8192, 'x'));
        damaged.close();
        ScopedRecorder rec;
        const conv::Result r = conv::convertTable(dir.path(), p.conversion);
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(QStringLiteral("File %1 could not be opened").arg(QFileInfo(path).fileName())),
                 qPrintable(r.message));
        QVERIFY2(!r.message.contains(inner + QLatin1Char(' ')), qPrintable(r.message));
        QVERIFY(rec->messages().empty());
    }

    // What an interrupted run left as "CONV0001" never mixes into the new table.
    void staleTemporaryTableIsReplaced()
    {
        const Program p = programs()[0];
        QTemporaryDir dir;
        p.fixture(dir.path(), 2);
        {
            Session s(dir.path());
            Table& t = s.table(cropconv::newLayout());
            QVERIFY(t.open());
            rec<cropconv::Kulture>(t).SH_KUL = QStringLiteral("STALE");
            QCOMPARE(t.add(false), Status::Ok);
        }
        QVERIFY(conv::convertTable(dir.path(), p.conversion).ok);
        Session s(dir.path());
        Table& t = s.table(p.current);
        QVERIFY(t.open());
        p.verify(t, 2);
    }

    // The window counts the records; the crops and scale types conversions then say that the keys
    // are built, the weighings conversion keeps its counter.
    void progressWindowFollowsTheCopy_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("buildingKeys");
        QTest::newRow("Cropconv") << 0 << true;
        QTest::newRow("Weighconv") << 2 << false;
    }
    void progressWindowFollowsTheCopy()
    {
        QFETCH(int, program);
        QFETCH(bool, buildingKeys);
        const Program p = programs()[size_t(program)];
        QTemporaryDir dir;
        p.fixture(dir.path(), 12);
        conv::ProgressWindow w(p.conversion.showsBuildingKeys);
        QCOMPARE(w.windowTitle(), QStringLiteral("Converting File"));
        QCOMPARE(w.counterText().trimmed(), QStringLiteral("0"));
        QVERIFY(!w.buildingKeysShown());
        QVERIFY(conv::convertTable(dir.path(), p.conversion, &w).ok);
        QCOMPARE(w.counterText().trimmed(), QStringLiteral("12"));
        QCOMPARE(w.counterText().size(), 8);
        QCOMPARE(w.buildingKeysShown(), buildingKeys);
    }

    // The programs themselves, started without arguments in the working folder.
    void programsRunInTheWorkingFolder_data()
    {
        QTest::addColumn<int>("program");
        for (int i = 0; i < 3; ++i) QTest::newRow(qPrintable(programs()[size_t(i)].name)) << i;
    }
    void programsRunInTheWorkingFolder()
    {
        QFETCH(int, program);
        const Program p = programs()[size_t(program)];
        QTemporaryDir dir;
        p.fixture(dir.path(), 3);
        QProcess proc;
        proc.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proc.setProcessEnvironment(env);
        proc.start(odv::test::besideTestProgram(p.binary), {});
        QVERIFY(proc.waitForFinished(30000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("CONV0001.TPS"))));
        Session s(dir.path());
        Table& t = s.table(p.current);
        QVERIFY(t.open());
        p.verify(t, 3);
    }
};

QTEST_MAIN(TestConverters)
#include "tst_converters.moc"
