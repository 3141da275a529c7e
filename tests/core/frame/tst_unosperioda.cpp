// The period dialog: OK takes the typed period, Cancel and the close box leave it as it was, and
// the helper that period-bound procedures start with.

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"

using namespace odv;
using namespace odv::frame;

namespace {
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    emit field->editingFinished();  // the operator leaves the field
}
} // namespace

class TestUnosPerioda : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        ui::environment() = ui::Environment{};
        globals() = Globals{};
        globals().OdDatuma = dayNumber(2025, 1, 1);
        globals().DoDatuma = dayNumber(2025, 12, 31);
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("response");
        QTest::addColumn<QDate>("periodFrom");
        QTest::addColumn<QDate>("periodTo");
        const QDate jan1(2025, 1, 1), dec31(2025, 12, 31);
        QTest::newRow("OK takes both dates") << "ok" << "01/03/25" << "31/03/25" << 1 << QDate(2025, 3, 1) << QDate(2025, 3, 31);
        QTest::newRow("OK: end before start as typed") << "ok" << "15/06/25" << "01/06/25" << 1 << QDate(2025, 6, 15) << QDate(2025, 6, 1);
        QTest::newRow("OK: not a date keeps the date") << "ok" << "3x.1" << "30.4.2025" << 1 << jan1 << QDate(2025, 4, 30);
        // Cancel leaves the period as it was, also after a field was accepted.
        QTest::newRow("Cancel after typing") << "cancel" << "01/03/25" << "" << 2 << jan1 << dec31;
        QTest::newRow("close box after typing") << "closebox" << "01/03/25" << "31/03/25" << 2 << jan1 << dec31;
    }
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, response);
        QFETCH(QDate, periodFrom);
        QFETCH(QDate, periodTo);
        ui::Context ctx;
        auto* dlg = new UnosPerioda(ctx);
        auto task = ctx.call(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("UNESI PERIOD ZA PREGLED"));
        QCOMPARE(dlg->fromField()->text(), QStringLiteral("01/01/25"));
        QCOMPARE(dlg->toField()->text(), QStringLiteral("31/12/25"));
        if (!from.isEmpty()) type(dlg->fromField(), from);
        if (!to.isEmpty()) dlg->toField()->setText(to);  // typed, not yet left: OK takes it too
        if (how == QLatin1String("ok")) dlg->okButton()->click();
        else if (how == QLatin1String("cancel")) dlg->cancelButton()->click();
        else dlg->close();
        QCOMPARE(int(QCoro::waitFor(task)), response);
        QCOMPARE(int(ctx.GlobalResponse), response);
        QCOMPARE(dateOf(globals().OdDatuma), periodFrom);
        QCOMPARE(dateOf(globals().DoDatuma), periodTo);
    }

    void aFieldThatIsNotADateShowsItsDateAgain()
    {
        ui::Context ctx;
        auto* dlg = new UnosPerioda(ctx);
        auto task = ctx.call(dlg);
        type(dlg->fromField(), QStringLiteral("7.3.2025"));
        QCOMPARE(dlg->fromField()->text(), QStringLiteral("07/03/25"));
        type(dlg->fromField(), QStringLiteral("31.2.2025"));
        QCOMPARE(dlg->fromField()->text(), QStringLiteral("07/03/25"));
        dlg->finish(ui::RequestCancelled);
        QCoro::waitFor(task);
    }

    void enterMovesToTheNextFieldAndPressesOk()
    {
        ui::Context ctx;
        auto* dlg = new UnosPerioda(ctx);
        auto task = ctx.call(dlg);
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        dlg->fromField()->setFocus();
        QTest::keyClick(dlg->fromField(), Qt::Key_Return);
        QVERIFY(dlg->toField()->hasFocus());
        QTest::keyClick(dlg->toField(), Qt::Key_Return);
        QVERIFY(dlg->okButton()->hasFocus());
        QTest::keyClick(dlg->okButton(), Qt::Key_Return);
        QCOMPARE(int(QCoro::waitFor(task)), int(ui::RequestCompleted));
    }

    void askPeriodFirst_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void askPeriodFirst()
    {
        QFETCH(bool, ok);
        ui::Context ctx;
        auto task = frame::askPeriodFirst(ctx);
        auto* dlg = qobject_cast<UnosPerioda*>(ctx.activeWindow());
        QVERIFY(dlg);
        (ok ? dlg->okButton() : dlg->cancelButton())->click();
        QCOMPARE(QCoro::waitFor(task), ok);
        QCOMPARE(int(ctx.GlobalRequest), 0);
        QCOMPARE(int(ctx.GlobalResponse), ok ? 0 : int(ui::RequestCancelled));
    }
};

QTEST_MAIN(TestUnosPerioda)
#include "tst_unosperioda.moc"
