/*
 * Lays out and prints the certificate of one weighing, intake or outgoing, in an A4, a millimetre
 * fanfold or a 12-inch frame. One row of traits per layout steers shared drawing blocks. A button
 * procedure picks the layout, printCertificate() builds the report and a source for the weighing's
 * number, and the report run takes the single record from that source and calls the band
 * callbacks. Source and callbacks share no data directly: both use the record buffers of the five
 * tables in the ui::Context, so the source must have read the weighing and its related rows before
 * a band can show them.
 */
#include "weighing/certificates/certificates.h"

#include <QDir>
#include <array>

#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/ui/lookup.h"

namespace odv::weighing {

using report::Canvas;
using report::Font;

namespace {

using L = LayoutId;
using F = Family;
using P = Frame;
using T = Title;
using D = DryingCaption;

// What differs per layout. Columns: family, frame, intake, copies, logo, note, kilograms,
// digestija, manipulation row, hectolitre row, identity-card row, title, drying caption.
const std::array<LayoutTraits, LayoutCount> kTraits = {{
    {L::KAN4_BEZJUS, F::Weights, P::A4, true, true, true, false, false, false, false, false, false, T::Intake, D::ByComment},
    {L::OTP4_BEZJUS, F::Weights, P::A4, false, true, true, false, false, false, false, false, true, T::Dispatch, D::ByComment},
    {L::KAN12_BEZJUS, F::Weights, P::Inch, true, false, false, false, false, false, false, false, false, T::Intake, D::ByComment},
    {L::OTP12_BEZJUS, F::Weights, P::Inch, false, false, false, false, false, false, false, false, true, T::Dispatch, D::ByComment},
    {L::KAN_A4, F::Quality, P::A4, true, true, true, true, false, false, false, false, false, T::Intake, D::ByComment},
    {L::KAN_A4R, F::Quality, P::A4, true, true, true, true, false, true, false, false, false, T::Intake, D::ByComment},
    {L::KAN_A4_K, F::Quality, P::A4, true, true, true, true, true, false, true, false, false, T::Intake, D::ByComment},
    {L::KAN_A4R_K, F::Quality, P::A4, true, true, true, true, true, true, false, false, false, T::Intake, D::ByComment},
    {L::KAN_12, F::Quality, P::Inch, true, false, false, false, false, false, false, false, false, T::Intake, D::ByComment},
    {L::KAN_A4K, F::Drying, P::FanfoldMm, true, true, true, false, true, false, false, false, false, T::Intake, D::ByComment},
    {L::KAN_A4K_K, F::Drying, P::FanfoldMm, true, true, true, false, true, false, false, true, false, T::Intake, D::ByComment},
    {L::KAN_12K, F::Drying, P::Inch, true, false, false, false, true, false, false, true, true, T::Intake, D::AlwaysWithVat},
    {L::OTP_A4, F::Quality, P::A4, false, true, true, true, false, false, false, false, true, T::Outbound, D::ByComment},
    {L::OTP_A4_K, F::Quality, P::A4, false, true, true, true, true, false, false, false, true, T::Outbound, D::ByComment},
    {L::OTP_12, F::Quality, P::Inch, false, false, false, false, false, false, false, false, true, T::Outbound12, D::ByComment},
    {L::KAN_A4_SK, F::Allowance, P::FanfoldMm, true, true, true, true, true, false, false, true, false, T::Intake, D::ByComment},
    {L::KAN_A4_SK_K, F::Allowance, P::FanfoldMm, true, true, true, true, true, false, false, true, false, T::Intake, D::ByComment},
}};

const QString kNote = QStringLiteral("KANTARSKA POTVRDA JE BEZ OBRAČUNA KVALITETA !");

// Cuts blanks at the end only: leading blanks stay, and so do tabs and other white space, unlike
// with QString::trimmed(). The comment tests in certificateValues() rely on this.
QString rightTrimmed(QString s)
{
    while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);
    return s;
}

// True for an empty text as well as for one made of blanks only, so a field padded to its full
// length counts as not filled in.
bool blank(const QString& s)
{
    return rightTrimmed(s).isEmpty();
}

// ---- Fonts and pictures ----------------------------------------------------------------------

Font arial(double points, bool bold = false, bool italic = false)
{
    // Sets only size, weight and slant; the typeface is whatever a default Font carries.
    Font f;
    f.points = points;
    f.bold = bold;
    f.italic = italic;
    return f;
}

const Font kCaption = arial(12);
const Font kBold12 = arial(12, true);
const Font kSmall = arial(8);

// The pictures of one frame: points between thousands and a decimal comma on the millimetre
// layouts, commas and a decimal point on the 12-inch ones.
struct Pictures {
    // The order matters: pictures() fills this struct by position, so a picture moved or added
    // here must be moved or added in both of its lists too.
    Picture weight, quality, kg10, kg12, raw, quantity, whole;
};

const Pictures& pictures(Frame f)
{
    // Function-local statics, built on the first call and then shared, so the returned reference
    // stays valid for the whole run. A4 and FanfoldMm both get the mm set; only Inch gets the
    // other one.
    static const Pictures mm{Picture(QStringLiteral("@n-12.")), Picture(QStringLiteral("@n6`2B")),
                             Picture(QStringLiteral("@n-10`2b")), Picture(QStringLiteral("@n-12`2b")),
                             Picture(QStringLiteral("@n7.")), Picture(QStringLiteral("@n-14.")),
                             Picture(QStringLiteral("@n-12."))};
    static const Pictures inch{Picture(QStringLiteral("@n-12")), Picture(QStringLiteral("@n6.2B")),
                               Picture(QStringLiteral("@n-12.2b")), Picture(QStringLiteral("@n-12.2b")),
                               Picture(QStringLiteral("@n7")), Picture(QStringLiteral("@n-14")),
                               Picture(QStringLiteral("@n-12"))};
    return f == Frame::Inch ? inch : mm;
}

const Picture& pic(const char* text)
{
    // The few text, date and number pictures every layout shares, made once.
    static std::map<QString, Picture> made;
    // A std::map never moves its entries, so a reference handed out earlier stays good while later
    // calls add more pictures.
    const QString key = QString::fromLatin1(text);
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, Picture(key)).first;
    return it->second;
}

// The weighing's number as the titles print it: in five places while it has at most five digits,
// whole beyond (the numbering goes on to 2,147,483,647).
QString titleNumber(int32_t broj)
{
    // Not trimmed here, unlike the figures that go through whole(), so any padding the picture
    // gives stays part of the title.
    return pic("@n_5").formatWhole(Decimal::fromInt(broj));
}

// A text on one line in its box: a text wider than the box takes a smaller font, a little under
// the exact ratio (as the figure rows do), so that no character is ever cut.
void fittedText(Canvas& c, double x, double y, double w, double h, const QString& s, const Font& f, Qt::Alignment align)
{
    // Text width grows in step with the font size, so the size is scaled by box over text and then
    // by 0.98. A 14 point title that needs 150 mm in a 132 mm box gets 14 * 132 / 150 * 0.98,
    // about 12.07 points, and then takes some 129 mm. The second test keeps an empty text, which
    // has no width, out of the division, and the size never goes below 1 point.
    Font font = f;
    const double needed = report::textAdvance(s, f, 25.4);
    if (needed > w && needed > 0) font.points = std::max(f.points * w / needed * 0.98, 1.0);
    c.text(x, y, w, h, s, font, align);
}

// A figure as its picture shows it, or whole where the picture is too narrow for it: a
// certificate never prints '#'.
QString whole(const Picture& p, const Decimal& v)
{
    // The padding is cut because figure() measures the text: blanks would count as width, shrink
    // the font without need and push the digits away from the right edge.
    return p.formatWhole(v).trimmed();
}
QString whole(const Picture& p, int64_t v)
{
    return whole(p, Decimal::fromInt(v));
}
QString whole(const Picture& p, double v)
{
    // The picture's own formatting is tried first, and only a result equal to its overflow text
    // goes the other way: the value becomes a Decimal with the picture's number of places and is
    // written out whole.
    const QString shown = p.format(v).trimmed();
    return shown == p.overflowText() ? whole(p, Decimal::fromDouble(v, p.places())) : shown;
}

// A figure right-aligned in its box, in a smaller font where it is wider than the box.
void figure(Canvas& c, double x, double y, double w, double h, const QString& text, const Font& f)
{
    fittedText(c, x, y, w, h, text, f, Qt::AlignRight);
}

// ---- The rows a certificate prints from ------------------------------------------------------

struct Rows {
    // References into the tables' record buffers, not copies: the next read into one of these
    // tables changes what they show. Take a fresh Rows for each band and do not keep one across a
    // read.
    const Odvage& odv;
    const Komit& kom;
    const AKomit& ako;
    const Kulture& kul;
    const Lokacija& lok;
};

// Reads nothing from the store; it only points at what WeighingSource::next() last put into the
// five buffers.
Rows rows(ui::Context& c)
{
    return Rows{rec<Odvage>(c.table(tables().ODV)), rec<Komit>(c.table(tables().KOM)), rec<AKomit>(c.table(tables().AKO)),
                rec<Kulture>(c.table(tables().KUL)), rec<Lokacija>(c.table(tables().LOK))};
}

// ---- Blocks (millimetres from the band's or header's top left corner) ------------------------

void companyAndTitle(Canvas& c, const LayoutTraits& s, const Rows& r, const CertificateValues& v, const QString& logo)
{
    // The company lines and the date stand in the same places for a whole frame, apart from small
    // shifts between intake and outgoing layouts; only the title differs in kind, by s.title and
    // frame.
    const bool inch = s.frame == Frame::Inch;
    const Font company = arial(inch ? 10 : 12);
    const double cx = inch ? 5.28 : (s.intake ? 3 : 2);
    const double cy[3] = {inch ? 2.11 : 2, inch ? 6.35 : 7, inch ? 10.31 : 12};
    const QString lines[3] = {globals().NAZIVFIRME, globals().ADRESA, globals().MESTO};
    for (int i = 0; i < 3; ++i) c.field(cx, cy[i], 90, 5, pic("@s30"), lines[i], company);

    // No Inch layout has the logo set in kTraits, so the last branch serves the outgoing A4
    // layouts alone.
    if (s.logo) {
        if (s.frame == Frame::FanfoldMm) c.image(160, 2, 30, 21, logo);
        else if (s.intake) c.image(154, 2, 34, 22, logo);
        else c.image(158, 2, 31, 22, logo);
    }

    const double dx = inch ? (s.intake ? 162.46 : 164.57) : 160;
    const double dy = inch ? 21.97 : (s.intake ? 27 : 28);
    const double dw = inch ? 27 : 30;
    // Formatted before the title is drawn, because the title number may use the space that the
    // date leaves free. It must be measured in the font it is drawn with below, kBold12.
    const QString date = pic("@d5").formatDate(r.odv.DATUM).trimmed();

    const Font title = arial(14, true);
    if (s.title == Title::Intake) {
        const double tx = inch ? 64.29 : 59, ty = inch ? 16.41 : 26, nx = inch ? 133.88 : 128;
        c.text(tx, ty, 67, 6, QStringLiteral("KANTARSKA POTVRDA BR."), title);
        // A long number's box grows to the right as far as the number needs, up to 2 mm before
        // the date's first digit (the date is right-aligned in its own box).
        const QString number = titleNumber(r.odv.BROJ);
        // Millimetre example: the date box ends at 160 + 30 = 190 and the number starts at 128, so
        // a date 24 mm wide leaves 190 - 24 - 2 - 128 = 36 mm. A number needing 16 mm keeps the
        // smallest box of 22, one needing 30 gets 30, and one needing 40 gets 36 and a smaller
        // font from fittedText().
        const double room = dx + dw - report::textAdvance(date, kBold12, 25.4) - 2 - nx;
        const double box = std::max(22.0, std::min(room, report::textAdvance(number, title, 25.4)));
        fittedText(c, nx, ty, box, 6, number, title, Qt::AlignLeft);
    } else if (inch) {
        fittedText(c, 33.63, 19.05, 136.21, 6.6, v.NASLOV, title, Qt::AlignHCenter);
    } else {
        // Centred as in a box from 35 to 157 mm, with room for the longest title and number.
        fittedText(c, 30, 26, 132, 7, v.NASLOV, title, Qt::AlignHCenter);
    }
    c.text(dx, dy, dw, 6, date, kBold12, Qt::AlignRight);
}

// The moment is handed in and not read from the clock here, so date and time belong together and
// are the same on whatever page the footer is printed.
void footer(Canvas& c, const QDateTime& printedAt)
{
    c.text(0, 0, QStringLiteral("Datum:"), kSmall);
    c.date(10.5, 0, 16, 4, pic("@D5"), dayNumber(printedAt.date()), kSmall);
    c.text(28, 0, QStringLiteral("Vreme:"), kSmall);
    c.time(38.5, 0, 12, 4, pic("@T1"), timeOfDay(printedAt.time()), kSmall);
}

// The ruled table of who, what and which vehicle: seven rows from 3 to 64 mm.
void partyTable(Canvas& c, const LayoutTraits& s, const Rows& r)
{
    // Eight rules bound the seven rows; the text heights in y[] below follow them, so moving a
    // rule means moving its row's text as well.
    static const double rules[8] = {3, 11, 20, 29, 38, 46, 55, 64};
    const bool in = s.intake;
    const double capX = in ? 33 : 35, valX = in ? 82 : 89, split = in ? 79 : 82, nameX = in ? 101 : 105;
    const bool inch = s.frame == Frame::Inch;
    // Bold values appear only on the intake layouts of the Weights family. The owner's name uses
    // the same font as the other values except on the Inch layouts of that family, where it is
    // plain 11 point.
    Font value = in ? arial(11, s.family == Family::Weights) : arial(12);
    Font owner = inch && s.family == Family::Weights ? arial(11) : value;

    for (double y : rules) c.line(30, y, 179, y);
    c.line(30, 3, 30, 64);
    c.line(179, 3, 179, 64);
    c.line(split, 3, split, 64);

    QString first, second;
    if (s.family == Family::Weights) {
        first = QStringLiteral("KUPAC");
        second = QStringLiteral("DOBAVLJAČ");
    } else {
        first = QStringLiteral("VLASNIK ROBE");
        second = in ? QStringLiteral("ROBU PREDAO") : QStringLiteral("KUPAC ROBE");
    }
    const double y[7] = {5, 14, 22, 31, 39, 48, 57};
    // On intake the two party names stop at 138 mm, just before the rule at 139 that opens the
    // column of tax numbers; outgoing layouts have no such column and use the full width.
    const double partyEnd = in ? 138 : 178;
    c.text(capX, y[0], split - capX - 1, 5, first, kCaption);
    c.field(valX, y[0], partyEnd - valX, 5, pic("@s25"), r.kom.NAZIV, owner);
    c.text(capX, y[1], split - capX - 1, 5, second, kCaption);
    c.field(valX, y[1], partyEnd - valX, 5, pic("@s25"), r.ako.NAZIV, value);
    c.text(capX, y[2], split - capX - 1, 5, QStringLiteral("SKLADIŠTE"), kCaption);
    c.field(valX, y[2], nameX - valX - 1, 5, pic("@s5"), r.odv.SH_LOK, value);
    c.field(nameX, y[2], 178 - nameX, 5, pic("@s25"), r.lok.NAZIVLOK, value);
    c.text(capX, y[3], split - capX - 1, 5, QStringLiteral("VRSTA ROBE"), kCaption);
    c.field(valX, y[3], 178 - valX, 5, pic("@s25"), r.kul.NAZIV, value);
    c.text(capX, y[4], split - capX - 1, 5, QStringLiteral("Registarski broj vozila"), kCaption);
    c.field(valX, y[4], 178 - valX, 5, pic("@s20"), r.odv.VOZILO, value);
    c.text(capX, y[5], split - capX - 1, 5, QStringLiteral("Prezime i ime vozača"), kCaption);
    // The identity card is printed once on every layout: in the last row where lkRow is set, as on
    // all outgoing layouts and KAN_12K, and otherwise beside the driver. In the second case the
    // driver's name ends at 129 mm to leave room for it. Where the card takes the last row, the
    // document text (OPIS) is not printed.
    const bool lkBeside = in && !s.lkRow;
    c.field(valX, y[5], (lkBeside ? 129 : 178) - valX, 5, pic("@s20"), r.odv.VOZAC, value);
    if (s.lkRow) {
        c.text(capX, y[6], split - capX - 1, 5, QStringLiteral("L.K. i ko je izdao"), kCaption);
        c.field(valX, y[6], 178 - valX, 5, pic("@s15"), r.odv.LK, value);
    } else {
        c.text(capX, y[6], split - capX - 1, 5, QStringLiteral("Dokument"), kCaption);
        c.field(valX, y[6], 178 - valX, 5, pic("@s20"), r.odv.OPIS, value);
    }
    if (in) {
        // The tax numbers in a third column of the first two rows, the identity card beside the driver.
        c.line(139, 3, 139, 20);
        const Font tax = inch ? kSmall : arial(10);
        // The small caption just under the rule and the number under it, both inside the row.
        c.text(140, 3.4, 38, 3, QStringLiteral("PIB/BPG:"), kSmall);
        c.field(140, 6.6, 38, 4, pic("@s20"), r.kom.PIB, tax);
        c.text(140, 11.4, 38, 3, QStringLiteral("PIB/BPG:"), kSmall);
        c.field(140, 14.6, 38, 4, pic("@s20"), r.ako.PIB, tax);
        if (lkBeside) {
            c.line(130, 46, 130, 55);
            c.text(131.5, y[5], 12, 5, QStringLiteral("L.K."), kCaption);
            c.field(141, y[5], 37, 5, pic("@s15"), r.odv.LK, value);
        }
    }
}

// "(kg)" and the boxed row of gross, tare and net.
void weights(Canvas& c, const LayoutTraits& s, const Rows& r)
{
    // The box from 30 to 179 mm is split at 82 and 132, and each figure's box ends 2 mm before the
    // right edge of its cell. The same three x positions return in the quality and raw-maize rows,
    // which makes the columns line up.
    const Picture& p = pictures(s.frame).weight;
    c.text(169, 69, 10, 5, QStringLiteral("(kg)"), kBold12, Qt::AlignRight);
    c.box(30, 75, 149, 9);
    c.line(82, 75, 82, 84);
    c.line(132, 75, 132, 84);
    c.text(32, 77, 17, 5, QStringLiteral("BRUTO:"), kBold12);
    figure(c, 49, 77, 31, 5, whole(p, r.odv.BRUTO), kBold12);
    c.text(84, 77, 16, 5, QStringLiteral("TARA:"), kBold12);
    figure(c, 100, 77, 30, 5, whole(p, r.odv.TARA), kBold12);
    c.text(134, 77, 15, 5, QStringLiteral("NETO:"), kBold12);
    figure(c, 149, 77, 28, 5, whole(p, r.odv.NETO), kBold12);
}

// Signatures: two captions over two lines.
void signatures(Canvas& c, const LayoutTraits& s, double textY, double lineY, bool raw)
{
    // The other party signs on the left and the house on the right, whichever way the goods go, so
    // the two captions change with the direction. The flag raw only moves the lines and the
    // right-hand caption 1 mm to the left.
    const QString left = s.intake ? QStringLiteral("ROBU PREDAO") : QStringLiteral("ROBU PRIMIO");
    const QString right = s.intake ? QStringLiteral("ROBU PRIMIO") : QStringLiteral("ROBU IZDAO");
    c.text(35, textY, 49, 5, left, kCaption, Qt::AlignHCenter);
    c.text(raw ? 125 : 126, textY, 49, 5, right, kCaption, Qt::AlignHCenter);
    c.line(raw ? 34 : 35, lineY, (raw ? 34 : 35) + 49, lineY);
    c.line(raw ? 125 : 126, lineY, (raw ? 125 : 126) + 49, lineY);
}

void note(Canvas& c, const CertificateValues& v, double y)
{
    // Drawn whenever the layout has a note, but the text is filled by certificateValues() only for
    // a weighing whose BROJ_OBR is 99.
    c.text(30, y, 149, 6, v.JUSNAPOMENA, arial(12, false, true), Qt::AlignHCenter, QColor(128, 128, 128));
}

// A caption with an amount in whole kilograms and "kg", in a boxed row from 30 to 179 mm.
void quantityRow(Canvas& c, double y, const QString& caption, const QString& amount)
{
    // The amount comes in already formatted, because the callers use different pictures. It ends
    // at 170 mm so that "kg" can follow from 171.
    c.box(30, y, 149, 9);
    c.text(33, y + 2, 99, 5, caption, kBold12);
    c.text(133, y + 2, 37, 5, amount, kBold12, Qt::AlignRight);
    c.text(171, y + 2, 7, 5, QStringLiteral("kg"), kBold12);
}

// The quality box with the standard-quality net under it.
void qualityBlock(Canvas& c, const LayoutTraits& s, const Rows& r)
{
    const Pictures& p = pictures(s.frame);
    struct Row { QString caption; Decimal pct; double kg; };
    // The switch digestija changes only the caption of the last row: percentage and kilograms come
    // from HEKTOLITAR and UKHL either way.
    std::vector<Row> q = {
        {QStringLiteral("Vlaga:"), r.odv.VLAGA, r.odv.UKVLAGA},
        {QStringLiteral("Lom:"), r.odv.LOM, r.odv.UKLOM},
        {QStringLiteral("Defekt:"), r.odv.DEFEKT, r.odv.UKDEFEKT},
        {QStringLiteral("Primese:"), r.odv.PRIMESE, r.odv.UKPRIMESE},
        {s.digestija ? QStringLiteral("Digestija:") : QStringLiteral("HTL:"), r.odv.HEKTOLITAR, r.odv.UKHL},
    };
    // The box keeps its 53 mm whatever the number of rows: with the heading, five rows are 53 / 6
    // = 8.83 mm high each, and this sixth one brings that down to 53 / 7 = 7.57 mm. The 5 mm text
    // is centred in the row, so a few more rows would no longer fit.
    if (s.manipulation) q.push_back({QString(), r.odv.GSM, r.odv.UKGSM});
    const double top = 92, bottom = 145, h = (bottom - top) / double(q.size() + 1);
    c.box(82, top, 97, bottom - top);
    c.text(82, top + (h - 5) / 2, 97, 5, QStringLiteral("KVALITET"), kBold12, Qt::AlignHCenter);
    c.line(132, top + h, 132, bottom);
    for (size_t i = 0; i < q.size(); ++i) {
        const double y = top + h * double(i + 1);
        c.line(82, y, 179, y);
        const double ty = y + (h - 5) / 2;
        c.text(84, ty, 46, 5, q[i].caption, kCaption, Qt::AlignRight);
        figure(c, 133, ty, 18, 5, whole(p.quality, q[i].pct), kCaption);
        // Without the kilograms switch the right part of the row stays empty, while the box and
        // its rules are drawn the same.
        if (s.kilograms) figure(c, 151, ty, 27, 5, whole(p.kg10, q[i].kg), kCaption);
    }
    quantityRow(c, 154, QStringLiteral("NETO SVEDEN NA JUS STANDARD:"), whole(p.quantity, r.odv.JUSNETO));
}

// The raw-maize quality box: caption, percentage and kilograms in three columns.
void rawQualityBox(Canvas& c, const LayoutTraits& s, const Rows& r)
{
    const Pictures& p = pictures(s.frame);
    struct Row { QString caption; Decimal pct; double kg; };
    const bool hl = s.hectolitre || s.family == Family::Allowance;
    // Four rows in every case; only the fourth changes, to HTL or GSM. The height below divides by
    // a fixed 5, the four rows and the heading, giving 44 / 5 = 8.8 mm, so a fifth row here needs
    // that divisor changed too.
    const std::vector<Row> q = {
        {QStringLiteral("Lom:"), r.odv.LOM, r.odv.UKLOM},
        {QStringLiteral("Defekt:"), r.odv.DEFEKT, r.odv.UKDEFEKT},
        {QStringLiteral("Primese:"), r.odv.PRIMESE, r.odv.UKPRIMESE},
        hl ? Row{QStringLiteral("HTL:"), r.odv.HEKTOLITAR, r.odv.UKHL} : Row{QString(), r.odv.GSM, r.odv.UKGSM},
    };
    // From 30 mm, as the rows under it, so the left edges line up.
    const double top = 92, bottom = 136, h = (bottom - top) / 5.0;
    c.box(30, top, 149, bottom - top);
    c.text(30, top + (h - 5) / 2, 102, 5, QStringLiteral("KVALITET"), kBold12, Qt::AlignHCenter);
    c.text(132, top + (h - 5) / 2, 47, 5, QStringLiteral("(kg)"), kBold12, Qt::AlignHCenter);
    // The left rule starts under the heading because "KVALITET" spans the first two columns; the
    // right one starts at the top, as it also parts that heading from "(kg)".
    c.line(82, top + h, 82, bottom);
    c.line(132, top, 132, bottom);
    for (size_t i = 0; i < q.size(); ++i) {
        const double y = top + h * double(i + 1);
        c.line(30, y, 179, y);
        const double ty = y + (h - 5) / 2;
        c.text(33, ty, 47, 5, q[i].caption, kCaption, Qt::AlignRight);
        figure(c, 84, ty, 46, 5, whole(p.quality, q[i].pct), kCaption);
        figure(c, 134, ty, 43, 5, whole(p.kg12, q[i].kg), kCaption);
    }
}

// A plain row of the raw-maize rows: right-aligned caption, percentage and kilograms.
void splitRow(Canvas& c, double y, const QString& caption, const QString& pct, const QString& kg, bool rightCaption = true)
{
    // All three texts come in ready formatted, and an empty one leaves its cell blank within the
    // rules, as the moisture row of allowanceBlock() does for the kilograms.
    c.box(30, y, 149, 9);
    c.line(82, y, 82, y + 9);
    c.line(132, y, 132, y + 9);
    if (rightCaption) c.text(33, y + 2, 47, 5, caption, kCaption, Qt::AlignRight);
    else c.text(33, y + 2, 99, 5, caption, kCaption);
    c.text(84, y + 2, 46, 5, pct, kCaption, Qt::AlignRight);
    c.text(134, y + 2, 43, 5, kg, kCaption, Qt::AlignRight);
}

// The rows run from the cleaned quantity through moisture and drying cost to the dry grain left.
// They start at 139, 148, 157, 166 and 175 mm and are 9 mm high, so each box shares an edge with
// the next; the last ends at 184, clear of the signatures at 201.
void dryingBlock(Canvas& c, const LayoutTraits& s, const Rows& r, const CertificateValues& v)
{
    const Pictures& p = pictures(s.frame);
    rawQualityBox(c, s, r);
    // The cast picks the int64_t overload of whole(), so the quantity is printed as a whole
    // number.
    quantityRow(c, 139, QStringLiteral("NETO KOLIČINA - PREČIŠĆENA:"), whole(p.raw, int64_t(r.odv.SIROVIKUKURUZ)));
    splitRow(c, 148, QStringLiteral("Vlaga:"), whole(p.quality, r.odv.VLAGA), whole(p.kg12, r.odv.UKVLAGA));
    quantityRow(c, 157, QStringLiteral("OBRAČUNSKA KOLIČINA:"), whole(p.quantity, r.odv.OBRACUNSKAKOLICINA));
    // The drying-cost caption is left-aligned: it is long, and blank for an unknown comment.
    c.box(30, 166, 149, 9);
    c.line(132, 166, 132, 175);
    c.text(33, 168, 98, 5, v.SABEZPDV, kCaption);
    figure(c, 134, 168, 43, 5, whole(p.kg12, r.odv.UKSUSENJE), kCaption);
    quantityRow(c, 175, QStringLiteral("SUVO ZRNO NA RASPOLAGANJU:"), whole(p.quantity, r.odv.NARASPLAGANJU));
}

void allowanceBlock(Canvas& c, const LayoutTraits& s, const Rows& r, const CertificateValues& v)
{
    const Pictures& p = pictures(s.frame);
    rawQualityBox(c, s, r);
    quantityRow(c, 139, QStringLiteral("NETO KOLIČINA - PREČIŠĆENA:"), whole(p.raw, int64_t(r.odv.SIROVIKUKURUZ)));
    splitRow(c, 148, QStringLiteral("Vlaga:"), whole(p.quality, r.odv.VLAGA), QString());
    // The percentage is fixed text and must agree with the factor 0.005 in certificateValues():
    // change one and the other has to follow. UKGSM is negative there, since it is a deduction.
    splitRow(c, 157, QStringLiteral("GSM:"), QStringLiteral("0,50"), whole(p.kg12, v.UKGSM));
    quantityRow(c, 166, QStringLiteral("KOLIČINA ZA OBRAČUN:"), whole(p.whole, v.ZAOBRACUN));
    if (s.note) note(c, v, 178);
}

// The party table and the weights are common to all layouts and end at 84 mm; the family decides
// what follows. The signatures come last and set how tall the band must be: their lines lie at 193
// mm for Weights and Quality and at 213 mm for Drying and Allowance. The heights set in
// certificateReport() have to cover that.
void detail(Canvas& c, const LayoutTraits& s, const Rows& r, const CertificateValues& v)
{
    partyTable(c, s, r);
    weights(c, s, r);
    switch (s.family) {
    case Family::Weights:
        signatures(c, s, 178, 193, false);
        break;
    case Family::Quality:
        qualityBlock(c, s, r);
        if (s.note) note(c, v, s.intake ? 166 : 165);
        signatures(c, s, 178, 193, false);
        break;
    case Family::Drying:
        dryingBlock(c, s, r, v);
        signatures(c, s, 201, 213, true);
        break;
    case Family::Allowance:
        allowanceBlock(c, s, r, v);
        signatures(c, s, 201, 213, true);
        break;
    }
}

} // namespace

// The id is used directly as an index, so the rows of kTraits must stand in the order of LayoutId,
// and id must be a real layout, below LayoutCount. The reference points into a table that lives as
// long as the program, which is why the print callbacks may keep it.
const LayoutTraits& layoutTraits(LayoutId id)
{
    return kTraits[size_t(id)];
}

// Works out the texts and amounts that are not stored in the weighing. It depends only on its two
// arguments, so header and detail each call it when they print and get the same answer for the
// same record.
CertificateValues certificateValues(const LayoutTraits& s, const Odvage& w)
{
    CertificateValues v;
    const QString number = titleNumber(w.BROJ);
    const QString komentar = w.KOMENTAR;
    // Only the first two letters count, in either case: "KO", "ko 12" and "Kooperant" all match.
    const bool ko = komentar.left(2).toUpper() == QLatin1String("KO");
    switch (s.title) {
    case Title::Intake:
        break;
    case Title::Dispatch:
        // A blank comment and one starting with KO give the dispatch-note title; with another
        // comment, such as "BP", the plain certificate title is used.
        v.NASLOV = (blank(komentar) || ko ? QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR. ") : QStringLiteral("KANTARSKA POTVRDA BR. ")) + number;
        break;
    case Title::Outbound:
    case Title::Outbound12: {
        QString t;
        // Outbound and Outbound12 differ only here, in the title for a blank comment.
        if (blank(komentar)) t = s.title == Title::Outbound12 ? QStringLiteral("OTPREMNICA BR. ") : QStringLiteral("KANTARSKA POTVRDA - IZLAZ BR. ");
        else if (ko) t = QStringLiteral("KANTARSKA POTVRDA - OTPREMNICA BR. ");
        else t = QStringLiteral("KANTARSKA POTVRDA BR. ");
        v.NASLOV = t + number;
        break;
    }
    }
    if (s.note && w.BROJ_OBR == 99) v.JUSNAPOMENA = kNote;

    if (s.family == Family::Drying) {
        if (s.drying == DryingCaption::AlwaysWithVat) {
            v.SABEZPDV = QStringLiteral("TROŠKOVI SUŠENJA SA PDVom:");
        } else {
            // The two tests differ in strictness. BP needs only the first two letters, so "BPX"
            // still gives the caption without VAT, while SP must be followed by a blank or the
            // end: "SP 1" matches and "SPX" does not. They cannot both hold, and a comment that
            // meets neither leaves the caption empty.
            const QString two = komentar.left(2).toUpper();
            if (two == QLatin1String("BP") || blank(two)) v.SABEZPDV = QStringLiteral("TROŠKOVI SUŠENJA BEZ PDVa:");
            if (rightTrimmed(komentar.left(3).toUpper()) == QLatin1String("SP")) v.SABEZPDV = QStringLiteral("TROŠKOVI SUŠENJA SA PDVom:");
        }
    }
    if (s.family == Family::Allowance) {
        // Exact: the allowance is half a per cent of the cleaned quantity.
        const Decimal raw = Decimal::fromInt(int64_t(w.SIROVIKUKURUZ));
        // The factor is 5 units with three places, 0.005. For 10,000 kg the allowance is 50, so
        // ZAOBRACUN becomes 9,950 and UKGSM -50. Decimal keeps the two adding up exactly, which a
        // double could not promise.
        const Decimal allowance = raw * Decimal::fromUnits(5, 3);
        v.ZAOBRACUN = raw - allowance;
        v.UKGSM = -allowance;
    }
    return v;
}

// Only builds the description of the page; no record is read here. The rows are looked up when a
// band prints, so the report can be made before its source has delivered anything.
std::unique_ptr<CertificateReport> certificateReport(ui::Context& context, LayoutId id, const QDateTime& printedAt)
{
    const LayoutTraits& s = layoutTraits(id);
    auto cr = std::make_unique<CertificateReport>();
    report::ReportLayout& l = cr->layout;
    const QString logo = QDir(context.session().folder()).filePath(QStringLiteral("logo.jpg"));
    // The callbacks run after this function has returned, so they hold copies of pointers and of
    // the logo path, never references to locals. The traits are static; the context must outlive
    // the returned report.
    ui::Context* c = &context;
    const LayoutTraits* traits = &s;

    switch (s.frame) {
    case Frame::A4:
        l.setup = {report::Paper::A4, QPageLayout::Portrait, report::Unit::Millimetre};
        l.headerAt = {6, 6};
        l.body = QRectF(6, s.intake ? 40 : 41, 192, 228);
        l.footerAt = {6, 268};
        l.detail.height = 205;
        // Room for signature lines at 193 mm, and still within the body of 228 mm: a band taller
        // than the body would not fit on one page.
        break;
    case Frame::FanfoldMm: {
        const bool sk = s.family == Family::Allowance;
        l.setup = {report::Paper::Fanfold12, QPageLayout::Portrait, report::Unit::Millimetre};
        l.headerAt = {6, 6};
        l.body = QRectF(6, sk ? 42 : 39, 194, sk ? 235 : 239);
        l.footerAt = {6, 277};
        // These layouts sign at 213 mm, so 215 leaves only 2 mm; a block moved down needs a taller
        // band, up to the body height of 235 or 239.
        l.detail.height = 215;
        break;
    }
    case Frame::Inch:
        // Positions in thousandths of an inch; the blocks are drawn in millimetres.
        l.setup = {report::Paper::Fanfold12, QPageLayout::Portrait, report::Unit::Mil};
        // About 39.37 thousandths per millimetre: a rule drawn at 30 mm lands at 1181. The
        // positions and sizes set here are already in thousandths and must not be given in
        // millimetres.
        l.drawScale = 1000.0 / 25.4;
        l.headerAt = {250, 250};
        l.body = QRectF(250, 1354, s.id == LayoutId::KAN_12K ? 7677 : 8000, 9365);
        l.footerAt = {229, 10729};
        // KAN_12K is the one Drying layout in this frame and signs at 213 mm, hence 8604 (about
        // 218.5 mm); the others sign at 193 mm and do with 8219 (about 208.8 mm).
        l.detail.height = s.id == LayoutId::KAN_12K ? 8604 : 8219;
        break;
    }
    l.pageHeader.print = [c, traits, logo](Canvas& cv, const report::Run&) {
        const Rows r = rows(*c);
        companyAndTitle(cv, *traits, r, certificateValues(*traits, r.odv), logo);
    };
    l.detail.print = [c, traits](Canvas& cv, const report::Run&) {
        const Rows r = rows(*c);
        detail(cv, *traits, r, certificateValues(*traits, r.odv));
    };
    l.pageFooter.print = [printedAt](Canvas& cv, const report::Run&) { footer(cv, printedAt); };
    return cr;
}

// ---- The weighing source ---------------------------------------------------------------------

struct WeighingSource::Uses {
    // One use per table, kept until the source is destroyed, so the tables stay in use for the
    // whole report run.
    std::vector<std::unique_ptr<store::TableUse>> uses;
};

// A constructor has no result to return, so a table that cannot be used leaves its message in
// m_error, and the first call of next() reports it. The table's own error text is preferred over
// the general one.
WeighingSource::WeighingSource(ui::Context& context, int32_t broj) : m_context(context), m_broj(broj), m_uses(std::make_unique<Uses>())
{
    for (const store::TableDeclPtr& d : {tables().ODV, tables().KOM, tables().AKO, tables().KUL, tables().LOK}) {
        store::Table& t = context.table(d);
        auto use = std::make_unique<store::TableUse>(t);
        if (!use->ok()) {
            m_error = t.lastError().isEmpty() ? QStringLiteral("%1 se ne može otvoriti.").arg(t.label()) : t.lastError();
            return;
        }
        m_uses->uses.push_back(std::move(use));
    }
}

// Defined here because a unique_ptr can destroy Uses only where that struct is complete.
WeighingSource::~WeighingSource() = default;

// Delivers one record at most: the weighing on the first call, the end on the next. A number that
// is not found gives an empty report and no error, while another failed read sets m_error, so that
// every later call returns Error as well.
report::RecordSource::Read WeighingSource::next()
{
    if (!m_error.isEmpty()) return Read::Error;
    if (m_done) return Read::End;
    // Set before the read, so the weighing is looked up once whatever the outcome.
    m_done = true;
    store::Table& odv = m_context.table(tables().ODV);
    // The key is looked up through the record buffer: it is emptied, BROJ is set and get() fills
    // in the rest. What the buffer held before is lost, so a certificate shows the stored weighing
    // and not values still being edited.
    odv.clearBuffer();
    rec<Odvage>(odv).BROJ = m_broj;
    const store::Status st = odv.get(ODV_ByBroj);
    if (st == store::Status::NotFound) return Read::End;
    if (st != store::Status::Ok) {
        m_error = odv.lastError().isEmpty() ? QString::fromLatin1(store::statusName(st)) : odv.lastError();
        return Read::Error;
    }
    const Odvage& w = rec<Odvage>(odv);
    // These must follow the read above, since w refers to the buffer it filled. DOVEZAO selects
    // the AKO row and VLASNIK the KOM row, both by SH_KOM; partyTable() prints KOM in its first
    // row and AKO in its second.
    ui::readRelated(m_context, tables().LOK, LOK_Po_Sh_Lok, QStringLiteral("SH_LOK"), w.SH_LOK);
    ui::readRelated(m_context, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), w.SH_KUL);
    ui::readRelated(m_context, tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), w.DOVEZAO);
    ui::readRelated(m_context, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), w.VLASNIK);
    return Read::Record;
}

// Renders without a print job or any question to the operator, for a weighing given by number.
// With the time given too, the footer does not depend on when it runs.
report::Rendered renderCertificate(ui::Context& context, LayoutId id, int32_t broj, const QDateTime& printedAt)
{
    auto cr = certificateReport(context, id, printedAt);
    WeighingSource source(context, broj);
    return report::render(cr->layout, source);
}

// Only the title changes from one certificate to the next; creator, producer and subject are the
// same for every layout.
report::PdfInfo certificatePdfInfo(LayoutId id, int32_t broj)
{
    report::PdfInfo info;
    info.title = QStringLiteral("KANTARSKA POTVRDA %1 (%2)").arg(broj).arg(layoutName(id));
    info.creator = QStringLiteral("Odvage");
    info.producer = QStringLiteral("KAN_12");
    info.subject = QStringLiteral("KAN_12");
    return info;
}

QCoro::Task<report::ReportOutcome> printCertificate(ui::Context& context, LayoutId id)
{
    const LayoutTraits& s = layoutTraits(id);
    // Taken before the report runs, because the source clears this same buffer when it looks the
    // weighing up. The caller must therefore have the wanted weighing in the buffer.
    const int32_t broj = rec<Odvage>(context.table(tables().ODV)).BROJ;
    auto cr = certificateReport(context, id, QDateTime::currentDateTime());
    WeighingSource source(context, broj);
    report::ReportJob job;
    job.procedure = layoutName(id);
    // The job holds plain pointers. Layout and source are locals of this coroutine, so they live
    // on through the co_await below until the run has finished.
    job.layout = &cr->layout;
    job.source = &source;
    // The copies belong to this certificate's print job; the 12-inch layouts print one. The count
    // is the one ZERAR.INI holds now, when another workstation saved it since it was read here.
    startup::refreshPrintSettings(ui::environment().folder, globals());
    job.copies = s.copies ? globals().BrojKopija : 1;
    job.pdf = certificatePdfInfo(id, broj);
    job.title = QStringLiteral("KANTARSKA POTVRDA %1").arg(broj);
    co_return co_await report::runReport(context, job);
}

namespace {

// Gathers what chooseLayout() needs as a set of plain values. The weighing comes from the current
// ODV buffer, which must hold the record that is to be printed.
ChoiceInput choiceInput(ui::Context& context)
{
    // The reduction switch as ZERAR.INI holds it now (another workstation may have saved it).
    startup::refreshPrintSettings(ui::environment().folder, globals());
    const Odvage& w = rec<Odvage>(context.table(tables().ODV));
    ChoiceInput in;
    in.svedijus = globals().svedijus;
    in.IDUKILE = globals().IDUKILE;
    in.DP = w.DP;
    in.SIROVIKUKURUZ = w.SIROVIKUKURUZ;
    in.KOMENTAR = w.KOMENTAR;
    in.OPIS = w.OPIS;
    in.BRUTO = w.BRUTO;
    in.TARA = w.TARA;
    return in;
}

} // namespace

QCoro::Task<> IspisPotvrdeA4(ui::Context& context)
{
    // With no fitting layout nothing is printed and no message is shown from here, unlike in the
    // 12-inch procedure below.
    const std::optional<LayoutId> id = chooseLayout(Button::A4, choiceInput(context));
    if (id) co_await printCertificate(context, *id);
}

QCoro::Task<> IspisPotvrde12(ui::Context& context)
{
    const std::optional<LayoutId> id = chooseLayout(Button::Inch12, choiceInput(context));
    // No layout was chosen, so the operator gets a message to acknowledge and the procedure ends
    // without printing.
    if (!id) {
        co_await ErrorManager::instance().acknowledge(QString(), QStringLiteral("Merenja nisu zavrsena"));
        co_return;
    }
    co_await printCertificate(context, *id);
}

// Adds the two print procedures to the registry under their names. It has to run before one of
// them is started by name.
void registerCertificateProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("IspisPotvrdeA4"), [](ui::Context& c) { return IspisPotvrdeA4(c); });
    ui::ProcedureRegistry::add(QStringLiteral("IspisPotvrde12"), [](ui::Context& c) { return IspisPotvrde12(c); });
}

} // namespace odv::weighing
