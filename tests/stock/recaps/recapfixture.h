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

} // namespace recapfixture
