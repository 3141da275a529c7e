// The drying service: which weighings it charges, the band and amount of each, the total under
// the list (also under a query), its printout (with the query handed over), and the work file
// that lives exactly as long as its window.

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <map>
#include <sqlite3.h>
#include <signal.h>

#include "drying/drying.h"
#include "drying/usluga.h"
#include "platform/report/preview.h"
#include "platform/ui/query.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "tests/fixtures/pagecheck.h"
#include "tests/fixtures/totalsunder.h"

using namespace mdtest;
using namespace odv::drying;

namespace {

struct Kind {
    int16_t broj;
    int limit;
    const char* moistureSwitch;
};

// Calculation kinds of the crop beside the fixture's default one (number 0, limit 0).
void addKinds(WeighedFolder& f)
{
    store::Table& vrs = f.open(tables().VRS);
    for (const Kind& k : {Kind{1, 98, "Da"}, Kind{2, 98, "Ne"}, Kind{3, 97, "Da"}, Kind{4, 99, "Da"}}) {
        vrs.clearBuffer();
        Vrste& v = rec<Vrste>(vrs);
        v.SH_KUL = QStringLiteral("PSE");
        v.BROJ_OBR = k.broj;
        v.GG_VLAGE = Decimal::fromInt(k.limit);
        v.OBR_VLAGE = QString::fromLatin1(k.moistureSwitch);
        QCOMPARE(vrs.add(), store::Status::Ok);
    }
}

struct Weighing {
    int broj;
    int16_t kind;
    int moistureHundredths;
    uint32_t raw;
    const char* owner;
    const char* dp = "Ulaz";
    uint8_t status = 0;
    bool bothWeights = true;
    QDate date = QDate(2025, 10, 2);
};

void addWeighing(WeighedFolder& f, const Weighing& w)
{
    store::Table& odv = f.open(tables().ODV);
    odv.clearBuffer();
    Odvage& o = rec<Odvage>(odv);
    o.BROJ = w.broj;
    o.DATUM = dayNumber(w.date);
    o.SH_KUL = QStringLiteral("PSE");
    o.BROJ_OBR = w.kind;
    o.DP = QString::fromLatin1(w.dp);
    o.VLASNIK = QString::fromLatin1(w.owner);
    o.DOVEZAO = QStringLiteral("D1");
    o.STATUS = w.status;
    o.BRUTO = Decimal::fromInt(w.bothWeights ? 20000 : 0);
    o.TARA = Decimal::fromInt(w.bothWeights ? 10000 : 0);
    o.VLAGA = Decimal::fromUnits(w.moistureHundredths, 2);
    o.JUSNETO = Decimal::fromInt(int(w.raw) + 7);
    o.SIROVIKUKURUZ = w.raw;
    QCOMPARE(odv.add(false), store::Status::Ok);
}

// Bands in the order the start-up copy keeps them (ascending lower bound); 15.01-16.00 and
// 16.00-17.00 share the bound 16.00.
std::vector<SUV> bands()
{
    return {{12.00, 15.00, 0.005, 0.99, 1.0}, {15.01, 16.00, 0.125, 0.98, 1.25}, {16.00, 17.00, 0.02, 0.97, 1.5}};
}

// A folder with two owners and weighings of every kind: what the service must list and what not.
void seed(WeighedFolder& f)
{
    f.partner(QStringLiteral("K1"), QStringLiteral("Petar Perić"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Agro Banat"));
    addKinds(f);
    addWeighing(f, {1, 1, 1550, 1, "K1"});                         // 1 kg x 0.125: 0.125 -> 0.13
    addWeighing(f, {2, 1, 1550, 3, "K2"});                         // 3 kg x 0.125: 0.375 -> 0.38
    addWeighing(f, {3, 1, 1600, 1000, "K1"});                      // on the shared bound: the lower band
    addWeighing(f, {4, 1, 2500, 5000, "K2"});                      // in no band
    addWeighing(f, {5, 2, 1650, 0, "K1"});                         // switch "Ne": no raw maize stored
    addWeighing(f, {6, 3, 1550, 4000, "K1"});                      // drying paid in kind: not here
    addWeighing(f, {7, 0, 1550, 4000, "K1"});                      // ordinary kind
    addWeighing(f, {8, 4, 1550, 4000, "K2"});                      // shrink only
    addWeighing(f, {9, 1, 1650, 200, "K2", "Izlaz", 1, false, QDate(2019, 1, 5)});  // rejected, unfinished, old
    addWeighing(f, {10, 9, 1550, 4000, "K1"});                     // its kind has no row
}

QString rowText(const OBRSUS& r)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(r.BROJ)
        .arg(r.VLASNIK.trimmed())
        .arg(r.VLAGA.toString())
        .arg(r.JUSNETO.toString())
        .arg(r.SIROVIKUKURUZ)
        .arg(r.KOEF)
        .arg(r.DUGUJE.toString())
        .arg(r.DOVEZAO.trimmed());
}

QStringList workRows(WeighedFolder& f, const QString& name)
{
    store::Session s(f.dir.path(), &dictionary());
    store::Table& t = s.table(tables().OBR);
    t.setFileName(name);
    t.open();
    QStringList out;
    store::Cursor c(t, OBR_Po_Broju);
    c.setStart();
    while (c.next() == store::Status::Ok) out << rowText(rec<OBRSUS>(t));
    return out;
}

// The progress window of the build, when one shows.
odv::ui::ProgressWindow* progressShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<odv::ui::ProgressWindow*>(w); p && p->isVisible()) return p;
    return nullptr;
}

// Another program holding the weighings file exclusively: no one reads it until release().
struct FileHold {
    sqlite3* db = nullptr;
    explicit FileHold(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    void release()
    {
        if (!db) return;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~FileHold() { release(); }
};

report::PreviewWindow* previewOf(Context& ctx)
{
    for (int i = 0; i < 500; ++i) {
        if (auto* p = qobject_cast<report::PreviewWindow*>(ctx.activeWindow())) return p;
        QTest::qWait(10);
    }
    return nullptr;
}

// The detail lines of a printed page, the texts of each joined by "|" (one line: one top).
QStringList detailRows(const report::Page& page)
{
    std::map<int, QStringList> lines;
    for (const report::Element& e : page.elements)
        if (e.kind == report::Element::Kind::Text && e.rect.y() > 36 && e.rect.y() < 270)
            lines[qRound(e.rect.y() * 10)] << e.text;
    QStringList out;
    for (const auto& [y, texts] : lines)
        if (texts.size() == 8) out << texts.join(QLatin1Char('|'));
    return out;
}

} // namespace

class TestUsluga : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerDryingProcedures(); }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void workFileNames()
    {
        QCOMPARE(dryingServiceName(427), QStringLiteral("TMP10427.DAT"));
        QCOMPARE(dryingServiceName(9999), QStringLiteral("TMP19999.DAT"));
        const QString n = newDryingServiceName(QDir::tempPath());
        QVERIFY(n.startsWith(QStringLiteral("TMP1")) && n.endsWith(QStringLiteral(".DAT")) && n.size() == 12);
    }

    // Which weighings are charged and how much: every weighing of a kind with the moisture limit
    // 98, whatever its date, direction, status or weights; the band of its moisture, the lower
    // band on a shared bound, 0 outside every band or with an empty drying table.
    void build_data()
    {
        QTest::addColumn<bool>("emptyTable");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("bands") << false
                               << QStringList{"1 K1 15.50 8.00 1 0.125 0.13 D1", "2 K2 15.50 10.00 3 0.125 0.38 D1",
                                              "3 K1 16.00 1007.00 1000 0.125 125.00 D1", "4 K2 25.00 5007.00 5000 0 0.00 D1",
                                              "5 K1 16.50 7.00 0 0.02 0.00 D1", "9 K2 16.50 207.00 200 0.02 4.00 D1"};
        QTest::newRow("empty drying table")
            << true
            << QStringList{"1 K1 15.50 8.00 1 0 0.00 D1", "2 K2 15.50 10.00 3 0 0.00 D1", "3 K1 16.00 1007.00 1000 0 0.00 D1",
                           "4 K2 25.00 5007.00 5000 0 0.00 D1", "5 K1 16.50 7.00 0 0 0.00 D1", "9 K2 16.50 207.00 200 0 0.00 D1"};
    }
    void build()
    {
        QFETCH(bool, emptyTable);
        QFETCH(QStringList, rows);
        WeighedFolder f;
        seed(f);
        ScopedRecorder msgs;
        const DryingServiceResult r =
            buildDryingService(f.session, QStringLiteral("TMP10001.DAT"), emptyTable ? std::vector<SUV>{} : bands());
        QCOMPARE(r.status, store::Status::Ok);
        QCOMPARE(r.rows, int(rows.size()));
        QVERIFY(!r.readError);
        QVERIFY(msgs->messages().empty());
        // The build closes what it opened.
        QVERIFY(!f.session.table(tables().OBR).isOpen());
        QCOMPARE(workRows(f, QStringLiteral("TMP10001.DAT")), rows);
        // The weighings themselves are left as they were.
        QCOMPARE(f.weighings().size(), size_t(10));
        QCOMPARE(f.weighings()[0].SIROVIKUKURUZ, 1u);
        QVERIFY(removeDryingService(f.session, QStringLiteral("TMP10001.DAT")));
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("TMP10001.DAT"))));
    }

    void noChargedKindGivesAnEmptyTable()
    {
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Petar Perić"));
        addKinds(f);
        addWeighing(f, {1, 3, 1550, 4000, "K1"});
        addWeighing(f, {2, 0, 1550, 4000, "K1"});
        const DryingServiceResult r = buildDryingService(f.session, QStringLiteral("TMP10002.DAT"), bands());
        QCOMPARE(r.status, store::Status::Ok);
        QCOMPARE(r.rows, 0);
        QCOMPARE(workRows(f, QStringLiteral("TMP10002.DAT")), QStringList{});
    }

    // The window: its rows and owner names, the total over what the query lets through, the
    // print button before the report exists, and its work file gone when it closes.
    void window()
    {
        WeighedFolder f;
        seed(f);
        const std::vector<SUV> before = globals().SuvQueue;
        globals().SuvQueue = bands();
        ScopedRecorder msgs;
        QString file;
        int widened = 0;
        {
            Started<UslugaSusenja> s;
            UslugaSusenja* w = s.window;
            QTRY_VERIFY(w->isVisible());
            file = w->workFile();
            QVERIFY(file.startsWith(QStringLiteral("TMP1")));
            QVERIFY(QFileInfo::exists(f.dir.filePath(file)));
            QCOMPARE(codes(w), (QStringList{"00001", "00002", "00003", "00004", "00005", "00009"}));
            QCOMPARE(w->totalDisplay()->text(), QStringLiteral("129.51"));
            QCOMPARE(w->total(), Decimal::fromUnits(12951, 2));
            QCOMPARE(test::headingsOverTotals(w, {w->totalDisplay()}), QStringList{"ZA SUSENJE"});
            QVERIFY(!w->button(ListWindow::CloseButton)->isVisible());
            QCOMPARE(w->queryButton()->text(), QStringLiteral("UPIT"));

            // The owner's name beside the code.
            highlight(w, QStringLiteral("00002"));
            QCOMPARE(w->model().currentRow()->texts.value(3).trimmed(), QStringLiteral("Agro Banat"));

            // The total follows the query: only the second owner's rows.
            applyQuery(*w, Query({QueryCondition{2, QueryCondition::Equal, QStringLiteral("K2")}}));
            QCOMPARE(codes(w), (QStringList{"00002", "00004", "00009"}));
            QCOMPARE(w->totalDisplay()->text(), QStringLiteral("4.38"));
            applyQuery(*w, Query({QueryCondition{2, QueryCondition::Equal, QStringLiteral("X9")}}));
            QVERIFY(w->isEmpty());
            QCOMPARE(w->totalDisplay()->text(), QStringLiteral("0.00"));

            test::widenColumns(w, 60);
            widened = w->view()->horizontalHeader()->sectionSize(0);
            s.close();
        }
        settle();
        QVERIFY(!QFileInfo::exists(f.dir.filePath(file)));
        {
            // Opened again with the columns as the operator widened them.
            Started<UslugaSusenja> s;
            QTRY_VERIFY(s.window->isVisible());
            QCOMPARE(s.window->view()->horizontalHeader()->sectionSize(0), widened);
            QCOMPARE(test::headingsOverTotals(s.window, {s.window->totalDisplay()}), QStringList{"ZA SUSENJE"});
            s.close();
        }
        settle();
        QVERIFY(msgs->messages().empty());
        globals().SuvQueue = before;
    }

    // With no weighings the list is empty and the total 0.00; two windows build two files and
    // each removes only its own.
    void twoWindowsOwnTheirFiles()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<UslugaSusenja> a;
        Started<UslugaSusenja> b;
        QTRY_VERIFY(a.window->isVisible() && b.window->isVisible());
        QVERIFY(a.window->isEmpty());
        QCOMPARE(a.window->totalDisplay()->text(), QStringLiteral("0.00"));
        const QString fa = a.window->workFile();
        const QString fb = b.window->workFile();
        QVERIFY(fa != fb);
        a.close();
        settle();
        QVERIFY(!QFileInfo::exists(f.dir.filePath(fa)));
        QVERIFY(QFileInfo::exists(f.dir.filePath(fb)));
        b.close();
        settle();
        QVERIFY(!QFileInfo::exists(f.dir.filePath(fb)));
        QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");
    }

    // A work table that cannot be made: a message, the window does not open, the program goes on.
    void aFolderThatCannotTakeTheTable()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        environment().folder = f.dir.filePath(QStringLiteral("nema"));
        Started<UslugaSusenja> s;
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        QCOMPARE(msgs->messages().size(), size_t(1));
        // The message names the folder and why.
        QVERIFY(msgs->last()->text.contains(environment().folder));
        QVERIFY(msgs->last()->text.contains(QStringLiteral("ne postoji")));
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        QVERIFY(QDir(f.dir.path()).entryList({QStringLiteral("TMP1*")}).isEmpty());
        QVERIFY(!progressShown());
    }

    // What the table layer raises inside the build (here: a weighings file of another layout)
    // comes back as the build's failure text, naming the file and the cause, and is not shown
    // by the build itself, on whatever thread it runs.
    void aFailedBuildSaysWhichFileAndWhy()
    {
        WeighedFolder f;
        f.open(tables().ODV);
        f.session.closeAll();
        const QString odvPath = f.session.table(tables().ODV).path();
        {
            // Every field of the file one size larger than declared.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(odvPath.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE odv_layout SET size = size + 1", nullptr, nullptr, nullptr), SQLITE_OK);
            QVERIFY(sqlite3_changes(db) > 0);
            sqlite3_close(db);
        }
        ScopedRecorder msgs;
        DryingServiceResult r;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            store::Session own(f.dir.path(), &dictionary());
            r = buildDryingService(own, QStringLiteral("TMP10003.DAT"), bands());
            own.closeAll();
        }));
        worker->start();
        worker->wait();
        settle();
        QCOMPARE(r.status, store::Status::Error);
        QVERIFY2(r.error.startsWith(odvPath + QStringLiteral(": ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("invalid File structure")), qPrintable(r.error));
        QVERIFY(msgs->messages().empty());
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);

        // The window reports it on the GUI thread and does not open.
        Started<UslugaSusenja> s;
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        QCOMPARE(msgs->messages().size(), size_t(1));
        QVERIFY(msgs->last()->text.contains(odvPath));
        QVERIFY(msgs->last()->text.contains(QStringLiteral("invalid File structure")));
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
    }

    // A weighings file damaged past its first pages stops the service as it stops the other
    // builds: a message naming the file (the read error's own), nothing listed, nothing to print,
    // and no work file left (a read error is not the end of the weighings).
    void aReadErrorIsNotTheEndOfTheWeighings()
    {
        WeighedFolder f;
        seed(f);
        {
            store::Table& odv = f.open(tables().ODV);
            store::Transaction tx(odv);
            for (int i = 0; i < 3000; ++i) addWeighing(f, {100 + i, 1, 1550, 8, "K1"});
            QVERIFY(tx.commit());
        }
        const QString odvPath = f.session.table(tables().ODV).path();
        f.session.closeAll();
        {
            QFile file(odvPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(file.seek(size / 2));
            QVERIFY(file.write(QByteArray(int(size / 2 - 4096), '\xA5')) > 0);
        }
        const std::vector<SUV> before = globals().SuvQueue;
        globals().SuvQueue = bands();
        ScopedRecorder msgs;
        // As a weighings file too large to be checked whole when it opens: the damage is met
        // while reading (a small one is refused at open, as a file of another layout is above).
        Started<UslugaSusenja> s(NoRequest, [](Context& c) { c.session().options().checkAtOpenBytes = 0; });
        QCOMPARE(s.result(), uint8_t(RequestCancelled));
        settle();
        QCOMPARE(msgs->messages().size(), size_t(1));
        const QString text = msgs->last()->text;
        QVERIFY2(text.contains(odvPath), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Record Retrieval Error")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("from the Odvage file")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("nije potpuna")), qPrintable(text));
        QCOMPARE(ErrorManager::instance().fatalCount(), 0);
        QVERIFY(QDir(f.dir.path()).entryList({QStringLiteral("TMP*")}).isEmpty());
        QVERIFY(!progressShown());
        globals().SuvQueue = before;
    }

    // The work files of a build whose program was killed stay behind; the next build removes
    // them with their journals, and leaves those of a program that still runs (another
    // workstation on the folder) and of another window of this one.
    void workFilesOfKilledBuildsAreRemoved()
    {
        WeighedFolder f;
        seed(f);
        f.session.closeAll();
        const QDir dir(f.dir.path());
        const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/odv_usluga_worker");
        QProcess killed;
        QProcess live;
        killed.start(worker, {dir.path(), QStringLiteral("TMP12345.DAT"), QStringLiteral("TMP30001.DAT")});
        live.start(worker, {dir.path(), QStringLiteral("TMP14444.DAT")});
        for (QProcess* p : {&killed, &live}) {
            QVERIFY2(p->waitForReadyRead(60000), qPrintable(p->readAllStandardError()));
            QCOMPARE(p->readLine().trimmed(), QByteArray("READY"));
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("TMP12345.DAT-journal"))));
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        const QStringList leftBehind = dir.entryList({QStringLiteral("TMP12345*"), QStringLiteral("TMP30001*")});
        QVERIFY2(leftBehind.contains(QStringLiteral("TMP12345.DAT")) && leftBehind.contains(QStringLiteral("TMP30001.DAT-journal")),
                 qPrintable(leftBehind.join(QLatin1Char(' '))));

        ScopedRecorder msgs;
        Started<UslugaSusenja> other;
        QTRY_VERIFY(other.window->isVisible());
        // The first build already found the killed program's files.
        QVERIFY(dir.entryList({QStringLiteral("TMP12345*"), QStringLiteral("TMP30001*")}).isEmpty());
        Started<UslugaSusenja> s;
        QTRY_VERIFY(s.window->isVisible());
        QVERIFY(dir.entryList({QStringLiteral("TMP12345*"), QStringLiteral("TMP30001*")}).isEmpty());
        const QStringList kept = dir.entryList({QStringLiteral("TMP*")});
        for (const QString& name : {QStringLiteral("TMP14444.DAT"), QStringLiteral("TMP14444.DAT-journal"), other.window->workFile()})
            QVERIFY2(kept.contains(name), qPrintable(name + QStringLiteral(" is gone: ") + kept.join(QLatin1Char(' '))));
        QCOMPARE(codes(other.window), codes(s.window));
        QVERIFY2(msgs->messages().empty(), msgs->last() ? qPrintable(msgs->last()->text) : "");

        live.closeWriteChannel();
        QVERIFY(live.waitForFinished(60000));
        QCOMPARE(live.exitCode(), 0);
        other.close();
        s.close();
        settle();
        // A program that ended on its own took its files with it; so did the windows.
        QVERIFY2(dir.entryList({QStringLiteral("TMP*")}).isEmpty(), qPrintable(dir.entryList({QStringLiteral("TMP*")}).join(QLatin1Char(' '))));
    }

    // A large build runs on a worker behind "OBRADA U TOKU...": another window's live reading
    // keeps ticking and its buttons answer meanwhile; the list then shows the whole table.
    void otherWindowsStayLiveWhileTheTableIsBuilt()
    {
        WeighedFolder f;
        seed(f);
        constexpr int kMore = 3000;
        {
            store::Table& odv = f.open(tables().ODV);
            store::Transaction tx(odv);
            QVERIFY(tx.started());
            for (int i = 0; i < kMore; ++i) addWeighing(f, {100 + i, 1, 1550, 8, i % 2 ? "K1" : "K2"});
            QVERIFY(tx.commit());
        }
        const QString odvPath = f.session.table(tables().ODV).path();
        f.session.closeAll();
        const std::vector<SUV> before = globals().SuvQueue;
        globals().SuvQueue = bands();
        ScopedRecorder msgs;

        // The other window: a reading refreshed by its timer, and a button.
        QWidget other;
        auto* reading = new QLabel(&other);
        auto* take = new QPushButton(QStringLiteral("PREUZMI"), &other);
        take->move(0, 30);
        int ticks = 0;
        int clicks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, reading, [&] { reading->setText(QString::number(++ticks)); });
        QObject::connect(take, &QPushButton::clicked, [&] { ++clicks; });
        timer.start(10);
        other.show();

        // The weighings file is held while the build starts: the build has to wait for it, as it
        // would wait on a table of hundreds of thousands of weighings.
        FileHold hold(odvPath);
        QTimer::singleShot(600, [&] { hold.release(); });
        Started<UslugaSusenja> s;
        QTRY_VERIFY(progressShown());
        odv::ui::ProgressWindow* progress = progressShown();
        QCOMPARE(progress->windowTitle(), QStringLiteral("OBRADA U TOKU..."));
        QVERIFY(progress->thermometer()->isVisible());
        const int ticksBefore = ticks;
        QTRY_VERIFY(ticks >= ticksBefore + 10);
        QTest::mouseClick(take, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QVERIFY(!s.window->isVisible());  // the list waits for its table

        QTRY_VERIFY_WITH_TIMEOUT(s.window->isVisible(), 20000);
        QVERIFY(!progressShown());
        UslugaSusenja* w = s.window;
        // The six rows of the seed and every added one, each 8 kg x 0.125 = 1.00.
        QVERIFY(test::totalsShown(w));
        QCOMPARE(w->total(), Decimal::fromUnits(12951, 2) + Decimal::fromInt(kMore));
        w->model().loadFirst();
        QCOMPARE(w->model().rows().front().texts.value(0), QStringLiteral("00001"));
        QVERIFY(msgs->messages().empty());
        QVERIFY(w->isEnabled());
        s.close();
        settle();
        globals().SuvQueue = before;
    }

    // ISPIS: the printout of the rows the query lets through (handed over whole and blanked),
    // each with its owner's name, boxed under the column titles, and the exact total of the
    // drying amounts; its PDF read back.
    void printout()
    {
        WeighedFolder f;
        seed(f);
        const std::vector<SUV> before = globals().SuvQueue;
        globals().SuvQueue = bands();
        globals().NAZIVFIRME = QStringLiteral("Silos Ravnica d.o.o.");
        ScopedRecorder msgs;
        Started<UslugaSusenja> s;
        QTRY_VERIFY_WITH_TIMEOUT(s.window->isVisible(), 20000);
        UslugaSusenja* w = s.window;

        // Only the second owner's rows, by a query on the owner's name as the list shows it.
        applyQuery(*w, Query({QueryCondition{3, QueryCondition::BeginsWith, QStringLiteral("agro")}}));
        QCOMPARE(codes(w), (QStringList{"00002", "00004", "00009"}));
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        report::PreviewWindow* p = previewOf(s.ctx);
        QVERIFY(p);
        QCOMPARE(p->windowTitle().isEmpty(), false);
        QVERIFY(globals().UpitFilter2.isEmpty());
        QCOMPARE(p->pageCount(), 1);
        const report::Page page = p->pages().page(0);
        const QString dump = report::textDump(page, {});
        const QStringList rows = detailRows(page);
        QCOMPARE(rows, (QStringList{"00002|02/10/25|Agro Banat|10.00|15.50|3|0.1250|0.38",
                                    "00004|02/10/25|Agro Banat|5,007.00|25.00|5,000|0.0000|0.00",
                                    "00009|05/01/19|Agro Banat|207.00|16.50|200|0.0200|4.00"}));
        for (const QString& t : {QStringLiteral("OBRAČUN SUŠENJA KUKURUZA"), QStringLiteral("Silos Ravnica d.o.o."),
                                 QStringLiteral("Sirovi Kukuruz"), QStringLiteral("SUSENJE"), QStringLiteral("4.38"),
                                 QStringLiteral("Strana 1")})
            QVERIFY2(dump.contains(t), qPrintable(t + QStringLiteral(" in ") + dump));
        QVERIFY(!dump.contains(QStringLiteral("Petar")));
        QVERIFY2(test::cutTexts(page, {}).isEmpty(), qPrintable(test::cutTexts(page, {}).join(QStringLiteral(" | "))));
        QVERIFY2(test::overlaps(page, {}).isEmpty(), qPrintable(test::overlaps(page, {}).join(QStringLiteral(" | "))));

        const QString pdf = f.dir.filePath(QStringLiteral("susenje.pdf"));
        const auto chooser = report::PreviewWindow::pdfFileChooser();
        report::PreviewWindow::pdfFileChooser() = [pdf](QWidget*) -> QCoro::Task<QString> { co_return pdf; };
        QTest::mouseClick(p->pdfButton(), Qt::LeftButton);
        QTRY_COMPARE(p->printed(), 1);
        report::PreviewWindow::pdfFileChooser() = chooser;
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString text = test::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            for (const QString& t : {QStringLiteral("OBRAČUN SUŠENJA KUKURUZA"), QStringLiteral("Agro Banat"), QStringLiteral("5,007.00"),
                                     QStringLiteral("4.38")})
                QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" in ") + text));
            const QString look = qEnvironmentVariable("ODV_REPORT_PNG");
            if (!look.isEmpty())
                test::run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), pdf,
                                                       QDir(look).filePath(QStringLiteral("susenje"))});
        }
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(s.ctx.activeWindow() == w);

        // Without a query every row, and the total of them all.
        applyQuery(*w, Query());
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
        p = previewOf(s.ctx);
        QVERIFY(p);
        QCOMPARE(detailRows(p->pages().page(0)).size(), 6);
        QVERIFY(report::textDump(p->pages().page(0), {}).contains(QStringLiteral("129.51")));
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(s.ctx.activeWindow() == w);
        QVERIFY(msgs->messages().empty());
        s.close();
        settle();
        globals().SuvQueue = before;
    }

    // The pop-up menu offers the query and the print as "&Query" and "&Print".
    void queryAndPrintFromThePopUpMenu()
    {
        WeighedFolder f;
        seed(f);
        ScopedRecorder msgs;
        Started<UslugaSusenja> s;
        QTRY_VERIFY_WITH_TIMEOUT(s.window->isVisible(), 20000);
        std::unique_ptr<QMenu> menu(s.window->makeContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) break;
            texts << a->text();
        }
        QCOMPARE(texts, (QStringList{"&Query", "&Print"}));
        menu->actions()[1]->trigger();
        report::PreviewWindow* preview = previewOf(s.ctx);
        QVERIFY(preview);
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(s.ctx.activeWindow() == s.window);
        menu->actions()[0]->trigger();
        settle();
        auto* query = qobject_cast<QueryWindow*>(s.ctx.activeWindow());
        QVERIFY(query);
        query->finish(RequestCancelled);
        settle();
        menu.reset();
        s.close();
    }
};

QTEST_MAIN(TestUsluga)
#include "tst_usluga.moc"
