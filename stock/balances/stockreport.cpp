/*
 * Prints the rows of one stock table as a ruled landscape table with closing totals.
 * printStockReport() takes the query left in UpitFilter, turns it into a row test, has
 * stockReport() make the page layout and its row source, and hands both to runReport(). The source
 * fixes its range once, from the record buffers of the calling list, and then loads one row at a
 * time into the context's own tables. The drawing and summing functions get no row passed to them:
 * they read those same buffers, so they show whichever row the source read last.
 */
#include "stock/balances/stockreport.h"

#include "stock/figures.h"

#include <array>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include "platform/ui/lookup.h"
#include "platform/ui/query.h"

namespace odv::stock {

using report::Canvas;
using report::Font;

namespace {

using L = StockLevel;

// An entry's level picks its table, key and field names through level(); the rest is text. The
// first entry is also what stockReportConfig() falls back on for an unknown name, so it must stay
// first.
const std::array<StockReportConfig, 4> kReports = {{
    {"IspisStanjaK", L::Crop, "STANJE PO ARTIKLIMA", "Šifra", "Naziv artikla", false},
    {"IspisStanjaKV", L::Owner, "STANJE PO VLASNICIMA", "Šifra", "Naziv vlasnika", false},
    {"IspisStanjaP", L::Partner, "STANJE PREDAO/KUPAC", "Šifra", "PREDAO/KUPAC", false},
    {"IspisStanjaKP", L::OwnerPartner, "PREDAO/KUPAC", "Šifra", "PREDAO/KUPAC", true},
}};

struct Level {
    store::TableDeclPtr Tables::*table;
    int key;
    int range;
    const char* code;
    const char* name;   // null: the crop's name
};

const Level& level(L l)
{
    // The enumerator's value is the index, so the rows must stand in the order of StockLevel; a
    // level added without its row here would read past the end.
    static const Level t[] = {
        {&Tables::VZST, VZST_PO_SHKUL, 0, "SH_KUL", nullptr},
        {&Tables::VVST, VVST_PO_NAZIVV, 1, "VLASNIK", "NAZIVV"},
        {&Tables::VKST, VKST_PO_NAZIVV, 1, "DOVEZAO", "NAZIVV"},
        {&Tables::VPST, VPST_PO_NAZIVP, 2, "DOVEZAO", "NAZIVP"},
    };
    return t[int(l)];
}

Font arial(double points, bool bold = false)
{
    Font f;
    f.points = points;
    f.bold = bold;
    return f;
}

// Keeps one Picture per picture text for the life of the program. A std::map does not move its
// elements when others are added, so the returned reference stays good and callers may hold it.
const Picture& pic(const QString& text)
{
    static std::map<QString, Picture> made;
    auto it = made.find(text);
    if (it == made.end()) it = made.emplace(text, Picture(text)).first;
    return it->second;
}

// The columns of a line, in millimetres from the left edge of the page.
struct Col {
    double x;
    double w;
};
// Widths in millimetres. Code and name take 47, each side 12 + 5 x 9 + 2 x 18 = 93, the balances
// 36: 269 in all, which must stay within the 270 of the body set in stockReport().
constexpr double kLeft = 10;
constexpr double kCode = 11, kName = 36, kCount = 12, kMean = 9, kKg = 18;

// Left edges: code, name, then per side count, five means, net, JUS; then the two balances.
std::vector<Col> columnsOfLine()
{
    // x runs along as columns are added, so a changed width shifts everything to its right. With
    // the present widths the name starts at 21, the intake count at 57, the outbound count at 150
    // and the first balance at 243, and the line ends at 279.
    std::vector<Col> c;
    double x = kLeft;
    auto add = [&](double w) {
        c.push_back({x, w});
        x += w;
    };
    add(kCode);
    add(kName);
    for (int side = 0; side < 2; ++side) {
        add(kCount);
        for (int i = 0; i < 5; ++i) add(kMean);
        add(kKg);
        add(kKg);
    }
    add(kKg);
    add(kKg);
    return c;
}

// The order is that of the printed columns after code and name, so figure i stands in column i +
// 2. The detail band also goes by position: 0 and 8 are counts, 1 to 5 and 9 to 13 means, the
// others kilograms. A moved entry needs those tests and kSummedFigures changed with it.
const char* const kFigureFields[] = {"UKU", "UVLAGA", "UPRIM", "ULOM", "UDEFEKT", "UHL", "UNETO", "UJUS",
                                     "UKI", "IVLAGA", "IPRIM", "ILOM", "IDEFEKT", "IHL", "INETO", "IJUS",
                                     "STANJE", "STANJEJUS"};
// The summed ones, by their place in kFigureFields.
const int kSummedFigures[] = {0, 6, 7, 8, 14, 15, 16, 17};

// The rows of one table within the range the calling list's buffers give, in the order of the
// report's key; a read error ends the report as a failure.
class RangeSource : public report::RecordSource {
public:
    // Opens the table, fills the range fields in its cleared buffer and sets the cursor from them.
    // When the table cannot be opened it leaves m_cursor null and the reason in m_error, which the
    // first next() turns into a read error.
    RangeSource(ui::Context& context, const StockReportConfig& config, std::function<bool()> accept)
        : m_context(context), m_config(config), m_accept(std::move(accept)), m_table(context.table(tables().*level(config.level).table))
    {
        m_use = std::make_unique<store::TableUse>(m_table);
        if (!m_use->ok()) {
            m_error = m_table.lastError().isEmpty() ? QStringLiteral("%1 se ne može otvoriti.").arg(m_table.label()) : m_table.lastError();
            return;
        }
        m_kul = std::make_unique<store::TableUse>(context.table(tables().KUL));
        const Level& lv = level(config.level);
        m_table.clearBuffer();
        if (config.level == L::Owner || config.level == L::Partner) {
            ui::FieldRef(m_table, QStringLiteral("SH_KUL")).setText(rec<VZSTANJE>(context.table(tables().VZST)).SH_KUL);
        } else if (config.level == L::OwnerPartner) {
            const VVSTANJE& vv = rec<VVSTANJE>(context.table(tables().VVST));
            rec<VPSTANJE>(m_table).SH_KUL = vv.SH_KUL;
            rec<VPSTANJE>(m_table).VLASNIK = vv.VLASNIK;
        }
        m_cursor = std::make_unique<store::Cursor>(m_table, lv.key);
        // The values set above bound the range, so they come first: one field keeps the rows of a
        // crop, two those of a crop and owner. With range 0 no field was set and the reading
        // starts at the beginning of the table.
        if (lv.range > 0) {
            m_cursor->setRange(lv.range);
            m_cursor->setFrom();
        } else {
            m_cursor->setStart();
        }
        m_total = m_table.records();
    }
    // Reads on until a row passes the query, so rejected rows never reach the layout but still
    // count in m_read and move the progress on. The KUL row is fetched before the test and before
    // the row is drawn, because the crop's name at crop level comes from KUL's buffer.
    Read next() override
    {
        if (!m_cursor) return Read::Error;
        for (;;) {
            const store::Status s = m_cursor->next();
            if (s == store::Status::NotFound) return Read::End;
            if (s != store::Status::Ok) {
                m_error = m_table.lastError().isEmpty() ? QString::fromLatin1(store::statusName(s)) : m_table.lastError();
                return Read::Error;
            }
            ++m_read;
            const QString crop = ui::FieldRef(m_table, QStringLiteral("SH_KUL")).text();
            ui::readRelated(m_context, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), crop);
            if (!m_accept || m_accept()) return Read::Record;
        }
    }
    QString error() const override { return m_error; }
    double progress() const override { return m_total > 0 ? double(m_read) / double(m_total) : -1; }

private:
    ui::Context& m_context;
    const StockReportConfig& m_config;
    std::function<bool()> m_accept;
    store::Table& m_table;
    // Members go in reverse order of declaration, so the cursor is gone before the two uses that
    // hold the tables open are released.
    std::unique_ptr<store::TableUse> m_use;
    std::unique_ptr<store::TableUse> m_kul;
    std::unique_ptr<store::Cursor> m_cursor;
    QString m_error;
    qint64 m_total = 0;
    qint64 m_read = 0;
};

} // namespace

const StockReportConfig& stockReportConfig(const QString& procedure)
{
    for (const StockReportConfig& c : kReports)
        if (procedure == QLatin1String(c.procedure)) return c;
    return kReports.front();
}

report::PdfInfo stockReportPdfInfo()
{
    report::PdfInfo info;
    info.title = QStringLiteral("IspisStanjaK");
    info.subject = QStringLiteral("IspisStanjaK");
    info.creator = QStringLiteral("Odvage");
    info.producer = QStringLiteral("Odvage");
    return info;
}

// The drawing functions run after this call has returned, so they capture by value: the
// configuration, the column positions and the texts are copies, while tp and kp point at the
// context's tables, which must outlive the report.
std::unique_ptr<StockReport> stockReport(ui::Context& context, const StockReportConfig& config, const StockBuild& build,
                                         std::function<bool()> accept, const QDateTime& printedAt)
{
    auto sr = std::make_unique<StockReport>();
    report::ReportLayout& l = sr->layout;
    l.setup.paper = report::Paper::A4;
    l.setup.orientation = QPageLayout::Landscape;
    l.setup.unit = report::Unit::Millimetre;
    l.headerAt = {0, 0};
    l.body = QRectF(kLeft, 44, 270, 150);
    l.footerAt = {0, 198};

    const std::vector<Col> cols = columnsOfLine();
    const double right = cols.back().x + cols.back().w;
    // Pointers, since a [=] capture of a reference would copy the Table itself and the bands would
    // then miss the rows read later.
    store::Table* tp = &context.table(tables().*level(config.level).table);
    store::Table* kp = &context.table(tables().KUL);
    store::Table& kul = *kp;
    store::Table& vv = context.table(tables().VVST);
    const Level lv = level(config.level);
    const Font small = arial(7), head = arial(7, true), company = arial(9), title = arial(12, true);
    // Read here, from the rows the calling list has selected, because next() loads KUL again as it
    // goes. The crop level covers many crops and has no such heading.
    const QString heading = config.level == L::Crop ? QString() : cp1250::rtrim(rec<Kulture>(kul).NAZIV);
    const QString owner = config.ownerLine ? cp1250::rtrim(rec<VVSTANJE>(vv).NAZIVV) : QString();
    const DayNumber od = build.od, doDatuma = build.doDatuma;

    l.pageHeader = {43, [=](Canvas& c, const report::Run&) {
                        const Globals& g = globals();
                        c.text(kLeft, 8, 0, 0, g.NAZIVFIRME.left(30), company);
                        c.text(kLeft, 12, 0, 0, g.ADRESA.left(30), company);
                        c.text(kLeft, 16, 0, 0, g.MESTO.left(30), company);
                        c.text(kLeft, 20, 120, 5, heading, arial(9, true));
                        if (!owner.isEmpty()) c.text(150, 20, 120, 5, QStringLiteral("VLASNIK: ") + owner, arial(9, true));
                        c.text(kLeft, 10, right - kLeft, 7, QString::fromUtf8(config.title), title, Qt::AlignHCenter);
                        const Picture& d = pic(QStringLiteral("@d6."));
                        c.text(kLeft, 17, right - kLeft, 4,
                               QStringLiteral("od %1 do %2").arg(d.formatDate(od).trimmed(), d.formatDate(doDatuma).trimmed()),
                               arial(8), Qt::AlignHCenter);
                        // The ruled heading: the three groups over their columns, then the titles.
                        const double top = 33, mid = 38, bottom = 43;
                        c.box(kLeft, top, right - kLeft, bottom - top);
                        c.line(cols[2].x, mid, right, mid);
                        const struct {
                            int from, to;
                            const char* text;
                        } groups[] = {{2, 9, "U L A Z"}, {10, 17, "I Z L A Z"}, {18, 19, "S T A NJ E"}};
                        for (const auto& g2 : groups) {
                            // from and to are both inclusive column places: for 10 to 17, x is 150
                            // and w is 225 + 18 - 150 = 93.
                            const double x = cols[size_t(g2.from)].x, w = cols[size_t(g2.to)].x + cols[size_t(g2.to)].w - x;
                            c.text(x, top + 0.5, w, 4, QString::fromUtf8(g2.text), head, Qt::AlignHCenter);
                            c.line(x, top, x, bottom);
                        }
                        static const char* const side[] = {"Br.", "Vlaga", "Primese", "Lom", "Defekt", "HL", "NETO", "JUS"};
                        // Must come to as many titles as there are columns, 2 + 2 x 8 + 2 = 20,
                        // because the loop below takes them by column number.
                        QStringList titles{QString::fromUtf8(config.codeHeader), QString::fromUtf8(config.nameHeader)};
                        for (int s = 0; s < 2; ++s)
                            for (const char* h : side) titles << QString::fromLatin1(h);
                        titles << QStringLiteral("STANJE") << QStringLiteral("JUS");
                        for (size_t i = 0; i < cols.size(); ++i) {
                            const bool grouped = i >= 2;
                            c.text(cols[i].x, grouped ? mid + 0.5 : top + 5, cols[i].w, 4, titles[int(i)], head, Qt::AlignHCenter);
                            if (i > 0) c.line(cols[i].x, grouped ? mid : top, cols[i].x, bottom);
                        }
                    }};

    l.detail = {4, [=](Canvas& c, const report::Run&) {
                    store::Table& t = *tp;
                    // Positions in the band are relative to the body's left edge.
                    auto at = [&](size_t i) { return cols[i].x - kLeft; };
                    c.field(at(0) + 0.5, 0, cols[0].w - 1, 4, pic(QStringLiteral("@s7")), ui::FieldRef(t, QString::fromLatin1(lv.code)).text(),
                            small);
                    const QString name = lv.name ? ui::FieldRef(t, QString::fromLatin1(lv.name)).text() : rec<Kulture>(*kp).NAZIV;
                    c.field(at(1) + 0.5, 0, cols[1].w - 1, 4, pic(QStringLiteral("@s25")), name, small);
                    for (size_t i = 0; i < std::size(kFigureFields); ++i) {
                        const ui::FieldRef f(t, QString::fromLatin1(kFigureFields[i]));
                        const size_t col = i + 2;
                        const bool count = i == 0 || i == 8;
                        const bool mean = (i >= 1 && i <= 5) || (i >= 9 && i <= 13);
                        const Picture& p = pic(count ? stockCountPicture() : mean ? stockMeanPicture() : stockKgPicture());
                        if (mean)
                            c.field(at(col), 0, cols[col].w - 0.5, 4, p, f.number().toDouble(), small);
                        else
                            c.text(at(col), 0, cols[col].w - 0.5, 4, showWhole(p, f.number()).trimmed(), small, Qt::AlignRight);
                    }
                    for (size_t i = 0; i <= cols.size(); ++i) {
                        const double x = i < cols.size() ? at(i) : right - kLeft;
                        c.line(x, 0, x, 4);
                    }
                }};

    // The sums are added in the order of kSummedFigures, because the totals band asks for them by
    // that place with run.total().
    for (int i : kSummedFigures) {
        const QString field = QString::fromLatin1(kFigureFields[i]);
        l.sums.push_back([tp, field] { return ui::FieldRef(*tp, field).number(); });
    }
    l.totals = {8, [=](Canvas& c, const report::Run& run) {
                    auto at = [&](size_t i) { return cols[i].x - kLeft; };
                    c.line(0, 0.5, right - kLeft, 0.5);
                    c.text(at(1), 1.5, cols[1].w, 4, QStringLiteral("UKUPNO:"), head);
                    // Place 4, for example, is figure 14, INETO, which stands in column 16, under
                    // the outbound NETO.
                    for (size_t s = 0; s < std::size(kSummedFigures); ++s) {
                        const size_t col = size_t(kSummedFigures[s]) + 2;
                        const bool count = kSummedFigures[s] == 0 || kSummedFigures[s] == 8;
                        c.text(at(col), 1.5, cols[col].w - 0.5, 4,
                               showWhole(pic(count ? stockCountPicture() : stockKgPicture()), run.total(int(s))).trimmed(), head,
                               Qt::AlignRight);
                    }
                }};

    const QString printed = pic(QStringLiteral("@d17")).formatDate(dayNumber(printedAt.date())).trimmed();
    const QString time = pic(QStringLiteral("@t7")).formatTime(timeOfDay(printedAt.time())).trimmed();
    l.pageFooter = {6, [=](Canvas& c, const report::Run& run) {
                        c.line(kLeft, 0, right, 0);
                        c.text(kLeft, 1, 0, 0, QStringLiteral("Date: ") + printed, arial(7));
                        c.text(kLeft + 40, 1, 0, 0, QStringLiteral("Time: ") + time, arial(7));
                        c.text(right - 30, 1, 30, 4, QStringLiteral("Strana %1").arg(run.page()), arial(7), Qt::AlignRight);
                    }};
    sr->source = std::make_unique<RangeSource>(context, config, std::move(accept));
    return sr;
}

QCoro::Task<report::ReportOutcome> printStockReport(ui::Context& context, const StockReportConfig& config, const StockBuild& build,
                                                    const std::vector<ui::Column>& columns)
{
    // The list's query is taken once, when the report starts, and is not left for another report.
    const QString handed = globals().UpitFilter;
    globals().UpitFilter.clear();
    std::function<bool()> accept;
    // A blank query leaves accept empty, and next() then lets every row through. Otherwise the
    // query is copied but the columns are not: matches() looks at the caller's vector, which has
    // to stay in place until the report is over.
    if (!handed.trimmed().isEmpty()) {
        const ui::Query q = ui::Query::fromText(handed, columns);
        accept = [q, &columns] { return q.matches(columns); };
    }
    auto sr = stockReport(context, config, build, std::move(accept), QDateTime::currentDateTime());
    report::ReportJob job;
    job.procedure = QString::fromLatin1(config.procedure);
    job.caption = QStringLiteral("Report VZSTANJE");
    // A stock report over no rows (a handed-over query that leaves none) prints nothing and says
    // nothing.
    job.noRecordsNotice = false;
    // The job has plain pointers into sr, which stays alive in this coroutine until runReport() is
    // finished.
    job.layout = &sr->layout;
    job.source = sr->source.get();
    job.title = QString::fromUtf8(config.title);
    job.pdf = stockReportPdfInfo();
    co_return co_await report::runReport(context, job);
}

} // namespace odv::stock
