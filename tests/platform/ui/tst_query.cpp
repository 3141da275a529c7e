// Kept queries loaded into the query window as the operator loads them: a kept query that reads
// back whole filters the list; one that does not (a hand-edited Odvage.INI) is not taken in part,
// the operator is told so, and the list stays unfiltered.

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "itemwindows.h"
#include "platform/ui/query.h"

using namespace itest;

class TestQuery : public QObject {
    Q_OBJECT
private slots:
    void aKeptQueryIsLoadedWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("kept");     // after the good condition "Amount > 0"
        QTest::addColumn<bool>("understood");
        QTest::newRow("as written by the program") << QString() << true;
        QTest::newRow("unknown operator on a field it does not know") << ";ITM:OPIS,99,x" << false;
        QTest::newRow("unknown operator") << ";ITM:NAME,99,x" << false;
        QTest::newRow("a field the list does not offer") << ";ITM:OPIS,0,x" << false;
        QTest::newRow("not three parts") << ";ITM:NAME,0" << false;
    }
    void aKeptQueryIsLoadedWholeOrNotAtAll()
    {
        QFETCH(QString, kept);
        QFETCH(bool, understood);
        World world(40);
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new ItemList(ctx);
        QPushButton* button = addQueryButton(*list, QStringLiteral("BrowseItems"));
        auto task = ctx.call(list, NoRequest);
        QCOMPARE(list->totalRows, 40);
        const Query positive({QueryCondition{2, QueryCondition::Greater, QStringLiteral("0")}});
        world.ini->setValue(QStringLiteral("BrowseItems.Queries"), QStringLiteral("Pozitivni"),
                            positive.toText(list->columns()) + kept);

        QTest::mouseClick(button, Qt::LeftButton);
        QueryWindow* qw = nullptr;
        QTRY_VERIFY((qw = qobject_cast<QueryWindow*>(ctx.activeWindow())));
        // What the operator had typed before loading goes either way.
        qw->valueEntry(1)->setText(QStringLiteral("Name 1"));
        qw->nameBox()->setCurrentText(QStringLiteral("Pozitivni"));
        QTest::mouseClick(qw->loadButton(), Qt::LeftButton);
        QCOMPARE(qw->valueEntry(1)->text(), QString());
        QCOMPARE(qw->valueEntry(2)->text(), understood ? QStringLiteral("0") : QString());
        if (understood) {
            QVERIFY(msgs->messages().empty());
        } else {
            QCOMPARE(msgs->messages().size(), size_t(1));
            QCOMPARE(msgs->last()->text, QStringLiteral("Sačuvani upit \"Pozitivni\" nije razumljiv (%1) i nije učitan: "
                                                         "lista se po njemu ne filtrira.")
                                             .arg(kept.mid(1)));
        }
        QTest::mouseClick(qw->okButton(), Qt::LeftButton);
        settle();
        QCOMPARE(currentQuery(*list).conditions().size(), size_t(understood ? 1 : 0));
        QCOMPARE(list->totalRows, understood ? 29 : 40);
        list->closePressed();
        QCoro::waitFor(task);
    }

    // A screen reader names every input of the query window: each value by its column, each
    // operator as that column's condition, the kept query's name box by its label.
    void everyInputIsNamed()
    {
        World world(5);
        Context ctx;
        auto* list = new ItemList(ctx);
        QPushButton* button = addQueryButton(*list, QStringLiteral("BrowseItems"));
        auto task = ctx.call(list, NoRequest);
        QTest::mouseClick(button, Qt::LeftButton);
        QueryWindow* qw = nullptr;
        QTRY_VERIFY((qw = qobject_cast<QueryWindow*>(ctx.activeWindow())));
        const auto named = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(QAccessible::Name) : QString();
        };
        int inputs = 0;
        for (QWidget* w : qw->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) continue;
            ++inputs;
            QVERIFY2(!named(w).isEmpty(), qPrintable(w->objectName()));
        }
        QVERIFY(inputs > 2);
        QCOMPARE(named(qw->nameBox()), QStringLiteral("Name"));
        QCOMPARE(named(qw->nameBox()->lineEdit()), QStringLiteral("Name"));
        // An operator box is heard by its column, and then by the operator it shows.
        for (int c = 0; c < int(list->columns().size()); ++c) {
            QComboBox* op = qw->operatorBox(c);
            if (!op) continue;
            QCOMPARE(named(op), QStringLiteral("%1: uslov").arg(list->columns()[size_t(c)].header));
            QCOMPARE(QAccessible::queryAccessibleInterface(op)->text(QAccessible::Value), QStringLiteral("="));
        }
        QTest::keyClick(qw, Qt::Key_Escape);
        settle();
        list->closePressed();
        QCoro::waitFor(task);
    }
};

QTEST_MAIN(TestQuery)
#include "tst_query.moc"
