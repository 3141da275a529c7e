#pragma once
// A Context is what one started procedure and every window it calls share: its table instances
// and record buffers, the window protocol values, the procedure-name stack and the forms' history
// buffers. The frame makes a new one for every procedure it starts; two contexts never see each
// other's buffers. All contexts live on the one GUI thread: a window that calls another awaits it
// (a coroutine), it never runs a nested event loop.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/store/store.h"

class QMdiArea;

namespace odv {
class IniFile;
}

namespace odv::ui {

class ProcedureWindow;

// Window protocol values.
enum Request : uint8_t { NoRequest = 0, InsertRecord = 1, ChangeRecord = 2, DeleteRecord = 3, SelectRecord = 4, ViewRecord = 6 };
enum Response : uint8_t { NoResponse = 0, RequestCompleted = 1, RequestCancelled = 2 };

// What the windows of every context share, set once at start-up.
struct Environment {
    QString folder;                                  // the working folder: every table file lives here
    const store::Dictionary* dictionary = nullptr;
    IniFile* ini = nullptr;                          // "Odvage.INI": window geometry and list formats
    QMdiArea* mdiArea = nullptr;                     // where windows open; none: top-level windows (tests)
    // Prepares a new context's tables (the data dictionary's per-context set-up).
    std::function<void(store::Session&)> prepareTables;
    // Attaches the per-window helpers (focus highlighting, Enter-key navigation) to a window.
    std::function<void(ProcedureWindow&)> attachHelpers;
    // Moves a window onto the visible desktop (the window's own placement event).
    std::function<void(QWidget&)> placeOnDesktop;
    // Shows the help of a window ("&Help"), by its help identifier.
    std::function<void(const QString&)> showHelp;
};
Environment& environment();

class Context : public QObject {
    Q_OBJECT
public:
    explicit Context(QObject* parent = nullptr);
    Context(const QString& folder, const store::Dictionary* dictionary, QObject* parent = nullptr);
    ~Context() override;

    int id() const { return m_id; }
    store::Session& session() { return *m_session; }
    ProcedureStack& procedures() { return m_session->procedures(); }
    store::Table& table(const store::TableDeclPtr& decl) { return m_session->table(decl); }

    // Window protocol, per context.
    uint8_t GlobalRequest = NoRequest;
    uint8_t GlobalResponse = NoResponse;
    int navigationRequest = 0;

    // The history buffer of a form procedure (empty the first time the procedure runs here).
    std::shared_ptr<void>& history(const QString& procedure) { return m_history[procedure]; }

    // Open windows of this context, the one opened last at the back.
    const std::vector<ProcedureWindow*>& windows() const { return m_windows; }
    ProcedureWindow* activeWindow() const { return m_windows.empty() ? nullptr : m_windows.back(); }

    // Calls a window as the procedure protocol does: sets GlobalRequest, runs the window (which
    // takes ownership of nothing: the window deletes itself when it has ended), disables the
    // calling window meanwhile, and returns the window's response (also left in GlobalResponse).
    QCoro::Task<uint8_t> call(ProcedureWindow* window, uint8_t request = NoRequest);

    // The program closes down: every open window of this context closes as cancelled, without asking.
    void closeAllCancelled();

    // Every live context (the frame closes them all).
    static std::vector<Context*> all();

signals:
    void windowsChanged();

private:
    friend class ProcedureWindow;
    void windowOpened(ProcedureWindow* w);
    void windowClosed(ProcedureWindow* w);

    int m_id;
    std::unique_ptr<store::Session> m_session;
    std::map<QString, std::shared_ptr<void>> m_history;
    std::vector<ProcedureWindow*> m_windows;
};

// Procedures the frame starts by name, each in a fresh context.
using Procedure = std::function<QCoro::Task<>(Context&)>;

class ProcedureRegistry {
public:
    static void add(const QString& name, Procedure p);
    // A procedure that is just its window W(Context&), opened with no request.
    template <class W>
    static void addWindow(const QString& name)
    {
        add(name, [](Context& c) -> QCoro::Task<> { co_await c.call(new W(c), NoRequest); });
    }
    static bool contains(const QString& name);
    // The body of a registered procedure, empty when none is registered under `name`. A window
    // that runs it in its own context (as a plain call) keeps the returned copy alive until the
    // body has returned.
    static Procedure find(const QString& name);
    static QStringList names();
    // Starts `name` in a new context, which lives until the procedure has returned. Returns the
    // context, or null when no such procedure is registered.
    static Context* start(const QString& name);
    // Runs a procedure's body in a new context (what start() does with a registered one).
    static Context* start(const QString& name, Procedure p);
};

} // namespace odv::ui
