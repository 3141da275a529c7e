/*
 * Builds messages from a numbered table or from the caller's text and decides where each one goes.
 * A capture on the current thread takes a message first; otherwise it reaches the installed sink,
 * directly on the GUI thread or through that thread's event queue. Questions pass the same check
 * before the sink is awaited, and where nobody can be asked they return a harmless answer at once.
 * The singleton manager holds the sink, the fatal handler and the fatal count, while the innermost
 * capture is tracked per thread.
 */
#include "platform/errors/errors.h"

#include <algorithm>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace odv {

namespace {
// Only the text goes through expand(), so a placeholder or '|' in a title would be shown
// literally. Both strings are read as UTF-8. Numbers must stay unique, as find() returns the first
// match.
const std::vector<MessageDef> kTable = {
    {1, MessageKind::Notice, "Record Retrieval Error",
     "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to previous window."},
    {2, MessageKind::Notice, "Access Denied", "Could not get write access to %File so trying read-only."},
    {4, MessageKind::Notice, "Record Insert Error",
     "An error was experienced during the creation of a record.|File: %File|Error: %ErrorText."},
    // A change that could not be written: said as such, not as the creation of a record.
    {5, MessageKind::Notice, "Record Update Error",
     "An error was experienced during the change of a record.|File: %File|Error: %ErrorText."},
    {11, MessageKind::Question, "Confirm Delete", "Are you sure you want to delete the highlighted record?"},
    {12, MessageKind::Fatal, "File Creation Error", "Error: (%ErrorText) creating %File."},
    {15, MessageKind::Notice, "Duplicate Key Error", "Adding this record creates a duplicate entry for the key: %Message"},
    {18, MessageKind::Notice, "Field contents error", "The value of %Field must be found in the %Message file."},
    {26, MessageKind::Fatal, "Invalid File",
     "%File has an invalid File structure.|Error: %ErrorCode - %Error|FileError: %FileErrorCode - %FileError|"},
    {27, MessageKind::Notice, "Transaction cancelled", "Error: (%ErrorText) attempting to frame the transaction on %File."},
    {29, MessageKind::Fatal, "File Access Error", "File %File could not be opened.  Error: %ErrorText."},
    {32, MessageKind::Fatal, "Key was not built", "Error: (%ErrorText) repairing key for %File."},
    {33, MessageKind::Notice, "Invalid Key", "%File key file is invalid. Key must be rebuilt."},
    {36, MessageKind::Notice, "Referential Integrity Delete Error",
     "This record is referenced from the file %File. This record cannot be deleted while these references exist."},
    {37, MessageKind::Notice, "Referential Integrity Update Error",
     "This record is referenced from the file %File. Linking field(s) have been restricted from change and have been reset to original values."},
    {38, MessageKind::Question, "Auto Increment Error",
     "Attempts to automatically number this record have failed.|File: %File|Key: %Key|Error: %ErrorText.|Try Again?"},
    {39, MessageKind::Question, "Record Delete Error",
     "An error was experienced deleting this record. Do you want to try to delete it again?"},
    {45, MessageKind::Fatal, "File Usage Error", "Attempt to use file (%File) before it was opened"},
    // Values the table layer refuses before anything is written.
    {90, MessageKind::Notice, "Neispravna vrednost", "%Message"},
};

// Innermost live capture of this thread, not owned; the outer ones hang off it through m_outer.
thread_local MessageCapture* t_capture = nullptr;

// Stands in while no sink is installed, so m_sink is never null. Messages vanish, but deliver()
// still counts a fatal one and calls its handler; stop() turns the No into Ignore.
class NullSink : public MessageSink {
public:
    void show(const ShownMessage&) override {}
    QCoro::Task<Answer> ask(ShownMessage) override { co_return Answer::No; }
};
} // namespace

// Never suspends. Queued answers are used up in order, then the default applies: with Yes queued
// and the default No, the first question gets Yes and the second No.
QCoro::Task<Answer> RecorderSink::ask(ShownMessage m)
{
    m_shown.push_back(m);
    Answer a = m_default;
    if (!m_answers.empty()) {
        a = m_answers.front();
        m_answers.pop_front();
    }
    co_return a;
}

// In the order shown, repeats included; questions count too, and messages without a table number
// appear as 0.
std::vector<int> RecorderSink::numbers() const
{
    std::vector<int> out;
    for (const auto& m : m_shown) out.push_back(m.number);
    return out;
}

bool RecorderSink::has(int number) const
{
    return std::any_of(m_shown.begin(), m_shown.end(), [&](const ShownMessage& m) { return m.number == number; });
}

ErrorManager::ErrorManager() : m_sink(std::make_shared<NullSink>()) {}

ErrorManager& ErrorManager::instance()
{
    static ErrorManager m;
    return m;
}

const std::vector<MessageDef>& ErrorManager::table()
{
    return kTable;
}

const MessageDef* ErrorManager::find(int number)
{
    for (const auto& d : kTable)
        if (d.number == number) return &d;
    return nullptr;
}

// One pass from left to right. Inserted values are not scanned again, so a '%' or '|' inside a
// file name or error text stays as it is. With file "A.DAT", "File: %File|Error" becomes "File:
// A.DAT", a new line, then "Error". A '%' that starts no known name is copied unchanged.
QString ErrorManager::expand(const QString& text, const MessageParams& p)
{
    // Longest names first, so %FileError is not taken for %File followed by "Error".
    static const char* const names[] = {"%FileErrorCode", "%FileError", "%ErrorText", "%ErrorCode", "%Message",
                                        "%Error", "%Field", "%File", "%Key"};
    // Paired with names by index: a new placeholder needs an entry at the same position in both
    // arrays, and the loop bound of 9 raised.
    const QString* values[] = {&p.fileErrorCode, &p.fileError, &p.errorText, &p.errorCode, &p.message,
                               &p.error, &p.field, &p.file, &p.key};
    QString out;
    out.reserve(text.size() + 64);
    for (int i = 0; i < text.size();) {
        if (text[i] == QLatin1Char('%')) {
            bool matched = false;
            for (int n = 0; n < 9; ++n) {
                const QLatin1String name(names[n]);
                if (text.mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                    out += *values[n];
                    i += name.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += text[i] == QLatin1Char('|') ? QLatin1Char('\n') : text[i];
        ++i;
    }
    return out;
}

// An unknown number still yields a notice, with the message parameter as its text, or the error
// text when that is empty; neither is expanded.
ShownMessage ErrorManager::compose(int number, const MessageParams& p, const ProcedureStack* stack)
{
    ShownMessage m;
    m.number = number;
    if (const MessageDef* d = find(number)) {
        m.kind = d->kind;
        m.title = QString::fromUtf8(d->title);
        m.text = expand(QString::fromUtf8(d->text), p);
        // MessageCapture::text() strips this exact ending, both leading spaces included, so the
        // two literals must change together.
        if (d->kind == MessageKind::Fatal) m.text += QStringLiteral("  Press OK to end this application");
    } else {
        m.kind = MessageKind::Notice;
        m.title = QStringLiteral("Greška");
        m.text = p.message.isEmpty() ? p.errorText : p.message;
    }
    if (stack) m.procedure = stack->current();
    return m;
}

// Null installs a NullSink, because deliver() and the questions use m_sink unchecked.
void ErrorManager::setSink(std::shared_ptr<MessageSink> sink)
{
    m_sink = sink ? std::move(sink) : std::make_shared<NullSink>();
}

MessageSink& ErrorManager::sink()
{
    return *m_sink;
}

void ErrorManager::setFatalHandler(std::function<void(const ShownMessage&)> handler)
{
    m_fatal = std::move(handler);
}

// Counting a missing application as the GUI thread also keeps route() from queueing onto a null
// object.
bool ErrorManager::onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The sink shows the message before the handler runs, and the count is already raised when the
// handler is called.
void ErrorManager::deliver(const ShownMessage& m)
{
    m_sink->show(m);
    if (m.kind == MessageKind::Fatal) {
        ++m_fatals;
        if (m_fatal) m_fatal(m);
    }
}

// The capture is checked before the thread, so it holds messages back on the GUI thread as well.
// The queued call copies the message, since the caller's reference may be gone by the time it
// runs.
void ErrorManager::route(const ShownMessage& m)
{
    if (MessageCapture* capture = MessageCapture::current()) {
        capture->add(m);
        return;
    }
    if (onGuiThread()) {
        deliver(m);
        return;
    }
    // Widgets, the sink and the fatal handler belong to the GUI thread: the message waits in its
    // event queue and is shown there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [m] { ErrorManager::instance().deliver(m); }, Qt::QueuedConnection);
}

// True means the caller must return its harmless answer without awaiting the sink. A capture keeps
// the original kind.
bool ErrorManager::answeredWithoutAsking(const ShownMessage& m)
{
    if (MessageCapture* capture = MessageCapture::current()) {
        capture->add(m);
        return true;
    }
    if (onGuiThread()) return false;
    ShownMessage shown = m;
    // show() takes no questions, so the message is passed on as a notice.
    shown.kind = MessageKind::Notice;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [shown] { ErrorManager::instance().deliver(shown); }, Qt::QueuedConnection);
    return true;
}

void ErrorManager::notify(int number, const MessageParams& p, const ProcedureStack* stack)
{
    route(compose(number, p, stack));
}

QCoro::Task<Answer> ErrorManager::ask(int number, MessageParams p, const ProcedureStack* stack)
{
    ShownMessage m = compose(number, p, stack);
    // Overrides the table's kind, so a notice entry or an unknown number can be asked too.
    m.kind = MessageKind::Question;
    if (answeredWithoutAsking(m)) co_return Answer::No;
    // This copy keeps the sink alive while the question is open, even if setSink() replaces it
    // meanwhile.
    auto sink = m_sink;
    co_return co_await sink->ask(m);
}

void ErrorManager::message(const QString& title, const QString& text)
{
    ShownMessage m;
    m.kind = MessageKind::Plain;
    m.title = title;
    m.text = text;
    route(m);
}

QCoro::Task<Answer> ErrorManager::question(QString title, QString text, bool cautious)
{
    ShownMessage m;
    m.kind = MessageKind::Question;
    m.title = title;
    m.text = text;
    m.cautious = cautious;
    if (answeredWithoutAsking(m)) co_return Answer::No;
    auto sink = m_sink;
    co_return co_await sink->ask(m);
}

// The Plain kind asks the sink for a single OK button; the answer itself is dropped.
QCoro::Task<> ErrorManager::acknowledge(QString title, QString text)
{
    ShownMessage m;
    m.kind = MessageKind::Plain;
    m.title = title;
    m.text = text;
    if (answeredWithoutAsking(m)) co_return;
    auto sink = m_sink;
    co_await sink->ask(m);
}

QCoro::Task<Answer> ErrorManager::stop(QString text)
{
    ShownMessage m;
    m.kind = MessageKind::Stop;
    m.title = QStringLiteral("Stop");
    m.text = text;
    if (answeredWithoutAsking(m)) co_return Answer::Ignore;
    auto sink = m_sink;
    const Answer a = co_await sink->ask(m);
    // Any answer but Abort, such as the No of a NullSink, counts as Ignore.
    if (a != Answer::Abort) co_return Answer::Ignore;
    // Stop boxes bypass deliver(), so Abort does the fatal counting and handler call here.
    ++m_fatals;
    if (m_fatal) m_fatal(m);
    co_return Answer::Abort;
}

MessageCapture::MessageCapture() : m_outer(t_capture)
{
    t_capture = this;
}

// Captures must end in reverse order on the thread that made them; otherwise current() could
// return one already destroyed.
MessageCapture::~MessageCapture()
{
    t_capture = m_outer;
}

MessageCapture* MessageCapture::current()
{
    return t_capture;
}

// A titled message reads "Access Denied: Could not get write access to A.DAT so trying read-only."
// One whose text has line breaks takes several lines.
QString MessageCapture::text() const
{
    QStringList lines;
    for (const ShownMessage& m : m_messages) {
        QString t = m.text;
        // A fatal message's own ending is about the program, not about the work.
        t.remove(QStringLiteral("  Press OK to end this application"));
        lines << (m.title.isEmpty() ? t : m.title + QStringLiteral(": ") + t);
    }
    return lines.join(QLatin1Char('\n'));
}

// With file "A.DAT", nothing collected and driver text "disk full", the result is "A.DAT: disk
// full". With no cause at all it is the file name alone.
QString failureText(const QString& file, const MessageCapture& capture, const QString& driverText, const QString& fallback)
{
    QString cause = capture.text();
    if (cause.isEmpty()) cause = driverText;
    if (cause.isEmpty()) cause = fallback;
    if (file.isEmpty()) return cause;
    return cause.isEmpty() ? file : file + QStringLiteral(": ") + cause;
}

ScopedRecorder::ScopedRecorder() : m_rec(std::make_shared<RecorderSink>())
{
    ErrorManager& em = ErrorManager::instance();
    // Taken from the private member because sink() gives only a reference, and restoring needs
    // shared ownership. The fatal handler and count are left as they are, so they carry over
    // between recorders.
    m_previous = em.m_sink;
    em.setSink(m_rec);
}

ScopedRecorder::~ScopedRecorder()
{
    ErrorManager::instance().setSink(std::move(m_previous));
}

} // namespace odv
