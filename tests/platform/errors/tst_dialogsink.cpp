/*
 * Checks the message boxes a DialogSink puts up, by clicking and typing at them as an operator
 * would. Messages given to show() leave the caller running, while ask() returns a task at once
 * that is ready when the box has been answered. The tests therefore look at the open box first,
 * then press something, and then fetch the answer or count the calls of the fatal action. Two
 * further tests check where a box stands: in front of a main window shown later, and below a
 * window marked to be kept in sight. Boxes are deleted through the event loop, so each test clears
 * them before the next one looks for boxes.
 */
#include "platform/errors/dialogsink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWindow>
#include <QWidget>
#include <QtTest>

using namespace odv;

// Qt Test carries the values of a data column in a QVariant, so these types have to be declared as
// metatypes, and outside any namespace.
Q_DECLARE_METATYPE(odv::MessageKind)
Q_DECLARE_METATYPE(odv::Answer)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Searches all widgets, since a box may have a parent or none. A closed box can still exist until
// its deferred deletion, hence the check for visibility.
QList<QMessageBox*> visibleBoxes()
{
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box;
    return out;
}

// A notice shown through the sink, and its box: null unless exactly one box is shown.
QMessageBox* showNotice(DialogSink& sink, const QString& title, const QString& text)
{
    ShownMessage m;
    m.kind = MessageKind::Notice;
    m.title = title;
    m.text = text;
    sink.show(m);
    const QList<QMessageBox*> boxes = visibleBoxes();
    return boxes.size() == 1 ? boxes.first() : nullptr;
}

// Objects given to deleteLater() wait for a return to the event loop, which a test function does
// not reach before it ends. This carries out their deletion at once.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestDialogSink : public QObject {
    Q_OBJECT
private slots:
    void questionIsAnsweredByItsButtons_data();
    void questionIsAnsweredByItsButtons();
    void messagesDoNotWait_data();
    void messagesDoNotWait();
    void stopAndAcknowledgeWaitForTheirButtons_data();
    void stopAndAcknowledgeWaitForTheirButtons();
    void aMessageBeforeTheMainWindowShowsStandsInFrontOfIt();
    void aMessageLeavesTheWorkInSight_data();
    void aMessageLeavesTheWorkInSight();
};

void TestDialogSink::questionIsAnsweredByItsButtons_data()
{
    QTest::addColumn<int>("press");  // a standard button clicked, else a key: Escape, Enter, D, N
    QTest::addColumn<bool>("cautious");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << false << Answer::Yes;
    QTest::newRow("No") << int(QMessageBox::No) << false << Answer::No;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false << Answer::No;
    QTest::newRow("Enter") << int(Qt::Key_Return) << false << Answer::Yes;
    // For a cautious question the default button is No, so an Enter pressed by habit deletes
    // nothing; the same key gives Yes in the row above.
    QTest::newRow("Enter, cautious") << int(Qt::Key_Return) << true << Answer::No;
    QTest::newRow("Yes, cautious") << int(QMessageBox::Yes) << true << Answer::Yes;
    // The letters of the buttons' labels, not those of the platform's English ones.
    QTest::newRow("D, cautious") << int(Qt::Key_D) << true << Answer::Yes;
    QTest::newRow("N") << int(Qt::Key_N) << false << Answer::No;
    // The No in this row comes from the Escape the test sends after Y, so that the task can end.
    QTest::newRow("Y answers nothing") << int(Qt::Key_Y) << false << Answer::No;
}

void TestDialogSink::questionIsAnsweredByItsButtons()
{
    QFETCH(int, press);
    QFETCH(bool, cautious);
    QFETCH(Answer, answer);

    // The box takes the active window as its parent, which is checked below, so the window must
    // really be active before the question is asked.
    QWidget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    DialogSink sink;
    ShownMessage m;
    m.kind = MessageKind::Question;
    m.title = QStringLiteral("Confirm Delete");
    m.text = QStringLiteral("Are you sure you want to delete the highlighted record?");
    m.cautious = cautious;
    QCoro::Task<Answer> task = sink.ask(m);

    // ask() returned at once with the box open and the answer still to come.
    const QList<QMessageBox*> boxes = visibleBoxes();
    QCOMPARE(boxes.size(), 1);
    QMessageBox* box = boxes.first();
    QCOMPARE(box->parentWidget(), &window);
    // A cautious question differs in its icon as well as in its default button.
    QCOMPARE(box->icon(), cautious ? QMessageBox::Warning : QMessageBox::Question);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // The questions are Serbian, and so are their answers.
    QCOMPARE(box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Da"));
    QCOMPARE(box->button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Ne"));
    QCOMPARE(box->windowTitle(), m.title);
    QCOMPARE(box->text(), m.text);
    QVERIFY(!task.isReady());

    // The column holds either a button or a key. The values used do not overlap: Yes is 0x4000 and
    // No 0x10000, while Escape is 0x01000000 and D is 0x44.
    if (press == QMessageBox::Yes || press == QMessageBox::No) {
        QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
    } else {
        QTest::keyClick(box, Qt::Key(press));
        // A key that answers nothing leaves the question open; Escape then answers No.
        if (press == Qt::Key_Y) {
            QCoreApplication::processEvents();
            QVERIFY(!task.isReady());
            QTest::keyClick(box, Qt::Key_Escape);
        }
    }
    // waitFor() runs the event loop until the task is done, so an answer that never came would
    // hang here.
    QCOMPARE(QCoro::waitFor(task), answer);

    deleteLaterNow();
    // The box was a child of the window, so without its deletion each question would leave one
    // behind for as long as the window lives.
    QVERIFY(!window.findChild<QMessageBox*>());
}

void TestDialogSink::messagesDoNotWait_data()
{
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    // How often the fatal action is expected to run once OK is pressed.
    QTest::addColumn<int>("fatalActions");
    QTest::newRow("notice") << MessageKind::Notice << QMessageBox::Information << 0;
    QTest::newRow("plain") << MessageKind::Plain << QMessageBox::Information << 0;
    QTest::newRow("fatal") << MessageKind::Fatal << QMessageBox::Critical << 1;
}

void TestDialogSink::messagesDoNotWait()
{
    QFETCH(MessageKind, kind);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(int, fatalActions);

    DialogSink sink;
    int ended = 0;
    // Counts the calls instead of ending the program.
    sink.setFatalAction([&] { ++ended; });
    ShownMessage m;
    m.kind = kind;
    m.title = QStringLiteral("Naslov");
    // Tags in the text must appear as they are, which the check for Qt::PlainText below stands
    // for; automatic detection could take them for formatting.
    m.text = QStringLiteral("<b>Tekst</b>\ndrugi red");
    sink.show(m);

    const QList<QMessageBox*> boxes = visibleBoxes();
    QCOMPARE(boxes.size(), 1);
    QMessageBox* box = boxes.first();
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(ended, 0);  // not before OK

    // A QPointer turns null when its object is deleted, so it can be tested after the box has
    // gone.
    QPointer<QMessageBox> guard = box;
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QCOMPARE(ended, fatalActions);
    deleteLaterNow();
    QVERIFY(!guard);
}

void TestDialogSink::stopAndAcknowledgeWaitForTheirButtons_data()
{
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");  // a standard button, or 0 for Escape
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("fatalActions");
    const int stop = int(QMessageBox::Abort | QMessageBox::Ignore);
    QTest::newRow("stop Abort") << MessageKind::Stop << stop << int(QMessageBox::Abort) << Answer::Abort << 1;
    QTest::newRow("stop Ignore") << MessageKind::Stop << stop << int(QMessageBox::Ignore) << Answer::Ignore << 0;
    // Escape counts as Ignore, so closing the box without a choice does not run the fatal action.
    QTest::newRow("stop Escape") << MessageKind::Stop << stop << 0 << Answer::Ignore << 0;
    // A plain message given to ask() is waited for; the same kind given to show() in
    // messagesDoNotWait() is not.
    QTest::newRow("plain OK") << MessageKind::Plain << int(QMessageBox::Ok) << int(QMessageBox::Ok) << Answer::Ok << 0;
}

void TestDialogSink::stopAndAcknowledgeWaitForTheirButtons()
{
    QFETCH(MessageKind, kind);
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(Answer, answer);
    QFETCH(int, fatalActions);

    DialogSink sink;
    int ended = 0;
    sink.setFatalAction([&] { ++ended; });
    ShownMessage m;
    m.kind = kind;
    m.title = QStringLiteral("Stop");
    m.text = QStringLiteral("Error opening Comport: ...");
    QCoro::Task<Answer> task = sink.ask(m);

    const QList<QMessageBox*> boxes = visibleBoxes();
    QCOMPARE(boxes.size(), 1);
    QMessageBox* box = boxes.first();
    QCOMPARE(int(box->standardButtons()), buttons);
    QVERIFY(!task.isReady());
    if (press)
        QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
    else
        QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(QCoro::waitFor(task), answer);
    // The fatal action belongs to Abort alone: one call for that row, none for the others.
    QCOMPARE(ended, fatalActions);
    deleteLaterNow();
}

// A message raised while the program opens, before its main window is shown (a table opened
// read-only at start-up), belongs to that window: shown later, the window never covers it.
void TestDialogSink::aMessageBeforeTheMainWindowShowsStandsInFrontOfIt()
{
    // Exists but is not shown yet, so the sink cannot find it as the active window and still has
    // to make it the parent.
    QMainWindow main;
    DialogSink sink;
    QMessageBox* box = showNotice(sink, QStringLiteral("Access Denied"),
                                  QStringLiteral("Could not get write access to Odvage so trying read-only."));
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(box->isVisible());
    // The transient parent is what tells the window system to keep the box above the main window.
    QCOMPARE(box->windowHandle()->transientParent(), main.windowHandle());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    deleteLaterNow();
}

void TestDialogSink::aMessageLeavesTheWorkInSight_data()
{
    QTest::addColumn<bool>("inside");   // the work's window inside the main window, or its own
    QTest::addColumn<bool>("marked");
    QTest::newRow("a child window of the frame") << true << true;
    QTest::newRow("a window of its own") << false << true;
    QTest::newRow("nothing to keep in sight") << true << false;
}

// A message raised while a progress window shows work going on (keys rebuilt after message 33)
// stands below it, not over the text and thermometer the operator follows.
void TestDialogSink::aMessageLeavesTheWorkInSight()
{
    QFETCH(bool, inside);
    QFETCH(bool, marked);
    QMainWindow main;
    main.setGeometry(20, 20, 700, 500);
    auto* centre = new QWidget;
    main.setCentralWidget(centre);
    QWidget own;
    QWidget* work = inside ? new QWidget(centre) : &own;
    // The row without a mark sets the property to false, so the value has to count and not just
    // its presence.
    work->setProperty(kKeepInSight, marked);
    if (inside) {
        // Lies in the middle of the 700 wide main window, 200 + 300 / 2 = 350, where a centred
        // message would cover it.
        work->setGeometry(200, 150, 300, 100);
    } else {
        own.setWindowFlags(Qt::Window);
        // The same place on the screen as the child window has: 20 + 200 and 20 + 150.
        own.setGeometry(220, 170, 300, 100);
    }
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    if (!inside) {
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        own.activateWindow();
        // Activation takes effect later, through the window system, so the test waits for it
        // before the sink looks for a window.
        QTRY_COMPARE(QApplication::activeWindow(), &own);
    } else {
        main.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &main);
    }
    DialogSink sink;
    QMessageBox* box = showNotice(sink, QStringLiteral("Invalid Key"), QStringLiteral("Odvage key file is invalid. Key must be rebuilt."));
    QVERIFY(box);
    // A child window's position is relative to its parent, so it is turned into screen
    // coordinates, which frameGeometry() of the box uses too.
    const QRect shown(work->mapToGlobal(QPoint(0, 0)), work->size());
    // Without the mark the box must overlap the work. That shows that the mark moves it and not a
    // chance position.
    QCOMPARE(box->frameGeometry().intersects(shown), !marked);
    // bottom() is the last row inside the rectangle: a top of 170 and a height of 100 give 269, so
    // the box may start at 270.
    if (marked) QVERIFY(box->frameGeometry().top() > shown.bottom());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    deleteLaterNow();
}

// Widgets need a QApplication, so this test uses the main function with GUI support, unlike the
// port tests.
QTEST_MAIN(TestDialogSink)
#include "tst_dialogsink.moc"
