#include "stock/recaps/recapbuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/fold.h"
#include "platform/store/store.h"
#include "platform/types/decimal.h"
#include "platform/types/cp1250.h"
#include "platform/ui/progress.h"

namespace odv::stock {

namespace {

const RecapTraits kTraits[] = {
    {RecapKind::DanKultureVlasnici, "RekKultureVlasnici", 2, false, RecapScan::Crop, RecapGroup::Owner},
    {RecapKind::VlasnikPoKulturama, "RekVlasnikaPoKulturama", 3, false, RecapScan::Owner, RecapGroup::Crop},
    {RecapKind::KulturaVlasnici, "StanjeKultureVlasnici", 4, false, RecapScan::Crop, RecapGroup::Owner},
    {RecapKind::KulturaPredao, "StanjeKulturePredao", 5, false, RecapScan::Crop, RecapGroup::Partner},
    {RecapKind::KulturaVP, "StanjeKultureVP", 7, true, RecapScan::Crop, RecapGroup::OwnerPartner},
    {RecapKind::DanSusenje, "RekKulSDan", 2, false, RecapScan::Crop, RecapGroup::Owner},
    {RecapKind::PeriodSusenje, "RKulKomSus", 2, false, RecapScan::Crop, RecapGroup::Owner},
};

// Names handed out and not yet released, so two recaps started at once never share a file.
std::mutex g_namesMutex;
std::set<QString> g_names;

QString heldKey(const QString& folder, const QString& name)
{
    return QDir(folder).absoluteFilePath(name).toUpper();
}

using Wide = __int128;

constexpr int kMeasures = 5;   // moisture, broken kernels, impurities, defects, hectolitre mass

// The figures of one row, exact: amounts in hundredths of a kilogram, products (net times a
// percentage) in ten-thousandths. Nothing is rounded until the row is written.
// The fields the build reads, in the order its projection names them.
namespace F {
enum : int { Datum, Kultura, Vlasnik, Dovezao, Dp, Duguje, Potrazuje, Neto, Tara, Vlaga, Lom, Primese, Defekt, Hektolitar,
             Sirovi, UkLom, UkDefekt, UkPrimese, UkHl, UkVlaga, UkGsm, Obracunska, UkSusenje, NaRaspolaganju };
}

// One weighing as the pass reads it: each field straight from the file when a figure asks for it.
struct Weighing {
    const store::RawRow& r;
    int64_t datum() const { return r.integer(F::Datum); }
    int64_t hundredths(int field) const { return r.units(field, 2); }
    bool intake() const { return isIntake(r.text(F::Dp)); }
};

struct Figures {
    Wide ulaz = 0, izlaz = 0, stanje = 0, stanjePre = 0;
    Wide net = 0;                              // net of the complete intake weighings
    std::array<Wide, kMeasures> product{};
    // The drying figures: decimals in hundredths, raw maize in kilograms; the deductions and the
    // drying charge are stored as REAL on the weighings and summed as such.
    Wide intakeNet = 0, obracunska = 0, naRaspolaganju = 0;
    uint64_t sirovi = 0;
    std::array<long double, 6> uk{};   // UKLOM, UKDEFEKT, UKPRIMESE, UKHL, UKVLAGA, UKGSM
    long double ukSusenje = 0;

    void addDrying(const Weighing& o)
    {
        if (o.intake()) intakeNet += o.hundredths(F::Neto);
        sirovi += uint64_t(o.r.integer(F::Sirovi));
        for (size_t i = 0; i < 6; ++i) uk[i] += o.r.real(F::UkLom + int(i));
        obracunska += o.hundredths(F::Obracunska);
        ukSusenje += o.r.real(F::UkSusenje);
        naRaspolaganju += o.hundredths(F::NaRaspolaganju);
    }

    void add(RecapKind kind, const Weighing& o, DayNumber doDatuma)
    {
        const int64_t d = o.hundredths(F::Duguje), p = o.hundredths(F::Potrazuje);
        switch (kind) {
        case RecapKind::DanSusenje:
            // The day's figures, the balances before and after it.
            if (o.datum() == doDatuma) {
                ulaz += d;
                izlaz += p;
                addDrying(o);
            }
            stanje += Wide(d) - p;
            if (o.datum() < doDatuma) stanjePre += Wide(d) - p;
            return;
        case RecapKind::PeriodSusenje:
            addDrying(o);
            ulaz += d;
            izlaz += p;
            stanje += Wide(d) - p;
            return;
        case RecapKind::DanKultureVlasnici:
            if (o.datum() == doDatuma) {
                ulaz += d;
                izlaz += p;
            }
            stanje += Wide(d) - p;
            if (o.datum() < doDatuma) stanjePre += Wide(d) - p;
            return;
        case RecapKind::KulturaVlasnici:
            if (o.intake() && o.hundredths(F::Tara) != 0) {
                const int64_t n = o.hundredths(F::Neto);
                net += n;
                // In the order of the means: moisture, broken kernels, impurities, defects, hectolitre mass.
                const int m[kMeasures] = {F::Vlaga, F::Lom, F::Primese, F::Defekt, F::Hektolitar};
                for (int i = 0; i < kMeasures; ++i) product[size_t(i)] += Wide(n) * o.hundredths(m[i]);
            }
            [[fallthrough]];
        case RecapKind::VlasnikPoKulturama:
            stanjePre += o.intake() ? Wide(o.hundredths(F::Neto)) : -Wide(o.hundredths(F::Neto));
            [[fallthrough]];
        case RecapKind::KulturaPredao:
        case RecapKind::KulturaVP:
            ulaz += d;
            izlaz += p;
            stanje += Wide(d) - p;
            return;
        }
    }

    // The mean of measure i in hundredths, rounded once; 0 without complete intake weighings.
    int64_t mean(int i) const { return net == 0 ? 0 : int64_t(roundedQuotient(product[size_t(i)], net)); }
};

double real(Wide hundredths)
{
    return double(hundredths) / 100.0;
}

struct Row {
    uint32_t a = 0, b = 0;   // the codes of the row (b only for owner and partner)
    Figures f;
};

// The work files of the working folder: the recaps' and the drying service's ("TMP", five digits,
// ".DAT"). A build cleans all of them, so what one killed build left goes at the next build of any.
const QString kWorkFileNames = QStringLiteral("TMP\\d{5}\\.DAT");

} // namespace

const RecapTraits& recapTraits(RecapKind kind)
{
    for (const RecapTraits& t : kTraits)
        if (t.kind == kind) return t;
    return kTraits[0];
}

bool recapKindOf(const QString& procedure, RecapKind& kind)
{
    for (const RecapTraits& t : kTraits)
        if (procedure == QLatin1String(t.procedure)) {
            kind = t.kind;
            return true;
        }
    return false;
}

QString freshRecapName(const QString& folder, int digit)
{
    const QDir dir(folder);
    std::lock_guard<std::mutex> lock(g_namesMutex);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString name = QStringLiteral("TMP%1%2.DAT")
                                 .arg(digit)
                                 .arg(QRandomGenerator::global()->bounded(1, 10000), 4, 10, QLatin1Char('0'));
        const QString key = heldKey(folder, name);
        if (g_names.count(key) || QFile::exists(dir.filePath(name))) continue;
        g_names.insert(key);
        return name;
    }
    return QString();
}

void releaseRecapName(const QString& folder, const QString& name)
{
    if (name.isEmpty()) return;
    std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names.erase(heldKey(folder, name));
}

RecapResult buildRecap(const RecapRequest& request)
{
    RecapResult result;
    const RecapTraits& traits = recapTraits(request.kind);
    const Tables& t = tables();
    // On a worker nothing is shown: the table layer's messages come back in the result.
    MessageCapture capture;

    const QFileInfo folder(request.folder);
    if (request.file.isEmpty()) {
        result.error = QStringLiteral("%1: nema slobodnog imena za radnu tabelu").arg(request.folder);
        return result;
    }
    if (!folder.isDir() || !folder.isWritable()) {
        result.error = QStringLiteral("%1: u folder ne može da se piše").arg(request.folder);
        return result;
    }
    // What builds killed before their end left behind (never the tables of a live program).
    store::removeAbandonedWorkFiles(request.folder, kWorkFileNames);

    store::Session session(request.folder, &dictionary());
    store::Table& work = session.table(traits.rvp ? t.RVP : t.REK);
    work.setFileName(request.file);
    work.removeFile();
    auto fail = [&](store::Table& at, const QString& fallback) {
        result.ok = false;
        result.error = failureText(at.path(), capture, at.lastError(), fallback);
        session.closeAll();
        work.setFileName(request.file);
        work.removeFile();
        return result;
    };
    if (!work.open()) return fail(work, QStringLiteral("ne može da se napravi"));
    store::Table& odv = session.table(t.ODV);
    if (!odv.open()) return fail(odv, QStringLiteral("ne može da se otvori"));
    store::Table& kom = session.table(t.KOM);
    store::Table& kul = session.table(t.KUL);
    // Without the partners or crops file the names stay blank; the figures are what matters.
    if (traits.group == RecapGroup::Crop) kul.open();
    else kom.open();

    // 1. The chosen crop's (or owner's) weighings of the period, grouped in memory. The codes of
    // the rows: crops (the owner recap) or partners (every other). When another program commits
    // to the weighings meanwhile they are read again from the start: a weighing moved while they
    // were read would be counted twice or not at all.
    struct Read {
        CodeTable codes;
        GroupIndex index;
        std::vector<Row> rows;
    };
    std::unique_ptr<Read> read;
    const bool byCrop = traits.scan == RecapScan::Crop;
    const QByteArray chosen = store::foldText(request.code);
    const store::Status s = store::readOneMoment({&odv}, [&] {
        read = std::make_unique<Read>();
        CodeTable& codes = read->codes;
        GroupIndex& index = read->index;
        std::vector<Row>& rows = read->rows;
        result.read = 0;
        result.counted = 0;
        if (request.progress) {
            request.progress->total = odv.records();
            request.progress->done = 0;
        }
        // Positioned on the key at the chosen code (a crop from the period's first day) and read
        // forward to the first weighing of another code, compared as the key compares it. (A range
        // on the cursor would make every page's query search the code's weighings from their start.)
        store::Cursor c(odv, byCrop ? ODV_BySh_Kul : ODV_ByVlasnik);
        // A pass over a code's year: pages of a thousand rows (the last one may read past the code).
        c.setPageRows(1024);
        // Only what the grouping and Figures::add read.
        c.setProjection(store::Projection(odv.decl(), {"DATUM", "SH_KUL", "VLASNIK", "DOVEZAO", "DP", "DUGUJE", "POTRAZUJE", "NETO",
                                                       "TARA", "VLAGA", "LOM", "PRIMESE", "DEFEKT", "HEKTOLITAR", "SIROVIKUKURUZ",
                                                       "UKLOM", "UKDEFEKT", "UKPRIMESE", "UKHL", "UKVLAGA", "UKGSM",
                                                       "OBRACUNSKAKOLICINA", "UKSUSENJE", "NARASPLAGANJU"}));
        odv.clearBuffer();
        Odvage& key = store::rec<Odvage>(odv);
        if (byCrop) {
            key.SH_KUL = request.code;
            key.DATUM = request.od;
        } else {
            key.VLASNIK = request.code;
        }
        c.setFrom();
        // The spelling of the chosen code met last: the weighings of a code mostly spell it alike,
        // so it is folded once per spelling, not once per weighing.
        std::string same;
        bool met = false;
        // The thermometer counts in steps; the count is exact at the end.
        int64_t unreported = 0;
        auto report = [&] {
            if (request.progress) request.progress->done.fetch_add(unreported, std::memory_order_relaxed);
            unreported = 0;
        };
        auto id = [&codes](std::string_view code) { return codes.id(code).code; };
        const store::Status scanned = c.scan([&](const store::RawRow& row) {
            const std::string_view code = row.text(byCrop ? F::Kultura : F::Vlasnik);
            if (!met || code != same) {
                if (store::foldText(QString::fromUtf8(code.data(), qsizetype(code.size()))) != chosen) return false;
                same.assign(code);
                met = true;
            }
            const Weighing o{row};
            ++result.read;
            if (++unreported == 1024) report();
            if (o.datum() < request.od || o.datum() > request.doDatuma)
                return !byCrop;   // the crop's weighings end with the period's last day
            ++result.counted;
            uint32_t a = 0, b = 0;
            switch (traits.group) {
            case RecapGroup::Owner: a = id(row.text(F::Vlasnik)); break;
            case RecapGroup::Crop: a = id(row.text(F::Kultura)); break;
            case RecapGroup::Partner: a = id(row.text(F::Dovezao)); break;
            case RecapGroup::OwnerPartner:
                a = id(row.text(F::Vlasnik));
                b = id(row.text(F::Dovezao));
                break;
            }
            bool added = false;
            const size_t at = index.findOrAdd(uint64_t(a) << 32 | b, rows.size(), added);
            if (added) rows.push_back(Row{a, b, {}});
            rows[at].f.add(request.kind, o, request.doDatuma);
            return true;
        });
        report();
        return scanned == store::Status::NotFound ? store::Status::Ok : scanned;
    });
    if (s != store::Status::Ok) return fail(odv, QStringLiteral("čitanje odvaga je prekinuto"));
    CodeTable& codes = read->codes;
    const std::vector<Row>& rows = read->rows;

    // Every code's name read once from its file; a code without a row gets a blank name.
    if (traits.group == RecapGroup::Crop) {
        codes.readNames([&kul](const QString& code) {
            if (!kul.isOpen()) return QString();
            kul.clearBuffer();
            store::rec<Kulture>(kul).SH_KUL = code;
            return kul.get(KUL_BySh_Kul) == store::Status::Ok ? store::rec<Kulture>(kul).NAZIV : QString();
        });
    } else {
        codes.readNames([&kom](const QString& code) {
            if (!kom.isOpen()) return QString();
            kom.clearBuffer();
            store::rec<Komit>(kom).SH_KOM = code;
            return kom.get(KOM_BySh_Kom) == store::Status::Ok ? store::rec<Komit>(kom).NAZIV : QString();
        });
    }

    // 2. Every row written once, in one transaction.
    store::Transaction tx(work, session.options().openWaitMs);
    if (!tx.started()) return fail(work, QStringLiteral("tabela je zauzeta"));
    Wide weighted[kMeasures] = {}, intake = 0;
    if (request.written) {
        request.written->done = 0;
        request.written->total = static_cast<int64_t>(rows.size());
    }
    for (const Row& r : rows) {
        if (request.written) request.written->done.fetch_add(1, std::memory_order_relaxed);
        work.clearBuffer();
        const QString& first = codes.first(r.a);
        if (traits.rvp) {
            RVP& w = store::rec<RVP>(work);
            w.SH_KUL = request.code;
            w.NAZIVKULTURE = request.name;
            w.SH_KOM = first;
            w.NAZIV = codes.name(r.a);
            w.DOVEZAO = codes.first(r.b);
            w.NAZIVDOVEZAO = codes.name(r.b);
            w.ULAZ = real(r.f.ulaz);
            w.IZLAZ = real(r.f.izlaz);
            w.STANJE = real(r.f.stanje);
        } else {
            Rekap& w = store::rec<Rekap>(work);
            if (traits.group == RecapGroup::Crop) {
                w.SH_KOM = request.code;
                w.NAZIV = request.name;
                w.SH_KUL = first;
                w.NAZIVKULTURE = codes.name(r.a);
            } else {
                w.SH_KUL = request.code;
                w.NAZIVKULTURE = request.name;
                w.SH_KOM = first;
                w.NAZIV = codes.name(r.a);
            }
            w.ULAZ = real(r.f.ulaz);
            w.IZLAZ = real(r.f.izlaz);
            w.STANJE = real(r.f.stanje);
            if (request.kind != RecapKind::KulturaPredao && request.kind != RecapKind::PeriodSusenje)
                w.STANJEPRE = real(r.f.stanjePre);
            if (request.kind == RecapKind::DanSusenje || request.kind == RecapKind::PeriodSusenje) {
                const Figures& f = r.f;
                w.NETO = Decimal::fromUnits(int64_t(f.intakeNet), 2);
                w.SIROVIKUKURUZ = Decimal::fromInt(int64_t(f.sirovi));
                double* uk[6] = {&w.UKLOM, &w.UKDEFEKT, &w.UKPRIMESE, &w.UKHL, &w.UKVLAGA, &w.UKGSM};
                for (size_t i = 0; i < 6; ++i) *uk[i] = double(f.uk[i]);
                w.OBRACUNSKAKOLICINA = Decimal::fromUnits(int64_t(f.obracunska), 2);
                w.UKSUSENJE = double(f.ukSusenje);
                w.NARASPLAGANJU = Decimal::fromUnits(int64_t(f.naRaspolaganju), 2);
            }
            if (request.kind == RecapKind::KulturaVlasnici) {
                Decimal* m[kMeasures] = {&w.VLAGA, &w.LOM, &w.PRIMESE, &w.DEFEKT, &w.HEKTOLITAR};
                for (int i = 0; i < kMeasures; ++i) {
                    const int64_t mean = r.f.mean(i);
                    *m[i] = Decimal::fromUnits(mean, 2);
                    weighted[i] += r.f.ulaz * mean;
                }
                intake += r.f.ulaz;
            }
        }
        if (work.add(false) != store::Status::Ok) return fail(work, QStringLiteral("red ne može da se upiše"));
        ++result.rows;
    }
    if (!tx.commit()) return fail(work, QStringLiteral("upis nije završen"));
    if (intake != 0) {
        double* out[kMeasures] = {&result.means.vlaga, &result.means.lom, &result.means.primese, &result.means.defekt,
                                  &result.means.hektolitar};
        for (int i = 0; i < kMeasures; ++i) *out[i] = double(roundedQuotient(weighted[i], intake)) / 100.0;
    }
    session.closeAll();
    result.ok = true;
    return result;
}

} // namespace odv::stock
