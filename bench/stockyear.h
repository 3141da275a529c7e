#pragma once
// A year of a busy silo for the stock benchmarks: `rows` weighings spread over 365 days from
// kFirstDay, six crops, 400 owners who mostly deliver themselves and 30 carriers, eight locations,
// a few rejected loads and unfinished weighings among them, and the 430 partners they name.

#include <QRandomGenerator>
#include <unistd.h>
#include <QString>
#include <cstdint>

#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/datetime.h"

namespace odv::bench {

inline constexpr DayNumber kFirstDay = 81000;

// The six crops the weighings are of.
inline constexpr const char* kCrops[] = {"PSE", "KUK", "SOJA", "SUNC", "JECAM", "KUKS"};

inline void fillWeighing(Odvage& o, int64_t i, int64_t rows, QRandomGenerator& rng)
{
    o.DATUM = kFirstDay + static_cast<int32_t>(i * 365 / rows);
    o.SH_KUL = QString::fromLatin1(kCrops[rng.bounded(6)]);
    o.NALOG = rng.bounded(50) == 0 ? QStringLiteral("1") : QStringLiteral("N%1").arg(rng.bounded(50));
    o.DP = rng.bounded(3) ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz");
    o.VLASNIK = QStringLiteral("K%1").arg(rng.bounded(400));
    // Most owners bring their own grain; the rest comes with one of 30 carriers.
    o.DOVEZAO = rng.bounded(10) < 7 ? o.VLASNIK : QStringLiteral("K%1").arg(400 + rng.bounded(30));
    o.BRUTO = Decimal::fromUnits(rng.bounded(1000000, 4500000), 2);
    o.TARA = rng.bounded(100) == 0 ? Decimal() : Decimal::fromUnits(rng.bounded(800000, 1000000), 2);
    o.NETO = o.BRUTO - o.TARA;
    o.VLAGA = Decimal::fromUnits(rng.bounded(1000, 2500), 2);
    o.PRIMESE = Decimal::fromUnits(rng.bounded(0, 400), 2);
    o.LOM = Decimal::fromUnits(rng.bounded(0, 300), 2);
    o.HEKTOLITAR = rng.bounded(2) ? Decimal::fromUnits(rng.bounded(7000, 8200), 2) : Decimal();
    (o.DP == QLatin1String("Ulaz") ? o.DUGUJE : o.POTRAZUJE) = o.NETO;
    o.SH_LOK = QStringLiteral("L%1").arg(rng.bounded(8));
    o.STATUS = rng.bounded(200) == 0 ? 1 : 0;
}

// The crops, named "Kultura <code>", priced 20.50 up.
inline void fillCrops(store::Session& s)
{
    store::Table& kul = s.table(tables().KUL);
    kul.open();
    for (int i = 0; i < 6; ++i) {
        kul.clearBuffer();
        store::rec<Kulture>(kul).SH_KUL = QString::fromLatin1(kCrops[i]);
        store::rec<Kulture>(kul).NAZIV = QStringLiteral("Kultura %1").arg(QString::fromLatin1(kCrops[i]));
        store::rec<Kulture>(kul).CENA = 20.5 + i;
        if (kul.add(false) != store::Status::Ok) qFatal("could not add a crop");
    }
}

// The 430 partners the weighings name ("K0".."K429"), with `place` as their town.
inline void fillPartners(store::Session& s, const QString& place = QString())
{
    store::Table& kom = s.table(tables().KOM);
    kom.open();
    store::Transaction tx(kom);
    for (int k = 0; k < 430; ++k) {
        kom.clearBuffer();
        store::rec<Komit>(kom).SH_KOM = QStringLiteral("K%1").arg(k);
        store::rec<Komit>(kom).NAZIV = QStringLiteral("Komitent %1 d.o.o.").arg(k);
        store::rec<Komit>(kom).MESTO = place;
        kom.add(false);
    }
    tx.commit();
}

// Writes the partners and the weighings into `folder`; the weighings file's path.
inline QString fillStockYear(const QString& folder, int64_t rows)
{
    store::Session s(folder, &dictionary());
    fillPartners(s);
    store::Table& odv = s.table(tables().ODV);
    odv.open();
    QRandomGenerator rng(42);
    store::Transaction tx(odv);
    for (int64_t i = 0; i < rows; ++i) {
        odv.clearBuffer();
        fillWeighing(store::rec<Odvage>(odv), i, rows, rng);
        odv.addNumbered();
    }
    tx.commit();
    const QString path = odv.path();
    s.closeAll();
    // The year is on disk before anything is timed: its write-back is not charged to whichever
    // benchmark runs first.
    ::sync();
    return path;
}

} // namespace odv::bench
