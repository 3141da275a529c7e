#include "stock/balances/stanje.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <vector>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"
#include "platform/types/decimal.h"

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

std::array<const Decimal*, kMeasures> measuresOf(const Odvage& o)
{
    return {&o.VLAGA, &o.PRIMESE, &o.LOM, &o.DEFEKT, &o.HEKTOLITAR};
}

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

struct Side {
    int64_t count = 0;
    int64_t neto = 0;
    int64_t jus = 0;
    std::array<int64_t, kMeasures> product{};  // net times the measure, where the measure is not 0
    std::array<int64_t, kMeasures> netOf{};    // net, where the measure is not 0

    void add(const Odvage& o, const Decimal& amount)
    {
        ++count;
        const int64_t net = o.NETO.unitsAt(kNetPlaces);
        accumulate(neto, net);
        accumulate(jus, amount.unitsAt(kNetPlaces));
        const auto m = measuresOf(o);
        for (size_t i = 0; i < kMeasures; ++i) {
            if (m[i]->isZero()) continue;
            accumulate(product[i], times(net, m[i]->unitsAt(kProductPlaces - kNetPlaces)));
            accumulate(netOf[i], net);
        }
    }
};

struct Figures {
    Side in, out;
    void add(const Odvage& o)
    {
        if (isIntake(o.DP))
            in.add(o, o.DUGUJE);
        else
            out.add(o, o.POTRAZUJE);
    }
};

int32_t clipLong(int64_t v, bool& clipped)
{
    if (v > std::numeric_limits<int32_t>::max()) {
        clipped = true;
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        clipped = true;
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// A whole-kilogram figure for a LONG field: the exact sum with its fraction dropped once, at the
// end (never at each addition), kept inside the field.
int32_t toLong(int64_t units, int places, bool& clipped)
{
    return clipLong(Decimal::fromUnits(units, places).toInt64Truncated(), clipped);
}

int16_t toShort(int64_t v, bool& clipped)
{
    if (v > std::numeric_limits<int16_t>::max()) {
        clipped = true;
        return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int16_t>(v);
}

// The net-weighted mean; a zero net sum gives 0 (no such weighing in the group).
double mean(int64_t product, int64_t net)
{
    if (net == 0) return 0;
    return Decimal::divide(Decimal::fromUnits(product, kProductPlaces), Decimal::fromUnits(net, kNetPlaces), 10).toDouble();
}

void writeFigures(const Figures& f, StockFigures& r, bool& clipped)
{
    r.UKU = toShort(f.in.count, clipped);
    r.UKI = toShort(f.out.count, clipped);
    r.UNETO = toLong(f.in.neto, kNetPlaces, clipped);
    r.UJUS = toLong(f.in.jus, kNetPlaces, clipped);
    r.INETO = toLong(f.out.neto, kNetPlaces, clipped);
    r.IJUS = toLong(f.out.jus, kNetPlaces, clipped);
    // The balances from the figures as stored, so that every row adds up as it is shown.
    r.STANJE = clipLong(int64_t(r.UNETO) - r.INETO, clipped);
    r.STANJEJUS = clipLong(int64_t(r.UJUS) - r.IJUS, clipped);

    double* inMeans[kMeasures] = {&r.UVLAGA, &r.UPRIM, &r.ULOM, &r.UDEFEKT, &r.UHL};
    double* outMeans[kMeasures] = {&r.IVLAGA, &r.IPRIM, &r.ILOM, &r.IDEFEKT, &r.IHL};
    int32_t* inProducts[kMeasures] = {&r.PUVLAGA, &r.PUPRIM, &r.PULOM, &r.PUDEFEKT, &r.PUHL};
    int32_t* outProducts[kMeasures] = {&r.PIVLAGA, &r.PIPRIM, &r.PILOM, &r.PIDEFEKT, &r.PIHL};
    int32_t* inNets[kMeasures] = {&r.UNETOV, &r.UNETOP, &r.UNETOL, &r.UNETOD, &r.UNETOH};
    int32_t* outNets[kMeasures] = {&r.INETOV, &r.INETOP, &r.INETOL, &r.INETOD, &r.INETOH};
    for (size_t i = 0; i < kMeasures; ++i) {
        *inMeans[i] = mean(f.in.product[i], f.in.netOf[i]);
        *outMeans[i] = mean(f.out.product[i], f.out.netOf[i]);
        *inProducts[i] = toLong(f.in.product[i], kProductPlaces, clipped);
        *outProducts[i] = toLong(f.out.product[i], kProductPlaces, clipped);
        *inNets[i] = toLong(f.in.netOf[i], kNetPlaces, clipped);
        *outNets[i] = toLong(f.out.netOf[i], kNetPlaces, clipped);
    }
}

// Codes compare as the tables' keys do (letter case folded, trailing blanks ignored), so a group
// here is exactly one row of its table. The first spelling met is the one stored.
struct CodeLess {
    bool operator()(const std::vector<QString>& a, const std::vector<QString>& b) const
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int c = cp1250::compareNoCase(a[i], b[i]);
            if (c != 0) return c < 0;
        }
        return a.size() < b.size();
    }
};

// The key holds the codes as first met.
using Groups = std::map<std::vector<QString>, Figures, CodeLess>;

void addTo(Groups& groups, std::vector<QString>&& codes, const Odvage& o)
{
    auto it = groups.find(codes);
    if (it == groups.end()) it = groups.emplace(std::move(codes), Figures{}).first;
    it->second.add(o);
}

bool locationMatches(const Odvage& o, const QString& location)
{
    return cp1250::rtrim(o.SH_LOK) == cp1250::rtrim(location);
}

// Weighings that are left out: rejected loads, and weighings with a weight missing under the
// orders "1" (what a new weighing gets) and "2". Any other order counts such a weighing.
bool counts(const Odvage& o)
{
    if (o.STATUS == 1) return false;
    if (o.BRUTO.isZero() || o.TARA.isZero()) {
        const QString nalog = cp1250::rtrim(o.NALOG);
        if (nalog == QLatin1String("1") || nalog == QLatin1String("2")) return false;
    }
    return true;
}

// Partner names, read once per code. A code without a partner row gets a blank name.
class Names {
public:
    explicit Names(store::Table& kom) : m_kom(kom) {}
    QString of(const QString& code)
    {
        const QString k = cp1250::rtrim(code).toUpper();
        auto it = m_cache.constFind(k);
        if (it != m_cache.constEnd()) return *it;
        QString name;
        if (m_kom.isOpen()) {
            m_kom.clearBuffer();
            store::rec<Komit>(m_kom).SH_KOM = code;
            if (m_kom.get(KOM_BySh_Kom) == store::Status::Ok) name = store::rec<Komit>(m_kom).NAZIV;
        }
        m_cache.insert(k, name);
        return name;
    }
private:
    store::Table& m_kom;
    QHash<QString, QString> m_cache;
};

// Writes the rows of one table in one transaction. `fill` sets the key and name fields.
template <class R, class Fill>
bool writeTable(store::Table& t, const Groups& groups, bool& clipped, QString& error, const MessageCapture& capture, Fill fill)
{
    store::Transaction tx(t);
    if (!tx.started()) {
        error = failureText(t.path(), capture, t.lastError(), QStringLiteral("the file is busy"));
        return false;
    }
    for (const auto& [codes, figures] : groups) {
        t.clearBuffer();
        R& r = store::rec<R>(t);
        fill(r, codes);
        writeFigures(figures, r, clipped);
        if (t.add(false) != store::Status::Ok) {
            error = failureText(t.path(), capture, t.lastError(), QStringLiteral("a row could not be written"));
            return false;
        }
    }
    if (!tx.commit()) {
        error = failureText(t.path(), capture, t.lastError(), QStringLiteral("the rows could not be written"));
        return false;
    }
    return true;
}

void removeFiles(const StanjeFiles& files)
{
    for (const QString* p : {&files.vz, &files.vv, &files.vp, &files.vk}) {
        if (p->isEmpty()) continue;
        QFile::remove(*p + QStringLiteral("-journal"));
        QFile::remove(*p);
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
        Names names(kom);

        // 3. One pass over the period in date order; every group summed in memory.
        Groups byCrop, byOwner, byPartner, byBoth;
        const int64_t total = odv.records();
        store::Cursor c(odv, ODV_ByDatum);
        odv.clearBuffer();
        store::rec<Odvage>(odv).DATUM = request.od;
        c.setFrom();
        while (c.next() == store::Status::Ok) {
            const Odvage& o = store::rec<Odvage>(odv);
            if (o.DATUM > request.doDatuma) break;
            ++result.read;
            if (request.progress) request.progress(result.read, total);
            if (request.location && !locationMatches(o, *request.location)) continue;
            if (!counts(o)) continue;
            ++result.counted;
            addTo(byCrop, {o.SH_KUL}, o);
            addTo(byOwner, {o.SH_KUL, o.VLASNIK}, o);
            addTo(byPartner, {o.SH_KUL, o.DOVEZAO}, o);
            addTo(byBoth, {o.SH_KUL, o.VLASNIK, o.DOVEZAO}, o);
        }

        // 4. Every row written once, each table in one transaction.
        QString error;
        bool ok = writeTable<VZSTANJE>(vz, byCrop, result.clipped, error, capture,
                                       [](VZSTANJE& r, const std::vector<QString>& k) { r.SH_KUL = k[0]; });
        ok = ok && writeTable<VVSTANJE>(vv, byOwner, result.clipped, error, capture, [&](VVSTANJE& r, const std::vector<QString>& k) {
            r.SH_KUL = k[0];
            r.VLASNIK = k[1];
            r.NAZIVV = names.of(k[1]);
        });
        ok = ok && writeTable<VPSTANJE>(vp, byBoth, result.clipped, error, capture, [&](VPSTANJE& r, const std::vector<QString>& k) {
            r.SH_KUL = k[0];
            r.VLASNIK = k[1];
            r.DOVEZAO = k[2];
            r.NAZIVV = names.of(k[1]);
            r.NAZIVP = names.of(k[2]);
        });
        ok = ok && writeTable<VKSTANJE>(vk, byPartner, result.clipped, error, capture, [&](VKSTANJE& r, const std::vector<QString>& k) {
            r.SH_KUL = k[0];
            r.DOVEZAO = k[1];
            r.NAZIVV = names.of(k[1]);
        });
        session.closeAll();
        if (!ok) return fail(error);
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
