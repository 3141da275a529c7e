/*
 * Keeps the list of live contexts and the table of named procedures, and runs each started
 * procedure as a coroutine in a context of its own. A start creates a Context, which opens a store
 * session on the environment's folder and dictionary, so environment() has to be filled in before
 * the first one. The procedure then calls windows through call(), each suspending its caller until
 * it ends. When the body returns, the context is deleted and its session closed.
 */
#include "platform/ui/context.h"

#include <algorithm>
#include <map>

#include "platform/ui/window.h"

namespace odv::ui {

namespace {
int g_nextId = 1;
std::vector<Context*>& live()
{
    static std::vector<Context*> v;
    return v;
}
std::map<QString, Procedure>& registry()
{
    static std::map<QString, Procedure> r;
    return r;
}

// Taking p by value keeps the callable in the coroutine frame, so a lambda's captures outlive
// every suspension of its body. The context can be deleted during the await, hence the guard.
QCoro::Task<> runProcedure(Context* ctx, Procedure p)
{
    QPointer<Context> guard(ctx);
    co_await p(*ctx);
    if (guard) guard->deleteLater();
}
} // namespace

Environment& environment()
{
    static Environment e;
    return e;
}

Context::Context(QObject* parent) : Context(environment().folder, environment().dictionary, parent) {}

Context::Context(const QString& folder, const store::Dictionary* dictionary, QObject* parent)
    : QObject(parent), m_id(g_nextId++), m_session(std::make_unique<store::Session>(folder, dictionary))
{
    if (environment().prepareTables) environment().prepareTables(*m_session);
    live().push_back(this);
}

Context::~Context()
{
    auto& v = live();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    m_session->closeAll();
}

std::vector<Context*> Context::all()
{
    // Returned as a copy, because closing contexts while walking the list would change the
    // original.
    return live();
}

QCoro::Task<uint8_t> Context::call(ProcedureWindow* window, uint8_t request)
{
    // Read before the await: once the new window registers through windowOpened(), activeWindow()
    // no longer gives the caller. The QPointer turns null if the caller is destroyed meanwhile.
    QPointer<ProcedureWindow> caller = activeWindow();
    GlobalRequest = request;
    // The caller comes back as the operator left it: maximised or not, and the active window.
    const bool callerMaximized = caller && caller->outerWindow()->isMaximized();
    if (caller) caller->setCalling(true);
    window->m_caller = caller;
    const uint8_t r = co_await window->run();
    if (caller) {
        caller->setCalling(false);
        caller->reactivate(callerMaximized);
    }
    co_return r;
}

void Context::closeAllCancelled()
{
    // Innermost first: a form closes before the list that called it.
    while (!m_windows.empty()) {
        // Fetched afresh on each pass, since windowClosed() may have changed the vector.
        ProcedureWindow* w = m_windows.back();
        const size_t before = m_windows.size();
        w->closeCancelled();
        if (m_windows.size() == before) {
            // The window did not leave (it was not running): drop it from the list anyway.
            m_windows.pop_back();
        }
    }
}

void Context::windowOpened(ProcedureWindow* w)
{
    m_windows.push_back(w);
    emit windowsChanged();
}

void Context::windowClosed(ProcedureWindow* w)
{
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
    emit windowsChanged();
}

void ProcedureRegistry::add(const QString& name, Procedure p)
{
    registry()[name] = std::move(p);
}

bool ProcedureRegistry::contains(const QString& name)
{
    return registry().count(name) > 0;
}

Procedure ProcedureRegistry::find(const QString& name)
{
    auto it = registry().find(name);
    return it == registry().end() ? Procedure() : it->second;
}

QStringList ProcedureRegistry::names()
{
    QStringList out;
    for (const auto& [n, p] : registry()) out << n;
    return out;
}

Context* ProcedureRegistry::start(const QString& name)
{
    auto it = registry().find(name);
    if (it == registry().end()) return nullptr;
    return start(name, it->second);
}

Context* ProcedureRegistry::start(const QString&, Procedure p)
{
    auto* ctx = new Context();
    // The task starts at once and carries on after its handle is dropped. Even if the body
    // finishes without suspending, deleteLater() leaves ctx valid for the return.
    runProcedure(ctx, std::move(p));
    return ctx;
}

} // namespace odv::ui
