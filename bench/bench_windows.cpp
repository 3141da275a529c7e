// Every window of the program over a busy year, driven as the operator drives it, with a watch on
// the GUI thread: a year of 1,000,000 weighings (ODV_BENCH_ROWS) with the master data the windows
// need (crops, partners, locations, orders, kinds of reckoning, a few deleted weighings) and one
// busy owner, the real frame started as main() starts it, offscreen, and then, for each entry of
// its menu that shows a list, in one process:
//
//   - the entry chosen; the period dialogs answered with "OK" as they stand (the whole year); a
//     picker (a crop, a partner, an order) answered with its first row and its button;
//   - the window's open, build and totals waited for; then each header of a window that sorts by
//     its header clicked twice, three pages down, End, Home, two characters typed into the
//     locator (the first two of the first row's first column), each waited for;
//   - the windows a list opens by its buttons (the stock drill-downs, the items of an order,
//     the cards, the prints' previews) driven the same way from its first row, then closed, back
//     to the list; then the window closed from its frame.
//
// ODV_BENCH_FOLDER keeps the filled year there for the next run; ODV_BENCH_ONLY names the menu
// entries to drive (comma-separated), e.g. "BrowseKEP,IzaberiNalog".
//
// A 20 ms timer on the GUI thread records the longest gap between its ticks, per window and
// action. One table is printed, then the three slowest; the target is 200 ms everywhere.
// Runs offscreen without a display; no arguments. At 1,000,000 weighings the fill takes about a
// minute and the windows about three.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "app/programsetup.h"
#include "bench/benchutil.h"
#include "bench/stockyear.h"
#include "core/frame/mainframe.h"
#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/pagemodel.h"
#include "platform/ui/progress.h"
#include "stock/balances/stockviews.h"

using namespace odv;

namespace {

constexpr int kYear = 2026;
constexpr qint64 kTargetMs = 200;
constexpr int kSettleLimitMs = 180000;

// ---- The watch on the GUI thread -------------------------------------------------------------

struct Gap {
    QString window;
    QString action;
    qint64 ms = 0;
};

class Watch : public QObject {
public:
    Watch()
    {
        m_clock.start();
        m_timer.setInterval(20);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    // What the gaps from now on are charged to.
    void charge(const QString& window, const QString& action)
    {
        tick();
        m_gaps.push_back({window, action, 0});
    }
    const std::vector<Gap>& gaps() const { return m_gaps; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        if (!m_gaps.empty()) m_gaps.back().ms = std::max(m_gaps.back().ms, now - m_last);
        m_last = now;
    }
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    std::vector<Gap> m_gaps;
};

Watch* g_watch = nullptr;

void charge(const QString& window, const QString& action)
{
    g_watch->charge(window, action);
}

// ---- The folder --------------------------------------------------------------------------------

int64_t rows()
{
    return std::max<int64_t>(bench::rowsFromEnv("ODV_BENCH_ROWS", 1000000), 1000);
}

void fillFolder(const QString& work)
{
    store::Session s(work, &dictionary());
    PripremiTabele(s);
    bench::fillCrops(s);
    store::Table& vrs = s.table(tables().VRS);
    vrs.open();
    for (const char* crop : bench::kCrops) {
        for (int b = 1; b <= 2; ++b) {
            vrs.clearBuffer();
            Vrste& v = rec<Vrste>(vrs);
            v.SH_KUL = QString::fromLatin1(crop);
            v.BROJ_OBR = int16_t(b);
            v.NAZIV = QStringLiteral("Obračun %1").arg(b);
            v.OBR_VLAGE = QStringLiteral("Da");
            v.GG_VLAGE = Decimal::fromUnits(1400, 2);
            v.OBR_PRIMESE = QStringLiteral("Da");
            v.GG_PRIMESE = Decimal::fromUnits(200, 2);
            v.OBR_LOM = QStringLiteral("Ne");
            v.OBR_DEFEKT = QStringLiteral("Ne");
            v.OBR_HEKTO = QStringLiteral("Ne");
            v.OBR_GSM = QStringLiteral("Ne");
            v.OBR_MANIP = QStringLiteral("Ne");
            if (vrs.add(false) != store::Status::Ok) qFatal("could not add a kind of reckoning");
        }
    }
    bench::fillPartners(s, QStringLiteral("Čačak"));
    store::Table& lok = s.table(tables().LOK);
    lok.open();
    for (int l = 0; l < 8; ++l) {
        lok.clearBuffer();
        rec<Lokacija>(lok).SH_LOK = QStringLiteral("L%1").arg(l);
        rec<Lokacija>(lok).NAZIVLOK = QStringLiteral("Magacin %1").arg(l);
        if (lok.add(false) != store::Status::Ok) qFatal("could not add a location");
    }
    const DayNumber first = dayNumber(QDate(kYear, 1, 1));
    store::Table& nal = s.table(tables().NAL);
    nal.open();
    for (int n = -1; n < 50; ++n) {
        nal.clearBuffer();
        rec<Nalozi>(nal).NALOG = n < 0 ? QStringLiteral("1") : QStringLiteral("N%1").arg(n);
        rec<Nalozi>(nal).DATUM = first + n + 1;
        rec<Nalozi>(nal).OPIS = QStringLiteral("Nalog %1").arg(n + 2);
        if (nal.add(false) != store::Status::Ok) qFatal("could not add an order");
    }
    store::Table& odv = s.table(tables().ODV);
    odv.open();
    store::Table& obr = s.table(tables().OBRO);
    obr.open();
    QRandomGenerator rng(42);
    const int64_t n = rows();
    store::Transaction tx(odv);
    for (int64_t i = 0; i < n; ++i) {
        odv.clearBuffer();
        Odvage& o = rec<Odvage>(odv);
        bench::fillWeighing(o, i, n, rng);
        o.DATUM = first + static_cast<int32_t>(i * 365 / n);
        o.VREME = static_cast<int32_t>(600000 + (i % 1000) * 3000);
        o.JUSNETO = o.NETO;
        o.VOZILO = QStringLiteral("SO-%1-AB").arg(rng.bounded(900) + 100);
        // One busy owner, the first any partner picker offers: some 22,000 weighings of the year.
        if (i % 50 == 3) o.VLASNIK = o.DOVEZAO = QStringLiteral("K0");
        // Most of order "1" is booked items, as an order in use holds them.
        if (o.NALOG == QLatin1String("1") && i % 40 != 1) o.STATUS = 2;
        if (odv.addNumbered() != store::Status::Ok) qFatal("could not add weighing %lld", static_cast<long long>(i));
        if (i % (n / 20) == 7) {
            obr.clearBuffer();
            static_cast<Odvage&>(rec<OBRISANI>(obr)) = o;
            rec<OBRISANI>(obr).RECID = QStringLiteral("2026%1").arg(i, 10, 10, QLatin1Char('0'));
            if (obr.add(false) != store::Status::Ok) qFatal("could not add a deleted weighing");
        }
    }
    tx.commit();
    s.closeAll();
    ::sync();
}

// ---- Driving the windows -----------------------------------------------------------------------

std::set<ui::Context*> contexts()
{
    const std::vector<ui::Context*> all = ui::Context::all();
    return {all.begin(), all.end()};
}

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QPushButton* buttonNamed(ui::ProcedureWindow* w, const QStringList& texts)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible() && b->isEnabled() && texts.contains(plain(b->text()))) return b;
    return nullptr;
}

// The buttons by which a picker opens the window it picks for.
const QStringList kPickerButtons = {QStringLiteral("VIDI KARTICU"), QStringLiteral("VIDI REKAPITULACIJU"),
                                    QStringLiteral("IZABERI KOMITENTA"), QStringLiteral("IZABERI NALOG"),
                                    QStringLiteral("VIDI OBRACUN")};
// The windows that only pick what the next window shows.
const QStringList kPickers = {QStringLiteral("Picker"), QStringLiteral("RecapPicker"), QStringLiteral("IzaberiNalog")};
// The buttons by which a list opens a list of its own row.
const QStringList kChildButtons = {QStringLiteral("VIDI STANJA PO VLASNICIMA"), QStringLiteral("VIDI STANJA PREDAO/KUPAC"),
                                   QStringLiteral("VIDI ODVAGE VLASNIKA"), QStringLiteral("VIDI ODVAGE"),
                                   QStringLiteral("UNOS STAVKI NALOGA"), QStringLiteral("VIDI KARTICU"),
                                   QStringLiteral("KARTICA"), QStringLiteral("ISPIS"), QStringLiteral("ISPIS (A4)")};

bool settled(ui::Context* ctx, ui::ProcedureWindow* w)
{
    if (!ctx || ctx->activeWindow() != w) return false;
    auto* list = qobject_cast<ui::ListWindow*>(w);
    if (!list) return true;
    return list->totalsReady() && !list->model().passRunning() && !list->model().buildingValues()
           && !list->model().readingOn();
}

// Waits (the event loop turning) until `w` is the context's window at rest; false on the limit.
bool waitSettled(ui::Context* ctx, ui::ProcedureWindow* w)
{
    QTest::qWait(40);
    QElapsedTimer t;
    t.start();
    while (!settled(ctx, w)) {
        if (t.elapsed() > kSettleLimitMs) return false;
        QTest::qWait(10);
    }
    return true;
}

QString title(ui::ProcedureWindow* w)
{
    QString t = w->windowTitle();
    if (t.isEmpty() && w->outerWindow()) t = w->outerWindow()->windowTitle();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1), t.left(28));
}

// Answers period dialogs and pickers in `ctx` until another window is its active one and at rest;
// that window, or none when the procedure ended or the limit passed.
ui::ProcedureWindow* reachTarget(ui::Context* ctx, const QString& entry, ui::ProcedureWindow* from)
{
    QElapsedTimer t;
    t.start();
    ui::ProcedureWindow* answered = nullptr;
    while (t.elapsed() < kSettleLimitMs) {
        QTest::qWait(10);
        if (!contexts().count(ctx)) return nullptr;
        ui::ProcedureWindow* w = ctx->activeWindow();
        if (!w || w == from || w == answered || qobject_cast<ui::ProgressWindow*>(w)) continue;
        if (auto* d = qobject_cast<frame::UnosPerioda*>(w)) {
            charge(entry, QStringLiteral("period OK"));
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            answered = w;
            continue;
        }
        if (auto* d = qobject_cast<stock::UnosPeriodaLok*>(w)) {
            charge(entry, QStringLiteral("period OK"));
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            answered = w;
            continue;
        }
        if (auto* list = qobject_cast<ui::ListWindow*>(w)) {
            const QString cls = QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1);
            QPushButton* pick = kPickers.contains(cls) ? buttonNamed(list, kPickerButtons) : nullptr;
            if (pick) {
                if (!waitSettled(ctx, w) || list->model().isEmpty()) return nullptr;
                charge(entry, QStringLiteral("picker %1").arg(title(w)));
                list->model().loadFirst();
                QTest::qWait(20);
                pick->click();
                answered = w;
                continue;
            }
        }
        charge(entry, QStringLiteral("open %1").arg(title(w)));
        return waitSettled(ctx, w) ? w : nullptr;
    }
    return nullptr;
}

void closeWindow(ui::Context* ctx, ui::ProcedureWindow* w)
{
    QPointer<ui::ProcedureWindow> alive(w);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->outerWindow())) sub->close();
    else w->outerWindow()->close();
    for (int i = 0; i < 3000 && alive && !alive->isFinished(); ++i) QTest::qWait(10);
    Q_UNUSED(ctx);
}

void act(ui::Context* ctx, ui::ListWindow* list, const QString& name, const QString& action, const std::function<void()>& f)
{
    charge(name, action);
    f();
    if (!waitSettled(ctx, list)) std::printf("  %s: %s did not come to rest\n", qPrintable(name), qPrintable(action));
}

void drive(ui::Context* ctx, ui::ProcedureWindow* w, int depth);

void driveList(ui::Context* ctx, ui::ListWindow* list, int depth)
{
    const QString name = title(list);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(list->outerWindow())) sub->showMaximized();
    QTableView* view = list->view();
    view->setFocus();
    QHeaderView* header = view->horizontalHeader();
    if (header->sectionsClickable()) {
        for (int c = 0; c < int(list->columns().size()); ++c) {
            if (!list->isColumnShown(c)) continue;
            const QString h = list->columns()[c].header.simplified().left(14);
            for (int k = 1; k <= 2; ++k) act(ctx, list, name, QStringLiteral("sort %1 #%2").arg(h).arg(k), [&] { emit header->sectionClicked(c); });
        }
    }
    for (int k = 1; k <= 3; ++k) act(ctx, list, name, QStringLiteral("PageDown #%1").arg(k), [&] { QTest::keyClick(view, Qt::Key_PageDown); });
    act(ctx, list, name, QStringLiteral("End"), [&] { QTest::keyClick(view, Qt::Key_End); });
    act(ctx, list, name, QStringLiteral("Home"), [&] { QTest::keyClick(view, Qt::Key_Home); });
    const ui::PageRow* row = list->model().currentRow();
    const QString typed = row ? row->texts.value(0).trimmed().left(2) : QStringLiteral("K1");
    for (const QChar ch : typed)
        act(ctx, list, name, QStringLiteral("type '%1'").arg(ch), [&] { QTest::keyClick(view, ch.toLatin1()); });
    if (depth > 2) return;
    for (const QString& text : kChildButtons) {
        QPushButton* b = buttonNamed(list, {text});
        if (!b || list->model().isEmpty()) continue;
        act(ctx, list, name, QStringLiteral("Home"), [&] { QTest::keyClick(view, Qt::Key_Home); });
        charge(name, QStringLiteral("button %1").arg(text));
        b->click();
        if (ui::ProcedureWindow* child = reachTarget(ctx, name + QStringLiteral(" > ") + text, list)) {
            drive(ctx, child, depth + 1);
            charge(name, QStringLiteral("close %1, back").arg(text));
            closeWindow(ctx, child);
            waitSettled(ctx, list);
        }
    }
}

void drive(ui::Context* ctx, ui::ProcedureWindow* w, int depth)
{
    if (auto* list = qobject_cast<ui::ListWindow*>(w)) driveList(ctx, list, depth);
}

void runEntry(frame::Main& frame, const QString& entry)
{
    QAction* a = frame.action(entry);
    if (!a) {
        std::printf("  no entry %s\n", qPrintable(entry));
        return;
    }
    const std::set<ui::Context*> before = contexts();
    charge(entry, QStringLiteral("menu"));
    a->trigger();
    ui::Context* ctx = nullptr;
    for (int i = 0; i < 500 && !ctx; ++i) {
        for (ui::Context* c : contexts())
            if (!before.count(c)) ctx = c;
        if (!ctx) QTest::qWait(10);
    }
    if (!ctx) {
        std::printf("  %s started nothing\n", qPrintable(entry));
        return;
    }
    QPointer<ui::Context> alive(ctx);
    ui::ProcedureWindow* w = reachTarget(ctx, entry, nullptr);
    if (!w) {
        std::printf("  %s: no window came to rest\n", qPrintable(entry));
    } else {
        drive(ctx, w, 0);
    }
    // Everything the entry opened is closed, from the newest window down.
    for (int i = 0; i < 20 && alive && alive->activeWindow() && !alive->activeWindow()->isFinished(); ++i) {
        charge(entry, QStringLiteral("close"));
        closeWindow(ctx, alive->activeWindow());
    }
    QTest::qWait(50);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // ODV_BENCH_FOLDER keeps the filled year in a folder of its own, for the next run to reuse.
    const QString kept = QString::fromLocal8Bit(qgetenv("ODV_BENCH_FOLDER"));
    const QString work = (kept.isEmpty() ? dir.path() : kept) + QStringLiteral("/Silos/%1/ODV").arg(kYear);
    QElapsedTimer clock;
    clock.start();
    if (kept.isEmpty() || !QDir(work).exists()) {
        QDir().mkpath(work);
        fillFolder(work);
        std::printf("filled %lld weighings in %.1f s\n", static_cast<long long>(rows()), clock.elapsed() / 1000.0);
    }
    std::fflush(stdout);

    startup::setDocumentsFolderOverride(dir.filePath(QStringLiteral("Documents")));
    ScopedRecorder shown;
    auto program = std::make_unique<startup::Program>(startup::StartOptions{work, QDate(kYear, 12, 20)});
    app::configureWindows(*program);
    app::registerProcedures();
    globals().scratchFolder = dir.filePath(QStringLiteral("TEMP"));
    auto frame = std::make_unique<frame::Main>();
    if (!QCoro::waitFor(frame->start())) qFatal("the frame did not start");
    frame->resize(1280, 900);
    frame->show();
    if (frame->splash()) frame->splash()->finish(ui::NoResponse);

    Watch watch;
    g_watch = &watch;
    const QStringList entries = {
        QStringLiteral("BrowseOdvage"), QStringLiteral("button3015"), QStringLiteral("BrowseKulture"),
        QStringLiteral("BrowseKomitenti"), QStringLiteral("BrowseLokacije"), QStringLiteral("VrsteObracuna"),
        QStringLiteral("TipoviVaga"), QStringLiteral("NalogKnjizenja"), QStringLiteral("IzaberiNalog"),
        QStringLiteral("BrowseZStanja"), QStringLiteral("BrowseZStanjaLok"), QStringLiteral("BrowseKEP"),
        QStringLiteral("IzborUlaz"), QStringLiteral("IzborIzlaz"), QStringLiteral("IzborKulture"),
        QStringLiteral("IzborKomitenta"), QStringLiteral("IzborPredao"), QStringLiteral("RIzborKomitent"),
        QStringLiteral("RIzborKulture"), QStringLiteral("RIzborKultureVP"), QStringLiteral("RIzborKulturePredao"),
        QStringLiteral("IzborDanKulturaVlasni"), QStringLiteral("IzborKulS"), QStringLiteral("IzborRKulKomSus"),
        QStringLiteral("IzborKomitentaSus"), QStringLiteral("BrowseOdbijeno"), QStringLiteral("ObrisaneOdvage"),
        QStringLiteral("IzborKomitentaSusenje"), QStringLiteral("CenovnikKukuruza"), QStringLiteral("BrowseSusenje"),
        QStringLiteral("UslugaSusenja"), QStringLiteral("IzborKomitentaKuk"),
    };
    const QByteArray only = qgetenv("ODV_BENCH_ONLY");
    for (const QString& e : entries) {
        if (!only.isEmpty() && !QString::fromLocal8Bit(only).split(QLatin1Char(',')).contains(e)) continue;
        QElapsedTimer t;
        t.start();
        runEntry(*frame, e);
        std::printf("  %-24s %6.1f s\n", qPrintable(e), t.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    watch.charge(QStringLiteral("-"), QStringLiteral("-"));

    std::vector<Gap> gaps = watch.gaps();
    gaps.pop_back();
    std::printf("\n%-60s %-40s %8s\n", "window", "action", "gap ms");
    int over = 0;
    for (const Gap& g : gaps) {
        std::printf("%-60s %-40s %8lld%s\n", qPrintable(g.window.left(60)), qPrintable(g.action.left(40)),
                    static_cast<long long>(g.ms), g.ms > kTargetMs ? "  > 200" : "");
        over += g.ms > kTargetMs;
    }
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    std::printf("\nslowest:\n");
    for (size_t i = 0; i < std::min<size_t>(3, gaps.size()); ++i)
        std::printf("  %-60s %-40s %8lld\n", qPrintable(gaps[i].window.left(60)), qPrintable(gaps[i].action.left(40)),
                    static_cast<long long>(gaps[i].ms));
    std::printf("%d of %zu actions over %lld ms; whole run %.1f s; messages shown %zu\n", over, gaps.size(),
                static_cast<long long>(kTargetMs), clock.elapsed() / 1000.0, shown->messages().size());
    for (const ShownMessage& m : shown->messages()) std::printf("  message: %s\n", qPrintable(m.text.left(120)));

    g_watch = nullptr;
    frame->close();
    QCoreApplication::processEvents();
    frame.reset();
    program->finish();
    return 0;
}
