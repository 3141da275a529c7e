/*
 * Runs procedure windows through a Context: a call opens the window with a request and yields a
 * task, and finishing or closing the window completes that task with a response. Around each test,
 * the global environment is pointed at a fresh temporary folder and INI file, then reset. A small
 * window class records what its hooks saw, so the tests can compare that with the context's state
 * and with the geometry kept in the INI file.
 */
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ini/inifile.h"
#include "platform/ui/window.h"

using namespace odv;
using namespace odv::ui;

namespace {

class Probe : public ProcedureWindow {
public:
    Probe(Context& c, const QString& name, bool opens = true) : ProcedureWindow(c, name), m_opens(opens)
    {
        // This size differs from the 420 by 310 set in the geometry test, so a reopened window of
        // that size must have been restored, not just constructed.
        resize(300, 200);
    }
    int kills = 0;
    QString nameDuringInit;
    uint8_t requestSeen = 0;

protected:
    // Nothing here suspends, so the recorded values can be checked as soon as call returns.
    // Returning false makes the call end as RequestCancelled without the window opening.
    QCoro::Task<bool> init() override
    {
        nameDuringInit = context().procedures().current();
        requestSeen = request();
        co_return m_opens;
    }
    void kill() override { ++kills; }

private:
    bool m_opens;
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = m_dir->path();
        environment().ini = m_ini.get();
    }
    void cleanup()
    {
        // The environment holds a bare pointer to the INI object, so it is cleared before that
        // object goes; the folder goes last because the INI file's path lies inside it.
        environment() = Environment{};
        m_ini.reset();
        m_dir.reset();
    }

    void requestAndResponseTravelThroughTheContext()
    {
        Context ctx;
        auto* w = new Probe(ctx, QStringLiteral("BrowseProbe"));
        auto task = ctx.call(w, SelectRecord);
        QVERIFY(w->isVisible());
        QCOMPARE(w->requestSeen, uint8_t(SelectRecord));
        QCOMPARE(w->nameDuringInit, QStringLiteral("BrowseProbe"));
        // The request has been handed to the window by now, and the shared field is back to
        // NoRequest while the window is still open.
        QCOMPARE(ctx.GlobalRequest, uint8_t(NoRequest));
        QCOMPARE(ctx.procedures().current(), QStringLiteral("BrowseProbe"));
        QCOMPARE(ctx.activeWindow(), w);
        w->finish(RequestCompleted);
        QCOMPARE(QCoro::waitFor(task), uint8_t(RequestCompleted));
        QCOMPARE(ctx.GlobalResponse, uint8_t(RequestCompleted));
        QCOMPARE(ctx.procedures().depth(), 0);
        QVERIFY(ctx.windows().empty());
    }

    void aWindowWhoseInitFailsNeverOpens()
    {
        Context ctx;
        QPointer<Probe> w = new Probe(ctx, QStringLiteral("UpdateProbe"), false);
        QCOMPARE(QCoro::waitFor(ctx.call(w, DeleteRecord)), uint8_t(RequestCancelled));
        QVERIFY(ctx.windows().empty());
        QCOMPARE(ctx.procedures().depth(), 0);
        // Delivers pending deferred deletions directly, since no event loop is sure to run here;
        // the QPointer then turns null if the window was destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
    }

    void theCallerWaitsDisabledAndOtherContextsStayUsable()
    {
        Context a, b;
        auto* list = new Probe(a, QStringLiteral("BrowseA"));
        auto listTask = a.call(list);
        auto* other = new Probe(b, QStringLiteral("BrowseB"));
        auto otherTask = b.call(other);
        auto* form = new Probe(a, QStringLiteral("UpdateA"));
        auto formTask = a.call(form, ChangeRecord);
        // The form was called on the same context as the list, so the list is disabled until the
        // form finishes; the window in context b is unaffected.
        QVERIFY(!list->isEnabled());
        QVERIFY(form->isEnabled());
        QVERIFY(other->isEnabled());
        form->finish(RequestCancelled);
        QCOMPARE(QCoro::waitFor(formTask), uint8_t(RequestCancelled));
        QVERIFY(list->isEnabled());
        // Closing down closes what is left, as cancelled.
        a.closeAllCancelled();
        b.closeAllCancelled();
        QCOMPARE(QCoro::waitFor(listTask), uint8_t(RequestCancelled));
        QCOMPARE(QCoro::waitFor(otherTask), uint8_t(RequestCancelled));
    }

    void theCloseBoxCancels()
    {
        Context ctx;
        auto* w = new Probe(ctx, QStringLiteral("BrowseProbe"));
        auto task = ctx.call(w);
        w->close();
        QCOMPARE(QCoro::waitFor(task), uint8_t(RequestCancelled));
        QCOMPARE(w->kills, 1);
    }

    void geometryIsKeptUnderTheProcedureName()
    {
        {
            Context ctx;
            auto* w = new Probe(ctx, QStringLiteral("BrowseKulture"));
            auto task = ctx.call(w);
            w->setGeometry(40, 50, 420, 310);
            w->finish(RequestCompleted);
            QCoro::waitFor(task);
        }
        QCOMPARE(m_ini->value(QStringLiteral("BrowseKulture"), QStringLiteral("XPos")), QStringLiteral("40"));
        // Section and key are spelled in another case than the stored ones, so this lookup passes
        // only if names match regardless of case.
        QCOMPARE(m_ini->value(QStringLiteral("browsekulture"), QStringLiteral("height")), QStringLiteral("310"));
        QCOMPARE(m_ini->value(QStringLiteral("BrowseKulture"), QStringLiteral("Maximize")), QStringLiteral("No"));
        Context ctx;
        auto* w = new Probe(ctx, QStringLiteral("BrowseKulture"));
        auto task = ctx.call(w);
        QCOMPARE(w->geometry().size(), QSize(420, 310));
        w->finish(RequestCompleted);
        QCoro::waitFor(task);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
