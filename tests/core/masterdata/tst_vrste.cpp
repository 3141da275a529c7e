// Calculation kinds through what an operator does: the list without the crops' default kind 0,
// the picker of one crop's kinds with it, the kind form's switches and limits as stored, the crop
// lookup of the form, and the rules that guard kinds that weighings use.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/masterdata/kulture.h"
#include "core/masterdata/vrste.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/lookup.h"

using namespace odv;
using namespace odv::ui;

namespace {

// The order is a contract: addKind and the data rows of theFormStoresSwitchesAndLimitsAsSet spell
// the switches as one letter per position. "DDNNDNN" turns on OBR_VLAGE, OBR_PRIMESE and
// OBR_HEKTO. The list's switch columns are compared in this order too, so moving a name here
// changes the meaning of every such string.
const QStringList kSwitches{"OBR_VLAGE", "OBR_PRIMESE", "OBR_LOM", "OBR_DEFEKT", "OBR_HEKTO", "OBR_GSM", "OBR_MANIP"};
// Paired by position with the limit lists of the data rows. The first five switches have their
// limit at the same index; OBR_GSM and OBR_MANIP have none here, so the two lists differ in length
// and each loop must run over its own size.
const QStringList kLimits{"GG_VLAGE", "GG_PRIMESE", "GG_LOMA", "GG_DEFEKTA", "GG_HEKTO"};

// Unwraps the parse result directly, so the text must be a well-formed number. Comparing Decimals
// instead of texts lets dec("99") match a limit that was seeded as "99.00".
Decimal dec(const char* text)
{
    return Decimal::parse(QString::fromLatin1(text)).value();
}

// A working folder with crops PSE and KUK (each with its default kind 0) and SOJ (without one);
// kinds PSE 1 and 2, KUK 1 (raw maize, moisture code 99).
struct Silo {
    // Stays the first member: members are destroyed in reverse order, so the program is gone
    // before the directory that holds its working folder is removed.
    QTemporaryDir dir;
    QString work;
    std::unique_ptr<startup::Program> program;

    Silo()
    {
        work = dir.filePath(QStringLiteral("Silos/2025/ODV"));
        QDir().mkpath(work);
        // Set before the Program below is constructed, so that the override is already in force
        // during startup and the documents folder lies inside the temporary directory.
        startup::setDocumentsFolderOverride(dir.filePath(QStringLiteral("docs")));
        program = std::make_unique<startup::Program>(startup::StartOptions{work, QDate(2025, 3, 15)});
        store::Session s(work, &dictionary());
        PripremiTabele(s);
        store::Table& kul = s.table(tables().KUL);
        kul.open();
        for (const auto& [code, name] : {std::pair{"PSE", "Pšenica"}, {"KUK", "Kukuruz"}, {"SOJ", "Soja"}}) {
            // Clearing the buffer for every crop keeps the fields of the previous one out of the
            // new record.
            kul.clearBuffer();
            rec<Kulture>(kul).SH_KUL = QString::fromUtf8(code);
            rec<Kulture>(kul).NAZIV = QString::fromUtf8(name);
            kul.add();
        }
        kul.close();
        // Only PSE and KUK get a kind 0. kindZeroIsTheDefaultKind needs both situations: a crop
        // where another 0 is a duplicate, and SOJ, where a 0 can still be entered.
        addDefaultKind(s, QStringLiteral("PSE"));
        addDefaultKind(s, QStringLiteral("KUK"));
        addKind(s, "PSE", 1, "Standard", "DDNNNNN", "0");
        addKind(s, "PSE", 2, "Sa bonusom", "DDNNDNN", "12.00");
        addKind(s, "KUK", 1, "Sirovi kukuruz", "DNNNNDD", "99.00");
    }
    // Switches as "DN..." in the order of kSwitches.
    static void addKind(store::Session& s, const char* crop, int n, const char* name, const char* sw, const char* moistureLimit)
    {
        // The session comes from the caller, and the table is opened and closed again within each
        // call. The buffer is cleared before it is filled, so a kind carries nothing over from the
        // one added before it; of the limits only GG_VLAGE is set here.
        store::Table& t = s.table(tables().VRS);
        t.open();
        t.clearBuffer();
        Vrste& v = rec<Vrste>(t);
        v.SH_KUL = QString::fromLatin1(crop);
        v.BROJ_OBR = int16_t(n);
        v.NAZIV = QString::fromUtf8(name);
        // Reads one character per switch, so sw must have at least seven. Only a capital 'D' gives
        // "Da"; any other character gives "Ne".
        for (int i = 0; i < kSwitches.size(); ++i)
            FieldRef(t, kSwitches[i]).setText(sw[i] == 'D' ? QStringLiteral("Da") : QStringLiteral("Ne"));
        v.GG_VLAGE = dec(moistureLimit);
        QCOMPARE(t.add(), store::Status::Ok);
        t.close();
    }
    // Looks the kind up by crop and number in a session of its own, so a test sees what is stored
    // and not what a window holds in its buffer. Any status other than Ok comes back as nullopt.
    // The record is copied into the result, so it outlives the session.
    std::optional<Vrste> kind(const QString& crop, int n)
    {
        store::Session s(work, &dictionary());
        store::Table& t = s.table(tables().VRS);
        t.open();
        rec<Vrste>(t).SH_KUL = crop;
        rec<Vrste>(t).BROJ_OBR = int16_t(n);
        if (t.get(VRS_Po_kulturi) != store::Status::Ok) return std::nullopt;
        return rec<Vrste>(t);
    }
    // Counts the whole table, including the kinds numbered 0 that the list leaves out. That is how
    // a test can notice a saved kind which the list does not show.
    int64_t kinds()
    {
        store::Session s(work, &dictionary());
        store::Table& t = s.table(tables().VRS);
        t.open();
        return t.records();
    }
};

// The rows a list shows, each as its first `columns` texts joined by '|'.
QStringList shown(ListWindow* list, int columns)
{
    // Takes only the rows the model holds at the moment, without paging further; the few kinds of
    // this folder are expected to fit.
    QStringList out;
    for (const PageRow& r : list->model().rows()) out << QStringList(r.texts.mid(0, columns)).join(QLatin1Char('|'));
    return out;
}

QString highlighted(ListWindow* list, int columns)
{
    // With no current row the result is an empty string, so a comparison fails with a readable
    // message instead of following a null pointer.
    const PageRow* r = list->model().currentRow();
    return r ? QStringList(r->texts.mid(0, columns)).join(QLatin1Char('|')) : QString();
}

// A window that ends resumes its caller from the event loop.
void settle()
{
    // Several rounds, because a caller that is resumed in one round may post events of its own,
    // which need another round to be delivered.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

QLineEdit* entry(FormWindow* f, const QString& field)
{
    // The widget is found through the field's name, so tests do not depend on the form's layout.
    // The cast is unchecked: the field must be bound to a line edit. Switch fields go through
    // radio() instead.
    return static_cast<QLineEdit*>(f->bindingOf(FieldRef(f->table(), field))->widget());
}

QRadioButton* radio(FormWindow* f, const QString& field, bool on)
{
    // The binding of a switch lists its "Da" button first and its "Ne" button second, hence index
    // 0 for on and 1 for off.
    return static_cast<QRadioButton*>(f->bindingOf(FieldRef(f->table(), field))->inputs()[on ? 0 : 1]);
}

// Replaces the whole content: everything is selected and deleted by a real key press before the
// new text goes in. Without that, typing "100" over "101" would add to the old text. The entry
// keeps the focus, so its new value has not yet been left by the operator.
void type(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    e->insert(text);  // as typed (key clicks take Latin-1 only)
}

// Lets pending events run first, because a window opened or closed by a click may become current
// only then. The result is null when the active window is of another type, so a test can check for
// the expected window with QVERIFY.
template <class W>
W* active(Context& ctx)
{
    settle();
    return qobject_cast<W*>(ctx.activeWindow());
}

// Recognises the button by its "..." caption and returns the first match, or null when the form
// has none.
QPushButton* lookupButton(FormWindow* f)
{
    for (QPushButton* p : f->findChildren<QPushButton*>())
        if (p->text() == QLatin1String("...")) return p;
    return nullptr;
}

} // namespace

// Each test builds its own Silo, message recorder and Context, so tests share no records and can
// run alone. The usual path is to call the list as a task, drive it and the form it opens by
// clicks and keys, close the list and wait for the task. Silo is declared first and therefore
// outlives the Context whose tables lie in its folder.
class TestVrste : public QObject {
    Q_OBJECT
private slots:
    // processEvents() does not deliver deferred deletions when no event loop is running, so
    // windows that ended with deleteLater() would pile up from test to test. The null receiver
    // means the objects of this thread in general.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void theListHidesKindZeroAndThePickerShowsIt()
    {
        Silo silo;
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        // The call hands back a task while the window is still open. The test goes on driving the
        // window and collects the request result with waitFor after closing it.
        auto task = ctx.call(list, NoRequest);
        QCOMPARE(list->windowTitle(), QStringLiteral("VRSTE OBRACUNA"));
        QCOMPARE(shown(list, 4), QStringList({"KUK|Kukuruz|001|Sirovi kukuruz", "PSE|Pšenica|001|Standard",
                                              "PSE|Pšenica|002|Sa bonusom"}));
        // After the first four columns come the seven switches in kSwitches order: "DNNNNDD" of
        // KUK 1 reads Da, four times Ne, Da, Da.
        QCOMPARE(list->model().rows()[0].texts.mid(4), QStringList({"Da", "Ne", "Ne", "Ne", "Ne", "Da", "Da"}));
        // One typed character moves to the first crop code at or after it.
        QTest::keyClick(list->view(), Qt::Key_P);
        QCOMPARE(highlighted(list, 3), QStringLiteral("PSE|Pšenica|001"));
        list->closePressed();
        QCOMPARE(QCoro::waitFor(task), uint8_t(RequestCompleted));

        // The picker offers the kinds of the crop in the crops buffer, kind 0 among them, and
        // opens at the kind the Vrste buffer names.
        store::Table& kul = ctx.table(tables().KUL);
        store::Table& vrs = ctx.table(tables().VRS);
        QVERIFY(kul.open());
        // The two buffers name different crops on purpose. Rows of KUK can then come only from the
        // crops buffer, while the highlight on 001 instead of the first row, 000, comes from the
        // number in the Vrste buffer.
        rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK");
        QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
        vrs.clearBuffer();
        rec<Vrste>(vrs).SH_KUL = QStringLiteral("PSE");
        rec<Vrste>(vrs).BROJ_OBR = 1;
        // Snapshot for the cancelled round, which must leave the caller's buffer exactly as it
        // was.
        const auto before = vrs.saveBuffer();
        // Cancel has to come first. Choosing loads KUK 1 into the Vrste buffer, after which a
        // comparison with the PSE 1 snapshot could not succeed.
        for (bool choose : {false, true}) {
            auto* pick = new SelectVrste(ctx);
            auto picked = ctx.call(pick, SelectRecord);
            QCOMPARE(pick->windowTitle(), QStringLiteral("IZABERI VRSTU OBRACUNA"));
            QCOMPARE(pick->cropName()->text(), QStringLiteral("Kukuruz"));
            QCOMPARE(shown(pick, 2), QStringList({"000|", "001|Sirovi kukuruz"}));
            QCOMPARE(highlighted(pick, 1), QStringLiteral("001"));
            QVERIFY(pick->button(ListWindow::SelectButton)->isVisible());
            for (auto b : {ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton})
                QVERIFY(!pick->button(b)->isVisible());
            if (choose) {
                QTest::mouseClick(pick->button(ListWindow::SelectButton), Qt::LeftButton);
                QCOMPARE(QCoro::waitFor(picked), uint8_t(RequestCompleted));
                QCOMPARE(rec<Vrste>(vrs).SH_KUL, QStringLiteral("KUK"));
                QCOMPARE(rec<Vrste>(vrs).BROJ_OBR, int16_t(1));
                // The limit and the switch show that the whole record was loaded, not just its
                // key: KUK 1 was seeded with 99.00 and with 'D' in the last position, OBR_MANIP.
                QCOMPARE(rec<Vrste>(vrs).GG_VLAGE, dec("99"));
                QCOMPARE(rec<Vrste>(vrs).OBR_MANIP, QStringLiteral("Da"));
            } else {
                QTest::mouseClick(pick->button(ListWindow::CloseButton), Qt::LeftButton);
                QCOMPARE(QCoro::waitFor(picked), uint8_t(RequestCancelled));
                QVERIFY(vrs.bufferEquals(before));
            }
        }
        kul.close();
        QVERIFY(msgs->messages().empty());
    }

    // A new kind from the list: switches that were never touched are "Ne"; every switch and limit
    // is stored as set, neither tied to the other.
    void theFormStoresSwitchesAndLimitsAsSet_data()
    {
        QTest::addColumn<QString>("crop");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("switches");   // what the radios are set to: D, N, or - (untouched)
        QTest::addColumn<QStringList>("limits"); // typed into the five limit entries ("" untouched)
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("storedLimits");
        QTest::newRow("untouched: every switch off") << "PSE" << 5 << "-------" << QStringList{"", "", "", "", ""}
                                                     << "NNNNNNN" << QStringList{"0", "0", "0", "0", "0"};
        // The third limit, 1, belongs to OBR_LOM, which is set to "Ne", and the fourth, 0.75, to
        // OBR_DEFEKT, which is never touched. Both must be stored all the same. The '-' positions
        // end up as "Ne", so "D-N-D--" is stored as "DNNNDNN".
        QTest::newRow("limits kept whatever the switch")
            << "PSE" << 6 << "D-N-D--" << QStringList{"12.5", "", "1", "0.75", "80"} << "DNNNDNN"
            << QStringList{"12.50", "0", "1.00", "0.75", "80.00"};
        QTest::newRow("raw maize dried in kind") << "KUK" << 7 << "DNNNNDD" << QStringList{"97", "", "", "", ""}
                                                 << "DNNNNDD" << QStringList{"97.00", "0", "0", "0", "0"};
        QTest::newRow("everything on") << "KUK" << 8 << "DDDDDDD" << QStringList{"14", "2", "5", "3", "72.5"}
                                       << "DDDDDDD" << QStringList{"14.00", "2.00", "5.00", "3.00", "72.50"};
    }
    void theFormStoresSwitchesAndLimitsAsSet()
    {
        QFETCH(QString, crop);
        QFETCH(int, number);
        QFETCH(QString, switches);
        QFETCH(QStringList, limits);
        QFETCH(QString, stored);
        QFETCH(QStringList, storedLimits);
        Silo silo;
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        auto task = ctx.call(list, NoRequest);
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        auto* form = active<UnosVrsta>(ctx);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        for (const QString& sw : kSwitches) QVERIFY(radio(form, sw, false)->isChecked());
        type(entry(form, QStringLiteral("SH_KUL")), crop);
        type(entry(form, QStringLiteral("BROJ_OBR")), QString::number(number));
        type(entry(form, QStringLiteral("NAZIV")), QStringLiteral("Vrsta %1").arg(number));
        for (int i = 0; i < kSwitches.size(); ++i) {
            // An untouched switch differs from one set to "Ne": here no button is clicked at all,
            // so the stored value comes from the form's initial state.
            if (switches[i] == QLatin1Char('-')) continue;
            QTest::mouseClick(radio(form, kSwitches[i], switches[i] == QLatin1Char('D')), Qt::LeftButton);
        }
        for (int i = 0; i < kLimits.size(); ++i)
            if (!limits[i].isEmpty()) type(entry(form, kLimits[i]), limits[i]);
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);

        const std::optional<Vrste> v = silo.kind(crop, number);
        QVERIFY(v);
        QCOMPARE(v->NAZIV, QStringLiteral("Vrsta %1").arg(number));
        store::Table& probe = ctx.table(tables().VRS);
        // The record is copied into a table buffer only because FieldRef reads fields by name from
        // a table. Nothing is written to the file.
        rec<Vrste>(probe) = *v;
        for (int i = 0; i < kSwitches.size(); ++i)
            QCOMPARE(FieldRef(probe, kSwitches[i]).text(), stored[i] == QLatin1Char('D') ? QStringLiteral("Da") : QStringLiteral("Ne"));
        for (int i = 0; i < kLimits.size(); ++i) QCOMPARE(FieldRef(probe, kLimits[i]).number(), dec(qPrintable(storedLimits[i])));
        // The list stands on the new kind.
        QCOMPARE(highlighted(list, 3).split(QLatin1Char('|')).value(2), QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')));
        list->closePressed();
        QCoro::waitFor(task);
        QVERIFY(msgs->messages().empty());
    }

    // The limits of the percentages are percentages: above 100 refused, nothing saved; the
    // hectolitre mass's limit keeps its range.
    void percentageLimitsAreAtMost100()
    {
        Silo silo;
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        auto task = ctx.call(list, NoRequest);
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        auto* form = active<UnosVrsta>(ctx);
        QVERIFY(form);
        type(entry(form, QStringLiteral("SH_KUL")), QStringLiteral("PSE"));
        type(entry(form, QStringLiteral("BROJ_OBR")), QStringLiteral("9"));
        // Typed once and left in place, so every later attempt also carries 150 here. Each refusal
        // must still be about the percentage alone, and the final save proves that 150 is
        // accepted.
        type(entry(form, QStringLiteral("GG_HEKTO")), QStringLiteral("150"));
        for (const QString& limit : {QStringLiteral("GG_VLAGE"), QStringLiteral("GG_PRIMESE"), QStringLiteral("GG_LOMA"),
                                     QStringLiteral("GG_DEFEKTA")}) {
            // Emptied for every limit, so that exactly one message can be expected from each
            // refused OK.
            msgs->clear();
            type(entry(form, limit), QStringLiteral("101"));
            QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
            settle();
            QCOMPARE(ctx.activeWindow(), form);
            QCOMPARE(msgs->messages().size(), size_t(1));
            QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
            QVERIFY2(msgs->last()->text.endsWith(QStringLiteral("od 0.00 do 100.00.")), qPrintable(msgs->last()->text));
            QVERIFY(!silo.kind(QStringLiteral("PSE"), 9));
            // Puts the limit on its upper bound, which is allowed. Only one limit is out of range
            // in each round, and after the last round the form can be saved.
            type(entry(form, limit), QStringLiteral("100"));
        }
        msgs->clear();
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        const std::optional<Vrste> v = silo.kind(QStringLiteral("PSE"), 9);
        QVERIFY(v);
        QCOMPARE(v->GG_VLAGE, Decimal::fromInt(100));
        QCOMPARE(v->GG_HEKTO, Decimal::fromInt(150));
        QVERIFY(msgs->messages().empty());
        list->closePressed();
        QCoro::waitFor(task);
    }

    void kindZeroIsTheDefaultKind()
    {
        Silo silo;
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        auto task = ctx.call(list, NoRequest);

        // PSE has its kind 0: another one is a duplicate; the form stays open and Cancel stores nothing.
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        auto* form = active<UnosVrsta>(ctx);
        type(entry(form, QStringLiteral("SH_KUL")), QStringLiteral("PSE"));
        type(entry(form, QStringLiteral("BROJ_OBR")), QStringLiteral("0"));
        // Set to "Da" so that the attempt differs from the stored kind 0. Had it overwritten that
        // record, the later check for "Ne" would fail.
        QTest::mouseClick(radio(form, QStringLiteral("OBR_VLAGE"), true), Qt::LeftButton);
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        QCOMPARE(msgs->last()->title, QStringLiteral("Duplicate Key Error"));
        // The answer must be queued before the click, since Cancel asks its question while the
        // click is being handled.
        msgs->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        QCOMPARE(silo.kind(QStringLiteral("PSE"), 0)->OBR_VLAGE, QStringLiteral("Ne"));
        // Taken after the cancelled attempt, so the kind saved for SOJ is the only difference the
        // later count can show.
        const int64_t kinds = silo.kinds();

        // SOJ has none: a kind numbered 0 is saved, and the list no longer shows it.
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        form = active<UnosVrsta>(ctx);
        type(entry(form, QStringLiteral("SH_KUL")), QStringLiteral("SOJ"));
        type(entry(form, QStringLiteral("BROJ_OBR")), QStringLiteral("0"));
        type(entry(form, QStringLiteral("NAZIV")), QStringLiteral("Soja bez obračuna"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        QCOMPARE(silo.kinds(), kinds + 1);
        // SOJ has no other kind, so its code must be missing from the list altogether. The picker
        // below then proves that the record can still be reached.
        QVERIFY(!shown(list, 1).contains(QStringLiteral("SOJ")));
        list->closePressed();
        QCoro::waitFor(task);

        store::Table& kul = ctx.table(tables().KUL);
        QVERIFY(kul.open());
        rec<Kulture>(kul).SH_KUL = QStringLiteral("SOJ");
        QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
        auto* pick = new SelectVrste(ctx);
        auto picked = ctx.call(pick, SelectRecord);
        QCOMPARE(shown(pick, 2), QStringList({"000|Soja bez obračuna"}));
        pick->closePressed();
        QCOMPARE(QCoro::waitFor(picked), uint8_t(RequestCancelled));
        kul.close();
        // The two are the duplicate error and the question on Cancel; saving kind 0 for SOJ and
        // using the picker added none.
        QCOMPARE(msgs->messages().size(), size_t(2));
    }

    // A code that no crop has opens the crops list near it; Close keeps what was typed and OK
    // cannot complete; the lookup button chooses a crop and moves on to the kind number.
    void theCropLookup()
    {
        Silo silo;
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        auto task = ctx.call(list, NoRequest);
        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        auto* form = active<UnosVrsta>(ctx);
        QLineEdit* code = entry(form, QStringLiteral("SH_KUL"));
        // Filled in first, so that the crop code is the only thing that keeps OK from completing.
        // The same 3 is saved with SOJ at the end.
        type(entry(form, QStringLiteral("BROJ_OBR")), QStringLiteral("3"));
        type(code, QStringLiteral("pa"));
        QTest::keyClick(code, Qt::Key_Return);
        auto* crops = active<BrowseKulture>(ctx);
        QVERIFY(crops);
        QVERIFY(crops->isSelectMode());
        // Without regard to case, "pa" falls between KUK and PSE, so the list opens at PSE, the
        // first code after it.
        QCOMPARE(crops->model().currentRow()->texts.value(0), QStringLiteral("PSE"));
        crops->closePressed();
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        QCOMPARE(code->text(), QStringLiteral("pa"));
        QCOMPARE(form->focusWidget(), code);

        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        crops = active<BrowseKulture>(ctx);
        QVERIFY(crops);
        crops->closePressed();
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        // Neither the typed code nor the crop that was merely highlighted may have been stored
        // with number 3.
        QVERIFY(!silo.kind(QStringLiteral("pa"), 3));
        QVERIFY(!silo.kind(QStringLiteral("PSE"), 3));

        QPushButton* button = lookupButton(form);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        crops = active<BrowseKulture>(ctx);
        QVERIFY(crops);
        QTest::keyClick(crops->view(), Qt::Key_End);
        QCOMPARE(crops->model().currentRow()->texts.value(0), QStringLiteral("SOJ"));
        QTest::mouseClick(crops->button(ListWindow::SelectButton), Qt::LeftButton);
        settle();
        QCOMPARE(code->text(), QStringLiteral("SOJ"));
        // The crop's name on the form is bound to the crops table, so choosing a crop must refresh
        // it along with the code.
        QCOMPARE(form->bindingOf(FieldRef(ctx.table(tables().KUL), QStringLiteral("NAZIV")))->shown(), QStringLiteral("Soja"));
        QCOMPARE(form->focusWidget(), entry(form, QStringLiteral("BROJ_OBR")));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        QVERIFY(silo.kind(QStringLiteral("SOJ"), 3));
        list->closePressed();
        QCoro::waitFor(task);
        QVERIFY(msgs->messages().empty());
    }

    // A kind that a weighing uses can be neither deleted nor renumbered; view mode changes nothing.
    void kindsInUseAndViewMode()
    {
        Silo silo;
        {
            // The inner block ends this session before the window's Context opens the same tables.
            store::Session s(silo.work, &dictionary());
            PripremiTabele(s);
            store::Table& odv = s.table(tables().ODV);
            QVERIFY(odv.open());
            odv.clearBuffer();
            rec<Odvage>(odv).BROJ = 1;
            rec<Odvage>(odv).SH_KUL = QStringLiteral("PSE");
            // Together with the crop code this ties the weighing to PSE 2, the kind that the rest
            // of the test tries to delete and to renumber.
            rec<Odvage>(odv).BROJ_OBR = 2;
            QCOMPARE(odv.add(false), store::Status::Ok);
            odv.close();
        }
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new VrsteObracuna(ctx);
        auto task = ctx.call(list, NoRequest);
        QTest::keyClick(list->view(), Qt::Key_End);
        QCOMPARE(highlighted(list, 3), QStringLiteral("PSE|Pšenica|002"));

        msgs->queueAnswer(Answer::Yes);
        QTest::mouseClick(list->button(ListWindow::DeleteButton), Qt::LeftButton);
        settle();
        // The recorder is not cleared in this test, so its numbers accumulate: the delete attempt
        // leaves 11 and 36, and the refused renumbering adds 37.
        QCOMPARE(msgs->numbers(), std::vector<int>({11, 36}));
        QVERIFY(silo.kind(QStringLiteral("PSE"), 2));

        QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
        auto* form = active<UnosVrsta>(ctx);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        type(entry(form, QStringLiteral("BROJ_OBR")), QStringLiteral("9"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        QCOMPARE(msgs->numbers(), std::vector<int>({11, 36, 37}));
        QVERIFY(silo.kind(QStringLiteral("PSE"), 2));
        QVERIFY(!silo.kind(QStringLiteral("PSE"), 9));
        // Ends the form from code instead of through its Cancel button. No answer is queued here,
        // and the final count of three shows that no question was asked.
        form->closeCancelled();
        settle();

        QTest::mouseClick(list->button(ListWindow::ViewButton), Qt::LeftButton);
        form = active<UnosVrsta>(ctx);
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        QVERIFY(entry(form, QStringLiteral("SH_KUL"))->isReadOnly());
        QVERIFY(entry(form, QStringLiteral("GG_VLAGE"))->isReadOnly());
        QVERIFY(!lookupButton(form)->isEnabled());
        // PSE 2 was seeded as "DDNNDNN", so OBR_LOM, the third position, is "Ne". Clicking "Da"
        // and then OK in view mode must leave it that way.
        QTest::mouseClick(radio(form, QStringLiteral("OBR_LOM"), true), Qt::LeftButton);
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        QCOMPARE(silo.kind(QStringLiteral("PSE"), 2)->OBR_LOM, QStringLiteral("Ne"));
        list->closePressed();
        QCoro::waitFor(task);
        QCOMPARE(msgs->messages().size(), size_t(3));
    }
};

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestVrste)
#include "tst_vrste.moc"
