/*
 * Prints a recap from the rows of its open work table, in a layout chosen by procedure name. The
 * name selects a row of the traits table, and makeReport() turns that row into bands of drawing
 * closures, a list of sums and a record source. The parts meet in the table's record buffer: the
 * source puts one row there, and the closures and sums read their fields from it. The same layout
 * and source go either to a direct render or to the print job with its preview, and both must stay
 * alive until that run ends.
 */
#include "stock/recaps/recapreport.h"

#include "stock/figures.h"
#include <algorithm>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/ui/context.h"
#include "platform/ui/fieldvalue.h"

namespace odv::stock {

namespace {

using report::Band;
using report::Canvas;
using report::Font;
using report::Paper;
using report::Run;

// The date printed above a column's title: the day before the closing date for the opening
// balance, or the closing date itself for the final one.
enum class Above { None, PreviousDay, LastDay };

// One printed column. Table rows fill the members by position, so a new member belongs at the end,
// with a default.
struct Col {
    const char* title;
    const char* field;
    const char* picture;
    double width;     // mm
    // Gives the column a closing sum. Sums are numbered in column order, counting only the columns
    // that have this set.
    bool sum = false;
    Above above = Above::None;
    const char* sumOf = nullptr;   // the closing sum of another field under this column
};

// Day prints the title with the closing date and the name handed in. Period prints the title, both
// dates, and the code and name found in the current record.
enum class Heading { Day, Period };

// The table's rows are positional initialisers: inserting a member anywhere but at the end shifts
// the values after it in each row.
struct Traits {
    const char* procedure;
    RecapKind kind;
    Paper paper;
    // The key that gives the print order unless one of the two owner orders is chosen.
    int key;
    Heading heading;
    const char* title;
    const char* note;            // after the crop's name
    std::vector<Col> cols;
    bool totals;
    const char* totalsLabel;     // before the closing sums, or none
    bool meansLine;              // the crop means under the quality columns
    bool groupByOwner;           // owner header, the owner's sums after its rows
    bool stamp;                  // date and time of printing in the footer
    bool landscape = false;
    bool firmOnly = false;       // the firm's name without its address lines
    // The size of the detail rows, column titles and sums. The page heading, group header and
    // footer keep their fixed fonts.
    double points = 9;
    const char* overTitle = nullptr;   // a heading over the columns overFrom..overTo
    // Indexes into cols, both ends included. They must be moved by hand when a column before or
    // between them is added or removed.
    int overFrom = 0, overTo = 0;
    const char* orders = nullptr;      // asked for before printing, "|" between them
};

// The two orders of the drying recaps, as the order window lists them.
constexpr const char* kOwnerOrders = "PO ŠIFRI VLASNIKA|PO NAZIVU VLASNIKA";

// Sums and counts of a busy silo's year reach billions of kilograms: every figure has room for
// them (rows 15 characters, totals 17).
constexpr const char* kAmount = "@n-15";
constexpr const char* kAmountB = "@n-15b";
constexpr const char* kTotal = "@n-17";

// Built once, on the first call, and never changed. The report closures keep references to its
// rows, so the table has to outlive each report.
const std::vector<Traits>& traitsTable()
{
    // The widths add up to 186 mm, so with the 10 mm left margin the table ends at 196 mm, inside
    // the 210 mm of an upright A4 page.
    static const std::vector<Col> day = {{"SIFRA", "SH_KOM", "@s5", 14},
                                         {"NAZIV VLASNIKA", "NAZIV", "@s25", 56},
                                         {"STANJE", "STANJEPRE", kAmount, 29, true, Above::PreviousDay},
                                         {"ULAZ", "ULAZ", kAmountB, 29, true},
                                         {"IZLAZ", "IZLAZ", kAmountB, 29, true},
                                         {"STANJE", "STANJE", kAmount, 29, true, Above::LastDay}};
    static const std::vector<Col> partner = {{"SIFRA", "SH_KOM", "@s5", 14},
                                             {"PREDAO / KUPAC", "NAZIV", "@s25", 60},
                                             {"ULAZ", "ULAZ", kAmountB, 32, true},
                                             {"IZLAZ", "IZLAZ", kAmountB, 32, true},
                                             {"STANJE", "STANJE", kAmount, 32, true}};
    // The partner comes from DOVEZAO and NAZIVDOVEZAO because SH_KOM and NAZIV hold the owner in
    // these rows, and the group header prints those.
    static const std::vector<Col> vp = {{"SIFRA", "DOVEZAO", "@s5", 14},
                                        {"PREDAO", "NAZIVDOVEZAO", "@s25", 60},
                                        {"ULAZ", "ULAZ", kAmount, 32, true},
                                        {"IZLAZ", "IZLAZ", kAmount, 32, true},
                                        {"STANJE", "STANJE", kAmount, 32, true}};
    // The widths add up to 267 mm, which fits only a landscape A4 page. The opening balance column
    // prints STANJEPRE in its rows but closes with the sum of NETO.
    static const std::vector<Col> dryingDay = {{"ŠIFRA", "SH_KOM", "@s5", 11},
                                               {"NAZIV VLASNIKA", "NAZIV", "@s25", 40},
                                               {"STANJE", "STANJEPRE", kAmount, 19, true, Above::PreviousDay, "NETO"},
                                               {"LOM", "UKLOM", kAmountB, 17, true},
                                               {"DEFEKT", "UKDEFEKT", kAmountB, 17, true},
                                               {"PRIMESE", "UKPRIMESE", kAmountB, 17, true},
                                               {"SIROVO", "SIROVIKUKURUZ", "@n13", 17, true},
                                               {"VLAGA", "UKVLAGA", kAmountB, 17, true},
                                               {"Obr. KOLIČINA", "OBRACUNSKAKOLICINA", kAmount, 19, true},
                                               {"SUŠENJE", "UKSUSENJE", kAmountB, 17, true},
                                               {"RASPOLOŽIVO", "NARASPLAGANJU", kAmount, 19, true},
                                               {"ULAZ", "ULAZ", kAmount, 19, true},
                                               {"IZLAZ", "IZLAZ", kAmount, 19, true},
                                               {"STANJE", "STANJE", kAmount, 19, true, Above::LastDay}};
    // Derived from the daily columns, so a change there carries over. Dropping column 2 moves the
    // later ones down by one, which is why the common heading covers 2 to 9 here and 3 to 10 in
    // the daily report.
    static const std::vector<Col> dryingPeriod = [] {
        std::vector<Col> c = dryingDay;
        c.erase(c.begin() + 2);          // no balance before the day
        // Here the closing balance stands without a date above it, since its counterpart, the
        // balance of the previous day, is gone.
        c.back().above = Above::None;
        return c;
    }();
    // The order of the rows matters within one kind: recapReports() returns the procedures in this
    // order, and the print buttons follow it.
    static const std::vector<Traits> t = {
        {"IspisDanKulturaVlasnik", RecapKind::DanKultureVlasnici, Paper::Fanfold12, REK_Po_Komitentu, Heading::Day, "STANJE NA DAN",
         nullptr, day, true, nullptr, false, false, true},
        {"IspisDanVlasniciA4", RecapKind::DanKultureVlasnici, Paper::A4, REK_Po_Komitentu, Heading::Day, "STANJE NA DAN", nullptr,
         day, true, nullptr, false, false, true},
        {"IspisVlasnikaPoKulturama", RecapKind::VlasnikPoKulturama, Paper::A4, REK_Po_Kulturi, Heading::Period,
         "STANJE KOMITENTA PO ARTIKLIMA", nullptr,
         {{"Šifra", "SH_KUL", "@s7", 18},
          {"Naziv", "NAZIVKULTURE", "@s25", 60},
          {"Ulaz", "ULAZ", kAmount, 34},
          {"Izlaz", "IZLAZ", kAmount, 34},
          {"Stanje", "STANJE", kAmount, 34}},
         false, nullptr, false, false, false},
        {"IspisKultureVlasnikA4", RecapKind::KulturaVlasnici, Paper::A4, REK_Po_Komitentu, Heading::Day, "STANJE NA DAN",
         "(ponderisani ulaz)",
         {{"SIFRA", "SH_KOM", "@s5", 11},
          {"NAZIV VLASNIKA", "NAZIV", "@s25", 44},
          {"VL.", "VLAGA", "@n6.2B", 12},
          {"LOM", "LOM", "@n6.2B", 12},
          {"PRIM.", "PRIMESE", "@n6.2B", 12},
          {"DEF.", "DEFEKT", "@n6.2B", 12},
          {"HL", "HEKTOLITAR", "@n6.2B", 12},
          {"ULAZ", "ULAZ", kAmountB, 25, true},
          {"IZLAZ", "IZLAZ", kAmountB, 25, true},
          {"STANJE", "STANJE", kAmount, 25, true}},
         true, nullptr, true, false, true},
        {"IspisStanjaKulturePredao", RecapKind::KulturaPredao, Paper::Fanfold12, REK_Po_Komitentu, Heading::Day, "STANJE NA DAN",
         nullptr, partner, true, nullptr, false, false, true},
        {"IspisKulturePredaoA4", RecapKind::KulturaPredao, Paper::A4, REK_Po_Komitentu, Heading::Day, "STANJE NA DAN", nullptr,
         partner, true, nullptr, false, false, true},
        {"IspisStanjaKultureVP", RecapKind::KulturaVP, Paper::Fanfold12, RVP_Po_Kulturi, Heading::Day, "STANJE NA DAN", nullptr, vp,
         true, "UKUPNO:", false, true, true},
        {"IspisKultureVPA4", RecapKind::KulturaVP, Paper::A4, RVP_Po_Kulturi, Heading::Day, "STANJE NA DAN", nullptr, vp, true,
         "UKUPNO:", false, true, true},
        // The drying recaps print in the order the operator chooses (the key is that of an order
        // the window does not know: the file's own).
        {"IspisDanSusenje", RecapKind::DanSusenje, Paper::A4, REK_Po_Kulturi, Heading::Day, "PROMET NA DAN", nullptr, dryingDay,
         true, nullptr, false, false, false, true, true, 7.5, "ULAZNE VREDNOSTI", 3, 10, kOwnerOrders},
        {"IspisRekSusenje", RecapKind::PeriodSusenje, Paper::A4, REK_Po_Kulturi, Heading::Day, "STANJE NA DAN", nullptr,
         dryingPeriod, true, nullptr, false, false, false, true, true, 7.5, "ULAZNE VREDNOSTI", 2, 9, kOwnerOrders},
    };
    return t;
}

// The match is exact, letter case included. An unknown name gives a null pointer, which each
// caller has to handle.
const Traits* find(const QString& procedure)
{
    for (const Traits& t : traitsTable())
        if (procedure == QLatin1String(t.procedure)) return &t;
    return nullptr;
}

// Measures are in millimetres, as the page setup in makeReport() says.
constexpr double kLeft = 10;
constexpr double kLine = 5;
const Font kText{QStringLiteral("Arial"), 9};
const Font kBold{QStringLiteral("Arial"), 9, true};
const Font kTitle{QStringLiteral("Arial"), 12, true};
const Font kSmall{QStringLiteral("Arial"), 8};

// The rows of a recap in the order of the owners' names (folded as the keys fold them; equal
// names by owner code). The work table has no key on the name: it holds one row per owner of a
// crop, so the rows are read once, sorted, and handed out one by one through the record buffer.
class ByOwnerName : public report::RecordSource {
public:
    ByOwnerName(store::Table& t, std::function<bool()> accept) : m_table(t), m_cursor(t, REK_Po_Komitentu, std::move(accept)) {}

    // The first call reads and sorts the whole recap; each call then hands out one row. A read
    // error is returned before any row has been handed out, so a partial list does not get
    // printed.
    Read next() override
    {
        if (!m_loaded) {
            m_loaded = true;
            for (;;) {
                const Read r = m_cursor.next();
                if (r == Read::Error) return Read::Error;
                if (r == Read::End) break;
                // The row is copied because the next read overwrites the record buffer.
                m_rows.push_back(store::rec<Rekap>(m_table));
            }
            // The cursor delivers the rows by owner code, and a stable sort keeps that order among
            // equal names. Owners 00012 and 00340 with the same name therefore print in that
            // order; a plain sort would not guarantee it.
            std::stable_sort(m_rows.begin(), m_rows.end(),
                             [](const Rekap& a, const Rekap& b) { return ui::foldCase(a.NAZIV) < ui::foldCase(b.NAZIV); });
        }
        if (m_next >= m_rows.size()) return Read::End;
        // The layout knows nothing of this list: it reads the table's record buffer, so the sorted
        // row has to be put back there.
        store::rec<Rekap>(m_table) = m_rows[m_next++];
        return Read::Record;
    }
    QString error() const override { return m_cursor.error(); }
    // Counts the rows handed out: 3 of 12 give 0.25. It stays 0 during the first read and for an
    // empty recap, which also avoids dividing by zero.
    double progress() const override { return m_rows.empty() ? 0 : double(m_next) / double(m_rows.size()); }

private:
    store::Table& m_table;
    report::CursorSource m_cursor;
    std::vector<Rekap> m_rows;
    size_t m_next = 0;
    bool m_loaded = false;
};

// The report: its layout and the source over the work table, alive together.
struct Built {
    report::ReportLayout layout;
    std::unique_ptr<report::RecordSource> source;
    // Runs parallel to the traits' cols, as xs does: one index serves all three.
    std::vector<ui::FieldRef> fields;
    // The left edge of each column, in millimetres from the page's left side.
    std::vector<double> xs;
};

// Builds the layout and source for one traits row. Nothing is drawn here: the closures run later,
// once per band, and read whatever record is then in the buffer.
std::unique_ptr<Built> makeReport(ui::Context& context, const Traits& tr, const RecapPrint& p)
{
    auto b = std::make_unique<Built>();
    const bool rvp = recapTraits(tr.kind).rvp;
    store::Table& t = context.table(rvp ? tables().RVP : tables().REK);
    // Each column starts where the one before it ends: widths 14 and 56 put the first three at 10,
    // 24 and 80 mm.
    double x = kLeft;
    for (const Col& c : tr.cols) {
        b->fields.emplace_back(t, QString::fromLatin1(c.field));
        b->xs.push_back(x);
        x += c.width;
    }
    const double right = x;
    report::ReportLayout& l = b->layout;
    l.setup = {tr.paper, tr.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, report::Unit::Millimetre};
    const Font text{QStringLiteral("Arial"), tr.points};
    const QSizeF page = l.setup.size();
    l.headerAt = {0, 8};
    // Below the page header (46 mm from 8 mm down).
    l.body = QRectF(0, 56, page.width(), page.height() - 56 - 20);
    // On an upright A4 page the body ends at 277 mm and the footer takes 281 to 291 mm, so the two
    // do not touch.
    l.footerAt = {0, page.height() - 16};

    // The closures are stored inside the object they point to, so they take a plain pointer. It
    // stays valid when the unique_ptr is returned, because the object itself does not move.
    const Built* bp = b.get();
    const Globals& g = globals();
    // Copied now, so the pages keep one firm name and address even if the globals change while the
    // report is open.
    const QString firm[3] = {g.NAZIVFIRME, g.ADRESA, g.MESTO};
    // The print data is captured by value because the layout may be drawn after the caller's
    // argument is gone; the traits row may be a reference because its table is static.
    l.pageHeader = {46, [bp, &tr, p, firm, right, &t, rvp](Canvas& c, const Run&) {
                        const Picture s30(QStringLiteral("@s30")), d5(QStringLiteral("@d5"));
                        for (int i = 0; i < (tr.firmOnly ? 1 : 3); ++i) c.field(kLeft, i * 4.5, 80, 4.5, s30, firm[i], kText);
                        if (tr.heading == Heading::Day) {
                            c.text(kLeft + 70, 14, 70, 6, QString::fromUtf8(tr.title) + QLatin1Char(' ') + d5.format(Decimal::fromInt(p.doDatuma)).trimmed(),
                                   kTitle);
                            QString crop = p.name;
                            if (tr.note) crop += QLatin1Char(' ') + QString::fromUtf8(tr.note);
                            c.text(kLeft + 70, 21, 90, 5, crop, kBold);
                        } else {
                            c.text(kLeft + 50, 14, 110, 6, QString::fromUtf8(tr.title), kTitle);
                            c.text(kLeft + 50, 21, 80, 5,
                                   d5.format(Decimal::fromInt(p.od)).trimmed() + QStringLiteral(" - ") +
                                       d5.format(Decimal::fromInt(p.doDatuma)).trimmed(),
                                   kBold);
                            // The owner of the row just read: the same on every row.
                            if (!rvp) {
                                const Rekap& r = store::rec<Rekap>(t);
                                c.text(kLeft, 27, 20, 5, r.SH_KOM, kBold);
                                c.text(kLeft + 20, 27, 80, 5, r.NAZIV, kBold);
                            }
                        }
                        // The box runs from 34 to 45 mm and so stays within the 46 mm band. Its
                        // upper half takes the dates or the common heading, its lower half the
                        // column titles.
                        const double top = 34;
                        c.box(kLeft, top, right - kLeft, 11);
                        if (tr.overTitle) {
                            // The daily drying report spans columns 3 to 10: from 80 mm to 201 +
                            // 19 = 220 mm.
                            const double from = bp->xs[size_t(tr.overFrom)];
                            const double to = bp->xs[size_t(tr.overTo)] + tr.cols[size_t(tr.overTo)].width;
                            c.text(from, top + 0.5, to - from, 4.5, QString::fromUtf8(tr.overTitle), kSmall, Qt::AlignHCenter);
                            c.line(from, top + 5, to, top + 5);
                        }
                        for (size_t i = 0; i < tr.cols.size(); ++i) {
                            const Col& col = tr.cols[i];
                            // The rules between the columns under the common heading start below it.
                            const bool under = tr.overTitle && int(i) > tr.overFrom && int(i) <= tr.overTo;
                            // Column 0 needs no rule, as the box draws its left side. With a
                            // common heading over columns 3 to 10, the rules of 4 to 10 start at
                            // half height, while those of 3 and 11 run the full height and frame
                            // it.
                            if (i) c.line(bp->xs[i], under ? top + 5 : top, bp->xs[i], top + 11);
                            if (col.above != Above::None) {
                                // Counted back from the closing date, not from the start of the
                                // period.
                                const DayNumber d = col.above == Above::PreviousDay ? p.doDatuma - 1 : p.doDatuma;
                                c.text(bp->xs[i], top + 0.5, col.width, 5, d5.format(Decimal::fromInt(d)).trimmed(), kSmall,
                                       Qt::AlignHCenter);
                            }
                            c.text(bp->xs[i] + 0.5, top + 5.5, col.width - 1, 5, QString::fromUtf8(col.title),
                                   Font{QStringLiteral("Arial"), tr.points, true}, Qt::AlignHCenter);
                        }
                    }};
    // Each row draws its own piece of the vertical rules, so the grid ends with the last row. The
    // height must equal the detail band's, or gaps show between the rows.
    auto rowLine = [bp, &tr, right](Canvas& c, double h) {
        c.line(kLeft, 0, kLeft, h);
        for (size_t i = 1; i < tr.cols.size(); ++i) c.line(bp->xs[i], 0, bp->xs[i], h);
        c.line(right, 0, right, h);
    };
    l.detail = {kLine, [bp, &tr, rowLine, text](Canvas& c, const Run&) {
                    rowLine(c, kLine);
                    for (size_t i = 0; i < tr.cols.size(); ++i) {
                        const Col& col = tr.cols[i];
                        const Picture pic(QString::fromLatin1(col.picture));
                        const ui::FieldRef& f = bp->fields[i];
                        // Text is drawn through its picture. A number is formatted first and
                        // trimmed, so that padding does not shift it, then aligned as its picture
                        // asks.
                        if (f.isText())
                            c.field(bp->xs[i] + 1, 0.5, col.width - 2, 4.5, pic, f.text(), text);
                        else
                            c.text(bp->xs[i] + 1, 0.5, col.width - 2, 4.5, showWhole(f, pic).trimmed(), text,
                                   pic.alignsRight() ? Qt::AlignRight : Qt::AlignLeft);
                    }
                }};
    // Translates a sum's number into its column. In the daily owner report it holds 2, 3, 4, 5, so
    // sum 0 belongs to column 2. It must grow in step with l.sums, or totals land under the wrong
    // columns.
    std::vector<size_t> summed;
    for (size_t i = 0; i < tr.cols.size(); ++i)
        if (tr.cols[i].sum) {
            summed.push_back(i);
            // The reference is copied into the closure and read for each record, so the sum
            // follows the buffer and not the value found now.
            const ui::FieldRef f = tr.cols[i].sumOf ? ui::FieldRef(t, QString::fromLatin1(tr.cols[i].sumOf)) : bp->fields[i];
            l.sums.push_back([f] { return f.number(); });
        }
    const Font bold{QStringLiteral("Arial"), tr.points, true};
    // The sums stand right-aligned in their columns; a sum wider than its column takes room to
    // its left only where the sum before it leaves some, else the row prints smaller.
    const double sumsFrom = kLeft + 1 + (tr.totalsLabel ? 40 : 0);
    // Shared by the owner's footer and the closing totals; the caller passes the function that
    // supplies the figure for a sum's number.
    auto sumsAt = [bp, &tr, summed, bold, sumsFrom](Canvas& c, double y, const std::function<Decimal(int)>& value) {
        const Picture pic(QString::fromLatin1(kTotal));
        std::vector<Canvas::Figure> row;
        for (size_t k = 0; k < summed.size(); ++k) {
            const size_t i = summed[k];
            row.push_back({bp->xs[i] + 1, tr.cols[i].width - 2, showWhole(pic, value(int(k))).trimmed()});
        }
        c.figureRow(y, 4.5, row, bold, sumsFrom, 1.2, 25.4);
    };
    // Set this only for recaps stored in RVP, since the closures below read the buffer as an RVP
    // record.
    if (tr.groupByOwner) {
        report::Group grp;
        // Folded, so that two spellings of one owner's code do not split the group. The rows must
        // arrive with each owner's together, which the crop, owner and partner order of
        // RVP_Po_Kulturi provides.
        grp.key = [&t] { return foldCode(store::rec<RVP>(t).SH_KOM); };
        grp.header = {kLine + 1, [&t](Canvas& c, const Run&) {
                          c.text(kLeft + 1, 1, 14, 4.5, store::rec<RVP>(t).SH_KOM, kBold);
                          c.text(kLeft + 15, 1, 80, 4.5, store::rec<RVP>(t).NAZIV, kBold);
                      }};
        grp.footer = {kLine + 1, [sumsAt, right](Canvas& c, const Run& run) {
                          c.line(kLeft, 0.5, right, 0.5);
                          // Group 0 is the only grouping level, and i is the number of the sum,
                          // not of the column.
                          sumsAt(c, 1, [&run](int i) { return run.groupSum(0, i); });
                      }};
        l.groups.push_back(grp);
    }
    if (tr.totals) {
        // 12 mm with the line of means, 7 mm without it: one or two lines plus room for the rule
        // above them.
        const double h = tr.meansLine ? 2 * kLine + 2 : kLine + 2;
        l.totals = {h, [bp, &tr, p, sumsAt, right](Canvas& c, const Run& run) {
                        c.line(kLeft, 0.5, right, 0.5);
                        double y = 1.5;
                        if (tr.meansLine) {
                            // The crop means of the whole recap, also of the rows the query left out.
                            const double means[5] = {p.means.vlaga, p.means.lom, p.means.primese, p.means.defekt, p.means.hektolitar};
                            const Picture pic(QStringLiteral("@n6.2b"));
                            // Relies on the quality columns standing at 2 to 6 in the same order
                            // as the array: moisture, breakage, impurities, defects, hectolitre
                            // weight. Moving one of them means changing this loop as well.
                            for (int m = 0; m < 5; ++m)
                                c.field(bp->xs[size_t(2 + m)] + 1, y, tr.cols[size_t(2 + m)].width - 2, 4.5, pic, means[m], kBold);
                            y += kLine;
                        }
                        // The label takes 40 mm from the left, the same width sumsFrom keeps clear
                        // of wide sums.
                        if (tr.totalsLabel) c.text(kLeft + 1, y, 40, 4.5, QString::fromUtf8(tr.totalsLabel), kBold);
                        sumsAt(c, y, [&run](int i) { return run.total(i); });
                    }};
    }
    // One moment for the whole report, so each page shows the same date and time however long the
    // run takes.
    const QDateTime at = p.printedAt;
    l.pageFooter = {10, [&tr, at, right](Canvas& c, const Run& run) {
                        if (tr.stamp) {
                            const Picture d5(QStringLiteral("@d5")), t1(QStringLiteral("@t1"));
                            c.text(kLeft, 2, 12, 4.5, QStringLiteral("Datum:"), kSmall);
                            c.date(kLeft + 12, 2, 20, 4.5, d5, dayNumber(at.date()), kSmall);
                            c.text(kLeft + 34, 2, 12, 4.5, QStringLiteral("Vreme:"), kSmall);
                            c.time(kLeft + 46, 2, 15, 4.5, t1, timeOfDay(at.time()), kSmall);
                        }
                        // The page number is drawn whether or not the report carries the date and
                        // time.
                        const Picture pg(QStringLiteral("@pStrana <<#p"));
                        c.field(right - 40, 2, 40, 4.5, pg, Decimal::fromInt(run.page()), kSmall);
                    }};
    // The chosen order, compared without trailing blanks and in capitals.
    const QString order = p.order.trimmed().toUpper();
    // The choice counts only for reports that offer orders. Names need the sorted source, which
    // reads Rekap records and so is barred for RVP; the owner's code has a key of its own; an
    // empty or unknown choice falls back to the report's key. The texts compared must stay the
    // same as those in kOwnerOrders.
    if (tr.orders && !rvp && order == QStringLiteral("PO NAZIVU VLASNIKA"))
        b->source = std::make_unique<ByOwnerName>(t, p.accept);
    else if (tr.orders && order == QStringLiteral("PO ŠIFRI VLASNIKA"))
        b->source = std::make_unique<report::CursorSource>(t, REK_Po_Komitentu, p.accept);
    else
        b->source = std::make_unique<report::CursorSource>(t, tr.key, p.accept);
    return b;
}

} // namespace

// A kind with no report gives an empty list.
QStringList recapReports(RecapKind kind)
{
    QStringList out;
    for (const Traits& t : traitsTable())
        if (t.kind == kind) out << QString::fromLatin1(t.procedure);
    return out;
}

// An unknown procedure gets upright A4.
report::PageSetup recapPageSetup(const QString& procedure)
{
    const Traits* t = find(procedure);
    return {t ? t->paper : Paper::A4, t && t->landscape ? QPageLayout::Landscape : QPageLayout::Portrait, report::Unit::Millimetre};
}

QString recapOrders(const QString& procedure)
{
    const Traits* t = find(procedure);
    return t && t->orders ? QString::fromUtf8(t->orders) : QString();
}

// Runs to its end before returning, so the local layout and source live long enough.
report::Rendered renderRecap(ui::Context& context, const QString& procedure, const RecapPrint& print)
{
    const Traits* t = find(procedure);
    // The result carries the unknown procedure's name as its error text.
    if (!t) return {report::ReportEngine::State::Failed, 0, procedure, {}};
    auto b = makeReport(context, *t, print);
    return report::render(b->layout, *b->source);
}

// The print data is taken by value because the coroutine can outlive the caller's argument. The
// context is only a reference and must stay alive until the task has finished.
QCoro::Task<report::ReportOutcome> printRecap(ui::Context& context, const QString& procedure, RecapPrint print)
{
    const Traits* t = find(procedure);
    if (!t) co_return report::ReportOutcome::Failed;
    // Held in the coroutine's frame across the wait below: the job gets bare pointers to the
    // layout and the source, not ownership.
    auto b = makeReport(context, *t, print);
    report::ReportJob job;
    // A report that reads no record prints nothing and says nothing.
    job.noRecordsNotice = false;
    job.procedure = procedure;
    job.caption = QStringLiteral("Report Rekap");
    job.layout = &b->layout;
    job.source = b->source.get();
    job.title = QString::fromUtf8(t->title) + QLatin1Char(' ') + print.name;
    job.pdf.title = job.title;
    job.pdf.creator = QStringLiteral("Odvage");
    // Both drying reports carry one producer name in the PDF, and the other recaps share a second
    // one, whichever procedure is printed.
    const bool drying = t->kind == RecapKind::DanSusenje || t->kind == RecapKind::PeriodSusenje;
    job.pdf.producer = drying ? QStringLiteral("IspisDanSusenje") : QStringLiteral("IspisDanKulturaVlasnik");
    job.pdf.subject = job.pdf.producer;
    co_return co_await report::runReport(context, job);
}

} // namespace odv::stock
