/*
 * Checks the wording, kind and routing of the messages ErrorManager produces. The table-driven
 * tests fill message texts from allParams() and compare the exact result; the others put a sink or
 * recorder behind the one shared ErrorManager and look at what arrives there. As that object
 * outlives each test, a test that sets a fatal handler clears it once done, and fatal counts are
 * compared with a value taken beforehand. Two tests work on a second thread: without a
 * MessageCapture its messages reach the sink later, through the main thread's event loop; with one
 * they stay with the work.
 */
#include "platform/errors/errors.h"

#include <QThread>
#include <QtTest>
#include <QCoro/QCoroTask>

using namespace odv;

// Lets compose_data() keep a MessageKind column, since test data is stored by meta type. The macro
// specialises a Qt template, so it stands outside any namespace and names the type in full.
Q_DECLARE_METATYPE(odv::MessageKind)

namespace {

// The two leading blanks belong to the expected text. In compose_data() the + binds tighter than
// <<, so the suffix joins its text before the row takes it.
const QString kFatalSuffix = QStringLiteral("  Press OK to end this application");

// Every placeholder with a value of its own, so a mix-up shows in the text.
MessageParams allParams()
{
    MessageParams p;
    p.file = QStringLiteral("ODVAGE");
    p.field = QStringLiteral("ODV:Sh_Kul");
    p.message = QStringLiteral("Kulture");
    p.key = QStringLiteral("ODV:ByBroj");
    p.errorText = QStringLiteral("Disk full");
    p.errorCode = QStringLiteral("5");
    p.error = QStringLiteral("Bad");
    p.fileErrorCode = QStringLiteral("6");
    p.fileError = QStringLiteral("Layout");
    return p;
}

// Records the thread each message reaches the sink on.
class ThreadSink : public MessageSink {
public:
    // No lock guards the vectors: show() has to run on the thread that later reads them, which is
    // what the worker test checks.
    void show(const ShownMessage& m) override
    {
        shown.push_back(m);
        threads.push_back(QThread::currentThread());
    }
    // Taken by value, as a coroutine may outlive a reference passed to it. The Yes matters: the
    // worker test expects No, so a question that did get here would be noticed.
    QCoro::Task<Answer> ask(ShownMessage m) override
    {
        asked.push_back(m);
        co_return Answer::Yes;
    }
    std::vector<ShownMessage> shown, asked;
    // Runs parallel to `shown`, one entry for each show(); ask() adds none.
    std::vector<QThread*> threads;
};

// Runs `work` on a thread of its own and waits for it (the test's own plain wait).
void onThread(std::function<void()> work)
{
    std::unique_ptr<QThread> t(QThread::create(std::move(work)));
    t->start();
    // Blocks without running the caller's event loop, so calls the worker queued to this thread
    // are still pending on return. It must come before the unique_ptr deletes the thread, because
    // destroying a running QThread is fatal.
    t->wait();
}

} // namespace

// QtTest runs the private slots in the order declared. A slot with the _data ending fills a table,
// and its namesake then runs once for each row.
class TestErrors : public QObject {
    Q_OBJECT
private slots:
    void expand_data();
    void expand();
    void compose_data();
    void compose();
    void recorderAnswersQueuedAnswersInOrder();
    void fatalMessageCallsTheHandler();
    void recordersNest();
    void stopBoxAbortEndsTheProgramIgnoreGoesOn();
    void workerMessagesReachTheSinkOnTheGuiThread();
    void workUnderACaptureReturnsItsMessages();
};

void TestErrors::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    const QString f = allParams().file;
    // %File is the start of both longer names. Matching it first would give ODVAGEError and
    // ODVAGEErrorCode in place of Layout and 6, so the longest name has to win.
    QTest::newRow("%FileError and %FileErrorCode are not %File")
        << "%File|%FileError|%FileErrorCode" << f << "ODVAGE\nLayout\n6";
    QTest::newRow("%ErrorText and %ErrorCode are not %Error") << "%Error/%ErrorText/%ErrorCode" << f << "Bad/Disk full/5";
    QTest::newRow("%Field, %Message, %Key") << "%Field in %Message by %Key" << f << "ODV:Sh_Kul in Kulture by ODV:ByBroj";
    // A name needs no word end after it: %Files is %File followed by a plain s.
    QTest::newRow("placeholder followed by letters") << "%Files %Keys" << f << "ODVAGEs ODV:ByBrojs";
    QTest::newRow("bars become new lines") << "a|b||" << f << "a\nb\n\n";
    QTest::newRow("unknown placeholder kept") << "100% %Foo %" << f << "100% %Foo %";
    // Inserted values must not be scanned again. The bar in this file name stays a bar, and its
    // %Key does not turn into ODV:ByBroj.
    QTest::newRow("values are taken as they are") << "(%File)" << "C:|%Key%ErrorText" << "(C:|%Key%ErrorText)";
    QTest::newRow("empty value") << "(%File)" << "" << "()";
}

void TestErrors::expand()
{
    QFETCH(QString, text);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    MessageParams p = allParams();
    p.file = file;
    QCOMPARE(ErrorManager::expand(text, p), expected);
}

void TestErrors::compose_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // 1 and 29 keep their two blanks after the first full stop.
    QTest::newRow("1") << 1 << MessageKind::Notice << "Record Retrieval Error"
                       << "Error: (Disk full) attempting to access a record from the ODVAGE file.  Returning to "
                          "previous window.";
    QTest::newRow("29") << 29 << MessageKind::Fatal << "File Access Error"
                        << "File ODVAGE could not be opened.  Error: Disk full." + kFatalSuffix;
    // The line end in the text is not trimmed, so the last line consists of the suffix with its
    // two blanks.
    QTest::newRow("26 ends in a new line before the suffix")
        << 26 << MessageKind::Fatal << "Invalid File"
        << "ODVAGE has an invalid File structure.\nError: 5 - Bad\nFileError: 6 - Layout\n" + kFatalSuffix;
    QTest::newRow("4") << 4 << MessageKind::Notice << "Record Insert Error"
                       << "An error was experienced during the creation of a record.\nFile: ODVAGE\nError: Disk full.";
    QTest::newRow("18") << 18 << MessageKind::Notice << "Field contents error"
                        << "The value of ODV:Sh_Kul must be found in the Kulture file.";
    QTest::newRow("38") << 38 << MessageKind::Question << "Auto Increment Error"
                        << "Attempts to automatically number this record have failed.\nFile: ODVAGE\nKey: "
                           "ODV:ByBroj\nError: Disk full.\nTry Again?";
    QTest::newRow("45") << 45 << MessageKind::Fatal << "File Usage Error"
                        << "Attempt to use file (ODVAGE) before it was opened" + kFatalSuffix;
    // A number without an entry still yields a message: a fixed title, and as text the caller's
    // `message` value, here Kulture.
    QTest::newRow("not in the table") << 999 << MessageKind::Notice << QString::fromUtf8("Greška") << "Kulture";
}

void TestErrors::compose()
{
    QFETCH(int, number);
    QFETCH(MessageKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // Two names are pushed so that the check of m.procedure can tell the top of the stack from the
    // bottom.
    ProcedureStack stack;
    stack.push(QStringLiteral("BrowseOdvage"));
    stack.push(QStringLiteral("UpdateOdvage"));
    const ShownMessage m = ErrorManager::compose(number, allParams(), &stack);
    QCOMPARE(m.number, number);
    QCOMPARE(m.kind, kind);
    QCOMPARE(m.title, title);
    QCOMPARE(m.text, text);
    QCOMPARE(m.procedure, QStringLiteral("UpdateOdvage"));
}

void TestErrors::recorderAnswersQueuedAnswersInOrder()
{
    ErrorManager& em = ErrorManager::instance();
    // Messages go to this recorder until the scope ends; then the former sink is back.
    ScopedRecorder rec;
    rec->queueAnswer(Answer::Yes);
    rec->queueAnswer(Answer::No);
    rec->queueAnswer(Answer::Yes);

    // waitFor() holds this ordinary slot until the coroutine has its answer, so the calls use up
    // the queue strictly one after another.
    QCOMPARE(QCoro::waitFor(em.ask(11)), Answer::Yes);
    QCOMPARE(QCoro::waitFor(em.ask(39)), Answer::No);
    QCOMPARE(QCoro::waitFor(em.question(QStringLiteral("Pitanje"), QStringLiteral("Dalje?"))), Answer::Yes);
    // The queue is empty: the default answer.
    QCOMPARE(QCoro::waitFor(em.ask(38)), Answer::No);
    rec->setDefaultAnswer(Answer::Yes);
    QCOMPARE(QCoro::waitFor(em.ask(38)), Answer::Yes);

    // question() brings its own text instead of a table number and is recorded as 0.
    QCOMPARE(rec->numbers(), (std::vector<int>{11, 39, 0, 38, 38}));
    for (const ShownMessage& m : rec->messages()) QCOMPARE(m.kind, MessageKind::Question);
    QCOMPARE(rec->messages()[2].title, QStringLiteral("Pitanje"));
    QCOMPARE(rec->messages()[2].text, QStringLiteral("Dalje?"));
}

void TestErrors::fatalMessageCallsTheHandler()
{
    ErrorManager& em = ErrorManager::instance();
    ScopedRecorder rec;
    QStringList handled;
    em.setFatalHandler([&](const ShownMessage& m) { handled << m.text; });
    // The count runs on for the whole process, so only the difference from here says anything.
    const int before = em.fatalCount();

    em.notify(2, allParams());
    em.message(QStringLiteral("Obaveštenje"), QStringLiteral("a|b"));
    QVERIFY(handled.isEmpty());
    em.notify(45, allParams());
    // The lambda refers to the local `handled`, so it must not stay in the shared manager after
    // this slot.
    em.setFatalHandler({});

    QCOMPARE(handled, QStringList({"Attempt to use file (ODVAGE) before it was opened" + kFatalSuffix}));
    QCOMPARE(em.fatalCount(), before + 1);
    // 45 is in the list too: a fatal message is shown as well as handed to the handler.
    QCOMPARE(rec->numbers(), (std::vector<int>{2, 0, 45}));
    // The program's own messages are shown as given.
    QCOMPARE(rec->messages()[1].kind, MessageKind::Plain);
    QCOMPARE(rec->messages()[1].text, QStringLiteral("a|b"));
}

void TestErrors::recordersNest()
{
    ErrorManager& em = ErrorManager::instance();
    MessageSink* const original = &em.sink();
    {
        ScopedRecorder outer;
        {
            ScopedRecorder inner;
            em.message(QStringLiteral("inner"));
            QCOMPARE(inner->messages().size(), size_t(1));
        }
        em.message(QStringLiteral("outer"));
        // One message, not two: what the inner recorder took was not passed on to the outer one.
        QCOMPARE(outer->messages().size(), size_t(1));
        QCOMPARE(outer->last()->text, QStringLiteral("outer"));
    }
    QCOMPARE(&em.sink(), original);
}

void TestErrors::stopBoxAbortEndsTheProgramIgnoreGoesOn()
{
    ErrorManager& em = ErrorManager::instance();
    ScopedRecorder rec;
    QStringList handled;
    em.setFatalHandler([&](const ShownMessage& m) { handled << m.text; });
    const int before = em.fatalCount();
    rec->queueAnswer(Answer::Ignore);
    rec->queueAnswer(Answer::No);  // a box closed without a button
    rec->queueAnswer(Answer::Abort);

    QCOMPARE(QCoro::waitFor(em.stop(QStringLiteral("prvi"))), Answer::Ignore);
    // No is not passed through: it comes back as Ignore, and the fatal count stays where it was.
    QCOMPARE(QCoro::waitFor(em.stop(QStringLiteral("drugi"))), Answer::Ignore);
    QCOMPARE(em.fatalCount(), before);
    QCOMPARE(QCoro::waitFor(em.stop(QStringLiteral("treći"))), Answer::Abort);
    em.setFatalHandler({});
    QCOMPARE(em.fatalCount(), before + 1);
    QCOMPARE(handled, QStringList{QStringLiteral("treći")});

    // The message waited for with one OK button.
    QCoro::waitFor(em.acknowledge(QStringLiteral("Naslov"), QStringLiteral("A")));
    // Three stop boxes and the one acknowledged message; the loop below leaves out that last one.
    QCOMPARE(rec->messages().size(), size_t(4));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rec->messages()[size_t(i)].kind, MessageKind::Stop);
        QCOMPARE(rec->messages()[size_t(i)].title, QStringLiteral("Stop"));
    }
    QCOMPARE(rec->last()->kind, MessageKind::Plain);
    QCOMPARE(rec->last()->text, QStringLiteral("A"));
}

void TestErrors::workerMessagesReachTheSinkOnTheGuiThread()
{
    ErrorManager& em = ErrorManager::instance();
    auto sink = std::make_shared<ThreadSink>();
    MessageSink* const original = &em.sink();
    std::shared_ptr<MessageSink> keep;  // the original comes back through a recorder scope
    {
        // Made for its end, not to record: it puts the original sink back even though setSink()
        // installs another one meanwhile.
        ScopedRecorder scope;
        em.setSink(sink);
        int fatalsSeen = 0;
        // On a mismatch QCOMPARE leaves the lambda before the increment, so fatalsSeen counts only
        // calls on the main thread.
        em.setFatalHandler([&](const ShownMessage&) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            ++fatalsSeen;
        });
        // Starts as Yes so that the No below proves the callback ran. The reference stays valid
        // because onThread() waits for the worker.
        Answer answer = Answer::Yes;
        onThread([&] {
            em.notify(2, allParams());
            em.notify(26, allParams());
            em.message(QStringLiteral("Poruka"), QStringLiteral("sa radne niti"));
            // A worker cannot wait for the operator: answered No at once, the text passed on.
            em.question(QStringLiteral("Pitanje"), QStringLiteral("Da?")).then([&](Answer a) { answer = a; });
        });
        QCOMPARE(answer, Answer::No);
        // Nothing was shown on the worker itself.
        QVERIFY(sink->shown.empty());
        QVERIFY(sink->asked.empty());
        QCOMPARE(fatalsSeen, 0);
        // Runs the event loop until the four queued messages have arrived or the time is up. They
        // come in sending order, the question last and through show(), not ask().
        QTRY_COMPARE(sink->shown.size(), size_t(4));
        for (QThread* t : sink->threads) QCOMPARE(t, QCoreApplication::instance()->thread());
        QCOMPARE(sink->shown[0].number, 2);
        QCOMPARE(sink->shown[1].number, 26);
        QCOMPARE(sink->shown[2].text, QStringLiteral("sa radne niti"));
        QCOMPARE(sink->shown[3].text, QStringLiteral("Da?"));
        QCOMPARE(fatalsSeen, 1);  // the fatal message ends the program from the GUI thread
        em.setFatalHandler({});
    }
    QCOMPARE(&em.sink(), original);
}

void TestErrors::workUnderACaptureReturnsItsMessages()
{
    ErrorManager& em = ErrorManager::instance();
    ScopedRecorder rec;
    int fatalsSeen = 0;
    em.setFatalHandler([&](const ShownMessage&) { ++fatalsSeen; });
    const int before = em.fatalCount();
    QString text;
    QString failure;
    Answer answer = Answer::Yes;
    onThread([&] {
        // Created inside the work, so it is in place on the worker before the first message.
        MessageCapture capture;
        MessageParams p;
        p.file = QStringLiteral("/tmp/x/TMP10001.DAT");
        p.errorText = QStringLiteral("disk I/O error");
        em.notify(12, p);
        em.ask(39, p).then([&](Answer a) { answer = a; });
        {
            MessageCapture inner;  // the innermost capture collects
            em.message(QStringLiteral("unutra"));
            QCOMPARE(inner.messages().size(), size_t(1));
        }
        // Messages 12 and 39; the one sent in the inner scope went to `inner` alone.
        QCOMPARE(capture.messages().size(), size_t(2));
        // Copied out here because the capture ends with the lambda.
        text = capture.text();
        failure = failureText(p.file, capture, QString());
    });
    // Would deliver anything queued to this thread in spite of the capture, so that the empty
    // recorder below is real proof.
    QCoreApplication::processEvents();
    QCOMPARE(answer, Answer::No);
    // Collected, not shown, and a fatal message fails the work instead of ending the program.
    QVERIFY(rec->messages().empty());
    QCOMPARE(fatalsSeen, 0);
    QCOMPARE(em.fatalCount(), before);
    em.setFatalHandler({});
    QVERIFY(text.contains(QStringLiteral("Error: (disk I/O error) creating /tmp/x/TMP10001.DAT.")));
    QVERIFY(!text.contains(QStringLiteral("Press OK")));
    // With a message captured, the cause reads as file, message title, then message text, joined
    // by colons.
    QVERIFY(failure.startsWith(QStringLiteral("/tmp/x/TMP10001.DAT: File Creation Error: ")));
    // Without messages the driver's text, then the fallback, names the cause.
    MessageCapture none;
    QCOMPARE(failureText(QStringLiteral("F"), none, QStringLiteral("locked")), QStringLiteral("F: locked"));
    QCOMPARE(failureText(QStringLiteral("F"), none, QString(), QStringLiteral("no room")), QStringLiteral("F: no room"));
}

// Creates a QCoreApplication without a display; its thread is what the tests call the GUI thread.
QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
