#pragma once
// A working folder for the pickers and cards: two crops, owners and partners, and weighings of
// every kind a card must sort out (intake, outbound, blank direction, rejected load, order item,
// another crop, days on and outside the period's ends).

#include <QApplication>
#include <QDate>

#include "core/startup/globals.h"
#include "platform/report/preview.h"
#include "stock/cards/card.h"
#include "stock/cards/pickers.h"
#include "tests/core/masterdata/weighedfolder.h"

namespace cardtest {

using namespace mdtest;
using namespace odv;
using namespace odv::stock;

struct W {
    const char* crop;
    const char* dp;
    const char* owner;
    const char* partner;
    QDate date;
    int64_t bruto, tara;          // kilograms
    int64_t duguje, potrazuje;    // hundredths
    uint8_t status = 0;
    uint8_t paid = 0;
    int moisture = 1350;          // hundredths of a percent
    uint32_t raw = 0;             // raw-maize quantity
};

inline void addCardWeighing(WeighedFolder& f, const W& w, const std::function<void(Odvage&)>& more = {})
{
    store::Table& t = f.open(tables().ODV);
    t.clearBuffer();
    Odvage& o = rec<Odvage>(t);
    o.DATUM = dayNumber(w.date);
    o.VREME = 8 * 360000 + 30 * 6000;
    o.SH_KUL = QString::fromLatin1(w.crop);
    o.DP = QString::fromLatin1(w.dp);
    o.VLASNIK = QString::fromLatin1(w.owner);
    o.DOVEZAO = QString::fromLatin1(w.partner);
    o.NALOG = QStringLiteral("1");
    o.OPIS = QStringLiteral("otp");
    o.VOZILO = QStringLiteral("NS-100-ŠĐ");
    o.VOZAC = QStringLiteral("Đura");
    o.BRUTO = Decimal::fromInt(w.bruto);
    o.TARA = Decimal::fromInt(w.tara);
    o.NETO = Decimal::fromInt(w.bruto - w.tara);
    o.VLAGA = Decimal::fromUnits(w.moisture, 2);
    o.DUGUJE = Decimal::fromUnits(w.duguje, 2);
    o.POTRAZUJE = Decimal::fromUnits(w.potrazuje, 2);
    o.STATUS = w.status;
    o.PLACENO = w.paid;
    o.SIROVIKUKURUZ = w.raw;
    if (more) more(o);
    o.SH_LOK = QStringLiteral("L1");
    if (t.addNumbered() != store::Status::Ok) qFatal("weighing refused: %s", qPrintable(t.lastError()));
}

// Weighings 1 to 9, period 2025. Owner K1 with wheat (PSE): 1, 3, 4 and the outbound 2.
inline void seedCards(WeighedFolder& f)
{
    store::Table& kul = f.open(tables().KUL);
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK");
    rec<Kulture>(kul).NAZIV = QStringLiteral("Kukuruz");
    QCOMPARE(kul.add(), store::Status::Ok);
    f.partner(QStringLiteral("K1"), QStringLiteral("Ratar Đorđe"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Agro Banat"));
    f.partner(QStringLiteral("D1"), QStringLiteral("Prevoz Šarić"));
    f.partner(QStringLiteral("D2"), QStringLiteral("Mlin Čenej"));
    const QDate y(2025, 1, 1);
    addCardWeighing(f, {"PSE", "Ulaz", "K1", "D1", y, 30000, 10000, 1950025, 0, 0, 0, 1350, 21000});  // 1: first day
    addCardWeighing(f, {"PSE", "Izlaz", "K1", "D2", QDate(2025, 6, 15), 25000, 9000, 0, 1600000});   // 2: outbound
    addCardWeighing(f, {"PSE", "", "K1", "D1", QDate(2025, 3, 1), 8000, 3000, 0, 500000});           // 3: blank direction
    addCardWeighing(f, {"PSE", "Ulaz", "K1", "D2", QDate(2025, 12, 31), 11000, 10000, 100010, 0, 1, 1, 1350, 1100});  // 4: rejected, paid, last day
    addCardWeighing(f, {"PSE", "Ulaz", "K2", "D1", QDate(2025, 4, 1), 0, 0, 300000, 0, 2});          // 5: order item
    addCardWeighing(f, {"KUK", "Ulaz", "K1", "D1", QDate(2025, 5, 5), 17000, 10000, 700000, 0});     // 6: other crop
    addCardWeighing(f, {"PSE", "Ulaz", "K1", "D1", QDate(2024, 12, 31), 18000, 10000, 800000, 0});   // 7: day before
    addCardWeighing(f, {"PSE", "Izlaz", "K1", "D1", QDate(2026, 1, 1), 18000, 10000, 0, 800000});    // 8: day after
    addCardWeighing(f, {"PSE", "Ulaz", "K2", "D2", QDate(2025, 7, 7), 40000, 12000, 2780000, 0, 0, 0, 1120});  // 9
    globals().OdDatuma = dayNumber(2025, 1, 1);
    globals().DoDatuma = dayNumber(2025, 12, 31);
    globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
    globals().ADRESA = QStringLiteral("Žitna 12");
    globals().MESTO = QStringLiteral("Čenej");
    globals().UpitFilter.clear();
}

// Puts a crop and a party into a context's buffers, as the pickers leave them.
inline void choose(Context& ctx, const QString& crop, const QString& party = QString())
{
    store::Table& kul = ctx.table(tables().KUL);
    kul.open();
    rec<Kulture>(kul).SH_KUL = crop;
    QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
    store::Table& kom = ctx.table(tables().KOM);
    kom.open();
    if (!party.isEmpty()) {
        rec<Komit>(kom).SH_KOM = party;
        QCOMPARE(kom.get(KOM_BySh_Kom), store::Status::Ok);
    }
}

// The quoted texts of a text dump, in order.
inline QStringList dumpTexts(const QString& dump)
{
    QStringList out;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const int a = line.indexOf(QLatin1Char('"'));
        if (line.startsWith(QLatin1Char('T')) && a > 0) out << line.mid(a + 1, line.size() - a - 2);
    }
    return out;
}

// The preview a report opened in the context, once it is there.
inline report::PreviewWindow* previewIn(Context& ctx)
{
    report::PreviewWindow* p = nullptr;
    for (int i = 0; i < 300 && !p; ++i) {
        p = qobject_cast<report::PreviewWindow*>(ctx.activeWindow());
        if (!p) QTest::qWait(10);
    }
    return p;
}

// The texts of every page a preview holds.
inline QStringList previewTexts(report::PreviewWindow* p)
{
    QStringList out;
    for (int i = 0; i < p->pageCount(); ++i) out << dumpTexts(report::textDump(p->pages().page(i), {}));
    return out;
}

} // namespace cardtest
