// The scale-types list and form, driven as the operator does: the rows and marks the list shows,
// and what the form's OK does to the active scale (and what leaves it alone).

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "weighing/scale/tvage.h"
#include "weighing/weighing.h"

using namespace odv;
using namespace odv::ui;
using namespace odv;
using namespace odv::weighing;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

TVAGE scaleType(const char* name, const char* port, int baud, const char* start, int length, int from, int to, int selected)
{
    TVAGE r;
    r.TIPVAGE = QString::fromLatin1(name);
    r.COMPORT = QString::fromLatin1(port);
    r.BAUDRATE = baud;
    r.STARTSIMBOL = QString::fromLatin1(start);
    r.DUZINASEKVENCE = int16_t(length);
    r.ODPOZICIJE = int16_t(from);
    r.DOPOZICIJE = int16_t(to);
    r.SELEKTOVANA = uint8_t(selected);
    return r;
}

// The active scale as it stands, in one text, to compare before and after.
QString activeScale()
{
    const Globals& g = globals();
    return QStringList{QString::number(g.KantarAktivan), g.KantarTip, g.KantarComPort, QString::number(g.KantarBaudRate),
                       g.KantarStartSimbol, QString::number(g.KantarDuzinaSekvence), QString::number(g.KantarOdPozicije),
                       QString::number(g.KantarDoPozicije), QString::number(g.KantarHash), QString::number(g.KantarPortId)}
        .join(QLatin1Char('|'));
}

// The scale chosen at start-up: "MX100#" (hidden reading), port open as handle 7.
void startedWithHashScale()
{
    Globals& g = globals();
    g.KantarAktivan = 1;
    g.KantarTip = QStringLiteral("MX100#");
    g.KantarComPort = QStringLiteral("COM2");
    g.KantarBaudRate = 4800;
    g.KantarStartSimbol = QStringLiteral("+");
    g.KantarDuzinaSekvence = 9;
    g.KantarOdPozicije = 2;
    g.KantarDoPozicije = 7;
    g.KantarHash = 1;
    g.KantarPortId = 7;
}

struct OpenList {
    Context ctx;
    TipoviVaga* list = new TipoviVaga(ctx);
    QCoro::Task<uint8_t> task = ctx.call(list);
    ~OpenList()
    {
        if (!list->isFinished()) list->closePressed();
        QCoro::waitFor(task);
    }
    QStringList names()
    {
        QStringList out;
        for (const PageRow& r : list->model().rows()) out << r.texts.value(0);
        return out;
    }
    void highlight(const QString& name)
    {
        list->setLocatorText(name.left(1));
        for (int i = 0; i < 5 && list->model().currentRow()->texts.value(0) != name; ++i) QTest::keyClick(list->view(), Qt::Key_Down);
        QCOMPARE(list->model().currentRow()->texts.value(0), name);
    }
    UpdateTVAGE* press(ListWindow::Button b)
    {
        QTest::mouseClick(list->button(b), Qt::LeftButton);
        return dynamic_cast<UpdateTVAGE*>(ctx.activeWindow());
    }
};

// Types into the form's entries by field label; "SELEKTOVANA" sets the check box ("1" or "0").
void fill(UpdateTVAGE* form, const QMap<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        Binding* b = form->bindingOf(FieldRef(form->table(), it.key()));
        QVERIFY2(b, qPrintable(it.key()));
        if (auto* box = qobject_cast<QCheckBox*>(b->widget())) {
            if (box->isChecked() != (it.value() == QLatin1String("1"))) QTest::mouseClick(box, Qt::LeftButton);
            continue;
        }
        auto* e = qobject_cast<QLineEdit*>(b->widget());
        QVERIFY(e);
        e->selectAll();
        QTest::keyClicks(e, it.value());
    }
}

void ok(UpdateTVAGE* form)
{
    QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
    settle();
}

} // namespace

class TestTipoviVaga : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = m_dir->path();
        environment().dictionary = &dictionary();
        environment().ini = m_ini.get();
        environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
        globals() = Globals{};
        store::Session s(m_dir->path(), &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(tables().TVA);
        QVERIFY(t.open());
        for (const TVAGE& r : {scaleType("BM100", "COM1", 9600, "=", 7, 0, 0, 1), scaleType("MX100#", "COM2", 4800, "+", 9, 2, 7, 0),
                               scaleType("Zemic", "COM3", 19200, "", 10, -1, 0, 1)}) {
            rec<TVAGE>(t) = r;
            QCOMPARE(t.add(), store::Status::Ok);
        }
        t.close();
    }
    void cleanup()
    {
        environment() = Environment{};
        globals() = Globals{};
        m_ini.reset();
        m_dir.reset();
    }

    // Started by name from the frame's menu: every type in name order, each setting in its picture,
    // and the mark in "S" only on the selected rows.
    void theListShowsTheTypesAndMarksTheSelectedOnes()
    {
        registerWeighingProcedures();
        Context* ctx = ProcedureRegistry::start(QStringLiteral("TipoviVaga"));
        QVERIFY(ctx);
        auto* list = dynamic_cast<TipoviVaga*>(ctx->activeWindow());
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), QStringLiteral("TIPOVI VAGA"));
        const std::vector<PageRow>& rows = list->model().rows();
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0].texts.mid(0, 7), (QStringList{"BM100", "COM1", "9,600", "=", "7", "0", "0"}));
        QCOMPARE(rows[1].texts.mid(0, 7), (QStringList{"MX100#", "COM2", "4,800", "+", "9", "2", "7"}));
        QCOMPARE(rows[2].texts.mid(0, 7), (QStringList{"Zemic", "COM3", "19,200", "", "10", "-1", "0"}));
        const qint64 mark = selectedScaleIcon().cacheKey();
        const qint64 cross = unselectedScaleIcon().cacheKey();
        QVERIFY(mark != cross);
        QCOMPARE(rows[0].icons.at(7).cacheKey(), mark);
        QCOMPARE(rows[1].icons.at(7).cacheKey(), cross);
        QCOMPARE(rows[2].icons.at(7).cacheKey(), mark);
        // One typed character steps to the first name at or after it, case ignored.
        QTest::keyClicks(list->view(), QStringLiteral("z"));
        QCOMPARE(list->model().currentRow()->texts.value(0), QStringLiteral("Zemic"));
        list->closePressed();
        settle();
    }

    // OK makes the confirmed row the active scale, selected or not; the start-up "#" flag, the
    // port handle and the other rows' flags stay as they were.
    void okMakesTheConfirmedRowTheActiveScale()
    {
        startedWithHashScale();
        ScopedRecorder rec;
        OpenList o;

        // A new selected type on COM12 at 300 baud: active, and its port keeps every character.
        UpdateTVAGE* form = o.press(ListWindow::InsertButton);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        fill(form, {{"TIPVAGE", "MX100"}, {"COMPORT", "COM12"}, {"BAUDRATE", "300"}, {"STARTSIMBOL", "="},
                    {"DUZINASEKVENCE", "7"}, {"ODPOZICIJE", "1"}, {"DOPOZICIJE", "6"}, {"SELEKTOVANA", "1"}});
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        QCOMPARE(activeScale(), QStringLiteral("1|MX100|COM12|300|=|7|1|6|1|7"));
        QCOMPARE(ports::modeText(globals().KantarComPort, globals().KantarBaudRate), QStringLiteral("COM12: 300,N,8,1"));
        QCOMPARE(o.names(), (QStringList{"BM100", "MX100", "MX100#", "Zemic"}));
        QCOMPARE(o.list->model().rows()[0].icons.at(7).cacheKey(), selectedScaleIcon().cacheKey());  // still selected

        // Confirming a row that is not selected switches the scale off.
        o.highlight(QStringLiteral("MX100#"));
        form = o.press(ListWindow::ChangeButton);
        QVERIFY(form);
        fill(form, {{"BAUDRATE", "2400"}});
        ok(form);
        QCOMPARE(activeScale(), QStringLiteral("0|MX100#|COM2|2400|+|9|2|7|1|7"));

        // Until a selected row is confirmed again, unchanged or not.
        o.highlight(QStringLiteral("Zemic"));
        form = o.press(ListWindow::ChangeButton);
        QVERIFY(form);
        ok(form);
        QCOMPARE(activeScale(), QStringLiteral("1|Zemic|COM3|19200||10|-1|0|1|7"));
        QVERIFY(rec->messages().empty());
    }

    // Every rate the serial layer sets is taken, 115200 and 921600 among them, shown whole in the
    // list and carried into the port's mode text; seven digits are refused by name.
    void highBaudRatesAreTaken()
    {
        ScopedRecorder rec;
        OpenList o;
        UpdateTVAGE* form = o.press(ListWindow::InsertButton);
        QVERIFY(form);
        fill(form, {{"TIPVAGE", "Brza"}, {"COMPORT", "COM5"}, {"BAUDRATE", "115200"}, {"SELEKTOVANA", "1"}});
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        QVERIFY(rec->messages().empty());
        QCOMPARE(globals().KantarBaudRate, 115200);
        QCOMPARE(ports::modeText(globals().KantarComPort, globals().KantarBaudRate), QStringLiteral("COM5:115200,N,8,1"));
        o.highlight(QStringLiteral("Brza"));
        QCOMPARE(o.list->model().currentRow()->texts.value(2), QStringLiteral("115,200"));

        form = o.press(ListWindow::ChangeButton);
        QVERIFY(form);
        fill(form, {{"BAUDRATE", "921600"}});
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        QCOMPARE(globals().KantarBaudRate, 921600);
        QCOMPARE(o.list->model().currentRow()->texts.value(2), QStringLiteral("921,600"));

        form = o.press(ListWindow::ChangeButton);
        fill(form, {{"BAUDRATE", "1000000"}});
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), form);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->title, QStringLiteral("Neispravan unos"));
        QVERIFY2(rec->last()->text.endsWith(QStringLiteral("Polje prima ceo broj od 0 do 999,999.")), qPrintable(rec->last()->text));
        QCOMPARE(globals().KantarBaudRate, 921600);
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
    }

    // View, Cancel, Delete and a refused save leave the active scale as it was.
    void nothingElseChangesTheActiveScale()
    {
        startedWithHashScale();
        const QString before = activeScale();
        ScopedRecorder rec;
        OpenList o;
        o.highlight(QStringLiteral("BM100"));

        UpdateTVAGE* form = o.press(ListWindow::ViewButton);
        QVERIFY(form);
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), o.list);

        form = o.press(ListWindow::ChangeButton);
        fill(form, {{"COMPORT", "COM4"}, {"SELEKTOVANA", "0"}});
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(o.ctx.activeWindow(), o.list);

        // A new type under a name that is taken: refused, the form stays open, the scale unchanged.
        form = o.press(ListWindow::InsertButton);
        fill(form, {{"TIPVAGE", "zemic"}, {"COMPORT", "COM9"}, {"BAUDRATE", "9600"}, {"SELEKTOVANA", "1"}});
        const size_t shown = rec->messages().size();
        ok(form);
        QCOMPARE(o.ctx.activeWindow(), form);
        QVERIFY(rec->messages().size() > shown);
        QCOMPARE(activeScale(), before);
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();

        rec->queueAnswer(Answer::Yes);
        o.press(ListWindow::DeleteButton);
        settle();
        QCOMPARE(o.names(), (QStringList{"MX100#", "Zemic"}));
        QCOMPARE(activeScale(), before);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
};

QTEST_MAIN(TestTipoviVaga)
#include "tst_tipovivaga.moc"
