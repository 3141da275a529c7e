// The crops list and form through what an operator does: the list's texts and locators, adding,
// changing and deleting crops with the default calculation kind, Cancel, Ctrl+H, the crop lookup
// of a form, geometry kept in Odvage.INI, and two contexts side by side. The table files and the
// record buffers are read afterwards; questions are answered through the recorder.

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/masterdata/kulture.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/ui/lookup.h"

using namespace odv;
using namespace odv::ui;

namespace {

// A working folder with Odvage.INI and a few crops, none of them with a calculation kind.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;

    World()
    {
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = dir.path();
        environment().dictionary = &dictionary();
        environment().ini = ini.get();
        environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(tables().KUL);
        t.open();
        struct Row {
            const char* code;
            const char* name;
            int vlaga;
            double cena;
        };
        for (const Row& r : {Row{"JEC", "Ječam", 1300, 20.5}, Row{"KUK", "Kukuruz", 1400, 1234.5},
                             Row{"PSE", "Pšenica", 1300, 25}, Row{"SOJ", "Soja", 0, 0}, Row{"SUN", "Suncokret", 900, 48}}) {
            t.clearBuffer();
            Kulture& k = rec<Kulture>(t);
            k.SH_KUL = QString::fromUtf8(r.code);
            k.NAZIV = QString::fromUtf8(r.name);
            k.VLAGA = Decimal::fromUnits(r.vlaga, 2);
            k.CENA = r.cena;
            t.add();
        }
        t.close();
    }
    ~World() { environment() = Environment{}; }

    std::optional<Kulture> crop(const QString& code) const
    {
        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(tables().KUL);
        t.open();
        rec<Kulture>(t).SH_KUL = code;
        if (t.get(KUL_BySh_Kul) != store::Status::Ok) return std::nullopt;
        return rec<Kulture>(t);
    }
    std::vector<Vrste> kinds(const QString& code) const
    {
        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(tables().VRS);
        t.open();
        std::vector<Vrste> out;
        store::Cursor c(t, VRS_Po_kulturi);
        c.setStart();
        while (c.next() == store::Status::Ok)
            if (rec<Vrste>(t).SH_KUL.trimmed() == code) out.push_back(rec<Vrste>(t));
        return out;
    }
};

void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

QString highlighted(ListWindow* list)
{
    const PageRow* r = list->model().currentRow();
    return r ? r->texts.value(0) : QString();
}

// A crops list started as the frame starts it, in a context of its own.
struct Open {
    Context ctx;
    BrowseKulture* list = nullptr;
    QCoro::Task<uint8_t> task;
    explicit Open(uint8_t request = NoRequest) : task(start(request)) {}
    QCoro::Task<uint8_t> start(uint8_t request)
    {
        list = new BrowseKulture(ctx);
        return ctx.call(list, request);
    }
    uint8_t close()
    {
        if (!list->isFinished()) list->closePressed();
        return QCoro::waitFor(task);
    }
    UpdateKulture* form() { return dynamic_cast<UpdateKulture*>(ctx.activeWindow()); }
    UpdateKulture* press(ListWindow::Button b)
    {
        QTest::mouseClick(list->button(b), Qt::LeftButton);
        return form();
    }
    Kulture& buffer() { return rec<Kulture>(ctx.table(tables().KUL)); }
};

// Another workstation saving one field of a crop through its own form (kulture_workstation.cpp).
void otherWorkstationChanges(const World& w, const QString& code, const QString& field, const QString& text)
{
    QProcess other;
    other.start(QCoreApplication::applicationDirPath() + QStringLiteral("/odv_kulture_workstation"),
                {QStringLiteral("change"), w.dir.path(), code, field, text});
    QVERIFY(other.waitForFinished(120000));
    QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
}

QLineEdit* entry(FormWindow* f, int index)
{
    return static_cast<QLineEdit*>(f->bindings()[size_t(index)]->widget());
}

// Typing, letters beyond ASCII included (č ć š ž đ).
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) QTest::keyClick(w, char(c.unicode()));
        else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void type(FormWindow* f, int index, const QString& text)
{
    QLineEdit* e = entry(f, index);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    typeText(e, text);
}

void ok(FormWindow* f)
{
    QTest::mouseClick(f->button(FormWindow::OkButton), Qt::LeftButton);
    settle();
}

// A form that names a crop, as the calculation-kind and weighing forms do: the crop code is
// checked through the crops list.
class CropCaller : public FormWindow {
public:
    static inline int lists = 0;
    explicit CropCaller(Context& c) : FormWindow(c, QStringLiteral("UnosProbe"), tables().VRS, QStringLiteral("Form Probe"))
    {
        code = &addEntry(QStringLiteral("Kultura"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"));
        addEntry(QStringLiteral("Naziv"), QStringLiteral("NAZIV"), QStringLiteral("@s25"));
        lookup = new Lookup(*this, *code, tables().KUL, KUL_BySh_Kul, {QStringLiteral("SH_KUL")}, [](Context& ctx) {
            ++lists;
            return new BrowseKulture(ctx);
        });
    }
    QLineEdit* edit() const { return static_cast<QLineEdit*>(code->widget()); }
    Binding* code = nullptr;
    Lookup* lookup = nullptr;
};

} // namespace

class TestKulture : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void theListAndTheFormShowTheirTexts()
    {
        World w;
        Open o;
        BrowseKulture* list = o.list;
        QCOMPARE(list->windowTitle(), QStringLiteral("KULTURE"));
        auto* tabs = list->findChild<QTabBar*>();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("&1) Sifra"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("&2) Naziv"));
        QStringList headers;
        for (int c = 0; c < list->model().columnCount(); ++c)
            headers << list->model().headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"Sifra", "Naziv kulture", "Vlaga", "Primese", "Lom", "Defekt", "GSM", "Hektolitar", "Cena"}));
        // Quality values are blank when zero; the price always shows two decimals, grouped.
        QCOMPARE(list->model().rows()[1].texts, QStringList({"KUK", "Kukuruz", "14.00", "", "", "", "", "", "1,234.50"}));
        QCOMPARE(list->model().rows()[3].texts.value(8), QStringLiteral("0.00"));
        QVERIFY(list->model().index(0, 8).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        QVERIFY(list->model().index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
        QVERIFY(list->button(ListWindow::SelectButton)->isHidden());
        for (auto b : {ListWindow::ViewButton, ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton,
                       ListWindow::CloseButton, ListWindow::HelpButton})
            QVERIFY(!list->button(b)->isHidden());

        UpdateKulture* f = o.press(ListWindow::ViewButton);
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("View Record"));
        QCOMPARE(f->caption(), QStringLiteral("Form Kulture"));
        QStringList prompts;
        for (const auto& b : f->bindings()) {
            prompts << b->prompt()->text();
            QVERIFY(b->hasHistory());
            QVERIFY(b->isReadOnly());
        }
        QCOMPARE(prompts, QStringList({"Sifra", "Naziv:", "Vlaga:", "Primese", "Lom", "Defekt", "Manipulacija:", "Hektolitar", "Cena:"}));
        QCOMPARE(entry(f, 0)->text(), QStringLiteral("JEC"));
        QCOMPARE(entry(f, 1)->text(), QStringLiteral("Ječam"));
        QCOMPARE(entry(f, 3)->text(), QString());
        QCOMPARE(entry(f, 8)->text(), QStringLiteral("20.50"));
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(o.close(), uint8_t(RequestCompleted));
    }

    // The name tab sorts by name; typed characters find the first name at or after them, in
    // either case (Windows-1250 letters fold too).
    void locatorsOnBothTabs()
    {
        World w;
        Open o;
        QTest::keyClicks(o.list->view(), QStringLiteral("s"));
        QCOMPARE(highlighted(o.list), QStringLiteral("SOJ"));
        QTest::keyClicks(o.list->view(), QStringLiteral("u"));
        QCOMPARE(highlighted(o.list), QStringLiteral("SUN"));
        o.list->selectTab(1);
        QStringList order;
        for (const auto& r : o.list->model().rows()) order << r.texts.value(0);
        QCOMPARE(order, QStringList({"JEC", "KUK", "PSE", "SOJ", "SUN"}));
        QTest::keyClicks(o.list->view(), QStringLiteral("ps"));
        QCOMPARE(highlighted(o.list), QStringLiteral("PSE"));
        QCOMPARE(o.buffer().SH_KUL, QStringLiteral("PSE"));
        QTest::keyClick(o.list->view(), Qt::Key_Backspace);
        QTest::keyClick(o.list->view(), Qt::Key_Backspace);
        typeText(o.list->view(), QStringLiteral("PŠ"));
        QCOMPARE(highlighted(o.list), QStringLiteral("PSE"));
        QTest::keyClick(o.list->view(), Qt::Key_Backspace);
        QTest::keyClick(o.list->view(), Qt::Key_Backspace);
        QTest::keyClicks(o.list->view(), QStringLiteral("r"));
        QCOMPARE(highlighted(o.list), QStringLiteral("SOJ"));
        o.close();
    }

    // A crop saved through the form has kind 0, added once, with every switch "Ne"; later changes
    // of the crop add nothing and say nothing.
    void everySavedCropHasTheDefaultKind()
    {
        World w;
        ScopedRecorder shown;
        Open o;
        UpdateKulture* f = o.press(ListWindow::InsertButton);
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Record Will Be Added"));
        type(f, 0, QStringLiteral("RAZ"));
        type(f, 1, QStringLiteral("Raž"));
        type(f, 2, QStringLiteral("13"));
        type(f, 8, QStringLiteral("22.4"));
        ok(f);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        QCOMPARE(highlighted(o.list), QStringLiteral("RAZ"));
        const auto saved = w.crop(QStringLiteral("RAZ"));
        QVERIFY(saved);
        QCOMPARE(saved->NAZIV, QStringLiteral("Raž"));
        QCOMPARE(saved->VLAGA, Decimal::fromInt(13));
        QCOMPARE(saved->CENA, 22.4);
        auto kinds = w.kinds(QStringLiteral("RAZ"));
        QCOMPARE(kinds.size(), size_t(1));
        const Vrste& v = kinds.front();
        QCOMPARE(v.BROJ_OBR, int16_t(0));
        QCOMPARE(v.NAZIV, QString());
        for (const QString& s : {v.OBR_VLAGE, v.OBR_PRIMESE, v.OBR_LOM, v.OBR_DEFEKT, v.OBR_HEKTO, v.OBR_GSM, v.OBR_MANIP})
            QCOMPARE(s, QStringLiteral("Ne"));
        for (const Decimal& d : {v.GG_VLAGE, v.GG_PRIMESE, v.GG_LOMA, v.GG_DEFEKTA, v.GG_HEKTO}) QCOMPARE(d, Decimal());

        // A change of the name: still one kind, no message.
        f = o.press(ListWindow::ChangeButton);
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Record Will Be Changed"));
        type(f, 1, QStringLiteral("Raž ozima"));
        ok(f);
        QCOMPARE(w.crop(QStringLiteral("RAZ"))->NAZIV, QStringLiteral("Raž ozima"));
        QCOMPARE(w.kinds(QStringLiteral("RAZ")).size(), size_t(1));
        // An existing crop without a kind gets one when it is saved through the form.
        QTest::keyClicks(o.list->view(), QStringLiteral("kuk"));
        f = o.press(ListWindow::ChangeButton);
        ok(f);
        QCOMPARE(w.kinds(QStringLiteral("KUK")).size(), size_t(1));
        QVERIFY(shown->messages().empty());
        // The context's own Vrste buffer is not touched by the default kind.
        QCOMPARE(rec<Vrste>(o.ctx.table(tables().VRS)).SH_KUL, QString());
        o.close();
    }

    // The base quality values but the hectolitre mass are percentages: above 100 they are refused
    // by name where the field is left (Tab or Enter) and by OK, the focus back on the field and
    // nothing saved; 100 and a hectolitre mass above 100 are taken.
    void percentagesAreAtMost100()
    {
        World w;
        ScopedRecorder rec;
        Open o;
        UpdateKulture* f = o.press(ListWindow::InsertButton);
        QVERIFY(f);
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        type(f, 0, QStringLiteral("TST"));
        type(f, 1, QStringLiteral("Test"));
        const std::pair<int, const char*> percentages[] = {{2, "Vlaga"}, {3, "Primese"}, {4, "Lom"}, {5, "Defekt"}, {6, "Manipulacija"}};
        for (const auto& [index, name] : percentages) {
            for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
                rec->clear();
                type(f, index, QStringLiteral("100.01"));
                QTest::keyClick(entry(f, index), leave);
                settle();
                QCOMPARE(rec->messages().size(), size_t(1));
                QCOMPARE(rec->last()->title, QStringLiteral("Neispravan unos"));
                QCOMPARE(rec->last()->text, QStringLiteral("Neispravna vrednost u polju \"%1\": \"100.01\".\nPolje prima broj sa "
                                                           "najviše 2 decimale od 0.00 do 100.00.")
                                                .arg(QLatin1String(name)));
                QCOMPARE(f->focusWidget(), entry(f, index));
            }
            type(f, index, QStringLiteral("100"));
        }
        type(f, 7, QStringLiteral("150.5"));
        type(f, 2, QStringLiteral("150"));
        rec->clear();
        ok(f);
        QCOMPARE(rec->messages().size(), size_t(1));
        QVERIFY(rec->last()->text.startsWith(QStringLiteral("Neispravna vrednost u polju \"Vlaga\": \"150\".")));
        QVERIFY(!f->isFinished());
        QVERIFY(!w.crop(QStringLiteral("TST")));
        type(f, 2, QStringLiteral("100"));
        ok(f);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        const auto saved = w.crop(QStringLiteral("TST"));
        QVERIFY(saved);
        for (const Decimal& d : {saved->VLAGA, saved->PRIMESE, saved->LOM, saved->DEFEKT, saved->GSM}) QCOMPARE(d, Decimal::fromInt(100));
        QCOMPARE(saved->HEKTOLITAR, *Decimal::parse(QStringLiteral("150.5")));
        QCOMPARE(rec->messages().size(), size_t(1));
        o.close();
    }

    // What the keys refuse: a duplicate code, the delete and the code change of a crop that has
    // its kind. The form stays open where it refuses, and nothing is added on the way.
    void refusedSaves()
    {
        World w;
        ScopedRecorder rec;
        Open o;
        UpdateKulture* f = o.press(ListWindow::InsertButton);
        type(f, 0, QStringLiteral("OVS"));
        type(f, 1, QStringLiteral("Ovas"));
        ok(f);
        QCOMPARE(w.kinds(QStringLiteral("OVS")).size(), size_t(1));

        // A second crop with the same code.
        f = o.press(ListWindow::InsertButton);
        type(f, 0, QStringLiteral("ovs"));
        type(f, 1, QStringLiteral("Drugi ovas"));
        ok(f);
        QCOMPARE(o.form(), f);
        QVERIFY(!f->isFinished());
        QCOMPARE(rec->numbers(), std::vector<int>{15});
        QCOMPARE(rec->last()->title, QStringLiteral("Duplicate Key Error"));
        QVERIFY(rec->last()->text.startsWith(QLatin1String("Adding this record creates a duplicate entry for the key: ")));
        QCOMPARE(w.crop(QStringLiteral("OVS"))->NAZIV, QStringLiteral("Ovas"));
        QCOMPARE(w.kinds(QStringLiteral("OVS")).size(), size_t(1));
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(o.ctx.activeWindow(), o.list);

        // Deleting it: only the question, then the kind refuses.
        rec->clear();
        QTest::keyClicks(o.list->view(), QStringLiteral("ovs"));
        QCOMPARE(highlighted(o.list), QStringLiteral("OVS"));
        rec->queueAnswer(Answer::Yes);
        QVERIFY(!o.press(ListWindow::DeleteButton));
        QCOMPARE(rec->numbers(), (std::vector<int>{11, 36}));
        QCOMPARE(rec->messages()[0].title, QStringLiteral("Confirm Delete"));
        QCOMPARE(rec->messages()[0].text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
        QCOMPARE(rec->last()->title, QStringLiteral("Referential Integrity Delete Error"));
        QVERIFY(w.crop(QStringLiteral("OVS")));
        QCOMPARE(highlighted(o.list), QStringLiteral("OVS"));

        // Changing its code: refused by the kind of the old code; no kind for the new code.
        rec->clear();
        f = o.press(ListWindow::ChangeButton);
        type(f, 0, QStringLiteral("OVX"));
        ok(f);
        QVERIFY(!f->isFinished());
        QCOMPARE(rec->numbers(), std::vector<int>{37});
        QCOMPARE(rec->last()->title, QStringLiteral("Referential Integrity Update Error"));
        QCOMPARE(entry(f, 0)->text(), QStringLiteral("OVS"));
        QVERIFY(!w.crop(QStringLiteral("OVX")));
        QVERIFY(w.kinds(QStringLiteral("OVX")).empty());
        rec->queueAnswer(Answer::Yes);
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();

        // A crop that has no kind yet may go: No keeps it, Yes deletes it.
        rec->clear();
        QTest::keyClick(o.list->view(), Qt::Key_Home);
        QTest::keyClicks(o.list->view(), QStringLiteral("soj"));
        QCOMPARE(highlighted(o.list), QStringLiteral("SOJ"));
        rec->queueAnswer(Answer::No);
        o.press(ListWindow::DeleteButton);
        QVERIFY(w.crop(QStringLiteral("SOJ")));
        rec->queueAnswer(Answer::Yes);
        o.press(ListWindow::DeleteButton);
        QVERIFY(!w.crop(QStringLiteral("SOJ")));
        QCOMPARE(rec->numbers(), (std::vector<int>{11, 11}));
        QCOMPARE(highlighted(o.list), QStringLiteral("SUN"));
        o.close();
    }

    void cancelAsksOnlyAfterAChange()
    {
        World w;
        ScopedRecorder rec;
        Open o;
        UpdateKulture* f = o.press(ListWindow::InsertButton);
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QVERIFY(rec->messages().empty());
        QCOMPARE(o.ctx.activeWindow(), o.list);

        for (int field : {0, 4, 8}) {
            f = o.press(ListWindow::InsertButton);
            type(f, field, QStringLiteral("1"));
            rec->queueAnswer(Answer::No);
            QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
            QCOMPARE(rec->last()->text, QStringLiteral("Are you sure you want to cancel?"));
            QCOMPARE(rec->last()->title, QStringLiteral("Changes will be lost!"));
            QCOMPARE(o.form(), f);
            rec->queueAnswer(Answer::Yes);
            QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QCOMPARE(o.ctx.activeWindow(), o.list);
        }
        QCOMPARE(rec->messages().size(), size_t(6));
        QVERIFY(!w.crop(QStringLiteral("1")));
        // A change form left unchanged closes at once too.
        rec->clear();
        f = o.press(ListWindow::ChangeButton);
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QVERIFY(rec->messages().empty());
        o.close();
    }

    // Two workstations on one crop. A list left open still shows the old name after the other
    // workstation renamed the crop, yet Change shows the crop as stored. A save that finds the crop
    // changed again meanwhile writes nothing, names the fields the other workstation changed and
    // shows its values, keeping what was typed into the other fields; the next OK stores that.
    void aChangeSavedMeanwhileIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("theirField");
        QTest::addColumn<QString>("theirText");
        QTest::addColumn<int>("ourEntry");
        QTest::addColumn<QString>("ourText");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("price");
        QTest::newRow("their price, our name") << "CENA" << "31" << 1 << "Psenica meka" << "Cena" << "Psenica meka" << 31.0;
        QTest::newRow("their name, our price") << "NAZIV" << "Psenica tvrda" << 8 << "27.5" << "Naziv" << "Psenica tvrda" << 27.5;
        QTest::newRow("both the name: theirs shown") << "NAZIV" << "Psenica tvrda" << 1 << "Psenica meka" << "Naziv"
                                                     << "Psenica tvrda" << 25.0;
    }
    void aChangeSavedMeanwhileIsNeverOverwritten()
    {
        QFETCH(QString, theirField);
        QFETCH(QString, theirText);
        QFETCH(int, ourEntry);
        QFETCH(QString, ourText);
        QFETCH(QString, told);
        QFETCH(QString, name);
        QFETCH(double, price);
        World w;
        ScopedRecorder msgs;
        Open o;
        o.list->model().setCurrent(2);
        QCOMPARE(highlighted(o.list), QStringLiteral("PSE"));
        otherWorkstationChanges(w, QStringLiteral("PSE"), QStringLiteral("NAZIV"), QStringLiteral("Psenica ozima"));
        QCOMPARE(o.list->model().currentRow()->texts.value(1), QStringLiteral("Pšenica"));
        UpdateKulture* f = o.press(ListWindow::ChangeButton);
        QVERIFY(f);
        QCOMPARE(entry(f, 1)->text(), QStringLiteral("Psenica ozima"));

        type(f, ourEntry, ourText);
        otherWorkstationChanges(w, QStringLiteral("PSE"), theirField, theirText);
        ok(f);
        QCOMPARE(o.form(), f);
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->messages().at(0).title, QStringLiteral("Zapis je promenjen"));
        QVERIFY2(msgs->messages().at(0).text.contains(QStringLiteral("Promenjena polja: %1.").arg(told)),
                 qPrintable(msgs->messages().at(0).text));
        QCOMPARE(w.crop(QStringLiteral("PSE"))->CENA, theirField == QLatin1String("CENA") ? 31.0 : 25.0);
        QCOMPARE(entry(f, 1)->text(), name);

        msgs->clear();
        ok(f);
        QCOMPARE(o.ctx.activeWindow(), o.list);
        QVERIFY(msgs->messages().empty());
        const Kulture stored = *w.crop(QStringLiteral("PSE"));
        QCOMPARE(stored.NAZIV, name);
        QCOMPARE(stored.CENA, price);
        QCOMPARE(stored.VLAGA, Decimal::fromUnits(1300, 2));
        QCOMPARE(highlighted(o.list), QStringLiteral("PSE"));
        o.close();
    }

    // Ctrl+H puts back the field of the crop saved last through the form in this context.
    void theHistoryKey()
    {
        World w;
        Open o;
        UpdateKulture* f = o.press(ListWindow::InsertButton);
        QTest::keyClick(entry(f, 0), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(entry(f, 0)->text(), QString());
        type(f, 0, QStringLiteral("PRO"));
        type(f, 1, QStringLiteral("Proso"));
        type(f, 5, QStringLiteral("2.5"));
        ok(f);

        f = o.press(ListWindow::InsertButton);
        entry(f, 0)->setFocus();
        QTest::keyClick(entry(f, 0), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(entry(f, 0)->text(), QStringLiteral("PRO"));
        QTest::keyClick(entry(f, 5), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(entry(f, 5)->text(), QStringLiteral("2.50"));
        QCOMPARE(entry(f, 1)->text(), QString());
        type(f, 0, QStringLiteral("PR2"));
        QTest::keyClick(entry(f, 1), Qt::Key_H, Qt::ControlModifier);
        ok(f);
        QCOMPARE(w.crop(QStringLiteral("PR2"))->NAZIV, QStringLiteral("Proso"));
        QCOMPARE(w.crop(QStringLiteral("PR2"))->DEFEKT, Decimal::fromUnits(250, 2));
        o.close();

        // Another context has a history of its own.
        Open other;
        f = other.press(ListWindow::InsertButton);
        QTest::keyClick(entry(f, 0), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(entry(f, 0)->text(), QString());
        QTest::mouseClick(f->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        other.close();
    }

    // A code that exists opens no list; a missing one opens it at the nearest code, and Close
    // leaves the field as typed and the crop buffer as it was.
    void theCropLookup()
    {
        World w;
        CropCaller::lists = 0;
        Context ctx;
        store::Table& kul = ctx.table(tables().KUL);
        rec<Kulture>(kul).NAZIV = QStringLiteral("was here");
        auto* form = new CropCaller(ctx);
        auto task = ctx.call(form, InsertRecord);

        form->edit()->setFocus();
        QTest::keyClicks(form->edit(), QStringLiteral("pse"));
        QTest::keyClick(form->edit(), Qt::Key_Return);
        settle();
        QCOMPARE(CropCaller::lists, 0);
        QCOMPARE(ctx.activeWindow(), form);
        // The crop was read: its buffer holds the row.
        QCOMPARE(rec<Kulture>(kul).NAZIV, QStringLiteral("Pšenica"));

        rec<Kulture>(kul).NAZIV = QStringLiteral("was here");
        form->edit()->selectAll();
        QTest::keyClicks(form->edit(), QStringLiteral("PAS"));
        QTest::keyClick(form->edit(), Qt::Key_Return);
        settle();
        QCOMPARE(CropCaller::lists, 1);
        auto* list = dynamic_cast<BrowseKulture*>(ctx.activeWindow());
        QVERIFY(list);
        QVERIFY(list->isSelectMode());
        QVERIFY(!list->button(ListWindow::SelectButton)->isHidden());
        QVERIFY(list->button(ListWindow::SelectButton)->isDefault());
        QCOMPARE(highlighted(list), QStringLiteral("PSE"));
        QVERIFY(!form->isEnabled());
        QTest::keyClick(list->view(), Qt::Key_Down);
        QCOMPARE(rec<Kulture>(kul).SH_KUL, QStringLiteral("SOJ"));
        QTest::mouseClick(list->button(ListWindow::CloseButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        QCOMPARE(form->edit()->text(), QStringLiteral("PAS"));
        // The buffer as the caller left it: the typed code, and nothing of the rows passed over.
        QCOMPARE(rec<Kulture>(kul).SH_KUL, QStringLiteral("PAS"));
        QCOMPARE(rec<Kulture>(kul).NAZIV, QStringLiteral("was here"));
        QCOMPARE(QApplication::focusWidget(), form->edit());

        // OK runs the lookup again: this time a crop is chosen, and its code replaces the typed one.
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        list = dynamic_cast<BrowseKulture*>(ctx.activeWindow());
        QVERIFY(list);
        QCOMPARE(CropCaller::lists, 2);
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Return);
        settle();
        QCOMPARE(QCoro::waitFor(task), uint8_t(RequestCompleted));
        QCOMPARE(rec<Vrste>(ctx.table(tables().VRS)).SH_KUL, QStringLiteral("SOJ"));
    }

    // The list keeps its place and size, and a list closed maximised opens maximised.
    void geometryIsKept()
    {
        World w;
        {
            Open o;
            o.list->setGeometry(30, 40, 900, 420);
            o.close();
        }
        QCOMPARE(w.ini->value(QStringLiteral("BrowseKulture"), QStringLiteral("Width")), QStringLiteral("900"));
        {
            Open o;
            QCOMPARE(o.list->geometry(), QRect(30, 40, 900, 420));
            o.list->showMaximized();
            QTRY_VERIFY(o.list->isMaximized());
            o.close();
        }
        QCOMPARE(w.ini->value(QStringLiteral("BrowseKulture"), QStringLiteral("Maximize")), QStringLiteral("Yes"));
        QCOMPARE(w.ini->value(QStringLiteral("BrowseKulture"), QStringLiteral("Width")), QStringLiteral("900"));
        Open o;
        QVERIFY(o.list->isMaximized());
        o.close();
    }

    // Two crops lists in two contexts: each buffer is its own, and while one context waits on a
    // form the other's list still answers.
    void twoContextsNeverShareBuffers()
    {
        World w;
        ScopedRecorder rec;
        Open a;
        Open b;
        QTest::keyClicks(a.list->view(), QStringLiteral("kuk"));
        QTest::keyClicks(b.list->view(), QStringLiteral("sun"));
        QCOMPARE(a.buffer().SH_KUL, QStringLiteral("KUK"));
        QCOMPARE(b.buffer().SH_KUL, QStringLiteral("SUN"));

        UpdateKulture* f = a.press(ListWindow::ChangeButton);
        QVERIFY(f);
        type(f, 1, QStringLiteral("Kukuruz merkantilni"));
        QVERIFY(!a.list->isEnabled());
        QVERIFY(b.list->isEnabled());
        QTest::keyClick(b.list->view(), Qt::Key_Home);
        QCOMPARE(highlighted(b.list), QStringLiteral("JEC"));
        QCOMPARE(b.buffer().SH_KUL, QStringLiteral("JEC"));
        UpdateKulture* g = b.press(ListWindow::ViewButton);
        QVERIFY(g);
        QCOMPARE(entry(g, 0)->text(), QStringLiteral("JEC"));
        QTest::mouseClick(g->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(b.ctx.activeWindow(), b.list);
        QCOMPARE(a.buffer().SH_KUL, QStringLiteral("KUK"));

        ok(f);
        QCOMPARE(a.ctx.activeWindow(), a.list);
        QCOMPARE(w.crop(QStringLiteral("KUK"))->NAZIV, QStringLiteral("Kukuruz merkantilni"));
        QCOMPARE(b.buffer().SH_KUL, QStringLiteral("JEC"));
        QCOMPARE(b.buffer().NAZIV, QStringLiteral("Ječam"));
        // The other list shows the change once it reads its rows again.
        b.list->refresh();
        QCOMPARE(b.list->model().rows()[1].texts.value(1), QStringLiteral("Kukuruz merkantilni"));
        QVERIFY(rec->messages().empty());
        a.close();
        b.close();
    }
};

QTEST_MAIN(TestKulture)
#include "tst_kulture.moc"
