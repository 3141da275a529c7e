#include "stock/cards/kep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/report/heading.h"
#include "platform/types/picture.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/cards/turnoverbook.h"
#include "stock/figures.h"

namespace odv::stock {

using store::Status;
using namespace odv::ui;

namespace {

struct ColumnSpec {
    const char* header;
    const char* field;
    const char* picture;
    Qt::Alignment alignment;
    bool amount;  // under the common heading "Iznos dinara"
};

// The line number as wide as a year of a busy silo needs (four digits would stop at 9,999).
const ColumnSpec kColumns[] = {
    {"RB", "RB", "@n_7", Qt::AlignRight, false},
    {"DATUM", "DATUM", "@d5", Qt::AlignHCenter, false},
    {"OPIS", "OPIS", "@s99", Qt::AlignLeft, false},
    {"Zaduženje", "ZADUZENJE", "@n-14.2b", Qt::AlignRight, true},
    {"Razduženje", "RAZDUZENJE", "@n-14.2b", Qt::AlignRight, true},
};

// An amount of the book (a REAL) as it enters an exact sum: every digit it holds.
Decimal exact(double v)
{
    return Decimal::fromDouble(v, 8);
}

const Picture& totalPicture()
{
    static const Picture p(QStringLiteral("@n-17.2"));
    return p;
}

} // namespace

std::vector<Column> turnoverBookColumns(Context& context)
{
    store::Table& tkn = context.table(tables().TKN);
    std::vector<Column> out;
    for (const ColumnSpec& s : kColumns) {
        Column c;
        c.header = QString::fromUtf8(s.header);
        c.field = FieldRef(tkn, QString::fromLatin1(s.field));
        c.picture = Picture(QString::fromLatin1(s.picture));
        c.alignment = s.alignment;
        if (s.amount) c.group = QStringLiteral("Iznos dinara");
        out.push_back(std::move(c));
    }
    return out;
}

// ---- The window ------------------------------------------------------------------------------

BrowseKEP::BrowseKEP(Context& context) : ListWindow(context, QStringLiteral("BrowseKEP"), tables().TKN)
{
    setWindowTitle(QStringLiteral("KEP OBRAZAC "));
    addSortOrder(QStringLiteral("&1) RB"), TKN_Po_RB, Locator::None);
    for (const Column& c : turnoverBookColumns(context)) {
        Column& added = addColumn(c.header, c.field, c.picture.text(), c.alignment);
        if (!c.group.isEmpty()) added.inGroup(c.group);
        showWhole(added, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    }
    setSortHeader(true);
    // The lines are computed, never edited.
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setTotals(true);

    // The print is offered also for an empty list.
    m_print = addButton(QStringLiteral("&ISPIS"), [this] { return print(); });
    m_query = addQueryButton(*this, QStringLiteral("BrowseTknjiga"));
    m_query->setText(QStringLiteral("&UPIT"));
    queryOverFields(*this);

    // The sums under their columns; below them the balance under the debits and the payments
    // under the credits, moving with their columns as the sums do.
    m_debitLabel = addColumnTotal(3, QStringLiteral("UKZADUZENJE"), 17);
    m_creditLabel = addColumnTotal(4, QStringLiteral("UKRAZDUZENJE"), 17);
    addColumnPrompt(2, QStringLiteral("STANJE:"), 1);
    m_balanceLabel = addColumnTotal(3, QStringLiteral("UKSALDO"), 17, 1);
    m_paymentsLabel = addColumnTotal(4, QStringLiteral("UKUPLATE"), 14, 1);
    setDesignedSize(760, 400);
}

QCoro::Task<bool> BrowseKEP::init()
{
    if (!co_await frame::askPeriodFirst(context())) co_return false;

    store::Session& session = context().session();
    const Globals& g = globals();
    const QString path = newTurnoverBookName(g.scratchFolder);
    TurnoverBookResult built;
    if (path.isEmpty()) {
        built.status = Status::Error;
        built.error = g.scratchFolder + QStringLiteral(": nema slobodnog imena za knjigu");
    } else if (session.table(tables().TKN).isOpen()) {
        built.status = Status::Error;
        built.error = session.table(tables().TKN).path() + QStringLiteral(": druga knjiga je već otvorena");
    } else {
        // The context's instance takes the name at once, so kill() removes whatever the build
        // made, however the window ends.
        m_path = path;
        session.table(tables().TKN).setFileName(path);
        // On a worker with connections of its own, while the progress window shows and every
        // other window stays live. A window closed meanwhile stops the build.
        auto progress = std::make_shared<TurnoverBookProgress>();
        ProgressWindow window(context(), QStringLiteral("KEPU KNJIGA ..."));
        window.follow(progress->done, progress->total);
        const QMetaObject::Connection stop = connect(this, &ProcedureWindow::ended, this, [progress] { progress->cancel = true; });
        auto build = [folder = session.folder(), dict = session.dictionary(), options = session.options(), path,
                      from = g.OdDatuma, to = g.DoDatuma, progress] {
            store::Session own(folder, dict);
            own.options() = options;
            TurnoverBookResult r = buildTurnoverBook(own, path, from, to, progress.get());
            own.closeAll();
            return r;
        };
        built = co_await runOnWorker(std::move(build));
        disconnect(stop);
        window.close();
        if (isFinished() || built.cancelled) co_return false;
    }
    if (built.status != Status::Ok) {
        // Only this window closes; whatever was made of its book goes in kill().
        ErrorManager::instance().message(QStringLiteral("Knjiga evidencije prometa ne može da se napravi (%1) !").arg(built.error));
        co_return false;
    }
    co_return co_await ListWindow::init();
}

void BrowseKEP::kill()
{
    ListWindow::kill();
    removeTurnoverBook(context().session(), m_path);
}

bool BrowseKEP::filterRow()
{
    // The period as it stands at each fill: a period changed elsewhere hides the lines outside it.
    const DayNumber d = rec<TKnjiga>(table()).DATUM;
    return d >= globals().OdDatuma && d <= globals().DoDatuma;
}

void BrowseKEP::beginTotals()
{
    m_debit = Decimal();
    m_credit = Decimal();
}

void BrowseKEP::addToTotals()
{
    const TKnjiga& l = rec<TKnjiga>(table());
    m_debit += exact(l.ZADUZENJE);
    m_credit += exact(l.RAZDUZENJE);
}

void BrowseKEP::endTotals()
{
    // Exact sums, rounded once for the display.
    m_debitLabel->setText(showWhole(totalPicture(), m_debit.rounded(2)).trimmed());
    m_creditLabel->setText(showWhole(totalPicture(), m_credit.rounded(2)).trimmed());
    m_balanceLabel->setText(showWhole(totalPicture(), UKSALDO().rounded(2)).trimmed());
    // Nothing records payments in the book.
    static const Picture payments(QStringLiteral("@n-14.2"));
    m_paymentsLabel->setText(payments.format(Decimal::fromUnits(0, 2)).trimmed());
}

QCoro::Task<> BrowseKEP::print()
{
    // The query goes over whole, however long: the report reads it and blanks it when it starts.
    const Query q = currentQuery(*this);
    globals().UpitFilter2 = q.isEmpty() ? QString() : q.toText(queryItems(*this));
    co_await IspisTKnjige(context());
}

// ---- The printed book ------------------------------------------------------------------------

namespace {

using report::Canvas;
using report::Font;

Font arial(double points, bool bold = false)
{
    Font f;
    f.points = points;
    f.bold = bold;
    return f;
}

// The columns of the book's table, in millimetres from the left rule: (left edge, width).
struct BookColumn {
    double x;
    double w;
};
constexpr BookColumn kRb{0, 14};
constexpr BookColumn kDatum{14, 18};
constexpr BookColumn kOpis{32, 104};
constexpr BookColumn kDebit{136, 29};
constexpr BookColumn kCredit{165, 29};
constexpr double kWidth = 194;
constexpr double kLine = 5;       // a detail line
constexpr double kHead = 50;      // page header: company, place, period, title and table head
constexpr double kTableTop = 30;  // the table head's box within the page header

const Picture& pic(const char* text)
{
    static std::map<QString, Picture> made;
    const QString key = QString::fromLatin1(text);
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, Picture(key)).first;
    return it->second;
}

void rules(Canvas& c, double top, double bottom)
{
    for (double x : {kRb.x, kDatum.x, kOpis.x, kDebit.x, kCredit.x, kWidth}) c.line(x, top, x, bottom);
}

// An amount, whole however large: a statutory book shows every sum.
void amount(Canvas& c, const BookColumn& col, double y, const Picture& p, const Decimal& v, const Font& f)
{
    c.text(col.x + 1, y, col.w - 2, 4, showWhole(p, v).trimmed(), f, Qt::AlignRight);
}

// The table head: titles, the amounts under their common title, then a row numbering the columns.
const report::ColumnHeading& heading()
{
    static const report::ColumnHeading h = [] {
        const QString amounts = QStringLiteral("Iznos dinara");
        report::ColumnHeading out;
        out.columns = {{kRb.x, kRb.w, {QStringLiteral("Redni"), QStringLiteral("broj"), QStringLiteral("knjiženja")}, {}},
                       {kDatum.x, kDatum.w, {QStringLiteral("Datum")}, {}},
                       {kOpis.x, kOpis.w, {QStringLiteral("OPIS EVIDENTIRANE PROMENE")}, {}},
                       {kDebit.x, kDebit.w, {QStringLiteral("Zaduženje")}, amounts},
                       {kCredit.x, kCredit.w, {QStringLiteral("Razduženje")}, amounts}};
        out.height = 15;
        out.groupHeight = 7;
        out.numbersHeight = 5;
        out.font = arial(8, true);
        out.numbersFont = arial(8);
        return out;
    }();
    return h;
}

// What the page header shows besides the buffers: read when the report starts.
struct HeaderValues {
    QString NAZIVLOKACIJE;
    int32_t KEPGODINA = 0;
    DayNumber from = 0;
    DayNumber to = 0;
};

void pageHeader(Canvas& c, const HeaderValues& v)
{
    const Font small = arial(9);
    c.field(0, 0, 90, 5, pic("@s30"), globals().NAZIVFIRME, arial(10, true));
    c.text(kWidth - 40, 0, 40, 5, QStringLiteral("obrazac KEP"), small, Qt::AlignRight);
    c.text(0, 6, 30, 5, QStringLiteral("OTKUPNO MESTO:"), small);
    c.field(30, 6, 120, 5, pic("@s50"), v.NAZIVLOKACIJE, small);
    c.text(0, 12, 6, 5, QStringLiteral("od"), small);
    c.date(6, 12, 20, 5, pic("@d5"), v.from, small);
    c.text(27, 12, 6, 5, QStringLiteral("do"), small);
    c.date(33, 12, 20, 5, pic("@d5"), v.to, small);
    c.text(0, 19, kWidth, 7,
           QStringLiteral("KNJIGA EVIDENCIJE PROMETA ZA ") + pic("@n04").format(int64_t(v.KEPGODINA)).trimmed() +
               QStringLiteral(".GODINU"),
           arial(14, true), Qt::AlignHCenter);

    heading().draw(c, kTableTop);
}

// The context's book and Lokacija, open while the report reads.
class BookSource : public report::RecordSource {
public:
    BookSource(Context& context, const Query& query)
        : m_columns(turnoverBookColumns(context)),
          m_query(query),
          m_line(rec<TKnjiga>(context.table(tables().TKN))),
          m_cursor(context.table(tables().TKN), TKN_Po_RB, [this] { return accept(); })
    {
    }
    Read next() override { return m_cursor.next(); }
    QString error() const override { return m_cursor.error(); }
    double progress() const override { return m_cursor.progress(); }

private:
    // Lines with an amount only, and those the handed-over query lets through.
    bool accept() const { return (m_line.ZADUZENJE != 0 || m_line.RAZDUZENJE != 0) && m_query.matches(m_columns); }

    std::vector<Column> m_columns;
    Query m_query;
    const TKnjiga& m_line;
    report::CursorSource m_cursor;
};

} // namespace

std::unique_ptr<TurnoverBookReport> turnoverBookReport(Context& context, const QString& query)
{
    auto r = std::make_unique<TurnoverBookReport>();
    r->source = std::make_unique<BookSource>(context, Query::fromText(query, turnoverBookColumns(context)));

    auto header = std::make_shared<HeaderValues>();
    {
        // The place of purchase: the storage location with the lowest code, blank without one.
        store::Table& lok = context.table(tables().LOK);
        store::TableUse use(lok);
        if (use.ok()) {
            store::Cursor first(lok, LOK_Po_Sh_Lok);
            first.setStart();
            if (first.next() == Status::Ok) header->NAZIVLOKACIJE = rec<Lokacija>(lok).NAZIVLOK;
        }
    }
    header->from = globals().OdDatuma;
    header->to = globals().DoDatuma;
    header->KEPGODINA = dateOf(globals().DoDatuma).year();

    report::ReportLayout& l = r->layout;
    l.setup = {report::Paper::A4, QPageLayout::Portrait, report::Unit::Millimetre};
    l.headerAt = {6, 6};
    l.body = QRectF(6, 6 + kHead, kWidth, 274 - (6 + kHead) - 1);
    l.footerAt = {6, 274};
    const TKnjiga* line = &rec<TKnjiga>(context.table(tables().TKN));
    l.sums = {[line] { return exact(line->ZADUZENJE); }, [line] { return exact(line->RAZDUZENJE); },
              [line] { return exact(line->ZADUZENJE) - exact(line->RAZDUZENJE); }};

    l.pageHeader.print = [header](Canvas& c, const report::Run&) { pageHeader(c, *header); };
    l.detail = {kLine, [line](Canvas& c, const report::Run&) {
                    const Font f = arial(8);
                    rules(c, 0, kLine);
                    c.line(0, kLine, kWidth, kLine);
                    c.text(kRb.x + 1, 0.6, kRb.w - 2, 4, showWhole(pic("@n_7"), Decimal::fromInt(line->RB)).trimmed(), f,
                           Qt::AlignRight);
                    c.date(kDatum.x, 0.6, kDatum.w, 4, pic("@d5"), line->DATUM, f, Qt::AlignHCenter);
                    c.field(kOpis.x + 1, 0.6, kOpis.w - 2, 4, pic("@s99"), line->OPIS, f);
                    amount(c, kDebit, 0.6, pic("@n-15.2b"), exact(line->ZADUZENJE), f);
                    amount(c, kCredit, 0.6, pic("@n-15.2b"), exact(line->RAZDUZENJE), f);
                }};
    l.totals = {8, [](Canvas& c, const report::Run& run) {
                    const Font f = arial(8, true);
                    c.line(kOpis.x, 6, kWidth, 6);
                    for (double x : {kOpis.x, kDebit.x, kCredit.x, kWidth}) c.line(x, 0, x, 6);
                    c.text(kOpis.x + 1, 1, 20, 4, QStringLiteral("SALDO:"), f);
                    c.text(kOpis.x + 22, 1, kOpis.w - 23, 4, showWhole(pic("@n-15.2"), run.total(2).rounded(2)).trimmed(), f,
                           Qt::AlignRight);
                    amount(c, kDebit, 1, pic("@n-15.2"), run.total(0).rounded(2), f);
                    amount(c, kCredit, 1, pic("@n-15.2"), run.total(1).rounded(2), f);
                }};
    // The sums of every line printed so far, carried over from page to page.
    l.pageFooter = {12, [](Canvas& c, const report::Run& run) {
                        const Font f = arial(8);
                        amount(c, kDebit, 0, pic("@n-15.2b"), run.total(0).rounded(2), f);
                        amount(c, kCredit, 0, pic("@n-15.2b"), run.total(1).rounded(2), f);
                        // Room for the page numbers of a year's book (the form's three digits stop at 999).
                        c.text(0, 6, kWidth, 4, pic("@pStrana <<<<<#p").format(int64_t(run.page())).simplified(), f,
                               Qt::AlignHCenter);
                    }};
    return r;
}

report::PdfInfo turnoverBookPdfInfo()
{
    report::PdfInfo info;
    info.title = QStringLiteral("TKnjiga Report");
    info.creator = QStringLiteral("knj");
    info.producer = QStringLiteral("IspisTKnjige");
    info.subject = QStringLiteral("IspisTKnjige");
    return info;
}

QCoro::Task<> IspisTKnjige(Context& context)
{
    // The handed-over query is taken whole and blanked before anything is read.
    const QString query = std::exchange(globals().UpitFilter2, QString());
    auto r = turnoverBookReport(context, query);
    report::ReportJob job;
    // A report that reads no record prints nothing and says nothing.
    job.noRecordsNotice = false;
    job.procedure = QStringLiteral("IspisTKnjige");
    job.caption = QStringLiteral("Report TKnjiga");
    job.layout = &r->layout;
    job.source = r->source.get();
    job.title = QStringLiteral("TKnjiga Report");
    job.pdf = turnoverBookPdfInfo();
    co_await report::runReport(context, job);
}

void registerTurnoverBookProcedures()
{
    ProcedureRegistry::addWindow<BrowseKEP>(QStringLiteral("BrowseKEP"));
    ProcedureRegistry::add(QStringLiteral("IspisTKnjige"), [](Context& c) { return IspisTKnjige(c); });
}

} // namespace odv::stock
