#pragma once
// The master-data test folder plus records of any status and amounts booked straight into the
// weighings table, and the few steps the order windows' tests share.

#include <QRadioButton>

#include "../masterdata/weighedfolder.h"

namespace ordtest {

using namespace mdtest;

struct Booking {
    int status = 0;
    QString dp = QStringLiteral("Ulaz");
    const char* bruto = "0";
    const char* tara = "0";
    const char* neto = "0";
    const char* duguje = "0";
    const char* potrazuje = "0";
    QString owner = QStringLiteral("K1");
    QString crop = QStringLiteral("PSE");
};

inline Decimal dec(const char* s)
{
    return *Decimal::parse(QString::fromLatin1(s));
}

struct BookedFolder : WeighedFolder {
    BookedFolder()
    {
        partner(QStringLiteral("K1"), QStringLiteral("Vlasnik Jedan"));
        location(QStringLiteral("S1"), QStringLiteral("Silos"));
    }
    // A record of the order with the given status and amounts, numbered as every weighing is.
    int book(const QString& order, const Booking& b)
    {
        store::Table& t = open(tables().ODV);
        t.clearBuffer();
        Odvage& o = rec<Odvage>(t);
        o.DATUM = dayNumber(QDate(2025, 3, 10));
        o.SH_KUL = b.crop;
        o.NALOG = order;
        o.DP = b.dp;
        o.VLASNIK = b.owner;
        o.DOVEZAO = QStringLiteral("K1");
        o.SH_LOK = QStringLiteral("S1");
        o.STATUS = uint8_t(b.status);
        o.BRUTO = dec(b.bruto);
        o.TARA = dec(b.tara);
        o.NETO = dec(b.neto);
        o.JUSNETO = b.status == 2 ? dec(b.bruto) : Decimal();
        o.DUGUJE = dec(b.duguje);
        o.POTRAZUJE = dec(b.potrazuje);
        if (t.addNumbered() != store::Status::Ok) qFatal("booking refused: %s", qPrintable(t.lastError()));
        return rec<Odvage>(t).BROJ;
    }
};

// The exact sums (hundredths) of one order's records, and of its items (status 2).
struct OrderSums {
    int64_t bruto = 0, tara = 0, neto = 0, duguje = 0, potrazuje = 0;
    int64_t itemsDuguje = 0, itemsPotrazuje = 0;
};

// `n` records booked in turn, every fourth into order A and the others into B, as a year's
// weighings of a large order lie all over the file: of every status, with amounts to the
// hundredth; with `owners` and `crops`, the i-th record's owner and crop are their i-th, round.
// The sums of A's.
inline OrderSums bookInTurns(BookedFolder& f, int n, const QStringList& owners = {}, const QStringList& crops = {})
{
    OrderSums a;
    store::Table& t = f.open(tables().ODV);
    store::Transaction tx(t);
    auto text = [](int64_t units) { return Decimal::fromUnits(units, 2).toString(2).toLatin1(); };
    for (int i = 0; i < n; ++i) {
        const int64_t bruto = 1000000 + (i * 7919) % 3000000, tara = (i * 104729) % 900000;
        const int64_t duguje = (i * 15485863LL) % 5000000, potrazuje = i % 3 ? 0 : (i * 32452843LL) % 700001;
        const QByteArray b = text(bruto), ta = text(tara), ne = text(bruto - tara), du = text(duguje), po = text(potrazuje);
        const int status = i % 5 == 0 ? 1 : i % 3 == 0 ? 2 : 0;
        const bool inA = i % 4 == 0;
        Booking booking{status, i % 2 ? QStringLiteral("Ulaz") : QStringLiteral("Izlaz"), b.constData(), ta.constData(),
                        ne.constData(), du.constData(), po.constData()};
        if (!owners.isEmpty()) booking.owner = owners[i % owners.size()];
        if (!crops.isEmpty()) booking.crop = crops[i % crops.size()];
        f.book(inA ? QStringLiteral("A") : QStringLiteral("B"), booking);
        if (!inA) continue;
        a.bruto += bruto;
        a.tara += tara;
        a.neto += bruto - tara;
        a.duguje += duguje;
        a.potrazuje += potrazuje;
        if (status > 1) {
            a.itemsDuguje += duguje;
            a.itemsPotrazuje += potrazuje;
        }
    }
    if (!tx.commit()) qFatal("the bookings were not committed");
    return a;
}

// Lists of the context read their worker totals in four parts, also over a small table.
inline void readInParts(Context& c)
{
    c.session().options().partsFromRecords = 1000;
    c.session().options().passParts = 4;
}

// The order `code` read into the context's orders buffer, as a list leaves its highlighted row.
inline std::function<void(Context&)> onOrder(const QString& code, const QDate& date = QDate(2025, 3, 1))
{
    return [code, date](Context& c) {
        store::Table& t = c.table(tables().NAL);
        t.clearBuffer();
        rec<Nalozi>(t).NALOG = code;
        rec<Nalozi>(t).DATUM = dayNumber(date);
    };
}

// Every value of one column, all pages.
inline QStringList column(ListWindow* list, int col)
{
    QStringList out;
    list->model().loadFirst();
    for (;;) {
        for (const auto& r : list->model().rows()) out << r.texts.value(col);
        if (list->model().scroll(list->model().pageSize()) == 0) break;
    }
    list->model().loadFirst();
    return out;
}

inline Binding* bindingOf(FormWindow* form, const char* field)
{
    return form->bindingOf(FieldRef(form->table(), QString::fromLatin1(field)));
}

inline void typeField(FormWindow* form, const char* field, const QString& text)
{
    auto* e = qobject_cast<QLineEdit*>(bindingOf(form, field)->widget());
    QVERIFY(e);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    typeText(e, text);
}

inline QString shownIn(FormWindow* form, const char* field)
{
    return qobject_cast<QLineEdit*>(bindingOf(form, field)->widget())->text();
}

inline void clickRadio(FormWindow* form, const QString& text)
{
    for (QRadioButton* r : form->findChildren<QRadioButton*>()) {
        if (r->text() == text) {
            QTest::mouseClick(r, Qt::LeftButton);
            settle();
            return;
        }
    }
    QFAIL("no such radio");
}

} // namespace ordtest
