#include "core/housekeeping/verzija.h"

#include <QCoreApplication>
#include <QCoroThread>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>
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

// Runs `work` on a thread of its own and resumes when it is done: a connection to the server
// that takes its time never holds up the windows.
QCoro::Task<> onWorker(std::function<void()> work)
{
    std::unique_ptr<QThread> worker(QThread::create(std::move(work)));
    worker->start();
    co_await qCoro(worker.get()).waitForFinished();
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
    bool reached = false;
    store::Status read = store::Status::NotFound;
    co_await onWorker([&] {
        store::OdbcTable remote(lver);
        reached = remote.open(connection);
        if (reached) read = remote.next(LVE_PO_PROGRAMU);
    });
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
        // A log that cannot be written does not keep the update back.
        co_await onWorker([&] {
            store::OdbcTable remote(lverx);
            if (remote.open(connection)) remote.add();
        });
    }
    // The updater replaces the program: it ends at once, whether the updater started or not.
    startUpdater(updaterCommand(), workingFolder());
    endProgram();
}

} // namespace odv::housekeeping
