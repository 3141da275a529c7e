// Weighbridge certificates: which layout the two print buttons choose, the titles, notes and
// computed rows, every layout on a full weighing and on one with blanks and missing related rows,
// a golden page per family, PDFs read back as text with their fonts embedded, and the dispatchers
// behind the weighing list's buttons (preview, copies of the job, "Merenja nisu zavrsena",
// "No Records").

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>

#include "core/startup/globals.h"
#include "platform/report/outputs.h"
#include "platform/report/preview.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "tests/fixtures/buildpath.h"
#include "tests/fixtures/pagecheck.h"
#include "weighing/certificates/certificates.h"
#include "weighing/lists/odvage.h"
#include "weighing/weighing.h"

using namespace mdtest;
using odv::test::cutTexts;
using odv::test::overlaps;
using odv::test::run;
using namespace odv::weighing;
using odv::report::Element;
using odv::report::Page;

// QTest carries test data in QVariant, so LayoutId has to be a registered metatype before
// addColumn<LayoutId> and QFETCH compile. The macro specialises a global Qt template, which is why
// it stands outside the namespaces.
Q_DECLARE_METATYPE(odv::weighing::LayoutId)

namespace {

// A fixed print time keeps the dumps and golden pages independent of the clock. everyLayoutRenders
// looks for its "14:05" on the page.
const QDateTime kPrinted(QDate(2025, 3, 11), QTime(14, 5));

// Literals use a point for decimals whatever the layout prints: "14.5" is expected as 14,50 on the
// A4 page and as 14.50 on the 12-inch one.
Decimal dec(const char* text)
{
    return Decimal::parse(QString::fromLatin1(text)).value();
}

// Resets the process-wide settings that the tests change, so a copy count of 5, 0 or 2 left by one
// test does not reach the next. The 3 copies are what settingsSavedOnAnotherWorkstation expects
// from its first print.
void companyLines()
{
    globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
    globals().ADRESA = QStringLiteral("Žitna 12");
    globals().MESTO = QStringLiteral("Čenej");
    globals().BrojKopija = 3;
    // A blank switch leaves the reduction on; only "Ne" turns it off.
    globals().svedijus.clear();
    globals().IDUKILE = 0;
}

// Partners, a location and a weighing with every field filled.
void seedFull(WeighedFolder& f)
{
    f.partner(QStringLiteral("K1"), QStringLiteral("Ratar Đorđe Ćosić"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Prevoz Šarić Žarko"));
    f.partner(QStringLiteral("K3"), QStringLiteral("Poljopr. zadruga Čenej AD"));
    f.partner(QStringLiteral("K4"), QStringLiteral("MLINOPRODUKT ŽITOŠPED DOO"));
    store::Table& kom = f.open(tables().KOM);
    for (const auto& [code, pib] : {std::pair{"K1", "101234567"}, std::pair{"K2", "109876543"}}) {
        // The key goes into the record buffer and the get reads the stored row by it, so the put
        // changes the PIB and keeps the name stored above. K3 and K4 stay without a PIB.
        rec<Komit>(kom).SH_KOM = QString::fromLatin1(code);
        QCOMPARE(kom.get(KOM_BySh_Kom), store::Status::Ok);
        rec<Komit>(kom).PIB = QString::fromLatin1(pib);
        QCOMPARE(kom.put(), store::Status::Ok);
    }
    // L1 is the only location seeded here; the sparse weighing's X7 depends on having no row.
    f.location(QStringLiteral("L1"), QStringLiteral("Podna skladišta Čenej"));
}

// A weighing numbered next, or numbered `broj` (one imported, or late in a busy year).
int addWeighingAs(WeighedFolder& f, int broj, const std::function<void(Odvage&)>& fill)
{
    store::Table& t = f.open(tables().ODV);
    // The buffer may still hold the previous weighing. Fields that fill leaves alone have to be
    // blank, which the sparse weighing relies on.
    t.clearBuffer();
    Odvage& o = rec<Odvage>(t);
    fill(o);
    // Set after fill, so the caller's number holds whatever fill wrote.
    o.BROJ = broj;
    // QVERIFY holds a bare return and cannot be used in a function that returns int, so a refused
    // row ends the whole run with the table's error.
    if ((broj ? t.add(false) : t.addNumbered()) != store::Status::Ok) qFatal("weighing refused: %s", qPrintable(t.lastError()));
    return o.BROJ;
}

int addWeighing(WeighedFolder& f, const std::function<void(Odvage&)>& fill)
{
    return addWeighingAs(f, 0, fill);
}

// Sets every figure by hand, totals included, so a page shows what the record holds. "BP" asks for
// the drying-cost caption without PDV and BROJ_OBR 99 for the note about quality; callers run this
// first and then override single fields.
void fullWeighing(Odvage& o)
{
    // One day before kPrinted, so the weighing date and the print date cannot be mistaken for each
    // other on the page.
    o.DATUM = dayNumber(QDate(2025, 3, 10));
    o.VREME = timeOfDay(QTime(9, 30));
    o.SH_KUL = QStringLiteral("PSE");
    o.DP = QStringLiteral("Ulaz");
    o.VLASNIK = QStringLiteral("K1");
    o.DOVEZAO = QStringLiteral("K2");
    o.SH_LOK = QStringLiteral("L1");
    o.OPIS = QStringLiteral("Otpremnica 44/25");
    o.VOZILO = QStringLiteral("NS-123-ĆŽ");
    o.VOZAC = QStringLiteral("Đuro Šijačić");
    o.LK = QStringLiteral("009876543 MUP");
    o.KOMENTAR = QStringLiteral("BP");
    o.BRUTO = dec("31480");
    o.TARA = dec("11400");
    // Gross less tare: 31480 - 11400 = 20080.
    o.NETO = dec("20080");
    o.VLAGA = dec("14.5");
    o.PRIMESE = dec("2.1");
    o.LOM = dec("3.25");
    o.DEFEKT = dec("1");
    o.GSM = dec("0.5");
    o.HEKTOLITAR = dec("76.4");
    o.JUSNETO = dec("25340");
    o.UKVLAGA = -120.5;
    o.UKPRIMESE = -22.08;
    o.UKLOM = 15.5;
    o.UKDEFEKT = -1234.56;
    o.UKGSM = -100.4;
    o.UKHL = 8.2;
    // Above zero, so this counts as raw maize. The allowance layouts work out half a percent of
    // it: 19540 gives -97.70 and leaves 19442.30.
    o.SIROVIKUKURUZ = 19540;
    o.OBRACUNSKAKOLICINA = dec("18660");
    o.UKSUSENJE = 1523.75;
    o.NARASPLAGANJU = dec("18100");
    o.BROJ_OBR = 99;
}

// Everything the dumps compare, with the picture of the layout.
QString dumpOf(Context& ctx, const report::Rendered& r, LayoutId id)
{
    // The report is built again only for its page setup, with the same id and print time; the
    // pages dumped are the ones already rendered.
    return report::textDump(r.pages, certificateReport(ctx, id, kPrinted)->layout.setup);
}

// Gathers the non-empty texts of all pages in element order, leaving out lines, images and blank
// fields, so tests can ask for a whole text with contains or part of one with filter.
QStringList texts(const report::Rendered& r)
{
    QStringList out;
    for (const Page& p : r.pages)
        for (const Element& e : p.elements)
            if (e.kind == Element::Kind::Text && !e.text.isEmpty()) out << e.text;
    return out;
}


// A logo in the working folder: a green badge with a gold disc.
void writeLogo(const QString& folder)
{
    QImage img(340, 220, QImage::Format_RGB32);
    img.fill(QColor(46, 107, 48));
    QPainter p(&img);
    p.setBrush(QColor(242, 194, 48));
    // The disc is centred: (340 - 120) / 2 = 110 across and (220 - 120) / 2 = 50 down.
    p.drawEllipse(QRectF(110, 50, 120, 120));
    // The painter has to finish before the image is saved, so that all drawing is in it and
    // nothing is still painting on it.
    p.end();
    QVERIFY(img.save(QDir(folder).filePath(QStringLiteral("logo.jpg")), "JPG"));
}

// Turns a loop index into a layout. The loops to LayoutCount need the ids to run from 0 without
// gaps.
LayoutId all(int i)
{
    return LayoutId(i);
}

} // namespace

// Qt Test runs the private slots in order, each once per row of its _data slot. Tests that need
// tables make their own WeighedFolder, so they share no weighings; what they do share is the
// global settings and the static printer chooser of PreviewWindow, which the tests that change
// them put back.
class TestCertificates : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and every data row, so each starts from the
    // same settings.
    void init() { companyLines(); }

    // ---- The choice of layout ----------------------------------------------------------------

    void choice_data()
    {
        QTest::addColumn<bool>("a4");
        QTest::addColumn<QString>("svedijus");
        QTest::addColumn<int>("kg");
        QTest::addColumn<QString>("dp");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("komentar");
        QTest::addColumn<QString>("opis");
        QTest::addColumn<int>("tara");
        QTest::addColumn<QString>("expected");   // empty: "Merenja nisu zavrsena"
        const QString U = QStringLiteral("Ulaz"), I = QStringLiteral("Izlaz");
        // Takes the arguments in column order. Text is turned into QString here because the type
        // streamed into a row has to match its column's type exactly.
        auto row = [](const char* name, bool a4, const char* sv, int kg, const QString& dp, int raw, const char* kom,
                      const char* opis, int tara, const char* exp) {
            QTest::newRow(name) << a4 << QString::fromUtf8(sv) << kg << dp << raw << QString::fromUtf8(kom)
                                << QString::fromUtf8(opis) << tara << QString::fromLatin1(exp);
        };
        // Reduction off: weights only, whatever the weights, the codes and the check box.
        row("off A4 intake, no tare", true, "Ne", 1, U, 5, "SK", "REPA", 0, "KAN4_BEZJUS");
        // The trailing blank in "Ne " is ignored, so the reduction is still off.
        row("off A4 outbound", true, "Ne ", 0, I, 0, "", "", 100, "OTP4_BEZJUS");
        // With the reduction off even the 12-inch button prints without a tare; "12 incomplete"
        // below is refused because there the reduction is on.
        row("off 12 intake, no tare", false, "Ne", 0, U, 0, "", "", 0, "KAN12_BEZJUS");
        row("off 12 outbound", false, "Ne", 0, I, 0, "", "", 100, "OTP12_BEZJUS");
        // Anything but "Ne" (blank, "Da", "ne") leaves the reduction on.
        row("blank switch", true, "", 0, U, 0, "", "", 100, "KAN_A4");
        row("Da", true, "Da", 0, U, 0, "", "", 100, "KAN_A4");
        row("ne lower case", true, "ne", 0, U, 0, "", "", 100, "KAN_A4");
        // REPA counts at the start of OPIS in any letter case, so "REPA 12" and "repa" both give
        // the R layout.
        row("A4 intake, REPA", true, "Da", 0, U, 0, "", "REPA 12", 100, "KAN_A4R");
        row("A4 intake, repa lower", true, "Da", 0, U, 0, "", "repa", 100, "KAN_A4R");
        row("A4 intake kg", true, "Da", 1, U, 0, "", "", 100, "KAN_A4_K");
        row("A4 intake kg repa", true, "Da", 1, U, 0, "", "Repa", 100, "KAN_A4R_K");
        // SK in the comment matters only when there is raw maize; with 0 the plain intake layout
        // stays.
        row("A4 intake, SK without raw maize", true, "Da", 0, U, 0, "SK", "", 100, "KAN_A4");
        // Raw maize is decided before REPA: with 7 in the raw field the description no longer
        // counts.
        row("A4 raw", true, "Da", 0, U, 7, "", "REPA", 100, "KAN_A4K");
        row("A4 raw kg", true, "Da", 1, U, 7, "BP", "", 100, "KAN_A4K_K");
        row("A4 raw SK", true, "Da", 0, U, 7, "SK", "", 100, "KAN_A4_SK");
        row("A4 raw sk lower", true, "Da", 0, U, 7, "sk 1", "", 100, "KAN_A4_SK");
        row("A4 raw SK kg", true, "Da", 1, U, 7, "Sk", "", 100, "KAN_A4_SK_K");
        // The comment is compared from its first character without trimming, so a leading blank
        // hides the SK.
        row("A4 raw, blank before SK", true, "Da", 0, U, 7, " SK", "", 100, "KAN_A4K");
        row("A4 outbound", true, "Da", 0, I, 7, "SK", "REPA", 100, "OTP_A4");
        row("A4 outbound kg", true, "Da", 1, I, 0, "", "", 100, "OTP_A4_K");
        // Only "Ulaz" in exactly this case is an intake, trailing blanks aside; any other text
        // falls to the outbound layouts.
        row("A4 ulaz lower is outbound", true, "Da", 0, QStringLiteral("ulaz"), 0, "", "", 100, "OTP_A4");
        row("A4 Ulaz with blanks", true, "Da", 0, QStringLiteral("Ulaz   "), 0, "", "", 100, "KAN_A4");
        // The A4 button prints a weighing without a tare, while the 12-inch button refuses the
        // same one in "12 incomplete".
        row("A4 incomplete prints", true, "", 0, U, 0, "", "", 0, "KAN_A4");
        // The 12-inch layouts have no kg, REPA or SK forms, so those inputs are set here to show
        // that they change nothing.
        row("12 intake", false, "", 1, U, 0, "SK", "REPA", 100, "KAN_12");
        row("12 raw", false, "", 1, U, 7, "SK", "", 100, "KAN_12K");
        row("12 outbound", false, "Da", 0, I, 0, "", "", 100, "OTP_12");
        row("12 ulaz lower", false, "Da", 0, QStringLiteral("ulaz"), 0, "", "", 100, "OTP_12");
        row("12 incomplete", false, "", 0, U, 0, "", "", 0, "");
        row("12 outbound incomplete", false, "Da", 0, I, 0, "", "", 0, "");
    }
    void choice()
    {
        QFETCH(bool, a4);
        QFETCH(QString, svedijus);
        QFETCH(int, kg);
        QFETCH(QString, dp);
        QFETCH(int, raw);
        QFETCH(QString, komentar);
        QFETCH(QString, opis);
        QFETCH(int, tara);
        QFETCH(QString, expected);
        // The choice works on plain values, so these rows need no tables or open folder.
        ChoiceInput in;
        in.svedijus = svedijus;
        in.IDUKILE = uint8_t(kg);
        in.DP = dp;
        in.SIROVIKUKURUZ = uint32_t(raw);
        in.KOMENTAR = komentar;
        in.OPIS = opis;
        // Gross is the same in all rows, so the tare alone decides whether a weighing is finished:
        // 100 is finished, 0 is not.
        in.BRUTO = Decimal::fromInt(30000);
        in.TARA = Decimal::fromInt(tara);
        const auto got = chooseLayout(a4 ? Button::A4 : Button::Inch12, in);
        // No layout becomes a null QString, which compares equal to the empty text of the refused
        // rows.
        QCOMPARE(got ? layoutName(*got) : QString(), expected);
        // The traits found for a layout have to carry that layout's own id, which catches an entry
        // out of place.
        if (got) QCOMPARE(layoutTraits(*got).id, *got);
    }

    // ---- Titles, notes and computed rows -----------------------------------------------------

    void titles_data()
    {
        // Outbound titles depend on the comment: blank, beginning with KO in any case, or anything
        // else. What a blank comment gives differs by layout: IZLAZ on OTP_A4, plain OTPREMNICA on
        // OTP_12, and the KO title on OTP4_BEZJUS.
        QTest::addColumn<LayoutId>("layout");
        QTest::addColumn<QString>("komentar");
        QTest::addColumn<QString>("naslov");
        QTest::newRow("OTP_A4 blank") << LayoutId::OTP_A4 << QString() << QStringLiteral("KANTARSKA POTVRDA - IZLAZ BR.   123");
        QTest::newRow("OTP_A4 ko") << LayoutId::OTP_A4 << QStringLiteral("ko 7") << QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR.   123");
        QTest::newRow("OTP_A4_K Ko") << LayoutId::OTP_A4_K << QStringLiteral("Kooperant") << QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR.   123");
        QTest::newRow("OTP_A4 other") << LayoutId::OTP_A4 << QStringLiteral("x") << QStringLiteral("KANTARSKA POTVRDA BR.   123");
        // A blank before KO makes it an "other" comment, but a comment of blanks alone, as in the
        // next row, counts as blank.
        QTest::newRow("OTP_A4 blank first") << LayoutId::OTP_A4 << QStringLiteral(" KO") << QStringLiteral("KANTARSKA POTVRDA BR.   123");
        QTest::newRow("OTP_12 blank") << LayoutId::OTP_12 << QStringLiteral("   ") << QStringLiteral("OTPREMNICA BR.   123");
        QTest::newRow("OTP_12 ko") << LayoutId::OTP_12 << QStringLiteral("KO") << QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR.   123");
        QTest::newRow("OTP_12 other") << LayoutId::OTP_12 << QStringLiteral("SK") << QStringLiteral("KANTARSKA POTVRDA BR.   123");
        QTest::newRow("OTP4_BEZJUS blank") << LayoutId::OTP4_BEZJUS << QString() << QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR.   123");
        QTest::newRow("OTP12_BEZJUS ko") << LayoutId::OTP12_BEZJUS << QStringLiteral("kO") << QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR.   123");
        QTest::newRow("OTP4_BEZJUS other") << LayoutId::OTP4_BEZJUS << QStringLiteral(" k") << QStringLiteral("KANTARSKA POTVRDA BR.   123");
        // An intake layout gets no computed title, even with a comment that would choose one on an
        // outbound layout.
        QTest::newRow("KAN_A4 none") << LayoutId::KAN_A4 << QStringLiteral("ko") << QString();
    }
    void titles()
    {
        QFETCH(LayoutId, layout);
        QFETCH(QString, komentar);
        QFETCH(QString, naslov);
        // The values come from the record and the layout's traits alone, so a record in memory is
        // enough.
        Odvage w;
        w.BROJ = 123;
        w.KOMENTAR = komentar;
        QCOMPARE(certificateValues(layoutTraits(layout), w).NASLOV, naslov);
        // A number past five digits is whole in the title, up to the numbering's last.
        for (const int broj : {124500, 2147483647}) {
            w.BROJ = broj;
            // The number is right-aligned in five places, so chopped(5) removes "  123" and leaves
            // "BR. ", to which the long number is added: "BR. 124500". The second number,
            // 2147483647, is the largest a 32-bit int holds.
            const QString whole = naslov.isEmpty() ? QString() : naslov.chopped(5) + QString::number(broj);
            QCOMPARE(certificateValues(layoutTraits(layout), w).NASLOV, whole);
        }
    }

    // The note of calculation kind 99 only where the layout has a note line; the drying-cost
    // caption by comment; the manipulation allowance computed exactly.
    void notesAndComputedRows()
    {
        Odvage w;
        w.BROJ_OBR = 99;
        const QString note = QStringLiteral("KANTARSKA POTVRDA JE BEZ OBRAČUNA KVALITETA !");
        // The loop below goes through all layouts, so it proves both that these eight carry the
        // note and that the others leave it empty.
        const QSet<LayoutId> withNote = {LayoutId::KAN_A4, LayoutId::KAN_A4R, LayoutId::KAN_A4_K, LayoutId::KAN_A4R_K,
                                         LayoutId::OTP_A4, LayoutId::OTP_A4_K, LayoutId::KAN_A4_SK, LayoutId::KAN_A4_SK_K};
        for (int i = 0; i < LayoutCount; ++i)
            QCOMPARE(certificateValues(layoutTraits(all(i)), w).JUSNAPOMENA, withNote.contains(all(i)) ? note : QString());
        // Kind 99 alone brings the note; its neighbour 98 gives none on a layout that has the
        // line.
        w.BROJ_OBR = 98;
        QCOMPARE(certificateValues(layoutTraits(LayoutId::KAN_A4), w).JUSNAPOMENA, QString());

        const QString bez = QStringLiteral("TROŠKOVI SUŠENJA BEZ PDVa:"), sa = QStringLiteral("TROŠKOVI SUŠENJA SA PDVom:");
        // A blank comment, one that starts with a blank, or BP gives the caption without PDV, and
        // SP the one with it. "Sp 1" counts as SP but "SPX" does not; a comment that is neither
        // leaves the caption empty.
        const std::vector<std::pair<QString, QString>> captions = {
            {QString(), bez}, {QStringLiteral("bp 3"), bez}, {QStringLiteral("  x"), bez}, {QStringLiteral("sp"), sa},
            {QStringLiteral("Sp 1"), sa}, {QStringLiteral("SPX"), QString()}, {QStringLiteral("xy"), QString()},
        };
        for (const auto& [komentar, caption] : captions) {
            w.KOMENTAR = komentar;
            QCOMPARE(certificateValues(layoutTraits(LayoutId::KAN_A4K), w).SABEZPDV, caption);
            QCOMPARE(certificateValues(layoutTraits(LayoutId::KAN_A4K_K), w).SABEZPDV, caption);
            // The 12-inch drying layout shows the caption with PDV whatever the comment says.
            QCOMPARE(certificateValues(layoutTraits(LayoutId::KAN_12K), w).SABEZPDV, sa);
        }

        // The allowance is half a percent of the raw maize: 10000 gives -50, and 10000 - 50 = 9950
        // remains for the calculation.
        w.SIROVIKUKURUZ = 10000;
        CertificateValues v = certificateValues(layoutTraits(LayoutId::KAN_A4_SK), w);
        QCOMPARE(Picture(QStringLiteral("@n-12`2b")).format(v.UKGSM).trimmed(), QStringLiteral("-50,00"));
        QCOMPARE(Picture(QStringLiteral("@n-12.")).format(v.ZAOBRACUN).trimmed(), QStringLiteral("9.950"));
        // One kilogram more needs a third decimal: 10001 gives 50.005, and 10001 - 50.005 =
        // 9950.995. Rounding to two places on the way would fail these exact comparisons.
        w.SIROVIKUKURUZ = 10001;
        v = certificateValues(layoutTraits(LayoutId::KAN_A4_SK_K), w);
        QCOMPARE(v.ZAOBRACUN, dec("9950.995"));
        QCOMPARE(v.UKGSM, dec("-50.005"));
    }

    // ---- Every layout renders -----------------------------------------------------------------

    // On a full weighing, on one with the widest figures and the numbering's last number, and on
    // one with blanks whose owner, partner, crop and location have no rows: one page, nothing off
    // the paper, the number whole in the title, the missing names blank.
    void everyLayoutRenders()
    {
        WeighedFolder f;
        seedFull(f);
        const int full = addWeighing(f, fullWeighing);
        // Its codes match no related rows, and date, tare, net and texts stay blank. It is
        // unfinished, but renderCertificate is given the layout directly, so the choice that could
        // refuse it plays no part.
        const int sparse = addWeighing(f, [](Odvage& o) {
            o.DP = QStringLiteral("Izlaz");
            o.SH_KUL = QStringLiteral("NEMA");
            o.VLASNIK = QStringLiteral("X9");
            o.DOVEZAO = QStringLiteral("X8");
            o.SH_LOK = QStringLiteral("X7");
            o.BRUTO = dec("15000");
        });
        const int sixDigits = addWeighingAs(f, 124500, fullWeighing);
        // The values are picked for width, not for sense: the net is negative although gross
        // exceeds tare, because the minus sign takes one more character. This row goes in last, as
        // it uses up the highest number.
        const int wide = addWeighingAs(f, 2147483647, [](Odvage& o) {
            fullWeighing(o);
            o.VLASNIK = QStringLiteral("K4");
            o.DOVEZAO = QStringLiteral("K3");
            o.VOZILO = QStringLiteral("ŠABAC-SA-123-ŽĐ");
            o.VOZAC = QStringLiteral("Aleksandar Đorđević");
            o.OPIS = QStringLiteral("OTPREMNICA 1234/2025");
            o.LK = QStringLiteral("123456789 PU ŠI");
            o.BRUTO = dec("99999999");
            o.TARA = dec("88888888");
            o.NETO = dec("-11111111");
            o.JUSNETO = dec("-12345678.5");
            o.UKDEFEKT = -123456.78;
            o.SIROVIKUKURUZ = 9999999;
            o.OBRACUNSKAKOLICINA = dec("-1234567");
            o.NARASPLAGANJU = dec("-1234567");
            o.UKSUSENJE = -123456.78;
        });
        // The logo has to be in the working folder before the first page is rendered.
        writeLogo(f.dir.path());
        Context ctx;
        for (int i = 0; i < LayoutCount; ++i) {
            const LayoutId id = all(i);
            // Each layout gets all four weighings, whether they are intake or outbound. Sparse
            // comes last on the shared Context, so a related row left over from the weighing
            // before it would show on its page.
            for (int broj : {full, sixDigits, wide, sparse}) {
                const report::Rendered r = renderCertificate(ctx, id, broj, kPrinted);
                const QString what = QStringLiteral("%1 on %2").arg(layoutName(id)).arg(broj);
                QVERIFY2(r.state == report::ReportEngine::State::Done, qPrintable(what));
                QCOMPARE(r.pages.size(), size_t(1));
                const auto layout = certificateReport(ctx, id, kPrinted);
                const QSizeF paper = layout->layout.setup.size();
                for (const Element& e : r.pages[0].elements) {
                    // A line's rectangle may have negative width or height; normalized() makes
                    // left and top the smaller edges before the comparison.
                    const QRectF b = e.rect.normalized();
                    QVERIFY2(b.left() >= 0 && b.top() >= 0 && b.right() <= paper.width() && b.bottom() <= paper.height(),
                             qPrintable(what + QLatin1Char(' ') + e.text));
                }
                const QStringList t = texts(r);
                QVERIFY2(t.filter(QString::number(broj)).size() >= 1, qPrintable(what));
                // No seeded text has a "#", so one on the page would come from the formatting of a
                // value.
                QVERIFY2(t.filter(QStringLiteral("#")).isEmpty(), qPrintable(what + QStringLiteral(": ") + t.filter(QStringLiteral("#")).join(QStringLiteral(" | "))));
                QVERIFY2(t.contains(QStringLiteral("Silos Ravnica d.o.o.")), qPrintable(what));
                QVERIFY2(t.contains(QStringLiteral("14:05")), qPrintable(what));
                if (broj == wide) {
                    QVERIFY2(t.contains(QStringLiteral("MLINOPRODUKT ŽITOŠPED DOO")), qPrintable(what));
                } else if (broj == full || broj == sixDigits) {
                    QVERIFY2(t.contains(QStringLiteral("Ratar Đorđe Ćosić")), qPrintable(what));
                    QVERIFY2(t.contains(QStringLiteral("Podna skladišta Čenej")), qPrintable(what));
                } else {
                    QVERIFY2(!t.contains(QStringLiteral("Ratar Đorđe Ćosić")), qPrintable(what));
                    QVERIFY2(!t.contains(QStringLiteral("Pšenica")), qPrintable(what));
                    // Without a location row the code itself is printed in place of the name.
                    QVERIFY2(t.contains(QStringLiteral("X7")), qPrintable(what));
                }
                // Pictures of every page for a person to look at, when asked for.
                const QString look = qEnvironmentVariable("ODV_CERTIFICATE_PNG");
                if (!look.isEmpty()) {
                    const QString pdf = QDir(look).filePath(QStringLiteral("%1-%2.pdf").arg(layoutName(id)).arg(broj));
                    QVERIFY(report::writePdf(pdf, layout->layout.setup, r.pages, certificatePdfInfo(id, broj)));
                    // chopped(4) takes ".pdf" off, so the pictures are named after the PDF and
                    // land beside it.
                    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf,
                                                     pdf.chopped(4)});
                }
                // Every text fits its box: nothing is cut off.
                const QStringList cut = cutTexts(r.pages[0], layout->layout.setup);
                QVERIFY2(cut.isEmpty(), qPrintable(what + QStringLiteral(": ") + cut.join(QStringLiteral(" | "))));
                const QStringList clash = overlaps(r.pages[0], layout->layout.setup);
                QVERIFY2(clash.isEmpty(), qPrintable(what + QStringLiteral(": ") + clash.join(QStringLiteral(" | "))));
                // The logo only where the layout has one.
                bool logo = false;
                for (const Element& e : r.pages[0].elements) logo |= e.kind == Element::Kind::Image;
                // Checked both ways: a logo missing where the traits promise one fails, and so
                // does one on a layout without it.
                QCOMPARE(logo, layoutTraits(id).logo);
            }
        }
        // A number no weighing has: no page.
        const report::Rendered none = renderCertificate(ctx, LayoutId::KAN_A4, 777, kPrinted);
        QCOMPARE(none.records, qint64(0));
        QVERIFY(none.pages.empty());
    }

    // One golden page per family (and the 12-inch frame), with the pictures of each.
    void goldens_data()
    {
        QTest::addColumn<LayoutId>("layout");
        QTest::newRow("weights") << LayoutId::OTP4_BEZJUS;
        QTest::newRow("quality") << LayoutId::KAN_A4_K;
        QTest::newRow("quality 12") << LayoutId::OTP_12;
        QTest::newRow("drying") << LayoutId::KAN_A4K;
        QTest::newRow("drying 12") << LayoutId::KAN_12K;
        QTest::newRow("allowance") << LayoutId::KAN_A4_SK;
    }
    void goldens()
    {
        QFETCH(LayoutId, layout);
        WeighedFolder f;
        seedFull(f);
        // An outbound layout gets an outbound weighing with a blank comment, which selects the
        // blank form of its title: OTP_12 then reads "OTPREMNICA BR.", where the "BP" of the full
        // weighing would give "KANTARSKA POTVRDA BR.".
        const int broj = addWeighing(f, [layout](Odvage& o) {
            fullWeighing(o);
            if (!layoutTraits(layout).intake) {
                o.DP = QStringLiteral("Izlaz");
                o.KOMENTAR = QString();
            }
        });
        Context ctx;
        const QString dump = dumpOf(ctx, renderCertificate(ctx, layout, broj, kPrinted), layout);
        const QString file = odv::test::besideTestProgram(ODV_GOLDEN_DIR "/%1.txt").arg(layoutName(layout));
        // With the variable set, the new dump replaces the golden file and is then read back and
        // compared as usual, so such a run records the present output. Look through the changed
        // files before keeping them.
        if (qEnvironmentVariableIsSet("ODV_UPDATE_GOLDEN")) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(dump.toUtf8());
        }
        QFile in(file);
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(file));
        const QStringList want = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        const QStringList got = dump.split(QLatin1Char('\n'));
        // Comparing line by line makes a failure show the first line that differs. The bound keeps
        // the index inside both lists, and the size check after the loop catches lines added or
        // missing at the end.
        for (int i = 0; i < std::min(want.size(), got.size()); ++i) QCOMPARE(got[i], want[i]);
        QCOMPARE(got.size(), want.size());
    }

    // ---- PDF ----------------------------------------------------------------------------------

    // An A4 and a 12-inch certificate as PDF: the text reads back with č ć š ž đ, the weights and
    // the standard-quality net as each frame's pictures show them, and every font is embedded.
    void pdfReadBack_data()
    {
        // The two frames write numbers the opposite way: 31480 is 31.480 on A4 and 31,480 on
        // 12-inch, and 14.5 is 14,50 against 14.50.
        QTest::addColumn<LayoutId>("layout");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("A4") << LayoutId::KAN_A4
                            << QStringList{QStringLiteral("31.480"), QStringLiteral("11.400"), QStringLiteral("20.080"),
                                           QStringLiteral("25.340"), QStringLiteral("14,50"), QStringLiteral("OBRAČUNA")};
        QTest::newRow("12-inch") << LayoutId::KAN_12
                                 << QStringList{QStringLiteral("31,480"), QStringLiteral("11,400"), QStringLiteral("20,080"),
                                                QStringLiteral("25,340"), QStringLiteral("14.50")};
    }
    void pdfReadBack()
    {
        QFETCH(LayoutId, layout);
        QFETCH(QStringList, expected);
        // pdftotext stands for the whole poppler-utils package, which also brings the pdffonts,
        // pdfimages and pdfinfo used below.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils not installed");
        WeighedFolder f;
        seedFull(f);
        const int broj = addWeighing(f, fullWeighing);
        writeLogo(f.dir.path());
        Context ctx;
        const report::Rendered r = renderCertificate(ctx, layout, broj, kPrinted);
        const auto cr = certificateReport(ctx, layout, kPrinted);
        const QString pdf = f.dir.filePath(layoutName(layout) + QStringLiteral(".pdf"));
        QString error;
        QVERIFY2(report::writePdf(pdf, cr->layout.setup, r.pages, certificatePdfInfo(layout, broj), &error), qPrintable(error));
        // "-" sends the text to standard output, and -layout keeps the spacing of the page, which
        // the check on the padded number needs.
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("KANTARSKA POTVRDA BR.")), qPrintable(text));
        // Four blanks go with a one-digit number right-aligned in five places.
        QVERIFY2(text.contains(QStringLiteral("    %1").arg(broj)), qPrintable(text));
        for (const QString& name : {QStringLiteral("Ratar Đorđe Ćosić"), QStringLiteral("Prevoz Šarić Žarko"),
                                    QStringLiteral("Đuro Šijačić"), QStringLiteral("Žitna 12"), QStringLiteral("SKLADIŠTE")})
            QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" in ") + text));
        for (const QString& s : expected) QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
        // The first two lines are the column headings and the rule beneath them.
        const QStringList fonts = run(QStringLiteral("pdffonts"), {pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QVERIFY(!fonts.isEmpty());
        for (const QString& line : fonts) {
            QVERIFY2(line.contains(QLatin1String("Liberation")), qPrintable(line));
            // Columns: name, type, encoding, emb, sub, uni, object, id.
            const QStringList cols = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The columns are counted from the end because a type such as "CID TrueType" splits
            // into two words. The object id is two numbers, so a line ending "yes yes yes 10 0"
            // has emb fifth from the end.
            QVERIFY2(cols.size() >= 6 && cols[cols.size() - 5] == QLatin1String("yes"), qPrintable(line));
        }
        // The logo goes into the A4 certificate only; the 12-inch one has none.
        const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        // After the two heading lines pdfimages prints one line per image, so the count is 1 with
        // a logo and 0 without.
        QCOMPARE(images.size(), layoutTraits(layout).logo ? 1 : 0);
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QStringLiteral("Odvage")), qPrintable(info));
        // Pictures of the pages for a person to look at, when asked for.
        const QString look = qEnvironmentVariable("ODV_CERTIFICATE_PNG");
        if (!look.isEmpty())
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), pdf,
                                             QDir(look).filePath(layoutName(layout))});
    }

    // ---- The dispatchers behind the list ------------------------------------------------------

    // ISPIS (A4) on the list: the progress window, then the preview of the chosen certificate,
    // printed with BrojKopija copies on that job only; the 12-inch one prints one copy; an
    // unfinished weighing on 12-inch paper gets "Merenja nisu zavrsena" and no report.
    void dispatchersFromTheList()
    {
        WeighedFolder f;
        seedFull(f);
        const int full = addWeighing(f, fullWeighing);
        // The same weighing with a tare of zero, which is what makes it unfinished for the 12-inch
        // button.
        const int open = addWeighing(f, [](Odvage& o) {
            fullWeighing(o);
            o.TARA = Decimal();
        });
        registerWeighingProcedures();
        // Neither the 3 from companyLines nor the single copy of the 12-inch job, so the recorded
        // counts show where each came from.
        globals().BrojKopija = 5;
        std::vector<int> copies;
        // The chooser is static and outlives this test, so the old one is kept here and put back
        // at the end.
        const auto chooser = report::PreviewWindow::printerChooser();
        // Takes the place of the printer dialog: it notes the copy count already set on the
        // printer, sends the job to a PDF in the test folder and accepts. It refers to copies and
        // f, so it must not stay installed after they are gone.
        report::PreviewWindow::printerChooser() = [&copies, &f](QWidget*, QPrinter& p) -> QCoro::Task<bool> {
            copies.push_back(p.copyCount());
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(f.dir.filePath(QStringLiteral("printed.pdf")));
            co_return true;
        };
        ScopedRecorder msgs;
        Started<BrowseOdvage> s;
        // The list shows numbers with five digits, so weighing 1 is looked up as "00001".
        QVERIFY(highlight(s.window, QStringLiteral("%1").arg(full, 5, 10, QLatin1Char('0'))));

        // The preview opens some time after the click, behind the progress window. This polls up
        // to 200 times for 10 ms, about two seconds, with qWait keeping events running, and
        // returns null if no preview comes.
        auto previewOf = [&s]() -> report::PreviewWindow* {
            report::PreviewWindow* p = nullptr;
            for (int i = 0; i < 200 && !p; ++i) {
                p = qobject_cast<report::PreviewWindow*>(s.ctx.activeWindow());
                if (!p) QTest::qWait(10);
            }
            return p;
        };
        QTest::mouseClick(s.window->printA4Button(), Qt::LeftButton);
        report::PreviewWindow* p = previewOf();
        QVERIFY(p);
        QVERIFY(report::textDump(p->pages().page(0), {}).contains(QStringLiteral("VLASNIK ROBE")));
        QTest::mouseClick(p->printButton(), Qt::LeftButton);
        // Printing goes through the chooser's coroutine and finishes after the click returns,
        // hence the wait.
        QTRY_COMPARE(p->printed(), 1);
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        // The list has to be active again before the next click; otherwise previewOf could pick up
        // the preview that is still closing.
        QTRY_VERIFY(s.ctx.activeWindow() == s.window);

        QTest::mouseClick(s.window->print12Button(), Qt::LeftButton);
        p = previewOf();
        QVERIFY(p);
        QTest::mouseClick(p->printButton(), Qt::LeftButton);
        QTRY_COMPARE(p->printed(), 1);
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(s.ctx.activeWindow() == s.window);
        QCOMPARE(copies, (std::vector<int>{5, 1}));
        // The count belongs to the print job: the 12-inch certificate printed one copy and left
        // the setting at 5.
        QCOMPARE(globals().BrojKopija, int16_t(5));
        QVERIFY(msgs->messages().empty());

        // A copy count of 0 (typed in the settings window) still prints the one certificate.
        globals().BrojKopija = 0;
        QTest::mouseClick(s.window->printA4Button(), Qt::LeftButton);
        p = previewOf();
        QVERIFY(p);
        QTest::mouseClick(p->printButton(), Qt::LeftButton);
        QTRY_COMPARE(p->printed(), 1);
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(s.ctx.activeWindow() == s.window);
        // The third job went out with 1 copy although the setting is 0, and the next line shows
        // that the setting was not raised to get there.
        QCOMPARE(copies, (std::vector<int>{5, 1, 1}));
        QCOMPARE(globals().BrojKopija, int16_t(0));

        QVERIFY(highlight(s.window, QStringLiteral("%1").arg(open, 5, 10, QLatin1Char('0'))));
        QTest::mouseClick(s.window->print12Button(), Qt::LeftButton);
        QTRY_COMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->text, QStringLiteral("Merenja nisu zavrsena"));
        // Lets pending events run first, so a window still on its way would be seen by the next
        // check.
        settle();
        QVERIFY(s.ctx.activeWindow() == s.window);
        s.close();
        report::PreviewWindow::printerChooser() = chooser;
    }

    // Another workstation saves 4 copies and switches the reduction off while this list is open:
    // the next certificate printed here follows ZERAR.INI as it is then, without a restart (the
    // list's box shows the count); a count set in the list for this session holds until the file
    // changes again.
    void settingsSavedOnAnotherWorkstation()
    {
        WeighedFolder f;
        seedFull(f);
        const int full = addWeighing(f, fullWeighing);
        registerWeighingProcedures();
        std::vector<int> copies;
        const auto chooser = report::PreviewWindow::printerChooser();
        report::PreviewWindow::printerChooser() = [&copies, &f](QWidget*, QPrinter& p) -> QCoro::Task<bool> {
            copies.push_back(p.copyCount());
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(f.dir.filePath(QStringLiteral("printed.pdf")));
            co_return true;
        };
        ScopedRecorder msgs;
        Started<BrowseOdvage> s;
        QVERIFY(highlight(s.window, QStringLiteral("%1").arg(full, 5, 10, QLatin1Char('0'))));
        // Prints one A4 certificate from start to finish and returns the text of its page. QVERIFY
        // cannot be used in a lambda that returns a value, so a step that fails returns a short
        // message instead, and the caller's checks on text and copies have to notice it.
        auto printA4 = [&]() -> QString {
            QTest::mouseClick(s.window->printA4Button(), Qt::LeftButton);
            report::PreviewWindow* p = nullptr;
            for (int i = 0; i < 200 && !p; ++i) {
                p = qobject_cast<report::PreviewWindow*>(s.ctx.activeWindow());
                if (!p) QTest::qWait(10);
            }
            if (!p) return QStringLiteral("no preview");
            const QString text = report::textDump(p->pages().page(0), {});
            QTest::mouseClick(p->printButton(), Qt::LeftButton);
            if (!QTest::qWaitFor([p] { return p->printed() == 1; })) return QStringLiteral("not printed");
            QTest::mouseClick(p->closeButton(), Qt::LeftButton);
            if (!QTest::qWaitFor([&s] { return s.ctx.activeWindow() == s.window; })) return QStringLiteral("not closed");
            return text;
        };
        // The quality box shows while the reduction is on.
        QVERIFY(printA4().contains(QStringLiteral("Vlaga")));
        QCOMPARE(copies, std::vector<int>{3});

        // A separate process writes the settings, so this one can learn of 4 copies and "Ne" only
        // by reading the file again; its own globals are not touched directly.
        QProcess other;
        other.start(odv::test::besideTestProgram(SETTINGS_WORKSTATION), {f.dir.path(), QStringLiteral("4"), QStringLiteral("Ne")});
        QVERIFY(other.waitForFinished(60000));
        QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
        // An error message from printA4 would not contain "Vlaga" either; the copy count on the
        // next line is what proves that a second certificate was printed.
        QVERIFY(!printA4().contains(QStringLiteral("Vlaga")));
        QCOMPARE(copies, (std::vector<int>{3, 4}));
        QCOMPARE(s.window->copiesBox()->value(), 4);

        // The file has not changed since the last print, so the value typed here must win over the
        // 4 stored in it.
        s.window->copiesBox()->setValue(2);
        printA4();
        QCOMPARE(copies, (std::vector<int>{3, 4, 2}));
        QVERIFY(msgs->messages().empty());
        s.close();
        report::PreviewWindow::printerChooser() = chooser;
        // The settings read from the file changed the globals, so the usual ones are put back.
        companyLines();
    }

    // A weighing that is gone by the time the certificate reads it: "No Records", no preview.
    void vanishedWeighing()
    {
        WeighedFolder f;
        seedFull(f);
        ScopedRecorder msgs;
        Context ctx;
        store::Table& odv = ctx.table(tables().ODV);
        odv.open();
        // The number is set only in the record buffer and no row is added, so it looks like a
        // highlighted weighing that has since been deleted. printCertificate gets the same Context
        // and therefore sees this buffer.
        rec<Odvage>(odv).BROJ = 4242;
        rec<Odvage>(odv).DP = QStringLiteral("Ulaz");
        // waitFor runs the event loop until the coroutine has finished, so the outcome is final
        // when it is compared.
        const auto outcome = QCoro::waitFor(printCertificate(ctx, LayoutId::KAN_A4));
        QCOMPARE(outcome, report::ReportOutcome::NoRecords);
        QCOMPARE(msgs->last()->title, QStringLiteral("No Records"));
        // Neither a progress window nor a preview may be left open.
        QVERIFY(ctx.windows().empty());
        odv.close();
    }
};

// Makes main() with the application object that the windows need. The class is declared in this
// .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestCertificates)
#include "tst_certificates.moc"
