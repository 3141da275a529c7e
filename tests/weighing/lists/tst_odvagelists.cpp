// The weighing lists: which weighings they show and how (the computed standard-quality
// difference, the state icon, the colours), the certificate settings of the main list, the form
// behind Insert and Change, the print buttons, and the frame's weighing entries while the main
// list is open.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include "core/frame/mainframe.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/uihelpers/standardhelpers.h"
#include "platform/types/cp1250.h"
#include "tests/core/masterdata/weighedfolder.h"
#include "tests/weighing/scale/scriptedsource.h"
#include "weighing/forms/updateodvage.h"
#include "tests/fixtures/totalsunder.h"
#include "weighing/lists/odvage.h"
#include "weighing/weighing.h"

using namespace mdtest;
using odv::weighing::BrowseOdvage;
using odv::weighing::Odvage640;
using odv::weighing::OdvageRow;
using odv::weighing::UpdateOdvage;

namespace {

Decimal dec(const QString& text)
{
    return Decimal::parse(text).value();
}

struct Weighing {
    int status = 0;
    QString dp = QStringLiteral("Ulaz");
    int bruto = 0;
    int tara = 0;
    QString neto = QStringLiteral("0");
    QString jusneto = QStringLiteral("0");
    int placeno = 0;
};

} // namespace

Q_DECLARE_METATYPE(Weighing)

namespace {

void seed(WeighedFolder& f)
{
    f.partner(QStringLiteral("K1"), QStringLiteral("Ratar Đorđe"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Prevoz Šid"));
    f.location(QStringLiteral("L1"));
    f.order(QStringLiteral("1"));
}

int add(WeighedFolder& f, const Weighing& w)
{
    store::Table& t = f.open(tables().ODV);
    t.clearBuffer();
    Odvage& o = rec<Odvage>(t);
    o.DATUM = dayNumber(QDate(2025, 3, 10));
    o.SH_KUL = QStringLiteral("PSE");
    o.DP = w.dp;
    o.VLASNIK = QStringLiteral("K1");
    o.DOVEZAO = QStringLiteral("K2");
    o.SH_LOK = QStringLiteral("L1");
    o.NALOG = QStringLiteral("1");
    o.VOZILO = QStringLiteral("NS-100");
    o.VOZAC = QStringLiteral("Pera");
    o.VREME = timeOfDay(QTime(9, 30));
    o.BRUTO = Decimal::fromInt(w.bruto);
    o.TARA = Decimal::fromInt(w.tara);
    o.NETO = dec(w.neto);
    o.JUSNETO = dec(w.jusneto);
    o.VLAGA = dec(QStringLiteral("14.5"));
    o.STATUS = uint8_t(w.status);
    o.PLACENO = uint8_t(w.placeno);
    if (t.addNumbered() != store::Status::Ok) qFatal("weighing refused: %s", qPrintable(t.lastError()));
    return o.BROJ;
}

enum Col { Broj, Datum, Naziv, Vlaga, Prim, Lom, Defekt, HL, Jus, Predao, Vozilo, Bruto, Tara, Neto, Icon };

void activeScale()
{
    ScaleSettings& g = globals();
    g.KantarAktivan = 1;
    g.KantarTip = QStringLiteral("BM100");
    g.KantarStartSimbol = QStringLiteral("=");
    g.KantarDuzinaSekvence = 7;
    g.KantarOdPozicije = 0;
    g.KantarDoPozicije = 0;
    g.KantarHash = 0;
}

void resetGlobals()
{
    static_cast<ScaleSettings&>(globals()) = ScaleSettings{};
    globals().BrojKopija = 3;
    globals().IDUKILE = 0;
    globals().svedijus.clear();
    WeighingLists::instance().reset();
}

// A stand-in certificate dispatcher: what it found in its context's buffers.
struct Printed {
    Context* ctx = nullptr;
    int broj = 0;
    QString owner;
};
std::vector<Printed> g_printed;

QCoro::Task<> fakeDispatcher(Context& c)
{
    Printed p{&c, rec<Odvage>(c.table(tables().ODV)).BROJ, rec<Komit>(c.table(tables().KOM)).NAZIV};
    g_printed.push_back(p);
    co_return;
}


// The key the operator presses, where the focus is.
void key(Qt::Key k)
{
    QWidget* w = QApplication::focusWidget();
    QVERIFY(w);
    QTest::keyClick(w, k);
    settle();
}

void typeHere(const QString& text)
{
    QWidget* w = QApplication::focusWidget();
    QVERIFY(w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    typeText(w, text);
}

QMdiSubWindow* subOf(ProcedureWindow* w)
{
    return qobject_cast<QMdiSubWindow*>(w->outerWindow());
}

QStringList texts(ScopedRecorder& msgs)
{
    QStringList out;
    for (const ShownMessage& m : msgs->messages()) out << m.text;
    return out;
}

enum class Leave { Enter, Tab };
enum class LookupEnd { None, Select, CloseButton, Escape, CloseBox, Button };

} // namespace

Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(LookupEnd)

namespace {
} // namespace

class TestOdvage : public QObject {
    Q_OBJECT
private slots:
    void init() { resetGlobals(); }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetGlobals();
    }

    void rows_data()
    {
        QTest::addColumn<Weighing>("w");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("jus");
        QTest::addColumn<QString>("neto");
        QTest::addColumn<QString>("razlika");
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QColor>("colour");
        const QColor none, red(255, 0, 0), teal(0, 128, 128);
        QTest::newRow("gross only") << Weighing{0, "Ulaz", 31000, 0, "31000", "30500.40"} << true << 2 << "" << "" << "0" << "0"
                                    << none;
        QTest::newRow("rejected, gross only") << Weighing{1, "Ulaz", 31000, 0, "31000", "30500"} << true << 1 << "" << "" << "0"
                                              << "0" << none;
        QTest::newRow("rejected, both weights") << Weighing{1, "Ulaz", 31000, 11000, "20000", "20000"} << true << 3 << "20.000"
                                                << "20.000" << "0" << "0" << none;
        QTest::newRow("order item") << Weighing{2, "Ulaz", 31000, 11000, "20000", "20000"} << false << 0 << "" << "" << "" << ""
                                    << none;
        QTest::newRow("outbound paid is red") << Weighing{0, "Izlaz  ", 11000, 31000, "-20000", "-20000", 1} << true << 3
                                              << "-20.000" << "-20.000" << "0" << "0" << red;
        QTest::newRow("intake paid is teal") << Weighing{0, "Ulaz", 31000, 11000, "20000", "20000", 1} << true << 3 << "20.000"
                                             << "20.000" << "0" << "0" << teal;
        QTest::newRow("zero net with both weights") << Weighing{0, "Ulaz", 20000, 20000, "0", "150"} << true << 3 << "150" << ""
                                                    << "150" << "0" << none;
        QTest::newRow("standard net under the net") << Weighing{0, "Ulaz", 30500, 20000, "10500", "10450.50"} << true << 3
                                                    << "10.451" << "10.500" << "-50" << "-0.48" << none;
        QTest::newRow("half a kilogram rounds away from zero")
            << Weighing{0, "Ulaz", 30500, 20000, "10500", "10500.50"} << true << 3 << "10.501" << "10.500" << "1" << "0.01" << none;
    }
    void rows()
    {
        QFETCH(Weighing, w);
        QFETCH(bool, listed);
        QFETCH(int, icon);
        QFETCH(QString, jus);
        QFETCH(QString, neto);
        QFETCH(QString, razlika);
        QFETCH(QString, proc);
        QFETCH(QColor, colour);
        WeighedFolder f;
        seed(f);
        add(f, w);
        ScopedRecorder msgs;
        {
            Started<BrowseOdvage> s;
            QCOMPARE(s.window->windowTitle(), QStringLiteral("ODVAGE"));
            std::vector<PageRow> rows = s.window->model().rows();
            QCOMPARE(rows.size(), size_t(listed ? 1 : 0));
            if (listed) {
                const PageRow& r = rows[0];
                QCOMPARE(r.texts.value(Naziv), QStringLiteral("Pšenica"));
                QCOMPARE(r.texts.value(Predao), QStringLiteral("Prevoz Šid"));
                QCOMPARE(r.texts.value(Jus), jus);
                QCOMPARE(r.texts.value(Neto), neto);
                QCOMPARE(r.texts.value(Icon), QString());
                QCOMPARE(r.icons.at(Icon).cacheKey(), s.window->rowIcon(icon).cacheKey());
                QCOMPARE(r.style.text, colour);
                QCOMPARE(r.style.selectedBackground, colour);
                QVERIFY(!r.style.selectedText.isValid());
                const OdvageRow& v = s.window->rowValues();
                QCOMPARE(v.Razlika, dec(razlika));
                QCOMPARE(v.ProcRazlika, dec(proc));
                QCOMPARE(s.window->valueDisplay(QStringLiteral("VLASNIK"))->text(), QStringLiteral("Ratar Đorđe"));
                QCOMPARE(s.window->valueDisplay(QStringLiteral("VREME"))->text(), QStringLiteral("09:30"));
            }
            QCOMPARE(s.close(), uint8_t(RequestCompleted));
        }
        {
            // The compact list: the same rows and icons, red outbound rows and no teal.
            Started<Odvage640> s;
            std::vector<PageRow> rows = s.window->model().rows();
            QCOMPARE(rows.size(), size_t(listed ? 1 : 0));
            if (listed) {
                QCOMPARE(rows[0].texts.value(3), QStringLiteral("Ratar Đorđe"));
                QCOMPARE(rows[0].icons.at(size_t(s.window->iconColumn())).cacheKey(), s.window->rowIcon(icon).cacheKey());
                QCOMPARE(rows[0].style.text, colour == QColor(255, 0, 0) ? colour : QColor());
                QCOMPARE(s.window->rowValues().Razlika, dec(razlika));
                QCOMPARE(s.window->valueDisplay(QStringLiteral("VLAGA"))->text(), QStringLiteral("14.50"));
                QCOMPARE(s.window->valueDisplay(QStringLiteral("PREDAO"))->text(), QStringLiteral("Prevoz Šid"));
            }
            QCOMPARE(s.close(), uint8_t(RequestCompleted));
        }
        QVERIFY(msgs->messages().empty());
    }

    // The computed columns sort by their values from the row's own fields, as the rows show them
    // (no standard net or net before both weights are in), ties in the weighings' order; the
    // order item is not among them.
    void computedColumnsSortByWhatTheyShow()
    {
        WeighedFolder f;
        seed(f);
        const Weighing ws[] = {{0, "Ulaz", 31000, 0, "31000", "30500"},           // 1: gross only
                               {0, "Ulaz", 30500, 20000, "10500", "10450.50"},    // 2
                               {0, "Ulaz", 31000, 11000, "20000", "20000"},       // 3
                               {2, "Ulaz", 31000, 11000, "20000", "20000"},       // 4: an order item
                               {0, "Ulaz", 20000, 20000, "0", "150"},             // 5
                               {0, "Izlaz", 11000, 31000, "-20000", "-20000"}};   // 6
        for (const Weighing& w : ws) add(f, w);
        ScopedRecorder msgs;
        Started<BrowseOdvage> s;
        // The list offers no sort header; a sort set through the list (a format) sorts alike.
        auto sortedBy = [&](int column) -> QStringList {
            s.window->sortByColumn(column);
            if (!QTest::qWaitFor([&] { return !s.window->model().buildingValues(); }, 5000)) return {};
            QStringList numbers;
            for (const PageRow& r : s.window->model().rows()) numbers << r.texts.value(Broj);
            return numbers;
        };
        const QStringList ascending{"00006", "00001", "00005", "00002", "00003"};
        QCOMPARE(sortedBy(Jus), ascending);
        QCOMPARE(sortedBy(Jus), (QStringList{"00003", "00002", "00005", "00001", "00006"}));
        QCOMPARE(sortedBy(Neto), ascending);
        QVERIFY(msgs->messages().empty());
        s.close();
    }

    // Weighing numbers past five digits, up to the largest the numbering gives: both lists show
    // each whole, in a column wide enough for it.
    void numbersPastFiveDigitsShowWhole()
    {
        WeighedFolder f;
        seed(f);
        {
            store::Table& t = f.open(tables().ODV);
            t.clearBuffer();
            rec<Odvage>(t).BROJ = 99999;
            rec<Odvage>(t).DATUM = dayNumber(QDate(2025, 3, 9));
            QCOMPARE(t.add(false), store::Status::Ok);
            rec<Odvage>(t).BROJ = 2147483646;
            QCOMPARE(t.add(false), store::Status::Ok);
        }
        add(f, {0, "Ulaz", 30500, 20000, "10500", "10450.50"});   // numbered 2,147,483,647
        ScopedRecorder msgs;
        {
            Started<BrowseOdvage> s;
            QStringList numbers;
            for (const PageRow& r : s.window->model().rows()) numbers << r.texts.value(Broj);
            QVERIFY2(numbers.contains(QStringLiteral("2147483647")) && numbers.contains(QStringLiteral("2147483646")) &&
                         numbers.contains(QStringLiteral("99999")),
                     qPrintable(numbers.join(QLatin1Char('|'))));
            const QStringList cut = test::cutFigures(s.window);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
            s.close();
        }
        {
            Started<Odvage640> s;
            QStringList numbers;
            for (const PageRow& r : s.window->model().rows()) numbers << r.texts.value(0);
            QVERIFY2(numbers.contains(QStringLiteral("2147483647")), qPrintable(numbers.join(QLatin1Char('|'))));
            const QStringList cut = test::cutFigures(s.window);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('|'))));
            s.close();
        }
        QVERIFY(msgs->messages().empty());
    }

    // The difference under the list of the main list, as the operator reads it.
    void differenceShownUnderTheList()
    {
        WeighedFolder f;
        seed(f);
        add(f, {0, "Ulaz", 30500, 20000, "10500", "10450.50"});
        add(f, {0, "Ulaz", 31000, 0, "31000", "30500"});
        Started<BrowseOdvage> s;
        QCOMPARE(s.window->valueDisplay(QStringLiteral("Razloka"))->text(), QStringLiteral("-50"));
        QCOMPARE(s.window->valueDisplay(QStringLiteral("ProcRazlika"))->text(), QStringLiteral("-0,48"));
        QTest::keyClick(s.window->view(), Qt::Key_Down);
        // Only the gross weight: no difference, and no percentage.
        QCOMPARE(s.window->valueDisplay(QStringLiteral("Razloka"))->text(), QString());
        QCOMPARE(s.window->valueDisplay(QStringLiteral("ProcRazlika"))->text(), QString());
        s.close();
    }

    // The copy count and the bonuses switch act on the process-wide values at once; the settings
    // file is never written; the focus goes back to the list.
    void certificateSettings()
    {
        WeighedFolder f;
        seed(f);
        add(f, {0, "Ulaz", 31000, 11000, "20000", "20000"});
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f.dir.path()));
        globals().BrojKopija = 2;
        {
            Started<BrowseOdvage> s;
            QSpinBox* copies = s.window->copiesBox();
            QCOMPARE(copies->value(), 2);
            copies->setFocus();
            copies->stepUp();
            QCOMPARE(globals().BrojKopija, int16_t(3));
            QVERIFY(s.window->focusWidget() == s.window->view());
            copies->setValue(0);
            QCOMPARE(globals().BrojKopija, int16_t(0));
            QCheckBox* bonuses = s.window->bonusesBox();
            QVERIFY(!bonuses->isChecked());
            bonuses->click();
            QCOMPARE(globals().IDUKILE, uint8_t(1));
            s.close();
        }
        {
            // The next list shows what is in force.
            Started<BrowseOdvage> s;
            QCOMPARE(s.window->copiesBox()->value(), 0);
            QVERIFY(s.window->bonusesBox()->isChecked());
            s.window->bonusesBox()->click();
            QCOMPARE(globals().IDUKILE, uint8_t(0));
            s.close();
        }
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("ZERAR.INI"))));
        QDir::setCurrent(before);
    }

    // "Broj kopija" shows the count a certificate would print with while another program saves
    // ZERAR.INI, in place or by removing it and writing it anew, with the box in the focus.
    void copiesBoxFollowsAnotherProgramsSaves()
    {
        WeighedFolder f;
        seed(f);
        add(f, {0, "Ulaz", 31000, 11000, "20000", "20000"});
        const QString zerar = f.dir.filePath(QStringLiteral("ZERAR.INI"));
        // Another program on the folder: a shell that writes the file as an editor would.
        auto otherProgram = [&](const QString& script) {
            QProcess sh;
            sh.setWorkingDirectory(f.dir.path());
            sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
            QVERIFY(sh.waitForStarted());
            // The GUI goes on while it runs: what the box shows meanwhile is sampled.
            while (!sh.waitForFinished(5)) QCoreApplication::processEvents();
            QCOMPARE(sh.exitCode(), 0);
        };
        auto count = [](int n) {
            return QStringLiteral("printf '[BrojKopija]\\r\\nBrojKopija=%1\\r\\n' > ZERAR.INI").arg(n);
        };
        otherProgram(count(1));
        odv::startup::readPrintSettings(f.dir.path(), globals());
        QMdiArea area;
        area.resize(1400, 900);
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        environment().mdiArea = &area;
        Started<BrowseOdvage> s;
        settle();
        QSpinBox* box = s.window->copiesBox();
        QCOMPARE(box->value(), 1);

        // Focused, nothing typed: the count saved elsewhere is shown at once.
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        otherProgram(count(4));
        QTRY_COMPARE(int(globals().BrojKopija), 4);
        QTRY_COMPARE(box->value(), 4);

        // The operator has emptied the box and not yet left it when 2 is saved elsewhere: the
        // box keeps what is typed, and shows 2 once the operator leaves it without a count.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->cleanText(), QString());
        otherProgram(count(2));
        QTRY_COMPARE(int(globals().BrojKopija), 2);
        QCOMPARE(box->cleanText(), QString());
        QTest::keyClick(box, Qt::Key_Tab);
        QTRY_VERIFY(!box->hasFocus());
        QCOMPARE(box->value(), 2);
        QCOMPARE(int(globals().BrojKopija), 2);
        if (QTest::currentTestFailed()) return;

        // Removed and written anew, the box in the focus: it never shows the 3 of a missing file
        // meanwhile, shows the new count once the file is back, and the next save in place too.
        box->setFocus();
        QSet<int> seen;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] { seen << box->value() << int(globals().BrojKopija); });
        sample.start(2);
        otherProgram(QStringLiteral("rm ZERAR.INI && sleep 0.4 && ") + count(6));
        QTRY_COMPARE(box->value(), 6);
        sample.stop();
        QVERIFY(seen.contains(2));
        QCOMPARE(seen.subtract(QSet<int>{2, 6}), QSet<int>());
        otherProgram(count(5));
        QTRY_COMPARE(box->value(), 5);
        QCOMPARE(int(globals().BrojKopija), 5);
        QVERIFY(QFileInfo::exists(zerar));
        s.close();
        environment().mdiArea = nullptr;
    }

    // Insert makes the first weighing through the form, Change completes it; the list shows each
    // state as the form left it.
    void formFromInsertAndChange()
    {
        WeighedFolder f;
        seed(f);
        activeScale();
        ScriptedSource source;
        ScopedRecorder msgs;
        Started<BrowseOdvage> s;
        s.window->setForm([&source](Context& c) -> ProcedureWindow* { return new UpdateOdvage(c, &source); });
        QVERIFY(s.window->isEmpty());

        auto weigh = [&](ListWindow::Button button, quint32 kg, bool codes) {
            press(s.window->button(button));
            settle();
            QPointer<UpdateOdvage> form = qobject_cast<UpdateOdvage*>(s.ctx.activeWindow());
            QVERIFY(form);
            QCOMPARE(form->openingRequest(), uint8_t(button == ListWindow::InsertButton ? InsertRecord : ChangeRecord));
            if (codes) {
                for (auto [field, value] : {std::pair{"NALOG", "1"}, {"SH_KUL", "PSE"}, {"SH_LOK", "L1"}, {"VLASNIK", "K1"},
                                            {"DOVEZAO", "K2"}}) {
                    ui::Binding& b = form->binding(QString::fromLatin1(field));
                    qobject_cast<QLineEdit*>(b.widget())->setText(QString::fromLatin1(value));
                    form->acceptBinding(b);
                    settle();
                }
            }
            source.chunks << "=" + QByteArray::number(kg).rightJustified(7, '0');
            form->readScale();
            form->quickTake();
            settle();
            QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
            settle();
            QVERIFY(!form || form->isFinished());
        };

        weigh(ListWindow::InsertButton, 32460, true);
        QCOMPARE(s.window->model().rows().size(), size_t(1));
        PageRow r = s.window->model().rows()[0];
        QCOMPARE(r.texts.value(Bruto), QStringLiteral("32.460"));
        QCOMPARE(r.texts.value(Neto), QString());
        QCOMPARE(r.icons.at(Icon).cacheKey(), s.window->rowIcon(2).cacheKey());

        weigh(ListWindow::ChangeButton, 12380, false);
        r = s.window->model().rows()[0];
        QCOMPARE(r.texts.value(Tara), QStringLiteral("12.380"));
        QCOMPARE(r.texts.value(Neto), QStringLiteral("20.080"));
        QCOMPARE(r.icons.at(Icon).cacheKey(), s.window->rowIcon(3).cacheKey());
        QCOMPARE(s.window->valueDisplay(QStringLiteral("NETO"))->text(), QStringLiteral("20.080"));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        QVERIFY(msgs->messages().empty());
    }


    // A new weighing typed into the form over the list, the list maximised or not: the record
    // saved is the one typed, whatever the frame does to the windows around the form (the list
    // behind it maximised and restored, lookups opened and ended every way), and the windows keep
    // the state the operator gave them.
    void formOverTheListKeepsItsRecord_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<LookupEnd>("lookup");
        for (bool max : {true, false}) {
            const char* m = max ? "maximised" : "normal";
            QTest::addRow("%s, Enter", m) << max << Leave::Enter << LookupEnd::None;
            QTest::addRow("%s, Tab", m) << max << Leave::Tab << LookupEnd::None;
            QTest::addRow("%s, lookup chosen", m) << max << Leave::Tab << LookupEnd::Select;
            QTest::addRow("%s, lookup closed", m) << max << Leave::Enter << LookupEnd::CloseButton;
            QTest::addRow("%s, lookup escaped", m) << max << Leave::Tab << LookupEnd::Escape;
            QTest::addRow("%s, lookup close box", m) << max << Leave::Enter << LookupEnd::CloseBox;
            QTest::addRow("%s, lookup button", m) << max << Leave::Tab << LookupEnd::Button;
        }
    }
    void formOverTheListKeepsItsRecord()
    {
        QFETCH(bool, maximised);
        QFETCH(Leave, leave);
        QFETCH(LookupEnd, lookup);
        WeighedFolder f;
        seed(f);
        f.order(QStringLiteral("26-04"));
        for (int i = 0; i < 30; ++i) add(f, {0, "Ulaz", 31000 + i, 11000, "20000", "20000"});
        const size_t before = f.weighings().size();
        QMdiArea area;
        area.resize(1400, 900);
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        environment().mdiArea = &area;
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        const Qt::Key leaveKey = leave == Leave::Enter ? Qt::Key_Return : Qt::Key_Tab;

        Started<BrowseOdvage> s;
        settle();
        if (maximised) subOf(s.window)->showMaximized();
        settle();
        s.window->view()->setFocus();
        key(Qt::Key_End);  // the highlight on a stored weighing
        QVERIFY(s.window->model().currentRow());
        const QTime opened = QTime::currentTime();
        key(Qt::Key_Insert);
        QPointer<UpdateOdvage> form = qobject_cast<UpdateOdvage*>(s.ctx.activeWindow());
        QVERIFY(form);
        const int number = rec<Odvage>(form->table()).BROJ;
        QCOMPARE(number, int(before) + 1);
        QCOMPARE(subOf(form)->isMaximized(), maximised);
        QCOMPARE(area.activeSubWindow(), subOf(form));
        // The operator maximises the form over the list at normal size: the list stays as it is.
        if (!maximised) subOf(form)->showMaximized();
        settle();

        // Enter or Tab from the number to the order, an existing order typed, the field left.
        key(leaveKey);
        QCOMPARE(QApplication::focusWidget(), form->binding(QStringLiteral("NALOG")).widget());
        typeHere(QStringLiteral("26-04"));
        key(leaveKey);
        QCOMPARE(QApplication::focusWidget(), form->binding(QStringLiteral("OPIS")).widget());
        typeHere(QStringLiteral("prijem"));

        // A crop code that is not there: its list opens, and ends as the row says.
        QLineEdit* crop = qobject_cast<QLineEdit*>(form->binding(QStringLiteral("SH_KUL")).widget());
        crop->setFocus();
        typeHere(lookup == LookupEnd::None || lookup == LookupEnd::Button ? QStringLiteral("PSE") : QStringLiteral("ZZ"));
        if (lookup == LookupEnd::Button) {
            // The button beside the crop: its list whatever the field holds, a row chosen there.
            auto* button = qobject_cast<QPushButton*>(form->binding(QStringLiteral("SH_KUL")).row()->itemAt(1)->widget());
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            auto* crops = qobject_cast<ListWindow*>(s.ctx.activeWindow());
            QVERIFY(crops && crops->procedureName() == QStringLiteral("BrowseKulture"));
            QCOMPARE(area.activeSubWindow(), subOf(crops));
            press(crops->button(ListWindow::SelectButton));
            settle();
            QCOMPARE(area.activeSubWindow(), subOf(form));
            QVERIFY(subOf(form)->isMaximized());
            QCOMPARE(crop->text(), QStringLiteral("PSE"));
        } else {
            key(leaveKey);
        }
        if (lookup != LookupEnd::None && lookup != LookupEnd::Button) {
            auto* crops = qobject_cast<ListWindow*>(s.ctx.activeWindow());
            QVERIFY(crops && crops->procedureName() == QStringLiteral("BrowseKulture"));
            QCOMPARE(area.activeSubWindow(), subOf(crops));
            switch (lookup) {
            case LookupEnd::Select: press(crops->button(ListWindow::SelectButton)); break;
            case LookupEnd::CloseButton: press(crops->button(ListWindow::CloseButton)); break;
            case LookupEnd::Escape: QTest::keyClick(crops->view(), Qt::Key_Escape); break;
            case LookupEnd::CloseBox: subOf(crops)->close(); break;
            case LookupEnd::None:
            case LookupEnd::Button: break;
            }
            settle();
            QVERIFY(form && !form->isFinished());
            QCOMPARE(area.activeSubWindow(), subOf(form));
            QVERIFY(subOf(form)->isMaximized());
            if (lookup != LookupEnd::Select) {
                // Cancelled: the code stays as typed and the focus is back on it.
                QCOMPARE(QApplication::focusWidget(), crop);
                QCOMPARE(crop->text(), QStringLiteral("ZZ"));
                typeHere(QStringLiteral("PSE"));
                key(leaveKey);
            }
            QCOMPARE(crop->text(), QStringLiteral("PSE"));
        }
        for (auto [field, value] : {std::pair{"SH_LOK", "L1"}, {"VLASNIK", "K1"}, {"DOVEZAO", "K2"}, {"VOZILO", "SU-123"},
                                    {"BRUTO", "30500"}}) {
            QWidget* w = form->binding(QString::fromLatin1(field)).widget();
            w->setFocus();
            typeHere(QString::fromLatin1(value));
            key(leaveKey);
            QVERIFY(form && !form->isFinished());
        }
        QCOMPARE(area.activeSubWindow(), subOf(form));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QVERIFY(!form || form->isFinished());
        QCOMPARE(texts(msgs), QStringList());

        // The table holds the weighing as typed, and every stored one as it was.
        const std::vector<Odvage> all = f.weighings();
        QCOMPARE(all.size(), before + 1);
        const Odvage& o = all.back();
        QCOMPARE(o.BROJ, number);
        QCOMPARE(cp1250::rtrim(o.NALOG), QStringLiteral("26-04"));
        QCOMPARE(cp1250::rtrim(o.OPIS), QStringLiteral("prijem"));
        QCOMPARE(o.DATUM, dayNumber(QDate::currentDate()));
        QVERIFY(std::abs(timeOf(o.VREME).secsTo(opened)) < 60);
        QCOMPARE(cp1250::rtrim(o.SH_KUL), QStringLiteral("PSE"));
        QCOMPARE(cp1250::rtrim(o.VLASNIK), QStringLiteral("K1"));
        QCOMPARE(cp1250::rtrim(o.DOVEZAO), QStringLiteral("K2"));
        QCOMPARE(cp1250::rtrim(o.SH_LOK), QStringLiteral("L1"));
        QCOMPARE(cp1250::rtrim(o.VOZILO), QStringLiteral("SU-123"));
        QCOMPARE(o.BRUTO, Decimal::fromInt(30500));
        for (size_t i = 0; i < before; ++i) {
            QCOMPARE(all[i].BRUTO, Decimal::fromInt(31000 + int(i)));
            QCOMPARE(all[i].VREME, timeOfDay(QTime(9, 30)));
        }
        // The list is the active window again, as the operator left it, on the new weighing.
        QCOMPARE(area.activeSubWindow(), subOf(s.window));
        QCOMPARE(subOf(s.window)->isMaximized(), maximised);
        QCOMPARE(rec<Odvage>(s.window->table()).BROJ, number);
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        environment().mdiArea = nullptr;
    }


    // A list reopened with a saved size smaller than its design keeps every control of its own
    // in sight: the copies, the bonuses switch, Close, Help and the scroll bar.
    void aSmallSavedSizeHidesNoControl()
    {
        WeighedFolder f;
        seed(f);
        add(f, {0, "Ulaz", 31000, 11000, "20000", "20000"});
        for (const char* k : {"XPos", "YPos"}) f.ini->setValue(QStringLiteral("BrowseOdvage"), QString::fromLatin1(k), 0);
        f.ini->setValue(QStringLiteral("BrowseOdvage"), QStringLiteral("Width"), 300);
        f.ini->setValue(QStringLiteral("BrowseOdvage"), QStringLiteral("Height"), 200);
        QMdiArea area;
        area.resize(1600, 1000);
        area.show();
        environment().mdiArea = &area;
        Started<BrowseOdvage> s;
        settle();
        QWidget* outer = s.window->outerWindow();
        const QRect inside = s.window->rect();
        auto inSight = [&](QWidget* w) {
            const QRect r(w->mapTo(s.window, QPoint(0, 0)), w->size());
            return w->isVisible() && inside.contains(r) && r.width() >= w->minimumSizeHint().width();
        };
        QVERIFY(outer->width() > 300);
        QVERIFY(inSight(s.window->copiesBox()));
        QVERIFY(inSight(s.window->bonusesBox()));
        QVERIFY(inSight(s.window->button(ListWindow::CloseButton)));
        QVERIFY(inSight(s.window->button(ListWindow::HelpButton)));
        QVERIFY(inSight(s.window->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly)));
        // Nor can the operator drag it smaller.
        outer->resize(200, 150);
        settle();
        QVERIFY(inSight(s.window->bonusesBox()));
        QVERIFY(inSight(s.window->button(ListWindow::HelpButton)));
        s.close();
        environment().mdiArea = nullptr;
    }

    // The print buttons run the dispatcher in the list's own context on the highlighted row; a
    // dispatcher not (yet) there is reported, and the list stays usable.
    void printButtons()
    {
        WeighedFolder f;
        seed(f);
        add(f, {0, "Ulaz", 31000, 11000, "20000", "20000"});
        const int second = add(f, {0, "Izlaz", 11000, 30000, "-19000", "-19000"});
        ScopedRecorder msgs;
        Started<BrowseOdvage> s;
        QCOMPARE(s.window->printA4Button()->text(), QStringLiteral("ISPIS (A4)"));
        QCOMPARE(s.window->print12Button()->text(), QStringLiteral("ISPIS (12\")"));

        press(s.window->print12Button());
        settle();
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->messages()[0].title, QStringLiteral("Procedure not defined"));
        QVERIFY(msgs->messages()[0].text.contains(QStringLiteral("IspisPotvrde12")));

        g_printed.clear();
        ProcedureRegistry::add(QStringLiteral("IspisPotvrdeA4"), fakeDispatcher);
        QTest::keyClick(s.window->view(), Qt::Key_Down);
        press(s.window->printA4Button());
        settle();
        QCOMPARE(g_printed.size(), size_t(1));
        QCOMPARE(g_printed[0].ctx, &s.ctx);
        QCOMPARE(g_printed[0].broj, second);
        QCOMPARE(g_printed[0].owner, QStringLiteral("Ratar Đorđe"));
        QCOMPARE(rec<Odvage>(s.window->table()).BROJ, second);
        QVERIFY(s.window->focusWidget() == s.window->view());
        s.close();

        Started<Odvage640> c;
        QCOMPARE(c.window->printA4Button()->text(), QStringLiteral("(A4)"));
        QCOMPARE(c.window->print12Button()->text(), QStringLiteral("(12\")"));
        press(c.window->printA4Button());
        settle();
        QCOMPARE(g_printed.size(), size_t(2));
        QCOMPARE(g_printed[1].ctx, &c.ctx);
        c.close();
        ProcedureRegistry::add(QStringLiteral("IspisPotvrdeA4"), {});
    }

    // The main list keeps the frame's weighing entries off while it is open; compact lists do not
    // count and can be started as often as wanted.
    void frameEntriesWhileOpen()
    {
        WeighedFolder f;
        seed(f);
        odv::weighing::registerWeighingProcedures();
        odv::frame::Main frame;
        QAction* entry = frame.action(QStringLiteral("BrowseOdvage"));
        QAction* button = frame.action(QStringLiteral("button3014"));
        QAction* compact = frame.action(QStringLiteral("button3015"));
        QVERIFY(entry->isEnabled() && button->isEnabled());

        entry->trigger();
        settle();
        Context* mainCtx = Context::all().back();
        QVERIFY(qobject_cast<BrowseOdvage*>(mainCtx->activeWindow()));
        QVERIFY(!entry->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(compact->isEnabled());

        std::vector<QPointer<ProcedureWindow>> compacts;
        for (int i = 0; i < 2; ++i) {
            compact->trigger();
            settle();
            compacts.emplace_back(Context::all().back()->activeWindow());
            QVERIFY(qobject_cast<Odvage640*>(compacts.back().data()));
        }
        for (auto& w : compacts) w->finish(RequestCompleted);
        settle();
        QVERIFY(!entry->isEnabled());

        mainCtx->activeWindow()->finish(RequestCompleted);
        settle();
        QVERIFY(entry->isEnabled());
        QVERIFY(button->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestOdvage)
#include "tst_odvagelists.moc"
