/*
 * Runs the stock recaps from two static tables: a WindowTraits row lays out the window of one
 * RecapKind, and a kPickers row sets up a picker and names the recap behind it. The constructor
 * makes columns, buttons and totals; init() then copies the choice and the period, has the work
 * file built on a worker and only after that starts the base list. The choice travels from picker
 * to recap through the KOM or KUL record buffer of the shared context, the period through
 * globals(). m_file ties build and cleanup together: while it is empty, kill() has nothing of this
 * recap to remove.
 */
#include "stock/recaps/recapwindow.h"

#include "stock/figures.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <memory>

#include "core/frame/unosperioda.h"
#include "core/housekeeping/housekeeping.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/recaps/orderchoice.h"
#include "stock/recaps/recapreport.h"

namespace odv::stock {

using namespace odv::ui;

namespace {

struct ListCol {
    // Must point to a string, not be null: the constructor reads its first character, and an empty
    // string means the column stands outside any group.
    const char* group;
    const char* header;
    // Looked up in the window's own table, so a kind that lists from RVP can name only RVP fields
    // here.
    const char* field;
    // Gives the format and also the side: a picture that alignsRight() puts the column on the
    // right.
    const char* picture;
};

struct Tab {
    const char* text;
    // A key of the same table as the columns: REK_ keys for the REK recaps, the RVP_ key for
    // KulturaVP.
    int key;
    Locator locator;
};

struct Total {
    const char* field;
    // Used when a row gives the field alone: {"ULAZ"} gets @n-17, while {"NETO", "@n-17.2"} keeps
    // its own picture.
    const char* picture = "@n-17";
};

// Filled by position, so the four flags at the end of each row must keep the order card, query,
// netDisplay, redWhenNetBelow; swapping two still compiles.
struct WindowTraits {
    RecapKind kind;
    const char* caption;
    std::vector<Tab> tabs;
    std::vector<ListCol> cols;
    std::vector<Total> totals;         // fields summed under the list (UK...)
    const char* printCaption;          // one "ISPIS" button, or none: a 12-inch and an A4 button
    bool card;                         // "VIDI KARTICU"
    bool query;                        // "&UPIT"
    bool netDisplay;                   // "Neto stanje:" of the highlighted row
    bool redWhenNetBelow;              // rows whose net balance is below the standard balance
};

// Figures get room for a busy silo's year (see the report): rows 15 characters, totals 17.
const std::vector<WindowTraits>& windowTraits()
{
    const std::vector<Tab> three = {{"&1) Kultura", REK_Po_Kulturi, Locator::Incremental},
                                    {"&2) Vlasnik", REK_Po_Komitentu, Locator::Incremental},
                                    {"&3) Stanje", REK_Po_Stanju, Locator::Incremental}};
    // Built on the first call and kept for the life of the program, so references into it stay
    // valid. The field STANJEPRE changes meaning by kind: it is the previous balance in
    // DanKultureVlasnici and DanSusenje, but the net balance in KulturaVlasnici and in the display
    // of VlasnikPoKulturama.
    static const std::vector<WindowTraits> t = {
        {RecapKind::DanKultureVlasnici, "STANJE KULTURE NA DAN", three,
         {{"VLASNIK", "SIFRA", "SH_KOM", "@s5"},
          {"VLASNIK", "NAZIV", "NAZIV", "@s25"},
          {"", "PRETHODNO STANJE", "STANJEPRE", "@n-15"},
          {"", "ULAZ", "ULAZ", "@n-15b"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15"}},
         {{"STANJEPRE"}, {"ULAZ"}, {"IZLAZ"}, {"STANJE"}}, nullptr, false, false, false, false},
        {RecapKind::VlasnikPoKulturama, "STANJE VLASNIKA PO ARTIKLIMA",
         {{"&1) Artikal", REK_Po_Kulturi, Locator::Incremental},
          {"&2) Vlasnik", REK_Po_Komitentu, Locator::Incremental},
          {"&3) Stanje", REK_Po_Stanju, Locator::Incremental}},
         {{"ARTIKAL", "SIFRA", "SH_KUL", "@s7"},
          {"ARTIKAL", "NAZIV", "NAZIVKULTURE", "@s25"},
          {"", "ULAZ", "ULAZ", "@n-15b"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15b"}},
         {}, "ISPIS", true, false, true, false},
        {RecapKind::KulturaVlasnici, "STANJE KULTURE NA DAN", three,
         {{"VLASNIK", "SIFRA", "SH_KOM", "@s5"},
          {"VLASNIK", "NAZIV", "NAZIV", "@s25"},
          {"", "ULAZ", "ULAZ", "@n-15b"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15"},
          {"", "Neto stanje", "STANJEPRE", "@n-15"}},
         {{"ULAZ"}, {"IZLAZ"}, {"STANJE"}, {"STANJEPRE"}}, "&ISPIS", true, true, false, true},
        {RecapKind::KulturaPredao, "STANJE KULTURE NA DAN", three,
         {{"PREDAO/KUPAC", "SIFRA", "SH_KOM", "@s5"},
          {"PREDAO/KUPAC", "NAZIV", "NAZIV", "@s25"},
          {"", "ULAZ", "ULAZ", "@n-15b"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15"}},
         {{"ULAZ"}, {"IZLAZ"}, {"STANJE"}}, nullptr, false, false, false, false},
        {RecapKind::KulturaVP, "STANJE KULTURE NA DAN", {{"&1) Kultura", RVP_Po_Kulturi, Locator::Step}},
         {{"VLASNIK", "SIFRA", "SH_KOM", "@s5"},
          {"VLASNIK", "NAZIV", "NAZIV", "@s25"},
          {"PREDAO / KUPAC", "SIFRA", "DOVEZAO", "@s5"},
          {"PREDAO / KUPAC", "NAZIV", "NAZIVDOVEZAO", "@s25"},
          {"", "Ulaz", "ULAZ", "@n-15"},
          {"", "Izlaz", "IZLAZ", "@n-15"},
          {"", "Stanje", "STANJE", "@n-15"}},
         {{"ULAZ"}, {"IZLAZ"}, {"STANJE"}}, nullptr, false, false, false, false},
        {RecapKind::DanSusenje, "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA", three,
         {{"VLASNIK", "SIFRA", "SH_KOM", "@s5"},
          {"VLASNIK", "NAZIV", "NAZIV", "@s25"},
          {"", "PRETHODNO STANJE", "STANJEPRE", "@n-15"},
          {"ULAZ", "Neto", "NETO", "@n-17.2"},
          {"ULAZ", "Sirovi Kukuruz", "SIROVIKUKURUZ", "@n10"},
          {"ULAZ", "Vlaga", "UKVLAGA", "@n-15.2"},
          {"ULAZ", "Obr. Kolicina", "OBRACUNSKAKOLICINA", "@n-17.2"},
          {"ULAZ", "Susenje", "UKSUSENJE", "@n-15.2"},
          {"ULAZ", "Na Rasplaganju", "NARASPLAGANJU", "@n-17.2"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15"}},
         {{"NETO", "@n-17.2"}, {"SIROVIKUKURUZ", "@n13"}, {"UKVLAGA", "@n-15.2"}, {"OBRACUNSKAKOLICINA", "@n-17.2"},
          {"UKSUSENJE", "@n-15.2"}, {"NARASPLAGANJU", "@n-17.2"}, {"STANJEPRE"}, {"IZLAZ"}, {"STANJE"}},
         "&ISPIS", false, false, false, false},
        {RecapKind::PeriodSusenje, "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA", three,
         {{"VLASNIK", "SIFRA", "SH_KOM", "@s5"},
          {"VLASNIK", "NAZIV", "NAZIV", "@s25"},
          {"ULAZ", "Neto", "NETO", "@n-15"},
          {"ULAZ", "Lom", "UKLOM", "@n-15b"},
          {"ULAZ", "Defekt", "UKDEFEKT", "@n-15b"},
          {"ULAZ", "Primese", "UKPRIMESE", "@n-15b"},
          {"ULAZ", "Sirovo", "SIROVIKUKURUZ", "@n13"},
          {"ULAZ", "Vlaga", "UKVLAGA", "@n-15b"},
          {"ULAZ", "Obr. Kolicina", "OBRACUNSKAKOLICINA", "@n-15"},
          {"ULAZ", "Susenje", "UKSUSENJE", "@n-15"},
          {"ULAZ", "Na Rasplaganju", "NARASPLAGANJU", "@n-15"},
          {"", "IZLAZ", "IZLAZ", "@n-15b"},
          {"", "STANJE", "STANJE", "@n-15"}},
         {{"NETO"}, {"SIROVIKUKURUZ", "@n13"}, {"UKVLAGA"}, {"OBRACUNSKAKOLICINA"}, {"UKSUSENJE"}, {"NARASPLAGANJU"},
          {"IZLAZ"}, {"STANJE"}},
         "&ISPIS", false, false, false, false},
    };
    return t;
}

const WindowTraits& windowTraitsOf(RecapKind kind)
{
    for (const WindowTraits& w : windowTraits())
        if (w.kind == kind) return w;
    // A kind without a row of its own gets the layout of the first one, DanKultureVlasnici, so a
    // new RecapKind needs its row above.
    return windowTraits().front();
}

QString dateText(DayNumber d)
{
    static const Picture d5(QStringLiteral("@d5"));
    return d5.format(Decimal::fromInt(d)).trimmed();
}

} // namespace

// The base class needs the table at once, so REK or RVP is chosen in the initializer list. In the
// body the columns come before the totals, because each total is placed by columnOf() of a column
// that must already exist.
RecapWindow::RecapWindow(Context& context, RecapKind kind)
    : ListWindow(context, QString::fromLatin1(recapTraits(kind).procedure),
                 recapTraits(kind).rvp ? tables().RVP : tables().REK),
      m_kind(kind)
{
    const WindowTraits& w = windowTraitsOf(kind);
    setWindowTitle(QString::fromUtf8(w.caption));
    for (const Tab& t : w.tabs) addSortOrder(QString::fromUtf8(t.text), t.key, t.locator);
    for (const ListCol& c : w.cols) {
        const Picture p(QString::fromLatin1(c.picture));
        Column& col = addColumn(QString::fromUtf8(c.header), QString::fromLatin1(c.field), QString::fromLatin1(c.picture),
                                p.alignsRight() ? Qt::AlignRight : Qt::AlignLeft);
        if (*c.group) col.inGroup(QString::fromUtf8(c.group));
        showWhole(col, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    }
    setSortHeader(true);
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setButtonVisible(HelpButton, false);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("recapInfo"));
    belowList()->addWidget(m_info);

    // m_query stays null for the other recaps, and print() takes that as "no filter".
    if (w.query) {
        m_query = addQueryButton(*this, procedureName());
        m_query->setText(QStringLiteral("&UPIT"));
        queryOverFields(*this);
    }
    const QStringList reports = recapReports(kind);
    for (int i = 0; i < reports.size(); ++i) {
        // Without a caption of its own the position decides: the first report is the 12-inch one,
        // the next the A4 one, so the order of recapReports() matters.
        const QString caption = w.printCaption ? QString::fromUtf8(w.printCaption)
                                               : (i == 0 ? QStringLiteral("(12\")") : QStringLiteral("(A4)"));
        const QString procedure = reports[i];
        // The name is captured by value because the click comes long after this loop; print()
        // takes it by value too, so it lives through the waits inside that coroutine.
        m_print.push_back(addButton(caption, [this, procedure] { return print(procedure); }));
    }
    if (w.card) {
        m_card = addButton(QStringLiteral("VIDI KARTICU"), [this] { return card(); }, true);
        addMenuItem(QStringLiteral("VIDI KARTICU"), m_card);
    }
    if (w.netDisplay) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // The width 15 goes with the picture @n-15 that rowChanged() formats with.
        m_net = addTotalDisplay(row, QStringLiteral("Neto stanje:"), QStringLiteral("STANJEPRE"), 15);
        belowList()->addLayout(row);
    }
    if (!w.totals.empty()) {
        setTotals(true);
        // Each total under the column it sums.
        for (const Total& t : w.totals) {
            const QString field = QString::fromLatin1(t.field);
            // Fields, pictures and labels grow together, one of each per total, since
            // addToTotals() and endTotals() pair them by index. ULAZ gets the string UKULAZ, for
            // example.
            m_totalFields.emplace_back(table(), field);
            m_totalPictures.emplace_back(QString::fromLatin1(t.picture));
            m_totalLabels.push_back(addColumnTotal(columnOf(field), QStringLiteral("UK") + field, m_totalPictures.back().width()));
        }
    }
    setDesignedSize(760, 420);
}

// Everything taken from shared state is copied before the first co_await; after that another
// window may move the record buffers or change the period. Each early false leaves m_file either
// empty or naming what kill() has to remove.
QCoro::Task<bool> RecapWindow::init()
{
    const RecapTraits& traits = recapTraits(m_kind);
    // The chosen crop (or owner) and the period, as they stand now: this recap's for good.
    if (traits.scan == RecapScan::Owner) {
        // The owner recap reads the partner in the KOM buffer, the others the crop in the KUL
        // buffer; this is the row highlighted in the picker.
        const Komit& k = rec<Komit>(context().table(tables().KOM));
        m_code = k.SH_KOM;
        m_name = k.NAZIV;
    } else {
        const Kulture& k = rec<Kulture>(context().table(tables().KUL));
        m_code = k.SH_KUL;
        m_name = k.NAZIV;
    }
    m_od = globals().OdDatuma;
    m_do = globals().DoDatuma;
    // These three kinds show only the last day of the period, the others both ends. The texts go
    // into one arg() call, so a "%1" inside a name is not taken for a placeholder.
    m_info->setText(traits.kind == RecapKind::DanKultureVlasnici || traits.kind == RecapKind::DanSusenje ||
                            traits.kind == RecapKind::PeriodSusenje
                        ? QStringLiteral("%1   %2").arg(m_name, dateText(m_do))
                        : QStringLiteral("%1   %2 - %3").arg(m_name, dateText(m_od), dateText(m_do)));

    store::Session& session = context().session();
    store::Table& work = table();
    if (work.isOpen()) {
        // The context's instance holds another recap's table: this one does not start.
        ErrorManager::instance().message(QStringLiteral("Rekapitulacija je već otvorena u ovom prozoru !"));
        // m_file is still empty here, so kill() returns early and leaves the other recap's table
        // and file alone.
        co_return false;
    }
    // From here the name counts as taken until kill() hands it back through releaseRecapName().
    m_file = freshRecapName(session.folder(), traits.digit);
    if (m_file.isEmpty()) {
        ErrorManager::instance().message(
            QStringLiteral("Radna tabela rekapitulacije ne može da se napravi (%1: nema slobodnog imena) !").arg(session.folder()));
        co_return false;
    }
    // The instance takes the name at once, so kill() removes whatever the build made.
    work.setFileName(m_file);

    // Shared with the worker's lambda: the counters must outlive the build even if this coroutine
    // ends before it.
    auto progress = std::make_shared<WorkProgress>();
    RecapRequest request;
    request.folder = session.folder();
    request.file = m_file;
    request.kind = m_kind;
    request.code = m_code;
    request.name = m_name;
    request.od = m_od;
    request.doDatuma = m_do;
    RecapResult built;
    {
        ProgressWindow window(context(), QStringLiteral("SACEKAJ MALO..."));
        window.follow(*progress);
        // The recap per owner and partner shows its writing on a second thermometer.
        std::shared_ptr<WorkProgress> written;
        if (m_kind == RecapKind::KulturaVP) {
            written = std::make_shared<WorkProgress>();
            window.followSecond(*written);
        }
        // The lambda owns a copy of the request and both counters, and sets the raw pointers
        // inside that copy. It is mutable for this reason, and the worker touches no member of the
        // window.
        auto build = [request, progress, written]() mutable {
            request.progress = progress.get();
            request.written = written.get();
            return buildRecap(request);
        };
        built = co_await runOnWorker(std::move(build));
        window.close();
    }
    // The event loop runs during the build, so the window may have been closed by now; nothing
    // more may be shown or opened then.
    if (isFinished()) co_return false;
    if (!built.ok) {
        ErrorManager::instance().message(QStringLiteral("Rekapitulacija ne može da se napravi (%1) !").arg(built.error));
        co_return false;
    }
    m_means = built.means;
    // The base list starts last, when the work file is complete and the table carries its name.
    co_return co_await ListWindow::init();
}

// The base class finishes with the list first, then the file goes. Order matters: the table must
// be closed before its file is removed, and the name is released only after that, so no new recap
// can take it while the old file is still there.
void RecapWindow::kill()
{
    ListWindow::kill();
    if (m_file.isEmpty()) return;
    store::Table& work = table();
    // The table instance belongs to the context and may carry another name by now; in that case
    // only our name is released and the table is left as it is.
    if (work.fileName() == m_file) {
        while (work.isOpen()) work.close();
        work.removeFile();
    }
    releaseRecapName(context().session().folder(), m_file);
}

// The flag is tested before the buffer is read as Rekap, because KulturaVP lists from RVP. The
// comparison is strict: with a balance of 1000, a net of 980 turns the row red and a net of 1000
// leaves it plain. The selected background is red as well, so the highlighted row still shows the
// mark.
RowStyle RecapWindow::rowStyle()
{
    if (!windowTraitsOf(m_kind).redWhenNetBelow) return {};
    const Rekap& r = rec<Rekap>(table());
    if (!(r.STANJEPRE < r.STANJE)) return {};
    RowStyle s;
    s.text = QColor(255, 0, 0);
    s.selectedBackground = QColor(255, 0, 0);
    return s;
}

void RecapWindow::rowChanged()
{
    // Only VlasnikPoKulturama has this display; for the other recaps there is nothing to update.
    if (!m_net) return;
    static const Picture p(QStringLiteral("@n-15"));
    m_net->setText(showWhole(p, Decimal::fromDouble(rec<Rekap>(table()).STANJEPRE, 2)).trimmed());
}

void RecapWindow::beginTotals()
{
    // Starts every sum again at 0.00, one per field, so a second pass over the list does not add
    // to the first.
    m_totals.assign(m_totalFields.size(), Decimal::fromUnits(0, 2));
}

void RecapWindow::addToTotals()
{
    // The field references are bound to the table, so each reads the row now in its buffer; this
    // has to run once per row.
    for (size_t i = 0; i < m_totalFields.size(); ++i) m_totals[i] += m_totalFields[i].number();
}

// Rounds each finished sum once, to the places of its picture, and not row by row. Two rows of
// 10.40 show as 10 and 10 under a picture without decimals, but their total 20.80 shows as 21.
void RecapWindow::endTotals()
{
    for (size_t i = 0; i < m_totalLabels.size(); ++i) {
        const Picture& p = m_totalPictures[i];
        m_totalLabels[i]->setText(showWhole(p, m_totals[i].rounded(p.places())).trimmed());
    }
    if (m_card) m_card->setEnabled(!isEmpty());
}

QCoro::Task<> RecapWindow::print(QString procedure)
{
    RecapPrint p;
    p.od = m_od;
    p.doDatuma = m_do;
    p.name = m_name;
    p.means = m_means;
    // The drying recaps ask for the order first; cancelling it ends the report at once.
    const QString orders = recapOrders(procedure);
    if (!orders.isEmpty()) {
        const std::optional<QString> order = co_await chooseOrder(context(), orders);
        // The window can close while the question is open, so both are checked before the order is
        // used.
        if (!order || isFinished()) co_return;
        p.order = *order;
    }
    // The rows the list's query keeps, handed to this one report only.
    const Query q = m_query ? currentQuery(*this) : Query();
    if (!q.isEmpty()) {
        const std::vector<Column>& cols = columns();
        // The query is copied, but the columns are a reference into this window, so the filter may
        // be used only while the window lives. Awaiting the report below keeps it within this
        // call.
        p.accept = [q, &cols] { return q.matches(cols); };
    }
    co_await printRecap(context(), procedure, p);
}

// The card takes no arguments, so the period is lent to it through globals(). If the recap was
// built for January to March and the globals now say April, the card sees January to March and
// April comes back afterwards. If either date was changed while the card was open, the newer
// period stays.
QCoro::Task<> RecapWindow::card()
{
    // The card reads the row from the REK buffer and this recap's period.
    const Procedure card = ProcedureRegistry::find(QStringLiteral("VidiRekKarticu"));
    if (!card) {
        housekeeping::showProcedureNotDefined(QStringLiteral("VidiRekKarticu"));
        co_return;
    }
    Globals& g = globals();
    // Saved before the overwrite, and kept in the coroutine while the card is open.
    const DayNumber od = g.OdDatuma, doDatuma = g.DoDatuma;
    g.OdDatuma = m_od;
    g.DoDatuma = m_do;
    co_await card(context());
    // The period as it was, unless someone set another one meanwhile.
    if (g.OdDatuma == m_od && g.DoDatuma == m_do) {
        g.OdDatuma = od;
        g.DoDatuma = doDatuma;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// The partners flag must agree with the recap in next: init() reads KOM for an owner recap and KUL
// for a crop recap, and the picker has to be the list that fills that buffer.
struct PickerTraits {
    const char* procedure;
    const char* caption;
    bool partners;
    const char* button;
    RecapKind next;
};

const PickerTraits kPickers[] = {
    {"RIzborKomitent", "KOMITENTI", true, "IZABERI KOMITENTA", RecapKind::VlasnikPoKulturama},
    {"RIzborKulture", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::KulturaVlasnici},
    {"RIzborKultureVP", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::KulturaVP},
    {"RIzborKulturePredao", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::KulturaPredao},
    {"IzborDanKulturaVlasni", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::DanKultureVlasnici},
    {"IzborKulS", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::DanSusenje},
    {"IzborRKulKomSus", "IZABERI KULTURU", false, "VIDI REKAPITULACIJU", RecapKind::PeriodSusenje},
};

const PickerTraits& pickerOf(const QString& procedure)
{
    for (const PickerTraits& p : kPickers)
        if (procedure == QLatin1String(p.procedure)) return p;
    // An unknown name gets the first row, the partner picker, so that row's place in the array
    // matters.
    return kPickers[0];
}

} // namespace

// The traits are looked up twice because the base class needs its table before the constructor's
// body can hold a reference.
RecapPicker::RecapPicker(Context& context, const QString& procedure, RecapKind next)
    : ListWindow(context, procedure, pickerOf(procedure).partners ? tables().KOM : tables().KUL), m_next(next)
{
    const PickerTraits& p = pickerOf(procedure);
    setWindowTitle(QString::fromUtf8(p.caption));
    if (p.partners) {
        addSortOrder(QStringLiteral("&1) Sifra"), KOM_BySh_Kom);
        addSortOrder(QStringLiteral("&2) Naziv"), KOM_ByNaziv, Locator::Filter);
        addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KOM"), QStringLiteral("@S5"));
        addColumn(QStringLiteral("Naziv"), QStringLiteral("NAZIV"), QStringLiteral("@s25"));
        addColumn(QStringLiteral("Adresa"), QStringLiteral("ADRESA"), QStringLiteral("@s25"));
        addColumn(QStringLiteral("Mesto"), QStringLiteral("MESTO"), QStringLiteral("@s20"));
    } else {
        addSortOrder(QStringLiteral("&1) Sifra"), KUL_BySh_Kul);
        addSortOrder(QStringLiteral("&2) Naziv"), KUL_ByNaziv, Locator::Filter);
        addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"));
        addColumn(QStringLiteral("Naziv kulture"), QStringLiteral("NAZIV"), QStringLiteral("@s25"));
    }
    setSortHeader(true);
    setButtonsShown(false);
    m_open = addButton(QString::fromUtf8(p.button), [this] { return openRecap(); });
    // Lets Enter open the recap for the highlighted row.
    m_open->setDefault(true);
}

QCoro::Task<> RecapPicker::openRecap()
{
    // No code is passed on: the recap runs in the same context and reads the chosen row from its
    // buffer.
    co_await context().call(new RecapWindow(context(), m_next));
}

// The recap windows are registered unconditionally, while a picker yields to a name already
// present. Pickers meant to replace these must therefore be registered before this runs.
void registerRecapProcedures()
{
    for (const RecapKind k : {RecapKind::DanKultureVlasnici, RecapKind::VlasnikPoKulturama, RecapKind::KulturaVlasnici,
                              RecapKind::KulturaPredao, RecapKind::KulturaVP, RecapKind::DanSusenje, RecapKind::PeriodSusenje}) {
        ProcedureRegistry::add(QString::fromLatin1(recapTraits(k).procedure),
                               [k](Context& c) -> QCoro::Task<> { co_await c.call(new RecapWindow(c, k), NoRequest); });
    }
    for (const PickerTraits& p : kPickers) {
        const QString name = QString::fromLatin1(p.procedure);
        if (ProcedureRegistry::contains(name)) continue;
        const RecapKind next = p.next;
        // The lambda is a coroutine that reads name and next after its first co_await, so the
        // stored closure has to stay alive until the call ends.
        ProcedureRegistry::add(name, [name, next](Context& c) -> QCoro::Task<> {
            // The period comes first because the recap takes it from globals() when it opens; if
            // this returns false, the picker does not open.
            if (!co_await frame::askPeriodFirst(c)) co_return;
            co_await c.call(new RecapPicker(c, name, next), NoRequest);
        });
    }
}

} // namespace odv::stock
