// odv-demo-data <folder> [last day]: fills a working folder with the master data of a small silo,
// so the demo has something to show: crops with their base quality values and prices, the default
// and standard calculation kinds per crop with the drying kinds of raw maize, partners (owners and
// delivering partners), storage locations, orders, the drying table and raw-maize price list by
// moisture band, the weighings of the weeks up to the last day (today when none is given, as
// YYYY-MM-DD), and the company lines in ZERAR.INI. Rows that are already there are left alone, so
// running it again changes nothing; the same last day gives the same folder.

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "core/frame/startupwork.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "weighing/jusneto.h"

using namespace odv;

namespace {

int g_added = 0;
int g_failed = 0;
// The last day of the demo's season: today, or the day given on the command line.
QDate g_today;

// Adds the row unless a row with its primary key is there already.
template <class R>
void addOnce(store::Session& s, const store::TableDeclPtr& decl, int primaryKey, const R& row)
{
    store::Table& t = s.table(decl);
    if (!t.open()) {
        ++g_failed;
        return;
    }
    rec<R>(t) = row;
    if (t.get(primaryKey) != store::Status::Ok) {
        rec<R>(t) = row;
        if (t.add() == store::Status::Ok) ++g_added;
        else ++g_failed;
    }
    t.close();
}

Decimal dec(const char* text)
{
    return Decimal::parse(QString::fromLatin1(text)).value_or(Decimal());
}

struct Crop {
    const char* code;
    const char* name;
    const char* moisture;
    const char* impurities;
    const char* broken;
    const char* defects;
    const char* hectolitre;
    double price;  // dinars per kilogram
};

void seedCrops(store::Session& s)
{
    static const Crop crops[] = {
        {"PSE", "Pšenica", "13.00", "2.00", "0.00", "2.00", "76.00", 24.50},
        {"KUK", "Kukuruz", "14.00", "2.00", "3.00", "2.00", "0.00", 21.80},
        {"SOJ", "Soja", "13.00", "2.00", "0.00", "0.00", "0.00", 52.00},
        {"SUN", "Suncokret", "11.00", "2.00", "0.00", "0.00", "0.00", 48.00},
        {"JEC", "Ječam", "13.00", "2.00", "0.00", "2.00", "62.00", 22.00},
        {"ULJ", "Uljana repica", "9.00", "2.00", "0.00", "0.00", "0.00", 55.00},
    };
    for (const Crop& c : crops) {
        Kulture k;
        k.SH_KUL = QString::fromUtf8(c.code);
        k.NAZIV = QString::fromUtf8(c.name);
        k.VLAGA = dec(c.moisture);
        k.PRIMESE = dec(c.impurities);
        k.LOM = dec(c.broken);
        k.DEFEKT = dec(c.defects);
        k.GSM = dec("0.00");
        k.HEKTOLITAR = dec(c.hectolitre);
        k.CENA = c.price;
        addOnce(s, tables().KUL, KUL_BySh_Kul, k);

        // Kind 0: the crop's default, every step off and no name.
        Vrste v0;
        v0.SH_KUL = k.SH_KUL;
        v0.BROJ_OBR = 0;
        for (QString* sw : {&v0.OBR_VLAGE, &v0.OBR_PRIMESE, &v0.OBR_LOM, &v0.OBR_DEFEKT, &v0.OBR_HEKTO, &v0.OBR_GSM, &v0.OBR_MANIP})
            *sw = QStringLiteral("Ne");
        addOnce(s, tables().VRS, VRS_Po_kulturi, v0);

        // Kind 1: the standard-quality reduction on moisture and impurities.
        Vrste v1 = v0;
        v1.BROJ_OBR = 1;
        v1.NAZIV = QStringLiteral("Svođenje na standardni kvalitet");
        v1.OBR_VLAGE = QStringLiteral("Da");
        v1.GG_VLAGE = k.VLAGA;
        v1.OBR_PRIMESE = QStringLiteral("Da");
        v1.GG_PRIMESE = k.PRIMESE;
        if (!k.HEKTOLITAR.isZero()) {
            v1.OBR_HEKTO = QStringLiteral("Da");
            v1.GG_HEKTO = k.HEKTOLITAR;
        }
        addOnce(s, tables().VRS, VRS_Po_kulturi, v1);
    }
    // Raw maize taken in for drying.
    Vrste drying;
    drying.SH_KUL = QStringLiteral("KUK");
    drying.BROJ_OBR = 2;
    drying.NAZIV = QStringLiteral("Sirovi kukuruz za sušenje");
    drying.OBR_VLAGE = QStringLiteral("Da");
    drying.GG_VLAGE = dec("97.00");
    for (QString* sw : {&drying.OBR_PRIMESE, &drying.OBR_LOM, &drying.OBR_DEFEKT, &drying.OBR_HEKTO, &drying.OBR_GSM, &drying.OBR_MANIP})
        *sw = QStringLiteral("Ne");
    addOnce(s, tables().VRS, VRS_Po_kulturi, drying);
}

// Further calculation kinds: bonuses for better-than-standard grain and the raw-maize kinds of
// the drying rules. A moisture limit below the crop's base caps the moisture bonus there; 97,
// 98 and 99 select the drying rules (paid in kind, the drying coefficient, the moisture shrink).
void seedMoreKinds(store::Session& s)
{
    struct Kind {
        const char* crop;
        int16_t number;
        const char* name;
        const char* switches;  // "Da"/"Ne" per letter: moisture, impurities, broken, defects, hectolitre, GSM, handling
        const char* moisture;
        const char* impurities;
        const char* broken;
        const char* defects;
        const char* hectolitre;
    };
    static const Kind kinds[] = {
        {"PSE", 2, "JUS sa bonifikacijom", "DDNDDNN", "12.00", "1.00", "0.00", "0.00", "80.00"},
        {"PSE", 3, "Merkantilna pšenica, bez hektolitra", "DDNDNNN", "0.00", "0.00", "0.00", "0.00", "0.00"},
        {"JEC", 2, "JUS sa bonifikacijom", "DDNDDNN", "12.00", "1.00", "0.00", "0.00", "66.00"},
        {"KUK", 3, "Usluga sušenja (koeficijent)", "DNNNNDD", "98.00", "0.00", "0.00", "0.00", "0.00"},
        {"KUK", 4, "Otkup sirovog kukuruza (kalo)", "DDNNNDD", "99.00", "0.00", "0.00", "0.00", "0.00"},
        {"KUK", 5, "Suvi kukuruz, lom i defekt", "DDDDNNN", "0.00", "0.00", "0.00", "0.00", "0.00"},
        {"SOJ", 2, "Soja sa bonusom za primese", "DDNNNNN", "0.00", "1.00", "0.00", "0.00", "0.00"},
        {"SUN", 2, "Suncokret sa bonusom", "DDNNNNN", "9.00", "1.00", "0.00", "0.00", "0.00"},
        {"ULJ", 2, "Uljana repica, vlaga i primese", "DDNNNNN", "0.00", "0.00", "0.00", "0.00", "0.00"},
    };
    for (const Kind& k : kinds) {
        Vrste v;
        v.SH_KUL = QString::fromUtf8(k.crop);
        v.BROJ_OBR = k.number;
        v.NAZIV = QString::fromUtf8(k.name);
        QString* switches[] = {&v.OBR_VLAGE, &v.OBR_PRIMESE, &v.OBR_LOM, &v.OBR_DEFEKT, &v.OBR_HEKTO, &v.OBR_GSM, &v.OBR_MANIP};
        for (int i = 0; i < 7; ++i) *switches[i] = k.switches[i] == 'D' ? QStringLiteral("Da") : QStringLiteral("Ne");
        v.GG_VLAGE = dec(k.moisture);
        v.GG_PRIMESE = dec(k.impurities);
        v.GG_LOMA = dec(k.broken);
        v.GG_DEFEKTA = dec(k.defects);
        v.GG_HEKTO = dec(k.hectolitre);
        addOnce(s, tables().VRS, VRS_Po_kulturi, v);
    }
}

// Owners and delivering partners: family farms with their holding number (BPG), tax decision and
// earmarked account, two farms of one name, and a few firms, so the partner lists have something
// to filter and page through.
void seedPartners(store::Session& s)
{
    struct Partner {
        const char* code;
        const char* name;
        const char* address;
        const char* place;
        const char* pib;
        const char* bpr;
        const char* racun;
    };
    static const Partner partners[] = {
        {"00001", "Đorđević Miloš PG", "Šumadijska 14", "Čenej", "101234561", "", ""},
        {"00002", "Petrović Živko PG", "Vojvođanska 3", "Žabalj", "101234578", "", ""},
        {"00003", "Ćirić Ljiljana PG", "Njegoševa 22", "Bačko Gradište", "101234585", "", ""},
        {"00004", "Šarac Nenad PG", "Železnička 7", "Kać", "101234592", "", ""},
        {"00005", "Čolić Dragan PG", "Dožića 11", "Đurđevo", "101234607", "", ""},
        {"00006", "ZZ Žitni klas", "Zadružna 1", "Šajkaš", "102345671", "", ""},
        {"00007", "Mlin Bačka d.o.o.", "Industrijska 5", "Bečej", "103456782", "", ""},
        {"00008", "Prevoz Kovačević", "Kružni put 18", "Titel", "104567893", "", ""},
        {"00009", "Jovanović Dragan PG", "Svetozara Miletića 9", "Čenej", "708123004512", "462-14/2021", "160-0000004512-33"},
        {"00010", "Kovač Mirko PG", "Petefi Šandora 41", "Temerin", "708123011207", "462-27/2021", "160-0000011207-86"},
        {"00011", "Kovač Mirko PG", "Novosadska 102", "Rumenka", "708123015553", "", "205-0000015553-12"},
        {"00012", "Stojanović Vesna PG", "Dunavska 6", "Kovilj", "708123020016", "462-31/2022", "160-0000020016-48"},
        {"00013", "Nikolić Branislav PG", "Lenjinova 15", "Gospođinci", "708123024480", "", "310-0000024480-71"},
        {"00014", "Radovanović Đorđe PG", "Ive Lole Ribara 2", "Budisava", "708123028835", "462-05/2023", "160-0000028835-09"},
        {"00015", "Marković Slobodanka PG", "Mokrinska 27", "Sirig", "708123033318", "", ""},
        {"00016", "ZZ Novi Kovačevac", "Zadružni trg 3", "Kovačica", "102987654", "", "355-0001234567-90"},
        {"00017", "Agrar Šajkaška d.o.o.", "Industrijska zona bb", "Žabalj", "106543219", "", "265-0000076543-21"},
        {"00018", "Žitopromet Vojvodina a.d.", "Bulevar oslobođenja 88", "Novi Sad", "100723456", "", "160-0000098765-43"},
        {"00019", "Uljara Bečej d.o.o.", "Kanalska 14", "Bečej", "101876543", "", "170-0030012345-67"},
        {"00020", "Prevoz Lukić", "Kružni put 4", "Titel", "107654321", "", "205-0000055500-11"},
    };
    for (const Partner& p : partners) {
        Komit k;
        k.SH_KOM = QString::fromUtf8(p.code);
        k.NAZIV = QString::fromUtf8(p.name);
        k.ADRESA = QString::fromUtf8(p.address);
        k.MESTO = QString::fromUtf8(p.place);
        k.PIB = QString::fromUtf8(p.pib);
        k.BPR = QString::fromUtf8(p.bpr);
        k.RACUN = QString::fromUtf8(p.racun);
        addOnce(s, tables().KOM, KOM_BySh_Kom, k);
    }
}

void seedLocations(store::Session& s)
{
    static const char* const locations[][2] = {
        {"S1", "Silos ćelija 1"},
        {"S2", "Silos ćelija 2"},
        {"S3", "Silos ćelija 3"},
        {"PS", "Podno skladište"},
        {"SUS", "Sušara"},
    };
    for (const auto& l : locations) {
        Lokacija r;
        r.SH_LOK = QString::fromUtf8(l[0]);
        r.NAZIVLOK = QString::fromUtf8(l[1]);
        addOnce(s, tables().LOK, LOK_Po_Sh_Lok, r);
    }
}

// Orders of the working year ("YY-NN"), dated in the weeks before today and never before the
// year began, so they fall in the reporting period.
void seedOrders(store::Session& s)
{
    const QDate today = g_today;
    struct Order {
        int number;
        int daysAgo;
        const char* opis;
    };
    static const Order orders[] = {
        {1, 90, "Početno stanje"},
        {2, 60, "Žetva pšenice"},
        {3, 45, "Otkup ječma"},
        {4, 30, "Žetva kukuruza"},
        {5, 14, "Otkup suncokreta"},
        {6, 3, "Isporuka Mlin Bačka"},
    };
    for (const Order& o : orders) {
        QDate d = today.addDays(-o.daysAgo);
        if (d.year() != today.year()) d = QDate(today.year(), 1, 1);
        Nalozi n;
        n.NALOG = QStringLiteral("%1-%2").arg(today.year() % 100, 2, 10, QLatin1Char('0')).arg(o.number, 2, 10, QLatin1Char('0'));
        n.DATUM = dayNumber(d);
        n.OPIS = QString::fromUtf8(o.opis);
        addOnce(s, tables().NAL, NAL_ByNalog, n);
    }
}

// The drying table and the raw-maize price list: a first band for maize dry enough to store as it
// comes (up to the 14 % of dry maize: nothing lost, no drying charged), then one band per percent
// of moisture up to 32 %, the wettest maize a silo takes in. The moisture factor is what remains
// of the raw quantity once dried down to 14 %, the drying coefficient adds a point for the
// handling of each band to the water lost, and the drying cost and the price follow the moisture.
// Every moisture the demo's raw maize brings lies in a band, as the weighing form requires. The
// drying table is read when the program starts.
void seedDrying(store::Session& s)
{
    SUSENJE dry;
    dry.ODVLAGE = 0.0;
    dry.DOVLAGE = 14.0;
    dry.KVLAGE = 1.0;
    dry.KOEF = 0.0;
    dry.KSUSENJA = 0.0;
    addOnce(s, tables().SUS, SUS_Po_Vlagi, dry);
    KCenov dryPrice;
    dryPrice.ODVLAGE = dry.ODVLAGE;
    dryPrice.DOVLAGE = dry.DOVLAGE;
    dryPrice.CENA = 24.5;
    addOnce(s, tables().KCE, KCE_Po_Vlagi, dryPrice);
    for (int band = 0; band < 18; ++band) {
        const double from = 14.01 + band;
        const double to = 15.0 + band;
        SUSENJE r;
        r.ODVLAGE = from;
        r.DOVLAGE = to;
        r.KVLAGE = std::round((100.0 - to) / 86.0 * 10000.0) / 10000.0;
        r.KOEF = std::round((1.0 - r.KVLAGE + 0.01) * 10000.0) / 10000.0;
        r.KSUSENJA = 1.5 + 0.25 * band;
        addOnce(s, tables().SUS, SUS_Po_Vlagi, r);

        KCenov c;
        c.ODVLAGE = from;
        c.DOVLAGE = to;
        c.CENA = 24.0 - 0.5 * band;
        addOnce(s, tables().KCE, KCE_Po_Vlagi, c);
    }
}

// The weighings of the last weeks of a busy season: intake of every crop from the farmers and
// firms that store grain here, raw maize of the three drying kinds at moistures across the drying
// table (dry maize and the wettest included), wet wheat and barley, outbound loads of every crop
// out of an owner's stock to the mill and the oil mill, a few loads turned away, a few without a
// storage location, and the last trucks still on the yard with their first weight only. About 400
// weighings whatever the last day: the 400 trucks are shared out over the days of the season, so
// when few days of the year have passed there are more trucks a day. Each
// complete weighing gets its standard-quality net and drying amounts from the same computation as
// the weighing form, with the drying table as the program reads it when it starts. Made once, into
// an empty table, from a fixed seed.
void seedWeighings(store::Session& s)
{
    store::Table& odv = s.table(tables().ODV);
    store::Table& kul = s.table(tables().KUL);
    store::Table& vrs = s.table(tables().VRS);
    if (!odv.open() || !kul.open() || !vrs.open()) {
        ++g_failed;
        return;
    }
    store::Cursor any(odv, ODV_ByBroj);
    any.setStart();
    if (any.next() == store::Status::Ok) return;  // the demo has its weighings already

    Globals bands;
    frame::loadDryingCache(s, bands);

    struct Load {
        const char* crop;
        int16_t kind;
        const char* order;      // the order's number in the year
        double moisture;        // around the crop's base
        int kg;                 // a typical net
    };
    // Intakes; the raw maize of the three drying kinds (2, 3 and 4) comes in at moistures of
    // its own, below.
    static const Load loads[] = {
        {"PSE", 1, "02", 13.0, 24000}, {"PSE", 2, "02", 12.5, 26000}, {"JEC", 1, "03", 13.5, 22000},
        {"JEC", 2, "03", 13.0, 21000}, {"KUK", 1, "04", 15.0, 28000}, {"KUK", 5, "04", 14.0, 27000},
        {"KUK", 2, "04", 0, 26000},    {"KUK", 3, "04", 0, 27000},    {"KUK", 4, "04", 0, 25000},
        {"SUN", 2, "05", 10.0, 18000}, {"SOJ", 1, "01", 13.5, 21000}, {"ULJ", 2, "01", 9.5, 17000},
    };
    // Outbound loads, one crop after another: grain to the mill, oilseeds to the oil mill.
    static const Load outLoads[] = {
        {"PSE", 0, "06", 0, 25000}, {"KUK", 0, "06", 0, 27000}, {"JEC", 0, "06", 0, 22000},
        {"SUN", 0, "06", 0, 20000}, {"SOJ", 0, "06", 0, 21000}, {"ULJ", 0, "06", 0, 19000},
    };
    // Moistures of raw maize: dry maize of the table's first band, every band of the wet maize,
    // the bounds of bands, and the wettest bands.
    static const double rawMoistures[] = {
        12.80, 14.01, 14.70, 15.00, 15.40, 16.30, 17.00, 17.80, 18.50, 19.60, 20.90, 21.40, 22.75,
        13.60, 23.10, 24.60, 25.30, 26.80, 27.50, 28.20, 29.40, 30.00, 30.60, 31.80,
    };
    // Wheat and barley harvested wet, across the moisture bands of the drying-charge statement.
    static const double wetMoistures[] = {15.10, 15.60, 16.00, 16.40, 17.30, 18.20, 19.10, 20.00, 20.60, 21.40};
    static const char* const vehicles[] = {"NS-214-KA", "NS-087-TD", "ZR-112-BB", "BČ-045-AC", "NS-331-ŽP", "TT-019-MM"};
    static const char* const drivers[] = {"Petar Ilić", "Dragan Čolić", "Mirko Kovač", "Zoran Đukić", "Stevan Lukić", "Milan Šarić"};
    static const char* const locations[] = {"S1", "S2", "S3", "PS"};
    // Who stores grain here: the farms and the firms among the partners, not the mill, the oil
    // mill or the carriers (they buy or bring).
    static const char* const owners[] = {"00001", "00002", "00003", "00004", "00005", "00006", "00009", "00010",
                                         "00011", "00012", "00013", "00014", "00015", "00016", "00017", "00018"};
    const QString firstOwner = QStringLiteral("00001");
    const QString mill = QStringLiteral("00007"), oilMill = QStringLiteral("00019");
    const QString carriers[] = {QStringLiteral("00008"), QStringLiteral("00020")};

    // What each owner has in store, per crop and location, in whole kilograms: a day's trucks
    // come in the order of their times, and an outbound load leaves an owner's stock only from
    // what was taken in before it (on an earlier day, or earlier that day), so no stock goes below
    // 0 at any moment, and a season of a single day has outbound loads too.
    using Stock = std::map<QString, std::map<QString, std::map<QString, int64_t>>>;  // crop, owner, location
    Stock stored;

    QRandomGenerator rng(20261);
    const QDate lastDay = g_today;
    const QString year = QStringLiteral("%1").arg(lastDay.year() % 100, 2, 10, QLatin1Char('0'));
    // The days of the season: six weeks, or as many as the year has had.
    const int days = std::min(41, lastDay.dayOfYear());
    // The 400 trucks shared out over the days, each day's share drawn between 0.6 and 1.4 of the
    // mean: busier and quieter days, and the same total whether the season has one day or 41.
    constexpr int kTrucks = 400;
    std::vector<double> share(size_t(days), 0.0);
    double shares = 0;
    for (double& d : share) {
        d = 0.6 + rng.bounded(801) / 1000.0;
        shares += d;
    }
    std::vector<int> trucksOf(size_t(days), 0);   // by `day`, 0 being the last day
    double before = 0;
    for (int day = days - 1; day >= 0; --day) {
        const double upTo = before + share[size_t(day)];
        trucksOf[size_t(day)] = qRound(kTrucks * upTo / shares) - qRound(kTrucks * before / shares);
        before = upTo;
    }
    int added = 0;
    int outbound = 0;       // outbound loads so far, for the crop of the next
    int raw[3] = {0, 7, 15};  // per drying kind, where in rawMoistures its next load is
    int wet = 0;
    // One transaction for the lot: numbered here, 1 upwards, since the table was empty.
    store::Transaction tx(odv);
    if (!tx.started()) {
        ++g_failed;
        return;
    }
    for (int day = days - 1; day >= 0; --day) {
        const QDate date = lastDay.addDays(-day);
        const int trucks = trucksOf[size_t(day)];
        // The day's times, from 7 o'clock on, in the order the trucks come.
        std::vector<int> times(static_cast<size_t>(trucks));
        for (int& t : times) t = int(rng.bounded(11 * 3600));
        std::sort(times.begin(), times.end());
        for (int i = 0; i < trucks; ++i) {
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            // The first owner brings the first truck of every day, every crop in turn, so each of
            // its cards has rows; today it brings raw maize of the three drying kinds, so the
            // day's drying recap has them.
            const bool first = i == 0 || (day == 0 && i < 3);
            const int tare = 11000 + int(rng.bounded(4000));
            bool out = !first && rng.bounded(10) == 0;
            const Load* l = nullptr;
            int net = 0;
            QString outOwner, outLocation;
            if (out) {
                // The next crop in turn that some owner has enough of in one location; none: the
                // truck brings grain instead.
                out = false;
                const int drawn = int(rng.bounded(8000));
                for (size_t k = 0; k < std::size(outLoads) && !out; ++k) {
                    const Load* candidate = &outLoads[(outbound + k) % std::size(outLoads)];
                    const int kg = candidate->kg - 4000 + drawn;
                    int64_t most = 0;
                    for (const auto& [owner, byLocation] : stored[QString::fromLatin1(candidate->crop)])
                        for (const auto& [location, have] : byLocation)
                            if (!location.isEmpty() && have >= kg && have > most) {
                                most = have;
                                outOwner = owner;
                                outLocation = location;
                            }
                    if (most > 0) {
                        out = true;
                        l = candidate;
                        net = kg;
                        outbound += int(k) + 1;
                    }
                }
            }
            if (!out) {
                if (day == 0 && first) l = &loads[6 + i];
                else if (first) l = &loads[day % int(std::size(loads))];
                else l = &loads[rng.bounded(int(std::size(loads)))];
            }
            const std::string_view crop(l->crop);
            if (!out) net = l->kg - 4000 + int(rng.bounded(8000));
            o.DATUM = dayNumber(date);
            o.VREME = timeOfDay(QTime(7, 0).addSecs(times[size_t(i)]));
            o.SH_KUL = QString::fromUtf8(l->crop);
            o.BROJ_OBR = l->kind;
            o.NALOG = year + QLatin1Char('-') + QString::fromLatin1(l->order);
            o.DP = out ? QStringLiteral("Izlaz") : QStringLiteral("Ulaz");
            if (out) {
                // The load leaves its owner's stock for the buyer, who is the partner.
                o.VLASNIK = outOwner;
                o.DOVEZAO = crop == "PSE" || crop == "KUK" || crop == "JEC" ? mill : oilMill;
            } else {
                o.VLASNIK = first ? firstOwner : QString::fromLatin1(owners[rng.bounded(int(std::size(owners)))]);
                // Most owners bring their own grain; every fourth intake of a day comes with a
                // carrier, so the recaps per delivering partner and per owner and partner have pairs.
                o.DOVEZAO = i % 4 == 3 ? carriers[(i / 4) % 2] : o.VLASNIK;
            }
            // A few intakes of the first days carry no storage location, so the stock of a blank
            // location has rows; the dictionary's location check would refuse them, so they are
            // added without the field checks.
            const QString location = QString::fromUtf8(locations[rng.bounded(4)]);
            const bool noLocation = !out && i == 1 && day >= days - 11 && day % 3 == 0;
            if (out) o.SH_LOK = outLocation;
            else if (!noLocation) o.SH_LOK = location;
            o.VOZILO = QString::fromUtf8(vehicles[rng.bounded(6)]);
            o.VOZAC = QString::fromUtf8(drivers[rng.bounded(6)]);
            const bool lastTrucks = day == 0 && i >= trucks - 2;
            const bool rejected = !out && !first && rng.bounded(40) == 0;
            if (rejected) {
                o.STATUS = 1;
                o.KOMENTAR = QStringLiteral("Previsoka vlaga, vraćeno");
                o.OPIS = o.KOMENTAR.left(20);
            }
            if (out) {
                o.TARA = Decimal::fromInt(tare);
                if (!lastTrucks) o.BRUTO = Decimal::fromInt(tare + net);
                // A truck still on the yard is loading the owner's grain already.
                stored[o.SH_KUL][o.VLASNIK][o.SH_LOK] -= net;
            } else {
                o.BRUTO = Decimal::fromInt(tare + net);
                if (!lastTrucks && !rejected) o.TARA = Decimal::fromInt(tare);
                const bool drying = crop == "KUK" && l->kind >= 2 && l->kind <= 4;
                double moisture = l->moisture - 1.5 + rng.bounded(300) / 100.0;
                if (drying && day == 0 && first) {
                    moisture = 17.40 + 3.1 * i;  // so the day's recap has every figure
                } else if (drying) {
                    int& at = raw[l->kind - 2];
                    moisture = rawMoistures[at++ % int(std::size(rawMoistures))];
                } else if ((crop == "PSE" || crop == "JEC") && (first || rng.bounded(4) == 0)) {
                    moisture = wetMoistures[wet++ % int(std::size(wetMoistures))];
                }
                o.VLAGA = Decimal::fromDouble(moisture, 2);
                o.PRIMESE = Decimal::fromDouble(0.5 + rng.bounded(300) / 100.0, 2);
                if (crop == "PSE" || crop == "JEC")
                    o.HEKTOLITAR = Decimal::fromDouble((crop == "PSE" ? 74.0 : 60.0) + rng.bounded(600) / 100.0, 2);
            }
            if (!o.BRUTO.isZero() && !o.TARA.isZero()) {
                o.NETO = o.BRUTO - o.TARA;
                rec<Kulture>(kul).SH_KUL = o.SH_KUL;
                if (kul.get(KUL_BySh_Kul) != store::Status::Ok) kul.clearBuffer();
                rec<Vrste>(vrs).SH_KUL = o.SH_KUL;
                rec<Vrste>(vrs).BROJ_OBR = o.BROJ_OBR;
                if (vrs.get(VRS_Po_kulturi) != store::Status::Ok) vrs.clearBuffer();
                ObracunJusNeto(o, rec<Kulture>(kul), rec<Vrste>(vrs), bands.SuvQueue);
                o.PLACENO = day > 20 && rng.bounded(3) == 0 ? 1 : 0;
                if (!out) stored[o.SH_KUL][o.VLASNIK][o.SH_LOK] += o.DUGUJE.toInt64Rounded();
            }
            o.BROJ = added + 1;
            if (odv.add(!noLocation) == store::Status::Ok) ++added;
            else ++g_failed;
        }
    }
    // A few order items booked without weighing (the stock counts them, the weighing lists do
    // not), so the stock windows and their drill-downs show the difference.
    for (int i = 0; i < 3; ++i) {
        const QDate date = lastDay.addDays(-5 * (i + 1));
        if (date.year() != lastDay.year()) continue;
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        o.DATUM = dayNumber(date);
        o.VREME = timeOfDay(QTime(12, 0));
        o.SH_KUL = QStringLiteral("KUK");
        o.NALOG = year + QStringLiteral("-04");
        o.DP = QStringLiteral("Ulaz");
        o.VLASNIK = QStringLiteral("%1").arg(3 + i, 5, 10, QLatin1Char('0'));
        o.DOVEZAO = o.VLASNIK;
        o.SH_LOK = QStringLiteral("S2");
        o.STATUS = 2;
        o.NETO = Decimal::fromInt(5000 * (i + 1));
        o.JUSNETO = o.NETO;
        o.DUGUJE = o.NETO;
        o.OPIS = QStringLiteral("knjiženo po nalogu");
        o.BROJ = added + 1;
        if (odv.add() == store::Status::Ok) ++added;
        else ++g_failed;
    }
    if (tx.commit()) g_added += added;
    else ++g_failed;
}

void writeCompanyLines(const QString& folder)
{
    IniFile ini(startup::zerarIniPath(folder));
    const QString section = QStringLiteral("Firma");
    // The standard-quality reduction is on: the weighing form offers the calculation kinds and the
    // copies dialog its choice.
    if (!ini.contains(QStringLiteral("svedijus"), QStringLiteral("svedijus"))) {
        ini.setValue(QStringLiteral("svedijus"), QStringLiteral("svedijus"), QStringLiteral("Da"));
        ini.save();
    }
    if (ini.contains(section, QStringLiteral("NAZIVFIRME"))) return;
    ini.setValue(section, QStringLiteral("NAZIVFIRME"), QStringLiteral("Silos Ravnica d.o.o."));
    ini.setValue(section, QStringLiteral("ADRESA"), QStringLiteral("Žitna 12"));
    ini.setValue(section, QStringLiteral("MESTO"), QStringLiteral("Čenej"));
    ini.save();
}

// Messages of the table layer go to standard error.
class StderrSink : public MessageSink {
public:
    void show(const ShownMessage& m) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(m.title), qPrintable(m.text));
    }
    QCoro::Task<Answer> ask(ShownMessage m) override
    {
        show(m);
        co_return Answer::No;
    }
};

} // namespace

namespace demo {
void writeLogo(const QString& folder);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The season ends today unless a day is given, so that the same folder can be made again.
    g_today = args.size() == 3 ? QDate::fromString(args[2], Qt::ISODate) : QDate::currentDate();
    if (args.size() < 2 || args.size() > 3 || !g_today.isValid()) {
        std::fprintf(stderr, "usage: odv-demo-data <working folder> [last day, YYYY-MM-DD]\n");
        return 2;
    }
    const QString folder = QDir(args[1]).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    ErrorManager::instance().setSink(std::make_shared<StderrSink>());

    store::Session session(folder, &dictionary());
    PripremiTabele(session);
    seedCrops(session);
    seedMoreKinds(session);
    seedPartners(session);
    seedLocations(session);
    seedOrders(session);
    seedDrying(session);
    seedWeighings(session);
    writeCompanyLines(folder);
    demo::writeLogo(folder);
    session.closeAll();

    std::printf("%s: %d rows added\n", qPrintable(folder), g_added);
    return g_failed == 0 ? 0 : 1;
}
