#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <vector>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "stock/cards/turnoverbook.h"

using namespace odv;
using namespace odv::store;
using namespace odv::stock;

namespace {

const DayNumber D = dayNumber(2026, 3, 10);

struct Weighing {
    int32_t broj;
    DayNumber datum;
    QString crop;
    QString dp;
    QString vlasnik;
    QString dovezao;
    const char* jusneto;
    uint8_t status = 0;
    const char* bruto = "30000";   // both weights taken unless a case says otherwise
    const char* tara = "10000";
};

// A working folder with two crops and three partners, and a scratch folder for the books.
struct World {
    QTemporaryDir dir;
    QString work;
    QString scratch;
    Session session;

    World() : work(dir.filePath("2026/F01")), scratch(dir.filePath("TEMP")), session(prepare(dir), &dictionary())
    {
        Table& kul = session.table(tables().KUL);
        kul.open();
        addCrop(kul, "PSE", QStringLiteral("Pšenica"), 25.5);
        addCrop(kul, "SOJA", QStringLiteral("Soja"), 0.1);
        addCrop(kul, "KUK", QStringLiteral("Kukuruz"), 0);
        kul.close();
        Table& kom = session.table(tables().KOM);
        kom.open();
        addPartner(kom, "P1", QStringLiteral("Agro Plod"), QStringLiteral("Novi Sad"));
        addPartner(kom, "P2", QStringLiteral("Žitoprodukt"), QStringLiteral("Čačak"));
        addPartner(kom, "V1", QStringLiteral("Vlasnik doo"), QStringLiteral("Zrenjanin"));
        kom.close();
    }

    static QString prepare(const QTemporaryDir& d)
    {
        QDir(d.path()).mkpath("2026/F01");
        QDir(d.path()).mkpath("TEMP");
        return d.filePath("2026/F01");
    }

    static void addCrop(Table& t, const char* code, const QString& name, double price)
    {
        t.clearBuffer();
        auto& r = rec<Kulture>(t);
        r.SH_KUL = QString::fromLatin1(code);
        r.NAZIV = name;
        r.CENA = price;
        QCOMPARE(t.add(false), Status::Ok);
    }

    static void addPartner(Table& t, const char* code, const QString& name, const QString& place)
    {
        t.clearBuffer();
        auto& r = rec<Komit>(t);
        r.SH_KOM = QString::fromLatin1(code);
        r.NAZIV = name;
        r.MESTO = place;
        QCOMPARE(t.add(false), Status::Ok);
    }

    void add(const std::vector<Weighing>& ws)
    {
        Table& odv = session.table(tables().ODV);
        QVERIFY(odv.open());
        for (const Weighing& w : ws) {
            odv.clearBuffer();
            auto& r = rec<Odvage>(odv);
            r.BROJ = w.broj;
            r.DATUM = w.datum;
            r.SH_KUL = w.crop;
            r.DP = w.dp;
            r.VLASNIK = w.vlasnik;
            r.DOVEZAO = w.dovezao;
            r.JUSNETO = *Decimal::parse(QString::fromLatin1(w.jusneto));
            r.STATUS = w.status;
            r.BRUTO = *Decimal::parse(QString::fromLatin1(w.bruto));
            r.TARA = *Decimal::parse(QString::fromLatin1(w.tara));
            QCOMPARE(odv.add(false), Status::Ok);
        }
        odv.close();
    }

    // Every line of a book, read through a session of its own, in line-number order.
    std::vector<TKnjiga> lines(const QString& bookPath)
    {
        Session s(work, &dictionary());
        Table& t = s.table(tables().TKN);
        t.setFileName(bookPath);
        std::vector<TKnjiga> out;
        if (!t.open()) return out;
        Cursor c(t, TKN_Po_RB);
        c.setStart();
        while (c.next() == Status::Ok) out.push_back(rec<TKnjiga>(t));
        t.close();
        return out;
    }

    QString book() { return QDir(scratch).filePath("book"); }
};

// Adds intake weighings 1 to n of wheat, over 30 days from D, in one transaction; `fill` gives
// each the rest. False when one could not be added.
bool addIntakes(World& w, int n, const std::function<void(Odvage&, int)>& fill)
{
    Table& odv = w.session.table(tables().ODV);
    if (!odv.open()) return false;
    Transaction tx(odv);
    for (int i = 1; i <= n; ++i) {
        odv.clearBuffer();
        auto& r = rec<Odvage>(odv);
        r.BROJ = i;
        r.DATUM = D + i % 30;
        r.SH_KUL = QStringLiteral("PSE");
        r.DP = QStringLiteral("Ulaz");
        r.BRUTO = Decimal::fromInt(30000);
        r.TARA = Decimal::fromInt(10000);
        fill(r, i);
        if (odv.add(false) != Status::Ok) return false;
    }
    const bool ok = tx.commit();
    odv.close();
    return ok;
}

} // namespace

class TestTurnoverBook : public QObject {
    Q_OBJECT

private slots:
    void oneWeighingMakesItsLine_data();
    void oneWeighingMakesItsLine();
    void periodBoundsAndNumbering_data();
    void periodBoundsAndNumbering();
    void aTruckOnTheYardIsNoLine_data();
    void aTruckOnTheYardIsNoLine();
    void bookNameFollowsThePattern();
    void eachWindowRemovesItsOwnBook();
    void rebuildingStartsFromAnEmptyBook();
    void bookThatCannotBeMadeIsLeftToTheWindow();
    void failureOnAWorkerNamesTheFileAndTheCause();
    void memoryOfABuildOnAWorkerGoesBack();
    void aRefusedLineStopsTheBuild();
    void cancelStopsTheBuild();
    void damagedWeighingsFileMakesNoBook();
};

void TestTurnoverBook::oneWeighingMakesItsLine_data()
{
    QTest::addColumn<int>("broj");
    QTest::addColumn<QString>("crop");
    QTest::addColumn<QString>("dp");
    QTest::addColumn<QString>("dovezao");
    QTest::addColumn<QString>("jusneto");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hasLine");
    QTest::addColumn<QString>("opis");
    QTest::addColumn<double>("debit");
    QTest::addColumn<double>("credit");

    const QString pse = QStringLiteral("Pšenica");
    // The partner of the line is the one who delivered or bought the goods, never the owner (V1).
    QTest::newRow("intake is a debit") << 42 << "PSE" << "Ulaz" << "P1" << "1000" << 0 << true
                                       << pse + ",Agro Plod,Novi Sad" << 25500.0 << 0.0;
    QTest::newRow("outbound is a credit") << 7 << "PSE" << "Izlaz" << "P2" << "2000" << 0 << true
                                          << pse + QStringLiteral(",Žitoprodukt,Čačak") << 0.0 << 51000.0;
    QTest::newRow("blank direction is a credit") << 7 << "PSE" << "" << "P1" << "10" << 0 << true
                                                 << pse + ",Agro Plod,Novi Sad" << 0.0 << 255.0;
    QTest::newRow("other letter case is a credit") << 7 << "PSE" << "ULAZ" << "P1" << "10" << 0 << true
                                                   << pse + ",Agro Plod,Novi Sad" << 0.0 << 255.0;
    QTest::newRow("negative net on its own side") << 7 << "PSE" << "Ulaz" << "P1" << "-40" << 0 << true
                                                  << pse + ",Agro Plod,Novi Sad" << -1020.0 << 0.0;
    QTest::newRow("zero net makes no line") << 7 << "PSE" << "Ulaz" << "P1" << "0" << 0 << false << "" << 0.0 << 0.0;
    QTest::newRow("rejected load is a line") << 7 << "PSE" << "Ulaz" << "P1" << "10" << 1 << true
                                             << pse + ",Agro Plod,Novi Sad" << 255.0 << 0.0;
    QTest::newRow("order item without weighing is a line") << 7 << "PSE" << "Izlaz" << "P1" << "10" << 2 << true
                                                           << pse + ",Agro Plod,Novi Sad" << 0.0 << 255.0;
    QTest::newRow("price 0 leaves both amounts 0") << 7 << "KUK" << "Ulaz" << "P1" << "500" << 0 << true
                                                   << "Kukuruz,Agro Plod,Novi Sad" << 0.0 << 0.0;
    // 3 x 0.1 in floating point is 0.30000000000000004: the amount is computed exactly.
    QTest::newRow("value is exact") << 7 << "SOJA" << "Ulaz" << "P1" << "3" << 0 << true
                                    << "Soja,Agro Plod,Novi Sad" << 0.3 << 0.0;
    QTest::newRow("unrounded net") << 7 << "PSE" << "Ulaz" << "P1" << "10.01" << 0 << true
                                   << pse + ",Agro Plod,Novi Sad" << 255.255 << 0.0;
    QTest::newRow("crop without a row: blank name, price 0") << 7 << "NEMA" << "Ulaz" << "P1" << "10" << 0 << true
                                                             << ",Agro Plod,Novi Sad" << 0.0 << 0.0;
    QTest::newRow("partner without a row: blank name and place") << 7 << "PSE" << "Ulaz" << "X9" << "10" << 0 << true
                                                                 << pse + ",," << 255.0 << 0.0;
    QTest::newRow("six-digit number is written whole") << 123456 << "PSE" << "Ulaz" << "P1" << "10" << 0 << true
                                                       << pse + ",Agro Plod,Novi Sad" << 255.0 << 0.0;
}

void TestTurnoverBook::oneWeighingMakesItsLine()
{
    QFETCH(int, broj);
    QFETCH(QString, crop);
    QFETCH(QString, dp);
    QFETCH(QString, dovezao);
    QFETCH(QString, jusneto);
    QFETCH(int, status);
    QFETCH(bool, hasLine);
    QFETCH(QString, opis);
    QFETCH(double, debit);
    QFETCH(double, credit);

    World w;
    const QByteArray net = jusneto.toLatin1();
    // A line made just before, with a crop and partner that exist: a missing row must not take
    // their names or price over.
    w.add({{1, D + 1, "SOJA", "Ulaz", "V1", "P2", "1"},
           {broj, D + 1, crop, dp, "V1", dovezao, net.constData(), static_cast<uint8_t>(status)}});
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D + 1, D + 1);
    QCOMPARE(r.status, Status::Ok);
    const auto lines = w.lines(w.book());
    QCOMPARE(int(lines.size()), hasLine ? 2 : 1);
    QCOMPARE(r.lines, int(lines.size()));
    if (!hasLine) return;
    const TKnjiga& l = lines.back();
    QCOMPARE(l.RB, 2);
    QCOMPARE(l.DATUM, D + 1);
    const QString number = broj < 100000 ? QString::number(broj).rightJustified(5, QLatin1Char('0')) : QString::number(broj);
    QCOMPARE(l.OPIS, number + QLatin1Char('-') + opis);
    QVERIFY2(l.ZADUZENJE == debit, qPrintable(QString::number(l.ZADUZENJE, 'g', 17)));
    QVERIFY2(l.RAZDUZENJE == credit, qPrintable(QString::number(l.RAZDUZENJE, 'g', 17)));
    QCOMPARE(l.DATUMUPLATE, 0);
    QCOMPARE(l.IZNOSUPLATE, 0.0);
}

void TestTurnoverBook::periodBoundsAndNumbering_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("numbers");   // weighing numbers of the lines, in line order
    QTest::addColumn<int>("read");              // weighings read (the progress bar's steps)

    // Weighings (number@day): 1@-1, 9@0, 3@0, 4@0 (net 0), 2@5, 8@10, 5@11.
    QTest::newRow("both ends included") << 0 << 10 << QList<int>{3, 9, 2, 8} << 5;
    QTest::newRow("one day, numbers in order") << 0 << 0 << QList<int>{3, 9} << 3;
    QTest::newRow("last day only") << 10 << 10 << QList<int>{8} << 1;
    QTest::newRow("whole table") << -5 << 20 << QList<int>{1, 3, 9, 2, 8, 5} << 7;
    QTest::newRow("start after end: empty") << 10 << 0 << QList<int>{} << 0;
    QTest::newRow("no weighing in the period") << 20 << 30 << QList<int>{} << 0;
}

void TestTurnoverBook::periodBoundsAndNumbering()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, numbers);
    QFETCH(int, read);

    World w;
    w.add({{9, D, "PSE", "Ulaz", "V1", "P1", "100"},
           {1, D - 1, "PSE", "Ulaz", "V1", "P1", "100"},
           {5, D + 11, "PSE", "Izlaz", "V1", "P1", "100"},
           {3, D, "PSE", "Izlaz", "V1", "P1", "100"},
           {8, D + 10, "PSE", "Ulaz", "V1", "P1", "100"},
           {4, D, "PSE", "Ulaz", "V1", "P1", "0"},
           {2, D + 5, "PSE", "Ulaz", "V1", "P1", "100"}});
    TurnoverBookProgress progress;
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D + from, D + to, &progress);
    QCOMPARE(r.status, Status::Ok);
    QVERIFY(!r.readError);
    QCOMPARE(progress.total.load(), int64_t(7));
    QCOMPARE(progress.done.load(), int64_t(read));

    const auto lines = w.lines(w.book());
    QCOMPARE(int(lines.size()), int(numbers.size()));
    QCOMPARE(r.lines, int(numbers.size()));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        QCOMPARE(lines[i].RB, int(i + 1));   // numbered in build order, no gap for the zero net
        QVERIFY(lines[i].OPIS.startsWith(QString::number(numbers[i]).rightJustified(5, QLatin1Char('0')) + "-"));
    }
}

// A weighing whose gross or tare is still 0 (the truck on the yard, its second weighing to come)
// has moved no goods yet: no line and no line number, although its first weighing gave it a
// standard-quality net, and the weighings after it are numbered on without a gap. A rejected load
// is a line once both weights are taken; an order item booked without weighing (tare 0 by
// design) always is.
void TestTurnoverBook::aTruckOnTheYardIsNoLine_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("dp");
    QTest::addColumn<QString>("bruto");
    QTest::addColumn<QString>("tara");
    QTest::addColumn<bool>("hasLine");

    QTest::newRow("intake, gross only") << 0 << "Ulaz" << "28184" << "0" << false;
    QTest::newRow("outbound, tare only") << 0 << "Izlaz" << "0" << "12380" << false;
    QTest::newRow("no weight at all") << 0 << "Ulaz" << "0" << "0" << false;
    QTest::newRow("rejected load, gross only") << 1 << "Ulaz" << "28184" << "0" << false;
    QTest::newRow("rejected load, both weights") << 1 << "Ulaz" << "28184" << "12380" << true;
    QTest::newRow("intake, both weights") << 0 << "Ulaz" << "28184" << "12380" << true;
    QTest::newRow("outbound, both weights") << 0 << "Izlaz" << "40564" << "12380" << true;
    QTest::newRow("order item, its quantity as gross") << 2 << "Ulaz" << "28184" << "0" << true;
    QTest::newRow("order item, no weight") << 2 << "Izlaz" << "0" << "0" << true;
}

void TestTurnoverBook::aTruckOnTheYardIsNoLine()
{
    QFETCH(int, status);
    QFETCH(QString, dp);
    QFETCH(QString, bruto);
    QFETCH(QString, tara);
    QFETCH(bool, hasLine);

    World w;
    const QByteArray gross = bruto.toLatin1(), tare = tara.toLatin1();
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"},
           {2, D, "PSE", dp, "V1", "P2", "28184", uint8_t(status), gross.constData(), tare.constData()},
           {3, D + 1, "PSE", "Izlaz", "V1", "P1", "50"}});
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D, D + 1);
    QCOMPARE(r.status, Status::Ok);
    const auto lines = w.lines(w.book());
    QStringList numbers;
    for (const TKnjiga& l : lines) numbers << QString::number(l.RB) + QLatin1Char(':') + l.OPIS.left(5);
    QCOMPARE(numbers, hasLine ? QStringList({"1:00001", "2:00002", "3:00003"}) : QStringList({"1:00001", "2:00003"}));
    QCOMPARE(r.lines, int(lines.size()));
    if (hasLine) {
        // 28,184 kg at 25.50 on the side of its direction.
        const bool intake = dp == QLatin1String("Ulaz");
        QCOMPARE(lines[1].ZADUZENJE, intake ? 718692.0 : 0.0);
        QCOMPARE(lines[1].RAZDUZENJE, intake ? 0.0 : 718692.0);
    }
}

void TestTurnoverBook::bookNameFollowsThePattern()
{
    QCOMPARE(turnoverBookName(81453, 4523, 7), QStringLiteral("zzz_tmptk_814530004523007"));
    QCOMPARE(turnoverBookName(81453, 8639999, 999), QStringLiteral("zzz_tmptk_814538639999999"));

    QTemporaryDir dir;
    const QString a = newTurnoverBookName(dir.path());
    const QString b = newTurnoverBookName(dir.path());
    const QRegularExpression pattern(QStringLiteral("^zzz_tmptk_\\d{5}\\d{7}(\\d{3})$"));
    for (const QString& p : {a, b}) {
        QCOMPARE(QFileInfo(p).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        const auto m = pattern.match(QFileInfo(p).fileName());
        QVERIFY2(m.hasMatch(), qPrintable(p));
        QVERIFY(m.captured(1).toInt() >= 1);
        QVERIFY(m.captured(1).toInt() <= 999);
        QVERIFY(m.captured(0).mid(10, 5).toInt() == today());
    }
}

void TestTurnoverBook::eachWindowRemovesItsOwnBook()
{
    World w;
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"}});
    // Two windows, each with its own session and its own book.
    Session other(w.work, &dictionary());
    const QString first = newTurnoverBookName(w.scratch);
    QCOMPARE(buildTurnoverBook(w.session, first, D, D).status, Status::Ok);
    QVERIFY(QFile::exists(first + ".TPS"));
    const QString second = newTurnoverBookName(w.scratch);
    QVERIFY(second != first);
    QCOMPARE(buildTurnoverBook(other, second, D, D).status, Status::Ok);

    // The first window keeps its book open for its list while the second one closes.
    Table& list = w.session.table(tables().TKN);
    QVERIFY(list.open());
    QVERIFY(removeTurnoverBook(other, second));
    QVERIFY(!QFile::exists(second + ".TPS"));
    QVERIFY(QFile::exists(first + ".TPS"));
    QCOMPARE(list.records(), int64_t(1));

    QVERIFY(removeTurnoverBook(w.session, first));
    QVERIFY(!list.isOpen());
    QVERIFY(!QFile::exists(first + ".TPS"));
    QVERIFY(removeTurnoverBook(w.session, first));   // a second removal is harmless
    QCOMPARE(QDir(w.scratch).entryList(QDir::Files), QStringList());
}

void TestTurnoverBook::rebuildingStartsFromAnEmptyBook()
{
    World w;
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"}, {2, D, "PSE", "Izlaz", "V1", "P1", "50"}});
    QCOMPARE(buildTurnoverBook(w.session, w.book(), D, D).lines, 2);
    // Again into the same file, closed and then held open by a list: never twice the lines.
    QCOMPARE(buildTurnoverBook(w.session, w.book(), D, D).status, Status::Ok);
    QCOMPARE(int(w.lines(w.book()).size()), 2);
    Table& list = w.session.table(tables().TKN);
    QVERIFY(list.open());
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D, D);
    QCOMPARE(r.status, Status::Ok);
    QCOMPARE(list.useCount(), 1);
    QCOMPARE(list.records(), int64_t(2));
    // A book of another name while this one is open is refused, not written into the wrong file.
    QCOMPARE(buildTurnoverBook(w.session, w.book() + "X", D, D).status, Status::Error);
    list.close();
}

void TestTurnoverBook::bookThatCannotBeMadeIsLeftToTheWindow()
{
    World w;
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"}});
    ScopedRecorder rec;
    const QString book = QDir(w.scratch).filePath("missing/book");
    const TurnoverBookResult r = buildTurnoverBook(w.session, book, D, D);
    QVERIFY(r.status != Status::Ok);
    QCOMPARE(r.lines, 0);
    // Reported to the window, which shows it and closes; not a fatal error that ends the program.
    QVERIFY(rec->messages().empty());
    QVERIFY2(r.error.contains(QDir(w.scratch).filePath("missing")) && r.error.contains(QStringLiteral("ne postoji")), qPrintable(r.error));
    QVERIFY(!QFile::exists(book + ".TPS"));
    // Nothing the build opened stays open.
    for (const auto& decl : {tables().TKN, tables().ODV, tables().KUL, tables().KOM})
        QVERIFY(!w.session.table(decl).isOpen());
    QVERIFY(removeTurnoverBook(w.session, book));
}

// A weighings file of another layout, the book built on a worker with a session of its own as a
// window runs it: nothing is shown from the worker and the failure text names the file and why.
void TestTurnoverBook::failureOnAWorkerNamesTheFileAndTheCause()
{
    World w;
    const QString odvPath = w.session.table(tables().ODV).path();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(odvPath.toUtf8().constData(), &db), SQLITE_OK);
    // The file is there (the partners' relations made it): every field one size larger.
    QCOMPARE(sqlite3_exec(db, "UPDATE odv_layout SET size = size + 1", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(sqlite3_changes(db) > 0);
    sqlite3_close(db);

    ScopedRecorder rec;
    const int fatals = ErrorManager::instance().fatalCount();
    const QString book = newTurnoverBookName(w.scratch);
    TurnoverBookResult r;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Session own(w.work, &dictionary());
        r = buildTurnoverBook(own, book, D, D);
        removeTurnoverBook(own, book);
    }));
    worker->start();
    worker->wait();
    QCoreApplication::processEvents();
    QCOMPARE(r.status, Status::Error);
    QVERIFY2(r.error.startsWith(odvPath + ": "), qPrintable(r.error));
    QVERIFY2(r.error.contains("invalid File structure"), qPrintable(r.error));
    QVERIFY(rec->messages().empty());
    QCOMPARE(ErrorManager::instance().fatalCount(), fatals);
}

namespace {
// The anonymous resident memory of this process in kB (heap and stacks; not the mapped libraries).
long residentAnonKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

// A book written on a worker, as the window builds it, leaves the process no larger than before
// by more than a fraction of the book: the page cache it wrote through is given back, so the
// window and the print that follow do not carry it.
void TestTurnoverBook::memoryOfABuildOnAWorkerGoesBack()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed memory on purpose");
#endif
    World w;
    QVERIFY(addIntakes(w, 80000, [](Odvage& r, int i) {
        r.VLASNIK = QStringLiteral("V1");
        r.DOVEZAO = i % 2 ? QStringLiteral("P1") : QStringLiteral("P2");
        r.JUSNETO = Decimal::fromUnits(100000 + i, 2);
    }));
    const long before = residentAnonKb();
    if (before < 0) QSKIP("no /proc/self/status");
    const QString book = newTurnoverBookName(w.scratch);
    TurnoverBookResult r;
    qint64 bookBytes = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Session own(w.work, &dictionary());
        r = buildTurnoverBook(own, book, D, D + 30);
        bookBytes = QFileInfo(own.table(tables().TKN).path()).size();
    }));
    worker->start();
    worker->wait();
    const long grown = residentAnonKb() - before;
    QCOMPARE(r.status, Status::Ok);
    QCOMPARE(r.lines, 80000);
    QVERIFY(bookBytes > 4 * 1024 * 1024);
    QVERIFY2(grown * 1024 < bookBytes / 2, qPrintable(QStringLiteral("%1 kB more after a book of %2 kB").arg(grown).arg(bookBytes / 1024)));
    QVERIFY(removeTurnoverBook(w.session, book));
}

// A crop name the book cannot hold (written into the crops file by another program, with a
// character Windows-1250 lacks): the build stops with the line and the weighing named, and writes
// nothing, rather than leave a numbered gap in the book.
void TestTurnoverBook::aRefusedLineStopsTheBuild()
{
    World w;
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"}, {2, D, "SOJA", "Ulaz", "V1", "P1", "100"},
           {3, D, "PSE", "Ulaz", "V1", "P1", "100"}});
    const QString kulPath = w.session.table(tables().KUL).path();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(kulPath.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE data SET NAZIV = 'Soja \xe2\x98\x83' WHERE NAZIV = 'Soja'", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_changes(db), 1);
    sqlite3_close(db);

    ScopedRecorder rec;
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D, D);
    QCOMPARE(r.status, Status::Error);
    QVERIFY2(r.error.contains(QStringLiteral("red 2 (odvaga 2)")), qPrintable(r.error));
    QVERIFY(rec->messages().empty());
    QVERIFY(w.lines(w.book()).empty());
    QVERIFY(removeTurnoverBook(w.session, w.book()));
}

// The window being closed while its book is built: the build stops at the next weighing.
void TestTurnoverBook::cancelStopsTheBuild()
{
    World w;
    w.add({{1, D, "PSE", "Ulaz", "V1", "P1", "100"}, {2, D, "PSE", "Ulaz", "V1", "P1", "100"}});
    TurnoverBookProgress progress;
    progress.cancel = true;
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D, D, &progress);
    QVERIFY(r.cancelled);
    QCOMPARE(r.lines, 0);
    QCOMPARE(progress.done.load(), int64_t(0));
    QVERIFY(removeTurnoverBook(w.session, w.book()));
}

// A page of the weighings file that cannot be read ends the build with an error naming the file;
// the weighings before it never pass for the whole period's book.
void TestTurnoverBook::damagedWeighingsFileMakesNoBook()
{
    World w;
    QVERIFY(addIntakes(w, 3000, [](Odvage& r, int i) {
        r.DOVEZAO = QStringLiteral("P1");
        r.OPIS = QStringLiteral("Otpremnica broj %1").arg(i);
        r.JUSNETO = Decimal::fromInt(1000 + i);
    }));
    const QString odvPath = w.session.resolve(QStringLiteral("ODVAGE"));
    {
        QFile f(odvPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / 4096;
        for (qint64 p = pages / 3; p < pages - 1; p += 2) {
            QVERIFY(f.seek(p * 4096 + 8));
            f.write(QByteArray(100, '\x5A'));
        }
    }
    // Too large to be checked whole when it opens: the damage is met while reading.
    w.session.options().checkAtOpenBytes = 0;
    ScopedRecorder msgs;
    const TurnoverBookResult r = buildTurnoverBook(w.session, w.book(), D, D + 40);
    QVERIFY(r.readError);
    QCOMPARE(r.status, Status::Error);
    QVERIFY2(r.error.startsWith(odvPath + QStringLiteral(": ")), qPrintable(r.error));
    QVERIFY2(r.error.contains(QStringLiteral("from the Odvage file")), qPrintable(r.error));
    QVERIFY(w.lines(w.book()).empty());
}

QTEST_GUILESS_MAIN(TestTurnoverBook)
#include "tst_turnoverbook.moc"
