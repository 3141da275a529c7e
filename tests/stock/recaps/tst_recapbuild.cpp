// The recap builder: the rows and figures of every recap over one small folder, the period's
// ends, codes that differ only in letter case, and the life of the work file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

#include "platform/errors/errors.h"
#include "platform/ui/progress.h"
#include "stock/recaps/recapbuild.h"
#include "tests/stock/recaps/recapfixture.h"
#include "tests/fixtures/plainsql.h"

using namespace odv;
using namespace odv::store;
using namespace odv::stock;
using namespace recapfixture;

Q_DECLARE_METATYPE(odv::stock::RecapKind)

namespace {

QString num(double v)
{
    return QString::number(v, 'f', 2);
}

// Rows of a plain SQL query over a table file, each row's columns joined by '|'.
QStringList sql(const QString& file, const QString& query)
{
    return odv::test::plainSqlRows(file, query, QLatin1Char('|'));
}

// What each recap is, as one aggregate over the weighings file: %1 and %2 the period, %3 the
// chosen code. Amounts in hundredths; codes as the fold_ key columns hold them. No recap looks at
// STATUS, NALOG, BRUTO or SH_LOK: rejected loads, order items and unfinished weighings count with
// the amounts they carry. Only the quality means look at the tare: they weigh the complete
// intake weighings (intake with a tare) by their net, rounded half away from zero once.
const char* const kIn = "rtrim(DP) = 'Ulaz'";
const char* const kCrop = "fold_SH_KUL = CAST(upper(rtrim('%3')) AS BLOB) AND DATUM BETWEEN %1 AND %2";
const char* const kOwner = "fold_VLASNIK = CAST(upper(rtrim('%3')) AS BLOB) AND DATUM BETWEEN %1 AND %2";

QString expectedSql(RecapKind kind)
{
    const QString in = QLatin1String(kIn);
    const QString sums = QStringLiteral("sum(DUGUJE), sum(POTRAZUJE), sum(DUGUJE - POTRAZUJE)");
    const QString net = QStringLiteral("sum(CASE WHEN %1 THEN NETO ELSE -NETO END)").arg(in);
    const auto plain = [&](const char* key, const char* where, const QString& stanjePre, bool means) {
        return QStringLiteral("SELECT %1, %2, %3%4 FROM data WHERE %5 GROUP BY %6 ORDER BY %6")
            .arg(QStringLiteral("CAST(%1 AS TEXT)").arg(QLatin1String(key)).replace(QLatin1String(", "), QLatin1String(" AS TEXT) || '/' || CAST(")),
                 sums, stanjePre, means ? QStringLiteral(", 0, 0, 0, 0, 0") : QString(), QLatin1String(where), QLatin1String(key));
    };
    switch (kind) {
    case RecapKind::DanKultureVlasnici:
        // The day is the period's last: its movement, the balance before it and after it.
        return QStringLiteral("SELECT CAST(fold_VLASNIK AS TEXT), sum(CASE WHEN DATUM = %2 THEN DUGUJE ELSE 0 END), "
                              "sum(CASE WHEN DATUM = %2 THEN POTRAZUJE ELSE 0 END), sum(DUGUJE - POTRAZUJE), "
                              "sum(CASE WHEN DATUM < %2 THEN DUGUJE - POTRAZUJE ELSE 0 END), 0, 0, 0, 0, 0 "
                              "FROM data WHERE %1 GROUP BY fold_VLASNIK ORDER BY fold_VLASNIK")
            .arg(QLatin1String(kCrop), QStringLiteral("%2"));
    case RecapKind::VlasnikPoKulturama: return plain("fold_SH_KUL", kOwner, net, true);
    case RecapKind::KulturaVlasnici: {
        QString products, means;
        for (const char* m : {"VLAGA", "LOM", "PRIMESE", "DEFEKT", "HEKTOLITAR"}) {
            products += QStringLiteral(", sum(CASE WHEN %1 AND TARA <> 0 THEN NETO * %2 ELSE 0 END) p%2").arg(in, QLatin1String(m));
            means += QStringLiteral(", CASE WHEN n = 0 THEN 0 WHEN p%1 >= 0 THEN (2 * p%1 + n) / (2 * n) ELSE -((n - 2 * p%1) / (2 * n)) END")
                         .arg(QLatin1String(m));
        }
        return QStringLiteral("SELECT k, u, i, s, sp%1 FROM (SELECT CAST(fold_VLASNIK AS TEXT) k, sum(DUGUJE) u, sum(POTRAZUJE) i, "
                              "sum(DUGUJE - POTRAZUJE) s, %2 sp, sum(CASE WHEN %3 AND TARA <> 0 THEN NETO ELSE 0 END) n%4 "
                              "FROM data WHERE %5 GROUP BY fold_VLASNIK) ORDER BY CAST(k AS BLOB)")
            .arg(means, net, in, products, QLatin1String(kCrop));
    }
    case RecapKind::KulturaPredao: return plain("fold_DOVEZAO", kCrop, QStringLiteral("0"), true);
    case RecapKind::KulturaVP: return plain("fold_VLASNIK, fold_DOVEZAO", kCrop, QStringLiteral("0"), false);
    default: return {};
    }
}

// The rows a build wrote, read the same way from its work file.
QString builtSql(RecapKind kind)
{
    const QString amounts = QStringLiteral("CAST(round(ULAZ * 100) AS INTEGER), CAST(round(IZLAZ * 100) AS INTEGER), "
                                           "CAST(round(STANJE * 100) AS INTEGER), CAST(round(STANJEPRE * 100) AS INTEGER)");
    if (recapTraits(kind).rvp)
        return QStringLiteral("SELECT CAST(fold_SH_KOM AS TEXT) || '/' || CAST(fold_DOVEZAO AS TEXT), %1 FROM data "
                              "ORDER BY fold_SH_KOM, fold_DOVEZAO")
            .arg(amounts);
    const QString key = QLatin1String(recapTraits(kind).group == RecapGroup::Crop ? "fold_SH_KUL" : "fold_SH_KOM");
    return QStringLiteral("SELECT CAST(%1 AS TEXT), %2, VLAGA, LOM, PRIMESE, DEFEKT, HEKTOLITAR FROM data ORDER BY %1").arg(key, amounts);
}

} // namespace

class TestRecapBuild : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    RecapResult build(RecapKind kind, const QString& code, DayNumber od = kOd, DayNumber doDatuma = kDo,
                      odv::ui::WorkProgress* written = nullptr)
    {
        RecapRequest r;
        r.folder = m_dir->path();
        r.file = freshRecapName(r.folder, recapTraits(kind).digit);
        r.kind = kind;
        r.code = code;
        r.name = QStringLiteral("Naziv");
        r.od = od;
        r.doDatuma = doDatuma;
        r.written = written;
        return buildRecap(r);
    }

    // The built rows, one line each in the order of the primary key:
    // code(s) | name | ULAZ | IZLAZ | STANJE | STANJEPRE | VLAGA.
    QStringList rows(RecapKind kind)
    {
        const bool rvp = recapTraits(kind).rvp;
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("TMP*.DAT")}, QDir::Files);
        if (files.size() != 1) return {QStringLiteral("files: %1").arg(files.join(QLatin1Char(',')))};
        Session s(m_dir->path(), &dictionary());
        Table& t = s.table(rvp ? tables().RVP : tables().REK);
        t.setFileName(files.first());
        QStringList out;
        if (!t.open()) return {QStringLiteral("not open")};
        Cursor c(t, 0);
        c.setStart();
        while (c.next() == Status::Ok) {
            if (rvp) {
                const RVP& r = rec<RVP>(t);
                out << QStringList{r.SH_KOM + QLatin1Char('/') + r.DOVEZAO, r.NAZIV + QLatin1Char('/') + r.NAZIVDOVEZAO,
                                   num(r.ULAZ), num(r.IZLAZ), num(r.STANJE), num(r.STANJEPRE)}
                           .join(QLatin1Char('|'));
            } else {
                const Rekap& r = rec<Rekap>(t);
                const bool byCrop = recapTraits(kind).group == RecapGroup::Crop;
                out << QStringList{byCrop ? r.SH_KUL : r.SH_KOM, byCrop ? r.NAZIVKULTURE : r.NAZIV, num(r.ULAZ), num(r.IZLAZ),
                                   num(r.STANJE), num(r.STANJEPRE), r.VLAGA.toString(2)}
                           .join(QLatin1Char('|'));
            }
        }
        t.close();
        return out;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(write(m_dir->path()));
    }

    // Every recap over a folder of every status, direction, unfinished weighings, order items and
    // locations, for March and for February and March: each row equals the aggregate of its
    // weighings, written in plain SQL over the weighings file.
    void recapsAgreeWithSql_data()
    {
        QTest::addColumn<RecapKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<DayNumber>("od");
        QTest::addColumn<DayNumber>("doDatuma");
        const std::pair<RecapKind, const char*> kinds[] = {
            {RecapKind::DanKultureVlasnici, "day per owner"}, {RecapKind::VlasnikPoKulturama, "owner per crop"},
            {RecapKind::KulturaVlasnici, "crop per owner"},   {RecapKind::KulturaPredao, "crop per partner"},
            {RecapKind::KulturaVP, "crop per owner and partner"}};
        static const char* const owners[] = {"k1", "K2 "};
        static const char* const crops[] = {"pse ", "KUK"};
        const std::pair<DayNumber, const char*> periods[] = {{kOd, "March"}, {kOd - 28, "February and March"}};
        for (const auto& [kind, name] : kinds) {
            const bool owner = recapTraits(kind).scan == RecapScan::Owner;
            for (int c = 0; c < 2; ++c)
                for (const auto& [od, label] : periods) {
                    const char* code = owner ? owners[c] : crops[c];
                    QTest::addRow("%s, %s, %s", name, code, label) << kind << QString::fromLatin1(code) << od << kDo;
                }
        }
    }
    void recapsAgreeWithSql()
    {
        QFETCH(RecapKind, kind);
        QFETCH(QString, code);
        QFETCH(DayNumber, od);
        QFETCH(DayNumber, doDatuma);
        QVERIFY(writeWide(m_dir->path()));
        const RecapResult r = build(kind, code, od, doDatuma);
        QVERIFY2(r.ok, qPrintable(r.error));
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("TMP*.DAT")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        Session s(m_dir->path(), &dictionary());
        const QStringList expected = sql(s.table(tables().ODV).path(), expectedSql(kind).arg(od).arg(doDatuma).arg(code));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(sql(m_dir->filePath(files.first()), builtSql(kind)), expected);
        QCOMPARE(r.rows, expected.size());
    }

    void recaps_data()
    {
        QTest::addColumn<RecapKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<DayNumber>("od");
        QTest::addColumn<DayNumber>("doDatuma");
        QTest::addColumn<QStringList>("expected");

        // The day's intake and outbound, the balance before the day and after it. The rejected
        // load counts; "k1 " is K1; the weighings outside the period count nowhere.
        QTest::newRow("day per owner") << RecapKind::DanKultureVlasnici << "PSE" << kOd << kDo
                                       << QStringList{"K1|Prvi vlasnik|30000.00|0.00|35800.00|5800.00|0.00",
                                                      "K2|Drugi vlasnik|0.00|0.00|1000.00|1000.00|0.00",
                                                      "K3|Treći vlasnik|0.00|0.00|0.00|0.00|0.00"};
        QTest::newRow("day of a one-day period") << RecapKind::DanKultureVlasnici << "pse " << kOd + 3 << kOd + 3
                                                 << QStringList{"k1|Prvi vlasnik|0.00|4000.00|-4000.00|0.00|0.00"};
        QTest::newRow("period ending before it starts") << RecapKind::DanKultureVlasnici << "PSE" << kDo << kOd << QStringList{};
        // The owner's crops, with the net balance: intake net in, any other direction out.
        QTest::newRow("owner per crop") << RecapKind::VlasnikPoKulturama << "k1" << kOd << kDo
                                        << QStringList{"KUK|Kukuruz|5000.00|0.00|5000.00|5000.00|0.00",
                                                       "PSE|Pšenica|39800.00|4000.00|35800.00|36000.00|0.00"};
        // Moisture weighted by the net of the complete intake weighings: (10000 x 14 + 30000 x 16)
        // / 40000; the unfinished weighing counts in the net balance only.
        QTest::newRow("crop per owner") << RecapKind::KulturaVlasnici << "PSE" << kOd << kDo
                                        << QStringList{"K1|Prvi vlasnik|39800.00|4000.00|35800.00|36000.00|15.50",
                                                       "K2|Drugi vlasnik|1000.00|0.00|1000.00|1000.00|12.00",
                                                       "K3|Treći vlasnik|0.00|0.00|0.00|2000.00|0.00"};
        QTest::newRow("crop per owner, no weighings") << RecapKind::KulturaVlasnici << "SOJA" << kOd << kDo << QStringList{};
        // The partner whoever owns the goods; "d1" is D1.
        QTest::newRow("crop per partner") << RecapKind::KulturaPredao << "PSE" << kOd << kDo
                                          << QStringList{"D1|Prevoznik|10800.00|4000.00|6800.00|0.00|0.00",
                                                         "D2|Drugi prevoznik|30000.00|0.00|30000.00|0.00|0.00"};
        QTest::newRow("crop per owner and partner")
            << RecapKind::KulturaVP << "PSE" << kOd << kDo
            << QStringList{"K1/D1|Prvi vlasnik/Prevoznik|9800.00|4000.00|5800.00|0.00",
                           "K1/D2|Prvi vlasnik/Drugi prevoznik|30000.00|0.00|30000.00|0.00",
                           "K2/D1|Drugi vlasnik/Prevoznik|1000.00|0.00|1000.00|0.00",
                           "K3/D2|Treći vlasnik/Drugi prevoznik|0.00|0.00|0.00|0.00"};
    }

    void recaps()
    {
        QFETCH(RecapKind, kind);
        QFETCH(QString, code);
        QFETCH(DayNumber, od);
        QFETCH(DayNumber, doDatuma);
        QFETCH(QStringList, expected);
        odv::ui::WorkProgress written;
        written.done = -1;
        const RecapResult r = build(kind, code, od, doDatuma, &written);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(rows(kind), expected);
        QCOMPARE(r.rows, expected.size());
        // The writing stage counts every row it writes, for a window's second thermometer.
        QCOMPARE(written.total.load(), int64_t(expected.size()));
        QCOMPARE(written.done.load(), int64_t(expected.size()));
    }

    // The drying recaps: the day's (or the period's) drying figures, the intake net of intake
    // weighings only, the balances as in the day recap.
    void dryingRecaps_data()
    {
        QTest::addColumn<RecapKind>("kind");
        QTest::addColumn<QString>("expected");
        // ULAZ|IZLAZ|STANJE|STANJEPRE|NETO|raw|UKVLAGA|settlement|drying|at disposal
        QTest::newRow("day") << RecapKind::DanSusenje << "9000.00|3000.00|24000.00|18000.00|10000.00|10000|-800.25|9200.00|-184.00|9016.00";
        QTest::newRow("period") << RecapKind::PeriodSusenje
                                << "27000.00|3000.00|24000.00|0.00|30000.00|30000|-2300.75|27700.00|-554.00|27146.00";
    }
    void dryingRecaps()
    {
        QFETCH(RecapKind, kind);
        QFETCH(QString, expected);
        struct D {
            DayNumber datum;
            const char* vlasnik;
            const char* dp;
            int neto, jus;
            uint32_t raw;
            double ukVlaga;
            int obr, susenje, naras;
        };
        {
            Session s(m_dir->path(), &dictionary());
            Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            for (const D& d : {D{kOd, "K1", "Ulaz", 20000, 18000, 20000, -1500.5, 18500, -370, 18130},
                               D{kDo, "K1", "Ulaz", 10000, 9000, 10000, -800.25, 9200, -184, 9016},
                               D{kDo, "k1", "Izlaz", 3000, 3000, 0, 0, 0, 0, 0},
                               D{kDo + 1, "K1", "Ulaz", 5000, 5000, 5000, -10, 10, -10, 10}}) {
                odv.clearBuffer();
                Odvage& o = rec<Odvage>(odv);
                o.DATUM = d.datum;
                o.SH_KUL = QStringLiteral("KUKS");
                o.VLASNIK = QString::fromLatin1(d.vlasnik);
                o.DP = QString::fromLatin1(d.dp);
                o.NETO = Decimal::fromInt(d.neto);
                (isIntake(o.DP) ? o.DUGUJE : o.POTRAZUJE) = Decimal::fromInt(d.jus);
                o.SIROVIKUKURUZ = d.raw;
                o.UKVLAGA = d.ukVlaga;
                o.OBRACUNSKAKOLICINA = Decimal::fromInt(d.obr);
                o.UKSUSENJE = d.susenje;
                o.NARASPLAGANJU = Decimal::fromInt(d.naras);
                QCOMPARE(odv.addNumbered(), Status::Ok);
            }
            s.closeAll();
        }
        const RecapResult r = build(kind, QStringLiteral("KUKS"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, 1);
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("TMP2*.DAT")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        Session s(m_dir->path(), &dictionary());
        Table& t = s.table(tables().REK);
        t.setFileName(files.first());
        QVERIFY(t.open());
        Cursor c(t, REK_Po_Kulturi);
        c.setStart();
        QCOMPARE(c.next(), Status::Ok);
        const Rekap& w = rec<Rekap>(t);
        QCOMPARE(w.SH_KOM, QStringLiteral("K1"));
        const QString got = QStringList{num(w.ULAZ), num(w.IZLAZ), num(w.STANJE), num(w.STANJEPRE), w.NETO.toString(2),
                                        w.SIROVIKUKURUZ.toString(0), num(w.UKVLAGA), w.OBRACUNSKAKOLICINA.toString(2),
                                        num(w.UKSUSENJE), w.NARASPLAGANJU.toString(2)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
        t.close();
    }

    // A day of weighings at the largest figures a weighing holds: the drying sums pass any one
    // weighing's field and still build, exact (12 x 999,999,999.99 kg; 12 x 4,294,967,295 kg raw).
    void dryingSumsAtTheLimits_data()
    {
        QTest::addColumn<RecapKind>("kind");
        QTest::newRow("day") << RecapKind::DanSusenje;
        QTest::newRow("period") << RecapKind::PeriodSusenje;
    }
    void dryingSumsAtTheLimits()
    {
        QFETCH(RecapKind, kind);
        {
            Session s(m_dir->path(), &dictionary());
            Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            Transaction tx(odv);
            for (int i = 0; i < 12; ++i) {
                odv.clearBuffer();
                Odvage& o = rec<Odvage>(odv);
                o.DATUM = kDo;
                o.SH_KUL = QStringLiteral("KUKS");
                o.VLASNIK = QStringLiteral("K1");
                o.DP = QStringLiteral("Ulaz");
                o.NETO = kg("999999999.99");
                o.DUGUJE = o.NETO;
                o.SIROVIKUKURUZ = UINT32_MAX;
                o.OBRACUNSKAKOLICINA = o.NETO;
                o.NARASPLAGANJU = o.NETO;
                QCOMPARE(odv.addNumbered(), Status::Ok);
            }
            QVERIFY(tx.commit());
            s.closeAll();
        }
        const RecapResult r = build(kind, QStringLiteral("KUKS"));
        QVERIFY2(r.ok, qPrintable(r.error));
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("TMP2*.DAT")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        Session s(m_dir->path(), &dictionary());
        Table& t = s.table(tables().REK);
        t.setFileName(files.first());
        QVERIFY(t.open());
        Cursor c(t, REK_Po_Komitentu);
        c.setStart();
        QCOMPARE(c.next(), Status::Ok);
        const Rekap& w = rec<Rekap>(t);
        QCOMPARE(w.SH_KOM, QStringLiteral("K1"));
        const QString got = QStringList{w.NETO.toString(2), w.SIROVIKUKURUZ.toString(0), w.OBRACUNSKAKOLICINA.toString(2),
                                        w.NARASPLAGANJU.toString(2)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, QStringLiteral("11999999999.88|51539607540|11999999999.88|11999999999.88"));
        t.close();
    }

    // The crop means weight each owner's rounded mean by the owner's standard-quality intake:
    // (39800 x 15.50 + 1000 x 12.00) / 40800 = 15.414..
    void cropMeans()
    {
        const RecapResult r = build(RecapKind::KulturaVlasnici, QStringLiteral("PSE"));
        QVERIFY(r.ok);
        QCOMPARE(r.means.vlaga, 15.41);
        QCOMPARE(r.means.hektolitar, 0.0);
        // No intake: the means are 0, not a division by zero.
        const RecapResult none = build(RecapKind::KulturaVlasnici, QStringLiteral("SOJA"));
        QCOMPARE(none.means.vlaga, 0.0);
    }

    // An owner whose net is negative (a tare above the gross) keeps the measures of its loads as
    // means, and so does the crop: a mean is rounded away from zero whatever the divisor's sign.
    void negativeNetMeans_data()
    {
        QTest::addColumn<QStringList>("loads");   // gross/tare/jus/moisture/impurities, per intake
        QTest::addColumn<QString>("means");       // VLAGA LOM PRIMESE DEFEKT HEKTOLITAR of the owner
        QTest::addColumn<double>("cropVlaga");
        QTest::addColumn<double>("cropPrimese");
        QTest::newRow("one load, net -2,000") << QStringList{"10000/12000/-2000/14.00/1.00"}
                                              << "14.00 0.00 1.00 0.00 0.00" << 14.0 << 1.0;
        // (-2000 x 14.25 + 1000 x 13.50) / -1000 = 15.00; (-2000 x 0.55 + 1000 x 0.40) / -1000 = 0.70
        QTest::newRow("negative sum of two loads") << QStringList{"10000/12000/-2000/14.25/0.55", "11000/10000/1000/13.50/0.40"}
                                                   << "15.00 0.00 0.70 0.00 0.00" << 15.0 << 0.70;
        // -2000 x 14.25 + 2000 x 14.27 = 40, over a net of 0: no mean (0), never a division by 0.
        QTest::newRow("nets cancel out") << QStringList{"10000/12000/-2000/14.25/1.00", "12000/10000/2000/14.27/1.00"}
                                         << "0.00 0.00 0.00 0.00 0.00" << 0.0 << 0.0;
    }

    void negativeNetMeans()
    {
        QFETCH(QStringList, loads);
        QFETCH(QString, means);
        QFETCH(double, cropVlaga);
        QFETCH(double, cropPrimese);
        {
            Session s(m_dir->path(), &dictionary());
            Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            for (const QString& load : loads) {
                const QStringList f = load.split(QLatin1Char('/'));
                odv.clearBuffer();
                Odvage& o = rec<Odvage>(odv);
                o.DATUM = kOd + 10;
                o.SH_KUL = QStringLiteral("JEC");
                o.VLASNIK = QStringLiteral("K1");
                o.DP = QStringLiteral("Ulaz");
                o.BRUTO = *Decimal::parse(f[0]);
                o.TARA = *Decimal::parse(f[1]);
                o.NETO = o.BRUTO - o.TARA;
                o.DUGUJE = *Decimal::parse(f[2]);
                o.VLAGA = *Decimal::parse(f[3]);
                o.PRIMESE = *Decimal::parse(f[4]);
                QCOMPARE(odv.addNumbered(), Status::Ok);
            }
            s.closeAll();
        }
        const RecapResult r = build(RecapKind::KulturaVlasnici, QStringLiteral("JEC"));
        QVERIFY(r.ok);
        const QStringList files = QDir(m_dir->path()).entryList({QStringLiteral("TMP*.DAT")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        Session s(m_dir->path(), &dictionary());
        Table& t = s.table(tables().REK);
        t.setFileName(files.first());
        QVERIFY(t.open());
        Cursor c(t, 0);
        c.setStart();
        QCOMPARE(c.next(), Status::Ok);
        const Rekap& row = rec<Rekap>(t);
        QCOMPARE(QStringList({row.VLAGA.toString(2), row.LOM.toString(2), row.PRIMESE.toString(2), row.DEFEKT.toString(2),
                              row.HEKTOLITAR.toString(2)})
                     .join(QLatin1Char(' ')),
                 means);
        QCOMPARE(r.means.vlaga, cropVlaga);
        QCOMPARE(r.means.primese, cropPrimese);
        QCOMPARE(r.means.lom, 0.0);
        t.close();
    }

    // Sums are exact: a thousand weighings of 0.10 kg make 100 kg, not 99.99999.
    void exactSums()
    {
        Session s(m_dir->path(), &dictionary());
        Table& odv = s.table(tables().ODV);
        QVERIFY(odv.open());
        {
            Transaction tx(odv);
            for (int i = 0; i < 1000; ++i) {
                odv.clearBuffer();
                Odvage& o = rec<Odvage>(odv);
                o.DATUM = kOd + 10;
                o.SH_KUL = QStringLiteral("SOJA");
                o.VLASNIK = QStringLiteral("K9");
                o.DP = QStringLiteral("Ulaz");
                o.DUGUJE = kg("0.10");
                o.NETO = kg("0.10");
                QCOMPARE(odv.addNumbered(), Status::Ok);
            }
            QVERIFY(tx.commit());
        }
        s.closeAll();
        QVERIFY(build(RecapKind::KulturaPredao, QStringLiteral("SOJA")).ok);
        // The partner code is blank and has no name: a row of its own.
        QCOMPARE(rows(RecapKind::KulturaPredao), QStringList{"||100.00|0.00|100.00|0.00|0.00"});
    }

    // A weighings file damaged past its first pages: the build fails and says where, it never
    // takes the damage for the end of the weighings, and no work file is left.
    void aReadErrorIsNotTheEnd()
    {
        QString path;
        {
            Session s(m_dir->path(), &dictionary());
            Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            Transaction tx(odv);
            for (int i = 0; i < 3000; ++i) {
                odv.clearBuffer();
                Odvage& o = rec<Odvage>(odv);
                o.DATUM = kOd + i % 30;
                o.SH_KUL = QStringLiteral("PSE");
                o.VLASNIK = QStringLiteral("K%1").arg(i % 50);
                o.DP = QStringLiteral("Ulaz");
                o.DUGUJE = kg("1000");
                o.OPIS = QStringLiteral("punjenje %1").arg(i);
                QCOMPARE(odv.addNumbered(), Status::Ok);
            }
            QVERIFY(tx.commit());
            path = odv.path();
            s.closeAll();
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(file.seek(size / 2));
            QVERIFY(file.write(QByteArray(int(size / 2 - 4096), '\xA5')) > 0);
        }
        ScopedRecorder msgs;
        const RecapResult r = build(RecapKind::KulturaPredao, QStringLiteral("PSE"));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("TMP*")}).isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    void names()
    {
        const QString folder = m_dir->path();
        for (int digit : {2, 3, 4, 5, 7}) {
            const QString n = freshRecapName(folder, digit);
            QVERIFY2(QRegularExpression(QStringLiteral("^TMP%1\\d{4}\\.DAT$").arg(digit)).match(n).hasMatch(), qPrintable(n));
            // Held until released: never handed out twice.
            for (int i = 0; i < 30; ++i) QVERIFY(freshRecapName(folder, digit) != n);
            releaseRecapName(folder, n);
        }
    }

    // A build that cannot make its file says so and leaves nothing behind.
    void failures()
    {
        RecapRequest r;
        r.folder = m_dir->filePath(QStringLiteral("missing"));
        r.file = QStringLiteral("TMP20001.DAT");
        r.code = QStringLiteral("PSE");
        const RecapResult res = buildRecap(r);
        QVERIFY(!res.ok);
        QVERIFY(res.error.contains(QStringLiteral("missing")));
        r.folder = m_dir->path();
        r.file.clear();
        QVERIFY(!buildRecap(r).ok);
        QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("TMP*")}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecapBuild)
#include "tst_recapbuild.moc"
