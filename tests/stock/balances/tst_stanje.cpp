// The stock build: which weighings count, how they are summed and averaged, the rows per crop,
// owner and partner, and the life of the four files.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <QThread>
#include <sqlite3.h>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "stock/balances/stanje.h"

using namespace odv;
using namespace odv::store;
using namespace odv::stock;

namespace {

Decimal kg(const char* text) { return *Decimal::parse(QString::fromLatin1(text)); }

constexpr DayNumber kOd = 45000;
constexpr DayNumber kDo = 45030;

// One weighing as the weighing form leaves it: a complete intake of 1000 kg of PSE by owner K1,
// delivered by K2, at location L1, unless the case changes it.
struct W {
    DayNumber datum = kOd + 5;
    QString dp = QStringLiteral("Ulaz");
    QString kul = QStringLiteral("PSE");
    QString vlasnik = QStringLiteral("K1");
    QString dovezao = QStringLiteral("K2");
    QString lok = QStringLiteral("L1");
    QString nalog = QStringLiteral("N7");
    uint8_t status = 0;
    const char* bruto = "26000";
    const char* tara = "25000";
    const char* neto = nullptr;   // bruto - tara when not given
    const char* jus = nullptr;    // the net when not given
    const char* vlaga = "0";
    const char* hl = "0";
};

} // namespace

// A whole-kilogram figure of a stock row.
int whole(const Decimal& d)
{
    return int(d.toInt64Truncated());
}

Q_DECLARE_METATYPE(W)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestStanje : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_scratch;

    void addPartners(std::initializer_list<std::pair<const char*, const char*>> rows)
    {
        Session s(m_dir->path(), &dictionary());
        Table& kom = s.table(tables().KOM);
        QVERIFY(kom.open());
        for (const auto& [code, name] : rows) {
            kom.clearBuffer();
            rec<Komit>(kom).SH_KOM = QString::fromUtf8(code);
            rec<Komit>(kom).NAZIV = QString::fromUtf8(name);
            QCOMPARE(kom.add(false), Status::Ok);
        }
        kom.close();
    }

    void addWeighings(const QList<W>& ws)
    {
        Session s(m_dir->path(), &dictionary());
        Table& odv = s.table(tables().ODV);
        QVERIFY(odv.open());
        for (const W& w : ws) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.DATUM = w.datum;
            o.DP = w.dp;
            o.SH_KUL = w.kul;
            o.VLASNIK = w.vlasnik;
            o.DOVEZAO = w.dovezao;
            o.SH_LOK = w.lok;
            o.NALOG = w.nalog;
            o.STATUS = w.status;
            o.BRUTO = kg(w.bruto);
            o.TARA = kg(w.tara);
            o.NETO = w.neto ? kg(w.neto) : o.BRUTO - o.TARA;
            const Decimal jus = w.jus ? kg(w.jus) : o.NETO;
            (isIntake(w.dp) ? o.DUGUJE : o.POTRAZUJE) = jus;
            o.VLAGA = kg(w.vlaga);
            o.HEKTOLITAR = kg(w.hl);
            QCOMPARE(odv.addNumbered(), Status::Ok);
        }
        odv.close();
    }

    // `n` intakes of 20,000 kg net of PSE, the i-th on day `day(i)` for owner `owner(i)`.
    void addIntakes(int n, const std::function<DayNumber(int)>& day, const std::function<QString(int)>& owner)
    {
        Session s(m_dir->path(), &dictionary());
        Table& odv = s.table(tables().ODV);
        QVERIFY(odv.open());
        Transaction tx(odv);
        for (int i = 0; i < n; ++i) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o.DATUM = day(i);
            o.DP = QStringLiteral("Ulaz");
            o.SH_KUL = QStringLiteral("PSE");
            o.VLASNIK = owner(i);
            o.BRUTO = kg("30000");
            o.TARA = kg("10000");
            o.NETO = kg("20000");
            o.DUGUJE = o.NETO;
            QCOMPARE(odv.addNumbered(), Status::Ok);
        }
        QVERIFY(tx.commit());
    }

    StanjeResult build(std::optional<QString> location = std::nullopt, DayNumber od = kOd, DayNumber doDatuma = kDo)
    {
        StanjeRequest r;
        r.folder = m_dir->path();
        r.scratchFolder = m_scratch;
        r.od = od;
        r.doDatuma = doDatuma;
        r.location = location;
        return buildStanje(r);
    }

    // Every row of a built table, in the order of its primary key.
    template <class R>
    QList<R> rows(const TableDeclPtr& decl, const QString& file)
    {
        Session s(m_dir->path(), &dictionary());
        Table& t = s.table(decl);
        t.setFileName(file);
        QList<R> out;
        if (!t.open()) return out;
        Cursor c(t, decl->primaryKey());
        c.setStart();
        while (c.next() == Status::Ok) out << rec<R>(t);
        t.close();
        return out;
    }

    QStringList scratchFiles() const { return QDir(m_scratch).entryList(QDir::Files); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_scratch = m_dir->filePath(QStringLiteral("temp"));
        QDir().mkpath(m_scratch);
    }

    // Which weighings count, and on which side.
    void counting_data()
    {
        QTest::addColumn<W>("w");
        QTest::addColumn<std::optional<QString>>("location");
        QTest::addColumn<int>("uku");
        QTest::addColumn<int>("uki");
        const auto all = std::optional<QString>();
        W w;
        QTest::newRow("intake") << w << all << 1 << 0;
        w = W(); w.dp = QStringLiteral("Izlaz");
        QTest::newRow("outbound") << w << all << 0 << 1;
        w = W(); w.dp = QStringLiteral("ulaz");
        QTest::newRow("any other direction is outbound") << w << all << 0 << 1;
        w = W(); w.dp = QStringLiteral("Ulaz ");
        QTest::newRow("direction with trailing blank") << w << all << 1 << 0;
        w = W(); w.datum = kOd;
        QTest::newRow("first day of the period") << w << all << 1 << 0;
        w = W(); w.datum = kDo;
        QTest::newRow("last day of the period") << w << all << 1 << 0;
        w = W(); w.datum = kOd - 1;
        QTest::newRow("day before") << w << all << 0 << 0;
        w = W(); w.datum = kDo + 1;
        QTest::newRow("day after") << w << all << 0 << 0;
        w = W(); w.status = 1;
        QTest::newRow("rejected load") << w << all << 0 << 0;
        w = W(); w.status = 2;
        QTest::newRow("order item") << w << all << 1 << 0;
        w = W(); w.tara = "0"; w.nalog = QStringLiteral("2");
        QTest::newRow("tare 0, order 2") << w << all << 0 << 0;
        w = W(); w.tara = "0"; w.nalog = QStringLiteral("3");
        QTest::newRow("tare 0, order 3") << w << all << 1 << 0;
        w = W(); w.tara = "0"; w.nalog = QStringLiteral("1");
        QTest::newRow("gross only, new weighing's order 1") << w << all << 0 << 0;
        w = W(); w.bruto = "0"; w.tara = "0"; w.neto = "0"; w.nalog = QStringLiteral("1 ");
        QTest::newRow("no weight, order 1 with blank") << w << all << 0 << 0;
        w = W(); w.dp = QStringLiteral("Izlaz"); w.bruto = "0"; w.tara = "14000"; w.neto = "0"; w.nalog = QStringLiteral("1");
        QTest::newRow("outbound tare only, order 1") << w << all << 0 << 0;
        w = W(); w.bruto = "0"; w.tara = "0"; w.neto = "0"; w.nalog = QStringLiteral("15");
        QTest::newRow("order item without weights, order 15") << w << all << 1 << 0;
        w = W();
        QTest::newRow("its location") << w << std::optional<QString>(QStringLiteral("L1")) << 1 << 0;
        QTest::newRow("location with trailing blanks") << w << std::optional<QString>(QStringLiteral("L1   ")) << 1 << 0;
        QTest::newRow("another location") << w << std::optional<QString>(QStringLiteral("L2")) << 0 << 0;
        QTest::newRow("blank location leaves located ones out") << w << std::optional<QString>(QString()) << 0 << 0;
        w = W(); w.lok = QString();
        QTest::newRow("blank location keeps those without one") << w << std::optional<QString>(QStringLiteral("  ")) << 1 << 0;
    }

    void counting()
    {
        QFETCH(W, w);
        QFETCH(std::optional<QString>, location);
        QFETCH(int, uku);
        QFETCH(int, uki);
        addWeighings({w});
        const StanjeResult r = build(location);
        QVERIFY2(r.ok, qPrintable(r.error));
        for (const auto& [decl, file] : {std::pair{tables().VZST, r.files.vz}, std::pair{tables().VVST, r.files.vv},
                                         std::pair{tables().VKST, r.files.vk}, std::pair{tables().VPST, r.files.vp}}) {
            // Every table has the group's row as soon as one weighing of it counts, and only then.
            Session s(m_dir->path(), &dictionary());
            Table& t = s.table(decl);
            t.setFileName(file);
            QVERIFY(t.open());
            QCOMPARE(t.records(), int64_t(uku + uki > 0 ? 1 : 0));
        }
        const auto vz = rows<VZSTANJE>(tables().VZST, r.files.vz);
        removeStanje(nullptr, r.files);
        if (uku + uki == 0) return;
        QCOMPARE(vz.size(), 1);
        QCOMPARE(int(vz[0].UKU), uku);
        QCOMPARE(int(vz[0].UKI), uki);
        QCOMPARE(vz[0].STANJE, vz[0].UNETO - vz[0].INETO);
    }

    // Sums are exact and cut to whole kilograms once; means weigh by net over the weighings that
    // carry the measure; a zero net base leaves the mean at 0.
    void sums_data()
    {
        QTest::addColumn<QList<W>>("ws");
        QTest::addColumn<int>("uneto");
        QTest::addColumn<int>("ujus");
        QTest::addColumn<int>("puvlaga");
        QTest::addColumn<int>("unetov");
        QTest::addColumn<double>("uvlaga");
        W a; a.bruto = "25100.60"; a.tara = "25000";
        QTest::newRow("two of 100.60 kg make 201") << QList<W>{a, a} << 201 << 201 << 0 << 0 << 0.0;
        W m1; m1.bruto = "11000"; m1.tara = "10000"; m1.vlaga = "14.25";
        W m2; m2.bruto = "10500.50"; m2.tara = "10000"; m2.vlaga = "0";
        W m3; m3.bruto = "12000"; m3.tara = "10000"; m3.vlaga = "12.50";
        QTest::newRow("moisture mean over the weighings that have one") << QList<W>{m1, m2, m3} << 3500 << 3500 << 39250 << 3000 << 39250.0 / 3000.0;
        W z; z.bruto = "10000"; z.tara = "10000"; z.vlaga = "14";
        QTest::newRow("zero net: no mean, no NaN") << QList<W>{z} << 0 << 0 << 0 << 0 << 0.0;
        W p; p.neto = "100"; p.vlaga = "10";
        W n; n.neto = "-100"; n.vlaga = "12";
        QTest::newRow("nets cancelling out: divisor 0 skipped") << QList<W>{p, n} << 0 << 0 << -200 << 0 << 0.0;
        W j; j.jus = "980.40";
        QTest::newRow("standard-quality net from the intake amount") << QList<W>{j, j} << 2000 << 1960 << 0 << 0 << 0.0;
    }

    void sums()
    {
        QFETCH(QList<W>, ws);
        addWeighings(ws);
        const StanjeResult r = build();
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(!r.clipped);
        const auto vz = rows<VZSTANJE>(tables().VZST, r.files.vz);
        QCOMPARE(vz.size(), 1);
        QTEST(whole(vz[0].UNETO), "uneto");
        QTEST(whole(vz[0].UJUS), "ujus");
        QTEST(whole(vz[0].PUVLAGA), "puvlaga");
        QTEST(whole(vz[0].UNETOV), "unetov");
        QFETCH(double, uvlaga);
        QVERIFY2(qAbs(vz[0].UVLAGA - uvlaga) < 1e-9, qPrintable(QString::number(vz[0].UVLAGA, 'g', 17)));
        QVERIFY(!qIsNaN(vz[0].UVLAGA) && !qIsInf(vz[0].UVLAGA));
        QCOMPARE(vz[0].STANJE, vz[0].UNETO);
        QCOMPARE(vz[0].STANJEJUS, vz[0].UJUS);
        removeStanje(nullptr, r.files);
    }

    // Rows per crop, owner and partner: names as the partner had them, outbound-only groups, and
    // the groups of a crop adding up to the crop's row.
    void groups()
    {
        addPartners({{"K1", "Petrović Marko"}, {"K2", "Žitopromet"}, {"K3", "Jovanović Ana"}});
        QList<W> ws;
        auto w = [](const char* kul, const char* dp, const char* vl, const char* dov, const char* neto, const char* vlaga,
                    const char* hl) {
            W x;
            x.kul = QString::fromLatin1(kul);
            x.dp = QString::fromLatin1(dp);
            x.vlasnik = QString::fromLatin1(vl);
            x.dovezao = QString::fromLatin1(dov);
            x.neto = neto;
            x.vlaga = vlaga;
            x.hl = hl;
            return x;
        };
        ws << w("PSE", "Ulaz", "K1", "K2", "12000", "13.50", "78")
           << w("PSE", "Ulaz", "K1", "K3", "8000", "12.00", "0")
           << w("pse", "Ulaz", "k1 ", "K2", "5000", "0", "80")      // same group, other spelling
           << w("PSE", "Izlaz", "K3", "K2", "7000", "12.80", "77")
           << w("PSE", "Ulaz", "K9", "K3", "1000", "14.00", "76")   // owner without a partner row
           << w("KUK", "Izlaz", "K1", "K2", "3000", "15.00", "0");
        addWeighings(ws);
        const StanjeResult r = build();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.counted, int64_t(6));

        const auto vz = rows<VZSTANJE>(tables().VZST, r.files.vz);
        const auto vv = rows<VVSTANJE>(tables().VVST, r.files.vv);
        const auto vk = rows<VKSTANJE>(tables().VKST, r.files.vk);
        const auto vp = rows<VPSTANJE>(tables().VPST, r.files.vp);
        QCOMPARE(vz.size(), 2);
        QCOMPARE(vv.size(), 4);   // KUK/K1, PSE/K1, PSE/K3, PSE/K9
        QCOMPARE(vk.size(), 3);   // KUK/K2, PSE/K2, PSE/K3
        QCOMPARE(vp.size(), 5);   // KUK/K1/K2, PSE/K1/K2, PSE/K1/K3, PSE/K3/K2, PSE/K9/K3

        // The crop with outbound weighings only.
        QCOMPARE(vz[0].SH_KUL, QStringLiteral("KUK"));
        QCOMPARE(int(vz[0].UKU), 0);
        QCOMPARE(vz[0].UVLAGA, 0.0);
        QCOMPARE(vz[0].IVLAGA, 15.0);
        QCOMPARE(whole(vz[0].STANJE), -3000);

        const VZSTANJE& pse = vz[1];
        QCOMPARE(int(pse.UKU), 4);
        QCOMPARE(int(pse.UKI), 1);
        QCOMPARE(whole(pse.UNETO), 26000);
        QCOMPARE(whole(pse.STANJE), 19000);
        QCOMPARE(whole(pse.UNETOV), 21000);
        QVERIFY(qAbs(pse.UVLAGA - (12000 * 13.5 + 8000 * 12.0 + 1000 * 14.0) / 21000.0) < 1e-9);
        QVERIFY(qAbs(pse.UHL - (12000 * 78.0 + 5000 * 80.0 + 1000 * 76.0) / 18000.0) < 1e-9);

        // Names.
        QCOMPARE(vv[1].VLASNIK, QStringLiteral("K1"));
        QCOMPARE(int(vv[1].UKU), 3);
        QCOMPARE(vv[1].NAZIVV, QStringLiteral("Petrović Marko"));
        QCOMPARE(vv[3].VLASNIK, QStringLiteral("K9"));
        QCOMPARE(vv[3].NAZIVV, QString());
        QCOMPARE(vk[1].DOVEZAO, QStringLiteral("K2"));
        QCOMPARE(vk[1].NAZIVV, QStringLiteral("Žitopromet"));
        QCOMPARE(vp[3].VLASNIK, QStringLiteral("K3"));
        QCOMPARE(vp[3].NAZIVV, QStringLiteral("Jovanović Ana"));
        QCOMPARE(vp[3].NAZIVP, QStringLiteral("Žitopromet"));

        // Every split of a crop adds up to the crop's row.
        for (const VZSTANJE& crop : vz) {
            auto check = [&](const char* what, auto list) {
                int64_t uku = 0, uki = 0;
                Decimal uneto, ineto, ujus, stanje, unetov, puvlaga;
                for (const auto& x : list) {
                    if (x.SH_KUL.compare(crop.SH_KUL, Qt::CaseInsensitive) != 0) continue;
                    uku += x.UKU; uki += x.UKI; uneto += x.UNETO; ineto += x.INETO; ujus += x.UJUS;
                    stanje += x.STANJE; unetov += x.UNETOV; puvlaga += x.PUVLAGA;
                }
                QVERIFY2(uku == crop.UKU && uki == crop.UKI && uneto == crop.UNETO && ineto == crop.INETO &&
                             ujus == crop.UJUS && stanje == crop.STANJE && unetov == crop.UNETOV && puvlaga == crop.PUVLAGA,
                         what);
            };
            check("per owner", vv);
            check("per partner", vk);
            check("per owner and partner", vp);
        }
        removeStanje(nullptr, r.files);
    }

    // Codes that differ only in letter case make one group, which keeps the codes of its own first
    // weighing (not those another table's group met first); rows follow the keys' order, where
    // "Č" comes after every plain letter.
    void spellings()
    {
        QList<W> ws;
        auto w = [](const char* kul, const char* vl, const char* dov) {
            W x;
            x.kul = QString::fromUtf8(kul);
            x.vlasnik = QString::fromUtf8(vl);
            x.dovezao = QString::fromUtf8(dov);
            return x;
        };
        ws << w("pse", "k1", "K2") << w("PSE", "K3", "k2") << w("Pse", "K1", "K3") << w("čaj", "K1", "K2")
           << w("ČAJ", "k1", "K2") << w("Caj", "K9", "K9");
        addWeighings(ws);
        const StanjeResult r = build();
        QVERIFY2(r.ok, qPrintable(r.error));
        auto show = [](const auto& list, auto codes) {
            QStringList out;
            for (const auto& x : list) out << codes(x) + QLatin1Char(':') + QString::number(x.UKU);
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(show(rows<VZSTANJE>(tables().VZST, r.files.vz), [](const VZSTANJE& x) { return x.SH_KUL; }),
                 QStringLiteral("Caj:1 pse:3 čaj:2"));
        QCOMPARE(show(rows<VVSTANJE>(tables().VVST, r.files.vv), [](const VVSTANJE& x) { return x.SH_KUL + '/' + x.VLASNIK; }),
                 QStringLiteral("Caj/K9:1 pse/k1:2 PSE/K3:1 čaj/K1:2"));
        QCOMPARE(show(rows<VKSTANJE>(tables().VKST, r.files.vk), [](const VKSTANJE& x) { return x.SH_KUL + '/' + x.DOVEZAO; }),
                 QStringLiteral("Caj/K9:1 pse/K2:2 Pse/K3:1 čaj/K2:2"));
        QCOMPARE(show(rows<VPSTANJE>(tables().VPST, r.files.vp),
                      [](const VPSTANJE& x) { return x.SH_KUL + '/' + x.VLASNIK + '/' + x.DOVEZAO; }),
                 QStringLiteral("Caj/K9/K9:1 pse/k1/K2:1 Pse/K1/K3:1 PSE/K3/k2:1 čaj/K1/K2:2"));
        // Written in that order too: a plain read in the order of the rows meets them so.
        QStringList written;
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(r.files.vp.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT SH_KUL || '/' || VLASNIK || '/' || DOVEZAO FROM data ORDER BY rowid", -1, &st, nullptr),
                 SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) written << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        QCOMPARE(written.join(QLatin1Char(' ')), QStringLiteral("Caj/K9/K9 pse/k1/K2 Pse/K1/K3 PSE/K3/k2 čaj/K1/K2"));
        removeStanje(nullptr, r.files);
    }

    // A partner's name is the one its own code finds: codes that only a wider upper-casing than the
    // keys' would make equal ("ß" stays "ß" in the keys, it is not "SS") keep their own names.
    void namesOfCodesTheKeysTellApart()
    {
        addPartners({{"ß1", "Prvi"}, {"SS1", "Drugi"}});
        W a, b;
        a.vlasnik = a.dovezao = QStringLiteral("ß1");
        b.vlasnik = b.dovezao = QStringLiteral("SS1");
        addWeighings({a, b});
        const StanjeResult r = build();
        QVERIFY2(r.ok, qPrintable(r.error));
        QStringList got;
        for (const VVSTANJE& x : rows<VVSTANJE>(tables().VVST, r.files.vv)) got << x.VLASNIK + '=' + x.NAZIVV;
        for (const VPSTANJE& x : rows<VPSTANJE>(tables().VPST, r.files.vp)) got << x.DOVEZAO + '=' + x.NAZIVP;
        QCOMPARE(got, (QStringList{"SS1=Drugi", "ß1=Prvi", "SS1=Drugi", "ß1=Prvi"}));
        removeStanje(nullptr, r.files);
    }

    // An empty period, or one that starts after it ends, gives four empty tables; progress counts
    // every weighing read in the period against the whole table.
    void emptyAndProgress()
    {
        W in, early, rejected;
        early.datum = kOd - 3;
        rejected.status = 1;
        addWeighings({early, in, rejected});
        StanjeRequest req;
        req.folder = m_dir->path();
        req.scratchFolder = m_scratch;
        req.od = kOd;
        req.doDatuma = kDo;
        QList<QPair<int64_t, int64_t>> ticks;
        req.progress = [&](int64_t read, int64_t total) { ticks << qMakePair(read, total); };
        StanjeResult r = buildStanje(req);
        QVERIFY(r.ok);
        QCOMPARE(r.read, int64_t(2));
        QCOMPARE(r.counted, int64_t(1));
        QCOMPARE(ticks, (QList<QPair<int64_t, int64_t>>{{1, 3}, {2, 3}}));
        removeStanje(nullptr, r.files);

        for (const auto& [od, doDatuma] : {std::pair{kDo + 10, kDo + 20}, std::pair{kDo, kOd}}) {
            r = build(std::nullopt, od, doDatuma);
            QVERIFY(r.ok);
            QCOMPARE(scratchFiles().size(), 8);  // four tables, each with its owner's lock
            QVERIFY(rows<VZSTANJE>(tables().VZST, r.files.vz).isEmpty());
            QVERIFY(rows<VPSTANJE>(tables().VPST, r.files.vp).isEmpty());
            removeStanje(nullptr, r.files);
        }
    }

    // Names, files and their removal: each build has four files of its own, opened in a window's
    // session and removed with it, and never touches another build's files.
    void filesOfOneBuild()
    {
        addWeighings({W()});
        const StanjeResult a = build();
        const StanjeResult b = build();
        QVERIFY(a.ok && b.ok);
        const QRegularExpression shape(QStringLiteral("^TMPV[ZVPK]\\d{15}\\.TPS$"));
        for (const QString& f : {a.files.vz, a.files.vv, a.files.vp, a.files.vk, b.files.vz, b.files.vv, b.files.vp, b.files.vk}) {
            QVERIFY2(shape.match(QFileInfo(f).fileName()).hasMatch(), qPrintable(f));
            QCOMPARE(QFileInfo(f).absolutePath(), QFileInfo(m_scratch).absoluteFilePath());
        }
        QCOMPARE(QFileInfo(a.files.vz).fileName().left(5), QStringLiteral("TMPVZ"));
        QCOMPARE(QFileInfo(a.files.vk).fileName().left(5), QStringLiteral("TMPVK"));
        QCOMPARE(scratchFiles().size(), 16);  // eight tables, each with its owner's lock

        // Two windows, two sessions, each with its build's tables open.
        Session winA(m_dir->path(), &dictionary());
        Session winB(m_dir->path(), &dictionary());
        QVERIFY(openStanje(winA, a.files));
        QVERIFY(openStanje(winB, b.files));
        Table& vzA = winA.table(tables().VZST);
        Table& vzB = winB.table(tables().VZST);
        QVERIFY(vzA.open());  // a called window adds a use
        QCOMPARE(vzA.records(), int64_t(1));

        removeStanje(&winA, a.files);
        QVERIFY(!vzA.isOpen());
        for (const QString& f : {a.files.vz, a.files.vv, a.files.vp, a.files.vk}) QVERIFY(!QFile::exists(f));
        for (const QString& f : {b.files.vz, b.files.vv, b.files.vp, b.files.vk}) QVERIFY(QFile::exists(f));
        // The other window's tables are still open and readable.
        QVERIFY(vzB.isOpen());
        vzB.clearBuffer();
        rec<VZSTANJE>(vzB).SH_KUL = QStringLiteral("PSE");
        QCOMPARE(vzB.get(VZST_PO_SHKUL), Status::Ok);
        QCOMPARE(whole(rec<VZSTANJE>(vzB).UNETO), 1000);

        // Removing a's names through b's session closes nothing of b's.
        removeStanje(&winB, a.files);
        QVERIFY(vzB.isOpen());
        removeStanje(&winB, b.files);
        QVERIFY(!vzB.isOpen());
        QVERIFY(scratchFiles().isEmpty());
    }

    // Builds run on worker threads with their own connections: several at once each get their
    // own files and their own period's figures.
    void concurrentBuilds()
    {
        QList<W> ws;
        for (int d = 0; d < 8; ++d) {
            W w;
            w.datum = kOd + d;
            w.neto = "100";
            ws << w;
        }
        addWeighings(ws);
        constexpr int kThreads = 4;
        StanjeResult results[kThreads];
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                StanjeRequest r;
                r.folder = m_dir->path();
                r.scratchFolder = m_scratch;
                r.od = kOd;
                r.doDatuma = kOd + i;  // 1, 2, 3, 4 days
                results[i] = buildStanje(r);
            });
        }
        for (auto& t : threads) t.join();
        QSet<QString> names;
        for (int i = 0; i < kThreads; ++i) {
            QVERIFY2(results[i].ok, qPrintable(results[i].error));
            names << results[i].files.vz << results[i].files.vv << results[i].files.vp << results[i].files.vk;
            const auto vz = rows<VZSTANJE>(tables().VZST, results[i].files.vz);
            QCOMPARE(vz.size(), 1);
            QCOMPARE(whole(vz[0].UNETO), 100 * (i + 1));
        }
        QCOMPARE(names.size(), 4 * kThreads);
        for (const StanjeResult& r : results) removeStanje(nullptr, r.files);
        QVERIFY(scratchFiles().isEmpty());
    }

    // A year at the field maxima fits the work tables: two thousand weighings at the largest net a
    // weighing holds and a hectolitre mass of 999.99 pass 64 bits in the exact product sum, and
    // nothing is shown at a field's limit.
    void fieldMaximaAreNotClipped()
    {
        W big;
        big.bruto = "999999999.99";
        big.tara = "0";
        big.hl = "999.99";
        addWeighings(QList<W>(2000, big));
        const StanjeResult r = build();
        QVERIFY(r.ok);
        QVERIFY(!r.clipped);
        const auto vz = rows<VZSTANJE>(tables().VZST, r.files.vz);
        QCOMPARE(vz.size(), 1);
        QCOMPARE(vz[0].UKU, 2000);
        QCOMPARE(vz[0].UNETO.toString(), QStringLiteral("1999999999980"));
        QCOMPARE(vz[0].UNETOH.toString(), QStringLiteral("1999999999980"));
        QCOMPARE(vz[0].PUHL.toString(), QStringLiteral("1999979999980000"));
        QCOMPARE(vz[0].STANJE.toString(), QStringLiteral("1999999999980"));
        QCOMPARE(vz[0].UHL, 999.99);
        removeStanje(nullptr, r.files);
    }

    // A weighings file damaged past its first pages: the build fails and says which file, it
    // never passes off the weighings read so far as the stock of the period.
    void aReadErrorIsNotTheEndOfThePeriod()
    {
        QList<W> ws;
        for (int i = 0; i < 3000; ++i) ws << W();
        addWeighings(ws);
        QString odvPath;
        {
            Session s(m_dir->path(), &dictionary());
            odvPath = s.table(tables().ODV).path();
        }
        {
            QFile file(odvPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(file.seek(size / 2));
            QVERIFY(file.write(QByteArray(int(size / 2 - 4096), '\xA5')) > 0);
        }
        const StanjeResult r = build();
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(odvPath), qPrintable(r.error));
        QVERIFY(r.files.isEmpty());
        QVERIFY(scratchFiles().isEmpty());
    }

    // A scratch folder that does not exist: the build fails with a reason and leaves no file.
    void missingScratchFolder()
    {
        addWeighings({W()});
        QVERIFY(QDir(m_scratch).removeRecursively());
        const StanjeResult r = build();
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(r.files.isEmpty());
        QVERIFY(!QDir(m_scratch).exists());
    }

    // A weighings file of another layout, the build on a worker thread as a window runs it: the
    // table layer's message is not shown from the worker (nor anywhere by the build), and the
    // failure text names the file and the cause.
    void failureOnAWorkerNamesTheFileAndTheCause()
    {
        const QString odvPath = m_dir->filePath(QStringLiteral("ODVAGE.TPS"));
        {
            Session s(m_dir->path(), &dictionary());
            QCOMPARE(s.table(tables().ODV).path(), odvPath);
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(odvPath.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE other(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        odv::ScopedRecorder msgs;
        const int fatals = odv::ErrorManager::instance().fatalCount();
        StanjeResult r;
        std::unique_ptr<QThread> worker(QThread::create([&] { r = build(); }));
        worker->start();
        worker->wait();
        QCoreApplication::processEvents();
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(odvPath + QStringLiteral(": ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("invalid File structure")), qPrintable(r.error));
        QVERIFY(msgs->messages().empty());
        QCOMPARE(odv::ErrorManager::instance().fatalCount(), fatals);
        QVERIFY(scratchFiles().isEmpty());
    }

    // A weighings file with damaged pages is a failure naming the file, never a stock of the
    // weighings read before the damage.
    void damagedWeighingsFileIsAFailure()
    {
        const QString odvPath = m_dir->filePath(QStringLiteral("ODVAGE.TPS"));
        addIntakes(3000, [](int i) { return DayNumber(kOd + i % 300); }, [](int i) { return QStringLiteral("K%1").arg(i % 40); });
        {
            QFile f(odvPath);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 pages = f.size() / 4096;
            for (qint64 p = pages / 3; p < pages - 1; p += 2) {
                QVERIFY(f.seek(p * 4096 + 8));
                f.write(QByteArray(100, '\x5A'));
            }
        }
        odv::ScopedRecorder msgs;
        StanjeResult r;
        std::unique_ptr<QThread> worker(QThread::create([&] { r = build(); }));
        worker->start();
        worker->wait();
        QCoreApplication::processEvents();
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(odvPath + QStringLiteral(": ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("damaged")), qPrintable(r.error));
        QVERIFY(scratchFiles().isEmpty());
    }

    // Another workstation corrects weighings' dates while the build reads the period in date
    // order: a weighing already counted is moved to a later day of the period, where the build
    // would meet it again. The build reads the period again and gives the exact stock, or, when
    // every read meets a change, is refused saying the figures changed while they were read.
    void aWeighingMovedWhileReadIsCountedOnce_data()
    {
        QTest::addColumn<bool>("everyPage");
        QTest::newRow("one move") << false;
        QTest::newRow("a move after every page") << true;
    }

    void aWeighingMovedWhileReadIsCountedOnce()
    {
        QFETCH(bool, everyPage);
        constexpr int kCount = 9000;   // three pages of the build's read
        addIntakes(kCount, [](int i) { return DayNumber(kOd + i % 10); }, [](int) { return QStringLiteral("K1"); });
        int moved = 0;
        bool moving = false;
        // Between two pages: the first weighing of the period's first day goes to its last day.
        setBetweenPages([&](Table& read) {
            if (moving || read.decl().name != tables().ODV->name || (!everyPage && moved > 0)) return;
            moving = true;
            Session other(m_dir->path());
            Table& t = other.table(tables().ODV);
            if (t.open()) {
                Cursor c(t, ODV_ByDatum);
                t.clearBuffer();
                rec<Odvage>(t).DATUM = kOd;
                c.setFrom();
                if (c.next() == Status::Ok && rec<Odvage>(t).DATUM == kOd) {
                    rec<Odvage>(t).DATUM = kDo;
                    if (t.put() == Status::Ok) ++moved;
                }
            }
            moving = false;
        });
        struct Unhook {
            ~Unhook() { setBetweenPages(nullptr); }
        } unhook;
        odv::ScopedRecorder msgs;
        const StanjeResult r = build();
        QVERIFY(moved >= 1);
        if (everyPage) {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(QStringLiteral("menjali su se dok su čitani")), qPrintable(r.error));
            QVERIFY(scratchFiles().isEmpty());
            return;
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        const auto vz = rows<VZSTANJE>(tables().VZST, r.files.vz);
        QCOMPARE(vz.size(), 1);
        QCOMPARE(int(vz[0].UKU), kCount);
        QCOMPARE(whole(vz[0].UNETO), kCount * 20000);
        removeStanje(nullptr, r.files);
    }
};

QTEST_GUILESS_MAIN(TestStanje)
#include "tst_stanje.moc"
