/*
 * Sends synthetic key presses to a real window and checks which control has the focus afterwards,
 * or what the key did inside the control. Every test builds its own Form, so no focus, exclusion
 * or tab stop carries over from one to the next. The usual order is to set exclusions or tab
 * stops, call init(), show and activate the window, focus a start control and press a key.
 * Controls are found and compared by object name, so the strings in the tables must match those
 * given in Form.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include "core/uihelpers/controlkind.h"
#include "core/uihelpers/enterkeynavigator.h"

using namespace odv::uihelpers;

namespace {

// A form with one control of every kind, in tab order.
struct Form {
    QWidget window;
    // Members are initialised in the order they are declared, and each add() creates its control
    // at once, so the order of these lines is the tab order. Moving one changes the neighbours
    // that the rows of keysMoveTheFocus_data() expect.
    QLineEdit* entry1 = add<QLineEdit>("entry1");
    QLineEdit* entry2 = add<QLineEdit>("entry2");
    QSpinBox* spin = add<QSpinBox>("spin");
    QComboBox* combo = add<QComboBox>("combo");
    QComboBox* drop = add<QComboBox>("drop");
    QListWidget* list = add<QListWidget>("list");
    QCheckBox* check = add<QCheckBox>("check");
    QRadioButton* radio = add<QRadioButton>("radio");
    QPlainTextEdit* text = add<QPlainTextEdit>("text");
    QPushButton* button = add<QPushButton>("button");
    QPushButton* ok = add<QPushButton>("ok");
    QLineEdit* excluded = add<QLineEdit>("excluded");
    // Comes after the controls, and stays inactive until a test calls init(), which leaves time to
    // set exclusions and tab stops.
    EnterKeyNavigator* nav = new EnterKeyNavigator(&window);

    Form()
    {
        // Only combo is editable; drop stays a plain drop-down list, and Left and Right move the
        // focus away from it.
        combo->setEditable(true);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        drop->addItems({QStringLiteral("a"), QStringLiteral("b")});
        list->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        // Gives Down a row to start from: one press goes from row 0 to row 1.
        list->setCurrentRow(0);
        // Well inside the spin box's default range of 0 to 99, so one Up gives 6 and no limit gets
        // in the way.
        spin->setValue(5);
        window.resize(300, 600);
    }
    // Runs while the members below window are still being initialised, so it may use nothing but
    // window. The first call installs the layout and later calls find it there.
    template <class W>
    W* add(const char* name)
    {
        if (!window.layout()) new QVBoxLayout(&window);
        auto* w = new W(&window);
        w->setObjectName(QString::fromLatin1(name));
        window.layout()->addWidget(w);
        return w;
    }
    // False if the window does not become active in time. Callers must check it, because
    // QApplication::focusWidget() reports no control of a window that is not active.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget* widget(const QString& name) { return window.findChild<QWidget*>(name); }
    // Gives the name of the control that controlOf() finds for the focused widget, or an empty
    // string without focus, which matches no expected name in the tests.
    QString focused() const
    {
        QWidget* f = QApplication::focusWidget();
        return f ? controlOf(f)->objectName() : QString();
    }
    // The key as the operator presses it: on whatever has the focus.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    }
};

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills the table for the slot
// named like it, which then runs once per row.
class TestEnterKeyNavigator : public QObject {
    Q_OBJECT
private slots:
    void keysMoveTheFocus_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        // QFETCH needs the exact type of the column, so keys and modifiers are streamed as int and
        // cast back just before the press.
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("focus");
        const int none = Qt::NoModifier;
        QTest::newRow("Enter in an entry field") << "entry1" << int(Qt::Key_Return) << none << "entry2";
        // Keypad Enter has its own key code and arrives with KeypadModifier set, so that modifier
        // must not make the key pass the way Shift does two kinds of row further on.
        QTest::newRow("keypad Enter in an entry field") << "entry1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "entry2";
        QTest::newRow("Down in an entry field") << "entry1" << int(Qt::Key_Down) << none << "entry2";
        QTest::newRow("Up in an entry field") << "entry2" << int(Qt::Key_Up) << none << "entry1";
        // Where start and focus are the same, the row expects the navigator to leave the key to
        // the control.
        QTest::newRow("Right moves the caret in an entry field") << "entry1" << int(Qt::Key_Right) << none << "entry1";
        QTest::newRow("Shift+Enter passes") << "entry1" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "entry1";
        QTest::newRow("Ctrl+Down passes") << "entry1" << int(Qt::Key_Down) << int(Qt::ControlModifier) << "entry1";
        QTest::newRow("Enter in a spin box") << "spin" << int(Qt::Key_Return) << none << "combo";
        QTest::newRow("Up steps a spin box") << "spin" << int(Qt::Key_Up) << none << "spin";
        QTest::newRow("Enter in a combo box") << "combo" << int(Qt::Key_Return) << none << "drop";
        QTest::newRow("Down chooses in a combo box") << "combo" << int(Qt::Key_Down) << none << "combo";
        QTest::newRow("Right on a drop-down list") << "drop" << int(Qt::Key_Right) << none << "list";
        QTest::newRow("Left on a drop-down list") << "drop" << int(Qt::Key_Left) << none << "combo";
        QTest::newRow("Enter on a list") << "list" << int(Qt::Key_Return) << none << "check";
        QTest::newRow("Left on a list") << "list" << int(Qt::Key_Left) << none << "drop";
        QTest::newRow("Down stays in a list") << "list" << int(Qt::Key_Down) << none << "list";
        QTest::newRow("Enter on a check box") << "check" << int(Qt::Key_Return) << none << "radio";
        QTest::newRow("Up on a check box") << "check" << int(Qt::Key_Up) << none << "list";
        QTest::newRow("Enter on a radio button") << "radio" << int(Qt::Key_Return) << none << "text";
        QTest::newRow("Enter stays in a text box") << "text" << int(Qt::Key_Return) << none << "text";
        // The target ok is excluded in the test, yet Down still lands on it: exclusion concerns
        // keys pressed on a control, not moves towards it.
        QTest::newRow("Down on a button") << "button" << int(Qt::Key_Down) << none << "ok";
        QTest::newRow("Left on a button") << "button" << int(Qt::Key_Left) << none << "text";
        QTest::newRow("Enter leaves an excluded field alone") << "excluded" << int(Qt::Key_Return) << none << "excluded";
        QTest::newRow("Up leaves an excluded field alone") << "excluded" << int(Qt::Key_Up) << none << "excluded";
    }
    void keysMoveTheFocus()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, focus);
        Form f;
        f.nav->addExcludedControl(f.ok);
        f.nav->addExcludedControl(f.excluded);
        // Added a second time on purpose: a duplicate must leave the field excluded.
        f.nav->addExcludedControl(f.excluded);
        f.nav->init();
        QVERIFY(f.show());
        f.widget(start)->setFocus();
        // Without this, a row that expects no move could not be told from one whose start control
        // never got the focus.
        QCOMPARE(f.focused(), start);
        f.press(key, Qt::KeyboardModifiers(mods));
        QCOMPARE(f.focused(), focus);
    }

    // The keys a field keeps for itself still work there: the spin box steps, the list moves its
    // row, the text box gets a new line.
    void keysTheFieldKeepsStillWork()
    {
        Form f;
        f.nav->init();
        QVERIFY(f.show());
        f.spin->setFocus();
        f.press(Qt::Key_Up);
        QCOMPARE(f.spin->value(), 6);
        f.list->setFocus();
        f.press(Qt::Key_Down);
        QCOMPARE(f.list->currentRow(), 1);
        f.text->setFocus();
        QTest::keyClicks(f.text, QStringLiteral("a"));
        f.press(Qt::Key_Return);
        // The letters go straight to the box, but Return went through the focus, so a line break
        // between them shows that the key reached the text.
        QTest::keyClicks(f.text, QStringLiteral("b"));
        QCOMPARE(f.text->toPlainText(), QStringLiteral("a\nb"));
    }

    void enterPressesAButton_data()
    {
        QTest::addColumn<bool>("excluded");
        QTest::newRow("button") << false;
        QTest::newRow("excluded button") << true;
    }
    void enterPressesAButton()
    {
        QFETCH(bool, excluded);
        Form f;
        // Marks the button itself instead of telling the navigator. Both rows expect the same
        // results, so exclusion must not stop Enter from pressing a button.
        if (excluded) excludeFromEnterNavigation(f.button);
        f.nav->init();
        QVERIFY(f.show());
        // The spy is never cleared, so the counts below add up: 1, 2, then 3.
        QSignalSpy clicked(f.button, &QPushButton::clicked);
        f.button->setFocus();
        f.press(Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(f.focused(), QStringLiteral("button"));
        // An auto-default button presses itself; the navigator must not press it twice.
        f.button->setAutoDefault(true);
        // With auto-default set, QPushButton clicks on Return by itself, so the count may only go
        // from 1 to 2.
        f.press(Qt::Key_Return);
        QCOMPARE(clicked.count(), 2);
        // Space presses it as always.
        f.press(Qt::Key_Space);
        QCOMPARE(clicked.count(), 3);
    }

    void inertBeforeInitAndListsMayKeepTheirArrows()
    {
        Form f;
        QVERIFY(f.show());
        f.entry1->setFocus();
        f.press(Qt::Key_Return);
        QCOMPARE(f.focused(), QStringLiteral("entry1"));
        // The window is already shown and entry1 still has the focus, so the same key that did
        // nothing before must now move on. Passing true leaves Right to the list, while Return
        // still goes from list to check.
        f.nav->init(true);
        QVERIFY(f.nav->isInited());
        f.press(Qt::Key_Return);
        QCOMPARE(f.focused(), QStringLiteral("entry2"));
        f.list->setFocus();
        f.press(Qt::Key_Right);
        QCOMPARE(f.focused(), QStringLiteral("list"));
        f.press(Qt::Key_Return);
        QCOMPARE(f.focused(), QStringLiteral("check"));
    }

    void tabOrderOverride()
    {
        Form f;
        // Makes check the stop after entry1 in place of entry2. It is set before init().
        f.nav->addNextTabStop(f.entry1, f.check);
        f.nav->init();
        QVERIFY(f.show());
        f.entry1->setFocus();
        f.press(Qt::Key_Return);
        QCOMPARE(f.focused(), QStringLiteral("check"));
        // The override also holds backwards: Up from check returns to entry1, although list comes
        // before check in the window.
        f.press(Qt::Key_Up);
        QCOMPARE(f.focused(), QStringLiteral("entry1"));
        f.press(Qt::Key_Tab);
        QCOMPARE(f.focused(), QStringLiteral("check"));
        // Other fields keep the window's own order.
        f.entry2->setFocus();
        f.press(Qt::Key_Down);
        QCOMPARE(f.focused(), QStringLiteral("spin"));
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestEnterKeyNavigator)
#include "tst_enterkeynavigator.moc"
