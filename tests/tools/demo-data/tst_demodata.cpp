// The demo working folder as scripts/demo makes it (odv-demo-data into Silos/<year>/ODV), opened
// with the program started as main() starts it. What a newcomer meets: every drying window and the
// first choice each picker offers show rows, with real drying figures. Underneath: each weighing
// holds what the weighing form computes for it with the folder's own drying table, raw maize of
// the three drying kinds comes in across that whole table (dry maize and the wettest included) and
// never outside it, every crop goes out of an owner's stock to a buyer and no owner's stock goes
// below 0, the first owner brings every crop, about 400 weighings whatever the last day, and the
// same last day makes the same folder.

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <map>
#include <set>

#include "app/programsetup.h"
#include "core/frame/mainframe.h"
#include "core/frame/startupwork.h"
#include "core/frame/unosperioda.h"
#include "core/startup/startup.h"
#include "platform/ini/inifile.h"
#include "drying/usluga.h"
#include "platform/report/preview.h"
#include "stock/balances/stockviews.h"
#include "stock/cards/card.h"
#include "stock/cards/pickers.h"
#include "stock/recaps/recapwindow.h"
#include "stock/cards/kep.h"
#include "tests/fixtures/bookrecount.h"
#include "tests/fixtures/buildpath.h"
#include "tests/fixtures/pagecheck.h"
#include "tests/fixtures/totalsunder.h"
#include "tests/stock/cards/cardfolder.h"
#include "weighing/jusneto.h"

using namespace odv;

namespace {

// The demo's season ends on this day, so the folder is the same on every run of the test.
const QDate kLastDay(2026, 10, 20);

// Runs odv-demo-data into `folder` for the season ending on `day`; its standard output, or a
// null string when it failed.
QString makeDemo(const QString& folder, const QDate& day = kLastDay)
{
    QProcess p;
    p.start(test::besideTestProgram(DEMO_DATA_PATH), {folder, day.toString(Qt::ISODate)});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("odv-demo-data: %s", p.readAllStandardError().constData());
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The context's window opened last, once it is a T that has opened, and not `other`.
template <class T>
T* waitActive(ui::Context& ctx, const QWidget* other = nullptr)
{
    T* w = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            ui::ProcedureWindow* a = ctx.activeWindow();
            return a && a != other && (w = qobject_cast<T*>(a)) && w->isOpen();
        },
        30000);
    return w;
}

// A figure as a window shows it is not zero when it has a digit other than 0.
bool nonZero(const QString& shown)
{
    for (QChar c : shown)
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) return true;
    return false;
}

// The object names of the labels a window shows, for a failure's text.
QString labelNames(QWidget* w)
{
    QStringList names;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->objectName().isEmpty()) names << l->objectName() + QLatin1Char('=') + l->text();
    return names.join(QLatin1Char(' '));
}

bool isDryingKind(const Odvage& o)
{
    return o.SH_KUL == QLatin1String("KUK") && o.BROJ_OBR >= 2 && o.BROJ_OBR <= 4;
}

bool complete(const Odvage& o)
{
    return !o.BRUTO.isZero() && !o.TARA.isZero();
}

// Intakes are owned by the farms and firms that store grain, never the mill, the oil mill or a
// carrier; an outbound load leaves an owner's stock to the buyer (the mill for grain, the oil
// mill for oilseeds), so no owner's stock of a crop goes below 0, in the whole silo or in any
// location, at any moment. The complete outbound loads.
int checkOwnersStock(std::vector<Odvage> rows)
{
    const std::set<QString> notOwners{"00007", "00008", "00019", "00020"};
    std::stable_sort(rows.begin(), rows.end(), [](const Odvage& a, const Odvage& b) {
        return std::pair(a.DATUM, a.VREME) < std::pair(b.DATUM, b.VREME);
    });
    std::map<QString, Decimal> perCrop, perLocation;  // owner|crop, owner|crop|location
    int out = 0;
    for (const Odvage& o : rows) {
        const QString at = QString::number(o.BROJ);
        if (notOwners.count(o.VLASNIK)) {
            qWarning("weighing %s: owner %s", qPrintable(at), qPrintable(o.VLASNIK));
            return -1;
        }
        if (!isIntake(o.DP)) {
            const bool grain = o.SH_KUL == QLatin1String("PSE") || o.SH_KUL == QLatin1String("KUK") || o.SH_KUL == QLatin1String("JEC");
            if (o.DOVEZAO != (grain ? QStringLiteral("00007") : QStringLiteral("00019"))) {
                qWarning("weighing %s: bought by %s", qPrintable(at), qPrintable(o.DOVEZAO));
                return -1;
            }
            out += complete(o);
        }
        const QString key = o.VLASNIK + QLatin1Char('|') + o.SH_KUL;
        for (Decimal* stock : {&perCrop[key], &perLocation[key + QLatin1Char('|') + o.SH_LOK]}) {
            *stock = *stock + o.DUGUJE - o.POTRAZUJE;
            if (*stock < Decimal::fromInt(0)) {
                qWarning("weighing %s: %s has %s", qPrintable(at), qPrintable(key), qPrintable(stock->toString()));
                return -1;
            }
        }
    }
    return out;
}

} // namespace

class TestDemoData : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_work;
    qint64 m_madeInMs = 0;
    qint64 m_startedInMs = 0;
    std::unique_ptr<startup::Program> m_program;
    std::unique_ptr<frame::Main> m_frame;
    std::unique_ptr<ScopedRecorder> m_shown;

    QString shownTexts() const
    {
        QStringList out;
        for (const ShownMessage& m : (*m_shown)->messages()) out << m.title + QStringLiteral(": ") + m.text;
        return out.join(QLatin1Char('\n'));
    }

    std::vector<Odvage> weighings() const { return test::readRows<Odvage>(m_work, tables().ODV, ODV_ByBroj); }

    // Starts a menu entry as the operator does: the period dialog confirmed as it opens (with the
    // blank location of the per-location one), then in each picker the row of the given code and
    // its button; the window the last picker opened, once it is open. `offered` gets the row
    // each picker highlighted when it opened.
    template <class T>
    T* openFromMenu(const QString& procedure, const QStringList& choices, QPointer<ui::Context>& context,
                    QStringList* offered = nullptr)
    {
        QAction* a = m_frame->action(procedure);
        if (!a) return nullptr;
        const size_t before = ui::Context::all().size();
        a->trigger();
        if (!QTest::qWaitFor([&] { return ui::Context::all().size() == before + 1; }, 5000)) return nullptr;
        ui::Context& ctx = *ui::Context::all().back();
        context = &ctx;
        // The window that was there before the one awaited next.
        const QWidget* w = nullptr;
        ui::ProcedureWindow* first = waitActive<ui::ProcedureWindow>(ctx);
        if (auto* d = qobject_cast<frame::UnosPerioda*>(first)) {
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            w = d;
        } else if (auto* d = qobject_cast<stock::UnosPeriodaLok*>(first)) {
            if (!d->locationField()->text().trimmed().isEmpty()) return nullptr;
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            w = d;
        }
        for (const QString& code : choices) {
            auto* list = waitActive<ui::ListWindow>(ctx, w);
            if (!list) return nullptr;
            if (offered) *offered << mdtest::highlighted(list);
            if (!mdtest::highlight(list, code)) return nullptr;
            QPushButton* next = nullptr;
            if (auto* p = qobject_cast<stock::Picker*>(list)) next = p->nextButton();
            else if (auto* p = qobject_cast<stock::RecapPicker*>(list)) next = p->openButton();
            if (!next || !next->isEnabled()) return nullptr;
            QTest::mouseClick(next, Qt::LeftButton);
            w = list;
        }
        return waitActive<T>(ctx, w);
    }

    // Closes the windows of a context from the top, as their close boxes do.
    static void closeAll(QPointer<ui::Context>& context)
    {
        for (int i = 0; i < 20 && context && context->activeWindow(); ++i) {
            if (ui::ProcedureWindow* w = context->activeWindow(); !w->isFinished()) w->outerWindow()->close();
            QTest::qWait(20);
        }
        QTRY_VERIFY(!context);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_work = m_dir.filePath(QStringLiteral("Silos/%1/ODV").arg(kLastDay.year()));
        QElapsedTimer made;
        made.start();
        const QString out = makeDemo(m_work);
        m_madeInMs = made.elapsed();
        QVERIFY(!out.isNull());
        qInfo("demo folder made in %lld ms: %s", m_madeInMs, qPrintable(out.trimmed()));

        startup::setDocumentsFolderOverride(m_dir.filePath(QStringLiteral("Documents")));
        m_shown = std::make_unique<ScopedRecorder>();
        m_program = std::make_unique<startup::Program>(startup::StartOptions{m_work, kLastDay});
        app::configureWindows(*m_program);
        app::registerProcedures();
        m_frame = std::make_unique<frame::Main>();
        QElapsedTimer started;
        started.start();
        QVERIFY(QCoro::waitFor(m_frame->start()));
        m_startedInMs = started.elapsed();
        qInfo("program started on it in %lld ms", m_startedInMs);
        QVERIFY(!globals().SuvQueue.empty());
    }

    void cleanupTestCase()
    {
        if (m_frame) m_frame->close();
        m_frame.reset();
        if (m_program) m_program->finish();
        m_program.reset();
    }

    // About 400 weighings (the time the program took to start on them is printed, not held to a
    // figure: a loaded machine stretches it); the same folder from the same last day; a second run
    // into the folder adds nothing.
    void sizeAndSameFolderFromTheSameDay()
    {
        const std::vector<Odvage> rows = weighings();
        QVERIFY2(rows.size() >= 350 && rows.size() <= 450, qPrintable(QString::number(rows.size())));

        QTemporaryDir other;
        const QString again = other.filePath(QStringLiteral("Silos/2026/ODV"));
        QVERIFY(!makeDemo(again).isNull());
        const std::vector<Odvage> same = test::readRows<Odvage>(again, tables().ODV, ODV_ByBroj);
        QCOMPARE(same.size(), rows.size());
        const auto line = [](const Odvage& o) {
            return QStringList{QString::number(o.BROJ), QString::number(o.DATUM), QString::number(o.VREME), o.SH_KUL,
                               QString::number(o.BROJ_OBR), o.DP, o.VLASNIK, o.DOVEZAO, o.SH_LOK, o.BRUTO.toString(),
                               o.TARA.toString(), o.VLAGA.toString(), o.JUSNETO.toString(), o.NARASPLAGANJU.toString(),
                               QString::number(o.UKVLAGA), QString::number(o.SIROVIKUKURUZ)}
                .join(QLatin1Char('|'));
        };
        for (size_t i = 0; i < rows.size(); ++i) QCOMPARE(line(same[i]), line(rows[i]));
        QVERIFY(makeDemo(again).contains(QStringLiteral(": 0 rows added")));
    }

    // Every complete weighing holds what the weighing form computes at OK with the drying table
    // as the program reads it when it starts (a drying weighing computed without it would hold
    // a coefficient of 0 and no drying figures).
    void weighingsHoldWhatTheFormComputes()
    {
        store::Session s(m_work, &dictionary());
        Globals bands;
        frame::loadDryingCache(s, bands);
        QCOMPARE(bands.SuvQueue.size(), size_t(19));
        store::Table& kul = s.table(tables().KUL);
        store::Table& vrs = s.table(tables().VRS);
        QVERIFY(kul.open() && vrs.open());
        int drying = 0;
        for (const Odvage& stored : weighings()) {
            if (!complete(stored)) continue;
            rec<Kulture>(kul).SH_KUL = stored.SH_KUL;
            QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
            rec<Vrste>(vrs).SH_KUL = stored.SH_KUL;
            rec<Vrste>(vrs).BROJ_OBR = stored.BROJ_OBR;
            QCOMPARE(vrs.get(VRS_Po_kulturi), store::Status::Ok);
            Odvage o = stored;
            ObracunJusNeto(o, rec<Kulture>(kul), rec<Vrste>(vrs), bands.SuvQueue);
            const QString at = QString::number(stored.BROJ);
            QVERIFY2(o.JUSNETO == stored.JUSNETO && o.DUGUJE == stored.DUGUJE && o.POTRAZUJE == stored.POTRAZUJE, qPrintable(at));
            QVERIFY2(o.SIROVIKUKURUZ == stored.SIROVIKUKURUZ && o.UKVLAGA == stored.UKVLAGA && o.UKSUSENJE == stored.UKSUSENJE, qPrintable(at));
            QVERIFY2(o.OBRACUNSKAKOLICINA == stored.OBRACUNSKAKOLICINA && o.NARASPLAGANJU == stored.NARASPLAGANJU, qPrintable(at));
            drying += isDryingKind(stored);
        }
        QVERIFY2(drying >= 60, qPrintable(QString::number(drying)));
    }

    // Raw maize of each drying kind in the table's first band (dry maize), above 30 % and in most
    // bands between, and every drying weighing one the weighing form accepts; wet wheat and barley;
    // every crop goes out and comes from the first owner; a few weighings have no location.
    void theSeasonCoversWhatTheWindowsShow()
    {
        store::Session s(m_work, &dictionary());
        Globals g;
        frame::loadDryingCache(s, g);
        const std::vector<SUV>& bands = g.SuvQueue;
        store::Table& vrs = s.table(tables().VRS);
        QVERIFY(vrs.open());
        std::map<int, std::set<QString>> seen;  // drying kind: "first", "wettest", band lower bounds
        std::set<QString> wet, outbound, firstOwner;
        int noLocation = 0;
        for (const Odvage& o : weighings()) {
            const double v = o.VLAGA.toDouble();
            if (isDryingKind(o) && isIntake(o.DP)) {
                const SUV* band = dryingBand(bands, o.VLAGA);
                QVERIFY2(band, qPrintable(QString::number(o.BROJ)));
                seen[o.BROJ_OBR].insert(QString::number(band->ODVLAGE));
                if (band == &bands.front()) seen[o.BROJ_OBR].insert(QStringLiteral("first"));
                if (band->ODVLAGE > 30) seen[o.BROJ_OBR].insert(QStringLiteral("wettest"));
                rec<Vrste>(vrs).SH_KUL = o.SH_KUL;
                rec<Vrste>(vrs).BROJ_OBR = o.BROJ_OBR;
                QCOMPARE(vrs.get(VRS_Po_kulturi), store::Status::Ok);
                QVERIFY2(!outsideDryingTable(o, rec<Vrste>(vrs), bands), qPrintable(QString::number(o.BROJ)));
            }
            if (isIntake(o.DP) && v >= 15.10 && (o.SH_KUL == QLatin1String("PSE") || o.SH_KUL == QLatin1String("JEC")))
                wet.insert(o.SH_KUL + (o.VLASNIK == QLatin1String("00001") ? QStringLiteral(" 00001") : QString()));
            if (!isIntake(o.DP) && complete(o)) outbound.insert(o.SH_KUL);
            if (isIntake(o.DP) && o.VLASNIK == QLatin1String("00001") && o.DOVEZAO == o.VLASNIK) firstOwner.insert(o.SH_KUL);
            noLocation += o.SH_LOK.isEmpty();
        }
        for (int kind : {2, 3, 4}) {
            QVERIFY2(seen[kind].count(QStringLiteral("first")) && seen[kind].count(QStringLiteral("wettest")), qPrintable(QString::number(kind)));
            QVERIFY2(seen[kind].size() >= 12, qPrintable(QStringList(seen[kind].begin(), seen[kind].end()).join(QLatin1Char(' '))));
        }
        for (const SUV& b : bands)
            QVERIFY2(seen[2].count(QString::number(b.ODVLAGE)) + seen[3].count(QString::number(b.ODVLAGE)) + seen[4].count(QString::number(b.ODVLAGE)),
                     qPrintable(QString::number(b.ODVLAGE)));
        QCOMPARE(wet, (std::set<QString>{"JEC", "JEC 00001", "PSE", "PSE 00001"}));
        const std::set<QString> crops{"JEC", "KUK", "PSE", "SOJ", "SUN", "ULJ"};
        QCOMPARE(outbound, crops);
        QCOMPARE(firstOwner, crops);
        QVERIFY(noLocation >= 3);
    }

    // Intakes are owned by the farms and firms that store grain, never the mill, the oil mill or a
    // carrier; an outbound load leaves an owner's stock to the buyer (the mill for grain, the oil
    // mill for oilseeds), so no owner's stock of a crop goes below 0, in the whole silo or in any
    // location, at any moment of the season.
    void ownersAndTheirStock()
    {
        std::set<QString> buyers;
        const std::vector<Odvage> rows = weighings();
        for (const Odvage& o : rows)
            if (!isIntake(o.DP)) buyers.insert(o.DOVEZAO);
        QCOMPARE(buyers, (std::set<QString>{"00007", "00019"}));
        const int out = checkOwnersStock(rows);
        QVERIFY2(out >= 20, qPrintable(QString::number(out)));
    }

    // A demo made in the first days of January has about as many weighings as one made in the
    // season, more trucks a day, outbound loads among them also when the season is one day;
    // ZERAR.INI switches the standard-quality reduction on.
    void aDemoOfTheFirstDaysOfJanuary_data()
    {
        QTest::addColumn<int>("day");
        QTest::newRow("1 January") << 1;
        QTest::newRow("2 January") << 2;
        QTest::newRow("3 January") << 3;
    }
    void aDemoOfTheFirstDaysOfJanuary()
    {
        QFETCH(int, day);
        QTemporaryDir other;
        const QDate last(2027, 1, day);
        const QString folder = other.filePath(QStringLiteral("Silos/2027/ODV"));
        QVERIFY(!makeDemo(folder, last).isNull());
        const std::vector<Odvage> rows = test::readRows<Odvage>(folder, tables().ODV, ODV_ByBroj);
        QVERIFY2(rows.size() >= 390 && rows.size() <= 410, qPrintable(QString::number(rows.size())));
        std::set<DayNumber> days, expected;
        for (const Odvage& o : rows) days.insert(o.DATUM);
        for (int d = 1; d <= day; ++d) expected.insert(dayNumber(QDate(2027, 1, d)));
        QCOMPARE(days, expected);
        const int out = checkOwnersStock(rows);
        QVERIFY2(out >= 10, qPrintable(QString::number(out)));
        IniFile ini(startup::zerarIniPath(folder));
        QCOMPARE(ini.value(QStringLiteral("svedijus"), QStringLiteral("svedijus")), QStringLiteral("Da"));
    }

    // The windows a newcomer opens first, from the menu, with the first choice each picker
    // offers (KUK for the drying windows): rows, and the figures named not zero. With
    // ODV_DEMO_PNG set, each window is left there as a picture to look at.
    void windowsShowRows_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("figures");  // object names of totals that must not be 0
        QTest::addColumn<int>("firstOffered");      // how many leading choices are the rows the pickers offer first
        const QStringList drying{"UKSIROVIKUKURUZ", "UKUKVLAGA", "UKOBRACUNSKAKOLICINA", "UKUKSUSENJE", "UKNARASPLAGANJU"};
        QTest::newRow("drying service") << "UslugaSusenja" << QStringList{} << "USLUGA SUSENJA KUKURUZA" << QStringList{} << 0;
        QTest::newRow("daily drying recap") << "IzborKulS" << QStringList{"KUK"} << "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA"
                                            << drying << 0;
        QTest::newRow("drying recap per owner") << "IzborRKulKomSus" << QStringList{"KUK"}
                                                << "STANJE KULTURE NA DAN SA OBRAČUNOM SUŠENJA" << drying << 0;
        QTest::newRow("intake card with drying") << "IzborKomitentaSus" << QStringList{"00001", "KUK"} << "KARTICA ULAZA"
                                                 << QStringList{"SIROVIKUKURUZ", "UKVLAGA", "OBRACUNSKAKOLICINA", "UKSUSENJE", "NARASPLAGANJU"}
                                                 << 1;
        QTest::newRow("raw-maize purchase card") << "IzborKomitentaKuk" << QStringList{"00001", "KUK"} << "KARTICA OTKUPA"
                                                 << QStringList{"UKDUGUJE", "UKPOTRAZUJE", "UKSALDO"} << 1;
        QTest::newRow("outbound of the first crop") << "IzborIzlaz" << QStringList{"JEC"} << "KARTICA IZLAZA KULTURE"
                                                    << QStringList{} << 1;
        QTest::newRow("owner card") << "IzborKomitenta" << QStringList{"00001", "JEC"} << "KARTICA" << QStringList{"UKSALDO"} << 2;
        QTest::newRow("partner card") << "IzborPredao" << QStringList{"00001", "JEC"} << "KARTICA (PREDAO/KUPAC)"
                                      << QStringList{"UKSALDO"} << 2;
        QTest::newRow("stock without a location") << "BrowseZStanjaLok" << QStringList{} << "" << QStringList{} << 0;
    }
    void windowsShowRows()
    {
        QFETCH(QString, procedure);
        QFETCH(QStringList, choices);
        QFETCH(QString, caption);
        QFETCH(QStringList, figures);
        QFETCH(int, firstOffered);
        (*m_shown)->clear();
        QPointer<ui::Context> ctx;
        QStringList offered;
        auto* w = openFromMenu<ui::ListWindow>(procedure, choices, ctx, &offered);
        QVERIFY(w);
        QCOMPARE(offered.mid(0, firstOffered), choices.mid(0, firstOffered));
        if (!caption.isEmpty()) QCOMPARE(w->windowTitle(), caption);
        QVERIFY(!qobject_cast<stock::Picker*>(w) && !qobject_cast<stock::RecapPicker*>(w));
        QVERIFY2(!mdtest::codes(w).isEmpty(), qPrintable(procedure));
        QVERIFY(test::totalsShown(w));
        for (const QString& name : figures) {
            auto* l = w->findChild<QLabel*>(name);
            QVERIFY2(l && nonZero(l->text()), qPrintable(name + QStringLiteral(" in ") + labelNames(w)));
        }
        if (auto* u = qobject_cast<drying::UslugaSusenja*>(w)) QVERIFY(u->total() > Decimal::fromInt(0));
        if (const QString look = qEnvironmentVariable("ODV_DEMO_PNG"); !look.isEmpty()) {
            w->outerWindow()->resize(1200, 600);
            QTest::qWait(50);
            const QString name = procedure + QLatin1Char('-') + choices.join(QLatin1Char('-'));
            QVERIFY(w->outerWindow()->grab().save(QDir(look).filePath(name + QStringLiteral(".png"))));
        }
        closeAll(ctx);
        QVERIFY2((*m_shown)->messages().empty(), qPrintable(shownTexts()));
    }

    // The drying statement of the first owner's wet wheat and barley: a line per intake of at
    // least 15.10 % moisture, and a charged quantity.
    void dryingStatement_data()
    {
        QTest::addColumn<QString>("crop");
        QTest::newRow("barley") << "JEC";
        QTest::newRow("wheat") << "PSE";
    }
    void dryingStatement()
    {
        QFETCH(QString, crop);
        (*m_shown)->clear();
        QStringList numbers;
        for (const Odvage& o : weighings())
            if (o.VLASNIK == QLatin1String("00001") && o.SH_KUL == crop && isIntake(o.DP) && o.VLAGA.toDouble() >= 15.10)
                numbers << QStringLiteral("%1").arg(o.BROJ, 5, 10, QLatin1Char('0'));
        QVERIFY(!numbers.isEmpty());
        QPointer<ui::Context> ctx;
        QStringList offered;
        auto* p = openFromMenu<report::PreviewWindow>(QStringLiteral("IzborKomitentaSusenje"), {QStringLiteral("00001"), crop}, ctx,
                                                      &offered);
        QVERIFY(p);
        QCOMPARE(offered, (QStringList{"00001", "JEC"}));  // the first owner and the first crop
        const QStringList texts = cardtest::previewTexts(p);
        for (const QString& n : numbers) QVERIFY2(texts.contains(n), qPrintable(n));
        const qsizetype total = texts.indexOf(QStringLiteral("OBRAČUNATA KOLIČINA ZA TROŠKOVE SUŠENJA"));
        QVERIFY(total >= 0 && total + 1 < texts.size());
        QVERIFY2(nonZero(texts[total + 1]), qPrintable(texts[total + 1]));
        closeAll(ctx);
        QVERIFY2((*m_shown)->messages().empty(), qPrintable(shownTexts()));
    }

    // The drying service and its printout: rows with coefficients from the table and 0 outside
    // it, a total that is the sum of the amounts. With ODV_DEMO_PNG set, the window and the
    // printed page are left there as pictures to look at.
    void dryingServicePrint()
    {
        (*m_shown)->clear();
        QPointer<ui::Context> ctx;
        auto* w = openFromMenu<drying::UslugaSusenja>(QStringLiteral("UslugaSusenja"), {}, ctx);
        QVERIFY(w);
        const QString look = qEnvironmentVariable("ODV_DEMO_PNG");
        if (!look.isEmpty()) {
            w->outerWindow()->resize(1000, 600);
            QTest::qWait(50);
            QVERIFY(w->outerWindow()->grab().save(QDir(look).filePath(QStringLiteral("usluga.png"))));
        }
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        report::PreviewWindow* p = cardtest::previewIn(*ctx);
        QVERIFY(p);
        const QStringList texts = cardtest::previewTexts(p);
        QVERIFY(texts.contains(QStringLiteral("OBRAČUN SUŠENJA KUKURUZA")));
        QVERIFY(texts.contains(QStringLiteral("0.0000")));   // dry maize: no drying
        const QString total = w->totalDisplay()->text().trimmed();
        QVERIFY2(nonZero(total) && texts.contains(total), qPrintable(total));
        for (int i = 0; i < p->pageCount(); ++i) {
            const report::Page page = p->pages().page(i);
            QVERIFY2(test::cutTexts(page, {}).isEmpty(), qPrintable(test::cutTexts(page, {}).join(QStringLiteral(" | "))));
        }
        if (!look.isEmpty()) {
            const QString pdf = QDir(look).filePath(QStringLiteral("usluga.pdf"));
            const auto chooser = report::PreviewWindow::pdfFileChooser();
            report::PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
            QTest::mouseClick(p->pdfButton(), Qt::LeftButton);
            QTRY_COMPARE(p->printed(), 1);
            report::PreviewWindow::pdfFileChooser() = chooser;
        }
        closeAll(ctx);
        QVERIFY2((*m_shown)->messages().empty(), qPrintable(shownTexts()));
    }

    // The turnover book of the demo with one more truck on the yard, weighed in loaded and
    // computed as the form computes a first weighing: it makes no line. The book from the menu,
    // its list totals and its print (line numbers, every amount, each page footer's running sums)
    // hold to a recount of the weighings by plain SQL. With ODV_DEMO_PNG set, the printed book
    // is left there as a PDF to look at. The truck goes again at the end.
    void turnoverBookLeavesTheYardOut()
    {
        (*m_shown)->clear();
        int32_t yard = 0;
        QString odvFile, kulFile;
        {
            store::Session s(m_work, &dictionary());
            store::Table& odv = s.table(tables().ODV);
            store::Table& kul = s.table(tables().KUL);
            store::Table& vrs = s.table(tables().VRS);
            QVERIFY(odv.open() && kul.open() && vrs.open());
            odvFile = odv.path();
            kulFile = kul.path();
            // The last complete intake of wheat, weighed in again by a new truck.
            Odvage truck;
            for (const Odvage& o : weighings())
                if (o.SH_KUL == QLatin1String("PSE") && isIntake(o.DP) && complete(o) && o.STATUS == 0) truck = o;
            QVERIFY(truck.BROJ > 0);
            for (const Odvage& o : weighings()) yard = std::max(yard, o.BROJ + 1);
            odv.clearBuffer();
            Odvage& o = rec<Odvage>(odv);
            o = truck;
            o.BROJ = yard;
            o.BRUTO = Decimal::fromInt(28184);
            o.TARA = Decimal::fromInt(0);
            o.NETO = o.BRUTO;
            rec<Kulture>(kul).SH_KUL = o.SH_KUL;
            QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
            rec<Vrste>(vrs).SH_KUL = o.SH_KUL;
            rec<Vrste>(vrs).BROJ_OBR = o.BROJ_OBR;
            QCOMPARE(vrs.get(VRS_Po_kulturi), store::Status::Ok);
            ObracunJusNeto(o, rec<Kulture>(kul), rec<Vrste>(vrs), globals().SuvQueue);
            QVERIFY(!o.JUSNETO.isZero());
            QVERIFY(o.DUGUJE.isZero());
            QCOMPARE(odv.add(false), store::Status::Ok);
            s.closeAll();
        }
        struct Remove {
            QString work;
            int32_t broj;
            ~Remove()
            {
                store::Session s(work, &dictionary());
                store::Table& odv = s.table(tables().ODV);
                if (!odv.open()) return;
                rec<Odvage>(odv).BROJ = broj;
                if (odv.get(ODV_ByBroj) == store::Status::Ok) odv.erase();
                s.closeAll();
            }
        } remove{m_work, yard};

        QPointer<ui::Context> ctx;
        auto* w = openFromMenu<stock::BrowseKEP>(QStringLiteral("BrowseKEP"), {}, ctx);
        QVERIFY(w);
        QVERIFY(test::totalsShown(w));
        const std::vector<test::RecountedLine> expected =
            test::recountBook(odvFile, kulFile, globals().OdDatuma, globals().DoDatuma);
        QVERIFY(expected.size() > 300);
        Decimal debit, credit;
        for (const test::RecountedLine& e : expected) {
            QVERIFY(e.broj != yard);
            debit += e.debit;
            credit += e.credit;
        }
        QCOMPARE(w->UKZADUZENJE().rounded(2), debit.rounded(2));
        QCOMPARE(w->UKRAZDUZENJE().rounded(2), credit.rounded(2));
        QCOMPARE(w->debitDisplay()->text(), test::bookAmount(debit, false));

        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        report::PreviewWindow* p = cardtest::previewIn(*ctx);
        QVERIFY(p);
        Decimal printedDebit, printedCredit;
        test::checkPrintedBook(expected, p->pageCount(), [&](int i) { return p->pages().page(i); },
                               &printedDebit, &printedCredit);
        if (QTest::currentTestFailed()) return;
        const QString look = qEnvironmentVariable("ODV_DEMO_PNG");
        if (!look.isEmpty()) {
            const QString pdf = QDir(look).filePath(QStringLiteral("kep.pdf"));
            const auto chooser = report::PreviewWindow::pdfFileChooser();
            report::PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
            QTest::mouseClick(p->pdfButton(), Qt::LeftButton);
            QTRY_COMPARE(p->printed(), 1);
            report::PreviewWindow::pdfFileChooser() = chooser;
        }
        closeAll(ctx);
        QVERIFY2((*m_shown)->messages().empty(), qPrintable(shownTexts()));
    }
};

QTEST_MAIN(TestDemoData)
#include "tst_demodata.moc"
