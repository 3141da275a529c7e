// A control placed beside an earlier one: it moves into that row with its prompt, the emptied
// row goes, and the control keeps working in the order it was declared (Tab, OK).

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "itemwindows.h"

using namespace itest;

namespace {

// The items form with the group beside the amount.
class BesideForm : public ItemForm {
public:
    explicit BesideForm(Context& c) : ItemForm(c) { placeBeside(*amount, *group); }
};

} // namespace

class TestPlaceBeside : public QObject {
    Q_OBJECT
private slots:
    void theControlMovesAndKeepsItsOrder()
    {
        World world(3);
        ScopedRecorder rec;
        Context ctx;
        store::Table& t = ctx.table(items());
        QVERIFY(t.open());
        store::rec<Item>(t).CODE = QStringLiteral("C01");
        QCOMPARE(t.get(ITM_ByCode), store::Status::Ok);
        auto* plain = new ItemForm(ctx);
        const int plainRows = plain->tabLayout()->rowCount();
        delete plain;
        auto* form = new BesideForm(ctx);
        auto task = ctx.call(form, ChangeRecord);

        QCOMPARE(form->tabLayout()->rowCount(), plainRows - 1);
        QWidget* row = form->edit(form->amount)->parentWidget();
        QCOMPARE(form->edit(form->group)->parentWidget(), row);
        QCOMPARE(form->group->prompt()->parentWidget(), row);
        QCOMPARE(form->group->row(), form->amount->row());
        QCOMPARE(form->edit(form->group)->text(), QStringLiteral("2"));

        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->edit(form->amount)->setFocus();
        QTest::keyClick(form->edit(form->amount), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->edit(form->group));
        QTest::keyClick(form->edit(form->group), Qt::Key_Backspace);
        QTest::keyClicks(form->edit(form->group), QStringLiteral("3"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(task), uint8_t(RequestCompleted));
        QCOMPARE(store::rec<Item>(t).GRP, 3);
        QVERIFY(rec->messages().empty());
        t.close();
    }
};

QTEST_MAIN(TestPlaceBeside)
#include "tst_placebeside.moc"
