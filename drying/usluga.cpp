#include "drying/usluga.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <optional>

#include "core/housekeeping/housekeeping.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/types/picture.h"
#include "platform/ui/lookup.h"
#include "platform/ui/query.h"
#include "weighing/jusneto.h"

namespace odv::drying {

using store::Cursor;
using store::Status;
using store::Table;
using store::TableUse;
using namespace odv::ui;

namespace {

// The moisture limit of the kinds whose raw maize is dried in the silo and charged for it.
const Decimal kDriedInSilo = Decimal::fromInt(98);

// The work files of the working folder: the drying service's and the recaps' ("TMP", five digits,
// ".DAT"). A build cleans all of them, so what one killed build left goes at the next build of any.
const QString kWorkFileNames = QStringLiteral("TMP\\d{5}\\.DAT");

} // namespace

QString dryingServiceName(int random)
{
    return QStringLiteral("TMP1") + QString::number(random).rightJustified(4, QLatin1Char('0')) + QStringLiteral(".DAT");
}

QString newDryingServiceName(const QString& folder)
{
    const QDir dir(folder);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString name = dryingServiceName(QRandomGenerator::global()->bounded(1, 10000));
        if (!QFile::exists(dir.filePath(name))) return name;
    }
    return QString();
}

DryingServiceResult buildDryingService(store::Session& session, const QString& path, const std::vector<SUV>& suvQueue,
                                       ui::WorkProgress* progress)
{
    DryingServiceResult result;
    // The table layer's messages (a wrong layout, a file opened read-only, a create that failed)
    // come back in the result: the build may run on a worker, where nothing is shown.
    MessageCapture capture;
    const auto fail = [&](Status status, const QString& file, const QString& driverText, const QString& fallback) {
        result.status = status;
        result.error = failureText(file, capture, driverText, fallback);
        return result;
    };
    Table& obr = session.table(tables().OBR);
    if (path.isEmpty())
        return fail(Status::Error, session.folder(), QString(), QStringLiteral("nema slobodnog imena za radnu tabelu"));
    if (obr.isOpen()) {
        // An instance already holding a table is another build's; this one is not started.
        return fail(Status::Error, path, QString(), QStringLiteral("radna tabela je već otvorena"));
    }
    // The table layer takes a failed create for a fatal error; a table that cannot be made is
    // the window's to report, and the program goes on.
    const QString folderPath = QFileInfo(session.resolve(path)).absolutePath();
    const QFileInfo folder(folderPath);
    if (!folder.isDir()) return fail(Status::Error, folderPath, QString(), QStringLiteral("folder ne postoji"));
    if (!folder.isWritable()) return fail(Status::Error, folderPath, QString(), QStringLiteral("u folder ne može da se piše"));
    // What builds killed before their end left behind (never the tables of a live program).
    store::removeAbandonedWorkFiles(folderPath, kWorkFileNames);
    obr.setFileName(path);
    obr.removeFile();

    Table& odv = session.table(tables().ODV);
    Table& vrs = session.table(tables().VRS);
    TableUse useWork(obr);
    if (!useWork.ok()) return fail(Status::Error, obr.path(), obr.lastError(), QStringLiteral("ne može da se otvori"));
    TableUse useWeighings(odv);
    if (!useWeighings.ok()) return fail(Status::Error, odv.path(), odv.lastError(), QStringLiteral("ne može da se otvori"));
    TableUse useKinds(vrs);
    if (!useKinds.ok()) return fail(Status::Error, vrs.path(), vrs.lastError(), QStringLiteral("ne može da se otvori"));

    const Odvage& w = rec<Odvage>(odv);
    Vrste& kind = rec<Vrste>(vrs);
    OBRSUS& row = rec<OBRSUS>(obr);
    // When another program commits to the weighings while they are read, the rows made so far
    // are dropped and the weighings read again from the start: a weighing moved meanwhile would
    // be counted twice or not at all.
    std::optional<store::Transaction> tx;
    const Status read = store::readOneMoment({&odv}, [&] {
        tx.reset();
        tx.emplace(obr, session.options().openWaitMs);
        if (!tx->started()) {
            fail(Status::Busy, obr.path(), obr.lastError(), QStringLiteral("tabela je zauzeta"));
            return Status::Busy;
        }
        if (progress) {
            progress->total = odv.records();
            progress->done = 0;
        }
        result.rows = 0;
        result.status = Status::Ok;
        result.error.clear();
        Cursor weighings(odv, ODV_ByBroj);
        weighings.setProjection(store::Projection(
            odv.decl(), {"BROJ", "DATUM", "SH_KUL", "VLASNIK", "DOVEZAO", "VLAGA", "JUSNETO", "BROJ_OBR", "SIROVIKUKURUZ"}));
        weighings.setStart();
        for (;;) {
            const Status s = weighings.next();
            if (s != Status::Ok) {
                result.readError = s != Status::NotFound;
                return result.readError ? s : Status::Ok;
            }
            if (progress) ++progress->done;
            vrs.clearBuffer();
            kind.SH_KUL = w.SH_KUL;
            kind.BROJ_OBR = w.BROJ_OBR;
            if (vrs.get(VRS_Po_kulturi) != Status::Ok) continue;
            if (kind.GG_VLAGE != kDriedInSilo) continue;

            obr.clearBuffer();
            row.BROJ = w.BROJ;
            row.DATUM = w.DATUM;
            row.VLASNIK = w.VLASNIK;
            row.DOVEZAO = w.DOVEZAO;
            row.VLAGA = w.VLAGA;
            row.JUSNETO = w.JUSNETO;
            row.SIROVIKUKURUZ = w.SIROVIKUKURUZ;
            const SUV* band = dryingBand(suvQueue, w.VLAGA);
            row.KOEF = band ? band->KOEF : 0;
            row.DUGUJE = dryingAmount(row.SIROVIKUKURUZ, row.KOEF);
            if (obr.add(false) == Status::Ok) {
                ++result.rows;
            } else if (result.status == Status::Ok) {
                result.status = Status::Error;
                result.error = failureText(obr.path(), capture, obr.lastError(), QStringLiteral("red ne može da se upiše"));
            }
        }
    });
    if (read != Status::Ok) {
        if (tx) tx->rollback();
        result.rows = 0;
        if (read == Status::Busy) return result;   // said already
        // A weighing that cannot be read is never the end of the weighings, nor are weighings that
        // changed while they were read: no service of part of them.
        return fail(Status::Error, odv.path(), odv.lastError(), QStringLiteral("čitanje je prekinuto"));
    }
    if (!tx->commit() && result.status == Status::Ok)
        return fail(Status::Error, obr.path(), obr.lastError(), QStringLiteral("upis nije završen"));
    return result;
}

bool removeDryingService(store::Session& session, const QString& path)
{
    if (path.isEmpty()) return false;
    Table& obr = session.table(tables().OBR);
    if (obr.fileName() == path || !obr.isOpen()) {
        while (obr.isOpen()) obr.close();
        obr.setFileName(path);
        return obr.removeFile();
    }
    // The instance holds another table: delete this one's file without touching it.
    return store::removeWorkFile(session.resolve(path));
}

std::vector<Column> dryingServiceColumns(Context& context)
{
    store::Table& obr = context.table(tables().OBR);
    store::Table& kom = context.table(tables().KOM);
    struct Spec {
        const char* header;
        store::Table& table;
        const char* field;
        const char* picture;
        Qt::Alignment alignment;
    };
    const Spec specs[] = {
        {"Broj", obr, "BROJ", "@n05", Qt::AlignRight},
        {"Datum", obr, "DATUM", "@d5", Qt::AlignRight},
        {"SIFRA", obr, "VLASNIK", "@s5", Qt::Alignment()},
        {"NAZIV VLASNIKA", kom, "NAZIV", "@s25", Qt::Alignment()},
        {"Jus Neto", obr, "JUSNETO", "@n-14.2", Qt::AlignRight},
        {"Vlaga", obr, "VLAGA", "@n6.2", Qt::AlignRight},
        {"Sirovi Kukuruz", obr, "SIROVIKUKURUZ", "@n7", Qt::AlignRight},
        {"KOEF", obr, "KOEF", "@n7.4", Qt::AlignRight},
        {"ZA SUSENJE", obr, "DUGUJE", "@n-14.2", Qt::AlignRight},
    };
    std::vector<Column> out;
    for (const Spec& s : specs) {
        Column c;
        c.header = QString::fromLatin1(s.header);
        c.field = FieldRef(s.table, QString::fromLatin1(s.field));
        c.picture = Picture(QString::fromLatin1(s.picture));
        c.alignment = s.alignment;
        out.push_back(std::move(c));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

UslugaSusenja::UslugaSusenja(Context& context) : ListWindow(context, QStringLiteral("UslugaSusenja"), tables().OBR)
{
    setWindowTitle(QStringLiteral("USLUGA SUSENJA KUKURUZA"));
    addSortOrder(QStringLiteral("&1) Broj"), OBR_Po_Broju, Locator::Incremental);
    addSortOrder(QStringLiteral("&2) Sifra vlasnika"), OBR_Po_Vlasniku, Locator::Incremental);
    useTable(tables().KOM);
    for (const Column& c : dryingServiceColumns(context)) addColumn(c.header, c.field, c.picture.text(), c.alignment);
    setSortHeader(true);
    // The rows are computed, never edited; the window is closed from its title bar.
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setButtonVisible(CloseButton, false);
    setButtonVisible(HelpButton, false);
    setTotals(true);

    m_query = addQueryButton(*this, QStringLiteral("UslugaSusenja"));
    m_query->setText(QStringLiteral("UPIT"));
    m_print = addButton(QStringLiteral("ISPIS"), [this] { return print(); });
    addMenuItem(QStringLiteral("&Query"), m_query);
    addMenuItem(QStringLiteral("&Print"), m_print);

    // Under the column it sums.
    m_totalLabel = addColumnTotal(columnOf(QStringLiteral("DUGUJE")), QStringLiteral("UKUPNOSUSENJE"), 14);
    setDesignedSize(700, 360);
}

QCoro::Task<bool> UslugaSusenja::init()
{
    store::Session& session = context().session();
    const QString name = newDryingServiceName(session.folder());
    DryingServiceResult built;
    if (name.isEmpty()) {
        built.status = Status::Error;
        built.error = session.folder();
    } else if (session.table(tables().OBR).isOpen()) {
        built.status = Status::Error;
        built.error = name;
    } else {
        // The context's instance takes the name at once, so kill() removes whatever the build made.
        m_path = name;
        session.table(tables().OBR).setFileName(name);
        // The build reads every weighing: on a worker with connections of its own, while the
        // progress window shows and every other window stays live.
        auto progress = std::make_shared<WorkProgress>();
        ProgressWindow window(context(), QStringLiteral("OBRADA U TOKU..."));
        window.follow(*progress);
        auto build = [folder = session.folder(), dict = session.dictionary(), options = session.options(), name,
                      bands = globals().SuvQueue, progress] {
            store::Session own(folder, dict);
            own.options() = options;
            DryingServiceResult r = buildDryingService(own, name, bands, progress.get());
            own.closeAll();
            return r;
        };
        built = co_await runOnWorker(std::move(build));
        window.close();
        if (isFinished()) co_return false;
    }
    if (built.status != Status::Ok) {
        // Only this window closes; whatever was made of its file goes in kill().
        ErrorManager::instance().message(QStringLiteral("Radna tabela obračuna sušenja ne može da se napravi (%1) !")
                                             .arg(built.error.isEmpty() ? name : built.error));
        co_return false;
    }
    co_return co_await ListWindow::init();
}

void UslugaSusenja::kill()
{
    ListWindow::kill();
    removeDryingService(context().session(), m_path);
}

void UslugaSusenja::prepareRow()
{
    readRelated(context(), tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), rec<OBRSUS>(table()).VLASNIK);
}

void UslugaSusenja::beginTotals()
{
    m_total = Decimal::fromUnits(0, 2);
}

void UslugaSusenja::addToTotals()
{
    m_total += rec<OBRSUS>(table()).DUGUJE;
}

void UslugaSusenja::endTotals()
{
    static const Picture p(QStringLiteral("@n12.2"));
    m_totalLabel->setText(p.format(m_total.rounded(2)).trimmed());
}

QCoro::Task<> UslugaSusenja::print()
{
    // The report reads the list's query from here and blanks it when it starts.
    const Query q = currentQuery(*this);
    globals().UpitFilter2 = q.isEmpty() ? QString() : q.toText(columns());
    const Procedure report = ProcedureRegistry::find(QStringLiteral("IspisSusenja"));
    if (!report) {
        housekeeping::showProcedureNotDefined(QStringLiteral("IspisSusenja"));
        co_return;
    }
    co_await report(context());
}

} // namespace odv::drying
