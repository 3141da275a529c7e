#include "core/startup/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/types/cp1250.h"
#include "platform/ui/context.h"

namespace odv::startup {

namespace {

QString& documentsOverride()
{
    static QString s;
    return s;
}

// A file of the folder whatever the letter case of its name, or `name` in the folder.
QString fileInFolder(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return dir.filePath(name);
}

// What tells one state of a file from the next: a save replaces ZERAR.INI by a rename (a new
// inode), an editor rewrites it in place (a new modification time); "-" while there is none. The
// file's folder comes first, so a stamp of another folder's file is known for one.
QString fileStamp(const QString& path)
{
    const QString file = QFileInfo(path).absolutePath() + QLatin1Char('\n');
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return file + QLatin1Char('-');
    return file + QStringLiteral("%1:%2:%3.%4")
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec));
}

constexpr int kCompanyLineWidth = 30;
const QString kProgramSection = QStringLiteral("Odvage");

} // namespace

std::optional<int> workingYear(const QString& folder)
{
    QString path = QDir::fromNativeSeparators(folder);
    // "C:\DATA" on Linux still has its backslashes as letters of a name.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2) return std::nullopt;
    const QString year = parts.at(parts.size() - 2);
    if (year.size() != 4) return std::nullopt;
    for (const QChar c : year)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int y = year.toInt();
    if (y < 1801) return std::nullopt;
    return y;
}

Period defaultPeriod(std::optional<int> year, const QDate& today)
{
    const int y = year.value_or(today.year());
    Period p;
    p.from = dayNumber(y, 1, 1);
    p.to = today.year() > y ? dayNumber(y, 12, 31) : dayNumber(today);
    return p;
}

QString documentsFolder()
{
    if (!documentsOverride().isEmpty()) return documentsOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDocumentsFolderOverride(const QString& folder)
{
    documentsOverride() = folder;
}

QString programIniPath()
{
    return QDir(documentsFolder()).filePath(QStringLiteral("Kavorin/Dolm/Odvage.INI"));
}

QString zerarIniPath(const QString& workingFolder)
{
    return fileInFolder(workingFolder, QStringLiteral("ZERAR.INI"));
}

void readPrintSettings(const QString& workingFolder, Globals& g)
{
    const QString path = zerarIniPath(workingFolder);
    // Taken before the text: a save that lands in between is read again next time, never missed.
    g.printSettingsStamp = fileStamp(path);
    const IniFile ini(path);
    bool ok = false;
    const int copies = ini.value(QStringLiteral("BrojKopija"), QStringLiteral("BrojKopija")).toInt(&ok);
    // A count of no copies (or fewer) would print nothing at all: the default of three applies.
    g.BrojKopija = (!ok || copies < 1 || copies > 32767) ? int16_t(3) : int16_t(copies);
    g.svedijus = ini.value(QStringLiteral("svedijus"), QStringLiteral("svedijus")).left(2);
}

bool refreshPrintSettings(const QString& workingFolder, Globals& g)
{
    const QString path = zerarIniPath(workingFolder);
    const QString now = fileStamp(path);
    if (now == g.printSettingsStamp) return false;
    const QString file = now.left(now.indexOf(QLatin1Char('\n')) + 1);
    // A file that was read and is gone or empty now is being written anew (an editor or a copy
    // removes or empties it first): the values read from it stay in force until it is back, never
    // the defaults of a missing file for the moment in between. The stamp stays that of the file
    // last read, so the file is read as soon as it holds something again.
    const bool wasRead = g.printSettingsStamp.startsWith(file) && !g.printSettingsStamp.endsWith(QLatin1Char('-'));
    if (wasRead && (now == file + QLatin1Char('-') || QFileInfo(path).size() == 0)) return false;
    if (!g.printSettingsStamp.startsWith(file)) {
        // Never read from this file: the values in force were set otherwise and stay.
        g.printSettingsStamp = now;
        return false;
    }
    readPrintSettings(workingFolder, g);
    return true;
}

void readCompanyLines(const QString& workingFolder, Globals& g)
{
    const IniFile ini(zerarIniPath(workingFolder));
    // Read once at start-up: what cannot be read (a FIFO or device put at its name, which is never
    // waited on) is said here, and the program starts with the defaults.
    if (!ini.errorString().isEmpty())
        ErrorManager::instance().message(QStringLiteral("Podešavanja"),
                                         QStringLiteral("Podešavanja štampe i podaci firme nisu pročitani: %1.").arg(ini.errorString()));
    const QString section = QStringLiteral("Firma");
    g.NAZIVFIRME = ini.value(section, QStringLiteral("NAZIVFIRME")).left(kCompanyLineWidth);
    g.ADRESA = ini.value(section, QStringLiteral("ADRESA")).left(kCompanyLineWidth);
    g.MESTO = ini.value(section, QStringLiteral("MESTO")).left(kCompanyLineWidth);
}

QString scratchFolderFor(const IniFile* programIni, const QString& workingFolder)
{
    const QDir base(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
    if (programIni) {
        const QString configured = programIni->value(kProgramSection, QStringLiteral("ScratchFolder")).trimmed();
        if (!configured.isEmpty()) return QDir::cleanPath(base.absoluteFilePath(QDir::fromNativeSeparators(configured)));
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::cleanPath(base.absoluteFilePath(QDir(cache.isEmpty() ? QDir::tempPath() : cache).filePath(QStringLiteral("Kavorin/TEMP"))));
}

bool makeScratchFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder);
}

void setVersionValues(const IniFile* programIni, Globals& g)
{
    g.VerzijaPrograma = QStringLiteral("1.0.0");
    g.VerzijeServer = programIni ? programIni->value(kProgramSection, QStringLiteral("VerzijeServer")).left(35) : QString();
    g.VerzijeKorisnik = QStringLiteral("vzrnjd");
    g.VerzijeLozinka.clear();
    g.VerzijeBaza = QStringLiteral("VERZIJE");
    const QString owner = cp1250::rtrim(g.VerzijeServer) + QLatin1Char(',') + cp1250::rtrim(g.VerzijeBaza) + QLatin1Char(',')
                          + cp1250::rtrim(g.VerzijeKorisnik) + QLatin1Char(',') + cp1250::rtrim(g.VerzijeLozinka);
    g.VerzijeOwner = cp1250::rtrim(owner);
}

int DozvoliKrajSesije(int)
{
    return 1;
}

void KrajSesije(int) {}

Program::Program(const StartOptions& options)
{
    m_folder = options.workingFolder.isEmpty() ? QDir::currentPath() : QDir(options.workingFolder).absolutePath();

    // The INI is opened on its path even when its folder cannot be made: positions are then not kept.
    const QString iniPath = programIniPath();
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    m_ini = std::make_unique<IniFile>(iniPath);

    ui::Environment& env = ui::environment();
    env.folder = m_folder;
    env.dictionary = &dictionary();
    env.ini = m_ini.get();
    env.prepareTables = [](store::Session& s) { PripremiTabele(s); };

    Globals& g = globals();
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    const std::optional<int> year = workingYear(m_folder);
    g.RadnaGodina = year.value_or(today.year());
    const Period p = defaultPeriod(year, today);
    g.OdDatuma = p.from;
    g.DoDatuma = p.to;
    readCompanyLines(m_folder, g);
    setVersionValues(m_ini.get(), g);
    // Made absolute once, here: every later check and open then means the same folder.
    g.scratchFolder = scratchFolderFor(m_ini.get(), m_folder);
}

Program::~Program()
{
    finish();
    ui::Environment& env = ui::environment();
    if (env.ini == m_ini.get()) env.ini = nullptr;
}

void Program::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_ini->save();
}

} // namespace odv::startup
