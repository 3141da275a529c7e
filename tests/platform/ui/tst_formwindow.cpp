// The form base through what an operator does: typing, Enter, OK, Cancel, the close box; then
// the table, the record buffer and the recorded messages are read.

#include <QPushButton>
#include <QtTest>

#include "itemwindows.h"

using namespace itest;

namespace {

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
