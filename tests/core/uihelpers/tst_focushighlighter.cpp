/*
 * Checks how a FocusHighlighter paints the focused control and places its frame and marker, and
 * how the standard helpers reach a procedure window. The tests on a shown Form move the focus and
 * then read palettes, fonts, geometry or a grabbed picture of the marks widget. They look at the
 * control that lost the focus as well as the one that gained it, since the former look has to come
 * back. The procedure-window test works through the shared environment() instead, so it sets that
 * up before opening a window and resets it afterwards.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include "core/uihelpers/enterkeynavigator.h"
#include "core/uihelpers/focushighlighter.h"
#include "core/uihelpers/standardhelpers.h"
#include "platform/ui/window.h"

using namespace odv::uihelpers;

namespace {

// Written out here and not read from standardHighlightSettings(), so a changed default makes the
// tests fail.
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// Holds controls that get the full highlight, controls that get only the marks, and controls that
// get neither. The window and layout must stay declared first, because add() uses both while the
// members below them are initialised.
struct Form {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QToolBar* toolBar = add<QToolBar>("toolBar");
    QLineEdit* entry = add<QLineEdit>("entry");
    QLineEdit* required = add<QLineEdit>("required");
    QSpinBox* spin = add<QSpinBox>("spin");
    QComboBox* combo = add<QComboBox>("combo");
    QComboBox* drop = add<QComboBox>("drop");
    QListWidget* list = add<QListWidget>("list");
    QCheckBox* check = add<QCheckBox>("check");
    QTextEdit* rich = add<QTextEdit>("rich");
    QTabBar* tabs = add<QTabBar>("tabs");
    QPushButton* button = add<QPushButton>("button");
    QLineEdit* hidden = add<QLineEdit>("hidden");
    // Made without a parent and outside add(), because it goes on the tool bar and not into the
    // layout; the constructor names it and hands it over.
    QLineEdit* onToolBar = new QLineEdit;
    FocusHighlighter* hl = new FocusHighlighter(&window);

    Form()
    {
        // Fixed distances, so the geometry checks do not hang on the style's own. The 20 on the
        // left leaves room for the marker, and the gap of 12 keeps the frame of one field off the
        // next.
        layout->setSpacing(12);
        layout->setContentsMargins(20, 12, 12, 12);
        markRequired(required);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        drop->addItems({QStringLiteral("a"), QStringLiteral("b")});
        list->addItems({QStringLiteral("1"), QStringLiteral("2")});
        tabs->addTab(QStringLiteral("One"));
        tabs->addTab(QStringLiteral("Two"));
        // The tab bar really can take the focus, by Tab or by click, so a missing highlight is the
        // highlighter's choice.
        tabs->setFocusPolicy(Qt::StrongFocus);
        onToolBar->setObjectName(QStringLiteral("onToolBar"));
        toolBar->addWidget(onToolBar);
        window.resize(320, 700);
    }
    template <class W>
    W* add(const char* name)
    {
        auto* w = new W(&window);
        w->setObjectName(QString::fromLatin1(name));
        layout->addWidget(w);
        return w;
    }
    bool show()
    {
        window.show();
        // An explicit hide() lasts even if the window is shown again. marksFollowTheControl()
        // needs one control that is not visible.
        hidden->hide();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget* widget(const QString& name) { return window.findChild<QWidget*>(name); }
};

// Accepts either way of painting: the Base colour, or the Window colour for controls that show it
// as their background. The second counts only with autoFillBackground, since without it Qt does
// not fill a child widget with that colour.
bool painted(QWidget* w)
{
    return w->palette().color(QPalette::Base) == kYellow || (w->autoFillBackground() && w->palette().color(QPalette::Window) == kYellow);
}

// The colour the frame shows just left of the control, halfway down, and the marker's place.
QColor frameColour(FocusHighlighter* hl, QWidget* control)
{
    // Null before init(), so the highlighter must be initialised first.
    QWidget* marks = hl->marks();
    const QImage img = marks->grab().toImage();
    // Converts from window to marks coordinates. With the control at (20, 100), 24 high, and the
    // marks at (8, 96), the point is (12, 4) + (-2, 12) = (10, 16). This holds only for controls
    // placed directly in the window, as geometry() is relative to the parent.
    const QPoint p = control->geometry().topLeft() - marks->pos() + QPoint(-2, control->height() / 2);
    return img.pixelColor(p);
}

} // namespace

class TestFocusHighlighter : public QObject {
    Q_OBJECT
private slots:
    void standardSettings()
    {
        // These values carry the other tests: ordinary and required fields share the yellow
        // background, and the red box fill is what sets a required field apart.
        const HighlightSettings s = standardHighlightSettings();
        QCOMPARE(s.backgroundColor, kYellow);
        QCOMPARE(s.backgroundColorRequired, kYellow);
        QCOMPARE(s.boxFillColorRequired, kRed);
        QCOMPARE(s.boxBorderColor, QColor(0, 0, 0));
        QCOMPARE(s.indicatorColor, QColor(128, 128, 128));
        QCOMPARE(s.indicatorCharacter, QStringLiteral("»"));
        QCOMPARE(s.boxSize, 2);
        QCOMPARE(s.indicatorOffset, 8);
    }

    // Tabbing from a field with a look of its own to a required field: the first gets its own
    // look back and loses its marks; the second is painted yellow, bold, framed in red.
    void tabbingToARequiredField()
    {
        Form f;
        // Setting one colour gives the field a palette of its own, which Qt records in
        // WA_SetPalette. The highlighter has to put this palette back, not merely clear its own.
        QPalette own = f.entry->palette();
        own.setColor(QPalette::Text, Qt::blue);
        f.entry->setPalette(own);
        // Both colours are read before init(), while nothing can be painted yet.
        const QColor entryBase = f.entry->palette().color(QPalette::Base);
        const QColor requiredBase = f.required->palette().color(QPalette::Base);
        f.hl->init();
        QVERIFY(f.show());

        f.entry->setFocus();
        QCOMPARE(f.hl->highlighted(), f.entry);
        QCOMPARE(f.entry->palette().color(QPalette::Base), kYellow);
        QVERIFY(f.entry->font().bold());
        QVERIFY(f.hl->marks()->isVisible());
        QVERIFY(f.hl->marks()->geometry().contains(f.entry->geometry()));
        QVERIFY(f.hl->marks()->geometry().left() < f.entry->geometry().left() - 4);  // room for the marker
        QCOMPARE(frameColour(f.hl, f.entry), kYellow);

        QTest::keyClick(f.entry, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.required);
        QCOMPARE(f.entry->palette().color(QPalette::Base), entryBase);
        QCOMPARE(f.entry->palette().color(QPalette::Text), QColor(Qt::blue));
        // Still set, because the palette was the field's own before the highlight. The required
        // field never had one, so for it the same attribute must end up cleared.
        QVERIFY(f.entry->testAttribute(Qt::WA_SetPalette));
        QVERIFY(!f.entry->font().bold());

        QCOMPARE(f.hl->highlighted(), f.required);
        QCOMPARE(f.required->palette().color(QPalette::Base), kYellow);
        QVERIFY(f.required->font().bold());
        QVERIFY(f.hl->marks()->geometry().contains(f.required->geometry()));
        // Shows that the marks moved and did not simply grow to cover both fields.
        QVERIFY(!f.hl->marks()->geometry().contains(f.entry->geometry()));
        QCOMPARE(frameColour(f.hl, f.required), kRed);

        // Leaving for a button: nothing is highlighted, and the required field is as it was:
        // inheriting its palette and font again.
        f.button->setFocus();
        QCOMPARE(f.hl->highlighted(), nullptr);
        QVERIFY(!f.hl->marks()->isVisible());
        QCOMPARE(f.required->palette().color(QPalette::Base), requiredBase);
        // Comparing colours would not be enough: a field left with a copy of the inherited palette
        // looks the same but no longer follows changes made to its parent.
        QVERIFY(!f.required->testAttribute(Qt::WA_SetPalette));
        QVERIFY(!f.required->testAttribute(Qt::WA_SetFont));
        QVERIFY(!f.required->font().bold());
    }

    void whatIsHighlighted_data()
    {
        // The two flags are separate: paints stands for the colour and the bold font, marks for
        // the frame and marker. A list has false and true, a button false and false.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("paints");
        QTest::addColumn<bool>("marks");
        QTest::newRow("entry field") << "entry" << true << true;
        QTest::newRow("spin box") << "spin" << true << true;
        QTest::newRow("combo box") << "combo" << true << true;
        QTest::newRow("check box") << "check" << true << true;
        QTest::newRow("list keeps its colours") << "list" << false << true;
        QTest::newRow("drop-down list keeps its colours") << "drop" << false << true;
        QTest::newRow("rich-text box keeps its colours") << "rich" << false << true;
        QTest::newRow("button") << "button" << false << false;
        QTest::newRow("tab bar") << "tabs" << false << false;
        // A QLineEdit just like entry, so its place on the tool bar is the only reason for the
        // different result.
        QTest::newRow("field on the tool bar") << "onToolBar" << false << false;
    }
    void whatIsHighlighted()
    {
        QFETCH(QString, control);
        QFETCH(bool, paints);
        QFETCH(bool, marks);
        Form f;
        f.hl->init();
        QVERIFY(f.show());
        // Starts every row from a highlighted field, so the test also sees that highlight go when
        // the next control gets none.
        f.required->setFocus();
        QVERIFY(painted(f.required));
        QWidget* w = f.widget(control);
        w->setFocus();
        // An editable combo box may have the focus on a widget inside it, which counts as well.
        QCOMPARE(QApplication::focusWidget() == w || f.combo->isAncestorOf(QApplication::focusWidget()), true);
        QVERIFY(!painted(f.required));
        QCOMPARE(painted(w), paints);
        QCOMPARE(w->font().bold(), paints);
        QCOMPARE(f.hl->highlighted() == w, marks);
        QCOMPARE(f.hl->marks()->isVisible(), marks);
        // The field on the tool bar has geometry relative to the tool bar, but its row has marks
        // false, so it is never compared here.
        if (marks) QVERIFY(f.hl->marks()->geometry().contains(w->geometry()));
    }

    // A combo box is painted, its list keeps its own look; both go back when the focus leaves.
    void comboListKeepsItsLook()
    {
        Form f;
        f.hl->init();
        QVERIFY(f.show());
        f.combo->setFocus();
        QVERIFY(f.combo->font().bold());
        QVERIFY(!f.combo->view()->font().bold());
        QVERIFY(f.combo->view()->palette().color(QPalette::Base) != kYellow);
        f.entry->setFocus();
        QVERIFY(!f.combo->font().bold());
        QVERIFY(!f.combo->view()->font().bold());
        // A plain font is not enough; the view must have none of its own left, or it would stop
        // following later font changes.
        QVERIFY(!f.combo->view()->testAttribute(Qt::WA_SetFont));
    }

    // The frame and marker follow the control when the window is laid out again, and they
    // never show for an invisible control.
    void marksFollowTheControl()
    {
        Form f;
        f.hl->init();
        QVERIFY(f.show());
        f.list->setFocus();
        // The distance from the marks' corner to the list's corner. It has to be the same after
        // the resize, wherever the layout puts the list.
        const QPoint offset = f.list->geometry().topLeft() - f.hl->marks()->geometry().topLeft();
        const QRect before = f.list->geometry();
        f.window.resize(600, 1000);
        QApplication::processEvents();  // the layout runs on a posted request
        // Makes sure the list really moved or changed size; otherwise the comparison of offsets
        // would prove nothing.
        QVERIFY(f.list->geometry() != before);
        QCOMPARE(f.list->geometry().topLeft() - f.hl->marks()->geometry().topLeft(), offset);
        QVERIFY(f.hl->marks()->geometry().contains(f.list->geometry()));
        // Hiding the field moves the focus on, and the marks with it.
        f.list->hide();
        QApplication::processEvents();
        // Qt passes the focus of a hidden widget to the next one in the tab order, and check was
        // created right after list.
        QCOMPARE(f.hl->highlighted(), f.check);
        QVERIFY(f.hl->marks()->geometry().contains(f.check->geometry()));
        QVERIFY(!f.hl->isEligible(f.hidden));
    }

    void inertBeforeInit()
    {
        Form f;
        QVERIFY(f.show());
        f.entry->setFocus();
        QVERIFY(!painted(f.entry));
        QCOMPARE(f.hl->marks(), nullptr);
        // init() picks up the field that has the focus already.
        f.hl->init();
        // No focus change happens between setFocus() and this point, so init() itself has to look
        // at the current focus widget.
        QVERIFY(painted(f.entry));
    }

    // The frame's highlighter leaves the fields of its MDI children to their own highlighters;
    // each window keeps its own highlighted field while the focus is in another.
    void aChildWindowHighlightsItsOwnFields()
    {
        Form f;
        // The area lies inside the form's window, so the child's field is a descendant of both
        // windows and both highlighters could claim it.
        auto* area = new QMdiArea(&f.window);
        f.layout->addWidget(area);
        auto* child = new QWidget;
        auto* field = new QLineEdit(child);
        new QVBoxLayout(child);
        child->layout()->addWidget(field);
        // Wraps the child in a QMdiSubWindow, which gives it a parent and an owner.
        area->addSubWindow(child)->show();
        f.hl->init();
        auto* own = new FocusHighlighter(child);
        own->init();
        QVERIFY(f.show());
        f.entry->setFocus();
        QCOMPARE(f.hl->highlighted(), f.entry);
        field->setFocus();
        QCOMPARE(own->highlighted(), field);
        QCOMPARE(f.hl->highlighted(), f.entry);  // the frame keeps its own
        QVERIFY(painted(field));
        // Moves the focus within the frame only: its highlight goes from entry to spin, while
        // field stays painted although it no longer has the focus.
        f.spin->setFocus();
        QCOMPARE(f.hl->highlighted(), f.spin);
        QVERIFY(!painted(f.entry));
        QCOMPARE(own->highlighted(), field);
        QVERIFY(painted(field));
    }

    void markerIsCutToTwoCharacters()
    {
        Form f;
        HighlightSettings s;
        // Four characters, the last a space, come out as the first two.
        s.indicatorCharacter = QStringLiteral(">>> ");
        f.hl->init(s);
        QCOMPARE(f.hl->settings().indicatorCharacter, QStringLiteral(">>"));
        // Only two characters long, so the cut alone would leave it unchanged; the trailing space
        // has to go too. The second init() also shows that new settings replace the earlier ones.
        s.indicatorCharacter = QStringLiteral("> ");
        f.hl->init(s);
        QCOMPARE(f.hl->settings().indicatorCharacter, QStringLiteral(">"));
    }

    // The hook the window base calls: highlighting on every window, Enter-key navigation on
    // those that use it, with the buttons the window excluded left alone; Enter on a focused
    // button presses it in every window, a button made after the window opened included.
    void standardHelpersOnProcedureWindows_data()
    {
        QTest::addColumn<bool>("navigates");
        QTest::newRow("form") << true;
        QTest::newRow("list") << false;
    }
    void standardHelpersOnProcedureWindows()
    {
        QFETCH(bool, navigates);
        using namespace odv::ui;
        // The smallest procedure window the test can use: a field, then an excluded button, in
        // that tab order. The row decides what usesEnterNavigation() answers.
        class Probe : public ProcedureWindow {
        public:
            Probe(Context& c, bool navigates) : ProcedureWindow(c, QStringLiteral("UpdateProbe")), m_navigates(navigates)
            {
                auto* l = new QVBoxLayout(this);
                entry = new QLineEdit(this);
                ok = new QPushButton(QStringLiteral("&OK"), this);
                l->addWidget(entry);
                l->addWidget(ok);
                excludeFromEnterNavigation(ok);
            }
            bool usesEnterNavigation() const override { return m_navigates; }
            QLineEdit* entry;
            QPushButton* ok;

        private:
            bool m_navigates;
        };
        QTemporaryDir dir;
        // environment() is shared state. A failed check leaves the slot early and skips the reset
        // at the end, so each row starts by clearing it.
        environment() = Environment{};
        environment().folder = dir.path();
        // Must be in place before ctx.call(), because the helpers are looked up on the window
        // right after that call.
        environment().attachHelpers = [](ProcedureWindow& w) { attachStandardHelpers(w); };
        {
            // The inner scope ends the context and the task before the environment is reset and
            // the temporary folder removed.
            Context ctx;
            auto* w = new Probe(ctx, navigates);
            // The task is not awaited yet: the window stays open while the test works on it, until
            // finish() near the end.
            auto task = ctx.call(w);
            QVERIFY(FocusHighlighter::of(w));
            EnterKeyNavigator* nav = EnterKeyNavigator::of(w);
            // Expected in both rows. A window without Enter navigation still needs the navigator,
            // as Enter has to press its buttons.
            QVERIFY(nav);
            QVERIFY(nav->isInited());
            QVERIFY(nav->isExcluded(w->ok));
            QVERIFY(!nav->isExcluded(w->entry));
            QVERIFY(QTest::qWaitForWindowActive(w));

            w->entry->setFocus();
            QTest::keyClick(w->entry, Qt::Key_Return);
            // Return moves on to ok in the form row and stays on entry in the list row. The cast
            // gives both branches a common type.
            QCOMPARE(QApplication::focusWidget(), navigates ? static_cast<QWidget*>(w->ok) : w->entry);

            auto* later = new QPushButton(QStringLiteral("Later"), w);
            w->layout()->addWidget(later);
            // A child added to a window that is already visible stays hidden until shown, and a
            // hidden button cannot take the focus.
            later->show();
            int oks = 0, laters = 0;
            connect(w->ok, &QPushButton::clicked, [&] { ++oks; });
            connect(later, &QPushButton::clicked, [&] { ++laters; });
            // Two keys on each of two buttons make two clicks per button; a key that pressed twice
            // would give more.
            for (QPushButton* b : {w->ok, later}) {
                b->setFocus();
                QTest::keyClick(b, Qt::Key_Return);
                QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
            }
            QCOMPARE(oks, 2);
            QCOMPARE(laters, 2);
            // Not with Ctrl, nor a disabled button.
            QTest::keyClick(later, Qt::Key_Return, Qt::ControlModifier);
            later->setEnabled(false);
            w->ok->setFocus();
            w->ok->setEnabled(false);
            // Sent to the button directly, since disabling it takes the focus away. Both counts
            // staying at 2 covers this press and the Ctrl one.
            QTest::keyClick(w->ok, Qt::Key_Return);
            QCOMPARE(oks, 2);
            QCOMPARE(laters, 2);
            // Ends the call, and waitFor() then runs the event loop until the task is done, before
            // ctx goes out of scope.
            w->finish(RequestCompleted);
            QCoro::waitFor(task);
        }
        environment() = Environment{};
    }
};

QTEST_MAIN(TestFocusHighlighter)
#include "tst_focushighlighter.moc"
