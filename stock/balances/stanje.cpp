#include "stock/balances/stanje.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include "platform/types/decimal.h"
#include "stock/codes.h"

namespace odv::stock {

namespace {

// ---- Names ---------------------------------------------------------------------------------

// Names handed out by builds of this process that have not been removed yet: two builds started
// in the same hundredth of a second with the same random number still get different files.
std::mutex g_namesMutex;
std::set<QString> g_names;

void releaseName(const QString& path)
{
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names.erase(path);
}

// ---- Sums ----------------------------------------------------------------------------------

// The five measures that are averaged, in the order of the fields (moisture, impurities, broken
// kernels, defects, hectolitre mass). The handling deduction is not averaged.
constexpr int kMeasures = 5;

// One direction of a group, summed exactly in whole units: nets in hundredths of a kilogram,
// products (net times a percentage) in ten-thousandths. Nothing is rounded or cut until the row
// is written, once, at the end. Plain integers keep a group small: a year of a busy silo has tens
// of thousands of owner and partner groups.
constexpr int kNetPlaces = 2;
constexpr int kProductPlaces = 4;

// Adds without wrapping: a sum beyond 64 bits (only from absurd stored values) stays at the limit,
// which the row's fields then show as clipped.
void accumulate(int64_t& sum, int64_t v)
{
    if (__builtin_add_overflow(sum, v, &sum)) sum = v < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t times(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

// The fields the build reads, in the order its projection names them.
namespace W {
enum : int { Datum, Kultura, Nalog, Dp, Vlasnik, Dovezao, Bruto, Tara, Neto, Vlaga, Primese, Lom, Defekt, Hektolitar, Duguje,
             Potrazuje, Lokacija, Status };
constexpr int kMeasureFields[kMeasures] = {Vlaga, Primese, Lom, Defekt, Hektolitar};
}

// A text field without its trailing blanks, as the weighing's texts are compared.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// What one weighing adds to a side of its (crop, owner, partner) group.
struct Entry {
    bool intake = false;
    int64_t net = 0;
    int64_t amount = 0;
    std::array<int64_t, kMeasures> product{};  // 0 where the measure is 0
    std::array<bool, kMeasures> measured{};

    explicit Entry(const store::RawRow& row)
        : intake(isIntake(row.text(W::Dp))), net(row.units(W::Neto, kNetPlaces)),
          amount(row.units(intake ? W::Duguje : W::Potrazuje, kNetPlaces))
    {
        for (size_t i = 0; i < kMeasures; ++i) {
            const int64_t m = row.units(W::kMeasureFields[i], kProductPlaces - kNetPlaces);
            measured[i] = m != 0;
            if (measured[i]) product[i] = times(net, m);
        }
    }
};

// The products of a year pass 64 bits (a million weighings at the largest net times a
// hectolitre mass of 999.99 is about 10^22 ten-thousandths): they are summed in 128.
using Wide = __int128;

struct Side {
    int64_t count = 0;
    int64_t neto = 0;
    int64_t jus = 0;
    std::array<Wide, kMeasures> product{};     // net times the measure, where the measure is not 0
    std::array<int64_t, kMeasures> netOf{};    // net, where the measure is not 0

    void add(const Entry& e)
    {
        ++count;
        accumulate(neto, e.net);
        accumulate(jus, e.amount);
        for (size_t i = 0; i < kMeasures; ++i) {
            if (!e.measured[i]) continue;
            product[i] += e.product[i];
            accumulate(netOf[i], e.net);
        }
    }

    // The sums of a finer group: exact sums of sums are the sums of their weighings.
    void merge(const Side& o)
    {
        accumulate(count, o.count);
        accumulate(neto, o.neto);
        accumulate(jus, o.jus);
        for (size_t i = 0; i < kMeasures; ++i) {
            product[i] += o.product[i];
            accumulate(netOf[i], o.netOf[i]);
        }
    }
};

struct Figures {
    Side in, out;
    void add(const Entry& e) { (e.intake ? in : out).add(e); }
    void merge(const Figures& o)
    {
        in.merge(o.in);
        out.merge(o.out);
    }
};

// Every figure of a row fits its field (DECIMAL(10,0): any whole number of 64 bits). Only a sum
// beyond that, which no year of weighings reaches, would be shown at the field's limit.
int32_t clipCount(int64_t v, bool& clipped)
{
    if (v > std::numeric_limits<int32_t>::max()) {
        clipped = true;
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

// A whole-kilogram figure (or a whole product): the exact sum with its fraction dropped once, at
// the end (never at each addition). Most sums fit 64 bits, where the division is one instruction;
// a 128-bit one is a library call, and a row has some forty of them.
constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000};

bool fits64(Wide v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

Decimal whole(Wide units, int places, bool& clipped)
{
    const Wide v = fits64(units) ? Wide(int64_t(units) / kPow10[places]) : units / kPow10[places];   // toward zero
    if (v > std::numeric_limits<int64_t>::max() || v < -std::numeric_limits<int64_t>::max()) {
        clipped = true;
        return Decimal::fromInt(v < 0 ? -std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::max());
    }
    return Decimal::fromInt(static_cast<int64_t>(v));
}

// The net-weighted mean, to ten places; a zero net sum gives 0 (no such weighing in the group).
double mean(Wide product, int64_t net)
{
    if (net == 0) return 0;
    // Ten-thousandths over hundredths are hundredths: eight more places make ten.
    constexpr Wide kScale = 100000000;
    return static_cast<double>(roundedQuotient(product * kScale, net)) / 1e10;
}

void writeFigures(const Figures& f, StockFigures& r, bool& clipped)
{
    r.UKU = clipCount(f.in.count, clipped);
    r.UKI = clipCount(f.out.count, clipped);
    r.UNETO = whole(f.in.neto, kNetPlaces, clipped);
    r.UJUS = whole(f.in.jus, kNetPlaces, clipped);
    r.INETO = whole(f.out.neto, kNetPlaces, clipped);
    r.IJUS = whole(f.out.jus, kNetPlaces, clipped);
    // The balances from the figures as stored, so that every row adds up as it is shown.
    r.STANJE = r.UNETO - r.INETO;
    r.STANJEJUS = r.UJUS - r.IJUS;
    for (Decimal* d : {&r.STANJE, &r.STANJEJUS}) {
        if (!d->overflowed()) continue;
        clipped = true;
        *d = Decimal::fromInt(std::numeric_limits<int64_t>::max());
    }

    double* inMeans[kMeasures] = {&r.UVLAGA, &r.UPRIM, &r.ULOM, &r.UDEFEKT, &r.UHL};
    double* outMeans[kMeasures] = {&r.IVLAGA, &r.IPRIM, &r.ILOM, &r.IDEFEKT, &r.IHL};
    Decimal* inProducts[kMeasures] = {&r.PUVLAGA, &r.PUPRIM, &r.PULOM, &r.PUDEFEKT, &r.PUHL};
    Decimal* outProducts[kMeasures] = {&r.PIVLAGA, &r.PIPRIM, &r.PILOM, &r.PIDEFEKT, &r.PIHL};
    Decimal* inNets[kMeasures] = {&r.UNETOV, &r.UNETOP, &r.UNETOL, &r.UNETOD, &r.UNETOH};
    Decimal* outNets[kMeasures] = {&r.INETOV, &r.INETOP, &r.INETOL, &r.INETOD, &r.INETOH};
    for (size_t i = 0; i < kMeasures; ++i) {
        *inMeans[i] = mean(f.in.product[i], f.in.netOf[i]);
        *outMeans[i] = mean(f.out.product[i], f.out.netOf[i]);
        *inProducts[i] = whole(f.in.product[i], kProductPlaces, clipped);
        *outProducts[i] = whole(f.out.product[i], kProductPlaces, clipped);
        *inNets[i] = whole(f.in.netOf[i], kNetPlaces, clipped);
        *outNets[i] = whole(f.out.netOf[i], kNetPlaces, clipped);
    }
}

// The groups of one table: N codes per group. The codes as first met are the ones stored; a group
// never moves once made.
template <size_t N>
class Groups {
public:
    struct Group {
        std::array<uint32_t, N> ids;        // compared by
        std::array<uint32_t, N> spellings;  // stored as
        Figures figures;
    };

    // The group's index, made on first use. `key` tells the group from every other of the table:
    // the build packs the numbers of its codes into it.
    size_t at(uint64_t key, const std::array<CodeTable::Id, N>& codes)
    {
        bool added = false;
        const size_t at = m_index.findOrAdd(key, m_size, added);
        if (added) {
            if ((m_size & kBlockMask) == 0) m_blocks.push_back(std::make_unique<Group[]>(kBlock));
            Group& g = group(m_size++);
            for (size_t i = 0; i < N; ++i) {
                g.ids[i] = codes[i].code;
                g.spellings[i] = codes[i].spelling;
            }
        }
        return at;
    }
    Figures& operator[](size_t i) { return group(i).figures; }
    size_t size() const { return m_size; }
    Group& group(size_t i) { return m_blocks[i >> kBlockBits][i & kBlockMask]; }
    const Group& group(size_t i) const { return m_blocks[i >> kBlockBits][i & kBlockMask]; }

    // The groups in the order of their codes, as a map keyed on the texts would hold them; `rank`
    // gives the place of each code of a group in the keys' order (a crop's, a partner's).
    std::vector<const Group*> ordered(const std::array<const std::vector<uint32_t>*, N>& rank) const
    {
        std::vector<const Group*> out;
        out.reserve(m_size);
        // The places of a group's codes packed into one number, when each fits its share of the
        // 64 bits (a year's codes number in the thousands): the sort then compares numbers held
        // side by side, not groups spread over memory.
        constexpr unsigned kBits = 64 / N;
        bool packs = m_size <= std::numeric_limits<uint32_t>::max();
        if constexpr (kBits < 64)
            for (size_t i = 0; i < N; ++i) packs = packs && rank[i]->size() <= (uint64_t(1) << kBits);
        if (packs) {
            std::vector<std::pair<uint64_t, uint32_t>> keys(m_size);
            for (size_t g = 0; g < m_size; ++g) {
                uint64_t key = (*rank[0])[group(g).ids[0]];
                if constexpr (kBits < 64)
                    for (size_t i = 1; i < N; ++i) key = key << kBits | (*rank[i])[group(g).ids[i]];
                keys[g] = {key, uint32_t(g)};
            }
            std::sort(keys.begin(), keys.end());
            for (const auto& k : keys) out.push_back(&group(k.second));
            return out;
        }
        for (size_t i = 0; i < m_size; ++i) out.push_back(&group(i));
        std::sort(out.begin(), out.end(), [&](const Group* a, const Group* b) {
            for (size_t i = 0; i < N; ++i)
                if (a->ids[i] != b->ids[i]) return (*rank[i])[a->ids[i]] < (*rank[i])[b->ids[i]];
            return false;
        });
        return out;
    }

private:
    GroupIndex m_index;
    // By number, in blocks: a group never moves once made (a vector of a year's groups, some
    // 300 bytes each, was copied again at every doubling), and a block serves a thousand groups.
    static constexpr size_t kBlockBits = 10, kBlock = size_t(1) << kBlockBits, kBlockMask = kBlock - 1;
    std::vector<std::unique_ptr<Group[]>> m_blocks;
    size_t m_size = 0;
};

// Weighings that are left out: rejected loads, and weighings with a weight missing under the
// orders "1" (what a new weighing gets) and "2". Any other order counts such a weighing.
bool counts(const store::RawRow& row)
{
    if (row.integer(W::Status) == 1) return false;
    if (row.units(W::Bruto, kNetPlaces) == 0 || row.units(W::Tara, kNetPlaces) == 0) {
        const std::string_view nalog = trimmed(row.text(W::Nalog));
        if (nalog == "1" || nalog == "2") return false;
    }
    return true;
}

// The weighings of a pass go from the reading thread to the grouping thread in batches: SQLite's
// reading of a year is the larger half of the work, numbering the codes and summing the groups the
// smaller, and the two run side by side. A batch holds what the grouping needs of each counted
// weighing, its codes as the bytes stored (in one buffer of the batch), in the order read.
struct Batch {
    static constexpr size_t kRows = 4096;
    enum Text { Crop, Owner, Partner, kTexts };
    struct Row {
        Entry entry;
        std::array<uint32_t, kTexts> at;   // where each code begins in `bytes`
        std::array<uint32_t, kTexts> size;
    };
    std::vector<Row> rows;
    std::string bytes;
    std::string_view text(const Row& r, Text t) const { return std::string_view(bytes).substr(r.at[t], r.size[t]); }
};

// Batches passed from one reader to one consumer, in order; spent ones go back to be filled again,
// so a pass of any length holds a few.
class BatchQueue {
public:
    // A batch to fill: a spent one, or a new one while fewer than three are about.
    std::unique_ptr<Batch> empty()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_spent.empty() && m_made < 3) {
            ++m_made;
            auto b = std::make_unique<Batch>();
            b->rows.reserve(Batch::kRows);
            return b;
        }
        m_changed.wait(lock, [&] { return !m_spent.empty(); });
        auto b = std::move(m_spent.back());
        m_spent.pop_back();
        b->rows.clear();
        b->bytes.clear();
        return b;
    }
    void filled(std::unique_ptr<Batch> b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full.push_back(std::move(b));
        m_changed.notify_all();
    }
    // The reader is done: the consumer takes what is left and stops.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The next batch in order, or null when the reader is done and every batch taken.
    std::unique_ptr<Batch> next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_full.empty() || m_closed; });
        if (m_full.empty()) return nullptr;
        auto b = std::move(m_full.front());
        m_full.pop_front();
        return b;
    }
    void spent(std::unique_ptr<Batch> b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spent.push_back(std::move(b));
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_full;
    std::vector<std::unique_ptr<Batch>> m_spent;
    int m_made = 0;
    bool m_closed = false;
};

// The crops and the partners (owners and delivering partners) of the period, with the partners'
// names and the place of every code in the keys' order.
struct Codes {
    CodeTable crops, partners;
    std::vector<uint32_t> cropRank, partnerRank;
    const QString& spelling(size_t component, uint32_t n) const { return (component ? partners : crops).spelling(n); }
};

// Asks for the memory of a group (some 300 bytes) before it is read.
constexpr size_t kAhead = 4;
template <class G>
void prefetch(const G* g)
{
    for (size_t line = 0; line < sizeof(G); line += 64) __builtin_prefetch(reinterpret_cast<const char*>(g) + line);
}

// Writes the rows of one table in one transaction. `fill` sets the key and name fields.
template <class R, size_t N, class Fill>
bool writeTable(store::Table& t, const Groups<N>& groups, const Codes& codes, bool& clipped, QString& error,
                const MessageCapture& capture, Fill fill)
{
    // The file was made by this build and nobody else has it open: its rows go in as one fill,
    // the indexes made after them.
    store::BulkWrite w(t);
    if (!w.started()) {
        error = failureText(t.path(), capture, t.lastError(), QStringLiteral("the file is busy"));
        return false;
    }
    std::array<const std::vector<uint32_t>*, N> rank;
    for (size_t i = 0; i < N; ++i) rank[i] = i ? &codes.partnerRank : &codes.cropRank;
    // Every row sets every field it has (its codes and names by `fill`, all its figures), so the
    // buffer is cleared once, not at every row.
    t.clearBuffer();
    R& r = store::rec<R>(t);
    const auto order = groups.ordered(rank);
    for (size_t at = 0; at < order.size(); ++at) {
        // The groups are taken in the keys' order, not in the order they were made, so each is
        // somewhere else in memory: the one a few rows ahead is asked for now, to be at hand when
        // its row is made.
        if (at + kAhead < order.size()) prefetch(order[at + kAhead]);
        const auto* g = order[at];
        std::array<const QString*, N> k;
        for (size_t i = 0; i < N; ++i) k[i] = &codes.spelling(i, g->spellings[i]);
        fill(r, k, g->ids);
        writeFigures(g->figures, r, clipped);
        if (w.add() != store::Status::Ok) {
            error = failureText(t.path(), capture, t.lastError(), QStringLiteral("a row could not be written"));
            return false;
        }
    }
    if (!w.commit()) {
        error = failureText(t.path(), capture, t.lastError(), QStringLiteral("the rows could not be written"));
        return false;
    }
    return true;
}

void removeFiles(const StanjeFiles& files)
{
    for (const QString* p : {&files.vz, &files.vv, &files.vp, &files.vk}) {
        if (p->isEmpty()) continue;
        store::removeWorkFile(*p);
        releaseName(*p);
    }
}

} // namespace

QString freshStanjeName(const QString& scratchFolder, const QString& stem)
{
    const QDir dir(scratchFolder);
    std::lock_guard<std::mutex> lock(g_namesMutex);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = stem + QString::number(today()).rightJustified(5, QLatin1Char('0')) +
                             QString::number(now()).rightJustified(7, QLatin1Char('0')) +
                             QString::number(QRandomGenerator::global()->bounded(1, 1000)).rightJustified(3, QLatin1Char('0')) +
                             QStringLiteral(".TPS");
        const QString path = dir.filePath(name);
        if (g_names.count(path) || QFile::exists(path)) continue;
        g_names.insert(path);
        return path;
    }
    return QString();
}

StanjeResult buildStanje(const StanjeRequest& request)
{
    StanjeResult result;
    const Tables& t = tables();
    // The build runs on a worker: what the table layer raises is collected here, not shown.
    MessageCapture capture;

    // 1. Four names of this build's own.
    StanjeFiles& files = result.files;
    files.vz = freshStanjeName(request.scratchFolder, QStringLiteral("TMPVZ"));
    files.vv = freshStanjeName(request.scratchFolder, QStringLiteral("TMPVV"));
    files.vp = freshStanjeName(request.scratchFolder, QStringLiteral("TMPVP"));
    files.vk = freshStanjeName(request.scratchFolder, QStringLiteral("TMPVK"));
    auto fail = [&](const QString& why) {
        removeFiles(files);
        result.files = StanjeFiles();
        result.ok = false;
        result.error = why;
        return result;
    };
    if (files.vz.isEmpty() || files.vv.isEmpty() || files.vp.isEmpty() || files.vk.isEmpty())
        return fail(QStringLiteral("no free name for a work table in %1").arg(request.scratchFolder));
    // Checked here so that the usual failure is a plain result, not a message raised on the
    // building thread.
    const QFileInfo scratch(request.scratchFolder);
    if (!scratch.isDir())
        return fail(QStringLiteral("the folder %1 does not exist").arg(request.scratchFolder));
    if (!scratch.isWritable())
        return fail(QStringLiteral("the folder %1 is not writable").arg(request.scratchFolder));
    // What builds killed before their end left behind (never the tables of a live program): the
    // scratch folder's work files, this build's and the turnover book's.
    store::removeAbandonedWorkFiles(request.scratchFolder, QStringLiteral("(TMPV[ZVPK]|zzz_tmptk_)\\d{15}\\.TPS"));

    {
        store::Session session(request.folder, &dictionary());
        store::Table& vz = session.table(t.VZST);
        store::Table& vv = session.table(t.VVST);
        store::Table& vp = session.table(t.VPST);
        store::Table& vk = session.table(t.VKST);

        // 2. Create and open the four files, in the order of the names.
        const std::pair<store::Table*, const QString*> work[] = {{&vz, &files.vz}, {&vv, &files.vv}, {&vp, &files.vp}, {&vk, &files.vk}};
        for (const auto& [table, name] : work) {
            table->setFileName(*name);
            if (!table->open()) {
                const QString why = failureText(*name, capture, table->lastError(), QStringLiteral("could not be created"));
                session.closeAll();
                return fail(why);
            }
        }

        store::Table& odv = session.table(t.ODV);
        store::Table& kom = session.table(t.KOM);
        if (!odv.open()) {
            const QString why = failureText(odv.path(), capture, odv.lastError(), QStringLiteral("could not be opened"));
            session.closeAll();
            return fail(why);
        }
        if (!kom.open() && !capture.empty()) {
            // A partners file that cannot be opened only leaves the names blank; say why.
            result.warnings = failureText(kom.path(), capture, kom.lastError());
        }

        // 3. One pass over the period in date order; every group summed in memory. When another
        // program commits to the weighings meanwhile, the pass is read again from its start: a
        // weighing moved while it ran would be counted twice or not at all.
        struct Read {
            Codes codes;
            Groups<3> byBoth;
            GroupIndex pairs;   // (crop, owner) pairs, numbered
            size_t pairCount = 0;
        };
        std::unique_ptr<Read> read;
        Groups<1> byCrop;
        Groups<2> byOwner, byPartner;
        // Location codes compare as every code does: numbered in a table of their own.
        CodeTable locations;
        std::optional<uint32_t> location;
        if (request.location) location = locations.id(*request.location).code;
        const int64_t total = odv.records();
        const store::Status step = store::readOneMoment({&odv}, [&] {
            read = std::make_unique<Read>();
            Codes& codes = read->codes;
            Groups<3>& byBoth = read->byBoth;
            GroupIndex& pairs = read->pairs;
            size_t& pairCount = read->pairCount;
            result.read = 0;
            result.counted = 0;
            store::Cursor c(odv, ODV_ByDatum);
            // A pass over a year: pages of thousands of rows, not a screenful, each row read straight
            // from the file (no record is made of it).
            c.setPageRows(4096);
            c.setProjection(store::Projection(odv.decl(), {"DATUM", "SH_KUL", "NALOG", "DP", "VLASNIK", "DOVEZAO", "BRUTO", "TARA",
                                                           "NETO", "VLAGA", "PRIMESE", "LOM", "DEFEKT", "HEKTOLITAR", "DUGUJE",
                                                           "POTRAZUJE", "SH_LOK", "STATUS"}));
            odv.clearBuffer();
            store::rec<Odvage>(odv).DATUM = request.od;
            c.setFrom();
            // The grouping thread: every weighing summed into its finest group only; the number of its
            // (crop, owner) pair and the partner make that group's key. Batches come in the order
            // read, so codes and groups are numbered in the order of their first weighings.
            BatchQueue queue;
            std::thread grouping([&] {
                while (std::unique_ptr<Batch> b = queue.next()) {
                    for (const Batch::Row& r : b->rows) {
                        ++result.counted;
                        const CodeTable::Id crop = codes.crops.id(b->text(r, Batch::Crop)),
                                            owner = codes.partners.id(b->text(r, Batch::Owner)),
                                            partner = codes.partners.id(b->text(r, Batch::Partner));
                        bool added = false;
                        const size_t pair = pairs.findOrAdd(uint64_t(crop.code) << 32 | owner.code, pairCount, added);
                        pairCount += added;
                        byBoth[byBoth.at(uint64_t(pair) << 32 | partner.code, {crop, owner, partner})].add(r.entry);
                    }
                    queue.spent(std::move(b));
                }
        });
        std::unique_ptr<Batch> batch = queue.empty();
        const store::Status s = c.scan([&](const store::RawRow& row) {
            if (row.integer(W::Datum) > request.doDatuma) return false;
            ++result.read;
            if (request.progress) request.progress(result.read, total);
            if (location && locations.id(row.text(W::Lokacija)).code != *location) return true;
            if (!counts(row)) return true;
            Batch::Row& r = batch->rows.emplace_back(Batch::Row{Entry(row), {}, {}});
            const int fields[Batch::kTexts] = {W::Kultura, W::Vlasnik, W::Dovezao};
            for (int i = 0; i < Batch::kTexts; ++i) {
                const std::string_view text = row.text(fields[i]);
                r.at[size_t(i)] = uint32_t(batch->bytes.size());
                r.size[size_t(i)] = uint32_t(text.size());
                batch->bytes.append(text);
            }
            if (batch->rows.size() == Batch::kRows) {
                queue.filled(std::move(batch));
                batch = queue.empty();
            }
            return true;
        });
        queue.filled(std::move(batch));
        queue.close();
        grouping.join();
        return s == store::Status::NotFound ? store::Status::Ok : s;
        });
        // A weighing that cannot be read is never the end of the period: no stock from part of it,
        // nor from weighings that changed while they were read.
        if (step != store::Status::Ok) {
            const QString why = failureText(odv.path(), capture, odv.lastError(), QStringLiteral("could not be read to its end"));
            session.closeAll();
            return fail(why);
        }
        Codes& codes = read->codes;
        const Groups<3>& byBoth = read->byBoth;
        // The coarser groups summed from the finest. Those are numbered in the order of their first
        // weighings, so the first of them met for a coarser group holds that group's first weighing,
        // whose codes it stores.
        for (size_t i = 0; i < byBoth.size(); ++i) {
            const auto& g = byBoth.group(i);
            const CodeTable::Id crop{g.ids[0], g.spellings[0]}, owner{g.ids[1], g.spellings[1]}, partner{g.ids[2], g.spellings[2]};
            const uint64_t high = uint64_t(crop.code) << 32;
            byCrop[byCrop.at(crop.code, {crop})].merge(g.figures);
            byOwner[byOwner.at(high | owner.code, {crop, owner})].merge(g.figures);
            byPartner[byPartner.at(high | partner.code, {crop, partner})].merge(g.figures);
        }
        codes.cropRank = codes.crops.ranks();
        codes.partnerRank = codes.partners.ranks();
        // Every partner's name read once, here, so that both writing threads only read them. A code
        // without a partner row (or without a partners file) gets a blank name.
        codes.partners.readNames([&kom](const QString& code) {
            if (!kom.isOpen()) return QString();
            kom.clearBuffer();
            store::rec<Komit>(kom).SH_KOM = code;
            return kom.get(KOM_BySh_Kom) == store::Status::Ok ? store::rec<Komit>(kom).NAZIV : QString();
        });

        // 4. Every row written once, each table in one transaction. The three-key table holds
        // most of the rows: it is written here while the other three are written beside it, on
        // a thread with connections of its own (the groups and codes are only read by both).
        using K1 = std::array<const QString*, 1>;
        using K2 = std::array<const QString*, 2>;
        using K3 = std::array<const QString*, 3>;
        using N1 = std::array<uint32_t, 1>;
        using N2 = std::array<uint32_t, 2>;
        using N3 = std::array<uint32_t, 3>;
        const CodeTable& partners = codes.partners;
        vz.close();
        vv.close();
        vk.close();
        QString otherError;
        bool otherOk = false, otherClipped = false;
        std::thread others([&] {
            MessageCapture otherCapture;
            store::Session own(request.folder, &dictionary());
            store::Table& ovz = own.table(t.VZST);
            store::Table& ovv = own.table(t.VVST);
            store::Table& ovk = own.table(t.VKST);
            const std::pair<store::Table*, const QString*> mine[] = {{&ovz, &files.vz}, {&ovv, &files.vv}, {&ovk, &files.vk}};
            for (const auto& [table, name] : mine) {
                table->setFileName(*name);
                if (!table->open()) {
                    otherError = failureText(*name, otherCapture, table->lastError(), QStringLiteral("could not be opened"));
                    own.closeAll();
                    return;
                }
            }
            otherOk = writeTable<VZSTANJE>(ovz, byCrop, codes, otherClipped, otherError, otherCapture,
                                           [](VZSTANJE& r, const K1& k, const N1&) { r.SH_KUL = *k[0]; });
            otherOk = otherOk && writeTable<VVSTANJE>(ovv, byOwner, codes, otherClipped, otherError, otherCapture,
                                                      [&](VVSTANJE& r, const K2& k, const N2& n) {
                                                          r.SH_KUL = *k[0];
                                                          r.VLASNIK = *k[1];
                                                          r.NAZIVV = partners.name(n[1]);
                                                      });
            otherOk = otherOk && writeTable<VKSTANJE>(ovk, byPartner, codes, otherClipped, otherError, otherCapture,
                                                      [&](VKSTANJE& r, const K2& k, const N2& n) {
                                                          r.SH_KUL = *k[0];
                                                          r.DOVEZAO = *k[1];
                                                          r.NAZIVV = partners.name(n[1]);
                                                      });
            own.closeAll();
        });
        QString error;
        const bool ok = writeTable<VPSTANJE>(vp, byBoth, codes, result.clipped, error, capture, [&](VPSTANJE& r, const K3& k, const N3& n) {
            r.SH_KUL = *k[0];
            r.VLASNIK = *k[1];
            r.DOVEZAO = *k[2];
            r.NAZIVV = partners.name(n[1]);
            r.NAZIVP = partners.name(n[2]);
        });
        others.join();
        result.clipped = result.clipped || otherClipped;
        session.closeAll();
        if (!ok) return fail(error);
        if (!otherOk) return fail(otherError);
    }
    result.ok = true;
    return result;
}

bool openStanje(store::Session& session, const StanjeFiles& files)
{
    const Tables& t = tables();
    const std::pair<const store::TableDeclPtr*, const QString*> work[] = {
        {&t.VZST, &files.vz}, {&t.VVST, &files.vv}, {&t.VPST, &files.vp}, {&t.VKST, &files.vk}};
    for (size_t i = 0; i < std::size(work); ++i) {
        store::Table& table = session.table(*work[i].first);
        table.setFileName(*work[i].second);
        if (!table.open()) {
            for (size_t j = 0; j < i; ++j) session.table(*work[j].first).close();
            return false;
        }
    }
    return true;
}

void removeStanje(store::Session* session, const StanjeFiles& files)
{
    if (session) {
        const Tables& t = tables();
        const std::pair<const store::TableDeclPtr*, const QString*> work[] = {
            {&t.VZST, &files.vz}, {&t.VVST, &files.vv}, {&t.VPST, &files.vp}, {&t.VKST, &files.vk}};
        for (const auto& [decl, name] : work) {
            store::Table* table = session->find(**decl);
            // Only this build's instance: a table that now carries another name is left alone.
            if (!table || name->isEmpty() || table->fileName() != *name) continue;
            while (table->isOpen()) table->close();
        }
    }
    removeFiles(files);
}

} // namespace odv::stock
