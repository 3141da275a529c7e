/*
 * Shows the stock of a period as lists that open one from another: crops, then the owners or
 * partners of a crop, then the partners of an owner. A registered procedure asks for the period
 * and calls a crop-level StockList, whose init() has the work tables built on a worker thread and
 * opens them in the context. The lists called from it share its StockBuild and its context, and
 * take their range from the row selected in the caller's record buffer. The window that built the
 * files deletes them when it closes, so it must outlast the lists it has called.
 */
#include "stock/balances/stockviews.h"

#include "stock/figures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>
#include <map>

#include "core/frame/unosperioda.h"
#include "core/housekeeping/housekeeping.h"
#include "core/masterdata/lokacija.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "platform/errors/errors.h"
#include "platform/types/cp1250.h"
#include "platform/types/picture.h"
#include "platform/ui/lookup.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/balances/drilldown.h"
#include "stock/balances/stockreport.h"

namespace odv::stock {

using namespace odv::ui;

namespace {

using A = StockAction;
using L = StockLevel;

// The stock windows. The queries of all of them are kept under one name, "BrowseZStanja".
const std::vector<StockListConfig>& configs()
{
    // One entry per window. The entries that build their tables are the two at crop level; the
    // others read what their caller built. The numbers after the buttons are places in the entry's
    // own button list, in menu order: {0, 2, 4, 3} leaves out the query button at 1 and puts
    // KARTICU before PREDAO/KUPAC.
    static const std::vector<StockListConfig> all = {
        {L::Crop, "BrowseZStanja", "STANJA PO ARTIKLIMA", "&1) Šifra", "Naziv artikla", true, false, false,
         {{"&ISPIS", A::Print, "IspisStanjaK"},
          {"&UPIT", A::Query, nullptr, false},
          {"&VIDI STANJA PO VLASNICIMA", A::OwnersList},
          {"VIDI STANJA &PREDAO/KUPAC", A::PartnersList},
          {"VIDI &KARTICU", A::Procedure, "KarticaKulture"}},
         {0, 2, 4, 3}},
        {L::Crop, "BrowseZStanjaLok", "STANJA PO KULTURAMA", "&1) Šifra", "Naziv kulture", true, true, false,
         {{"&ISPIS", A::Print, "IspisStanjaK"},
          {"&UPIT", A::Query, nullptr, false},
          {"&VIDI STANJA PO VLASNICIMA", A::OwnersList},
          {"VIDI STANJA &PREDAO/KUPAC", A::PartnersList},
          {"VIDI &KARTICU", A::Procedure, "KarticaKulture"}},
         {0, 2, 4, 3}},
        {L::Owner, "BrowseVStanja", "STANJE PO VLASNICIMA", "&1) Naziv", "NAZIV VLASNIKA", false, false, true,
         {{"&ISPIS", A::Print, "IspisStanjaKV"},
          {"&UPIT", A::Query, nullptr, false},
          {"&VIDI STANJA PREDAO/KUPAC", A::OwnerPartnerList},
          {"VIDI &ODVAGE VLASNIKA", A::Weighings, "VidiVOdvage"},
          {"&KARTICA", A::Procedure, "VidiKarticuVlasnika"}},
         {0, 2, 3, 4},
         {{"SIFRA VLASNIKA", "VLASNIK", "@s5"},
          {"ULAZ NETO", "UNETO", "@n-12."},
          {"ULAZ JUS", "UJUS", "@n-12."},
          {"STANJE", "STANJE", "@n-12."},
          {"STANJE JUS", "STANJEJUS", "@n-12."},
          {"VLASNIK", "NAZIVV", "@s25"},
          {"IZLAZ NETO", "INETO", "@n-12."},
          {"IZLAZ JUS", "IJUS", "@n-12."},
          {"ULAZ BR", "UKU", "@n5."},
          {"IZLAZ BR", "UKI", "@n5."}}},
        {L::Partner, "BrowseSamoPSt", "STANJE PREDAO/KUPAC", "&1) Naziv", "PREDAO/KUPAC", false, false, true,
         {{"&ISPIS", A::Print, "IspisStanjaP"},
          {"&UPIT", A::Query, nullptr, false},
          {"VIDI &ODVAGE", A::Weighings, "VidiPOdvage"},
          {"&KARTICA", A::Procedure, "VidiKarticuPst"}},
         {0, 2, 3},
         {{"ULAZ BR", "UKU", "@n5."},
          {"ULAZ NETO", "UNETO", "@n-12."},
          {"ULAZ JUS", "UJUS", "@n-12."},
          {"IZLAZ BR", "UKI", "@n5."},
          {"IZLAZ NETO", "INETO", "@n-12."},
          {"IZLAZ JUS", "IJUS", "@n-12."},
          {"STANJE", "STANJE", "@n-12."},
          {"STANJE JUS", "STANJEJUS", "@n-12."},
          {"PREDAO/KUPAC", "NAZIVV", "@s25"}}},
        {L::OwnerPartner, "BrowsePStanja", "STANJE (PREDAO/KUPAC)", "&1) Naziv", "PREDAO/KUPAC", false, false, true,
         {{"&ISPIS", A::Print, "IspisStanjaKP"},
          {"&UPIT", A::Query, nullptr, false},
          {"&VIDI ODVAGE", A::Weighings, "BrowsePOdvage"}},
         {0, 2},
         {{"ULAZ BR", "UKU", "@n5."},
          {"ULAZ NETO", "UNETO", "@n-12."},
          {"ULAZ JUS", "UJUS", "@n-12."},
          {"IZLAZ BR", "UKI", "@n5."},
          {"IZLAZ NETO", "INETO", "@n-12."},
          {"IZLAZ JUS", "IJUS", "@n-12."},
          {"STANJE", "STANJE", "@n-12."},
          {"STANJE JUS", "STANJEJUS", "@n-12."},
          {"PREDAO/KUPAC", "NAZIVP", "@s25"}}},
    };
    return all;
}

// What each level reads: its table, its order by name within the range, how many leading key
// fields the range holds, and the fields of its code and name.
struct LevelTraits {
    store::TableDeclPtr Tables::*table;
    int key;
    int range;
    const char* code;
    const char* name;    // null: the crop's name from Kulture
};

const LevelTraits& traits(StockLevel level)
{
    // Indexed by the enumerator's value, so the rows must keep the order of StockLevel. The report
    // has a table of its own with the same contents, and the two must agree for a list and its
    // printout to cover the same rows.
    static const LevelTraits t[] = {
        {&Tables::VZST, VZST_PO_SHKUL, 0, "SH_KUL", nullptr},
        {&Tables::VVST, VVST_PO_NAZIVV, 1, "VLASNIK", "NAZIVV"},
        {&Tables::VKST, VKST_PO_NAZIVV, 1, "DOVEZAO", "NAZIVV"},
        {&Tables::VPST, VPST_PO_NAZIVP, 2, "DOVEZAO", "NAZIVP"},
    };
    return t[int(level)];
}

// The figures summed under the lists, with the names of their totals.
struct Summed {
    const char* field;
    const char* total;
    bool count;
};
// The order is shared: m_sums, m_totalLabels and the column numbers in StockList's constructor all
// go by the place in this array.
const Summed kSummed[] = {{"UKU", "UKUBR", true},     {"UNETO", "UKUNETO", false},  {"UJUS", "UKUJUS", false},
                          {"UKI", "UKIBR", true},     {"INETO", "UKINETO", false},  {"IJUS", "UKIJUS", false},
                          {"STANJE", "UKSTANJE", false}, {"STANJEJUS", "UKJUS", false}};

QString periodText(const StockBuild& b)
{
    static const Picture d(QStringLiteral("@d6."));
    return QStringLiteral("od %1  do %2").arg(d.formatDate(b.od).trimmed(), d.formatDate(b.doDatuma).trimmed());
}

QCoro::Task<> runByName(Context& context, const QString& name)
{
    // Kept until the body has returned: it runs in this context, on the rows in its buffers.
    const Procedure p = ProcedureRegistry::find(name);
    if (!p) {
        housekeeping::showProcedureNotDefined(name);
        co_return;
    }
    co_await p(context);
}

} // namespace

const StockListConfig& stockListConfig(const QString& procedure)
{
    for (const StockListConfig& c : configs())
        if (procedure == QLatin1String(c.procedure)) return c;
    return configs().front();
}

// The printed report formats its figures with these pictures too, so a change here alters both the
// lists and the paper.
QString stockCountPicture() { return QStringLiteral("@n9."); }
QString stockMeanPicture() { return QStringLiteral("@n6`2b"); }
QString stockKgPicture() { return QStringLiteral("@n-14."); }

// ---- The list -------------------------------------------------------------------------------

StockList::StockList(Context& context, const StockListConfig& config, std::shared_ptr<StockBuild> build)
    : ListWindow(context, QString::fromLatin1(config.procedure), tables().*traits(config.level).table),
      m_config(config),
      m_ctx(&context),
      m_build(config.builds ? std::make_shared<StockBuild>() : std::move(build))
{
    // A building window starts with a fresh StockBuild and a called one shares its caller's; this
    // covers a called one given none, so m_build is never null afterwards.
    if (!m_build) m_build = std::make_shared<StockBuild>();
    const LevelTraits& lt = traits(config.level);
    setWindowTitle(QString::fromUtf8(config.caption));
    store::Table& t = table();
    // The range ties the list to the leading key fields that primeRange() fills: none for crops,
    // the crop for owners and partners, crop and owner for the last level.
    SortOrder& order = addSortOrder(QString::fromUtf8(config.tab), lt.key, Locator::Incremental).withRange(lt.range);
    if (lt.name) order.withLocatorField(FieldRef(t, QString::fromLatin1(lt.name)).field).withLocatorEntry();

    useTable(tables().KUL);
    if (config.level == L::Owner) useTable(tables().KOM);
    if (config.level == L::Crop) {
        // The crop's name is not taken from the stock row: the column looks into KUL's buffer,
        // which prepareRow() loads for the row.
        addColumn(QString::fromUtf8(config.nameHeader), FieldRef(context.table(tables().KUL), QStringLiteral("NAZIV")),
                  QStringLiteral("@s25"));
    } else {
        addColumn(QString::fromUtf8(config.nameHeader), QString::fromLatin1(lt.name), QStringLiteral("@s25"));
    }
    const QString count = stockCountPicture(), mean = stockMeanPicture(), kg = stockKgPicture();
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Adds the eight columns of one side: count, five means, NETO and JUS. The mean fields are
    // named by putting the prefix before the measure, so "U" and "VLAGA" give UVLAGA; the other
    // three names are passed whole.
    auto side = [&](const QString& group, const char* prefix, const char* const names[5], const char* cnt, const char* neto,
                    const char* jus) {
        showWhole(addColumn(QStringLiteral("Br."), QString::fromLatin1(cnt), count, Qt::AlignRight).inGroup(group), digit);
        static const char* const headers[] = {"Vlaga", "Primese", "Lom", "Defekt", "HL"};
        for (int i = 0; i < 5; ++i)
            addColumn(QString::fromLatin1(headers[i]), QString::fromLatin1(prefix) + QString::fromLatin1(names[i]), mean,
                      Qt::AlignRight)
                .inGroup(group);
        showWhole(addColumn(QStringLiteral("NETO"), QString::fromLatin1(neto), kg, Qt::AlignRight).inGroup(group), digit);
        showWhole(addColumn(QStringLiteral("JUS"), QString::fromLatin1(jus), kg, Qt::AlignRight).inGroup(group), digit);
    };
    static const char* const measures[] = {"VLAGA", "PRIM", "LOM", "DEFEKT", "HL"};
    side(QStringLiteral("ULAZ"), "U", measures, "UKU", "UNETO", "UJUS");
    side(QStringLiteral("IZLAZ"), "I", measures, "UKI", "INETO", "IJUS");
    showWhole(addColumn(QStringLiteral("STANJE"), QStringLiteral("STANJE"), kg, Qt::AlignRight).inGroup(QStringLiteral("STANJE")), digit);
    showWhole(addColumn(QStringLiteral("JUS"), QStringLiteral("STANJEJUS"), kg, Qt::AlignRight).inGroup(QStringLiteral("STANJE")), digit);
    setSortHeader(true);
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);

    // Above the list's buttons: what the rows are of, and the period they were built for.
    auto* row = new QHBoxLayout;
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_period = new QLabel(this);
    m_period->setObjectName(QStringLiteral("period"));
    row->addWidget(m_heading);
    row->addStretch(1);
    row->addWidget(m_period);
    belowList()->addLayout(row);

    for (const StockButton& b : config.buttons) {
        QPushButton* p = nullptr;
        // The query button brings its own action, and runAction() does nothing for it. It still
        // goes into m_actionButtons like the others, because the menu and actionButton() find a
        // button by its place in config.buttons.
        if (b.action == A::Query) {
            p = addQueryButton(*this, QStringLiteral("BrowseZStanja"));
            p->setText(QString::fromUtf8(b.text));
            if (!config.queryItems.empty()) {
                std::vector<Column> items;
                for (const StockQueryItem& q : config.queryItems) {
                    Column c;
                    c.header = QString::fromUtf8(q.title);
                    c.field = FieldRef(t, QString::fromLatin1(q.field));
                    c.picture = Picture(QString::fromLatin1(q.picture));
                    items.push_back(std::move(c));
                }
                setQueryItems(*this, std::move(items));
            }
            queryOverFields(*this);
        } else {
            // The entry is captured by value, and runAction() takes it by value too, so that it
            // lives on in the coroutine while a called window is open.
            p = addButton(QString::fromUtf8(b.text), [this, b] { return runAction(b); }, true);
        }
        m_actionButtons.push_back(p);
    }
    for (int i : config.menuOrder) addMenuItem(QString::fromUtf8(config.buttons[size_t(i)].text), m_actionButtons[size_t(i)]);

    if (config.totals) {
        setTotals(true);
        // Each total under its column (the name column is 0, the counts 1 and 9, ...).
        const int columnsOf[] = {1, 7, 8, 9, 15, 16, 17, 18};
        // Place 4, UKINETO, goes under column 15: the name is 0, the intake side fills 1 to 8, and
        // the outbound side starts at 9 with its count, five means and then NETO. A column added
        // before these shifts the numbers.
        for (size_t i = 0; i < std::size(kSummed); ++i) {
            QLabel* l = addColumnTotal(columnsOf[i], QString::fromLatin1(kSummed[i].total));
            m_totalLabels.emplace_back(QString::fromLatin1(kSummed[i].total), l);
        }
    }
    setDesignedSize(dialogUnits(*this, 700), 420);
}

StockList::~StockList()
{
    // A window that goes without its kill (the program ending meanwhile) still takes its files.
    removeTables();
}

QPushButton* StockList::actionButton(const QString& text) const
{
    for (size_t i = 0; i < m_actionButtons.size(); ++i)
        if (QString::fromUtf8(m_config.buttons[i].text) == text) return m_actionButtons[i];
    return nullptr;
}

QLabel* StockList::totalDisplay(const QString& name) const
{
    for (const auto& [n, l] : m_totalLabels)
        if (n == name) return l;
    return nullptr;
}

// The tables have to exist and be open in the context before the list itself starts, so the build
// goes first, and its failure ends the window without running ListWindow::init().
QCoro::Task<bool> StockList::init()
{
    if (m_config.builds) {
        const bool built = co_await buildTables();
        if (!built) co_return false;
    }
    const bool ok = co_await ListWindow::init();
    co_return ok;
}

// Fills in the request on the GUI thread, waits for buildStanje() on a worker, then takes charge
// of the files and opens them in the window's session. Returns false when the build or the opening
// fails, or when the window has ended meanwhile.
QCoro::Task<bool> StockList::buildTables()
{
    store::Session& session = context().session();
    StanjeRequest request;
    request.folder = session.folder();
    request.scratchFolder = globals().scratchFolder;
    request.od = globals().OdDatuma;
    request.doDatuma = globals().DoDatuma;
    // Passed on even when SHLOK is blank, since a blank code and an unset one select different
    // weighings.
    if (m_config.byLocation) request.location = globals().SHLOK;
    // Kept with the build, because the dates in globals() can be changed by another dialog while
    // these tables are still on show; headings, printouts and called lists take the period from
    // here.
    m_build->od = request.od;
    m_build->doDatuma = request.doDatuma;
    m_build->location = request.location;
    // For code that has the context but no StockBuild; stockPeriod() reads them back.
    context().setProperty("stockOd", QVariant::fromValue(qint64(request.od)));
    context().setProperty("stockDo", QVariant::fromValue(qint64(request.doDatuma)));

    // Every weighing of the period is read: on a worker with connections of its own, while the
    // progress window shows and every other window stays live.
    auto progress = std::make_shared<WorkProgress>();
    // Runs on the worker thread and touches just the two atomic counters. The function shares
    // ownership of them, so they stay valid for as long as the request does; relaxed order is
    // enough because no other data depends on them.
    request.progress = [progress](int64_t read, int64_t total) {
        progress->total.store(total, std::memory_order_relaxed);
        progress->done.store(read, std::memory_order_relaxed);
    };
    // Guards the wait below: the window can be destroyed while the worker runs, and no member may
    // be touched until self has been checked.
    QPointer<StockList> self(this);
    StanjeResult built;
    {
        ProgressWindow window(context(), QStringLiteral("OBRADA U TOKU..."));
        window.follow(*progress);
        auto work = [request] { return buildStanje(request); };
        built = co_await runOnWorker(std::move(work));
        if (!self) {
            // The window went meanwhile: nobody else knows these files.
            removeStanje(nullptr, built.files);
            co_return false;
        }
        window.close();
    }
    m_build->files = built.files;
    // Ownership is taken before the checks that follow, so that a finished window or a failed
    // opening still has its files deleted by removeTables().
    m_ownsFiles = !built.files.isEmpty();
    if (isFinished()) co_return false;
    if (!built.ok) {
        ErrorManager::instance().message(QStringLiteral("Radne tabele stanja ne mogu da se naprave (%1) !").arg(built.error));
        co_return false;
    }
    if (!built.warnings.isEmpty()) ErrorManager::instance().message(built.warnings);
    if (built.clipped)
        ErrorManager::instance().message(
            QStringLiteral("Neki zbirovi su veći nego što polja radnih tabela mogu da prime; prikazani su na granici polja."));
    // The tables are the context's from here: every window called from this one reads them.
    if (!openStanje(session, m_build->files)) {
        ErrorManager::instance().message(QStringLiteral("Radne tabele stanja ne mogu da se otvore (%1) !").arg(m_build->files.vz));
        co_return false;
    }
    co_return true;
}

void StockList::opened()
{
    ListWindow::opened();
    m_period->setText(periodText(*m_build));
    store::Table& kul = context().table(tables().KUL);
    QString heading;
    // KUL's buffer still holds the crop of the calling list's selected row, because prepareRow()
    // reads KUL at crop level only. The owner's name comes from VVSTANJE's buffer in the same way.
    if (m_config.level != L::Crop && kul.isOpen()) heading = cp1250::rtrim(rec<Kulture>(kul).NAZIV);
    if (m_config.level == L::OwnerPartner) {
        store::Table& vv = context().table(tables().VVST);
        heading += QStringLiteral("   VLASNIK: ") + cp1250::rtrim(rec<VVSTANJE>(vv).NAZIVV);
    }
    m_heading->setText(heading);
}

void StockList::kill()
{
    ListWindow::kill();
    removeTables();
}

void StockList::removeTables()
{
    // The flag is cleared before the removal, so the files are removed once even though both
    // kill() and the destructor come here. Called lists never set it and so leave their caller's
    // files alone.
    if (!m_ownsFiles) return;
    m_ownsFiles = false;
    // The context may be gone already when the program ends; then only the files are left.
    removeStanje(m_ctx ? &m_ctx->session() : nullptr, m_build->files);
}

void StockList::prepareRow()
{
    // The crop level shows the crop's name; the owner level has the owner's partner row beside it.
    if (m_config.level == L::Crop)
        readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), rec<VZSTANJE>(table()).SH_KUL);
    if (m_config.level == L::Owner)
        readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), rec<VVSTANJE>(table()).VLASNIK);
}

void StockList::primeRange()
{
    // The crop of the stock list's selected row; for the partners of one owner, that owner too.
    store::Table& t = table();
    if (m_config.level == L::Owner || m_config.level == L::Partner) {
        // Owners and partners sit in different tables that both have SH_KUL, so the field is set
        // by name. For the partners of an owner both values come from the selected VVSTANJE row.
        FieldRef(t, QStringLiteral("SH_KUL")).setText(rec<VZSTANJE>(context().table(tables().VZST)).SH_KUL);
    } else if (m_config.level == L::OwnerPartner) {
        const VVSTANJE& vv = rec<VVSTANJE>(context().table(tables().VVST));
        rec<VPSTANJE>(t).SH_KUL = vv.SH_KUL;
        rec<VPSTANJE>(t).VLASNIK = vv.VLASNIK;
    }
}

void StockList::beginTotals()
{
    m_sums.assign(std::size(kSummed), Decimal());
}

void StockList::addToTotals()
{
    // Whole numbers, summed exactly.
    for (size_t i = 0; i < std::size(kSummed); ++i) m_sums[i] += FieldRef(table(), QString::fromLatin1(kSummed[i].field)).number();
}

void StockList::endTotals()
{
    static const Picture count(QStringLiteral("@n_9"));
    static const Picture kg(stockKgPicture());
    // Label i was made for kSummed[i]. A list without totals has no labels, so the loop does not
    // run.
    for (size_t i = 0; i < m_totalLabels.size() && i < m_sums.size(); ++i)
        m_totalLabels[i].second->setText(showWhole(kSummed[i].count ? count : kg, m_sums[i]).trimmed());
}

QCoro::Task<> StockList::runAction(StockButton b)
{
    Context& c = context();
    switch (b.action) {
    case A::Print: {
        // The report gets the query as text through UpitFilter and clears it on starting. An empty
        // query writes an empty string, so that text left there earlier cannot restrict this
        // printout.
        const Query q = currentQuery(*this);
        globals().UpitFilter = q.isEmpty() ? QString() : q.toText(queryItems(*this));
        co_await printStockReport(c, stockReportConfig(QString::fromLatin1(b.procedure)), *m_build, queryItems(*this));
        break;
    }
    case A::OwnersList:
        co_await c.call(new StockList(c, stockListConfig(QStringLiteral("BrowseVStanja")), m_build));
        break;
    case A::PartnersList:
        co_await c.call(new StockList(c, stockListConfig(QStringLiteral("BrowseSamoPSt")), m_build));
        break;
    case A::OwnerPartnerList:
        co_await c.call(new StockList(c, stockListConfig(QStringLiteral("BrowsePStanja")), m_build));
        break;
    case A::Weighings:
        co_await c.call(new WeighingDrillDown(c, drillDownConfig(QString::fromLatin1(b.procedure)), m_build));
        break;
    case A::Procedure:
        co_await runByName(c, QString::fromLatin1(b.procedure));
        break;
    case A::Query:
        break;
    }
}

// ---- The period and location dialog ---------------------------------------------------------

UnosPeriodaLok::UnosPeriodaLok(Context& c) : ProcedureWindow(c, QStringLiteral("UnosPeriodaLok"))
{
    setWindowTitle(QStringLiteral("UNESI PERIOD ZA PREGLED"));
    setDialog();
    m_period = new frame::PeriodFields(*this, globals().OdDatuma, globals().DoDatuma);
    m_from = m_period->from();
    m_to = m_period->to();
    m_location = new QLineEdit(cp1250::rtrim(globals().SHLOK), this);
    m_location->setObjectName(QStringLiteral("SHLOK"));
    m_location->setMaxLength(5);
    m_lookup = new QPushButton(QStringLiteral("..."), this);
    // Not auto-default, so that Enter in a field is not taken as a press of the lookup button.
    m_lookup->setAutoDefault(false);
    m_lookup->setAccessibleName(QStringLiteral("Izbor lokacije"));
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_period->passOver(m_cancel, m_ok);
    m_ok->setAutoDefault(true);
    m_cancel->setAutoDefault(true);
    uihelpers::excludeFromEnterNavigation(m_ok);
    uihelpers::excludeFromEnterNavigation(m_cancel);

    auto* grid = new QGridLayout;
    auto prompt = [this](const QString& text, QWidget* field) {
        auto* l = new QLabel(text, this);
        l->setBuddy(field);
        return l;
    };
    grid->addWidget(prompt(QStringLiteral("Od datuma"), m_from), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(prompt(QStringLiteral("do datuma"), m_to), 0, 2);
    grid->addWidget(m_to, 0, 3);
    grid->addWidget(prompt(QStringLiteral("Lokacija"), m_location), 1, 0);
    grid->addWidget(m_location, 1, 1);
    grid->addWidget(m_lookup, 1, 2, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_location);
    setTabOrder(m_location, m_lookup);
    setTabOrder(m_lookup, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_from, &QLineEdit::returnPressed, m_to, [this] { m_to->setFocus(Qt::TabFocusReason); });
    connect(m_to, &QLineEdit::returnPressed, m_location, [this] { m_location->setFocus(Qt::TabFocusReason); });
    // Enter in the location field checks the code, which may open the lookup; focus goes on to OK
    // after an accepted code. The dialog can be gone by the time the check returns, hence self.
    connect(m_location, &QLineEdit::returnPressed, this, [this]() -> QCoro::Task<> {
        QPointer<UnosPeriodaLok> self(this);
        const bool accepted = co_await acceptLocation();
        if (accepted && self) m_ok->setFocus(Qt::TabFocusReason);
    });
    connect(m_lookup, &QPushButton::clicked, this, [this]() -> QCoro::Task<> { co_await chooseLocation(); });
    connect(m_ok, &QPushButton::clicked, this, [this]() -> QCoro::Task<> { co_await ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(RequestCancelled); });
    m_from->setFocus();
}

QCoro::Task<bool> UnosPeriodaLok::init()
{
    // The dialog opens even when LOK cannot be; the flag then makes acceptLocation() skip the
    // direct read and kill() skip the close.
    m_lokOpen = context().table(tables().LOK).open();
    co_return true;
}

void UnosPeriodaLok::kill()
{
    if (m_lokOpen) context().table(tables().LOK).close();
    m_lokOpen = false;
}

// Says whether the location may be used: a blank one is, a code found in LOK is, and for anything
// else the user picks from the lookup, whose outcome is the answer. A code that is not found is
// therefore never accepted as typed.
QCoro::Task<bool> UnosPeriodaLok::acceptLocation()
{
    const QString code = cp1250::rtrim(m_location->text());
    if (code.isEmpty()) co_return true;   // no location: the weighings without one
    store::Table& lok = context().table(tables().LOK);
    if (m_lokOpen) {
        // The key is read from the record buffer, so the buffer is cleared and the code put into
        // it before get().
        lok.clearBuffer();
        rec<Lokacija>(lok).SH_LOK = code;
        if (lok.get(LOK_Po_Sh_Lok) == store::Status::Ok) co_return true;
    }
    const bool chosen = co_await chooseLocation();
    co_return chosen;
}

QCoro::Task<bool> UnosPeriodaLok::chooseLocation()
{
    // One lookup at a time: Enter, the button and OK can all lead here, and a second call while
    // the first is waiting is refused.
    if (m_busy) co_return false;
    m_busy = true;
    QPointer<UnosPeriodaLok> self(this);
    Context& c = context();
    store::Table& lok = c.table(tables().LOK);
    lok.clearBuffer();
    rec<Lokacija>(lok).SH_LOK = m_location->text();
    const uint8_t r = co_await c.call(new BrowseLokacije(c), SelectRecord);
    if (!self) co_return false;
    m_busy = false;
    if (r == RequestCompleted) {
        // The lookup leaves the chosen row in LOK's buffer, and its code replaces what was typed.
        m_location->setText(cp1250::rtrim(rec<Lokacija>(lok).SH_LOK));
        co_return true;
    }
    m_location->setFocus(Qt::OtherFocusReason);
    co_return false;
}

QCoro::Task<> UnosPeriodaLok::ok()
{
    QPointer<UnosPeriodaLok> self(this);
    if (isFinished() || !m_period->take()) co_return;
    const bool accepted = co_await acceptLocation();
    // Checked again after the wait: the lookup may have been declined, or the dialog destroyed or
    // finished meanwhile.
    if (!accepted || !self || isFinished()) co_return;
    // Written together and last, once period and location have both passed, so that a refused
    // location leaves the earlier values in force.
    globals().OdDatuma = m_period->fromValue();
    globals().DoDatuma = m_period->toValue();
    globals().SHLOK = cp1250::rtrim(m_location->text());
    finish(RequestCompleted);
}

// Gives the period of the last build begun in this context, or nothing when there has been none;
// both values are set by StockList::buildTables().
std::optional<std::pair<DayNumber, DayNumber>> stockPeriod(const ui::Context& context)
{
    const QVariant od = context.property("stockOd"), doDatuma = context.property("stockDo");
    if (!od.isValid() || !doDatuma.isValid()) return std::nullopt;
    return std::pair{DayNumber(od.toLongLong()), DayNumber(doDatuma.toLongLong())};
}

// ---- Registration ---------------------------------------------------------------------------

namespace {

QCoro::Task<> BrowseZStanja(Context& c)
{
    const bool confirmed = co_await frame::askPeriodFirst(c);
    if (!confirmed) co_return;
    co_await c.call(new StockList(c, stockListConfig(QStringLiteral("BrowseZStanja"))));
}

QCoro::Task<> BrowseZStanjaLok(Context& c)
{
    const uint8_t r = co_await c.call(new UnosPeriodaLok(c));
    if (r != RequestCompleted) co_return;
    // The dialog's own request and response are cleared, so the stock list does not start with
    // them.
    c.GlobalRequest = NoRequest;
    c.GlobalResponse = NoResponse;
    co_await c.call(new StockList(c, stockListConfig(QStringLiteral("BrowseZStanjaLok"))));
}

} // namespace

// Two of the lists can be called by name. The other three are not registered here, since they need
// a caller's StockBuild and the selected rows in its buffers.
void registerStockProcedures()
{
    ProcedureRegistry::add(QStringLiteral("BrowseZStanja"), [](Context& c) { return BrowseZStanja(c); });
    ProcedureRegistry::add(QStringLiteral("BrowseZStanjaLok"), [](Context& c) { return BrowseZStanjaLok(c); });
}

} // namespace odv::stock
