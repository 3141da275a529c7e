// The form base through what an operator does: typing, Enter, OK, Cancel, the close box; then
// the table, the record buffer and the recorded messages are read.

#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "itemwindows.h"

using namespace itest;

namespace {

QString accessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

struct Form {
    Context ctx;
    ItemForm* form = nullptr;
    QCoro::Task<uint8_t> task;

    // Opens the form as a list would: a change or view on item `code`, an insert on a cleared buffer.
    Form(uint8_t request, const QString& code = QString()) : task(start(request, code)) {}
    QCoro::Task<uint8_t> start(uint8_t request, const QString& code)
    {
        store::Table& t = ctx.table(items());
        t.open();
        t.clearBuffer();
        if (!code.isEmpty()) {
            store::rec<Item>(t).CODE = code;
            if (t.get(ITM_ByCode) != store::Status::Ok) qFatal("no item %s", qPrintable(code));
        }
        form = new ItemForm(ctx);
        return ctx.call(form, request);
    }
    ~Form() { ctx.table(items()).close(); }
    store::Table& table() { return ctx.table(items()); }
    void type(Binding* b, const QString& text)
    {
        QLineEdit* e = form->edit(b);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    void ok() { QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton); }
    void cancel() { QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton); }
    bool isOpen() const { return !form->isFinished(); }
};

Item stored(const QString& code)
{
    store::Session s(environment().folder, environment().dictionary);
    store::Table& t = s.table(items());
    t.open();
    store::rec<Item>(t).CODE = code;
    if (t.get(ITM_ByCode) != store::Status::Ok) return Item{};
    return store::rec<Item>(t);
}

// Messages as shown, answered by a rule of the test: questions answered by what `answer` gives
// (No without one), after `before` has run (a test changes the world between two tries).
class AnsweringSink : public MessageSink {
public:
    std::vector<ShownMessage> shown;
    std::function<Answer(const ShownMessage&)> answer;
    void show(const ShownMessage& m) override { shown.push_back(m); }
    QCoro::Task<Answer> ask(ShownMessage m) override
    {
        shown.push_back(m);
        co_return answer ? answer(m) : Answer::No;
    }
    std::vector<int> numbers() const
    {
        std::vector<int> out;
        for (const auto& m : shown) out.push_back(m.number);
        return out;
    }
};

struct SinkInstalled {
    std::shared_ptr<AnsweringSink> sink = std::make_shared<AnsweringSink>();
    SinkInstalled() { ErrorManager::instance().setSink(sink); }
    ~SinkInstalled() { ErrorManager::instance().setSink(nullptr); }
    AnsweringSink* operator->() { return sink.get(); }
};

void sql(const QString& file, const char* statement)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, statement, nullptr, nullptr, &err);
    QVERIFY2(rc == SQLITE_OK, err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

bool writable(const QString& file)
{
    const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Makes a file read-only for whoever runs the test: its mode, and for the superuser, whom the mode
// does not stop, the file system's immutable flag. Undone when it ends.
struct ReadOnlyFile {
    QString file;
    bool immutable = false;
    explicit ReadOnlyFile(const QString& f) : file(f)
    {
        ::chmod(file.toLocal8Bit().constData(), 0444);
        if (writable(file)) immutable = setImmutable(true);
    }
    ~ReadOnlyFile()
    {
        if (immutable) setImmutable(false);
        ::chmod(file.toLocal8Bit().constData(), 0644);
    }
    bool holds() const { return !writable(file); }
    bool setImmutable(bool on)
    {
        const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
};

// A list of the items open in a context of its own, as the menu opens it.
struct ItemsOpen {
    Context ctx;
    ItemList* list = nullptr;
    QCoro::Task<uint8_t> task;
    ItemsOpen() : task(start()) {}
    QCoro::Task<uint8_t> start()
    {
        list = new ItemList(ctx);
        return ctx.call(list, NoRequest);
    }
    ~ItemsOpen()
    {
        if (!list->isFinished()) list->closePressed();
        QCoro::waitFor(task);
    }
    QString highlighted() const { return list->model().currentRow() ? list->model().currentRow()->texts.value(0) : QString(); }
};

} // namespace

class TestFormWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { ItemForm::completions = 0; }

    void theTitleAndModeFollowTheRequest_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("title");
        QTest::newRow("insert") << int(InsertRecord) << "Record Will Be Added";
        QTest::newRow("change") << int(ChangeRecord) << "Record Will Be Changed";
        QTest::newRow("view") << int(ViewRecord) << "View Record";
    }
    void theTitleAndModeFollowTheRequest()
    {
        QFETCH(int, request);
        QFETCH(QString, title);
        World world(5);
        ScopedRecorder rec;
        Form f(uint8_t(request), request == InsertRecord ? QString() : QStringLiteral("C02"));
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.form->windowTitle(), title);
        const bool view = request == ViewRecord;
        QCOMPARE(f.form->edit(f.form->name)->isReadOnly(), view);
        QCOMPARE(f.form->edit(f.form->code)->text(), request == InsertRecord ? QString() : QStringLiteral("C02"));
        // A new record gets the form's own priming.
        if (request == InsertRecord) QCOMPARE(f.form->radio(0)->isChecked(), true);
        if (view) {
            // Nothing is saved: OK closes with 2, also after a click on the check box.
            QTest::keyClicks(f.form->edit(f.form->name), QStringLiteral("x"));
            QCOMPARE(f.form->edit(f.form->name)->text(), QStringLiteral("Name 03"));
            QTest::mouseClick(f.form->check(), Qt::LeftButton);
            f.ok();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
            QCOMPARE(ItemForm::completions, 0);
            QCOMPARE(stored(QStringLiteral("C02")).ACTIVE, QStringLiteral("Da"));
        } else {
            f.cancel();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
        }
        QVERIFY(rec->messages().empty());
    }

    void entriesTakeWhatTheirPictureReads_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("shown");
        QTest::newRow("decimals added") << "12.5" << true << "12.50";
        QTest::newRow("negative") << "-3" << true << "-3.00";
        QTest::newRow("grouped") << "1,234.5" << true << "1,234.50";
        QTest::newRow("blank is zero") << "" << true << "0.00";
        QTest::newRow("not a number") << "abc" << false << "abc";
        QTest::newRow("too large for the field") << "123456789" << false << "123456789";
    }
    void entriesTakeWhatTheirPictureReads()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(QString, shown);
        World world(5);
        ScopedRecorder rec;
        Form f(ChangeRecord, QStringLiteral("C03"));
        const Decimal before = store::rec<Item>(f.table()).AMOUNT;
        f.type(f.form->amount, typed);
        QTest::keyClick(f.form->edit(f.form->amount), Qt::Key_Return);
        QCOMPARE(f.form->edit(f.form->amount)->text(), shown);
        QCOMPARE(store::rec<Item>(f.table()).AMOUNT,
                 taken ? Picture(QStringLiteral("@n-9.2")).parseNumber(typed).value() : before);
        f.ok();
        QCOMPARE(f.isOpen(), !taken);
        if (taken) QCOMPARE(stored(QStringLiteral("C03")).AMOUNT, store::rec<Item>(f.table()).AMOUNT);
        else QCOMPARE(stored(QStringLiteral("C03")).AMOUNT, before);
        if (!f.isOpen()) QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCompleted));
        else {
            f.form->closeCancelled();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
        }
    }

    // A screen reader says each field's label: the form's prompts (which stand in another widget
    // than their fields), and in any window a label bound to its field, without "&" or colon.
    void everyFieldIsNamedByItsLabel()
    {
        World world(5);
        Form f(ChangeRecord, QStringLiteral("C03"));
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        QCOMPARE(accessibleName(f.form->edit(f.form->code)), QStringLiteral("Code"));
        QCOMPARE(accessibleName(f.form->edit(f.form->name)), QStringLiteral("Name"));
        QCOMPARE(accessibleName(f.form->edit(f.form->amount)), QStringLiteral("Amount"));
        QCOMPARE(accessibleName(f.form->kind->widget()), QStringLiteral("Kind"));
        QCOMPARE(accessibleName(f.form->check()), QStringLiteral("Active"));
        for (QLineEdit* e : f.form->findChildren<QLineEdit*>())
            if (e->isVisibleTo(f.form)) QVERIFY2(!accessibleName(e).isEmpty(), qPrintable(e->objectName()));
        f.form->closeCancelled();
        QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));

        QWidget plain;
        auto* copies = new QSpinBox(&plain);
        auto* named = new QLineEdit(&plain);
        named->setAccessibleName(QStringLiteral("Kopije na A4"));
        auto* layout = new QHBoxLayout(&plain);
        for (auto [text, field] : {std::pair{"&Broj kopija:", static_cast<QWidget*>(copies)}, std::pair{"Ostalo", static_cast<QWidget*>(named)}}) {
            auto* l = new QLabel(QString::fromUtf8(text), &plain);
            l->setBuddy(field);
            layout->addWidget(l);
            layout->addWidget(field);
        }
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QCOMPARE(accessibleName(copies), QStringLiteral("Broj kopija"));
        QCOMPARE(accessibleName(named), QStringLiteral("Kopije na A4"));   // a name given stands
    }

    void checkBoxesAndRadiosWriteTheirValues()
    {
        World world(5);
        Form f(ChangeRecord, QStringLiteral("C01"));
        QVERIFY(f.form->check()->isChecked());
        QVERIFY(f.form->radio(0)->isChecked());
        QTest::mouseClick(f.form->check(), Qt::LeftButton);
        QTest::mouseClick(f.form->radio(1), Qt::LeftButton);
        QCOMPARE(store::rec<Item>(f.table()).ACTIVE, QStringLiteral("Ne"));
        QCOMPARE(store::rec<Item>(f.table()).KIND, QStringLiteral("I"));
        f.ok();
        QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCompleted));
        QCOMPARE(stored(QStringLiteral("C01")).ACTIVE, QStringLiteral("Ne"));
        QCOMPARE(stored(QStringLiteral("C01")).KIND, QStringLiteral("I"));
    }

    void okStopsAtTheFirstRefusedFieldAndSavesOnceAllPass()
    {
        World world(5);
        ScopedRecorder rec;
        Form f(InsertRecord);
        f.type(f.form->code, QStringLiteral("N1"));
        f.type(f.form->name, QStringLiteral("BAD"));
        f.type(f.form->group, QStringLiteral("9"));
        // The name's own check refuses: the pass stops there, nothing is completed or saved.
        f.ok();
        QVERIFY(f.isOpen());
        QCOMPARE(ItemForm::completions, 0);
        QCOMPARE(f.form->focusWidget(), f.form->edit(f.form->name));
        QCOMPARE(stored(QStringLiteral("N1")).CODE, QString());
        // The group must be found in Groups: the store refuses, the form names the field.
        f.type(f.form->name, QStringLiteral("Good"));
        f.ok();
        QVERIFY(f.isOpen());
        QCOMPARE(rec->numbers(), std::vector<int>{18});
        QCOMPARE(f.form->focusWidget(), f.form->edit(f.form->group));
        QCOMPARE(stored(QStringLiteral("N1")).CODE, QString());
        f.type(f.form->group, QStringLiteral("3"));
        f.ok();
        QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCompleted));
        QCOMPARE(ItemForm::completions, 2);
        const Item saved = stored(QStringLiteral("N1"));
        QCOMPARE(saved.NAME, QStringLiteral("Good"));
        QCOMPARE(saved.GRP, 3);
        QCOMPARE(saved.ACTIVE, QStringLiteral("Ne"));
        QCOMPARE(rec->numbers(), std::vector<int>{18});
    }

    // What an entry does not take is refused with a message naming it and what it takes, each time
    // the operator tries to leave it and again at OK; the form stays and nothing is stored.
    void badInputIsRefusedByName_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString amount = QStringLiteral("\nPolje prima broj sa najviše 2 decimale od -9,999.99 do 99,999.99.");
        QTest::newRow("letters in a number") << "amount" << "12x" << "Neispravna vrednost u polju \"Amount\": \"12x\"." + amount;
        QTest::newRow("beyond what the field shows") << "amount" << "100000" << "Neispravna vrednost u polju \"Amount\": \"100000\"." + amount;
        QTest::newRow("letters in a whole number") << "group" << "x1"
                                                   << "Neispravna vrednost u polju \"Group\": \"x1\".\nPolje prima ceo broj od 0 do 999.";
        QTest::newRow("a minus the picture has not") << "group" << "-2"
                                                     << "Neispravna vrednost u polju \"Group\": \"-2\".\nPolje prima ceo broj od 0 do 999.";
    }
    void badInputIsRefusedByName()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        World world(5);
        ScopedRecorder rec;
        Form f(ChangeRecord, QStringLiteral("C03"));
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form));
        Binding* b = field == QLatin1String("amount") ? f.form->amount : f.form->group;
        const Item before = stored(QStringLiteral("C03"));
        f.type(b, typed);
        QTest::keyClick(f.form->edit(b), Qt::Key_Tab);
        settle();
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->title, QStringLiteral("Neispravan unos"));
        QCOMPARE(rec->last()->text, message);
        QCOMPARE(f.form->focusWidget(), f.form->edit(b));
        QTest::keyClick(f.form->edit(b), Qt::Key_Tab);
        settle();
        QCOMPARE(rec->messages().size(), size_t(2));
        QCOMPARE(f.form->focusWidget(), f.form->edit(b));
        f.ok();
        settle();
        QCOMPARE(rec->messages().size(), size_t(3));
        QCOMPARE(rec->last()->text, message);
        QVERIFY(f.isOpen());
        QCOMPARE(f.form->focusWidget(), f.form->edit(b));
        QCOMPARE(stored(QStringLiteral("C03")).AMOUNT, before.AMOUNT);
        QCOMPARE(stored(QStringLiteral("C03")).GRP, before.GRP);
        // Put right, it is taken.
        f.type(b, QStringLiteral("3"));
        f.ok();
        QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCompleted));
        QCOMPARE(rec->messages().size(), size_t(3));
    }

    // Delete from the list as the operator does it (the Delete key, "Confirm Delete" Yes) on a file
    // whose writes fail: the error is reported and "Record Delete Error" asks whether to try
    // again; Yes tries again, and the row goes once the file takes the write. Never a success
    // that did not happen.
    void failedDeleteIsReportedAndTriedAgain()
    {
        World world(5);
        const QString file = QDir(world.dir.path()).filePath(QStringLiteral("ITEMS.TPS"));
        sql(file, "CREATE TRIGGER failing BEFORE DELETE ON data BEGIN SELECT RAISE(ABORT, 'write failed on the disk'); END");
        SinkInstalled msgs;
        int tries = 0;
        msgs->answer = [&](const ShownMessage& m) {
            if (m.number == 39 && ++tries == 2) sql(file, "DROP TRIGGER failing");
            return m.number == 0 ? Answer::Ok : Answer::Yes;
        };
        ItemsOpen o;
        QTest::keyClicks(o.list->view(), QStringLiteral("c02"));
        QCOMPARE(o.highlighted(), QStringLiteral("C02"));
        QTest::keyClick(o.list->view(), Qt::Key_Delete);
        settle();
        QCOMPARE(msgs->numbers(), (std::vector<int>{11, 0, 39, 0, 39}));
        QCOMPARE(msgs->shown[1].title, QStringLiteral("Record Delete Error"));
        QVERIFY2(msgs->shown[1].text.contains(QLatin1String("write failed on the disk")), qPrintable(msgs->shown[1].text));
        QCOMPARE(msgs->shown[2].text, QStringLiteral("An error was experienced deleting this record. Do you want to try to delete it again?"));
        QCOMPARE(stored(QStringLiteral("C02")).CODE, QString());
        QCOMPARE(o.highlighted(), QStringLiteral("C03"));
    }

    // A read-only table file: the delete cannot succeed, so it is reported once and no retry is
    // offered; the row stays, and the list still shows it.
    void deleteOnAReadOnlyFileKeepsTheRow()
    {
        World world(5);
        ReadOnlyFile readOnly(QDir(world.dir.path()).filePath(QStringLiteral("ITEMS.TPS")));
        if (!readOnly.holds()) QSKIP("the file system lets this user write a read-only file");
        SinkInstalled msgs;
        int retries = 0;
        msgs->answer = [&](const ShownMessage& m) {
            if (m.number == 39) return ++retries < 2 ? Answer::Yes : Answer::No;
            return m.number == 0 || m.number == 2 ? Answer::Ok : Answer::Yes;
        };
        ItemsOpen o;
        QTest::keyClicks(o.list->view(), QStringLiteral("c02"));
        QCOMPARE(o.highlighted(), QStringLiteral("C02"));
        QTest::mouseClick(o.list->button(ListWindow::DeleteButton), Qt::LeftButton);
        settle();
        std::vector<int> numbers = msgs->numbers();
        // Whether opening said so (message 2) is the table's business; the delete's part follows.
        numbers.erase(std::remove(numbers.begin(), numbers.end(), 2), numbers.end());
        QCOMPARE(numbers, (std::vector<int>{11, 0}));
        QVERIFY2(msgs->shown.back().text.contains(QLatin1String("read-only")), qPrintable(msgs->shown.back().text));
        QCOMPARE(retries, 0);
        QCOMPARE(o.highlighted(), QStringLiteral("C02"));
        QCOMPARE(stored(QStringLiteral("C02")).CODE, QStringLiteral("C02"));
    }

    void cancelAsksOnlyAfterAChange()
    {
        World world(5);
        ScopedRecorder rec;
        {
            Form f(ChangeRecord, QStringLiteral("C02"));
            f.cancel();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
            QVERIFY(rec->messages().empty());
        }
        {
            Form f(ChangeRecord, QStringLiteral("C02"));
            const auto original = f.table().saveBuffer();
            f.type(f.form->name, QStringLiteral("Other"));
            // Typed but not yet accepted counts as a change; the close box asks like Cancel.
            rec->queueAnswer(Answer::No);
            f.form->close();
            QVERIFY(f.isOpen());
            QCOMPARE(rec->last()->title, QStringLiteral("Changes will be lost!"));
            QCOMPARE(rec->last()->text, QStringLiteral("Are you sure you want to cancel?"));
            rec->queueAnswer(Answer::Yes);
            f.cancel();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
            QCOMPARE(rec->messages().size(), size_t(2));
            QVERIFY(f.table().bufferEquals(original));
            QCOMPARE(stored(QStringLiteral("C02")).NAME, QStringLiteral("Name 03"));
        }
        {
            // Closing down closes a changed form without asking.
            Form f(ChangeRecord, QStringLiteral("C02"));
            f.type(f.form->name, QStringLiteral("Other"));
            f.ctx.closeAllCancelled();
            QCOMPARE(QCoro::waitFor(f.task), uint8_t(RequestCancelled));
            QCOMPARE(rec->messages().size(), size_t(2));
        }
    }
};

QTEST_MAIN(TestFormWindow)
#include "tst_formwindow.moc"
