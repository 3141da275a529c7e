#include "drying/ispissusenja.h"

#include <iterator>
#include <utility>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "drying/usluga.h"
#include "platform/report/heading.h"
#include "platform/store/store.h"
#include "platform/ui/fieldvalue.h"
#include "platform/ui/lookup.h"
#include "platform/ui/query.h"

namespace odv::drying {

using report::Canvas;
using report::Font;
using namespace odv::ui;

namespace {

Font arial(double points, bool bold = false)
{
    Font f;
    f.points = points;
    f.bold = bold;
    return f;
}

// The printed columns, in millimetres from the table's left rule.
struct PrintColumn {
    const char* title;
    bool owner;        // the owner's name from Komit; else a field of the work table
    const char* field;
    const char* picture;
    double x;
    double w;
};

const PrintColumn kColumns[] = {
    {"Broj", false, "BROJ", "@n05", 0, 14},
    {"Datum", false, "DATUM", "@d5", 14, 18},
    {"Vlasnik", true, "NAZIV", "@s25", 32, 52},
    {"Jus Neto", false, "JUSNETO", "@n-14.2", 84, 26},
    {"Vlaga", false, "VLAGA", "@n6.2", 110, 14},
    {"Sirovi Kukuruz", false, "SIROVIKUKURUZ", "@n7", 124, 24},
    {"KOEF", false, "KOEF", "@n7.4", 148, 18},
    {"SUSENJE", false, "DUGUJE", "@n-14.2", 166, 28},
};
constexpr double kLine = 5;
constexpr double kHead = 30;      // company, title and the boxed column titles
constexpr double kTitlesTop = 22;

// The column titles, each boxed.
const report::ColumnHeading& heading()
{
    static const report::ColumnHeading h = [] {
        report::ColumnHeading out;
        for (const PrintColumn& c : kColumns) out.columns.push_back({c.x, c.w, {QString::fromLatin1(c.title)}, {}});
        out.height = 8;
        out.inset = 0.5;
        out.boxed = true;
        out.font = arial(8, true);
        return out;
    }();
    return h;
}
const double kWidth = heading().width();
constexpr double kFooter = 280;

struct Cell {
    FieldRef field;
    Picture picture;
    Qt::Alignment align;
    double x;
    double w;
};

std::vector<Cell> cells(Context& context)
{
    std::vector<Cell> out;
    for (const PrintColumn& c : kColumns) {
        store::Table& t = context.table(c.owner ? tables().KOM : tables().OBR);
        Cell cell{FieldRef(t, QString::fromLatin1(c.field)), Picture(QString::fromLatin1(c.picture)), Qt::AlignLeft, c.x, c.w};
        if (cell.picture.alignsRight()) cell.align = Qt::AlignRight;
        else if (cell.picture.kind() == Picture::Kind::Date) cell.align = Qt::AlignHCenter;
        out.push_back(std::move(cell));
    }
    return out;
}

// The work table of the context in number order, each row joined to its owner; open while the
// report reads.
class ServiceSource : public report::RecordSource {
public:
    ServiceSource(Context& context, const Query& query)
        : m_context(context),
          m_columns(dryingServiceColumns(context)),
          m_query(query),
          m_owners(context.table(tables().KOM)),
          m_cursor(context.table(tables().OBR), OBR_Po_Broju, [this] { return accept(); })
    {
        if (!m_owners.ok() && m_error.isEmpty()) {
            store::Table& kom = context.table(tables().KOM);
            m_error = kom.lastError().isEmpty() ? QStringLiteral("%1 se ne može otvoriti.").arg(kom.label()) : kom.lastError();
        }
        // Every row reads its owner: the owners' file is read with the rows, a stretch at a time.
        m_cursor.readTogether({&context.table(tables().KOM)});
    }
    Read next() override { return m_error.isEmpty() ? m_cursor.next() : Read::Error; }
    QString error() const override { return m_error.isEmpty() ? m_cursor.error() : m_error; }
    double progress() const override { return m_cursor.progress(); }

private:
    // The owner is read first: a query may ask for the owner's name.
    bool accept()
    {
        readRelated(m_context, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), rec<OBRSUS>(m_context.table(tables().OBR)).VLASNIK);
        return m_query.matches(m_columns);
    }

    Context& m_context;
    std::vector<Column> m_columns;
    Query m_query;
    store::TableUse m_owners;
    report::CursorSource m_cursor;
    QString m_error;
};

} // namespace

std::unique_ptr<DryingServiceReport> dryingServiceReport(Context& context, const QString& query)
{
    auto r = std::make_unique<DryingServiceReport>();
    r->source = std::make_unique<ServiceSource>(context, Query::fromText(query, dryingServiceColumns(context)));

    report::ReportLayout& l = r->layout;
    l.setup = {report::Paper::A4, QPageLayout::Portrait, report::Unit::Millimetre};
    l.headerAt = {6, 6};
    l.body = QRectF(6, 6 + kHead, kWidth, kFooter - (6 + kHead) - 1);
    l.footerAt = {6, kFooter};
    const OBRSUS* row = &rec<OBRSUS>(context.table(tables().OBR));
    l.sums = {[row] { return row->DUGUJE; }};

    l.pageHeader.print = [](Canvas& c, const report::Run&) {
        c.field(0, 0, 90, 5, Picture(QStringLiteral("@s30")), globals().NAZIVFIRME, arial(10, true));
        c.text(0, 10, kWidth, 7, QStringLiteral("OBRAČUN SUŠENJA KUKURUZA"), arial(14, true), Qt::AlignHCenter);
        heading().draw(c, kTitlesTop);
    };
    auto shown = std::make_shared<std::vector<Cell>>(cells(context));
    l.detail = {kLine, [shown](Canvas& c, const report::Run&) {
                    const Font f = arial(8);
                    heading().rules(c, 0, kLine);
                    c.line(0, kLine, kWidth, kLine);
                    for (const Cell& cell : *shown) {
                        QString text = cell.field.format(cell.picture);
                        // A number wider than its picture (a weighing number of six digits) is
                        // printed whole, never as '#'.
                        if (cell.picture.kind() == Picture::Kind::Number && text == cell.picture.overflowText())
                            text = cell.field.number().toString(cell.picture.places());
                        c.text(cell.x + 1, 0.6, cell.w - 2, 4, text.trimmed(), f, cell.align);
                    }
                }};
    // The total of the drying amounts under the last column: an exact sum, rounded once, as wide
    // as a year of a million weighings at the largest net a weighing holds.
    l.totals = {8, [](Canvas& c, const report::Run& run) {
                    const PrintColumn& last = kColumns[std::size(kColumns) - 1];
                    c.box(last.x, 1, last.w, 6);
                    c.field(last.x + 1, 2, last.w - 2, 4, Picture(QStringLiteral("@n-23.2")), run.total(0).rounded(2), arial(8, true));
                }};
    l.pageFooter = {6, [](Canvas& c, const report::Run& run) {
                        c.text(0, 0, kWidth, 4,
                               Picture(QStringLiteral("@pStrana <<<<<#p")).format(int64_t(run.page())).simplified(), arial(8),
                               Qt::AlignHCenter);
                    }};
    return r;
}

report::PdfInfo dryingServicePdfInfo()
{
    report::PdfInfo info;
    info.title = QStringLiteral("OBRAČUN SUŠENJA KUKURUZA");
    info.creator = QStringLiteral("Odvage");
    info.producer = QStringLiteral("IspisSusenja");
    info.subject = QStringLiteral("IspisSusenja");
    return info;
}

QCoro::Task<> IspisSusenja(Context& context)
{
    // The handed-over query is taken whole and blanked before anything is read.
    const QString query = std::exchange(globals().UpitFilter2, QString());
    auto r = dryingServiceReport(context, query);
    report::ReportJob job;
    // A report that reads no record prints nothing and says nothing.
    job.noRecordsNotice = false;
    job.procedure = QStringLiteral("IspisSusenja");
    job.caption = QStringLiteral("Report OBRSUS");
    job.layout = &r->layout;
    job.source = r->source.get();
    job.title = QStringLiteral("OBRSUS Report");
    job.pdf = dryingServicePdfInfo();
    co_await report::runReport(context, job);
}

} // namespace odv::drying
