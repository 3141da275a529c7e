// The period dialog: OK takes the typed period, Cancel, Escape and the close box leave it as it
// was, a field that holds no date (or nothing) and a start after the end are refused where they
// are left, and the helper that period-bound procedures start with.

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/frame/unosperioda.h"
#include "core/startup/globals.h"
#include "core/uihelpers/standardhelpers.h"
#include "platform/errors/errors.h"
#include "platform/types/picture.h"

using namespace odv;
using namespace odv::frame;

namespace {
// The operator types into a field and leaves it with Tab.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

QStringList texts(ScopedRecorder& msgs)
{
    QStringList out;
    for (const ShownMessage& m : msgs->messages()) out << m.text;
    return out;
}

QString refusal(const QString& field, const QString& typed)
{
    static const Picture date(QStringLiteral("@d5"));
    return QStringLiteral("Neispravna vrednost u polju \"%1\": \"%2\".\nPolje prima datum, na primer %3.")
        .arg(field, typed, date.formatDate(dayNumber(QDate::currentDate())).trimmed());
}

// The dialog opened in a context, active, with the window helpers the program attaches.
struct Open {
    ui::Context ctx;
    QPointer<UnosPerioda> dlg = new UnosPerioda(ctx);
    QCoro::Task<uint8_t> task = ctx.call(dlg);
    std::optional<uint8_t> response;
    Open()
    {
        dlg->activateWindow();
        [this] { QVERIFY(QTest::qWaitForWindowActive(dlg)); }();
    }
    int result()
    {
        if (!response) response = QCoro::waitFor(task);
        return *response;
    }
    ~Open()
    {
        if (dlg && !dlg->isFinished()) dlg->finish(ui::RequestCancelled);
        result();
    }
};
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
        QTest::newRow("OK: a start moved past the old end, then the end") << "ok" << "01/01/26" << "31/12/26" << 1 << QDate(2026, 1, 1) << QDate(2026, 12, 31);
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
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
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

    void aDateIsShownInTheDialogsPicture()
    {
        Open o;
        type(o.dlg->fromField(), QStringLiteral("7.3.2025"));
        QCOMPARE(o.dlg->fromField()->text(), QStringLiteral("07/03/25"));
    }

    // A field that holds no date, left with Tab or Enter, is refused by name with what it takes;
    // the dialog stays open with the focus on the field and the typed text kept to mend; once
    // mended, OK takes the period as typed. Pressed OK with the text still there, it refuses too.
    void notADateIsRefusedWhereItIsLeft_data()
    {
        QTest::addColumn<bool>("toField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("leave");
        QTest::newRow("31/02/26 left with Tab") << false << "31/02/26" << int(Qt::Key_Tab);
        QTest::newRow("aa/bb/cc left with Tab") << false << "aa/bb/cc" << int(Qt::Key_Tab);
        QTest::newRow("31/02/26 left with Enter") << false << "31/02/26" << int(Qt::Key_Return);
        QTest::newRow("end date left with Enter") << true << "aa/bb/cc" << int(Qt::Key_Return);
        QTest::newRow("end date left with Tab") << true << "32/12/25" << int(Qt::Key_Tab);
        QTest::newRow("end date, OK pressed") << true << "31/02/26" << 0;
    }
    void notADateIsRefusedWhereItIsLeft()
    {
        QFETCH(bool, toField);
        QFETCH(QString, typed);
        QFETCH(int, leave);
        for (const bool helpers : {false, true}) {
            if (helpers) ui::environment().attachHelpers = [](ui::ProcedureWindow& w) { uihelpers::attachStandardHelpers(w); };
            ScopedRecorder msgs;
            Open o;
            QLineEdit* field = toField ? o.dlg->toField() : o.dlg->fromField();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, typed);
            if (leave) QTest::keyClick(field, Qt::Key(leave));
            else QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
            const QString message = refusal(toField ? QStringLiteral("do datuma") : QStringLiteral("Od datuma"), typed);
            QCOMPARE(texts(msgs), QStringList{message});
            QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
            QVERIFY(!o.dlg->isFinished());
            QCOMPARE(QApplication::focusWidget(), field);
            QCOMPARE(field->text(), typed);
            // OK refuses it as well, and nothing of the period has changed.
            QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
            QCOMPARE(texts(msgs), QStringList(2, message));
            QVERIFY(!o.dlg->isFinished());
            QCOMPARE(dateOf(globals().OdDatuma), QDate(2025, 1, 1));
            QCOMPARE(dateOf(globals().DoDatuma), QDate(2025, 12, 31));

            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("15/03/25"));
            QTest::keyClick(field, Qt::Key_Tab);
            QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
            QCOMPARE(o.result(), int(ui::RequestCompleted));
            QCOMPARE(texts(msgs).size(), 2);
            QCOMPARE(dateOf(toField ? globals().DoDatuma : globals().OdDatuma), QDate(2025, 3, 15));
            globals().OdDatuma = dayNumber(2025, 1, 1);
            globals().DoDatuma = dayNumber(2025, 12, 31);
            ui::environment().attachHelpers = nullptr;
        }
    }

    // An empty field and a start after the end are refused like a bad date, however the operator
    // leaves: the message names the field, the dialog stays open with the focus on it and the
    // period unchanged; mended, OK takes the period. Going back from the end to the start is free.
    void emptyOrReversedIsRefused_data()
    {
        QTest::addColumn<bool>("toField");   // the field at fault
        QTest::addColumn<QString>("from");   // typed into "Od datuma" first (and left with Tab)
        QTest::addColumn<QString>("to");     // typed into "do datuma" ("-": left as it is)
        QTest::addColumn<int>("leave");      // the key that leaves the field at fault; 0: OK clicked
        QTest::addColumn<QString>("message");
        const QString accepts = QStringLiteral("\nPolje prima datum, na primer %1.")
                                    .arg(Picture(QStringLiteral("@d5")).formatDate(dayNumber(QDate::currentDate())).trimmed());
        const QString emptyEnd = QStringLiteral("Neispravna vrednost u polju \"do datuma\".") + accepts;
        const QString reversed =
            QStringLiteral("Neispravna vrednost u polju \"do datuma\": \"01/06/25\".\nDatum od (15/06/25) je posle datuma do (01/06/25).");
        QTest::newRow("empty end, Tab") << true << "" << "" << int(Qt::Key_Tab) << emptyEnd;
        QTest::newRow("empty end, Enter") << true << "" << "" << int(Qt::Key_Return) << emptyEnd;
        QTest::newRow("empty end, OK") << true << "" << "" << 0 << emptyEnd;
        QTest::newRow("blanks in the start, Tab") << false << "   " << "-" << int(Qt::Key_Tab)
                                                  << QStringLiteral("Neispravna vrednost u polju \"Od datuma\".") + accepts;
        QTest::newRow("reversed, Tab") << true << "15/06/25" << "01/06/25" << int(Qt::Key_Tab) << reversed;
        QTest::newRow("reversed, Enter") << true << "15/06/25" << "01/06/25" << int(Qt::Key_Return) << reversed;
        QTest::newRow("reversed, OK") << true << "15/06/25" << "01/06/25" << 0 << reversed;
        // The end already before the new start: OK, the end field never touched.
        QTest::newRow("start past the end, OK") << true << "15/06/26" << "-" << 0
            << QStringLiteral("Neispravna vrednost u polju \"do datuma\": \"31/12/25\".\nDatum od (15/06/26) je posle datuma do (31/12/25).");
    }
    void emptyOrReversedIsRefused()
    {
        QFETCH(bool, toField);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, leave);
        QFETCH(QString, message);
        for (const bool helpers : {false, true}) {
            if (helpers) ui::environment().attachHelpers = [](ui::ProcedureWindow& w) { uihelpers::attachStandardHelpers(w); };
            ScopedRecorder msgs;
            Open o;
            QLineEdit* field = toField ? o.dlg->toField() : o.dlg->fromField();
            if (toField) {
                type(o.dlg->fromField(), from);
                QCOMPARE(texts(msgs), QStringList());
                QCOMPARE(QApplication::focusWidget(), o.dlg->toField());
                if (to != QLatin1String("-")) {
                    field->selectAll();
                    QTest::keyClicks(field, to);
                    if (to.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
                }
            } else {
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, from);
            }
            if (leave) QTest::keyClick(field, Qt::Key(leave));
            else QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
            QCOMPARE(texts(msgs), QStringList{message});
            QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
            QVERIFY(!o.dlg->isFinished());
            QCOMPARE(QApplication::focusWidget(), field);
            QCOMPARE(dateOf(globals().OdDatuma), QDate(2025, 1, 1));
            QCOMPARE(dateOf(globals().DoDatuma), QDate(2025, 12, 31));
            if (!from.trimmed().isEmpty()) {
                // Back to the start to mend it: the end is not held against the start then.
                QTest::keyClick(field, Qt::Key_Backtab);
                QCOMPARE(texts(msgs).size(), 1);
                QCOMPARE(QApplication::focusWidget(), o.dlg->fromField());
                type(o.dlg->fromField(), QStringLiteral("01/06/25"));
            }
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("30/06/25"));
            QTest::keyClick(field, Qt::Key_Tab);
            QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
            QCOMPARE(o.result(), int(ui::RequestCompleted));
            QCOMPARE(texts(msgs).size(), 1);
            QCOMPARE(dateOf(toField ? globals().DoDatuma : globals().OdDatuma), QDate(2025, 6, 30));
            globals().OdDatuma = dayNumber(2025, 1, 1);
            globals().DoDatuma = dayNumber(2025, 12, 31);
            ui::environment().attachHelpers = nullptr;
        }
    }

    // A year the two-digit picture cannot show again (9999 would read back as 1999) is shown in
    // four digits, typed or given; OK takes it as typed.
    void aYearTwoDigitsCannotHoldShowsWhole()
    {
        globals().DoDatuma = dayNumber(1949, 12, 31);
        Open o;
        QCOMPARE(o.dlg->toField()->text(), QStringLiteral("31/12/1949"));
        type(o.dlg->toField(), QStringLiteral("31/12/9999"));
        QCOMPARE(o.dlg->toField()->text(), QStringLiteral("31/12/9999"));
        type(o.dlg->fromField(), QStringLiteral("1.1.2025"));
        QCOMPARE(o.dlg->fromField()->text(), QStringLiteral("01/01/25"));
        QTest::mouseClick(o.dlg->okButton(), Qt::LeftButton);
        QCOMPARE(o.result(), int(ui::RequestCompleted));
        QCOMPARE(dateOf(globals().DoDatuma), QDate(9999, 12, 31));
        QCOMPARE(dateOf(globals().OdDatuma), QDate(2025, 1, 1));
    }

    // Escape and Cancel end the dialog as cancelled without a word about what a field holds.
    void escapeCancelsAsCancelDoes_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel") << false;
    }
    void escapeCancelsAsCancelDoes()
    {
        QFETCH(bool, escape);
        ScopedRecorder msgs;
        Open o;
        type(o.dlg->fromField(), QStringLiteral("01/03/25"));
        QTest::keyClicks(o.dlg->toField(), QStringLiteral("aa"));
        if (escape) QTest::keyClick(o.dlg->toField(), Qt::Key_Escape);
        else QTest::mouseClick(o.dlg->cancelButton(), Qt::LeftButton);
        QCOMPARE(o.result(), int(ui::RequestCancelled));
        QCOMPARE(int(o.ctx.GlobalResponse), int(ui::RequestCancelled));
        QCOMPARE(texts(msgs), QStringList());
        QCOMPARE(dateOf(globals().OdDatuma), QDate(2025, 1, 1));
        QCOMPARE(dateOf(globals().DoDatuma), QDate(2025, 12, 31));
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
