#include "core/housekeeping/verzija.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "eventports/desktop/sysinfo.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/odbc.h"
#include "platform/types/cp1250.h"

namespace odv::housekeeping {

namespace {

const QString kSection = QStringLiteral("Odvage");
const QString kQuestion = QStringLiteral("Želite li preuzeti poslednju verziju programa ?");

std::function<void()>& programEnd()
{
    static std::function<void()> end;
    return end;
}

QString iniValue(const QString& key)
{
    const IniFile* ini = ui::environment().ini;
    return ini ? ini->value(kSection, key).trimmed() : QString();
}

QString workingFolder()
{
    return ui::environment().folder.isEmpty() ? QDir::currentPath() : ui::environment().folder;
}

std::chrono::milliseconds& checkBound()
{
    static std::chrono::milliseconds bound{30000};
    return bound;
}

// The driver's own login time-out, in whole seconds, no shorter than the trip's bound: left at the
// driver's default (15 s) it would give up on a silent server before the bound the check promises.
int loginTimeoutSeconds()
{
    const auto ms = checkBound().count();
    return int(std::max<std::chrono::milliseconds::rep>(1, (ms + 999) / 1000));
}

// One trip to the server works on a table instance of its own: a trip the check has stopped
// waiting for may still end some time later, and then writes into nothing the windows use.
struct Trip {
    store::Session session{QString()};
    store::Table& table;
    bool reached = false;
    store::Status result = store::Status::NotFound;
    explicit Trip(store::Table& from) : table(session.table(from.declPtr())) { table.restoreBuffer(from.saveBuffer()); }
};

// Told, on the windows' thread, that a worker has ended. It listens before the worker starts, so
// an end that comes at once is never missed.
class WorkerEnd : public QObject {
    Q_OBJECT
public:
    explicit WorkerEnd(QThread* worker) { connect(worker, &QThread::finished, this, &WorkerEnd::ended); }
Q_SIGNALS:
    void ended();
};

// Runs `work` on a thread of its own and resumes when it is done (true) or when `bound` has run
// out (false): a server that takes its time never holds up the windows, and one that accepts the
// connection and never answers does not hold up the check either. A thread given up on ends
// whenever the connection does and frees itself then; its work owns everything it touches.
QCoro::Task<bool> onWorker(std::function<void()> work, std::chrono::milliseconds bound)
{
    QThread* worker = QThread::create(std::move(work));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    WorkerEnd end(worker);
    worker->start();
    const auto ended = co_await qCoro(&end, &WorkerEnd::ended, bound);
    co_return ended.has_value();
}

void endProgram()
{
    if (programEnd()) programEnd()();
    else QCoreApplication::exit(0);
}

} // namespace

QString versionConnection()
{
    const QString configured = iniValue(QStringLiteral("VerzijeOdbc"));
    if (!configured.isEmpty()) return configured;
    // VerzijeOwner: server, database, user and password, joined by commas.
    const QStringList parts = globals().VerzijeOwner.split(QLatin1Char(','));
    return store::sqlServerConnection(parts.value(0), parts.value(1), parts.value(2), parts.value(3));
}

QString updaterCommand()
{
    const QString configured = iniValue(QStringLiteral("UpdaterCommand"));
    return configured.isEmpty() ? QStringLiteral("zedezoz") : configured;
}

bool startUpdater(const QString& command, const QString& folder)
{
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty()) return false;
    QString program = args.takeFirst();
    // A bare name: the working folder first, then the search path.
    if (!program.contains(QLatin1Char('/'))) {
        const QFileInfo here(QDir(folder).filePath(program));
        if (here.isFile() && here.isExecutable()) program = here.absoluteFilePath();
        else program = QStandardPaths::findExecutable(program);
        if (program.isEmpty()) return false;
    }
    return QProcess::startDetached(program, args, folder);
}

void setProgramEnd(std::function<void()> end)
{
    programEnd() = std::move(end);
}

void setCheckBound(std::chrono::milliseconds bound)
{
    checkBound() = bound;
}

// ---- Windows -------------------------------------------------------------------------------

CekajVerziju::CekajVerziju(ui::Context& c) : ProcedureWindow(c, QStringLiteral("CekajVerziju"))
{
    setWindowTitle(QStringLiteral("SAČEKAJ TRENUTAK"));
    setDialog();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Provera poslednje verzije u toku..."), this));
    auto* version = new QLabel(globals().VerzijaPrograma, this);
    version->setObjectName(QStringLiteral("VerzijaPrograma"));
    layout->addWidget(version);
}

PokaziVer::PokaziVer(ui::Context& c) : ProcedureWindow(c, QStringLiteral("PokaziVer"))
{
    setWindowTitle(QStringLiteral("AKTUELNE PROMENE"));
    setDialog();
    auto* layout = new QVBoxLayout(this);
    m_notes = new QTextBrowser(this);
    m_notes->setOpenLinks(false);
    const QString opis = rec<LVER>(c.table(tables().LVE)).OPIS;
    if (Qt::mightBeRichText(opis)) m_notes->setHtml(opis);
    else m_notes->setPlainText(opis);
    layout->addWidget(m_notes, 1);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setToolTip(QStringLiteral("Accept operation"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { finish(ui::RequestCompleted); });
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(480, 360);
}

// ---- The procedure -------------------------------------------------------------------------

QCoro::Task<> ProveriVerziju(ui::Context& ctx)
{
    const Globals& g = globals();
    const QString connection = versionConnection();
    const QString version = cp1250::rtrim(g.VerzijaPrograma);
    const QString code = QString::fromLatin1(kProgramCode);
    store::Table& lver = ctx.table(tables().LVE);
    lver.clearBuffer();
    rec<LVER>(lver).SH_PROG = code;
    rec<LVER>(lver).VERZIJA = version;

    // The wait window shows while the server is asked; the first row at or after this program's
    // version lands in the LVER buffer (a failed read leaves the search values there).
    QPointer<CekajVerziju> wait = new CekajVerziju(ctx);
    QCoro::Task<uint8_t> waiting = ctx.call(wait);
    auto ask = std::make_shared<Trip>(lver);
    // The work is a named value, not a temporary inside the co_await: this compiler mishandles the
    // copies of a capturing lambda made there, and the trip would be freed under the worker.
    std::function<void()> query = [ask, connection, login = loginTimeoutSeconds()] {
        store::OdbcTable remote(ask->table);
        ask->reached = remote.open(connection, login);
        if (ask->reached) ask->result = remote.next(LVE_PO_PROGRAMU);
    };
    const bool answered = co_await onWorker(std::move(query), checkBound());
    // A server that has not answered in time counts as one that cannot be reached.
    const bool reached = answered && ask->reached;
    const store::Status read = reached ? ask->result : store::Status::NotFound;
    if (reached) lver.restoreBuffer(ask->table.saveBuffer());
    // The program closing down ended the wait window: nothing more to do.
    const bool closedMeanwhile = !wait || wait->isFinished();
    if (wait) wait->finish(ui::NoResponse);
    co_await std::move(waiting);
    if (closedMeanwhile) co_return;

    if (!reached) {
        if (co_await ErrorManager::instance().question(QStringLiteral("AŽURIRANJE programa"), kQuestion, true) != Answer::Yes)
            co_return;
    } else {
        const LVER& row = rec<LVER>(lver);
        if (read == store::Status::Ok && row.SH_PROG == code && row.VERZIJA == version) {
            ErrorManager::instance().message(QStringLiteral("Vaš program je ažuran. Koristite poslednju verziju programa."));
            co_return;
        }
        store::Table& lverx = ctx.table(tables().LVEX);
        lverx.clearBuffer();
        LVERX& log = rec<LVERX>(lverx);
        const QString who = cp1250::rtrim(eventports::ds_GetUserName()) + QLatin1Char('-')
                            + cp1250::rtrim(eventports::ds_GetWorkstationName()) + QLatin1Char('-') + cp1250::rtrim(g.NAZIVFIRME);
        log.COMP_NAME = who.left(39);
        log.SH_PROG = code;
        log.STARA = version;
        log.DATUM = today();
        log.VREME = now();
        if (row.SH_PROG == code) co_await ctx.call(new PokaziVer(ctx));
        if (co_await ErrorManager::instance().question(QStringLiteral("Ažuriranje programa"), kQuestion, true) != Answer::Yes)
            co_return;
        // A log that cannot be written (or not in time) does not keep the update back.
        auto logTrip = std::make_shared<Trip>(lverx);
        std::function<void()> logWork = [logTrip, connection, login = loginTimeoutSeconds()] {
            store::OdbcTable remote(logTrip->table);
            if (remote.open(connection, login)) remote.add();
        };
        co_await onWorker(std::move(logWork), checkBound());
    }
    // The updater replaces the program: it ends at once, whether the updater started or not.
    startUpdater(updaterCommand(), workingFolder());
    endProgram();
}

} // namespace odv::housekeeping

#include "verzija.moc"
