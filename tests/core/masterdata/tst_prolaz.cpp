// The start password: the hidden list on Shift+Alt+F10 keeps row 1 of Prolaz, the file holds it
// enciphered, and the next start of the frame asks for it and ends the program on a wrong one.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/frame/mainframe.h"
#include "core/housekeeping/housekeeping.h"
#include "core/masterdata/masterdata.h"
#include "core/masterdata/prolaz.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"

using namespace odv;
using namespace odv::ui;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

struct Start {
    bool asked = false;
    bool goesOn = false;
};

// The frame's opening as the program runs it; the login, when it comes, gets `typed` and OK.
Start startFrame(const QString& typed)
{
    frame::Main frame;
    QSignalSpy closed(&frame, &frame::Main::closed);
    auto task = frame.start();
    Start out;
    if (auto* login = frame.findChild<QDialog*>(QStringLiteral("LoginWindow"))) {
        out.asked = true;
        login->findChild<QLineEdit*>(QStringLiteral("Lozinka"))->setText(typed);
        login->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    }
    out.goesOn = QCoro::waitFor(task) && closed.isEmpty();
    // Going on or ending, never both: a frame that does not go on has closed.
    if (!out.goesOn && closed.count() != 1) out.goesOn = true;
    return out;
}

void type(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    e->insert(text);  // as typed (key clicks take Latin-1 only)
}

} // namespace

class TestProlaz : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        housekeeping::registerHousekeepingProcedures();
        registerMasterdataProcedures();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_work = m_dir->filePath(QStringLiteral("Silos/2025/ODV"));
        QVERIFY(QDir().mkpath(m_work));
        startup::setDocumentsFolderOverride(m_dir->filePath(QStringLiteral("docs")));
        m_program = std::make_unique<startup::Program>(startup::StartOptions{m_work, QDate(2025, 3, 15)});
        globals().scratchFolder = m_dir->filePath(QStringLiteral("cache/Kavorin/TEMP"));
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_program.reset();
        m_dir.reset();
    }

    // From an empty table: Shift+Alt+F10 opens the empty list, Insert adds row 1, and the next
    // start asks for exactly that text.
    void aPasswordSetInTheListIsAskedAtTheNextStart()
    {
        ScopedRecorder msgs;
        const QString password = QStringLiteral("Žito#2025");
        {
            frame::Main frame;
            frame.show();
            frame.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&frame));
            QTest::keyClick(&frame, Qt::Key_F10, Qt::ShiftModifier | Qt::AltModifier);
            settle();
            auto* list = frame.findChild<BrowseLozinka*>();
            QVERIFY(list);
            QCOMPARE(list->windowTitle(), QStringLiteral("LOZINKA"));
            QVERIFY(list->isEmpty());
            QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
            settle();
            auto* form = qobject_cast<UpdateLozinka*>(list->context().activeWindow());
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
            type(form->findChild<QLineEdit*>(), password);
            QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
            settle();
            // The list shows the password in clear text.
            QCOMPARE(list->model().rows().size(), size_t(1));
            QCOMPARE(list->model().rows()[0].texts.value(0), password);
            list->closePressed();
            settle();
            frame.close();
        }
        // The file holds it enciphered.
        QFile file(store::Session(m_work).resolve(tables().PRO->fileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(password.toUtf8()));
        QVERIFY(!raw.contains("to#2025"));

        QVERIFY(msgs->messages().empty());
        const Start right = startFrame(password);
        QVERIFY(right.asked);
        QVERIFY(right.goesOn);
        const Start wrong = startFrame(QStringLiteral("žito#2025"));
        QVERIFY(wrong.asked);
        QVERIFY(!wrong.goesOn);
        // A wrong password ends the program without a word.
        QVERIFY(msgs->messages().empty());
    }

    // With row 1 there: a second row is a duplicate; a change takes effect at the next start;
    // deleting the row removes the password.
    void theListKeepsRowOne()
    {
        {
            store::Session s(m_work, &dictionary());
            PripremiTabele(s);
            store::Table& t = s.table(tables().PRO);
            QVERIFY(t.open());
            rec<Prolaz>(t).RBR = 1;
            rec<Prolaz>(t).LOZINKA = QStringLiteral("prva");
            QCOMPARE(t.add(), store::Status::Ok);
            t.close();
        }
        ScopedRecorder msgs;
        Context ctx;
        auto* list = new BrowseLozinka(ctx);
        auto task = ctx.call(list, NoRequest);
        QCOMPARE(list->model().rows().size(), size_t(1));

        QTest::mouseClick(list->button(ListWindow::InsertButton), Qt::LeftButton);
        settle();
        auto* form = qobject_cast<UpdateLozinka*>(ctx.activeWindow());
        QVERIFY(form);
        type(form->findChild<QLineEdit*>(), QStringLiteral("druga"));
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), form);
        QCOMPARE(msgs->last()->title, QStringLiteral("Duplicate Key Error"));
        msgs->queueAnswer(Answer::Yes);
        QTest::mouseClick(form->button(FormWindow::CancelButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        QCOMPARE(list->model().rows().size(), size_t(1));
        QCOMPARE(list->model().rows()[0].texts.value(0), QStringLiteral("prva"));

        // Fifteen characters, stored whole.
        const QString longest = QStringLiteral("abcdefghijklmnž");
        QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
        settle();
        form = qobject_cast<UpdateLozinka*>(ctx.activeWindow());
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        type(form->findChild<QLineEdit*>(), longest + QStringLiteral("xyz"));
        QCOMPARE(form->findChild<QLineEdit*>()->text(), longest);
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
        QCOMPARE(ctx.activeWindow(), list);
        list->closePressed();
        QCoro::waitFor(task);
        QCOMPARE(startFrame(QStringLiteral("prva")).goesOn, false);
        QCOMPARE(startFrame(longest).goesOn, true);
        QCOMPARE(startFrame(longest + QStringLiteral("x")).goesOn, false);
        QCOMPARE(msgs->messages().size(), size_t(2));  // the duplicate and the cancel question

        auto* again = new BrowseLozinka(ctx);
        auto second = ctx.call(again, NoRequest);
        msgs->queueAnswer(Answer::Yes);
        QTest::mouseClick(again->button(ListWindow::DeleteButton), Qt::LeftButton);
        settle();
        QVERIFY(again->isEmpty());
        again->closePressed();
        QCoro::waitFor(second);
        QCOMPARE(msgs->last()->title, QStringLiteral("Confirm Delete"));
        const Start none = startFrame(QString());
        QVERIFY(!none.asked);
        QVERIFY(none.goesOn);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work;
    std::unique_ptr<startup::Program> m_program;
};

QTEST_MAIN(TestProlaz)
#include "tst_prolaz.moc"
