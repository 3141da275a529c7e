#pragma once
// A small working folder for the recaps: two crops, five partners and eight weighings around a
// period of 31 days. The owner K1 is also written "k1 " and the crop PSE also "pse": one code
// each, as the keys compare them. Two weighings lie just outside the period.
//
//  no  day     crop  owner  partner  dir    net     jus    moisture  note
//  1   od      PSE   K1     D1       Ulaz   10000   9800   14        complete
//  2   do      PSE   K1     D2       Ulaz   30000   30000  16        complete, on the last day
//  3   od+3    PSE   "k1 "  "d1"     Izlaz  4000    4000
//  4   od+1    PSE   K2     D1       Ulaz   1000    1000   12        rejected load (status 1)
//  5   od-1    PSE   K1     D1       Ulaz   500     500              before the period
//  6   do+1    PSE   K1     D1       Ulaz   700     700              after the period
//  7   od+2    "pse" K3     D2       Ulaz   2000    0                tare 0: unfinished
//  8   od+4    KUK   K1     D1       Ulaz   5000    5000   13

#include <QString>
#include <QtTest>

#include "core/tables/tables.h"
#include "platform/store/store.h"
#include "platform/types/datetime.h"

namespace recapfixture {

using namespace odv;
using namespace odv::store;

// 1 to 31 March 2025.
inline const DayNumber kOd = dayNumber(2025, 3, 1);
inline const DayNumber kDo = kOd + 30;

inline Decimal kg(const char* text) { return *Decimal::parse(QString::fromLatin1(text)); }

struct W {
    DayNumber datum;
    const char* kul;
    const char* vlasnik;
    const char* dovezao;
    const char* dp;
    const char* bruto;
    const char* tara;
    const char* jus;
    const char* vlaga;
    uint8_t status = 0;
};

inline const std::vector<W>& weighings()
{
    static const std::vector<W> ws = {
        {kOd, "PSE", "K1", "D1", "Ulaz", "35000", "25000", "9800", "14"},
        {kDo, "PSE", "K1", "D2", "Ulaz", "45000", "15000", "30000", "16"},
        {kOd + 3, "PSE", "k1 ", "d1", "Izlaz", "24000", "20000", "4000", "0"},
        {kOd + 1, "PSE", "K2", "D1", "Ulaz", "11000", "10000", "1000", "12", 1},
        {kOd - 1, "PSE", "K1", "D1", "Ulaz", "10500", "10000", "500", "0"},
        {kDo + 1, "PSE", "K1", "D1", "Ulaz", "10700", "10000", "700", "0"},
        {kOd + 2, "pse", "K3", "D2", "Ulaz", "2000", "0", "0", "0"},
        {kOd + 4, "KUK", "K1", "D1", "Ulaz", "15000", "10000", "5000", "13"},
    };
    return ws;
}

// Writes the crops, partners and weighings into `folder`.
inline bool write(const QString& folder)
{
    Session s(folder, &dictionary());
    Table& kul = s.table(tables().KUL);
    Table& kom = s.table(tables().KOM);
    Table& odv = s.table(tables().ODV);
    if (!kul.open() || !kom.open() || !odv.open()) return false;
    for (const auto& [code, name] : {std::pair{"PSE", "Pšenica"}, std::pair{"KUK", "Kukuruz"}}) {
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = QString::fromUtf8(code);
        rec<Kulture>(kul).NAZIV = QString::fromUtf8(name);
        // A folder may have the crop already.
        const Status st = kul.add(false);
        if (st != Status::Ok && st != Status::Duplicate) return false;
    }
    for (const auto& [code, name] : {std::pair{"K1", "Prvi vlasnik"}, std::pair{"K2", "Drugi vlasnik"},
                                     std::pair{"K3", "Treći vlasnik"}, std::pair{"D1", "Prevoznik"},
                                     std::pair{"D2", "Drugi prevoznik"}}) {
        kom.clearBuffer();
        rec<Komit>(kom).SH_KOM = QString::fromUtf8(code);
        rec<Komit>(kom).NAZIV = QString::fromUtf8(name);
        if (kom.add(false) != Status::Ok) return false;
    }
    for (const W& w : weighings()) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        o.DATUM = w.datum;
        o.SH_KUL = QString::fromLatin1(w.kul);
        o.VLASNIK = QString::fromLatin1(w.vlasnik);
        o.DOVEZAO = QString::fromLatin1(w.dovezao);
        o.DP = QString::fromLatin1(w.dp);
        o.BRUTO = kg(w.bruto);
        o.TARA = kg(w.tara);
        o.NETO = o.BRUTO - o.TARA;
        (isIntake(o.DP) ? o.DUGUJE : o.POTRAZUJE) = kg(w.jus);
        o.VLAGA = kg(w.vlaga);
        o.STATUS = w.status;
        o.NALOG = QStringLiteral("1");
        if (odv.addNumbered() != Status::Ok) return false;
    }
    s.closeAll();
    return true;
}

// Weighings that widen the folder for the checks against plain SQL: the other statuses, order
// items without weights (NALOG N5), unfinished weighings under orders that wait for their tare
// and under others, outbound of both crops, two locations, qualities other than moisture, and a
// second period (February) beside March.
inline bool writeWide(const QString& folder)
{
    struct X {
        DayNumber datum;
        const char* kul;
        const char* vlasnik;
        const char* dovezao;
        const char* dp;
        const char* bruto;
        const char* tara;
        const char* neto;   // an order item's amount, else bruto less tara
        const char* jus;
        const char* nalog;
        const char* lok;
        uint8_t status;
    };
    static const X xs[] = {
        {kOd + 5, "PSE", "K2", "D2", "Ulaz", "0", "0", "5000", "5000", "N5", "L1", 2},        // order item
        {kOd + 6, "PSE", "K1", "D1", "Izlaz", "0", "0", "1500", "1500", "N5", "L2", 2},       // order item out
        {kOd + 7, "PSE", "K2", "D1", "Ulaz", "12000", "0", nullptr, "0", "3", "L1", 0},       // unfinished, counted
        {kOd + 8, "PSE", "K2", "D1", "Ulaz", "13000", "0", nullptr, "0", "2", "L2", 0},       // waits for its tare
        {kOd + 9, "PSE", "k2", "D2 ", "Izlaz", "30000", "12000", nullptr, "18000", "N7", "L2", 1},  // rejected
        {kDo, "KUK", "K2", "d2", "Izlaz", "22000", "12000", nullptr, "10000", "N7", "L1", 0},
        {kDo, "kuk", "K1", "D1", "Ulaz", "26000", "11000", nullptr, "14550.25", "N7", "L2", 2},
        {kOd - 10, "PSE", "K1", "D2", "Ulaz", "40000", "10000", nullptr, "29500.50", "N7", "L1", 0},  // February
        {kOd - 3, "KUK", "K3", "D1", "Izlaz", "20000", "15000", nullptr, "5000", "N7", "", 0},       // February
    };
    Session s(folder, &dictionary());
    Table& odv = s.table(tables().ODV);
    if (!odv.open()) return false;
    int n = 0;
    for (const X& x : xs) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        o.DATUM = x.datum;
        o.SH_KUL = QString::fromLatin1(x.kul);
        o.VLASNIK = QString::fromLatin1(x.vlasnik);
        o.DOVEZAO = QString::fromLatin1(x.dovezao);
        o.DP = QString::fromLatin1(x.dp);
        o.BRUTO = kg(x.bruto);
        o.TARA = kg(x.tara);
        o.NETO = x.neto ? kg(x.neto) : o.BRUTO - o.TARA;
        (isIntake(o.DP) ? o.DUGUJE : o.POTRAZUJE) = kg(x.jus);
        o.NALOG = QString::fromLatin1(x.nalog);
        o.SH_LOK = QString::fromLatin1(x.lok);
        o.STATUS = x.status;
        o.VLAGA = Decimal::fromUnits(1200 + 75 * n, 2);
        o.LOM = Decimal::fromUnits(n * 33, 2);
        o.PRIMESE = Decimal::fromUnits(150 - n * 7, 2);
        o.HEKTOLITAR = n % 2 ? Decimal::fromUnits(7650 + n, 2) : Decimal();
        ++n;
        if (odv.addNumbered() != Status::Ok) return false;
    }
    s.closeAll();
    return true;
}

} // namespace recapfixture
