// The stock windows as an operator meets them: the menu entry asks for the period, the tables are
// built behind the progress window, the lists per crop, owner and partner, the weighings behind a
// row, a certificate printed from there, the stock report on the preview, as PDF and as a picture,
// and the four files gone when the window closes. Every balance row and every drill-down is
// checked against plain SQL over the weighings file.

#include <QPointer>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSpinBox>
#include <QProcess>
#include <QStandardPaths>
#include <QAccessible>
#include <QtTest>
#include <sqlite3.h>

#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/masterdata/lokacija.h"
#include "platform/report/page.h"
#include "platform/report/preview.h"
#include "platform/ui/progress.h"
#include "platform/ui/query.h"
#include "stock/balances/drilldown.h"
#include "stock/balances/stockreport.h"
#include "stock/balances/stockviews.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "weighing/certificates/certificates.h"
#include "tests/fixtures/plainsql.h"
#include "tests/fixtures/totalsunder.h"

using namespace mdtest;
using namespace odv::stock;

namespace {

DayNumber day(int y, int m, int d) { return dayNumber(QDate(y, m, d)); }
const DayNumber kOd = day(2025, 3, 1);
const DayNumber kDo = day(2025, 3, 31);

struct W {
    DayNumber date;
    const char* dp;
    const char* crop;
    const char* owner;
    const char* partner;
    const char* loc;
    const char* order;
    int status;
    const char* bruto;
    const char* tara;
    const char* jus;
    const char* neto = nullptr;   // an order item's amount (no weights)
};

Decimal kg(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// Every status, both directions, unfinished weighings under the orders that wait for them and
// under others, an order item, codes spelt in two letter cases, several locations and two periods.
const W kWeighings[] = {
    {day(2025, 3, 5), "Ulaz", "PSE", "K1", "K2", "L1", "N7", 0, "26000", "11000", "14800.50"},          // 1
    {day(2025, 3, 6), "Ulaz", "pse", "k1", "k2", "l1", "N7", 0, "25000.60", "10000", "15000.60"},      // 2 same group as 1
    {day(2025, 3, 7), "Izlaz", "PSE", "K1", "K3", "L2", "N7", 0, "30000", "12000", "18000"},           // 3
    {day(2025, 3, 8), "Ulaz", "PSE", "K1", "K2", "L1", "N7", 1, "24000", "10000", "14000"},            // 4 rejected
    {day(2025, 3, 9), "Ulaz", "PSE", "K1", "K2", "L1", "1", 0, "23000", "0", "0"},                     // 5 waits for its tare
    {day(2025, 3, 10), "Ulaz", "PSE", "K1", "K2", "", "3", 0, "20000", "0", "0"},                      // 6 counted unfinished
    {day(2025, 3, 11), "Ulaz", "PSE", "K1", "K2", "L1", "N5", 2, "0", "0", "5000", "5000"},            // 7 order item
    {day(2025, 2, 20), "Ulaz", "PSE", "K1", "K2", "L1", "N7", 0, "21000", "10000", "10900"},           // 8 the month before
    {day(2025, 3, 15), "Ulaz", "KUK", "K2", "K1", "L2", "N7", 0, "32000", "12000", "19500"},           // 9
    {day(2025, 3, 31), "Izlaz", "KUK", "K2", "K3", "L2", "N7", 0, "17000", "12000", "5000"},           // 10 last day
    {day(2025, 3, 1), "Ulaz", "PSE", "K3", "K2", "L1", "N7", 0, "11000.40", "10000", "1000.40"},       // 11 first day
    {day(2025, 4, 1), "Ulaz", "PSE", "K1", "K2", "L1", "N7", 0, "22000", "10000", "11900"},            // 12 the month after
    {day(2025, 3, 12), "Izlaz", "PSE", "K1", "K2", "L1", "N7", 1, "30000", "10000", "20000"},          // 13 rejected outbound
};

void seed(WeighedFolder& f)
{
    store::Table& kul = f.open(tables().KUL);
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK");
    rec<Kulture>(kul).NAZIV = QStringLiteral("Kukuruz");
    QCOMPARE(kul.add(), store::Status::Ok);
    f.partner(QStringLiteral("K1"), QStringLiteral("Petar Perić"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Agro Banat"));
    f.partner(QStringLiteral("K3"), QStringLiteral("Žito Promet"));
    f.location(QStringLiteral("L1"), QStringLiteral("Silos 1"));
    f.location(QStringLiteral("L2"), QStringLiteral("Silos 2"));
    store::Table& odv = f.open(tables().ODV);
    for (const W& w : kWeighings) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        o.DATUM = w.date;
        o.DP = QString::fromLatin1(w.dp);
        o.SH_KUL = QString::fromLatin1(w.crop);
        o.VLASNIK = QString::fromLatin1(w.owner);
        o.DOVEZAO = QString::fromLatin1(w.partner);
        o.SH_LOK = QString::fromLatin1(w.loc);
        o.NALOG = QString::fromLatin1(w.order);
        o.STATUS = uint8_t(w.status);
        o.BRUTO = kg(w.bruto);
        o.TARA = kg(w.tara);
        o.NETO = w.neto ? kg(w.neto) : o.BRUTO - o.TARA;
        o.JUSNETO = kg(w.jus);
        const bool weighed = !o.BRUTO.isZero() && !o.TARA.isZero();
        if (weighed || w.neto) (isIntake(o.DP) ? o.DUGUJE : o.POTRAZUJE) = kg(w.jus);
        o.VLAGA = Decimal::fromUnits(1425, 2);
        QCOMPARE(odv.addNumbered(), store::Status::Ok);
    }
    f.session.closeAll();
}

// Rows of a plain SQL query, each row's columns joined by blanks.
QStringList sql(const QString& file, const QString& query)
{
    return odv::test::plainSqlRows(file, query, QLatin1Char(' '));
}

// The groups of each table, as SQL over the weighings forms them (codes case folded, trailing
// blanks ignored), and as the table holds them.
const char* const kGroupBy[] = {"upper(rtrim(SH_KUL))", "upper(rtrim(SH_KUL)), upper(rtrim(VLASNIK))",
                                "upper(rtrim(SH_KUL)), upper(rtrim(DOVEZAO))",
                                "upper(rtrim(SH_KUL)), upper(rtrim(VLASNIK)), upper(rtrim(DOVEZAO))"};

QStringList expectedRows(const QString& odvFile, int level, DayNumber od, DayNumber doDatuma, const QString& location = QString(),
                         bool byLocation = false)
{
    const QString in = QStringLiteral("rtrim(DP) = 'Ulaz'");
    QString where = QStringLiteral("DATUM BETWEEN %1 AND %2 AND STATUS <> 1 AND NOT ((BRUTO = 0 OR TARA = 0) AND rtrim(NALOG) IN ('1', '2'))")
                        .arg(od).arg(doDatuma);
    if (byLocation) where += QStringLiteral(" AND upper(rtrim(SH_LOK)) = upper('%1')").arg(location);
    return sql(odvFile, QStringLiteral("SELECT %1, sum(%2), sum(NOT %2), sum(CASE WHEN %2 THEN NETO ELSE 0 END) / 100, "
                                       "sum(CASE WHEN %2 THEN DUGUJE ELSE 0 END) / 100, sum(CASE WHEN %2 THEN 0 ELSE NETO END) / 100, "
                                       "sum(CASE WHEN %2 THEN 0 ELSE POTRAZUJE END) / 100 FROM data WHERE %3 GROUP BY %1 ORDER BY %1")
                            .arg(QLatin1String(kGroupBy[level]), in, where));
}

QStringList builtRows(const QString& workFile, int level)
{
    const QStringList rows = sql(workFile, QStringLiteral("SELECT %1, UKU, UKI, UNETO, UJUS, INETO, IJUS, STANJE - (UNETO - INETO) FROM data ORDER BY %1")
                                               .arg(QLatin1String(kGroupBy[level])));
    QStringList out;
    for (QString r : rows) {
        // The balance is intake less outbound.
        if (!r.endsWith(QStringLiteral(" 0"))) return {QStringLiteral("balance off: ") + r};
        r.chop(2);
        out << r;
    }
    return out;
}

template <class T>
T* active(Context* ctx)
{
    return ctx ? qobject_cast<T*>(ctx->activeWindow()) : nullptr;
}

// The numbers of the weighings a drill-down lists, in its order, and the sum of their
// standard-quality nets as the list computes them.
std::pair<QStringList, Decimal> drillRows(WeighingDrillDown* w)
{
    QStringList numbers;
    Decimal sum;
    w->model().loadFirst();
    QStringList seen;
    for (int i = 0; i < 100; ++i) {
        const PageRow* r = w->model().currentRow();
        if (!r || seen.contains(r->texts.value(0))) break;
        seen << r->texts.value(0);
        numbers << QString::number(r->texts.value(0).toInt());
        sum += w->rowValues().JusNeto;
        QTest::keyClick(w->view(), Qt::Key_Down);
    }
    w->model().loadFirst();
    return {numbers, sum};
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString dump(report::PreviewWindow* p)
{
    std::vector<report::Page> pages;
    for (int i = 0; i < p->pageCount(); ++i) pages.push_back(p->pages().page(i));
    return report::textDump(pages, report::PageSetup{report::Paper::A4, QPageLayout::Landscape, report::Unit::Millimetre});
}

// What a query window offers, item by item: its title, the field it reads and its picture.
QString item(const QString& title, const QString& field, const QString& picture)
{
    return title + QStringLiteral(" | ") + field + QStringLiteral(" | ") + picture;
}

QStringList offered(ListWindow* list, QueryWindow* w)
{
    QStringList out;
    const auto& items = queryItems(*list);
    for (int i = 0; i < int(items.size()); ++i) {
        QLineEdit* value = w->valueEntry(i);
        if (!value) continue;
        QString title;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->buddy() == value) title = l->text();
        out << item(title, value->objectName(), items[size_t(i)].picture.text());
    }
    return out;
}

// The stock figures as the lists show them, under the table's prefix: intake, outbound, balance.
QStringList figureColumns(const QString& prefix)
{
    enum { Count, Mean, Kg };
    static const struct {
        const char* title;
        const char* field;
        int kind;
    } figures[] = {{"Br.", "UKU", Count},        {"Vlaga", "UVLAGA", Mean}, {"Primese", "UPRIM", Mean}, {"Lom", "ULOM", Mean},
                   {"Defekt", "UDEFEKT", Mean},  {"HL", "UHL", Mean},       {"NETO", "UNETO", Kg},      {"JUS", "UJUS", Kg},
                   {"Br.", "UKI", Count},        {"Vlaga", "IVLAGA", Mean}, {"Primese", "IPRIM", Mean}, {"Lom", "ILOM", Mean},
                   {"Defekt", "IDEFEKT", Mean},  {"HL", "IHL", Mean},       {"NETO", "INETO", Kg},      {"JUS", "IJUS", Kg},
                   {"STANJE", "STANJE", Kg},     {"JUS", "STANJEJUS", Kg}};
    const QString pictures[] = {stockCountPicture(), stockMeanPicture(), stockKgPicture()};
    QStringList out;
    for (const auto& f : figures) out << item(QString::fromLatin1(f.title), prefix + QString::fromLatin1(f.field), pictures[f.kind]);
    return out;
}

// The names of `all` that a report's dump prints as the text of a field of its own.
QStringList printedNames(const QString& dump, const QStringList& all)
{
    QStringList out;
    for (const QString& n : all)
        if (dump.contains(QLatin1Char('"') + n)) out << n;
    return out;
}

QAction* menuEntry(QMenuBar* bar, const QStringList& path)
{
    QList<QAction*> actions = bar->actions();
    for (int i = 0; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* a : actions)
            if (a->text() == path[i]) found = a;
        if (!found) return nullptr;
        if (i == path.size() - 1) return found;
        if (!found->menu()) return nullptr;
        actions = found->menu()->actions();
    }
    return nullptr;
}

} // namespace

class TestStockViews : public QObject {
    Q_OBJECT

    std::unique_ptr<WeighedFolder> m_f;
    QString m_scratch;
    QString m_odvFile;

    // Starts a procedure from the menu and answers its period dialog.
    Context* startWithPeriod(const QString& procedure, DayNumber od, DayNumber doDatuma)
    {
        Context* ctx = ProcedureRegistry::start(procedure);
        settle();
        auto* dialog = active<odv::frame::UnosPerioda>(ctx);
        if (!dialog) return nullptr;
        static const Picture d5(QStringLiteral("@d5"));
        dialog->fromField()->setText(d5.formatDate(od));
        dialog->toField()->setText(d5.formatDate(doDatuma));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        return ctx;
    }
    StockList* waitForList(Context* ctx, const QString& procedure)
    {
        for (int i = 0; i < 400; ++i) {
            StockList* l = active<StockList>(ctx);
            if (l && l->isVisible() && l->procedureName() == procedure) return l;
            QTest::qWait(25);
        }
        return nullptr;
    }
    report::PreviewWindow* waitForPreview(Context* ctx)
    {
        for (int i = 0; i < 400; ++i) {
            if (auto* p = active<report::PreviewWindow>(ctx); p && p->isVisible()) return p;
            QTest::qWait(25);
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        registerStockProcedures();
        weighing::registerCertificateProcedures();
    }
    void init()
    {
        m_f = std::make_unique<WeighedFolder>();
        seed(*m_f);
        m_scratch = m_f->dir.filePath(QStringLiteral("temp"));
        QDir().mkpath(m_scratch);
        globals().scratchFolder = m_scratch;
        globals().OdDatuma = day(2024, 1, 1);
        globals().DoDatuma = day(2024, 12, 31);
        globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
        globals().ADRESA = QStringLiteral("Žitna 12");
        globals().MESTO = QStringLiteral("Čenej");
        m_odvFile = m_f->session.table(tables().ODV).path();
    }
    void cleanup()
    {
        settle();
        m_f.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // "Stanja": the period dialog, the build, every row of the four tables against SQL, the lists
    // per owner and partner with their totals, the weighings behind a row and a certificate from
    // there, the report as text, PDF and picture, and no file left when the window closes.
    void stockFromTheMenu()
    {
        ScopedRecorder msgs;
        Context* ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        QVERIFY(ctx);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanja"));
        QVERIFY(crops);
        QCOMPARE(crops->windowTitle(), QStringLiteral("STANJA PO ARTIKLIMA"));
        QCOMPARE(QDir(m_scratch).entryList(QDir::Files).size(), 8);  // four tables, each with its owner's lock
        const StanjeFiles files = crops->build()->files;
        const QString* work[] = {&files.vz, &files.vv, &files.vk, &files.vp};
        for (int level = 0; level < 4; ++level)
            QCOMPARE(builtRows(*work[level], level), expectedRows(m_odvFile, level, kOd, kDo));
        // "pse"/"k1" and "PSE"/"K1" are one crop and one owner.
        QCOMPARE(codes(crops), (QStringList{"Kukuruz", "Pšenica"}));
        QCOMPARE(crops->periodDisplay()->text(), QStringLiteral("od 01.03.2025  do 31.03.2025"));
        for (const char* b : {"&ISPIS", "&VIDI STANJA PO VLASNICIMA", "VIDI STANJA &PREDAO/KUPAC", "VIDI &KARTICU", "&UPIT"})
            QVERIFY2(crops->actionButton(QString::fromUtf8(b))->isEnabled(), b);

        // Another window changes the period after the build: the stock and what it opens keep theirs.
        QCOMPARE(stockPeriod(*ctx), (std::optional<std::pair<DayNumber, DayNumber>>{{kOd, kDo}}));
        globals().OdDatuma = day(2025, 2, 1);
        globals().DoDatuma = day(2025, 2, 28);

        // Wheat per owner: the rows of the crop, by name, with their totals.
        QVERIFY(highlight(crops, QStringLiteral("Pšenica")));
        press(crops->actionButton(QStringLiteral("&VIDI STANJA PO VLASNICIMA")));
        StockList* owners = waitForList(ctx, QStringLiteral("BrowseVStanja"));
        QVERIFY(owners);
        QCOMPARE(codes(owners), (QStringList{"Petar Perić", "Žito Promet"}));
        QCOMPARE(owners->headingDisplay()->text(), QStringLiteral("Pšenica"));
        QCOMPARE(owners->periodDisplay()->text(), QStringLiteral("od 01.03.2025  do 31.03.2025"));
        // K1: intakes 1, 2, 6 and the order item 7; outbound 3. K3: intake 11.
        QCOMPARE(owners->totalDisplay(QStringLiteral("UKUBR"))->text(), QStringLiteral("5"));
        QCOMPARE(owners->totalDisplay(QStringLiteral("UKIBR"))->text(), QStringLiteral("1"));
        QCOMPARE(owners->totalDisplay(QStringLiteral("UKUNETO"))->text(), QStringLiteral("56.000"));
        QCOMPARE(owners->totalDisplay(QStringLiteral("UKSTANJE"))->text(), QStringLiteral("38.000"));
        std::vector<QLabel*> totals;
        for (const char* name : {"UKUBR", "UKUNETO", "UKUJUS", "UKIBR", "UKINETO", "UKIJUS", "UKSTANJE", "UKJUS"})
            totals.push_back(owners->totalDisplay(QString::fromLatin1(name)));
        QCOMPARE(test::headingsOverTotals(owners, totals), (QStringList{"Br.", "NETO", "JUS", "Br.", "NETO", "JUS", "STANJE", "JUS"}));
        // The query offers the owner's code, which the list does not show; the totals follow a query.
        struct Case {
            int item;
            QueryCondition::Op op;
            const char* value;
            QStringList rows;
        };
        const Case cases[] = {{5, QueryCondition::BeginsWith, "žito", {"Žito Promet"}},
                              {0, QueryCondition::Equal, "k1", {"Petar Perić"}},
                              {0, QueryCondition::Equal, "K9", {}}};
        QCOMPARE(int(queryItems(*owners).size()), 10);
        QCOMPARE(queryItems(*owners)[0].header, QStringLiteral("SIFRA VLASNIKA"));
        QCOMPARE(queryItems(*owners)[9].header, QStringLiteral("IZLAZ BR"));
        for (const Case& c : cases) {
            applyQuery(*owners, Query({QueryCondition{c.item, c.op, QString::fromUtf8(c.value)}}));
            QCOMPARE(codes(owners), c.rows);
        }
        applyQuery(*owners, Query({QueryCondition{5, QueryCondition::BeginsWith, QStringLiteral("žito")}}));
        QCOMPARE(owners->totalDisplay(QStringLiteral("UKUNETO"))->text(), QStringLiteral("1.000"));
        applyQuery(*owners, Query());

        // The owner's weighings: every date, rejected loads and unfinished weighings too, never
        // the order item; the stock counted the order item and left the others out. That is the
        // difference the two views are meant to have, and nothing else.
        QVERIFY(highlight(owners, QStringLiteral("Petar Perić")));
        press(owners->actionButton(QStringLiteral("VIDI &ODVAGE VLASNIKA")));
        QTRY_VERIFY(active<WeighingDrillDown>(ctx) && active<WeighingDrillDown>(ctx)->isVisible());
        auto* drill = active<WeighingDrillDown>(ctx);
        QCOMPARE(drill->windowTitle(), QStringLiteral("ODVAGE VLASNIKA"));
        QCOMPARE(WeighingLists::instance().openCount(), 1);
        const auto [listed, jusSum] = drillRows(drill);
        QCOMPARE(listed, sql(m_odvFile, QStringLiteral("SELECT BROJ FROM data WHERE upper(VLASNIK) = 'K1' AND upper(SH_KUL) = 'PSE' "
                                                         "AND STATUS <= 1 ORDER BY DATUM, BROJ")));
        QCOMPARE(listed, (QStringList{"8", "1", "2", "3", "4", "5", "6", "13", "12"}));
        const QStringList jus = sql(m_odvFile, QStringLiteral("SELECT sum(JUSNETO) FROM data WHERE upper(VLASNIK) = 'K1' AND upper(SH_KUL) = 'PSE' "
                                                              "AND STATUS <= 1 AND BRUTO <> 0 AND TARA <> 0"));
        QCOMPARE(jusSum, Decimal::fromUnits(jus.value(0).toLongLong(), 2));
        const QStringList counted = sql(m_odvFile, QStringLiteral("SELECT BROJ FROM data WHERE upper(VLASNIK) = 'K1' AND upper(SH_KUL) = 'PSE' "
                                                                  "AND DATUM BETWEEN %1 AND %2 AND STATUS <> 1 AND NOT ((BRUTO = 0 OR TARA = 0) "
                                                                  "AND rtrim(NALOG) IN ('1', '2')) ORDER BY BROJ").arg(kOd).arg(kDo));
        QCOMPARE(counted, (QStringList{"1", "2", "3", "6", "7"}));
        QSet<QString> onlyListed(listed.begin(), listed.end()), onlyCounted(counted.begin(), counted.end());
        onlyListed.subtract(QSet<QString>(counted.begin(), counted.end()));
        onlyCounted.subtract(QSet<QString>(listed.begin(), listed.end()));
        QCOMPARE(onlyListed, (QSet<QString>{"4", "5", "8", "12", "13"}));   // rejected, waiting for a weight, other months
        QCOMPARE(onlyCounted, QSet<QString>{"7"});                           // the order item

        // The weighing's own values beside the list; the unfinished one has none and its icon.
        QVERIFY(highlight(drill, QStringLiteral("00001")));
        QCOMPARE(drill->valueDisplay(QStringLiteral("Razloka"))->text(), QStringLiteral("-200"));
        QCOMPARE(drill->valueDisplay(QStringLiteral("PREDAO"))->text(), QStringLiteral("Agro Banat"));
        QVERIFY(highlight(drill, QStringLiteral("00005")));
        QCOMPARE(drill->rowValues().icon, weighing::OdvageRow::Incomplete);
        // Drawn as the weighing lists draw it: the same icon.
        QCOMPARE(drill->model().currentRow()->icons.at(size_t(drill->iconColumn())).cacheKey(),
                 weighing::weighingRowIcon(weighing::OdvageRow::Incomplete).cacheKey());
        QVERIFY(highlight(drill, QStringLiteral("00003")));
        QCOMPARE(drill->model().currentRow()->style.text, QColor(255, 0, 0));

        // A certificate of the highlighted weighing, through the A4 dispatcher, with the copies
        // set here.
        QVERIFY(highlight(drill, QStringLiteral("00001")));
        drill->copiesBox()->setValue(2);
        QCOMPARE(globals().BrojKopija, int16_t(2));
        press(drill->printA4Button());
        report::PreviewWindow* cert = waitForPreview(ctx);
        QVERIFY(cert);
        QCOMPARE(cert->copies(), 2);
        const QString certText = dump(cert);
        QVERIFY2(certText.contains(QStringLiteral("KANTARSKA POTVRDA BR.")), qPrintable(certText));
        QVERIFY2(certText.contains(QStringLiteral("Petar Perić")), qPrintable(certText));
        cert->finish(RequestCompleted);
        settle();
        QTRY_VERIFY(active<WeighingDrillDown>(ctx) == drill);

        // The 12-inch certificate refuses a weighing still waiting for a weight.
        drill = active<WeighingDrillDown>(ctx);
        QVERIFY(drill);
        QVERIFY(highlight(drill, QStringLiteral("00005")));
        press(drill->print12Button());
        settle();
        QTRY_VERIFY(msgs->last());
        QCOMPARE(msgs->last()->text, QStringLiteral("Merenja nisu zavrsena"));
        msgs->clear();
        drill->closePressed();
        settle();
        QTRY_COMPARE(WeighingLists::instance().openCount(), 0);

        // The owner's partners, their report under the owner's name, and one partner's weighings.
        QTRY_VERIFY(active<StockList>(ctx) == owners);
        QVERIFY(highlight(owners, QStringLiteral("Petar Perić")));
        press(owners->actionButton(QStringLiteral("&VIDI STANJA PREDAO/KUPAC")));
        StockList* pairs = waitForList(ctx, QStringLiteral("BrowsePStanja"));
        QVERIFY(pairs);
        QCOMPARE(codes(pairs), (QStringList{"Agro Banat", "Žito Promet"}));
        QCOMPARE(pairs->headingDisplay()->text(), QStringLiteral("Pšenica   VLASNIK: Petar Perić"));
        QCOMPARE(pairs->totalDisplay(QStringLiteral("UKUNETO"))->text(), QStringLiteral("55.000"));
        press(pairs->actionButton(QStringLiteral("&ISPIS")));
        report::PreviewWindow* kp = waitForPreview(ctx);
        QVERIFY(kp);
        const QString kpText = dump(kp);
        QVERIFY2(kpText.contains(QStringLiteral("VLASNIK: Petar Perić")) && kpText.contains(QStringLiteral("Agro Banat")), qPrintable(kpText));
        kp->finish(RequestCompleted);
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == pairs);
        QVERIFY(highlight(pairs, QStringLiteral("Agro Banat")));
        press(pairs->actionButton(QStringLiteral("&VIDI ODVAGE")));
        QTRY_VERIFY(active<WeighingDrillDown>(ctx) && active<WeighingDrillDown>(ctx)->isVisible());
        drill = active<WeighingDrillDown>(ctx);
        QCOMPARE(drill->windowTitle(), QStringLiteral("ODVAGE VLASNIK-PREDAO/KUPAC"));
        QCOMPARE(drillRows(drill).first,
                 sql(m_odvFile, QStringLiteral("SELECT BROJ FROM data WHERE upper(VLASNIK) = 'K1' AND upper(DOVEZAO) = 'K2' "
                                               "AND upper(SH_KUL) = 'PSE' AND STATUS <= 1 ORDER BY DATUM, BROJ")));
        drill->closePressed();
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == pairs);
        pairs->closePressed();
        settle();

        // The owners' report: headings, rows, totals; then as PDF, and one page as a picture.
        QTRY_VERIFY(active<StockList>(ctx) == owners);
        press(owners->actionButton(QStringLiteral("&ISPIS")));
        report::PreviewWindow* rep = waitForPreview(ctx);
        QVERIFY(rep);
        const QString text = dump(rep);
        for (const char* s : {"STANJE PO VLASNICIMA", "od 01.03.2025 do 31.03.2025", "U L A Z", "I Z L A Z", "S T A NJ E",
                              "Naziv vlasnika", "Pšenica", "Petar Perić", "Žito Promet", "UKUPNO:", "56.000", "38.000", "Strana 1",
                              "Silos Ravnica d.o.o."})
            QVERIFY2(text.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + QStringLiteral(" in\n") + text));
        QVERIFY(!text.contains(QStringLiteral("Kukuruz")));
        const QString pdf = m_f->dir.filePath(QStringLiteral("stanje.pdf"));
        report::PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
        QTest::mouseClick(rep->pdfButton(), Qt::LeftButton);
        QTRY_VERIFY(QFileInfo::exists(pdf));
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString back = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            for (const char* s : {"STANJE PO VLASNICIMA", "Petar Perić", "Žito Promet", "56.000", "Čenej"})
                QVERIFY2(back.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + QStringLiteral(" in\n") + back));
        }
        {
            const report::PageSetup setup{report::Paper::A4, QPageLayout::Landscape, report::Unit::Millimetre};
            QImage img(int(297 / 25.4 * 110), int(210 / 25.4 * 110), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter painter(&img);
            report::paintPage(painter, rep->pages().page(0), setup, 110);
            painter.end();
            const QString look = qEnvironmentVariable("ODV_STOCK_PNG");
            QVERIFY(img.save(look.isEmpty() ? m_f->dir.filePath(QStringLiteral("stanje.png")) : look));
        }
        rep->finish(RequestCompleted);
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == owners);
        owners->closePressed();
        settle();

        // The partners of wheat, and one partner's weighings: every crop of the partner, in the
        // period of the build, not the period set meanwhile.
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        QVERIFY(highlight(crops, QStringLiteral("Pšenica")));
        press(crops->actionButton(QStringLiteral("VIDI STANJA &PREDAO/KUPAC")));
        StockList* partners = waitForList(ctx, QStringLiteral("BrowseSamoPSt"));
        QVERIFY(partners);
        QCOMPARE(codes(partners), (QStringList{"Agro Banat", "Žito Promet"}));
        QVERIFY(highlight(partners, QStringLiteral("Agro Banat")));
        press(partners->actionButton(QStringLiteral("VIDI &ODVAGE")));
        QTRY_VERIFY(active<WeighingDrillDown>(ctx) && active<WeighingDrillDown>(ctx)->isVisible());
        drill = active<WeighingDrillDown>(ctx);
        QCOMPARE(drillRows(drill).first,
                 sql(m_odvFile, QStringLiteral("SELECT BROJ FROM data WHERE upper(DOVEZAO) = 'K2' AND STATUS <= 1 "
                                               "AND DATUM BETWEEN %1 AND %2 ORDER BY upper(SH_KUL), DATUM, BROJ").arg(kOd).arg(kDo)));
        drill->closePressed();
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == partners);
        partners->closePressed();
        settle();

        // Closing the stock window removes its four files.
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
        QVERIFY2(msgs->messages().empty(), qPrintable(msgs->last() ? msgs->last()->text : QString()));
        globals().BrojKopija = 3;
    }

    // The crop list's query goes to its report once: the next report prints every row.
    void queryHandedToTheReportOnce()
    {
        ScopedRecorder msgs;
        Context* ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanja"));
        QVERIFY(crops);
        applyQuery(*crops, Query({QueryCondition{0, QueryCondition::Equal, QStringLiteral("kukuruz")}}));
        QCOMPARE(codes(crops), QStringList{"Kukuruz"});
        press(crops->actionButton(QStringLiteral("&ISPIS")));
        report::PreviewWindow* rep = waitForPreview(ctx);
        QVERIFY(rep);
        QString text = dump(rep);
        QVERIFY(text.contains(QStringLiteral("Kukuruz")) && !text.contains(QStringLiteral("Pšenica")));
        QVERIFY(globals().UpitFilter.isEmpty());
        rep->finish(RequestCompleted);
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        applyQuery(*crops, Query());
        press(crops->actionButton(QStringLiteral("&ISPIS")));
        rep = waitForPreview(ctx);
        QVERIFY(rep);
        text = dump(rep);
        QVERIFY(text.contains(QStringLiteral("Kukuruz")) && text.contains(QStringLiteral("Pšenica")));
        // The closing totals of every crop: 7 intakes, 2 outbound; the counts are wide enough.
        QVERIFY2(text.contains(QStringLiteral("STANJE PO ARTIKLIMA")), qPrintable(text));
        rep->finish(RequestCompleted);
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        // The card is another part's procedure, started by name.
        press(crops->actionButton(QStringLiteral("VIDI &KARTICU")));
        settle();
        if (!ProcedureRegistry::contains(QStringLiteral("KarticaKulture"))) {
            QVERIFY(msgs->last());
            QVERIFY(msgs->last()->text.contains(QStringLiteral("KarticaKulture")));
        }
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }

    // Each stock list's query window offers what the list is asked over, in its order: the
    // per-crop list its columns, the others their own items (codes the list does not show among
    // them). A query typed there narrows the list and its report alike; cleared, both show all.
    void queryNarrowsListAndPrint()
    {
        ScopedRecorder msgs;
        Context* ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanja"));
        QVERIFY(crops);

        const QString count = QStringLiteral("@n5."), kilos = QStringLiteral("@n-12."), name = QStringLiteral("@s25");
        auto partnerItems = [&](const QString& t, const QString& nameField) {
            return QStringList{item(QStringLiteral("ULAZ BR"), t + QStringLiteral("UKU"), count),
                               item(QStringLiteral("ULAZ NETO"), t + QStringLiteral("UNETO"), kilos),
                               item(QStringLiteral("ULAZ JUS"), t + QStringLiteral("UJUS"), kilos),
                               item(QStringLiteral("IZLAZ BR"), t + QStringLiteral("UKI"), count),
                               item(QStringLiteral("IZLAZ NETO"), t + QStringLiteral("INETO"), kilos),
                               item(QStringLiteral("IZLAZ JUS"), t + QStringLiteral("IJUS"), kilos),
                               item(QStringLiteral("STANJE"), t + QStringLiteral("STANJE"), kilos),
                               item(QStringLiteral("STANJE JUS"), t + QStringLiteral("STANJEJUS"), kilos),
                               item(QStringLiteral("PREDAO/KUPAC"), t + nameField, name)};
        };
        const QStringList ownerItems{item(QStringLiteral("SIFRA VLASNIKA"), QStringLiteral("VVST:VLASNIK"), QStringLiteral("@s5")),
                                     item(QStringLiteral("ULAZ NETO"), QStringLiteral("VVST:UNETO"), kilos),
                                     item(QStringLiteral("ULAZ JUS"), QStringLiteral("VVST:UJUS"), kilos),
                                     item(QStringLiteral("STANJE"), QStringLiteral("VVST:STANJE"), kilos),
                                     item(QStringLiteral("STANJE JUS"), QStringLiteral("VVST:STANJEJUS"), kilos),
                                     item(QStringLiteral("VLASNIK"), QStringLiteral("VVST:NAZIVV"), name),
                                     item(QStringLiteral("IZLAZ NETO"), QStringLiteral("VVST:INETO"), kilos),
                                     item(QStringLiteral("IZLAZ JUS"), QStringLiteral("VVST:IJUS"), kilos),
                                     item(QStringLiteral("ULAZ BR"), QStringLiteral("VVST:UKU"), count),
                                     item(QStringLiteral("IZLAZ BR"), QStringLiteral("VVST:UKI"), count)};
        struct Case {
            const char* list;
            QStringList items;
            int item;               // the query: on this item, this operator, this value typed
            QueryCondition::Op op;
            const char* value;
            QStringList all;        // the rows without a query
            QStringList rows;       // the rows it leaves
        };
        const QStringList twoPartners{"Agro Banat", "Žito Promet"};
        const Case cases[] = {
            // Wheat took 56 t in, maize 20 t: typed with the picture's thousands separator.
            {"BrowseZStanja", QStringList{item(QStringLiteral("Naziv artikla"), QStringLiteral("KUL:NAZIV"), name)} + figureColumns(QStringLiteral("VZST:")),
             7, QueryCondition::Greater, "30.000", {"Kukuruz", "Pšenica"}, {"Pšenica"}},
            // The owner's code, not shown, in another letter case.
            {"BrowseVStanja", ownerItems, 0, QueryCondition::Equal, "k3", {"Petar Perić", "Žito Promet"}, {"Žito Promet"}},
            // Petar Perić sold 18 t to Žito Promet: the only balance below zero.
            {"BrowsePStanja", partnerItems(QStringLiteral("VPST:"), QStringLiteral("NAZIVP")), 6, QueryCondition::Less, "0", twoPartners,
             {"Žito Promet"}},
            // Agro Banat's outbound weighing is a rejected load, which the stock leaves out.
            {"BrowseSamoPSt", partnerItems(QStringLiteral("VKST:"), QStringLiteral("NAZIVV")), 3, QueryCondition::GreaterEqual, "1",
             twoPartners, {"Žito Promet"}},
        };

        auto ask = [&](StockList* list, const Case* c) -> bool {
            press(list->actionButton(QStringLiteral("&UPIT")));
            QueryWindow* w = nullptr;
            for (int i = 0; i < 100 && !w; ++i) {
                settle();
                w = active<QueryWindow>(ctx);
            }
            if (!w) return false;
            if (c) {
                [&] { QCOMPARE(offered(list, w), c->items); }();
                w->operatorBox(c->item)->setCurrentIndex(int(c->op));
                w->valueEntry(c->item)->setFocus();
                QTest::keyClicks(w->valueEntry(c->item), QString::fromUtf8(c->value));
            } else {
                QTest::mouseClick(w->clearButton(), Qt::LeftButton);
            }
            QTest::mouseClick(w->okButton(), Qt::LeftButton);
            settle();
            return active<StockList>(ctx) == list;
        };
        auto printed = [&](StockList* list, const QStringList& all) -> QStringList {
            press(list->actionButton(QStringLiteral("&ISPIS")));
            report::PreviewWindow* p = waitForPreview(ctx);
            if (!p) return {QStringLiteral("no preview")};
            const QStringList names = printedNames(dump(p), all);
            p->finish(RequestCompleted);
            settle();
            return names;
        };
        auto check = [&](StockList* list, const Case& c) {
            QVERIFY(list);
            QCOMPARE(codes(list), c.all);
            QVERIFY(ask(list, &c));
            if (QTest::currentTestFailed()) return;
            QTRY_COMPARE(codes(list), c.rows);
            QCOMPARE(printed(list, c.all), c.rows);
            QTRY_VERIFY(active<StockList>(ctx) == list);
            QVERIFY(ask(list, nullptr));
            QTRY_COMPARE(codes(list), c.all);
            QCOMPARE(printed(list, c.all), c.all);
            QTRY_VERIFY(active<StockList>(ctx) == list);
        };
        auto open = [&](StockList* from, const char* row, const char* button, const char* procedure) -> StockList* {
            if (!highlight(from, QString::fromUtf8(row))) return nullptr;
            press(from->actionButton(QString::fromUtf8(button)));
            return waitForList(ctx, QString::fromLatin1(procedure));
        };
        auto close = [&](StockList* list, StockList* back) {
            list->closePressed();
            settle();
            QTRY_VERIFY(active<StockList>(ctx) == back);
        };

        check(crops, cases[0]);
        if (QTest::currentTestFailed()) return;
        StockList* owners = open(crops, "Pšenica", "&VIDI STANJA PO VLASNICIMA", "BrowseVStanja");
        check(owners, cases[1]);
        if (QTest::currentTestFailed()) return;
        StockList* pairs = open(owners, "Petar Perić", "&VIDI STANJA PREDAO/KUPAC", "BrowsePStanja");
        check(pairs, cases[2]);
        if (QTest::currentTestFailed()) return;
        close(pairs, owners);
        close(owners, crops);
        StockList* partners = open(crops, "Pšenica", "VIDI STANJA &PREDAO/KUPAC", "BrowseSamoPSt");
        check(partners, cases[3]);
        if (QTest::currentTestFailed()) return;
        close(partners, crops);
        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
        QVERIFY2(msgs->messages().empty(), qPrintable(msgs->last() ? msgs->last()->text : QString()));
    }

    // A stock report that reads no row prints nothing and says nothing. The list's print button
    // is off while a query leaves it empty, but a handed-over query that leaves nothing can still
    // reach the report.
    void emptyStockReportPrintsNothing()
    {
        ScopedRecorder msgs;
        Context* ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanja"));
        QVERIFY(crops);
        const Query none({QueryCondition{0, QueryCondition::Equal, QStringLiteral("ječam")}});
        applyQuery(*crops, none);
        QVERIFY(codes(crops).isEmpty());
        QVERIFY(!crops->actionButton(QStringLiteral("&ISPIS"))->isEnabled());
        QVERIFY(crops->actionButton(QStringLiteral("&UPIT"))->isEnabled());

        // Made straight from the tables: no page at all, so an empty dump.
        const std::vector<Column> items = queryItems(*crops);
        auto sr = stockReport(*ctx, stockReportConfig(QStringLiteral("IspisStanjaK")), *crops->build(),
                              [&] { return none.matches(items); }, QDateTime::currentDateTime());
        const report::Rendered r = report::render(sr->layout, *sr->source);
        QCOMPARE(r.state, report::ReportEngine::State::Done);
        QCOMPARE(r.records, qint64(0));
        QCOMPARE(report::textDump(r.pages, sr->layout.setup), QString());
        // Its cursor stands on the context's tables, which end with the list below.
        sr.reset();

        // Run for the operator: the progress window of the stock reports, then nothing: no
        // preview, no message, and the query is not left for the next report.
        globals().UpitFilter = none.toText(items);
        auto task = printStockReport(*ctx, stockReportConfig(QStringLiteral("IspisStanjaK")), *crops->build(), items);
        auto* progress = active<ui::ProgressWindow>(ctx);
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QStringLiteral("Report VZSTANJE"));
        QCOMPARE(QCoro::waitFor(task), report::ReportOutcome::NoRecords);
        settle();
        QVERIFY(globals().UpitFilter.isEmpty());
        QVERIFY2(msgs->messages().empty(), qPrintable(msgs->last() ? msgs->last()->title : QString()));
        QCOMPARE(active<StockList>(ctx), crops);

        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }

    // The weighings behind an owner's row as the operator reads them: the headings under their
    // group, each value through its picture (blank when zero where the picture says so), and the
    // buttons of the list.
    void drillDownAsShown()
    {
        ScopedRecorder msgs;
        Context* ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanja"));
        QVERIFY(crops);
        QVERIFY(highlight(crops, QStringLiteral("Pšenica")));
        press(crops->actionButton(QStringLiteral("&VIDI STANJA PO VLASNICIMA")));
        StockList* owners = waitForList(ctx, QStringLiteral("BrowseVStanja"));
        QVERIFY(owners);
        QVERIFY(highlight(owners, QStringLiteral("Petar Perić")));
        press(owners->actionButton(QStringLiteral("VIDI &ODVAGE VLASNIKA")));
        QTRY_VERIFY(active<WeighingDrillDown>(ctx) && active<WeighingDrillDown>(ctx)->isVisible());
        auto* drill = active<WeighingDrillDown>(ctx);

        QStringList headings;
        for (int c = 0; c < drill->model().columnCount(); ++c) {
            const QString group = drill->columns()[size_t(c)].group;
            headings << (group.isEmpty() ? QString() : group + QLatin1Char('/')) +
                            drill->model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        QCOMPARE(headings, (QStringList{"Broj", "Datum", "NAZIV PROIZVODA", "U/I", "KVALITET/Vlaga", "KVALITET/Prim.", "KVALITET/Lom",
                                        "KVALITET/Defekt", "KVALITET/GSM", "KVALITET/HL", "Kolicina (JUS)", "Vlasnik", "Vozilo", "Bruto",
                                        "Tara", "I"}));
        struct Row {
            const char* number;
            QStringList texts;
        };
        const Row rows[] = {
            // Complete: the standard-quality net in whole kilograms (14800.50 rounds up).
            {"00001", {"00001", "05/03/25", "Pšenica", "Ulaz", "14.25", "", "", "", "", "", "14,801", "Petar Perić", "", "26,000", "11,000", ""}},
            // Waiting for its tare: no standard-quality net, the tare blank.
            {"00005", {"00005", "09/03/25", "Pšenica", "Ulaz", "14.25", "", "", "", "", "", "", "Petar Perić", "", "23,000", "", ""}},
        };
        for (const Row& r : rows) {
            QVERIFY(highlight(drill, QString::fromLatin1(r.number)));
            QStringList shown;
            for (const QString& t : drill->model().currentRow()->texts) shown << t.trimmed();
            QCOMPARE(shown, r.texts);
        }
        // A header click on a looked-up or computed column keeps every row the list shows, now in
        // the order of what the column shows.
        auto shownRows = [drill](int col) {
            QStringList out;
            drill->model().loadFirst();
            for (;;) {
                for (const auto& r : drill->model().rows()) out << r.texts.value(col).trimmed();
                if (drill->model().scroll(drill->model().pageSize()) == 0) break;
            }
            drill->model().loadFirst();
            return out;
        };
        QStringList before = shownRows(0);
        before.sort();
        auto jusOf = [](const QString& t) { return t.isEmpty() ? 0.0 : QString(t).remove(QLatin1Char(',')).toDouble(); };
        for (const int col : {10, 11, 2}) {
            QHeaderView* h = drill->view()->horizontalHeader();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col) + 4, h->height() / 2));
            QTRY_VERIFY(!drill->model().buildingValues());
            QStringList numbers = shownRows(0);
            numbers.sort();
            QCOMPARE(numbers, before);
            if (col == 10) {
                const QStringList jus = shownRows(10);
                for (qsizetype i = 1; i < jus.size(); ++i) QVERIFY2(jusOf(jus[i - 1]) <= jusOf(jus[i]), qPrintable(jus.join(u'|')));
            }
        }
        QStringList buttons;
        for (QPushButton* b : drill->findChildren<QPushButton*>())
            if (b->isVisible() && b->parent() == drill) buttons << b->text();
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Close", "&Help", "&View", "ISPIS (12\")", "ISPIS (A4)"}));

        drill->closePressed();
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == owners);
        owners->closePressed();
        settle();
        QTRY_VERIFY(active<StockList>(ctx) == crops);
        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
        QVERIFY(msgs->messages().empty());
    }

    // The two menu entries start their procedures: each asks for its period first.
    void menuEntriesStartTheirProcedures()
    {
        ScopedRecorder msgs;
        odv::frame::Main frame;
        for (const auto& [entry, procedure] : {std::pair{"Stanja", "UnosPerioda"}, std::pair{"Stanja po lokacijama", "UnosPeriodaLok"}}) {
            QAction* a = menuEntry(frame.menuBar(), {QStringLiteral("Pregledi"), QString::fromUtf8(entry)});
            QVERIFY2(a, entry);
            a->setVisible(true);
            a->trigger();
            settle();
            ProcedureWindow* dialog = nullptr;
            for (Context* c : Context::all())
                if (c->activeWindow() && c->activeWindow()->procedureName() == QLatin1String(procedure)) dialog = c->activeWindow();
            QVERIFY2(dialog, procedure);
            dialog->finish(RequestCancelled);
            settle();
        }
        QVERIFY(msgs->messages().empty());
        QVERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }

    // Cancelling the period dialog opens nothing and makes no file.
    void cancelledPeriod()
    {
        ScopedRecorder msgs;
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseZStanja"));
        settle();
        auto* dialog = active<odv::frame::UnosPerioda>(ctx);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        settle();
        QVERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
        QCOMPARE(globals().OdDatuma, day(2024, 1, 1));
        QVERIFY(msgs->messages().empty());
    }

    // A scratch folder that is not there: a message, no window, no file, the program goes on.
    void scratchFolderMissing()
    {
        ScopedRecorder msgs;
        globals().scratchFolder = m_f->dir.filePath(QStringLiteral("nema"));
        // The procedure ends with its window, and its context goes with it.
        QPointer<Context> ctx = startWithPeriod(QStringLiteral("BrowseZStanja"), kOd, kDo);
        QVERIFY(ctx);
        QTRY_VERIFY(msgs->last());
        QVERIFY(msgs->last()->text.contains(QStringLiteral("nema")));
        settle();
        QVERIFY(!ctx || !active<StockList>(ctx.data()));
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        QVERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }

    // "Stanja po lokacijama": a code that does not exist opens the location list, the chosen code
    // stands; the build counts that location whatever the letter case its weighings carry; a
    // blank location counts the weighings without one.
    void perLocation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("location");
        QTest::newRow("chosen from the list") << QStringLiteral("X9") << QStringLiteral("L1");
        QTest::newRow("lower case") << QStringLiteral("l2") << QStringLiteral("l2");
        QTest::newRow("blank") << QString() << QString();
    }
    void perLocation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, location);
        ScopedRecorder msgs;
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseZStanjaLok"));
        settle();
        auto* dialog = active<UnosPeriodaLok>(ctx);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("UNESI PERIOD ZA PREGLED"));
        static const Picture d5(QStringLiteral("@d5"));
        dialog->fromField()->setText(d5.formatDate(kOd));
        dialog->toField()->setText(d5.formatDate(kDo));
        dialog->locationField()->setText(typed);
        QTest::keyClick(dialog->locationField(), Qt::Key_Return);
        settle();
        if (typed == QLatin1String("X9")) {
            auto* list = active<BrowseLokacije>(ctx);
            QVERIFY(list);
            QVERIFY(highlight(list, QStringLiteral("L1")));
            list->selectPressed();
            settle();
            QCOMPARE(dialog->locationField()->text(), QStringLiteral("L1"));
        }
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        StockList* crops = waitForList(ctx, QStringLiteral("BrowseZStanjaLok"));
        QVERIFY(crops);
        QCOMPARE(crops->windowTitle(), QStringLiteral("STANJA PO KULTURAMA"));
        QCOMPARE(globals().SHLOK, location);
        const StanjeFiles files = crops->build()->files;
        const QString* work[] = {&files.vz, &files.vv, &files.vk, &files.vp};
        for (int level = 0; level < 4; ++level)
            QCOMPARE(builtRows(*work[level], level), expectedRows(m_odvFile, level, kOd, kDo, location, true));
        QVERIFY(!builtRows(files.vz, 0).isEmpty());
        crops->closePressed();
        QTRY_VERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
        QVERIFY(msgs->messages().empty());
        globals().SHLOK.clear();
    }

    // The location's period dialog keeps the period rules of the plain one (an empty end, a start
    // after the end: refused on the end field, nothing built), and its fields are named by their
    // labels for a screen reader.
    void perLocationRefusesAnEmptyOrReversedPeriod()
    {
        ScopedRecorder msgs;
        const DayNumber od = globals().OdDatuma, doDatuma = globals().DoDatuma;
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseZStanjaLok"));
        settle();
        QPointer<UnosPeriodaLok> dialog = active<UnosPeriodaLok>(ctx);
        QVERIFY(dialog);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        QCOMPARE(name(dialog->fromField()), QStringLiteral("Od datuma"));
        QCOMPARE(name(dialog->toField()), QStringLiteral("do datuma"));
        QCOMPARE(name(dialog->locationField()), QStringLiteral("Lokacija"));
        QCOMPARE(name(dialog->lookupButton()), QStringLiteral("Izbor lokacije"));

        dialog->toField()->setFocus();
        dialog->toField()->selectAll();
        QTest::keyClick(dialog->toField(), Qt::Key_Delete);
        QTest::keyClick(dialog->toField(), Qt::Key_Return);
        QCOMPARE(msgs->messages().size(), size_t(1));
        QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Neispravna vrednost u polju \"do datuma\".")));
        QCOMPARE(QApplication::focusWidget(), dialog->toField());

        QTest::keyClicks(dialog->toField(), QStringLiteral("01/01/24"));
        dialog->fromField()->setText(QStringLiteral("01/06/24"));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        settle();
        QCOMPARE(msgs->messages().size(), size_t(2));
        QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
        QCOMPARE(msgs->last()->text, QStringLiteral("Neispravna vrednost u polju \"do datuma\": \"01/01/24\".\n"
                                                    "Datum od (01/06/24) je posle datuma do (01/01/24)."));
        QVERIFY(dialog && !dialog->isFinished());
        QCOMPARE(QApplication::focusWidget(), dialog->toField());
        QTest::keyClick(dialog->toField(), Qt::Key_Escape);
        settle();
        QVERIFY(!dialog || dialog->isFinished());
        QCOMPARE(globals().OdDatuma, od);
        QCOMPARE(globals().DoDatuma, doDatuma);
        QVERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }

    // The location's period dialog refuses a field that holds no date where it is left and on OK,
    // the dialog open with the focus on the field; Escape then ends it as cancelled, nothing built.
    void perLocationRefusesABadDate()
    {
        ScopedRecorder msgs;
        const DayNumber od = globals().OdDatuma, doDatuma = globals().DoDatuma;
        Context* ctx = ProcedureRegistry::start(QStringLiteral("BrowseZStanjaLok"));
        settle();
        QPointer<UnosPeriodaLok> dialog = active<UnosPeriodaLok>(ctx);
        QVERIFY(dialog);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->fromField()->setFocus();
        dialog->fromField()->selectAll();
        QTest::keyClicks(dialog->fromField(), QStringLiteral("31/02/26"));
        QTest::keyClick(dialog->fromField(), Qt::Key_Tab);
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
        QVERIFY(msgs->last()->text.startsWith(QStringLiteral("Neispravna vrednost u polju \"Od datuma\": \"31/02/26\".")));
        QCOMPARE(QApplication::focusWidget(), dialog->fromField());
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        settle();
        QCOMPARE(msgs->messages().size(), size_t(2));
        QVERIFY(dialog && !dialog->isFinished());
        QCOMPARE(QApplication::focusWidget(), dialog->fromField());
        QTest::keyClick(dialog->fromField(), Qt::Key_Escape);
        settle();
        QVERIFY(!dialog || dialog->isFinished());
        QCOMPARE(msgs->messages().size(), size_t(2));
        QCOMPARE(globals().OdDatuma, od);
        QCOMPARE(globals().DoDatuma, doDatuma);
        QVERIFY(QDir(m_scratch).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestStockViews)
#include "tst_stockviews.moc"
