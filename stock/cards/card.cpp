/*
 * Lists and prints cards of weighings: those of one crop, or of one owner or partner within a
 * crop, inside the period held in globals(). A Card fixes its crop and party when it is
 * constructed, then sums its rows either through the list's hooks or through a worker; both ways
 * finish in endTotals(). For a print it leaves its range codes in the weighing buffer and its
 * query in UpitFilter. makeCardReport() takes and clears that query, lays out the bands and
 * creates a CardSource, which reads the weighings again for itself. The table buffers are shared,
 * so the order of reading them matters throughout.
 */
#include "stock/cards/card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/housekeeping/housekeeping.h"
#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/report/preview.h"
#include "platform/types/cp1250.h"
#include "platform/ui/lookup.h"
#include "stock/figures.h"

namespace odv::stock {

using namespace odv::ui;

namespace {

// Reads configuration text as UTF-8, since captions such as "VOZAČ:" and "KOLIČINA" hold letters
// outside Latin-1.
QString str(const char* s)
{
    return QString::fromUtf8(s);
}

QString rtrim(const QString& s)
{
    return cp1250::rtrim(s);
}

// The direction as the books compare it: trailing blanks ignored.
bool hasDirection(const Odvage& w, const char* direction)
{
    // An empty direction accepts whatever DP holds. Otherwise the stored code is trimmed on the
    // right first, so the configured code must carry no trailing blanks of its own.
    return !*direction || rtrim(w.DP) == QLatin1String(direction);
}

// Both ends count: for 100 to 130, days 100 and 130 are in and 131 is out. A start later than the
// end admits no weighing.
bool inPeriod(const Odvage& w, DayNumber from, DayNumber to)
{
    return w.DATUM >= from && w.DATUM <= to;
}

// Takes the period from globals() at the moment of the call. The worker's sums use the overload
// above with two copied days instead.
bool inPeriod(const Odvage& w)
{
    return inPeriod(w, globals().OdDatuma, globals().DoDatuma);
}

// A weighing's amounts added to a card's sums: each total's, and the signed net where the card
// shows it.
void addToSums(const std::vector<CardTotal>& totals, bool net, const Odvage& w, std::vector<Decimal>& sums, Decimal& netSum)
{
    // The loop runs over sums and indexes totals with the same number, so sums must be sized from
    // that same list of totals.
    for (size_t i = 0; i < sums.size(); ++i) sums[i] += amountOf(totals[i].amount, w);
    if (net) netSum += amountOf(Amount::NetoU, w);
}

// The buffer a configured column reads from; a weighing column falls through the switch to ODV.
store::Table& tableOf(Context& c, Src s)
{
    switch (s) {
    case Src::Owner: return c.table(tables().KOM);
    case Src::Partner: return c.table(tables().AKO);
    case Src::Weighing: break;
    }
    return c.table(tables().ODV);
}

// Replaces the KOM buffer with the owner of the weighing now in the ODV buffer. Whatever party
// stood there before is gone, so header texts must be taken earlier.
void joinOwner(Context& c)
{
    readRelated(c, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), rec<Odvage>(c.table(tables().ODV)).VLASNIK);
}

// The same for the delivering partner, which goes to the AKO buffer and leaves KOM untouched.
void joinPartner(Context& c)
{
    readRelated(c, tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), rec<Odvage>(c.table(tables().ODV)).DOVEZAO);
}

// A readable line of a query's conditions.
QString queryLine(const Query& q, const std::vector<Column>& columns)
{
    QStringList parts;
    for (const QueryCondition& c : q.conditions()) {
        // A condition that points outside the given columns is left out of the line; the others
        // are still shown, separated by commas.
        if (c.column < 0 || c.column >= int(columns.size())) continue;
        parts << QStringLiteral("%1 %2 %3")
                     .arg(columns[size_t(c.column)].header, Query::operatorNames().value(int(c.op)), c.value.trimmed());
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// One weighing's contribution to a sum. It reads nothing but the record it is given, so it serves
// the list's buffer, the worker's own record and the report alike. A field newly read here must
// also be named in amountFields(), or a projected read will not fetch it.
Decimal amountOf(Amount a, const Odvage& w)
{
    switch (a) {
    case Amount::Bruto: return w.BRUTO;
    case Amount::Tara: return w.TARA;
    case Amount::Neto: return w.NETO;
    case Amount::Duguje: return w.DUGUJE;
    case Amount::Potrazuje: return w.POTRAZUJE;
    case Amount::Stanje: return w.DUGUJE - w.POTRAZUJE;
    // Signed net: a net of 500 counts as +500 on an intake and as -500 otherwise.
    case Amount::NetoU: return isIntake(w.DP) ? w.NETO : -w.NETO;
    // One per weighing, so that summing this amount counts the rows.
    case Amount::Count: return Decimal::fromInt(1);
    case Amount::Sirovi: return Decimal::fromInt(w.SIROVIKUKURUZ);
    // This and the other fields held as doubles become decimals of four places before they are
    // added, which keeps the addition itself free of binary rounding.
    case Amount::UkLom: return Decimal::fromDouble(w.UKLOM, 4);
    case Amount::UkDefekt: return Decimal::fromDouble(w.UKDEFEKT, 4);
    case Amount::UkPrimese: return Decimal::fromDouble(w.UKPRIMESE, 4);
    case Amount::UkVlaga: return Decimal::fromDouble(w.UKVLAGA, 4);
    case Amount::UkSusenje: return Decimal::fromDouble(w.UKSUSENJE, 4);
    case Amount::ObracunskaKolicina: return w.OBRACUNSKAKOLICINA;
    case Amount::NaRaspolaganju: return w.NARASPLAGANJU;
    case Amount::DryingCharge: return dryingCharge(w);
    }
    return Decimal::fromInt(0);
}

// Names the ODV fields amountOf() reads for the amount. The lists feed the projections of the
// totals and of the report, so the two switches have to stay in step.
QStringList amountFields(Amount a)
{
    const auto f = [](std::initializer_list<const char*> labels) {
        QStringList l;
        for (const char* x : labels) l << QString::fromLatin1(x);
        return l;
    };
    switch (a) {
    case Amount::Bruto: return f({"BRUTO"});
    case Amount::Tara: return f({"TARA"});
    case Amount::Neto: return f({"NETO"});
    case Amount::Duguje: return f({"DUGUJE"});
    case Amount::Potrazuje: return f({"POTRAZUJE"});
    case Amount::Stanje: return f({"DUGUJE", "POTRAZUJE"});
    // The sign comes from DP, so the net alone would not be enough.
    case Amount::NetoU: return f({"NETO", "DP"});
    // A count adds one whatever the record holds and needs no field.
    case Amount::Count: return {};
    case Amount::Sirovi: return f({"SIROVIKUKURUZ"});
    case Amount::UkLom: return f({"UKLOM"});
    case Amount::UkDefekt: return f({"UKDEFEKT"});
    case Amount::UkPrimese: return f({"UKPRIMESE"});
    case Amount::UkVlaga: return f({"UKVLAGA"});
    case Amount::UkSusenje: return f({"UKSUSENJE"});
    case Amount::ObracunskaKolicina: return f({"OBRACUNSKAKOLICINA"});
    case Amount::NaRaspolaganju: return f({"NARASPLAGANJU"});
    // The charge of the weighing's moisture band on its intake.
    case Amount::DryingCharge: return f({"VLAGA", "DUGUJE"});
    }
    return {};
}

// Walks the enumeration by its numeric values, so Bruto must remain the first amount and
// DryingCharge the last; one placed outside them would be missing here.
QStringList amountFields()
{
    QStringList all;
    for (int a = int(Amount::Bruto); a <= int(Amount::DryingCharge); ++a) all << amountFields(Amount(a));
    all.removeDuplicates();
    return all;
}

// The drying band of a moisture: -1 up to and including 15, then 0 to 4 for one point each, and 5
// for what is above 20. Upper limits belong to the lower band: 16.0 gives 0, 16.4 fails the test
// against 16, passes the one against 17 and gives 1, and 20.1 gives 5.
int moistureBand(const Decimal& moisture)
{
    if (moisture <= Decimal::fromInt(15)) return -1;
    for (int b = 0; b < 5; ++b)
        if (moisture <= Decimal::fromInt(16 + b)) return b;
    return 5;
}

// The weighing's DUGUJE if its moisture falls in the band, else zero. Summed over all rows for one
// band, this gives that band's intake.
Decimal bandIntake(const Odvage& w, int band)
{
    return moistureBand(w.VLAGA) == band ? w.DUGUJE : Decimal::fromUnits(0, 2);
}

// The charge of one band, rounded to hundredths per weighing and not on the sum. A DUGUJE of 1000
// at moisture 16.4 lies in band 1, so it is charged 1000 x 0.065 = 65.00 there and zero in the
// other bands.
Decimal bandCharge(const Odvage& w, int band)
{
    // Indexed by band, so 65 is 0.065. The closing table of the report prints the same rates as
    // fixed texts ("6.5%"); a rate changed here has to be changed there too.
    static const int64_t rates[6] = {50, 65, 80, 100, 120, 150};   // thousandths
    // Guards the index into rates; band -1, the dry weighings, is charged nothing.
    if (band < 0 || band > 5) return Decimal::fromUnits(0, 2);
    return (bandIntake(w, band) * Decimal::fromUnits(rates[band], 3)).rounded(2);
}

// A weighing lies in at most one band, so at most one of the six terms differs from zero. Going
// through bandCharge() keeps a weighing's own charge equal to what it adds to the band table.
Decimal dryingCharge(const Odvage& w)
{
    Decimal sum = Decimal::fromUnits(0, 2);
    for (int b = 0; b < 6; ++b) sum += bandCharge(w, b);
    return sum;
}

// Returns a pointer into the table itself, or null for a name that is not a card's; callers must
// test it.
const CardConfig* cardConfig(const QString& procedure)
{
    for (const CardConfig& c : cardTable())
        if (procedure == QLatin1String(c.procedure)) return &c;
    return nullptr;
}

const CardReportConfig* cardReportConfig(const QString& procedure)
{
    for (const CardReportConfig& c : cardReportTable())
        if (procedure == QLatin1String(c.procedure)) return &c;
    return nullptr;
}

namespace {
// Binds configured columns to the live table buffers: each FieldRef names a table and a field, so
// the column shows what that buffer holds when it is drawn.
std::vector<Column> columnsOf(Context& context, const std::vector<CardColumn>& columns)
{
    std::vector<Column> out;
    for (const CardColumn& c : columns) {
        Column col;
        col.header = str(c.header);
        col.group = str(c.group);
        col.field = FieldRef(tableOf(context, c.src), str(c.field));
        col.picture = Picture(str(c.picture));
        col.alignment = c.align;
        out.push_back(std::move(col));
    }
    return out;
}
} // namespace

std::vector<Column> cardColumns(Context& context, const CardConfig& config)
{
    return columnsOf(context, config.columns);
}

// The columns a query's conditions refer to. The window and the report both take them from here,
// so that a query written to text by one is read back against the same list by the other.
std::vector<Column> cardQueryItems(Context& context, const CardConfig& config)
{
    return columnsOf(context, config.queryItems.empty() ? config.columns : config.queryItems);
}

// ---- The window -------------------------------------------------------------------------------

Card::Card(Context& context, const CardConfig& config)
    : ListWindow(context, str(config.procedure), tables().ODV), m_config(config)
{
    setWindowTitle(str(config.title));
    useTable(tables().KUL);
    useTable(tables().KOM);
    useTable(tables().AKO);

    // The crop and the party the caller left in the buffers: the card's range for as long as it
    // is open.
    const Kulture& crop = rec<Kulture>(context.table(tables().KUL));
    // Reference to the shared buffer, hence the codes are copied into members below: later joins
    // may put another party into KOM.
    const Komit& party = rec<Komit>(context.table(tables().KOM));
    switch (config.from) {
    case CardFrom::Buffers:
        m_crop = crop.SH_KUL;
        m_party = party.SH_KOM;
        break;
    case CardFrom::RecapRow: {
        // The selected recapitulation row gives both codes; their KUL and KOM records are read
        // later, in init().
        const Rekap& r = rec<Rekap>(context.table(tables().REK));
        m_crop = r.SH_KUL;
        m_party = r.SH_KOM;
        break;
    }
    case CardFrom::OwnerStockRow: {
        const VVSTANJE& r = rec<VVSTANJE>(context.table(tables().VVST));
        m_crop = r.SH_KUL;
        m_party = r.VLASNIK;
        break;
    }
    case CardFrom::PartnerStockRow: {
        const VKSTANJE& r = rec<VKSTANJE>(context.table(tables().VKST));
        // This row supplies the partner, while the crop still comes from the KUL buffer. The name
        // is taken from the row as well, because showHeader() does not look the partner up.
        m_crop = crop.SH_KUL;
        m_party = r.DOVEZAO;
        m_partyName = r.NAZIVV;
        break;
    }
    }

    // Every card's key ends with the date after its range: the locator finds a day.
    SortOrder& order = addSortOrder(str(config.tab), config.key, Locator::Date);
    // The number of leading key parts held fixed: the crop alone, or the party and the crop.
    // primeRange() must fill as many fields of the weighing buffer.
    order.withRange(config.range == CardRange::Crop ? 1 : 2);
    auto* head = new QWidget(order.page);
    auto* lines = new QVBoxLayout(head);
    lines->setContentsMargins(0, 0, 0, 0);
    m_cropLine = new QLabel(head);
    m_cropLine->setObjectName(QStringLiteral("cropLine"));
    lines->addWidget(m_cropLine);
    if (config.partyLine) {
        m_partyLabel = new QLabel(head);
        m_partyLabel->setObjectName(QStringLiteral("partyLine"));
        lines->addWidget(m_partyLabel);
    }
    if (config.showQueryText) {
        m_queryText = new QLabel(head);
        m_queryText->setObjectName(QStringLiteral("QUERYFILTER"));
        lines->addWidget(m_queryText);
    }
    static_cast<QHBoxLayout*>(order.page->layout())->addWidget(head, 1);

    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (Column& c : cardColumns(context, config)) {
        Column& added = addColumn(c.header, c.field, c.picture.text(), c.alignment);
        if (!c.group.isEmpty()) added.inGroup(c.group);
        showWhole(added, digit);
    }
    if (config.lineBreakAfter >= 0) setLineBreakAfter(config.lineBreakAfter);
    setSortHeader(true);
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setButtonVisible(CloseButton, config.closeButton);
    setButtonVisible(HelpButton, false);

    for (const CardButton& b : config.buttons) {
        const QString report = str(b.report);
        // The procedure name is captured by value, since the button outlives this loop. needsRow
        // is the configuration's word on whether the button wants a highlighted row.
        QPushButton* p = addButton(str(b.caption), [this, report] { return runReport(report); }, b.needsRow);
        m_buttons.push_back(p);
        addMenuItem(p->text(), p);
    }
    if (*config.queryName) {
        m_query = addQueryButton(*this, str(config.queryName));
        m_query->setText(QStringLiteral("UPIT"));
        // Without query items of its own the card's query is made over the displayed columns, the
        // same fallback as in cardQueryItems().
        if (!config.queryItems.empty()) setQueryItems(*this, cardQueryItems(context, config));
        queryOverFields(*this);
    }

    // The totals: under their columns, or after their labels in the bottom row; the balance in
    // the bottom row.
    setTotals(true);
    QHBoxLayout* labelled = nullptr;
    for (const CardTotal& t : config.totals) {
        if (*t.prompt) {
            // The bottom row is created with the first total that has a prompt; cards whose totals
            // all stand under columns get no such row.
            if (!labelled) {
                labelled = new QHBoxLayout;
                labelled->addStretch(1);
                belowList()->addLayout(labelled);
            }
            m_totalLabels.push_back(
                addTotalDisplay(labelled, str(t.prompt), str(t.name), busyYearChars(Picture(str(t.picture)), kBusyYearKilograms)));
            continue;
        }
        // The total's column is found by its exact header text, and with equal headers the last
        // one wins. No match leaves -1, and then no alignment is copied below.
        int declared = -1;
        for (size_t i = 0; i < config.columns.size(); ++i)
            if (qstrcmp(config.columns[i].header, t.under) == 0) declared = int(i);
        // Columns after the line break stand on an entry's second line and are counted from its
        // start. With lineBreakAfter 5, declared column 8 becomes 8 - 5 - 1 = 2, the third
        // position. Columns up to the break keep their number.
        const int shown = config.lineBreakAfter >= 0 && declared > config.lineBreakAfter
                              ? declared - config.lineBreakAfter - 1
                              : declared;
        // Its column as wide as a busy year's sum needs.
        QLabel* l = addColumnTotal(shown, str(t.name), busyYearChars(Picture(str(t.picture)), kBusyYearKilograms));
        // In the alignment of the figures it sums, also where they stand on an entry's second
        // line, under a column of another alignment.
        if (declared >= 0) l->setAlignment((config.columns[size_t(declared)].align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        // Exactly one label is pushed per configured total, here or in the prompted branch, so
        // label i belongs to sum i; endTotals() depends on it.
        m_totalLabels.push_back(l);
    }
    if (*config.balance) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_balance = addTotalDisplay(row, str(config.balance), str(config.balanceName), 14);
        belowList()->addLayout(row);
    }
    if (*config.netBalance) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_netBalance = addTotalDisplay(row, str(config.netBalance), QStringLiteral("NETOSALDO"), 14);
        belowList()->addLayout(row);
    }
    if (config.panel) {
        // The highlighted weighing: owner, driver, vehicle; weights and partner.
        auto* panel = new QVBoxLayout;
        // Pairs of a prompt and a "table:field" name. The name becomes the label's object name and
        // its key in m_panel, and rowChanged() splits it at the colon to find the buffer.
        const std::vector<std::vector<std::pair<const char*, const char*>>> rows{
            {{"VLASNIK:", "KOM:NAZIV"}, {"VOZAČ:", "ODV:VOZAC"}, {"", "ODV:VOZILO"}},
            {{"BRUTO:", "ODV:BRUTO"}, {"TARA:", "ODV:TARA"}, {"NETO:", "ODV:NETO"}, {"PREDAO:", "AKO:NAZIV"}}};
        for (const auto& r : rows) {
            auto* line = new QHBoxLayout;
            for (const auto& [prompt, field] : r) {
                if (*prompt) line->addWidget(new QLabel(str(prompt), this));
                auto* l = new QLabel(this);
                l->setObjectName(str(field));
                l->setFrameShape(QFrame::StyledPanel);
                l->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
                line->addWidget(l, 1);
                m_panel[str(field)] = l;
            }
            panel->addLayout(line);
        }
        belowList()->addLayout(panel);
    }
    // The names a column shows or a query item asks about are read for every row.
    for (const auto* list : {&config.columns, &config.queryItems}) {
        // The flags only ever turn on: one owner or partner column in either list is enough to
        // have that record read for each row.
        for (const CardColumn& c : *list) {
            m_joinOwner = m_joinOwner || c.src == Src::Owner;
            m_joinPartner = m_joinPartner || c.src == Src::Partner;
        }
    }
    // The panel shows both names even if no column does.
    if (config.panel) m_joinOwner = m_joinPartner = true;
    // Zeros of two decimals, one per total, so that balance() and endTotals() find sums of the
    // right number before the first count.
    m_sums.assign(config.totals.size(), Decimal::fromUnits(0, 2));
    setDesignedSize(config.designed.width(), config.designed.height());
}

// Completes the buffers before the header is drawn from them. Showing the header first would print
// the name of whatever crop or party stood there.
QCoro::Task<bool> Card::init()
{
    const bool ok = co_await ListWindow::init();
    if (ok && (m_config.from == CardFrom::RecapRow || m_config.from == CardFrom::OwnerStockRow)) {
        // The header's records, and those the prints show, come from the row (a missing one
        // leaves its code alone).
        readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), m_crop);
        readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), m_party);
    }
    if (ok) showHeader();
    co_return ok;
}

// Composes the lines above the list from the codes fixed in the constructor and the names in the
// KUL and KOM buffers, with the period as it stands in globals() now.
void Card::showHeader()
{
    static const Picture d5(QStringLiteral("@d5"));
    const Kulture& crop = rec<Kulture>(context().table(tables().KUL));
    static const Picture d6(QStringLiteral("@d6."));
    if (m_config.periodWords)
        m_cropLine->setText(QStringLiteral("%1    od %2  do %3")
                                .arg(rtrim(crop.NAZIV), d6.formatDate(globals().OdDatuma).trimmed(),
                                     d6.formatDate(globals().DoDatuma).trimmed()));
    else
        m_cropLine->setText(QStringLiteral("%1  %2    %3 - %4")
                                .arg(rtrim(m_crop), rtrim(crop.NAZIV), d5.formatDate(globals().OdDatuma),
                                     d5.formatDate(globals().DoDatuma)));
    if (m_partyLabel) {
        // A partner card keeps the name taken from its stock row; the KOM buffer does not hold
        // that partner. Other cards copy name and place from KOM.
        if (m_config.from != CardFrom::PartnerStockRow) {
            const Komit& party = rec<Komit>(context().table(tables().KOM));
            m_partyName = party.NAZIV;
            m_partyPlace = party.MESTO;
        }
        m_partyLabel->setText(QStringLiteral("%1  %2  %3").arg(rtrim(m_party), rtrim(m_partyName), rtrim(m_partyPlace)).trimmed());
    }
}

// The first total less the second, by position: a configuration that shows a balance must list the
// two amounts in that order. Each is rounded to hundredths before the subtraction. With fewer than
// two totals the result is zero.
Decimal Card::balance() const
{
    if (m_sums.size() < 2) return Decimal::fromUnits(0, 2);
    return m_sums[0].rounded(2) - m_sums[1].rounded(2);
}

// Finds a figure by its configured name, the two balances first and then the totals; null if the
// card shows none of that name.
QLabel* Card::totalDisplay(const QString& name) const
{
    if (m_balance && m_balance->objectName() == name) return m_balance;
    if (m_netBalance && m_netBalance->objectName() == name) return m_netBalance;
    for (QLabel* l : m_totalLabels)
        if (l->objectName() == name) return l;
    return nullptr;
}

QLabel* Card::panelLabel(const QString& name) const
{
    const auto it = m_panel.find(name);
    return it == m_panel.end() ? nullptr : it->second;
}

// Puts the fixed codes into the weighing buffer, where the list takes the values of its range. The
// fields set here have to agree with the count given to withRange() and with the leading parts of
// the key.
void Card::primeRange()
{
    Odvage& w = rec<Odvage>(table());
    w.SH_KUL = m_crop;
    if (m_config.range == CardRange::OwnerCrop) w.VLASNIK = m_party;
    if (m_config.range == CardRange::PartnerCrop) w.DOVEZAO = m_party;
}

// The key fixes crop and party only, so date and direction are tested row by row. The worker
// repeats these two tests in Sums::add(); a condition added here belongs there too, or the totals
// will not match the rows.
bool Card::filterRow()
{
    const Odvage& w = rec<Odvage>(table());
    return inPeriod(w) && hasDirection(w, m_config.direction);
}

void Card::prepareRow()
{
    // Only the names the card shows: on a party's card the Komit buffer holds the party itself.
    if (m_joinOwner) joinOwner(context());
    if (m_joinPartner) joinPartner(context());
}

// Colours a weighing whose PLACENO is not zero, if the card asks for it. The same teal serves as
// the background when the row is selected, so the mark survives the highlight.
RowStyle Card::rowStyle()
{
    if (!m_config.paidColour || rec<Odvage>(table()).PLACENO == 0) return {};
    const QColor teal(0x00, 0x80, 0x80);
    RowStyle s;
    s.text = teal;
    s.selectedBackground = teal;
    return s;
}

// Refreshes the panel from the buffers as they stand; prepareRow() is what brings the weighing's
// owner and partner into KOM and AKO.
void Card::rowChanged()
{
    if (m_panel.empty()) return;
    for (const auto& [label, l] : m_panel) {
        const QStringList parts = label.split(QLatin1Char(':'));
        store::Table& t = parts[0] == QLatin1String("KOM")   ? context().table(tables().KOM)
                          : parts[0] == QLatin1String("AKO") ? context().table(tables().AKO)
                                                             : table();
        const bool number = parts[1] == QLatin1String("BRUTO") || parts[1] == QLatin1String("TARA")
                            || parts[1] == QLatin1String("NETO");
        const Picture p(number ? QStringLiteral("@n-12") : QStringLiteral("@s25"));
        // With no rows the labels are blanked, otherwise they would show what is left in the
        // buffers.
        l->setText(isEmpty() ? QString() : showWhole(FieldRef(t, parts[1]), p).trimmed());
    }
}

// Start of a count made through the hooks: old sums must go, or a refill would add to them.
void Card::beginTotals()
{
    m_sums.assign(m_config.totals.size(), Decimal::fromUnits(0, 2));
    m_netSum = Decimal::fromUnits(0, 2);
}

void Card::addToTotals()
{
    addToSums(m_config.totals, *m_config.netBalance, rec<Odvage>(table()), m_sums, m_netSum);
}

// The fields the totals are read with. A card without a direction that shows only BRUTO and a
// count asks for DATUM and BRUTO, the count needing none. Leaving out a field that add() tests or
// sums would make it work on a value that was not read.
QStringList Card::totalsFields() const
{
    // What filterRow tests and the amounts this card sums: a year's owner card then reads a few
    // numbers per weighing for its totals, not the whole record with its names. The direction is
    // read only where the card filters on it or sums the signed net it shows.
    QStringList f{QStringLiteral("DATUM")};
    if (*m_config.direction) f << QStringLiteral("DP");
    if (*m_config.netBalance) f << amountFields(Amount::NetoU);
    for (const CardTotal& t : m_config.totals) f << amountFields(t.amount);
    f.removeDuplicates();
    return f;
}

std::optional<ui::WorkerTotals> Card::workerTotals()
{
    // The card's fields of each weighing in a record of the worker's own, tested and summed as
    // the hooks above do it over the list's buffer: the same amounts, exact, to the hundredth.
    struct Sums {
        // What the worker must not read from the program's state as it runs: the period is that
        // of now, and the card's declarations are copied.
        std::vector<CardTotal> totals;
        // Only the pointer is copied here, so the configured text itself must outlive the count.
        const char* direction = "";
        bool net = false;
        DayNumber from, to;
        Odvage record;   // each part's own
        std::vector<Decimal> sums;
        Decimal netSum = Decimal::fromUnits(0, 2);

        void add(const store::RawRow& row)
        {
            // Copies into this part's own record, not into the table's buffer, which the window
            // goes on using.
            row.copyInto(&record);
            if (inPeriod(record, from, to) && hasDirection(record, direction)) addToSums(totals, net, record, sums, netSum);
        }
        Sums& operator+=(const Sums& o)
        {
            // Merges two parts position by position; both descend from the same starting value and
            // so have equally many sums.
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += o.sums[i];
            netSum += o.netSum;
            return *this;
        }
    };
    // The starting value, filled while still in the window's code: the period is read from
    // globals() here once and does not follow later changes.
    Sums none;
    none.totals = m_config.totals;
    none.direction = m_config.direction;
    none.net = bool(*m_config.netBalance);
    none.from = globals().OdDatuma;
    none.to = globals().DoDatuma;
    none.sums.assign(m_config.totals.size(), Decimal::fromUnits(0, 2));
    // The finished sums replace the card's in one step and are then shown by the same endTotals()
    // that closes a count made through the hooks.
    return ui::WorkerTotals::of<Sums>(totalsFields(), std::move(none), [this](const Sums& sums) {
        m_sums = sums.sums;
        m_netSum = sums.netSum;
        endTotals();
    });
}

// Writes the sums to their labels, pairing them by index, and the balances where the card has
// them. Rounding is done at this point for display; m_sums keeps its full places.
void Card::endTotals()
{
    for (size_t i = 0; i < m_sums.size(); ++i)
        m_totalLabels[i]->setText(showWhole(str(m_config.totals[i].picture), m_sums[i].rounded(2)).trimmed());
    if (m_balance) m_balance->setText(showWhole(str(m_config.balancePicture), balance()).trimmed());
    if (m_netBalance) m_netBalance->setText(showWhole(QStringLiteral("@n-12"), m_netSum).trimmed());
}

// After each fill the line above the list says which query the rows obey; it is empty when there
// are no conditions.
void Card::filled()
{
    if (m_queryText) m_queryText->setText(queryLine(currentQuery(*this), queryItems(*this)));
}

// Hands the card over to a report through shared state: the query as text in UpitFilter, the range
// codes in the weighing buffer. Both must be set before the procedure starts, since it receives
// only the context.
QCoro::Task<> Card::runReport(const QString& procedure)
{
    // The query goes to the report whole, however long it is.
    const Query q = currentQuery(*this);
    // Written even when there is no query, so that a text from an earlier print cannot narrow this
    // one.
    globals().UpitFilter = q.isEmpty() ? QString() : q.toText(queryItems(*this));
    // The report reads the card's crop and party from the weighing buffer: the highlighted row
    // has them, and an empty card gets them too, so it prints its own card.
    Odvage& w = rec<Odvage>(table());
    w.SH_KUL = m_crop;
    if (m_config.range == CardRange::OwnerCrop) w.VLASNIK = m_party;
    if (m_config.range == CardRange::PartnerCrop) w.DOVEZAO = m_party;
    const Procedure body = ProcedureRegistry::find(procedure);
    if (!body) {
        // No report will run to consume the text, so it is blanked here instead of waiting for the
        // next one.
        globals().UpitFilter.clear();
        housekeeping::showProcedureNotDefined(procedure);
        co_return;
    }
    co_await body(context());
}

// ---- The report -------------------------------------------------------------------------------

namespace {

using report::Canvas;
using report::Font;

// Reads the card's weighings: the key's range from the buffer, the period, the direction, then
// the joins and the handed-over query.
class CardSource : public report::RecordSource {
public:
    // Opens the files, sets the range and notes the state of the table, in that order. A failure
    // leaves m_error set and no cursor, which next() turns into a read error.
    CardSource(Context& context, const CardReportConfig& config, Query query, std::vector<Column> columns)
        : m_context(context), m_config(config), m_table(context.table(tables().ODV)), m_query(std::move(query)),
          m_columns(std::move(columns))
    {
        // Held as a member so that the table stays in use for as long as the source lives.
        m_use = std::make_unique<store::TableUse>(m_table);
        if (!m_use->ok()) {
            m_error = m_table.lastError().isEmpty() ? QStringLiteral("%1 se ne može otvoriti.").arg(m_table.label())
                                                    : m_table.lastError();
            return;
        }
        if (config.joinOwner) m_owner = std::make_unique<store::TableUse>(context.table(tables().KOM));
        if (config.joinPartner) m_partner = std::make_unique<store::TableUse>(context.table(tables().AKO));
        // The range values stand in the buffer (the caller's current weighing), or come from the
        // picker's choice.
        if (config.rangeFromPicker) {
            Odvage& w = rec<Odvage>(m_table);
            w.VLASNIK = rec<Komit>(context.table(tables().KOM)).SH_KOM;
            w.SH_KUL = rec<Kulture>(context.table(tables().KUL)).SH_KUL;
        }
        m_cursor = std::make_unique<store::Cursor>(m_table, config.key);
        // Without a query (which may test any column) only what the report reads: its columns,
        // its filters, group codes, joins and sums.
        if (m_query.isEmpty()) m_cursor->setProjection(store::Projection(m_table.decl(), reportFields(config)));
        // The number of leading key fields held fixed; setStart() follows once their values stand
        // in the buffer, from the calling card or the picker.
        m_cursor->setRange(int(config.range.size()));
        m_cursor->setStart();
        // A year's card joins thousands of weighings to their owners and partners: those files
        // are read a stretch of rows at a time under one read lock each.
        std::vector<store::Table*> files;
        if (config.joinOwner) files.push_back(&context.table(tables().KOM));
        if (config.joinPartner) files.push_back(&context.table(tables().AKO));
        m_stretches.setFiles(std::move(files));
        // The card is printed of one moment: a weighing another workstation moved while the pages
        // were read would stand on the card twice or not at all (see store::Moment).
        if (!m_moment.note(m_table)) {
            m_error = m_table.lastError();
            // Without a cursor the first next() reports the error set above instead of printing an
            // unguarded card.
            m_cursor.reset();
        }
    }

    // The ODV fields a run without a query reads. Columns from KOM or AKO are skipped because the
    // projection covers the weighings alone, but VLASNIK and DOVEZAO are always in it, as the
    // joins look up by them.
    static QStringList reportFields(const CardReportConfig& config)
    {
        // The full list of amount fields also brings in VLAGA for the moisture limit and bands,
        // and DP for the direction test, so neither is named separately.
        QStringList f = amountFields();
        f << QStringLiteral("DATUM") << QStringLiteral("SH_KUL") << QStringLiteral("VLASNIK") << QStringLiteral("DOVEZAO");
        for (const char* r : config.range) f << str(r);
        for (const CardReportColumn& c : config.columns) {
            if (c.src != Src::Weighing) continue;
            if (*c.field) f << str(c.field);
            if (*c.field2) f << str(c.field2);
        }
        f.removeDuplicates();
        return f;
    }

    // Advances to the next weighing that belongs on the report and leaves it, with its joined
    // records, in the buffers the bands print from. Rows that fail a test are passed over inside
    // the loop.
    Read next() override
    {
        if (!m_cursor) return Read::Error;
        // A reference to the buffer, so it shows the new row after each cursor step.
        const Odvage& w = rec<Odvage>(m_table);
        for (;;) {
            m_stretches.beforeRow();
            const store::Status s = m_cursor->next();
            // Reading stops here, at the end or on an error, so the locks held over the owner and
            // partner files are given back before anything else happens.
            if (s != store::Status::Ok) m_stretches.letGo();
            if (s == store::Status::NotFound) {
                // The table was noted once before reading; it is noted again now and the two are
                // compared. If it changed in between, the run ends with an error and not with End.
                if (!m_moment.note(m_table)) {
                    m_error = m_table.lastError();
                    return Read::Error;
                }
                if (m_moment.held()) return Read::End;
                m_error = m_moment.changedText();
                return Read::Error;
            }
            if (s != store::Status::Ok) {
                m_error = m_table.lastError().isEmpty() ? QString::fromLatin1(store::statusName(s)) : m_table.lastError();
                return Read::Error;
            }
            // Set before the tests, so that progress moves on through rows that are skipped too.
            m_day = w.DATUM;
            if (!inPeriod(w) || !hasDirection(w, m_config.direction)) continue;
            // A limit of zero switches the test off; otherwise a moisture equal to the limit is
            // still included.
            if (m_config.minMoisture > Decimal::fromInt(0) && w.VLAGA < m_config.minMoisture) continue;
            if (m_config.joinOwner) joinOwner(m_context);
            if (m_config.joinPartner) joinPartner(m_context);
            // Tested last, since the conditions may ask about names that the joins have just read.
            if (!m_query.isEmpty() && !m_query.matches(m_columns)) continue;
            return Read::Record;
        }
    }
    QString error() const override { return m_error; }
    // Lets go of the owner and partner files while the report is not reading; beforeRow() is
    // called again ahead of the next row.
    void pause() override { m_stretches.letGo(); }
    // The share of the period passed by the last row read: for days 100 to 200, a row of day 125
    // gives 0.25. The range also holds rows outside the period, hence the clamp.
    double progress() const override
    {
        const double span = double(globals().DoDatuma) - double(globals().OdDatuma);
        // No share can be told for a period of a single day, or before the first row; -1 says so
        // and avoids dividing by zero.
        if (span <= 0 || m_day == 0) return -1;
        return std::clamp((double(m_day) - double(globals().OdDatuma)) / span, 0.0, 1.0);
    }

private:
    Context& m_context;
    const CardReportConfig& m_config;
    store::Table& m_table;
    Query m_query;
    std::vector<Column> m_columns;
    // Members are destroyed in reverse order of declaration: the cursor below goes first, while
    // the tables are still in use.
    std::unique_ptr<store::TableUse> m_use;
    std::unique_ptr<store::TableUse> m_owner;
    std::unique_ptr<store::TableUse> m_partner;
    std::unique_ptr<store::Cursor> m_cursor;
    store::Moment m_moment;
    QString m_error;
    DayNumber m_day = 0;
    report::ReadStretches m_stretches;   // given back before the files it holds are closed
};

// Measures of the layout in millimetres. The header height covers the company and party lines and
// the heading box, which runs from 25 to 36.
constexpr double kLeft = 6;
constexpr double kHeaderHeight = 38;
constexpr double kLine = 4.6;

const Font kCompany{QStringLiteral("Arial"), 9};
const Font kTitle{QStringLiteral("Arial"), 13, true};
const Font kSubtitle{QStringLiteral("Arial"), 10, true};
const Font kHeading{QStringLiteral("Arial"), 7.5, true};
const Font kCell{QStringLiteral("Arial"), 7.5};
const Font kSum{QStringLiteral("Arial"), 7.5, true};

// Left edge and width of a printed column, in millimetres.
struct Placed {
    double x = 0;
    double w = 0;
};

// What one run's bands print from: the positions of the columns and the texts taken when the
// report starts.
struct LayoutState {
    // Runs parallel to config.columns, as do the two field lists below: one entry per column, with
    // an empty FieldRef where the column has no such field.
    std::vector<Placed> at;
    std::vector<FieldRef> fields;
    std::vector<FieldRef> fields2;
    QString cropName;
    QString partyCode, partyName, partyAddress, partyPlace;
    QString lastGroupName;   // the partner of the group just printed
    QString dateStamp, timeStamp;
};

// Finds a column by its exact heading; with equal headings the first one wins, and -1 means there
// is none.
int columnOf(const CardReportConfig& c, const char* heading)
{
    for (size_t i = 0; i < c.columns.size(); ++i)
        if (qstrcmp(c.columns[i].heading, heading) == 0) return int(i);
    return -1;
}

// Prints a row of sums, each under the column it names. The value function receives the position
// within the list passed in; the caller maps it to the report's own numbering.
void printSums(Canvas& canvas, const CardReportConfig& config, const LayoutState& st,
               const std::vector<CardReportSum>& sums, const std::function<Decimal(int)>& value)
{
    for (size_t i = 0; i < sums.size(); ++i) {
        const CardReportSum& s = sums[i];
        const int col = columnOf(config, s.under);
        // A sum whose column is not on the report is left out without a message.
        if (col < 0) continue;
        const Placed& p = st.at[size_t(col)];
        const QString text = showWhole(str(s.picture), value(int(i)).rounded(2)).trimmed();
        canvas.text(p.x + 0.5, 1.2, p.w - 1, kLine, text, kSum, Qt::AlignRight);
        // The prompt goes into the cell to the left of the sum, so a sum under the first column
        // has nowhere to put one.
        if (*s.prompt && col > 0) {
            const Placed& q = st.at[size_t(col - 1)];
            canvas.text(q.x + 0.5, 1.2, q.w - 1, kLine, str(s.prompt), kSum, Qt::AlignRight);
        }
    }
}

} // namespace

// Builds layout and source for one run. The bands and sums keep references to context and config,
// so both must outlive the returned run; the texts and positions they share live in a LayoutState
// held by shared pointer.
CardReportRun makeCardReport(Context& context, const CardReportConfig& config, const QDateTime& printedAt)
{
    CardReportRun run;
    run.layout = std::make_unique<report::ReportLayout>();
    report::ReportLayout& L = *run.layout;
    L.setup.paper = config.paper;
    L.setup.orientation = config.orientation;
    L.setup.unit = report::Unit::Millimetre;
    const QSizeF page = L.setup.size();
    L.headerAt = QPointF(0, 0);
    // Leaves 14 mm below the body for the footer, which starts 12 mm above the page's lower edge.
    // On a page 297 mm high the body is 297 - 38 - 14 = 245 mm.
    L.body = QRectF(0, kHeaderHeight, page.width(), page.height() - kHeaderHeight - 14);
    L.footerAt = QPointF(0, page.height() - 12);

    auto st = std::make_shared<LayoutState>();
    double x = kLeft;
    for (const CardReportColumn& c : config.columns) {
        // Columns stand edge to edge from the left margin: widths of 20 and 30 start at 6 and 26
        // and give a right edge of 56.
        st->at.push_back({x, c.width});
        x += c.width;
        st->fields.push_back(*c.field ? FieldRef(tableOf(context, c.src), str(c.field)) : FieldRef());
        st->fields2.push_back(*c.field2 ? FieldRef(tableOf(context, c.src), str(c.field2)) : FieldRef());
    }
    const double right = x;
    const Kulture& crop = rec<Kulture>(context.table(tables().KUL));
    const Komit& party = rec<Komit>(context.table(tables().KOM));
    // The names are copied now because reading the rows can put each weighing's owner into the
    // same KOM buffer, and a header on a later page would then show someone else.
    st->cropName = rtrim(crop.NAZIV);
    st->partyCode = rtrim(party.SH_KOM);
    st->partyName = rtrim(party.NAZIV);
    st->partyAddress = rtrim(party.ADRESA);
    st->partyPlace = rtrim(party.MESTO);
    st->dateStamp = QLocale::system().toString(printedAt.date(), QLocale::ShortFormat);
    st->timeStamp = QLocale::system().toString(printedAt.time(), QLocale::ShortFormat);
    const QString company[3] = {globals().NAZIVFIRME, globals().ADRESA, globals().MESTO};
    const QString period = QStringLiteral("%1   %2").arg(Picture(QStringLiteral("@d5")).formatDate(globals().OdDatuma),
                                                        Picture(QStringLiteral("@d5")).formatDate(globals().DoDatuma));

    L.pageHeader = {kHeaderHeight, [&config, st, company, period, right, page](Canvas& c, const report::Run&) {
                        for (int i = 0; i < 3; ++i) c.text(kLeft, 5 + 4.2 * i, 70, 4.2, rtrim(company[i]).left(30), kCompany);
                        // The middle between the company lines and the party, which nothing overlaps.
                        double mid = page.width() / 2 - 40, width = 80;
                        // On a page narrower than 250 mm the centred title would run into the
                        // party block, so it is fitted between the two sides. With a right edge of
                        // 200 it starts at 70 and is 200 - 54 - 2 - 70 = 74 wide, ending at 144;
                        // the party starts at 148.
                        if (*config.partyLabel && page.width() < 250) {
                            mid = kLeft + 64;
                            width = right - 54 - 2 - mid;
                        }
                        c.text(mid, 5, width, 6, str(config.title), kTitle, Qt::AlignHCenter);
                        c.text(mid, 11.5, width, 5, st->cropName, kSubtitle, Qt::AlignHCenter);
                        // The two dates are cut back out of the period text at its first and last
                        // blank, which works while neither date contains a blank itself.
                        if (config.header == ReportHeader::Weighings)
                            c.text(mid, 16.5, width, 5, QStringLiteral("od %1 do %2").arg(period.section(QLatin1Char(' '), 0, 0),
                                                                                      period.section(QLatin1Char(' '), -1)),
                                   kCompany, Qt::AlignHCenter);
                        else
                            c.text(mid, 16.5, width, 5, period, kCompany, Qt::AlignHCenter);
                        if (*config.partyLabel) {
                            const double px = right - 52;
                            c.text(px, 5, 52, 4.2, QStringLiteral("%1 %2").arg(str(config.partyLabel), st->partyCode), kSubtitle);
                            c.text(px, 9.4, 52, 4.2, st->partyName, kCompany);
                            c.text(px, 13.6, 52, 4.2, st->partyAddress, kCompany);
                            c.text(px, 17.8, 52, 4.2, st->partyPlace, kCompany);
                        }
                        // The ruled column headings, with group headings over their columns.
                        const double top = 25;
                        c.box(kLeft, top, right - kLeft, 11);
                        for (size_t i = 0; i < config.columns.size(); ++i) {
                            const CardReportColumn& col = config.columns[i];
                            const Placed& p = st->at[i];
                            // Between two columns of one group the rule starts halfway down, so it
                            // does not cut through the heading they share.
                            if (i > 0) c.line(p.x, *col.group && i > 0 && qstrcmp(config.columns[i - 1].group, col.group) == 0 ? top + 5.5 : top, p.x, top + 11);
                            c.text(p.x + 0.3, top + 6, p.w - 0.6, 4.5, str(col.heading), kHeading, Qt::AlignHCenter);
                            // A group heading is printed once, at the first column of an unbroken
                            // run with the same group text, and spans the widths of that run:
                            // three columns of 15, 15 and 20 give 50.
                            if (*col.group && (i == 0 || qstrcmp(config.columns[i - 1].group, col.group) != 0)) {
                                double w = 0;
                                for (size_t j = i; j < config.columns.size() && qstrcmp(config.columns[j].group, col.group) == 0; ++j)
                                    w += config.columns[j].width;
                                c.text(p.x, top + 0.8, w, 4.5, str(col.group), kHeading, Qt::AlignHCenter);
                                c.line(p.x, top + 5.5, p.x + w, top + 5.5);
                            }
                        }
                    }};

    // Prints one weighing from the buffers next() has filled; nothing is looked up here.
    L.detail = {kLine, [&config, &context, st](Canvas& c, const report::Run&) {
                    for (size_t i = 0; i < config.columns.size(); ++i) {
                        const CardReportColumn& col = config.columns[i];
                        const Placed& p = st->at[i];
                        const bool second = st->fields2[i].isValid();
                        // A second field shares the cell, 55 to 45: a column of 20 mm gives 11 to
                        // the first and 9 to the second.
                        const double w1 = second ? p.w * 0.55 : p.w;
                        // The charge is computed from the record, not read from a field, and takes
                        // precedence over a field the column may name.
                        if (col.dryingCharge) {
                            const QString t = showWhole(str(col.picture), dryingCharge(rec<Odvage>(context.table(tables().ODV)))).trimmed();
                            c.text(p.x + 0.5, 0.3, w1 - 1, kLine, t, kCell, Qt::AlignRight);
                        } else if (st->fields[i].isValid()) {
                            const Picture pic(str(col.picture));
                            const Qt::Alignment a = pic.alignsRight() ? Qt::AlignRight : Qt::AlignLeft;
                            c.text(p.x + 0.5, 0.3, w1 - 1, kLine, showWhole(st->fields[i], pic).trimmed(), kCell, a);
                        }
                        if (second) {
                            const Picture pic(str(col.picture2));
                            c.text(p.x + w1, 0.3, p.w - w1 - 0.5, kLine, showWhole(st->fields2[i], pic).trimmed(), kCell, Qt::AlignRight);
                        }
                    }
                    // Remembered with each row because a change of group is noticed from the next
                    // record, when the AKO buffer may already hold the next partner. It needs the
                    // configuration's partner join.
                    if (config.group == ReportGroup::Partner)
                        st->lastGroupName = rtrim(rec<AKomit>(context.table(tables().AKO)).NAZIV);
                }};

    // The sums: the group's first, then the closing ones.
    for (const CardReportSum& s : config.groupSums) {
        const Amount a = s.amount;
        // Group sums take the first positions in L.sums, so the group footer can use their index
        // unchanged.
        L.sums.push_back([a, &context] { return amountOf(a, rec<Odvage>(context.table(tables().ODV))); });
    }
    // Where the closing sums begin. With 3 group sums and 2 totals they are numbers 3 and 4, and
    // the band sums start at 5.
    const size_t firstTotal = L.sums.size();
    for (const CardReportSum& s : config.totals) {
        const Amount a = s.amount;
        L.sums.push_back([a, &context] { return amountOf(a, rec<Odvage>(context.table(tables().ODV))); });
    }

    if (config.group != ReportGroup::None) {
        // The group key is trimmed and upper-cased, so codes differing only in case or trailing
        // blanks do not break a group. Groups form from adjacent rows, so the report's key has to
        // deliver them together.
        report::Group g;
        if (config.group == ReportGroup::Partner)
            g.key = [&context] { return rtrim(rec<Odvage>(context.table(tables().ODV)).DOVEZAO).toUpper(); };
        else
            g.key = [&context] { return rtrim(rec<Odvage>(context.table(tables().ODV)).SH_KUL).toUpper(); };
        g.footer = {kLine + 3, [&config, st, right](Canvas& c, const report::Run& r) {
                        c.line(kLeft, 0.6, right, 0.6);
                        const Placed& first = st->at[0];
                        QString prompt = str(config.groupPrompt);
                        if (config.group == ReportGroup::Partner)
                            prompt = prompt.isEmpty() ? st->lastGroupName : prompt + QLatin1Char(' ') + st->lastGroupName;
                        // Both forms give the prompt the width of the first three columns. A
                        // partner report therefore needs at least three columns, and a report
                        // grouped by crop at least four.
                        const double w = config.group == ReportGroup::Partner ? st->at[2].x + st->at[2].w - first.x
                                                                              : st->at[3].x - first.x;
                        c.text(first.x + 0.5, 1.2, w - 1, kLine, prompt, kSum);
                        printSums(c, config, *st, config.groupSums, [&r](int i) { return r.groupSum(0, i); });
                    }};
        L.groups.push_back(std::move(g));
    }
    // Two sums per band follow from here, intake then charge: with firstBand 5, band 2 has its
    // intake at 5 + 4 = 9 and its charge at 10.
    const size_t firstBand = L.sums.size();
    if (config.moistureBands) {
        for (int b = 0; b < 6; ++b) {
            L.sums.push_back([b, &context] { return bandIntake(rec<Odvage>(context.table(tables().ODV)), b); });
            L.sums.push_back([b, &context] { return bandCharge(rec<Odvage>(context.table(tables().ODV)), b); });
        }
    }
    if (!config.totals.empty()) {
        // The band table adds eight lines and spacing: 4.6 + 3 + 36.8 + 8 = 52.4 mm against 7.6
        // without it. The band must be announced at full height so that the table fits where it is
        // placed.
        const double height = config.moistureBands ? kLine + 3 + 8 * kLine + 8 : kLine + 3;
        L.totals = {height, [&config, st, right, firstTotal, firstBand](Canvas& c, const report::Run& r) {
                        c.line(kLeft, 0.6, right, 0.6);
                        printSums(c, config, *st, config.totals, [&r, firstTotal](int i) { return r.total(int(firstTotal) + i); });
                        if (!config.moistureBands) return;
                        // The intake and the charge per moisture band, and the charge over all.
                        static const char* const labels[6][2] = {{"15.1 - 16.0", "5%"},  {"16.1 - 17.0", "6.5%"},
                                                                  {"17.1 - 18.0", "8%"},  {"18.1 - 19.0", "10%"},
                                                                  {"19.1 - 20.0", "12%"}, {"preko 20.1", "15%"}};
                        // The table starts below the line of totals. Its eight lines are the
                        // heading, the six bands and the closing charge.
                        const double x = kLeft + 20, top = kLine + 6;
                        const double w[4] = {30, 30, 20, 30};
                        c.box(x, top, w[0] + w[1] + w[2] + w[3], 8 * kLine);
                        c.text(x + 1, top + 0.5, w[0] - 2, kLine, QStringLiteral("VLAGA"), kHeading, Qt::AlignHCenter);
                        c.text(x + w[0] + 1, top + 0.5, w[1] - 2, kLine, QStringLiteral("KOLIČINA"), kHeading, Qt::AlignHCenter);
                        c.line(x, top + kLine + 0.5, x + w[0] + w[1] + w[2] + w[3], top + kLine + 0.5);
                        for (int b = 0; b < 6; ++b) {
                            const double y = top + (b + 1) * kLine + 1;
                            // The same numbering in which the pairs were added: even offsets hold
                            // the intake, odd ones the charge.
                            const Decimal in = r.total(int(firstBand) + 2 * b);
                            const Decimal charged = r.total(int(firstBand) + 2 * b + 1);
                            c.text(x + 1, y, w[0] - 2, kLine, str(labels[b][0]), kCell);
                            c.text(x + w[0] + 1, y, w[1] - 2, kLine, showWhole(QStringLiteral("@n12"), in).trimmed(), kCell, Qt::AlignRight);
                            c.text(x + w[0] + w[1] + 1, y, w[2] - 2, kLine, str(labels[b][1]), kCell, Qt::AlignRight);
                            c.text(x + w[0] + w[1] + w[2] + 1, y, w[3] - 2, kLine, showWhole(QStringLiteral("@n-12"), charged).trimmed(), kCell, Qt::AlignRight);
                        }
                        // Adds up the band charges already rounded per weighing, so the closing
                        // figure equals the sum of the column above it.
                        Decimal all = Decimal::fromUnits(0, 2);
                        for (int b = 0; b < 6; ++b) all += r.total(int(firstBand) + 2 * b + 1);
                        const double y = top + 7 * kLine + 1;
                        c.line(x, y - 0.5, x + w[0] + w[1] + w[2] + w[3], y - 0.5);
                        c.text(x + 1, y, w[0] + w[1] + w[2] - 2, kLine, QStringLiteral("OBRAČUNATA KOLIČINA ZA TROŠKOVE SUŠENJA"), kSum);
                        c.text(x + w[0] + w[1] + w[2] + 1, y, w[3] - 2, kLine, showWhole(QStringLiteral("@n-12"), all).trimmed(), kSum, Qt::AlignRight);
                    }};
    }
    L.pageFooter = {8, [&config, st, right](Canvas& c, const report::Run& r) {
                        if (config.header == ReportHeader::Weighings) {
                            c.text(kLeft, 1, 60, 4.5, QStringLiteral("Date: %1").arg(st->dateStamp), kCell);
                            c.text(kLeft + 60, 1, 60, 4.5, QStringLiteral("Time: %1").arg(st->timeStamp), kCell);
                        }
                        c.text(right - 40, 1, 40, 4.5, QStringLiteral("Strana %1").arg(r.page()), kCell, Qt::AlignRight);
                    }};

    // The query handed over by the list: applied whole, then blanked.
    Query query;
    std::vector<Column> queryColumns;
    // queryOf names the card whose query the report accepts. Its columns are rebuilt so that the
    // text is read against the list it was written from.
    if (*config.queryOf) {
        if (const CardConfig* card = cardConfig(str(config.queryOf))) {
            queryColumns = cardQueryItems(context, *card);
            if (!globals().UpitFilter.trimmed().isEmpty()) query = Query::fromText(globals().UpitFilter, queryColumns);
        }
    }
    // Blanked after parsing, and also when this report takes no query, so that the text applies to
    // one print at most.
    globals().UpitFilter.clear();
    // Created last: the header texts are already copied, and the constructor may write range codes
    // into the weighing buffer.
    run.source = std::make_unique<CardSource>(context, config, std::move(query), std::move(queryColumns));
    run.pdf.title = str(config.title);
    run.pdf.creator = QStringLiteral("Odvage");
    run.pdf.producer = str(config.procedure);
    run.pdf.subject = str(config.procedure);
    return run;
}

// Renders the report without the job that printCard() sets up. The time is passed in, so the
// printed stamps are the caller's choice.
report::Rendered renderCardReport(Context& context, const CardReportConfig& config, const QDateTime& printedAt)
{
    CardReportRun run = makeCardReport(context, config, printedAt);
    return report::render(*run.layout, *run.source);
}

// Runs the report under its own name on the context's procedure stack: pushed before anything is
// built, popped once the report has finished.
QCoro::Task<> printCard(Context& context, const CardReportConfig& config)
{
    context.procedures().push(str(config.procedure));
    CardReportRun run = makeCardReport(context, config, QDateTime::currentDateTime());
    report::ReportJob job;
    // A report that reads no record prints nothing and says nothing.
    job.noRecordsNotice = false;
    job.procedure = str(config.procedure);
    // The job gets plain pointers; run keeps ownership and, as a local of this coroutine, lives
    // until the awaited report is done.
    job.layout = run.layout.get();
    job.source = run.source.get();
    job.pdf = run.pdf;
    co_await report::runReport(context, job);
    context.procedures().pop();
}

// Makes cards and reports callable by name, which is how Card::runReport() finds its report. The
// handlers keep references to the table entries, so both tables must last as long as the
// registrations.
void registerCards()
{
    for (const CardConfig& c : cardTable())
        ProcedureRegistry::add(str(c.procedure), [&c](Context& ctx) -> QCoro::Task<> { co_await ctx.call(new Card(ctx, c)); });
    for (const CardReportConfig& c : cardReportTable())
        ProcedureRegistry::add(str(c.procedure), [&c](Context& ctx) { return printCard(ctx, c); });
}

} // namespace odv::stock
