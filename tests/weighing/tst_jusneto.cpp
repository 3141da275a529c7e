// The standard-quality net and drying amounts, row by row worked out by hand from the rules.

#include "weighing/jusneto.h"

#include <QtTest>
#include <cmath>

using namespace odv;

namespace {

// The text must be a valid number, because the parse result is dereferenced without a check. Every
// amount in the tables below goes through here, so decimals such as 16.40 never start out as
// binary fractions.
Decimal d(const QString& s) { return *Decimal::parse(s); }
Decimal d(const char* s) { return d(QString::fromUtf8(s)); }

// Base values: moisture 14, impurities 2, broken 4, defects 6, handling 1.50, hectolitre 72.
Kulture crop(const char* vlaga = "14", const char* hektolitar = "72")
{
    // KUK is also the code set by kind() and weighing(), and BROJ_OBR is 1 in both of those, so
    // the crop, kind and weighing rows of a test belong together.
    Kulture k;
    k.SH_KUL = QStringLiteral("KUK");
    k.VLAGA = d(vlaga);
    k.PRIMESE = d("2");
    k.LOM = d("4");
    k.DEFEKT = d("6");
    k.GSM = d("1.50");
    k.HEKTOLITAR = d(hektolitar);
    return k;
}

// A kind whose switches named in `on` are "Da" and the rest "Ne": V moisture, P impurities,
// L broken kernels, D defects, H hectolitre, G GSM, M handling ("Manipulacija").
Vrste kind(const char* on, const char* ggVlage = "0", const char* ggPrimese = "0", const char* ggHekto = "0")
{
    const QString s = QString::fromLatin1(on);
    // A switch is "Da" when its letter occurs anywhere in `on`, in capitals; the order of the
    // letters does not matter. kind("") therefore turns every rule off.
    auto sw = [&](char c) { return s.contains(QLatin1Char(c)) ? QStringLiteral("Da") : QStringLiteral("Ne"); };
    Vrste v;
    v.SH_KUL = QStringLiteral("KUK");
    v.BROJ_OBR = 1;
    v.OBR_VLAGE = sw('V');
    v.OBR_PRIMESE = sw('P');
    v.OBR_LOM = sw('L');
    v.OBR_DEFEKT = sw('D');
    v.OBR_HEKTO = sw('H');
    v.OBR_GSM = sw('G');
    v.OBR_MANIP = sw('M');
    // These three limits decide how far a better than base quality is paid for. The moisture limit
    // doubles as a code: 97, 98 and 99 select the drying computations and 95 turns the moisture
    // rule off.
    v.GG_VLAGE = d(ggVlage);
    v.GG_PRIMESE = d(ggPrimese);
    v.GG_HEKTO = d(ggHekto);
    // Limits the computation does not read.
    v.GG_LOMA = d("1");
    v.GG_DEFEKTA = d("1");
    return v;
}

// A weighing with net = gross - tare. Every field the computation may write holds a marker, so
// a field left alone is told from one written.
Odvage weighing(const char* bruto, const char* tara, const char* dp = "Ulaz", const char* opis = "")
{
    Odvage o;
    o.BROJ = 7;
    o.SH_KUL = QStringLiteral("KUK");
    o.BROJ_OBR = 1;
    o.DP = QString::fromUtf8(dp);
    o.OPIS = QString::fromUtf8(opis);
    o.BRUTO = d(bruto);
    o.TARA = d(tara);
    // Rounded to two places, so 32460.50 less 12380 is kept as 20080.50 and the rounding to whole
    // kilograms is left to the computation under test.
    o.NETO = (o.BRUTO - o.TARA).rounded(2);
    // The markers differ from the results the tables expect. After the full computation the unused
    // one of DUGUJE and POTRAZUJE must be 0, so a 5 still standing there shows that it was not
    // cleared.
    o.JUSNETO = d("5");
    o.DUGUJE = d("5");
    o.POTRAZUJE = d("5");
    o.SIROVIKUKURUZ = 999;
    // The rules that did not apply must bring their amounts from 7 down to 0, in the full
    // computation only; while typing they must stay 7.
    o.UKVLAGA = o.UKPRIMESE = o.UKLOM = o.UKDEFEKT = o.UKGSM = o.UKHL = 7;
    o.OBRACUNSKAKOLICINA = d("111");
    o.UKSUSENJE = -2.5;
    o.NARASPLAGANJU = d("222");
    return o;
}

// The truck of the worked examples: 32460 kg loaded, 12380 kg empty, net 20080 kg.
Odvage intake() { return weighing("32460", "12380"); }

// Rows name only the measures they need. One left out is 0 and not "unmeasured": with the H switch
// on, a hectolitre of 0 would count as far below base, so a row must set the measure of each
// base-related rule it turns on.
struct Measures {
    const char* vlaga = "0";
    const char* primese = "0";
    const char* lom = "0";
    const char* defekt = "0";
    const char* gsm = "0";
    const char* hektolitar = "0";
};

// Takes the weighing by value and returns the changed copy. It overwrites all six measures but
// leaves the markers from weighing() in place.
Odvage measured(Odvage o, const Measures& m)
{
    o.VLAGA = d(m.vlaga);
    o.PRIMESE = d(m.primese);
    o.LOM = d(m.lom);
    o.DEFEKT = d(m.defekt);
    o.GSM = d(m.gsm);
    o.HEKTOLITAR = d(m.hektolitar);
    return o;
}

// The worked example's quality: moisture, impurities and broken kernels above base, defects below.
const Measures workedExample{.vlaga = "16.40", .primese = "3.10", .lom = "5.20", .defekt = "4.00"};

// The drying table: the second and third bands overlap from 17.50 to 18.00.
const std::vector<SUV> suvQueue{
    {14.00, 16.00, 0.0100, 0.9800, 1.50},
    {16.01, 18.00, 0.0450, 0.9500, 2.00},
    {17.50, 20.00, 0.0600, 0.9300, 2.50},
    {20.01, 24.00, 0.0700, 0.9070, 3.20},
};

// What the full computation must leave; the last three default to the markers (not written).
struct Expected {
    // The amounts are kept as text, so that full() can turn them into exact decimals. A row names
    // only what differs from 0.
    const char* jus = "0";
    const char* duguje = "0";
    const char* potrazuje = "0";
    // Stays 0 unless a drying code is in force together with the moisture switch, so the marker
    // 999 must be cleared for ordinary kinds.
    uint32_t sirovi = 0;
    const char* vlaga = "0";
    const char* primese = "0";
    const char* lom = "0";
    const char* defekt = "0";
    const char* gsm = "0";
    const char* hl = "0";
    // Only code 97 writes these three. There even a result of 0 has to be named in the row, since
    // the default expects the old value to survive.
    const char* obracunska = "111";
    const char* susenje = "-2.5";
    const char* naraspolaganju = "222";
};

// Floating-point amounts compared exactly, shown with every digit.
QString exact(double v) { return QString::number(v, 'g', 17); }

} // namespace

// Needed for these types to be used as data columns and fetched again. The macro has to stand
// outside any namespace and after the complete type.
Q_DECLARE_METATYPE(odv::Odvage)
Q_DECLARE_METATYPE(odv::Kulture)
Q_DECLARE_METATYPE(odv::Vrste)
Q_DECLARE_METATYPE(odv::QualityField)
Q_DECLARE_METATYPE(Expected)

class TestJusNeto : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a test with the function of the same name ending in _data and runs it once for
    // each row, so renaming one means renaming the other.
    void full_data();
    void full();
    void entry_data();
    void entry();
    void largestValuesNeverOverflow();
};

// Each row gives the three input records and what must be left in the weighing. The drying table
// is the same for all rows, so full() passes it itself. Amounts taken off are negative and bonuses
// positive.
void TestJusNeto::full_data()
{
    QTest::addColumn<Odvage>("odv");
    QTest::addColumn<Kulture>("kul");
    QTest::addColumn<Vrste>("vrs");
    QTest::addColumn<Expected>("expected");

    // Ordinary kinds.
    QTest::newRow("worked example: intake") << measured(intake(), workedExample) << crop() << kind("VPLD", "13")
        << Expected{.jus = "19257", .duguje = "19257", .vlaga = "-481.92", .primese = "-220.88", .lom = "-120.48"};
    // 2.40 points over base moisture take 481.92, 1.10 of impurities 220.88, and 1.20 of broken
    // kernels at half weight 120.48. That leaves 19256.72, rounded to 19257. Defects of 4.00 are
    // under the base of 6 and change nothing.
    QTest::newRow("outbound: same reduction, outbound amount")
        << measured(weighing("32460", "12380", "Izlaz"), workedExample) << crop() << kind("VPLD", "13")
        << Expected{.jus = "19257", .potrazuje = "19257", .vlaga = "-481.92", .primese = "-220.88", .lom = "-120.48"};
    // A tare of 0 means the second weighing is still to come. The reductions are worked out on
    // 32460 and leave 31129.14, but neither DUGUJE nor POTRAZUJE gets an amount.
    QTest::newRow("first weighing only: no stock amount") << measured(weighing("32460", "0"), workedExample)
        << crop() << kind("VPLD", "13")
        << Expected{.jus = "31129", .vlaga = "-779.04", .primese = "-357.06", .lom = "-194.76"};
    // The blank after "Ulaz" is deliberate input: the direction must still be recognised as intake
    // and fill DUGUJE.
    QTest::newRow("kind 0: net rounded half up, measures ignored")
        << measured(weighing("32460.50", "12380", "Ulaz "), workedExample) << crop() << kind("")
        << Expected{.jus = "20081", .duguje = "20081"};
    // Here the gross is the weight still at 0, so again no stock amount appears although the
    // direction is outbound.
    QTest::newRow("outbound tare only: negative net rounded away from zero")
        << weighing("0", "12380.50", "Izlaz") << crop() << kind("") << Expected{.jus = "-12381"};
    // Default records have empty switches, which must count the same as "Ne".
    QTest::newRow("crop and kind rows missing") << measured(intake(), workedExample) << Kulture{} << Vrste{}
        << Expected{.jus = "20080", .duguje = "20080"};

    QTest::newRow("moisture below base, limit 0: no bonus") << measured(intake(), {.vlaga = "12.00"}) << crop()
        << kind("V", "0") << Expected{.jus = "20080", .duguje = "20080"};
    // Moisture 12.00 is held at the limit of 13, so one point is paid and not two: 20080 x 1 % =
    // 200.80, and 20280.80 rounds to 20281.
    QTest::newRow("moisture bonus stops at the limit") << measured(intake(), {.vlaga = "12.00"}) << crop()
        << kind("V", "13") << Expected{.jus = "20281", .duguje = "20281", .vlaga = "200.80"};
    QTest::newRow("moisture between limit and base") << measured(intake(), {.vlaga = "13.50"}) << crop()
        << kind("V", "13") << Expected{.jus = "20180", .duguje = "20180", .vlaga = "100.40"};
    // The same hold works against the supplier here: 12.00 is raised to 15, one point above the
    // base of 14, and 200.80 is taken off instead of added.
    QTest::newRow("moisture limit above base reduces") << measured(intake(), {.vlaga = "12.00"}) << crop()
        << kind("V", "15") << Expected{.jus = "19879", .duguje = "19879", .vlaga = "-200.80"};
    QTest::newRow("moisture limit 95: moisture and handling off") << measured(intake(), {.vlaga = "16.40"})
        << crop() << kind("VM", "95") << Expected{.jus = "20080", .duguje = "20080"};

    QTest::newRow("impurities limit switches the bonus on") << measured(intake(), {.primese = "1.50"}) << crop()
        << kind("P", "0", "0.50") << Expected{.jus = "20180", .duguje = "20180", .primese = "100.40"};
    // The bonus runs the whole way from 2 to 0.20: 1.80 % of 20080 is 361.44. A cap at 0.50 would
    // have given 301.20.
    QTest::newRow("impurities limit is no cap") << measured(intake(), {.primese = "0.20"}) << crop()
        << kind("P", "0", "0.50") << Expected{.jus = "20441", .duguje = "20441", .primese = "361.44"};
    QTest::newRow("impurities below base, limit 0: no bonus") << measured(intake(), {.primese = "1.50"})
        << crop() << kind("P") << Expected{.jus = "20080", .duguje = "20080"};

    // Net 2001, one point over base at half weight: 0.5 % is 10.005, taken off as 10.01. That
    // leaves 1990.99, rounded to 1991.
    QTest::newRow("broken kernels count half, 10.005 rounds up")
        << measured(weighing("3001", "1000"), {.lom = "5.00"}) << crop() << kind("L")
        << Expected{.jus = "1991", .duguje = "1991", .lom = "-10.01"};
    QTest::newRow("defects above base") << measured(intake(), {.defekt = "7.25"}) << crop() << kind("D")
        << Expected{.jus = "19829", .duguje = "19829", .defekt = "-251"};
    // The GSM measure has no base to compare with: 0.50 is under the crop's 1.50 and still takes
    // its full 0.5 %.
    QTest::newRow("handling always deducted") << measured(intake(), {.gsm = "0.50"}) << crop() << kind("G")
        << Expected{.jus = "19980", .duguje = "19980", .gsm = "-100.40"};

    QTest::newRow("hectolitre below base counts half") << measured(intake(), {.hektolitar = "70.00"}) << crop()
        << kind("H") << Expected{.jus = "19879", .duguje = "19879", .hl = "-200.80"};
    // 78.00 is held at 75, three points above the base of 72. At half weight that is 1.5 % of
    // 20080, or 301.20.
    QTest::newRow("hectolitre bonus stops at the limit") << measured(intake(), {.hektolitar = "78.00"}) << crop()
        << kind("H", "0", "0", "75") << Expected{.jus = "20381", .duguje = "20381", .hl = "301.20"};
    QTest::newRow("hectolitre bonus below the limit") << measured(intake(), {.hektolitar = "74.00"}) << crop()
        << kind("H", "0", "0", "75") << Expected{.jus = "20281", .duguje = "20281", .hl = "200.80"};
    QTest::newRow("hectolitre above base, limit 0: no bonus") << measured(intake(), {.hektolitar = "78.00"})
        << crop() << kind("H") << Expected{.jus = "20080", .duguje = "20080"};

    // 19598.08 x 1.50 / 100 = 293.9712: on what the rules left, not on the net.
    QTest::newRow("handling deduction of an ordinary kind") << measured(intake(), {.vlaga = "16.40"}) << crop()
        << kind("VM", "13") << Expected{.jus = "19304", .duguje = "19304", .vlaga = "-481.92"};
    // The rate is the crop's GSM, 1.50 %: 20080 less 301.20 is 19778.80. The deduction appears in
    // no UK amount, so those do not add up to the whole difference here.
    QTest::newRow("handling deduction alone") << intake() << crop() << kind("M")
        << Expected{.jus = "19779", .duguje = "19779"};

    // Code 99: 20080 x (1 - 82 / 86) = 933.953...
    QTest::newRow("99: moisture shrink") << measured(intake(), {.vlaga = "18.00"}) << crop() << kind("V", "99")
        << Expected{.jus = "19146", .duguje = "19146", .sirovi = 20080, .vlaga = "-933.95"};
    // GSM leaves 19979.60, raw maize 19979 (fraction dropped), shrink 929.28, handling
    // 19979 x 1.5 % = 299.685 -> 299.69 is all the moisture amount shows.
    QTest::newRow("99 with handling: amount is the handling alone")
        << measured(intake(), {.vlaga = "18.00", .gsm = "0.50"}) << crop() << kind("VGM", "99")
        << Expected{.jus = "18751", .duguje = "18751", .sirovi = 19979, .vlaga = "-299.69", .gsm = "-100.40"};
    // Under code 99 handling needs both the G and the M switch; with M alone the result equals
    // that of the plain shrink row.
    QTest::newRow("99, handling without GSM switch: shrink only") << measured(intake(), {.vlaga = "18.00"})
        << crop() << kind("VM", "99")
        << Expected{.jus = "19146", .duguje = "19146", .sirovi = 20080, .vlaga = "-933.95"};
    QTest::newRow("99 with moisture switched off: nothing") << measured(intake(), {.vlaga = "18.00"}) << crop()
        << kind("M", "99") << Expected{.jus = "20080", .duguje = "20080"};
    // The shrink divides by 100 less the base moisture, which is 0 here. The division must be left
    // out, while the raw maize amount is still written.
    QTest::newRow("99, base moisture 100: no shrink") << measured(intake(), {.vlaga = "18.00"}) << crop("100")
        << kind("V", "99") << Expected{.jus = "20080", .duguje = "20080", .sirovi = 20080};

    // Code 98 on a net of 20063.50: GSM 100.32 leaves 19963.18, raw maize 19963, shrink 928.52,
    // handling 299.445 -> 299.45 added to the GSM amount. 18.00 lies in the bands from 16.01 and
    // from 17.50: the first gives 19963 x 0.045 = 898.335 -> 898.34 (the binary product is just
    // below the half).
    QTest::newRow("98: shrink, handling, first band's coefficient")
        << measured(weighing("32443.50", "12380"), {.vlaga = "18.00", .gsm = "0.50"}) << crop() << kind("VGM", "98")
        << Expected{.jus = "17837", .duguje = "17837", .sirovi = 19963, .vlaga = "-898.34", .gsm = "-399.77"};
    // Shrink 20080 x 11 / 86 = 2568.37; no band, no drying deduction.
    QTest::newRow("98, moisture outside every band") << measured(intake(), {.vlaga = "25.00"}) << crop()
        << kind("V", "98") << Expected{.jus = "17512", .duguje = "17512", .sirovi = 20080};

    // The band from 20.01 keeps 0.9070, so 20080 x 0.093 = 1867.44 goes and 18212.56 becomes
    // 18213. Drying costs 3.20 for each 100 kg of that: 182.13 x 3.2 = 582.82, which leaves
    // 17630.18, rounded to 17630.
    QTest::newRow("worked example: code 97") << measured(intake(), {.vlaga = "22.50"}) << crop() << kind("V", "97")
        << Expected{.jus = "18213", .duguje = "18213", .sirovi = 20080, .vlaga = "-1867.44",
                    .obracunska = "18213", .susenje = "-582.82", .naraspolaganju = "17630"};
    // Net 20080.80, raw 20080, handling 301.20 leaves 19779.60 -> 19780 before the moisture
    // deduction; 1867.44 leaves 17912.56 -> 17913 billable; drying 179.13 x 3.2 = 573.216 leaves
    // 17339.78 -> 17340 at the owner's disposal.
    QTest::newRow("97 outbound with handling")
        << measured(weighing("32460.80", "12380", "Izlaz"), {.vlaga = "22.50"}) << crop() << kind("VGM", "97")
        << Expected{.jus = "17913", .potrazuje = "17913", .sirovi = 20080, .vlaga = "-1867.44", .gsm = "-301.20",
                    .obracunska = "17913", .susenje = "-573.22", .naraspolaganju = "17340"};
    // With no band found the kept share is 0, so the deduction equals the whole raw amount. The
    // last three amounts must be written as 0, not left at their markers.
    QTest::newRow("97, moisture outside every band: all deducted") << measured(intake(), {.vlaga = "30.00"})
        << crop() << kind("V", "97")
        << Expected{.jus = "0", .duguje = "0", .sirovi = 20080, .vlaga = "-20080",
                    .obracunska = "0", .susenje = "0", .naraspolaganju = "0"};

    // Whole amounts far beyond 9,223,373 kg: a factor of 0 carried with many places must not
    // overflow the deduction.
    QTest::newRow("97, outside every band, 9,223,373 kg") << measured(weighing("9323373", "100000"), {.vlaga = "30.00"})
        << crop() << kind("V", "97")
        << Expected{.jus = "0", .duguje = "0", .sirovi = 9223373, .vlaga = "-9223373",
                    .obracunska = "0", .susenje = "0", .naraspolaganju = "0"};
    // The net is 999999999.98. The raw amount drops the fraction, so deducting all of it still
    // leaves 1 kg after rounding.
    QTest::newRow("97, outside every band, the largest net")
        << measured(weighing("999999999.99", "0.01"), {.vlaga = "30.00"}) << crop() << kind("V", "97")
        << Expected{.jus = "1", .duguje = "1", .sirovi = 999999999, .vlaga = "-999999999",
                    .obracunska = "1", .susenje = "0", .naraspolaganju = "1"};

    // Sugar beet. Ordinary rules first: 20080 - 220.88 - 200.80 = 19658.32 -> 19658 is the stock
    // amount. Then from the net: impurities leave 19859.12, hectolitre 70 of 72 takes 19859.12 / 36.
    QTest::newRow("REPA below base")
        << measured(weighing("32460", "12380", "Ulaz", "Repa 12"), {.primese = "3.10", .hektolitar = "70.00"})
        << crop() << kind("PH")
        << Expected{.jus = "19307.48", .duguje = "19658", .primese = "-220.88", .hl = "-551.64"};
    // 20080 x 75 / 72 - 20080 = 836.666...; no limit in the proportional rule.
    QTest::newRow("REPA above base, no limit")
        << measured(weighing("32460", "12380", "Izlaz", "repa"), {.hektolitar = "75.00"}) << crop() << kind("H")
        << Expected{.jus = "20916.67", .potrazuje = "20080", .hl = "836.67"};
    // The proportional rule divides by the base hectolitre. With a base of 0 it must be skipped,
    // and the net stays as it was.
    QTest::newRow("REPA, base hectolitre 0: measure left out")
        << measured(weighing("32460", "12380", "Ulaz", "REPA"), {.hektolitar = "70.00"}) << crop("14", "0")
        << kind("H") << Expected{.jus = "20080", .duguje = "20080"};
    // 2888 x 15.63 / 16 is 2821.215 in decimals but just above it in binary; the reduction
    // 2888 - 2821.2150000000001 = 66.78499999999985 is taken at its 15 digits, below the half.
    // The ordinary hectolitre rule first: 2888 x 0.185 % = 5.34 -> 2883 is the stock amount.
    QTest::newRow("REPA: 15 digits decide the cent")
        << measured(weighing("3888", "1000", "Ulaz", "REPA"), {.hektolitar = "15.63"}) << crop("14", "16")
        << kind("H") << Expected{.jus = "2821.22", .duguje = "2883", .hl = "-66.78"};
    // The beet rule goes by how the document text begins, in capitals or small letters alike. With
    // "repa" as the second word, the usual half weight applies: 2 points take 1 %.
    QTest::newRow("repa later in the document: ordinary rules")
        << measured(weighing("32460", "12380", "Ulaz", "Šećerna repa"), {.hektolitar = "70.00"}) << crop()
        << kind("H") << Expected{.jus = "19879", .duguje = "19879", .hl = "-200.80"};
}

void TestJusNeto::full()
{
    QFETCH(Odvage, odv);
    QFETCH(Kulture, kul);
    QFETCH(Vrste, vrs);
    QFETCH(Expected, expected);

    // Works in place on the fetched weighing, so the markers not overwritten are still there for
    // the comparisons below.
    ObracunJusNeto(odv, kul, vrs, suvQueue);

    QCOMPARE(odv.JUSNETO.toString(2), d(expected.jus).toString(2));
    QCOMPARE(odv.DUGUJE.toString(2), d(expected.duguje).toString(2));
    QCOMPARE(odv.POTRAZUJE.toString(2), d(expected.potrazuje).toString(2));
    QCOMPARE(odv.SIROVIKUKURUZ, expected.sirovi);
    // The expected text becomes a decimal first and a double last. The computed amount must
    // therefore be that very double, not one that differs in the last bits after a chain of binary
    // steps.
    QCOMPARE(exact(odv.UKVLAGA), exact(d(expected.vlaga).toDouble()));
    QCOMPARE(exact(odv.UKPRIMESE), exact(d(expected.primese).toDouble()));
    QCOMPARE(exact(odv.UKLOM), exact(d(expected.lom).toDouble()));
    QCOMPARE(exact(odv.UKDEFEKT), exact(d(expected.defekt).toDouble()));
    QCOMPARE(exact(odv.UKGSM), exact(d(expected.gsm).toDouble()));
    QCOMPARE(exact(odv.UKHL), exact(d(expected.hl).toDouble()));
    QCOMPARE(odv.OBRACUNSKAKOLICINA.toString(2), d(expected.obracunska).toString(2));
    QCOMPARE(exact(odv.UKSUSENJE), exact(d(expected.susenje).toDouble()));
    QCOMPARE(odv.NARASPLAGANJU.toString(2), d(expected.naraspolaganju).toString(2));
}

void TestJusNeto::largestValuesNeverOverflow()
{
    // The largest values the fields hold, through every rule: no amount may overflow (an overflow
    // is carried as 0 and would pass unnoticed into the stock).
    const std::vector<SUV> wideBands{{0, 999.99, 9.5, 0.99, 99.5}};
    // 13 stands for the ordinary rules with a bonus, 0 for those without one, and the rest for the
    // three drying codes. With the inner loops this makes 40 combinations; the first failure ends
    // the test.
    for (const char* limit : {"0", "13", "97", "98", "99"}) {
        for (const char* opis : {"", "REPA"}) {
            for (const char* vlaga : {"999.99", "0.01"}) {
                // Neither moisture lies in a band of suvQueue, while both lie in the single band
                // of wideBands, so the drying codes are tried with and without a coefficient.
                for (const std::vector<SUV>* bands : {&suvQueue, &wideBands}) {
                    // Built anew in each round, because the computation writes its results into
                    // the weighing.
                    Odvage o = measured(weighing("999999999.99", "0.01", "Ulaz", opis),
                                        {.vlaga = vlaga, .primese = "0.01", .lom = "999.99", .defekt = "999.99",
                                         .gsm = "999.99", .hektolitar = "999.99"});
                    Vrste v = kind("VPLDHGM", limit, "999.99", "999.99");
                    // The base hectolitre of 0.01 under a measured 999.99 makes the beet rule
                    // multiply the net by 99999, about 10^14 kg, the steepest growth in this test.
                    ObracunJusNeto(o, crop("999.99", "0.01"), v, *bands);
                    const QString row = QStringLiteral("limit %1, '%2', moisture %3").arg(limit, opis, vlaga);
                    for (const Decimal* x : {&o.JUSNETO, &o.DUGUJE, &o.POTRAZUJE, &o.OBRACUNSKAKOLICINA, &o.NARASPLAGANJU})
                        QVERIFY2(!x->overflowed(), qPrintable(row));
                    // A double has no overflow flag. Too large a result or a division by 0 shows
                    // as infinity or NaN, and isfinite refuses both.
                    for (double x : {o.UKVLAGA, o.UKPRIMESE, o.UKLOM, o.UKDEFEKT, o.UKGSM, o.UKHL, o.UKSUSENJE})
                        QVERIFY2(std::isfinite(x), qPrintable(row));
                }
            }
        }
    }
}

// The crop is always the default one, so it needs no column. Expected amounts keep their cents,
// since rounding to whole kilograms belongs to the full computation.
void TestJusNeto::entry_data()
{
    QTest::addColumn<Odvage>("odv");
    QTest::addColumn<Vrste>("vrs");
    QTest::addColumn<QualityField>("left");
    QTest::addColumn<QString>("jus");
    QTest::addColumn<QString>("duguje");
    QTest::addColumn<QString>("potrazuje");

    QTest::newRow("worked example, not rounded") << measured(intake(), workedExample) << kind("VPLD", "13")
        << QualityField::Defekt << "19256.72" << "19256.72" << "0";
    QTest::newRow("outbound") << measured(weighing("32460", "12380", "Izlaz"), workedExample)
        << kind("VPLD", "13") << QualityField::Vlaga << "19256.72" << "0" << "19256.72";
    // 2.4 % of 32460 is 779.04. As in the full computation, a tare of 0 keeps both stock amounts
    // at 0.
    QTest::newRow("first weighing only") << measured(weighing("32460", "0"), {.vlaga = "16.40"})
        << kind("V", "13") << QualityField::Vlaga << "31680.96" << "0" << "0";
    // Only the GSM rule counts: 0.5 % of 20080.60 is 100.40. Code 97 must not be taken as an
    // ordinary moisture limit either, and M takes nothing.
    QTest::newRow("drying code: no drying rules")
        << measured(weighing("32460.60", "12380"), {.vlaga = "22.50", .gsm = "0.50"}) << kind("VGM", "97")
        << QualityField::Gsm << "19980.20" << "19980.20" << "0";
    QTest::newRow("no handling deduction") << intake() << kind("M") << QualityField::Primese
        << "20080" << "20080" << "0";
    QTest::newRow("REPA, hectolitre left: rule skipped")
        << measured(weighing("32460", "12380", "Ulaz", "REPA"), {.hektolitar = "70.00"}) << kind("H")
        << QualityField::Hektolitar << "20080" << "20080" << "0";
    // This is the ordinary half weight rule, 1 % of 20080. The proportional beet rule would give
    // 19522.22 and is not used during entry.
    QTest::newRow("REPA, another field left: rule counted")
        << measured(weighing("32460", "12380", "Ulaz", "REPA"), {.hektolitar = "70.00"}) << kind("H")
        << QualityField::Vlaga << "19879.20" << "19879.20" << "0";
}

void TestJusNeto::entry()
{
    QFETCH(Odvage, odv);
    QFETCH(Vrste, vrs);
    QFETCH(QualityField, left);
    QFETCH(QString, jus);
    QFETCH(QString, duguje);
    QFETCH(QString, potrazuje);

    // Copied before the call, which changes the weighing in place; the checks at the end need the
    // old values.
    const Odvage before = odv;
    ObracunJusNetoUnos(odv, crop(), vrs, left);

    QCOMPARE(odv.JUSNETO.toString(2), d(jus).toString(2));
    QCOMPARE(odv.DUGUJE.toString(2), d(duguje).toString(2));
    QCOMPARE(odv.POTRAZUJE.toString(2), d(potrazuje).toString(2));
    // Nothing else is written while typing.
    QCOMPARE(odv.SIROVIKUKURUZ, before.SIROVIKUKURUZ);
    // Looping over member pointers compares the same field in both records. All of these must
    // still hold their markers.
    for (auto field : {&Odvage::UKVLAGA, &Odvage::UKPRIMESE, &Odvage::UKLOM, &Odvage::UKDEFEKT, &Odvage::UKGSM,
                       &Odvage::UKHL, &Odvage::UKSUSENJE})
        QCOMPARE(exact(odv.*field), exact(before.*field));
    QCOMPARE(odv.OBRACUNSKAKOLICINA.toString(2), before.OBRACUNSKAKOLICINA.toString(2));
    QCOMPARE(odv.NARASPLAGANJU.toString(2), before.NARASPLAGANJU.toString(2));
}

// No application object is created, as the tests only compute and need neither an event loop nor
// windows.
QTEST_APPLESS_MAIN(TestJusNeto)
#include "tst_jusneto.moc"
