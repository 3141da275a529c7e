#pragma once
// The global error manager: the message table of the table layer, placeholders, the
// procedure-name stack of each context, and where messages go (message boxes in the program,
// a recorder in tests).
//
// Notices and fatal messages never wait: the caller goes on (a fatal message ends the program
// once the operator has pressed OK). Questions are awaited as coroutines, so asking never
// nests an event loop.
//
// Threads. Messages are shown only on the GUI thread (the thread of the application object).
// Work on a worker thread (a build) holds a MessageCapture while it runs: every message raised
// on that thread, by the table layer or by the work itself, is collected there instead of being
// shown, a fatal one included (it fails the work, it does not end the program), and the work
// returns the collected text with its result for its window to report. A message raised on a
// worker that holds no capture is passed to the GUI thread and shown there. A question raised on
// a worker is never put to the operator (the worker cannot wait for the answer): it is collected
// or passed on as a message, and answered with the answer that changes nothing (No, Ignore, OK).

#include <functional>
#include <memory>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <deque>
#include <vector>

namespace odv {

// Stop: the platform's stop box, answered Abort (the program ends) or Ignore.
enum class MessageKind { Notice, Question, Fatal, Plain, Stop };
enum class Answer { Ok, Yes, No, Cancel, Abort, Ignore };

struct MessageParams {
    QString file;       // %File
    QString field;      // %Field
    QString message;    // %Message
    QString key;        // %Key
    QString errorText;  // %ErrorText
    QString errorCode;  // %ErrorCode
    QString error;      // %Error
    QString fileErrorCode; // %FileErrorCode
    QString fileError;  // %FileError
};

struct MessageDef {
    int number;
    MessageKind kind;
    const char* title;
    const char* text;
};

// What was shown: the title and the text with its placeholders filled in and '|' turned into new lines.
struct ShownMessage {
    int number = 0;            // 0 for the program's own plain messages
    MessageKind kind = MessageKind::Plain;
    QString title;
    QString text;
    QString procedure;         // the procedure on top of the name stack, if any
    // Questions whose Yes cannot be taken back: the exclamation icon, and No as the default answer.
    bool cautious = false;
};

// The per-context part of the error manager: the stack of procedure names.
class ProcedureStack {
public:
    void push(const QString& name) { m_names.push_back(name); }
    void pop() { if (!m_names.empty()) m_names.pop_back(); }
    QString current() const { return m_names.empty() ? QString() : m_names.back(); }
    int depth() const { return static_cast<int>(m_names.size()); }
private:
    std::vector<QString> m_names;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Notices, fatal and plain messages: shown, not waited for.
    virtual void show(const ShownMessage& m) = 0;
    // Questions: the answer comes when the operator gives it. The kind says which buttons:
    // Question Yes and No, Stop Abort and Ignore, Plain one OK button (a message that is waited for).
    virtual QCoro::Task<Answer> ask(ShownMessage m) = 0;
};

// Records every message; questions take answers queued by the test (default: the configured one).
class RecorderSink : public MessageSink {
public:
    void show(const ShownMessage& m) override { m_shown.push_back(m); }
    QCoro::Task<Answer> ask(ShownMessage m) override;
    void queueAnswer(Answer a) { m_answers.push_back(a); }
    void setDefaultAnswer(Answer a) { m_default = a; }
    const std::vector<ShownMessage>& messages() const { return m_shown; }
    std::vector<int> numbers() const;
    bool has(int number) const;
    const ShownMessage* last() const { return m_shown.empty() ? nullptr : &m_shown.back(); }
    void clear() { m_shown.clear(); m_answers.clear(); }
private:
    std::vector<ShownMessage> m_shown;
    std::deque<Answer> m_answers;
    Answer m_default = Answer::No;
};

class ErrorManager {
public:
    static ErrorManager& instance();

    // True on the thread of the application object (or when there is none: plain tests).
    static bool onGuiThread();

    // The message table of the table layer.
    static const MessageDef* find(int number);
    static const std::vector<MessageDef>& table();
    // Fills %File, %Field, %Message, %Key, %ErrorText, %ErrorCode, %Error, %FileErrorCode,
    // %FileError and turns '|' into new lines.
    static QString expand(const QString& text, const MessageParams& p);
    static ShownMessage compose(int number, const MessageParams& p, const ProcedureStack* stack = nullptr);

    void setSink(std::shared_ptr<MessageSink> sink);
    MessageSink& sink();
    // Called after a fatal message was shown (the program ends there; tests only record).
    void setFatalHandler(std::function<void(const ShownMessage&)> handler);

    // A notice or a fatal message from the table.
    void notify(int number, const MessageParams& p = {}, const ProcedureStack* stack = nullptr);
    // A question from the table.
    QCoro::Task<Answer> ask(int number, MessageParams p = {}, const ProcedureStack* stack = nullptr);
    // The program's own message: a box with one OK button.
    void message(const QString& title, const QString& text);
    void message(const QString& text) { message(QString(), text); }
    // The program's own Yes/No question (cautious: see ShownMessage).
    QCoro::Task<Answer> question(QString title, QString text, bool cautious = false);
    // The program's own message with one OK button, waited for: the caller goes on after OK.
    QCoro::Task<> acknowledge(QString title, QString text);
    // The stop box: title "Stop", buttons Abort and Ignore. Abort ends the program as a fatal
    // message does (the fatal handler is called and counted); any other answer is Ignore.
    QCoro::Task<Answer> stop(QString text);

    // How many fatal messages were shown and stop boxes answered Abort (the program ends after the first).
    int fatalCount() const { return m_fatals; }
    // Shows a composed message on the GUI thread: at once there, else passed to it; a message
    // raised under a capture is collected instead. Also for passing on a message that a
    // capture held back: it goes on as if raised now (a fatal one still ends the program).
    void route(const ShownMessage& m);

private:
    friend class ScopedRecorder;
    ErrorManager();
    void deliver(const ShownMessage& m);
    // A question raised off the GUI thread or under a capture: collected or passed on.
    static bool answeredWithoutAsking(const ShownMessage& m);
    std::shared_ptr<MessageSink> m_sink;
    std::function<void(const ShownMessage&)> m_fatal;
    int m_fatals = 0;
};

// Collects the messages raised on the current thread while it lives (see "Threads" above).
// Captures nest: the innermost one collects. Make it on the thread that does the work.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<ShownMessage>& messages() const { return m_messages; }
    bool empty() const { return m_messages.empty(); }
    // Every collected message's text, one per line: names the file and the cause where the
    // message does ("Error: (disk I/O error) creating C:/.../TMP10001.DAT.").
    QString text() const;
    void add(const ShownMessage& m) { m_messages.push_back(m); }
    // The capture of the current thread, if any.
    static MessageCapture* current();

private:
    std::vector<ShownMessage> m_messages;
    MessageCapture* m_outer = nullptr;
};

// The failure text of work that failed on `file`: the file, then the collected messages, or the
// driver's text when nothing was collected, or `fallback`.
QString failureText(const QString& file, const MessageCapture& capture, const QString& driverText,
                    const QString& fallback = QString());

// Installs a fresh recorder as the sink for the lifetime of the object (tests); the sink that was
// installed before comes back when it ends, so recorders nest.
class ScopedRecorder {
public:
    ScopedRecorder();
    ~ScopedRecorder();
    RecorderSink& operator*() { return *m_rec; }
    RecorderSink* operator->() { return m_rec.get(); }
private:
    std::shared_ptr<RecorderSink> m_rec;
    std::shared_ptr<MessageSink> m_previous;
};

} // namespace odv
