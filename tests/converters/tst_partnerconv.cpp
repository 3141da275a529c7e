// The partner import: a legacy "NAZIVI.DAT" written as fixed records, the partners table made
// with the main program's own declaration.
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

#include "converters/Partnerconv/partnerconv.h"
#include "core/tables/records.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;
using partnerconv::Nazivi;

namespace {

// Only the fields a test varies are parameters. NAZIV2, KONTAKT, TELEFONI and LASTUSER get the
// same filler in every record, so they are never blank, though no comparison below looks for them.
// The text goes through fromUtf8 because names and places hold letters outside ASCII.
Nazivi legacy(const char* account, const char* name, const char* address = "", const char* place = "",
              const char* giro = "", const char* current = "")
{
    Nazivi r;
    r.LASTUSER = 7;
    r.ANALITIKA = QString::fromUtf8(account);
    r.NAZIV1 = QString::fromUtf8(name);
    r.NAZIV2 = QStringLiteral("drugi red naziva");
    r.ADRESA = QString::fromUtf8(address);
    r.SEDISTE = QString::fromUtf8(place);
    r.ZIRORACUN = QString::fromUtf8(giro);
    r.KONTAKT = QStringLiteral("Petar");
    r.TELEFONI = QStringLiteral("021/123-456");
    r.TEKUCI = QString::fromUtf8(current);
    return r;
}

// Records go out back to back with no separator, so each must encode to exactly kLegacyRecordSize
// bytes: one byte off would shift every later record. The tail is written raw after the last one,
// which lets a caller end the file in the middle of a record.
void writeLegacy(const QString& folder, const std::vector<Nazivi>& rows, const QByteArray& tail = {})
{
    QFile f(folder + QStringLiteral("/NAZIVI.DAT"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (const auto& r : rows) {
        const QByteArray b = partnerconv::encodeLegacy(r);
        QCOMPARE(b.size(), partnerconv::kLegacyRecordSize);
        f.write(b);
    }
    f.write(tail);
}

// The partners table as the main program makes it, with the partners given.
void makePartners(const QString& folder, const std::vector<Komit>& rows)
{
    // The session is local, so the table is no longer held when the helper returns; an import
    // started while another session has it open ends in "Access Denied".
    Session s(folder);
    Table& t = s.table(tables().KOM);
    // Opening alone makes the file when it is missing, so a call with no rows leaves an empty
    // partners table.
    QVERIFY(t.open());
    for (const auto& k : rows) {
        rec<Komit>(t) = k;
        QCOMPARE(t.add(false), Status::Ok);
    }
}

// Reads the partners back in account order, whatever order they were added in, so tests can index
// the result. Qt Test's checks return without a value and cannot stand in a function that returns
// one; a table that does not open gives an empty list instead.
std::vector<Komit> partners(const QString& folder)
{
    Session s(folder);
    Table& t = s.table(tables().KOM);
    std::vector<Komit> out;
    if (!t.open()) return out;
    Cursor c(t, KOM_BySh_Kom);
    c.setStart();
    while (c.next() == Status::Ok) out.push_back(rec<Komit>(t));
    return out;
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Both constants are longer than the partner field they end up in, so the cut is visible: the name
// keeps 25 characters, "Poljoprivredno gazdinstvo", and the place keeps 20, "Bački Petrovac i
// oko".
const char* const kLong30 = "Poljoprivredno gazdinstvo Đak";   // 29 characters
const char* const kPlace = "Bački Petrovac i okolina";        // 24 characters

} // namespace

class TestPartnerconv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(tables().KOM); }

    // One partner per legacy record with an account number, fields cut to the partners' widths,
    // an existing partner untouched, "Gotovo" at the end; a second run adds nothing.
    void importsAndEndsWithGotovo()
    {
        QTemporaryDir dir;
        Komit existing;
        existing.SH_KOM = QStringLiteral("00002");
        existing.NAZIV = QStringLiteral("Već postoji");
        existing.BPR = QStringLiteral("123");
        makePartners(dir.path(), {existing});
        // The accounts are deliberately out of order, one is blank and one is already in the
        // table. Of the five records 00010, 00003 and 00001 are imported and 00002 is skipped; the
        // blank one counts as neither.
        writeLegacy(dir.path(), {
            legacy("00010", kLong30, "Ulica Maršala Tita 123, ulaz B", kPlace, "355-1234567-89012345678", "160-000123-45"),
            legacy("     ", "Bez konta"),
            legacy("00002", "Drugi naziv za 00002"),
            legacy("00003", "Isti naziv"),
            legacy("00001", "Isti naziv"),
        });

        // From here on the local name hides the rec<> accessor, so records are read through
        // partners().
        ScopedRecorder rec;
        const partnerconv::ImportResult r = QCoro::waitFor(partnerconv::runImport(dir.path()));
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.imported, 3);
        QCOMPARE(r.skipped, 1);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->text, QStringLiteral("Gotovo"));
        QCOMPARE(rec->last()->title, QString());
        QCOMPARE(rec->last()->kind, MessageKind::Plain);

        const auto got = partners(dir.path());
        QCOMPARE(got.size(), size_t(4));
        QCOMPARE(got[0].SH_KOM, QStringLiteral("00001"));
        QCOMPARE(got[0].NAZIV, QStringLiteral("Isti naziv"));
        QCOMPARE(got[1].SH_KOM, QStringLiteral("00002"));
        QCOMPARE(got[1].NAZIV, QStringLiteral("Već postoji"));   // not overwritten
        QCOMPARE(got[1].BPR, QStringLiteral("123"));
        QCOMPARE(got[2].NAZIV, QStringLiteral("Isti naziv"));     // the name key allows duplicates
        const Komit& k = got[3];
        QCOMPARE(k.SH_KOM, QStringLiteral("00010"));
        QCOMPARE(k.NAZIV, QString::fromUtf8(kLong30).left(25));
        QCOMPARE(k.ADRESA, QStringLiteral("Ulica Maršala Tita 123, u"));
        QCOMPARE(k.MESTO, QString::fromUtf8(kPlace).left(20));
        // The legacy ZIRORACUN lands in PIB, cut from 23 characters to 20, and TEKUCI lands in
        // RACUN, where its 13 characters fit whole.
        QCOMPARE(k.PIB, QStringLiteral("355-1234567-89012345"));
        QCOMPARE(k.RACUN, QStringLiteral("160-000123-45"));
        QCOMPARE(k.BPR, QString());

        const QString file = Session(dir.path()).resolve(QStringLiteral("Komit"));
        const QByteArray before = hashOf(file);
        // Without clearing, the first run's "Gotovo" would be counted with the second's.
        rec->clear();
        const auto again = QCoro::waitFor(partnerconv::runImport(dir.path()));
        QVERIFY(again.ok);
        QCOMPARE(again.imported, 0);
        // The three partners just imported and 00002 are all found by account now; the blank
        // record is still not counted.
        QCOMPARE(again.skipped, 4);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->text, QStringLiteral("Gotovo"));
        QCOMPARE(hashOf(file), before);
    }

    // What keeps the import from running is said with the file it is about, and nothing is added
    // or created; an empty legacy file is no "Gotovo".
    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("file");
        QTest::newRow("no partners table") << "nokomit" << "Error: File Not Found" << "KOMIT.TPS";
        QTest::newRow("no legacy file") << "nolegacy" << "Error: File Not Found" << "NAZIVI.DAT";
        QTest::newRow("legacy file cut short") << "short" << "Error: Invalid Record Declaration" << "NAZIVI.DAT";
        QTest::newRow("legacy file empty") << "empty" << "Datoteka je prazna: nijedan partner nije prenet." << "NAZIVI.DAT";
        QTest::newRow("partners held by the program") << "held" << "Error: Access Denied" << "KOMIT.TPS";
        // The legacy file's fault is said of its record, before a partner is written.
        QTest::newRow("control byte in a name")
            << "control"
            << QStringLiteral("Zapis 2 (šifra 00002) datoteke NAZIVI.DAT ima u polju NAZIV1, na 4. mestu, znak koji tabela "
                              "partnera ne prima: kontrolni znak, bajt 0x01. Nijedan partner nije prenet; ispravite taj "
                              "zapis i pokrenite prenos ponovo.")
            << "NAZIVI.DAT";
    }
    // Each case starts from a sound set-up and spoils one thing. In the "control" case record 1 is
    // good and the 0x01 is the 4th character of record 2's name, so an empty table afterwards
    // shows that the whole legacy file is checked before the first partner is added.
    void failuresAreReported()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(QString, file);
        QTemporaryDir dir;
        if (failure != QLatin1String("nokomit")) makePartners(dir.path(), {});
        if (failure == QLatin1String("empty")) {
            QFile empty(dir.filePath(QStringLiteral("NAZIVI.DAT")));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        } else if (failure != QLatin1String("nolegacy"))
            writeLegacy(dir.path(), {legacy("00001", "Prvi"), legacy("00002", failure == QLatin1String("control") ? "Dru\x01gi" : "Drugi")},
                        failure == QLatin1String("short") ? QByteArray("\x01" "00003") : QByteArray());
        // Declared outside the branch so that the table stays open in a second session while the
        // import runs.
        std::unique_ptr<Session> holder;
        if (failure == QLatin1String("held")) {
            holder = std::make_unique<Session>(dir.path());
            QVERIFY(holder->table(partnerconv::partnersLayout()).open());
        }
        ScopedRecorder rec;
        const auto r = QCoro::waitFor(partnerconv::runImport(dir.path()));
        QVERIFY(!r.ok);
        QCOMPARE(r.imported, 0);
        QCOMPARE(rec->messages().size(), size_t(1));
        const QString path = Session(dir.path()).resolve(file);
        // The path carries the file name as the folder spells it, so it is compared in upper case.
        QCOMPARE(QFileInfo(path).fileName().toUpper(), file);
        QCOMPARE(rec->last()->text, message + QStringLiteral("\nDatoteka: ") + path);
        // The other session must let go before partners() opens the table.
        holder.reset();
        // Here the file itself is looked for, because partners() would create the missing table by
        // opening it.
        if (failure == QLatin1String("nokomit"))
            QVERIFY(!QFile::exists(Session(dir.path()).resolve(QStringLiteral("KOMIT"))));
        else
            QVERIFY(partners(dir.path()).empty());
    }
};

// No GUI application exists in this test; messages are caught by the recorder, and the core
// application provides the event loop for waitFor.
QTEST_GUILESS_MAIN(TestPartnerconv)
#include "tst_partnerconv.moc"
