// The weighing form through what an operator does: the first and the second weighing with the
// live reading, the net reduced to standard quality as stored, the codes checked through their
// lookups, the rules of taking a weight, deleting with the archive copy, view mode, and the
// standard-quality switch, refused input and a delete the file refuses. The scale is a scripted
// byte source, or a pseudo-terminal where the line itself matters (a shared port, a silent line).

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/masterdata/kulture.h"
#include "core/masterdata/nalozi.h"
#include "platform/ui/listwindow.h"
#include "core/masterdata/vrste.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/uihelpers/standardhelpers.h"
#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/types/datetime.h"
#include "platform/ui/context.h"
#include "platform/ui/lookup.h"
#include "stock/cards/turnoverbook.h"
#include "weighing/forms/updateodvage.h"
#include "weighing/scale/tvage.h"
#include "weighing/scale/scalereader.h"

#include "../scale/scriptedsource.h"
#include "tests/fixtures/readrows.h"
#include "tests/fixtures/scalesim.h"

using namespace odv;
using namespace odv::ui;
using odv::weighing::UpdateOdvage;
using odv::weighing::TipoviVaga;
using odv::weighing::UpdateTVAGE;

namespace {

Decimal dec(const char* text)
{
    return Decimal::parse(QString::fromLatin1(text)).value();
}

void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

void resetGlobals()
{
    static_cast<ScaleSettings&>(globals()) = ScaleSettings{};
    globals().svedijus.clear();
    globals().SuvQueue.clear();
}

// A working folder with crop PSE (base moisture 14, impurities 2, broken 4, defects 6), its kind 0
// (nothing counts) and kind 1 (moisture with limit 13, impurities, broken and defects), partners
// K1 and K2, location L1 and order 1.
struct Silo {
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;

    Silo()
    {
        resetGlobals();
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = dir.path();
        environment().dictionary = &dictionary();
        environment().ini = ini.get();
        environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };

        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& kul = s.table(tables().KUL);
        kul.open();
        Kulture& k = rec<Kulture>(kul);
        k.SH_KUL = QStringLiteral("PSE");
        k.NAZIV = QStringLiteral("Pšenica");
        k.VLAGA = dec("14");
        k.PRIMESE = dec("2");
        k.LOM = dec("4");
        k.DEFEKT = dec("6");
        k.HEKTOLITAR = dec("76");
        QCOMPARE(kul.add(), store::Status::Ok);
        addDefaultKind(s, QStringLiteral("PSE"));
        store::Table& vrs = s.table(tables().VRS);
        vrs.open();
        vrs.clearBuffer();
        Vrste& v = rec<Vrste>(vrs);
        v.SH_KUL = QStringLiteral("PSE");
        v.BROJ_OBR = 1;
        v.NAZIV = QStringLiteral("Standard");
        v.OBR_VLAGE = v.OBR_PRIMESE = v.OBR_LOM = v.OBR_DEFEKT = QStringLiteral("Da");
        v.OBR_HEKTO = v.OBR_GSM = v.OBR_MANIP = QStringLiteral("Ne");
        v.GG_VLAGE = dec("13");
        QCOMPARE(vrs.add(), store::Status::Ok);
        store::Table& kom = s.table(tables().KOM);
        kom.open();
        for (const char* code : {"K1", "K2"}) {
            kom.clearBuffer();
            rec<Komit>(kom).SH_KOM = QString::fromLatin1(code);
            rec<Komit>(kom).NAZIV = QStringLiteral("Partner ") + QString::fromLatin1(code);
            QCOMPARE(kom.add(), store::Status::Ok);
        }
        store::Table& lok = s.table(tables().LOK);
        lok.open();
        rec<Lokacija>(lok).SH_LOK = QStringLiteral("L1");
        rec<Lokacija>(lok).NAZIVLOK = QStringLiteral("Silos 1");
        QCOMPARE(lok.add(), store::Status::Ok);
        store::Table& nal = s.table(tables().NAL);
        nal.open();
        rec<Nalozi>(nal).NALOG = QStringLiteral("1");
        rec<Nalozi>(nal).OPIS = QStringLiteral("Otkup");
        QCOMPARE(nal.add(), store::Status::Ok);
        s.closeAll();
    }
    ~Silo()
    {
        environment() = Environment{};
        resetGlobals();
    }

    static void activeScale(const QString& type = QStringLiteral("BM100"))
    {
        ScaleSettings& g = globals();
        g.KantarAktivan = 1;
        g.KantarTip = type;
        g.KantarStartSimbol = QStringLiteral("=");
        g.KantarDuzinaSekvence = 7;
        g.KantarOdPozicije = 0;
        g.KantarDoPozicije = 0;
        g.KantarHash = type.contains(QLatin1Char('#')) ? 1 : 0;
    }

    // Raw maize KUK (base moisture 14) with the three drying kinds: 97 the drying service, 98 the
    // drying coefficient, 99 the moisture shrink alone.
    void rawMaize()
    {
        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& kul = s.table(tables().KUL);
        kul.open();
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = QStringLiteral("KUK");
        rec<Kulture>(kul).NAZIV = QStringLiteral("Kukuruz");
        rec<Kulture>(kul).VLAGA = dec("14");
        QCOMPARE(kul.add(), store::Status::Ok);
        store::Table& vrs = s.table(tables().VRS);
        vrs.open();
        for (int code : {97, 98, 99}) {
            vrs.clearBuffer();
            Vrste& v = rec<Vrste>(vrs);
            v.SH_KUL = QStringLiteral("KUK");
            v.BROJ_OBR = int16_t(code);
            v.NAZIV = QStringLiteral("Sirovi kukuruz %1").arg(code);
            v.OBR_VLAGE = QStringLiteral("Da");
            v.OBR_PRIMESE = v.OBR_LOM = v.OBR_DEFEKT = v.OBR_HEKTO = v.OBR_GSM = v.OBR_MANIP = QStringLiteral("Ne");
            v.GG_VLAGE = Decimal::fromInt(code);
            QCOMPARE(vrs.add(), store::Status::Ok);
        }
        s.closeAll();
    }

    // A complete weighing of the folder's codes, added directly: numbered next, or numbered
    // `number` (one imported, or late in a busy year).
    int weighing(const char* dp, const char* gross, const char* tare, const char* crop = "PSE", int16_t kind = 1,
                 int32_t number = 0)
    {
        store::Session s(dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& t = s.table(tables().ODV);
        t.open();
        t.clearBuffer();
        Odvage& o = rec<Odvage>(t);
        o.DATUM = dayNumber(QDate(2025, 3, 10));
        o.NALOG = QStringLiteral("1");
        o.SH_KUL = QString::fromLatin1(crop);
        o.BROJ_OBR = kind;
        o.DP = QString::fromLatin1(dp);
        o.SH_LOK = QStringLiteral("L1");
        o.VLASNIK = QStringLiteral("K1");
        o.DOVEZAO = QStringLiteral("K2");
        o.OPIS = QStringLiteral("otpremnica 7");
        o.BRUTO = dec(gross);
        o.TARA = dec(tare);
        o.NETO = o.BRUTO - o.TARA;
        o.BROJ = number;
        if ((number ? t.add() : t.addNumbered()) != store::Status::Ok) qFatal("weighing refused");
        return o.BROJ;
    }

    std::vector<Odvage> weighings() { return test::readRows<Odvage>(dir.path(), tables().ODV, ODV_ByBroj); }

    // The turnover book of today, wheat at 21.80 a kilogram: its lines as "<line number>:<weighing
    // number>:<debit>:<credit>".
    QStringList bookOfToday()
    {
        store::Session s(dir.path(), &dictionary());
        store::Table& kul = s.table(tables().KUL);
        if (!kul.open()) return {QStringLiteral("no crops")};
        rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
        if (kul.get(KUL_BySh_Kul) != store::Status::Ok) return {QStringLiteral("no wheat")};
        rec<Kulture>(kul).CENA = 21.8;
        if (kul.put() != store::Status::Ok) return {QStringLiteral("price not set")};
        QDir(dir.path()).mkpath(QStringLiteral("TEMP"));
        const QString book = QDir(dir.filePath(QStringLiteral("TEMP"))).filePath(QStringLiteral("book"));
        const DayNumber day = dayNumber(QDate::currentDate());
        const stock::TurnoverBookResult r = stock::buildTurnoverBook(s, book, day, day);
        if (r.status != store::Status::Ok) return {r.error};
        QStringList out;
        store::Table& tkn = s.table(tables().TKN);
        if (tkn.open()) {
            store::Cursor c(tkn, TKN_Po_RB);
            c.setStart();
            while (c.next() == store::Status::Ok) {
                const TKnjiga& l = rec<TKnjiga>(tkn);
                out << QStringLiteral("%1:%2:%3:%4").arg(l.RB).arg(l.OPIS.left(5)).arg(l.ZADUZENJE, 0, 'f', 2).arg(l.RAZDUZENJE, 0, 'f', 2);
            }
        }
        stock::removeTurnoverBook(s, book);
        return out;
    }
    std::vector<OBRISANI> archive() { return test::readRows<OBRISANI>(dir.path(), tables().OBRO, OBRO_ByRECID); }
};

// The form called on a context of its own, as a weighing list calls it: for a change, delete or
// view with the weighing `broj` read into the context's Odvage buffer first.
struct FormRun {
    Context ctx;
    ScriptedSource source;
    QPointer<UpdateOdvage> form;
    std::optional<QCoro::Task<uint8_t>> task;
    bool tableOpen = false;

    explicit FormRun(uint8_t request, int broj = 0, bool withSource = true, const std::function<void(Context&)>& before = {})
    {
        if (before) before(ctx);
        if (broj) {
            store::Table& t = ctx.table(tables().ODV);
            tableOpen = t.open();
            rec<Odvage>(t).BROJ = broj;
            if (t.get(ODV_ByBroj) != store::Status::Ok) qFatal("no weighing %d", broj);
        }
        form = new UpdateOdvage(ctx, withSource ? &source : nullptr);
        task.emplace(ctx.call(form, request));
        // Keys reach the form's shortcuts (F5, Ctrl+O) only in the active window.
        if (form && form->isVisible()) {
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form)) qWarning("the form did not become active");
        }
    }
    ~FormRun()
    {
        if (form && !form->isFinished()) form->closeCancelled();
        result();
        if (tableOpen) ctx.table(tables().ODV).close();
    }
    uint8_t result() { return QCoro::waitFor(*task); }
    bool ended() const { return !form || form->isFinished(); }

    QLineEdit* entry(const QString& field) { return qobject_cast<QLineEdit*>(form->binding(field).widget()); }
    // Types a value and leaves the field.
    void type(const QString& field, const QString& text)
    {
        entry(field)->setText(text);
        form->acceptBinding(form->binding(field));
        settle();
    }
    void fillCodes(const QString& kind = QStringLiteral("1"))
    {
        type(QStringLiteral("NALOG"), QStringLiteral("1"));
        type(QStringLiteral("SH_KUL"), QStringLiteral("PSE"));
        type(QStringLiteral("SH_LOK"), QStringLiteral("L1"));
        type(QStringLiteral("VLASNIK"), QStringLiteral("K1"));
        type(QStringLiteral("DOVEZAO"), QStringLiteral("K2"));
        if (!kind.isEmpty()) type(QStringLiteral("BROJ_OBR"), kind);
    }
    void direction(bool outbound)
    {
        QTest::mouseClick(qobject_cast<QRadioButton*>(form->binding(QStringLiteral("DP")).inputs()[outbound ? 1 : 0]),
                          Qt::LeftButton);
        settle();
    }
    // The indicator sends one frame and the form's timer ticks.
    void scaleShows(quint32 kg)
    {
        source.chunks << "=" + QByteArray::number(kg).rightJustified(7, '0');
        form->readScale();
    }
    void ok()
    {
        QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
        settle();
    }
    // Types into a field with the keyboard, as the operator does (the field's tab shown first).
    void keys(const QString& field, const QString& text)
    {
        form->focusBinding(form->binding(field));
        QLineEdit* e = entry(field);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        // One key a character as a keyboard sends it (a character beyond 16 bits in one event; a
        // combining accent its own key, as a dead key gives it).
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString key = text.mid(i, n);
            if (key[0].unicode() < 0x80) QTest::keyClick(e, key[0].toLatin1());
            else QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, key, Qt::NoModifier);
            i += n - 1;
        }
    }
    void leaveWith(const QString& field, Qt::Key key)
    {
        QTest::keyClick(entry(field), key);
        settle();
    }
    Odvage& record() { return rec<Odvage>(ctx.table(tables().ODV)); }
};

QStringList texts(ScopedRecorder& msgs)
{
    QStringList out;
    for (const ShownMessage& m : msgs->messages()) out << m.text;
    return out;
}

// A statement run on a table file from outside the program (another tool, a failing disk).
void sql(const QString& file, const char* statement)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, statement, nullptr, nullptr, &err);
    QVERIFY2(rc == SQLITE_OK, err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// The other workstation: a program of its own on the same folder (odvage_workstation.cpp).
QString workstation()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/odv_odvage_workstation");
}

// Another workstation changes one field of a weighing and saves it; empty when it did, else what
// it said.
QByteArray changedElsewhere(const QString& folder, int broj, const QString& field, const QString& value)
{
    QProcess office;
    office.start(workstation(), {QStringLiteral("change"), folder, QString::number(broj), field, value});
    if (!office.waitForFinished(120000)) return "the other workstation did not end";
    return office.exitCode() == 0 ? QByteArray() : office.readAllStandardError() + " (it failed)";
}

// The other workstation logged in as a user of its own (nobody, umask 022), as each workstation of
// a site is; `home` is a folder that user may write.
void asAnotherUser(QProcess& office, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    office.setProcessEnvironment(env);
    office.setChildProcessModifier([] {
        ::umask(022);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
    });
}

// The working folder as a site shares it between its workstations' users: the folder and its
// table files are everyone's to write.
void shareWithEveryone(const QString& folder)
{
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        ::chmod(QFile::encodeName(f.filePath()).constData(), 0666);
}

} // namespace

// While set, opening a file of this name fails as a disk or share failing for a moment would: this
// workstation alone cannot claim the record.
// (Other threads open files meanwhile: the name is written before the switch is set.)
static char g_failingOpen[32];
static std::atomic<bool> g_failing{false};
extern "C" int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if (g_failing.load() && std::strcmp(g_failingOpen, path) == 0) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_openat, dir, path, flags, mode));
}

namespace {

// Another workstation, logged in as another user, deletes a weighing: empty when it did, else
// what it said.
QString workstationForOthers();

QByteArray deletedByAnotherUser(const QString& folder, int broj, const QString& home)
{
    QProcess office;
    asAnotherUser(office, home);
    office.start(workstationForOthers(), {QStringLiteral("delete"), folder, QString::number(broj)});
    if (!office.waitForFinished(120000)) return "the other workstation did not end";
    if (office.exitCode() == 0) return {};
    return office.readAllStandardError() + " (exit " + QByteArray::number(office.exitCode()) + ")";
}

// Whether a user of no group of the path's owners may reach the path: every folder above it open
// to others (a build or temporary folder below a private home is not).
bool reachableByOthers(const QString& path)
{
    for (QString p = QFileInfo(path).absoluteFilePath(); !p.isEmpty() && p != QLatin1String("/"); p = QFileInfo(p).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
}

// The workstation as another user may start it: where the build lies in a folder that user
// cannot reach (a clone in a private temporary folder), a copy in a folder every user may reach.
// Empty when neither can be had.
QString workstationForOthers()
{
    if (reachableByOthers(workstation())) return workstation();
    static QTemporaryDir copy;   // for the whole test run
    const QString path = copy.filePath(QStringLiteral("odv_odvage_workstation"));
    if (copy.isValid() && !QFileInfo::exists(path)) {
        ::chmod(QFile::encodeName(copy.path()).constData(), 0755);
        if (!QFile::copy(workstation(), path)) return {};
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    return QFileInfo::exists(path) && reachableByOthers(path) ? path : QString();
}

struct Umask {
    mode_t old;
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
};

// A pseudo-terminal as the indicator's line: COM7 of the active scale is its far end.
struct PtyScale {
    int master = -1;
    PtyScale()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) qFatal("no pseudo-terminal");
        auto map = std::make_shared<ports::TableDeviceMap>();
        map->set(QStringLiteral("COM7"), QString::fromLocal8Bit(ptsname(master)));
        ports::setDeviceMap(map);
        globals().KantarComPort = QStringLiteral("COM7");
        globals().KantarBaudRate = 9600;
    }
    ~PtyScale()
    {
        ports::setDeviceMap(nullptr);
        ::close(master);
    }
    void send(quint32 kg, int frames = 3)
    {
        QByteArray bytes;
        for (int i = 0; i < frames; ++i) bytes += "=" + QByteArray::number(kg).rightJustified(7, '0');
        if (::write(master, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size())) qWarning("short write");
    }
};

// The indicator simulator on a pseudo-terminal as COM7 of the active scale, sending signed frames
// ("=+012380kg", "=-000340kg"), 20 a second, of the weight it is told to hold.
struct SimulatedScale {
    test::ScaleSimulator sim{SCALE_SIM_PATH, {QStringLiteral("--shape"), QStringLiteral("sign"), QStringLiteral("--trailer"),
                                              QStringLiteral("none"), QStringLiteral("--rate"), QStringLiteral("20")}};
    SimulatedScale()
    {
        auto map = std::make_shared<ports::TableDeviceMap>();
        map->set(QStringLiteral("COM7"), sim.slave());
        ports::setDeviceMap(map);
        ScaleSettings& g = globals();
        g.KantarComPort = QStringLiteral("COM7");
        g.KantarBaudRate = 9600;
        g.KantarDuzinaSekvence = 9;
        g.KantarOdPozicije = 1;
        g.KantarDoPozicije = 7;
    }
    ~SimulatedScale() { ports::setDeviceMap(nullptr); }
    void holds(long kg) { QCOMPARE(sim.command(QStringLiteral("weight %1").arg(kg)), QStringLiteral("ok weight %1").arg(kg)); }
};

} // namespace

class TestUpdateOdvage : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The first weighing takes the loaded weight of an intake (the empty one of an outbound), the
    // second the other; the net reduced to standard quality is stored on every OK, and counts as
    // intake or outbound only once both weights are in.
    void firstAndSecondWeighing_data()
    {
        QTest::addColumn<bool>("outbound");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("second");
        QTest::newRow("intake: gross, then tare") << false << 32460u << 12380u;
        QTest::newRow("outbound: tare, then gross") << true << 12380u << 32460u;
    }
    void firstAndSecondWeighing()
    {
        QFETCH(bool, outbound);
        QFETCH(quint32, first);
        QFETCH(quint32, second);
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        {
            FormRun run(InsertRecord);
            QVERIFY(run.form->isVisible());
            QCOMPARE(run.form->windowTitle(), QStringLiteral("Record Will Be Added"));
            // Numbered and added at once, primed with placeholders.
            QCOMPARE(run.record().BROJ, 1);
            QCOMPARE(silo.weighings().size(), size_t(1));
            QCOMPARE(run.entry(QStringLiteral("SH_KUL"))->text(), QStringLiteral("-"));
            QCOMPARE(run.entry(QStringLiteral("NALOG"))->text(), QStringLiteral("1"));
            QVERIFY(!run.entry(QStringLiteral("BRUTO"))->isEnabled());
            QVERIFY(!run.entry(QStringLiteral("TARA"))->isEnabled());
            QCOMPARE(run.form->partnerPrompt()->text(), QStringLiteral("Predao"));
            run.fillCodes();
            if (outbound) run.direction(true);
            QCOMPARE(run.form->partnerPrompt()->text(), outbound ? QStringLiteral("Kupac") : QStringLiteral("Predao"));
            run.type(QStringLiteral("OPIS"), QStringLiteral("otpremnica 7"));
            run.scaleShows(first);
            QCOMPARE(run.form->reading()->text(), QStringLiteral("%1.%2").arg(first / 1000).arg(first % 1000, 3, 10, QLatin1Char('0')));
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            settle();
            QCOMPARE(outbound ? run.record().TARA : run.record().BRUTO, Decimal::fromInt(first));
            QVERIFY(run.form->takeButton()->isHidden());
            QVERIFY(run.form->quickTakeButton()->isHidden());
            if (!outbound) {
                QCOMPARE(run.form->tabs()->currentIndex(), 1);
                // The measures of the worked example; the crop's base value beside each one counted.
                run.type(QStringLiteral("VLAGA"), QStringLiteral("16.40"));
                run.type(QStringLiteral("PRIMESE"), QStringLiteral("3.10"));
                run.type(QStringLiteral("LOM"), QStringLiteral("5.20"));
                run.type(QStringLiteral("DEFEKT"), QStringLiteral("4.00"));
                QCOMPARE(run.form->baseValue(0)->text(), QStringLiteral("14.00"));
                QCOMPARE(run.form->baseValue(5)->text(), QString());
            }
            run.ok();
            QVERIFY(run.ended());
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        std::vector<Odvage> w = silo.weighings();
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].BROJ, 1);
        QCOMPARE(w[0].SH_KUL, QStringLiteral("PSE"));
        QCOMPARE(w[0].DP, outbound ? QStringLiteral("Izlaz") : QStringLiteral("Ulaz"));
        QCOMPARE(w[0].NETO, outbound ? -Decimal::fromInt(first) : Decimal::fromInt(first));
        // Only the first weight: computed, but it counts nowhere yet, the turnover book included.
        QVERIFY(!w[0].JUSNETO.isZero());
        QVERIFY(w[0].DUGUJE.isZero());
        QVERIFY(w[0].POTRAZUJE.isZero());
        QCOMPARE(silo.bookOfToday(), QStringList());

        {
            FormRun run(ChangeRecord, 1);
            QCOMPARE(run.form->windowTitle(), QStringLiteral("Record Will Be Changed"));
            QVERIFY(!run.form->binding(QStringLiteral("DP")).widget()->isEnabled());
            QVERIFY(!run.form->takeButton()->isHidden());
            if (outbound) {
                // The measures are taken when the truck leaves loaded.
                run.type(QStringLiteral("VLAGA"), QStringLiteral("16.40"));
                run.type(QStringLiteral("PRIMESE"), QStringLiteral("3.10"));
                run.type(QStringLiteral("LOM"), QStringLiteral("5.20"));
                run.type(QStringLiteral("DEFEKT"), QStringLiteral("4.00"));
            }
            run.scaleShows(second);
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            settle();
            QCOMPARE(run.record().NETO, Decimal::fromInt(20080));
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        w = silo.weighings();
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].BRUTO, Decimal::fromInt(32460));
        QCOMPARE(w[0].TARA, Decimal::fromInt(12380));
        QCOMPARE(w[0].NETO, Decimal::fromInt(20080));
        QCOMPARE(w[0].JUSNETO, Decimal::fromInt(19257));
        QCOMPARE(w[0].DATUM, dayNumber(QDate::currentDate()));
        QCOMPARE(w[0].UKVLAGA, -481.92);
        QCOMPARE(w[0].DUGUJE, outbound ? Decimal() : Decimal::fromInt(19257));
        QCOMPARE(w[0].POTRAZUJE, outbound ? Decimal::fromInt(19257) : Decimal());
        // Both weights in: the book's first line, 19,257 kg at 21.80.
        QCOMPARE(silo.bookOfToday(), QStringList{outbound ? QStringLiteral("1:00001:0.00:419802.60") : QStringLiteral("1:00001:419802.60:0.00")});

        // Both weights in: a change offers no take, and the first weight stays as taken.
        {
            FormRun run(ChangeRecord, 1);
            QVERIFY(run.form->takeButton()->isHidden());
            QVERIFY(run.form->quickTakeButton()->isHidden());
            QCOMPARE(run.entry(QStringLiteral("BRUTO"))->isEnabled(), false);
            QCOMPARE(run.entry(QStringLiteral("TARA"))->isEnabled(), false);
        }
        QVERIFY(texts(msgs).isEmpty());
    }

    // Delete shows the weighing; Cancel keeps it; OK archives it (every field, stamped with the
    // moment) and then deletes it. Two deletions within one second both keep their copies.
    void deleteArchivesFirst()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int first = silo.weighing("Ulaz", "32460", "12380");
        const int second = silo.weighing("Izlaz", "30000", "10000");
        Silo::activeScale();
        {
            FormRun run(DeleteRecord, first);
            QVERIFY(run.form->isVisible());
            QCOMPARE(run.form->windowTitle(), QStringLiteral("Record Will Be Deleted"));
            QVERIFY(run.entry(QStringLiteral("OPIS"))->isReadOnly());
            QVERIFY(run.form->binding(QStringLiteral("DP")).isReadOnly());
            // With a scale the take is offered, but no take rule serves a delete.
            run.scaleShows(15000);
            run.form->takeWeight();
            QCOMPARE(texts(msgs).value(0), QStringLiteral("Merenje nije preuzeto!"));
            QCOMPARE(run.record().TARA, Decimal::fromInt(12380));
            msgs->clear();
            QTest::mouseClick(run.form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QCOMPARE(run.result(), uint8_t(RequestCancelled));
        }
        QCOMPARE(silo.weighings().size(), size_t(2));
        QVERIFY(silo.archive().empty());

        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        for (int broj : {first, second}) {
            FormRun run(DeleteRecord, broj);
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(silo.weighings().empty());
        std::vector<OBRISANI> a = silo.archive();
        QCOMPARE(a.size(), size_t(2));
        std::sort(a.begin(), a.end(), [](const OBRISANI& x, const OBRISANI& y) { return x.BROJ < y.BROJ; });
        QCOMPARE(a[0].BROJ, first);
        QCOMPARE(a[0].OPIS, QStringLiteral("otpremnica 7"));
        QCOMPARE(a[0].VLASNIK, QStringLiteral("K1"));
        QCOMPARE(a[0].NETO, Decimal::fromInt(20080));
        // The copy carries the net as OK computed it (no measures: the moisture bonus up to the limit).
        QCOMPARE(a[0].JUSNETO, Decimal::fromInt(20281));
        QCOMPARE(a[0].DUGUJE, Decimal::fromInt(20281));
        QCOMPARE(a[1].BROJ, second);
        QCOMPARE(a[1].POTRAZUJE, Decimal::fromInt(20200));
        for (const OBRISANI& o : a) {
            const QString stamp = o.RECID.left(19);
            bool inWindow = false;
            for (QDateTime t = before; t <= after; t = t.addSecs(1))
                if (deletionStamp(t) == stamp) inWindow = true;
            QVERIFY2(inWindow, qPrintable(o.RECID));
        }
        QVERIFY(texts(msgs).isEmpty());

        // The same second twice: both copies stay, each under a key of its own.
        Odvage w;
        w.BROJ = 7;
        store::Session s(silo.dir.path(), &dictionary());
        PripremiTabele(s);
        const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 3));
        QCOMPARE(weighing::ArhivirajObrisanu(s, w, at), QStringLiteral("2024.03.07- 9:05:03"));
        w.BROJ = 8;
        QCOMPARE(weighing::ArhivirajObrisanu(s, w, at), QStringLiteral("2024.03.07- 9:05:03-2"));
        QCOMPARE(silo.archive().size(), size_t(4));
        QVERIFY(texts(msgs).isEmpty());
    }

    // Weighing 406 open for change on two workstations: the office saves the tare, the
    // bookkeeper, whose form still shows none, types a moisture and saves. The bookkeeper's save
    // writes nothing and says which fields the office changed; the form then shows the office's
    // tare with the moisture kept, and the next OK stores both (the nets from the tare).
    void changeSavedMeanwhileByAnotherWorkstationIsKept()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "44935", "0");
        FormRun bookkeeper(ChangeRecord, broj);
        QCOMPARE(bookkeeper.entry(QStringLiteral("TARA"))->text(), QStringLiteral("0"));

        const QByteArray office = changedElsewhere(silo.dir.path(), broj, QStringLiteral("TARA"), QStringLiteral("31480"));
        QVERIFY2(office.isEmpty(), office.constData());
        QCOMPARE(silo.weighings().at(0).NETO, Decimal::fromInt(13455));

        bookkeeper.keys(QStringLiteral("VLAGA"), QStringLiteral("12.00"));
        bookkeeper.leaveWith(QStringLiteral("VLAGA"), Qt::Key_Tab);
        bookkeeper.ok();
        QVERIFY(!bookkeeper.ended());
        QCOMPARE(msgs->messages().size(), size_t(1));
        QCOMPARE(msgs->messages().at(0).title, QStringLiteral("Zapis je promenjen"));
        const QString told = msgs->messages().at(0).text;
        QVERIFY2(told.contains(QLatin1String("Tara")) && told.contains(QLatin1String("Neto")), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("Vlaga")), qPrintable(told));
        // The sums the form computes are named as such, never by their names in the file; the
        // cursor waits in the first changed field.
        QVERIFY2(told.contains(QStringLiteral(", izračunata polja.")), qPrintable(told));
        for (const char* internal : {"DUGUJE", "UKPRIMESE", "UKVLAGA", "UKHL", "ODV:"})
            QVERIFY2(!told.contains(QLatin1String(internal)), qPrintable(told));
        QCOMPARE(QApplication::focusWidget(), bookkeeper.entry(QStringLiteral("TARA")));
        // Nothing of the bookkeeper's copy was written.
        Odvage stored = silo.weighings().at(0);
        QCOMPARE(stored.TARA, Decimal::fromInt(31480));
        QVERIFY(stored.VLAGA.isZero());
        QCOMPARE(bookkeeper.record().TARA, Decimal::fromInt(31480));
        QCOMPARE(bookkeeper.entry(QStringLiteral("TARA"))->text(), QStringLiteral("31.480"));
        QCOMPARE(bookkeeper.entry(QStringLiteral("VLAGA"))->text(), QStringLiteral("12.00"));

        msgs->clear();
        bookkeeper.ok();
        QCOMPARE(bookkeeper.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        stored = silo.weighings().at(0);
        QCOMPARE(stored.BRUTO, Decimal::fromInt(44935));
        QCOMPARE(stored.TARA, Decimal::fromInt(31480));
        QCOMPARE(stored.NETO, Decimal::fromInt(13455));
        QCOMPARE(stored.VLAGA, dec("12"));
        // The standard-quality net of the weighing as it now stands.
        store::Session s(silo.dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& kul = s.table(tables().KUL);
        store::Table& vrs = s.table(tables().VRS);
        QVERIFY(kul.open() && vrs.open());
        rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
        QCOMPARE(kul.get(KUL_BySh_Kul), store::Status::Ok);
        rec<Vrste>(vrs).SH_KUL = QStringLiteral("PSE");
        rec<Vrste>(vrs).BROJ_OBR = 1;
        QCOMPARE(vrs.get(VRS_Po_kulturi), store::Status::Ok);
        Odvage expected = stored;
        ObracunJusNeto(expected, rec<Kulture>(kul), rec<Vrste>(vrs), {});
        QCOMPARE(stored.JUSNETO, expected.JUSNETO);
        // Grain drier than the crop's base counts for a little more than the net, never the gross.
        QVERIFY(stored.JUSNETO > Decimal::fromInt(13455) && stored.JUSNETO < Decimal::fromInt(14000));
        QCOMPARE(stored.DUGUJE, stored.JUSNETO);
    }

    // A workstation killed in the middle of deleting a weighing (its archive copy made, the
    // weighing being erased) leaves neither change: the weighing stays, with no copy in OBRISANI.
    void deleteKilledMidwayLeavesBothOrNeither()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "12380");
        const QString file = QDir(silo.dir.path()).filePath(QStringLiteral("ODVAGE.TPS"));
        {
            // The archive file exists before the delete, as at any silo that has deleted before.
            store::Session s(silo.dir.path(), &dictionary());
            PripremiTabele(s);
            QVERIFY(s.table(tables().OBRO).open());
        }
        sql(file, "CREATE TRIGGER midway AFTER DELETE ON data BEGIN SELECT odv_test_pause(); END");
        QProcess office;
        office.start(workstation(), {QStringLiteral("delete"), silo.dir.path(), QString::number(broj)});
        QVERIFY(office.waitForReadyRead(120000));
        QCOMPARE(office.readLine().trimmed(), QByteArray("READY"));
        ::kill(static_cast<pid_t>(office.processId()), SIGKILL);
        QVERIFY(office.waitForFinished(60000));
        sql(file, "DROP TRIGGER midway");

        QCOMPARE(silo.weighings().size(), size_t(1));
        QVERIFY(silo.archive().empty());
        QVERIFY(texts(msgs).isEmpty());

        // The next delete goes whole.
        FormRun run(DeleteRecord, broj);
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(silo.weighings().empty());
        QCOMPARE(silo.archive().size(), size_t(1));
        QCOMPARE(silo.archive().at(0).BROJ, broj);
    }

    // A weighing open on another workstation, new (Insert) or for its second weighing (Change),
    // is not deleted from under it: the delete is refused with a message naming it, and the
    // weighing stays with no copy in OBRISANI. Once that program lets go of it (closes the form,
    // or dies), the delete goes through.
    void aWeighingOpenOnAnotherWorkstationIsNotDeleted_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::newRow("new weighing, the program killed") << "insert";
        QTest::newRow("second weighing, the form closed") << "change";
    }
    void aWeighingOpenOnAnotherWorkstationIsNotDeleted()
    {
        QFETCH(QString, opening);
        Silo silo;
        ScopedRecorder msgs;
        const int existing = silo.weighing("Ulaz", "32460", "0");
        QProcess office;
        QStringList args{QStringLiteral("hold"), silo.dir.path(), opening};
        if (opening == QLatin1String("change")) args << QString::number(existing);
        office.start(workstation(), args);
        QVERIFY(office.waitForReadyRead(120000));
        const QByteArray ready = office.readLine().trimmed();
        QVERIFY2(ready.startsWith("READY "), ready.constData());
        const int held = ready.mid(6).toInt();
        QCOMPARE(held, opening == QLatin1String("insert") ? existing + 1 : existing);
        const size_t rows = silo.weighings().size();

        {
            FormRun run(DeleteRecord, held);
            run.ok();
            QVERIFY(!run.ended());
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("Merenje %1 je otvoreno na drugoj radnoj stanici. "
                                                             "Može se obrisati kada se tamo zatvori.")
                                                  .arg(held)});
            QCOMPARE(msgs->messages().at(0).title, QStringLiteral("Brisanje nije moguće"));
        }
        QCOMPARE(silo.weighings().size(), rows);
        QVERIFY(silo.archive().empty());

        if (opening == QLatin1String("insert")) {
            ::kill(static_cast<pid_t>(office.processId()), SIGKILL);
        } else {
            office.write("zatvori\n");
            office.closeWriteChannel();
        }
        QVERIFY(office.waitForFinished(60000));
        msgs->clear();
        {
            FormRun run(DeleteRecord, held);
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.weighings().size(), rows - 1);
        QCOMPARE(silo.archive().size(), size_t(1));
        QCOMPARE(silo.archive().at(0).BROJ, held);
        // No lock file is left behind once nobody holds the weighing, a killed holder's included.
        QVERIFY(QDir(silo.dir.filePath(QStringLiteral("ODVAGE.TPS.open"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Each workstation of a site logs in as a user of its own, under umask 022, on a working folder
    // everyone may write; the hold on an open weighing works between them all the same:
    // - the weighing is open here and its lock was left as another user's program leaves it
    //   (folder 0755, lock file 0644): the other user's delete is refused, and OK here stores
    //   what was typed;
    // - this program made the lock folder (holding another weighing) and the other user holds a
    //   weighing open in it: the delete here is refused until that user closes it, also where
    //   that user then cannot remove its lock file;
    // - the lock folder is another user's and takes no new file: a delete there cannot tell who
    //   holds the weighing, so it is refused and says why.
    void aWeighingOpenIsHeldBetweenUsers_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("open here, lock files another user's") << "open here";
        QTest::newRow("open by the other user, lock folder made here") << "open there";
        QTest::newRow("no lock file can be made") << "no lock";
    }
    void aWeighingOpenIsHeldBetweenUsers()
    {
        if (::geteuid() != 0) QSKIP("switching to a second user needs root");
        QFETCH(QString, situation);
        const Umask mask(022);
        Silo silo;
        if (workstationForOthers().isEmpty() || !reachableByOthers(QFileInfo(silo.dir.path()).absolutePath()))
            QSKIP("the build or the temporary folder lies where another user cannot reach it");
        ScopedRecorder msgs;
        QTemporaryDir home;
        ::chmod(QFile::encodeName(home.path()).constData(), 0777);
        const int broj = silo.weighing("Ulaz", "32460", "0");
        const int another = silo.weighing("Ulaz", "28120", "0");
        shareWithEveryone(silo.dir.path());
        const QString locks = silo.dir.filePath(QStringLiteral("ODVAGE.TPS.open"));
        const QString busy = QStringLiteral("Merenje %1 je otvoreno na drugoj radnoj stanici. Može se obrisati kada se tamo zatvori.").arg(broj);

        if (situation == QLatin1String("open here")) {
            FormRun clerk(ChangeRecord, broj);
            clerk.type(QStringLiteral("VOZILO"), QStringLiteral("NS-123-AB"));
            QCOMPARE(::chmod(QFile::encodeName(locks).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(locks + QStringLiteral("/%1").arg(broj)).constData(), 0644), 0);
            const QByteArray said = deletedByAnotherUser(silo.dir.path(), broj, home.path());
            QVERIFY2(said.contains(busy.toUtf8()), said.constData());
            QCOMPARE(silo.weighings().size(), size_t(2));
            clerk.ok();
            QCOMPARE(clerk.result(), uint8_t(RequestCompleted));
            QVERIFY(texts(msgs).isEmpty());
            QCOMPARE(silo.weighings().at(0).VOZILO, QStringLiteral("NS-123-AB"));
        } else if (situation == QLatin1String("open there")) {
            FormRun clerk(ChangeRecord, another);
            QProcess office;
            asAnotherUser(office, home.path());
            office.start(workstationForOthers(), {QStringLiteral("hold"), silo.dir.path(), QStringLiteral("change"), QString::number(broj)});
            QVERIFY(office.waitForReadyRead(120000));
            QCOMPARE(office.readLine().trimmed(), QStringLiteral("READY %1").arg(broj).toUtf8());
            {
                FormRun run(DeleteRecord, broj);
                run.ok();
                QVERIFY(!run.ended());
                QCOMPARE(texts(msgs), QStringList{busy});
            }
            QCOMPARE(silo.weighings().size(), size_t(2));
            // The other user lets go of it as the last holder of a lock file it may not remove
            // (the folder no longer takes its changes): the file stays, and the delete then goes
            // through all the same.
            QCOMPARE(::chmod(QFile::encodeName(locks).constData(), 0755), 0);
            office.write("zatvori\n");
            office.closeWriteChannel();
            QVERIFY(office.waitForFinished(60000));
            QCOMPARE(office.exitCode(), 0);
            QVERIFY(QFileInfo::exists(locks + QStringLiteral("/%1").arg(broj)));
            msgs->clear();
            FormRun run(DeleteRecord, broj);
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
            QVERIFY(texts(msgs).isEmpty());
            QCOMPARE(silo.weighings().size(), size_t(1));
        } else {
            QVERIFY(QDir().mkdir(locks));
            QCOMPARE(::chmod(QFile::encodeName(locks).constData(), 0755), 0);
            const QByteArray said = deletedByAnotherUser(silo.dir.path(), broj, home.path());
            // The folder is named, with what to do about it.
            QVERIFY2(said.contains(QStringLiteral("Zapis %1 datoteke Odvage ne može da se zaključa za brisanje: "
                                                  "%2 ne mogu da koriste svi korisnici koji upisuju u tabelu")
                                       .arg(broj)
                                       .arg(locks)
                                       .toUtf8()),
                     said.constData());
            QVERIFY2(said.contains("ukloni folder"), said.constData());
            QCOMPARE(silo.weighings().size(), size_t(2));
        }
        QVERIFY(silo.archive().empty() || situation == QLatin1String("open there"));
    }

    // A change whose weighing cannot be claimed (here another login left a FIFO as its lock file)
    // says so as the form opens, with the reason; the clerk either only views it, or goes on
    // knowingly. Either way the other login's delete does not go ahead while the form is open.
    void aChangeThatCannotBeClaimedIsSaid_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("view only") << false;
        QTest::newRow("go on knowingly") << true;
    }
    void aChangeThatCannotBeClaimedIsSaid()
    {
        if (::geteuid() != 0) QSKIP("switching to a second user needs root");
        QFETCH(bool, goOn);
        const Umask mask(022);
        Silo silo;
        if (workstationForOthers().isEmpty() || !reachableByOthers(QFileInfo(silo.dir.path()).absolutePath()))
            QSKIP("the build or the temporary folder lies where another user cannot reach it");
        QTemporaryDir home;
        ::chmod(QFile::encodeName(home.path()).constData(), 0777);
        const int broj = silo.weighing("Ulaz", "32460", "0");
        shareWithEveryone(silo.dir.path());
        const QString locks = silo.dir.filePath(QStringLiteral("ODVAGE.TPS.open"));
        QVERIFY(QDir().mkdir(locks));
        QCOMPARE(::chmod(QFile::encodeName(locks).constData(), 0777), 0);
        const QString planted = locks + QStringLiteral("/%1").arg(broj);
        QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0666), 0);
        ScopedRecorder msgs;
        msgs->queueAnswer(goOn ? Answer::Yes : Answer::No);
        FormRun clerk(ChangeRecord, broj);
        QVERIFY(!clerk.ended());
        const QStringList said = texts(msgs);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(QStringLiteral("Zapis %1 datoteke Odvage ne može da se zaključa: datoteka zaključavanja").arg(broj)),
                 qPrintable(said[0]));
        QVERIFY2(said[0].contains(QStringLiteral("%1 nije obična datoteka nego FIFO").arg(planted)), qPrintable(said[0]));
        QCOMPARE(clerk.entry(QStringLiteral("VOZILO"))->isReadOnly(), !goOn);

        const QByteArray refused = deletedByAnotherUser(silo.dir.path(), broj, home.path());
        QVERIFY2(refused.contains(QStringLiteral("Zapis %1 datoteke Odvage ne može da se zaključa za brisanje").arg(broj).toUtf8()),
                 refused.constData());
        QCOMPARE(silo.weighings().size(), size_t(1));
        QVERIFY(silo.archive().empty());

        msgs->clear();
        if (goOn) clerk.type(QStringLiteral("VOZILO"), QStringLiteral("NS-123-AB"));
        clerk.ok();
        QCOMPARE(clerk.result(), uint8_t(goOn ? RequestCompleted : RequestCancelled));
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.weighings().at(0).VOZILO, goOn ? QStringLiteral("NS-123-AB") : QString());
        QVERIFY(QFileInfo(planted).isFile() == false && QFileInfo::exists(planted));   // the FIFO is left alone
    }

    // A change whose claim failed for a fault of this workstation alone (here an I/O error on
    // opening its lock file), where the clerk went on knowingly: another workstation cannot see it open and
    // deletes the weighing. The clerk's save says so and, asked, stores the weighing again as typed.
    void aWeighingDeletedUnderAnUnclaimedFormIsStoredAgain()
    {
        if (::geteuid() != 0) QSKIP("switching to a second user needs root");
        const Umask mask(022);
        Silo silo;
        if (workstationForOthers().isEmpty() || !reachableByOthers(QFileInfo(silo.dir.path()).absolutePath()))
            QSKIP("the build or the temporary folder lies where another user cannot reach it");
        QTemporaryDir home;
        ::chmod(QFile::encodeName(home.path()).constData(), 0777);
        const int broj = silo.weighing("Ulaz", "32460", "0");
        shareWithEveryone(silo.dir.path());
        ScopedRecorder msgs;
        msgs->queueAnswer(Answer::Yes);
        std::optional<FormRun> clerk;
        std::snprintf(g_failingOpen, sizeof g_failingOpen, "%d", broj);
        g_failing = true;
        clerk.emplace(ChangeRecord, broj);
        g_failing = false;
        QVERIFY(!clerk->ended());
        QStringList said = texts(msgs);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(QStringLiteral("Zapis %1 datoteke Odvage ne može da se zaključa").arg(broj)), qPrintable(said[0]));
        clerk->type(QStringLiteral("VOZILO"), QStringLiteral("NS-123-AB"));

        const QByteArray refused = deletedByAnotherUser(silo.dir.path(), broj, home.path());
        QVERIFY2(refused.isEmpty(), refused.constData());
        QVERIFY(silo.weighings().empty());

        msgs->clear();
        msgs->queueAnswer(Answer::Yes);
        clerk->ok();
        QCOMPARE(clerk->result(), uint8_t(RequestCompleted));
        said = texts(msgs);
        QVERIFY2(said.join(QLatin1Char('\n')).contains(QStringLiteral("Zapis %1 datoteke Odvage je u međuvremenu obrisan").arg(broj)),
                 qPrintable(said.join(QLatin1Char('\n'))));
        QCOMPARE(silo.weighings().size(), size_t(1));
        QCOMPARE(silo.weighings().at(0).BROJ, broj);
        QCOMPARE(silo.weighings().at(0).VOZILO, QStringLiteral("NS-123-AB"));
    }

    // The site's first delete makes the archive and the lock folder shared as the weighings are,
    // whatever its umask. A login outside the site's group that may only read the weighings then
    // opens one for change: it makes no lock file, and the site deletes it as usual once it closes.
    void filesMadeShareAsTheWeighings_data()
    {
        QTest::addColumn<int>("tableMode");
        QTest::addColumn<int>("mask");
        for (const int mode : {0666, 0664, 0660})
            for (const int mask : {022, 077, 000}) QTest::addRow("%03o umask %03o", mode, mask) << mode << mask;
    }
    void filesMadeShareAsTheWeighings()
    {
        if (::geteuid() != 0) QSKIP("switching to a second user needs root");
        QFETCH(int, tableMode);
        QFETCH(int, mask);
        Silo silo;
        if (workstationForOthers().isEmpty() || !reachableByOthers(QFileInfo(silo.dir.path()).absolutePath()))
            QSKIP("the build or the temporary folder lies where another user cannot reach it");
        QTemporaryDir home;
        ::chmod(QFile::encodeName(home.path()).constData(), 0777);
        const int broj = silo.weighing("Ulaz", "32460", "0");
        const int held = silo.weighing("Ulaz", "28120", "0");
        const gid_t site = 3001;
        ::chmod(QFile::encodeName(silo.dir.path()).constData(), 0777);
        QFile::remove(silo.dir.filePath(QStringLiteral("OBRISANI.TPS")));
        for (const QFileInfo& f : QDir(silo.dir.path()).entryInfoList({QStringLiteral("*.TPS")}, QDir::Files)) {
            ::chown(QFile::encodeName(f.filePath()).constData(), 0, site);
            ::chmod(QFile::encodeName(f.filePath()).constData(), mode_t(tableMode));
        }
        const QString locks = silo.dir.filePath(QStringLiteral("ODVAGE.TPS.open"));
        ScopedRecorder msgs;
        {
            const Umask m{mode_t(mask)};
            FormRun run(DeleteRecord, broj);
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.archive().size(), size_t(1));
        struct stat archive {};
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(silo.dir.filePath(QStringLiteral("OBRISANI.TPS"))).constData(), &archive), 0);
        QCOMPARE(::stat(QFile::encodeName(locks).constData(), &folder), 0);
        const mode_t file = mode_t(tableMode);
        QCOMPARE(archive.st_mode & 07777, file);
        QCOMPARE(archive.st_gid, site);
        QCOMPARE(folder.st_mode & 07777, file | ((file & 0444) >> 2));
        QCOMPARE(folder.st_gid, site);

        if (tableMode & 04) {   // the other login may at least read the weighings
            const bool reader = !(tableMode & 02);
            QProcess office;
            asAnotherUser(office, home.path());
            office.start(workstationForOthers(), {QStringLiteral("hold"), silo.dir.path(), QStringLiteral("change"), QString::number(held)});
            QVERIFY(office.waitForReadyRead(120000));
            QCOMPARE(office.readLine().trimmed(), QStringLiteral("READY %1").arg(held).toUtf8());
            // A reader holds nothing; a writer (everyone may write a 666 table) holds it.
            QCOMPARE(QFileInfo::exists(locks + QStringLiteral("/%1").arg(held)), !reader);
            office.write("zatvori\n");
            office.closeWriteChannel();
            QVERIFY(office.waitForFinished(60000));
            QCOMPARE(office.exitCode(), 0);
        }
        FormRun run(DeleteRecord, held);
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.archive().size(), size_t(2));
    }

    // The clerk presses Insert and fills the weighing in; a delete of it from another window of
    // the same program is refused, and the clerk's OK stores everything typed.
    void aNewWeighingBeingTypedKeepsWhatWasTyped()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        FormRun clerk(InsertRecord);
        const int broj = clerk.record().BROJ;
        clerk.fillCodes();
        clerk.type(QStringLiteral("VOZILO"), QStringLiteral("NS-123-AB"));
        {
            FormRun other(DeleteRecord, broj);
            other.ok();
            QVERIFY(!other.ended());
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("Merenje %1 je otvoreno u drugom prozoru. "
                                                             "Može se obrisati kada se tamo zatvori.")
                                                  .arg(broj)});
            QTest::mouseClick(other.form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QCOMPARE(other.result(), uint8_t(RequestCancelled));
        }
        msgs->clear();
        clerk.scaleShows(31480);
        QTest::mouseClick(clerk.form->takeButton(), Qt::LeftButton);
        settle();
        clerk.ok();
        QCOMPARE(clerk.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        const std::vector<Odvage> w = silo.weighings();
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].BROJ, broj);
        QCOMPARE(w[0].VOZILO, QStringLiteral("NS-123-AB"));
        QCOMPARE(w[0].VLASNIK, QStringLiteral("K1"));
        QCOMPARE(w[0].BRUTO, Decimal::fromInt(31480));
        QVERIFY(silo.archive().empty());
    }

    // The archive copy is the weighing as the file holds it when it goes: a tare another
    // workstation saved while the delete form was open is in OBRISANI, with the nets from it.
    void deleteArchivesTheStoredWeighing()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "44935", "0");
        FormRun run(DeleteRecord, broj);
        QCOMPARE(run.entry(QStringLiteral("TARA"))->text(), QStringLiteral("0"));
        const QByteArray office = changedElsewhere(silo.dir.path(), broj, QStringLiteral("TARA"), QStringLiteral("31480"));
        QVERIFY2(office.isEmpty(), office.constData());
        const Odvage stored = silo.weighings().at(0);
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        QVERIFY(silo.weighings().empty());
        const std::vector<OBRISANI> a = silo.archive();
        QCOMPARE(a.size(), size_t(1));
        QCOMPARE(a[0].BROJ, broj);
        QCOMPARE(a[0].TARA, Decimal::fromInt(31480));
        QCOMPARE(a[0].NETO, Decimal::fromInt(13455));
        QCOMPARE(a[0].JUSNETO, stored.JUSNETO);
        QCOMPARE(a[0].DUGUJE, stored.DUGUJE);
    }

    // View shows the weighing read-only and neither OK nor the take changes anything.
    void viewChangesNothing()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "0");
        const std::vector<Odvage> before = silo.weighings();
        FormRun run(ViewRecord, broj);
        QCOMPARE(run.form->windowTitle(), QStringLiteral("View Record"));
        for (const char* f : {"NALOG", "SH_KUL", "BRUTO", "TARA", "VLAGA", "KOMENTAR"})
            QVERIFY(run.entry(QString::fromLatin1(f))->isReadOnly());
        QVERIFY(!run.form->takeButton()->isEnabled());
        QVERIFY(!run.form->quickTakeButton()->isEnabled());
        for (int n = 1; n <= 6; ++n) {
            QPushButton* b = nullptr;
            for (QPushButton* p : run.form->findChildren<QPushButton*>())
                if (p->text() == QLatin1String("...")) b = p;
            QVERIFY(b && !b->isEnabled());
        }
        run.scaleShows(12000);
        run.form->takeWeight();
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCancelled));
        const std::vector<Odvage> after = silo.weighings();
        QCOMPARE(after.size(), size_t(1));
        QCOMPARE(after[0].TARA, before[0].TARA);
        QCOMPARE(after[0].JUSNETO, before[0].JUSNETO);
        QVERIFY(texts(msgs).isEmpty());
    }

    // What the take refuses, and the quick take (F5) that needs only non-blank codes.
    void takeRules()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        {
            FormRun run(InsertRecord);
            run.scaleShows(31000);
            // The placeholders of a new weighing are no codes for "PREUZMI ODVAGU".
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("Nisu uneti svi potrebni podaci !")});
            QVERIFY(run.record().BRUTO.isZero());
            // The cursor waits in the first code missing (the order is there).
            QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("SH_KUL")));
            // ... but they are for F5 on a scale that sends kilograms, pressed right there (the
            // crop's list does not open for the placeholder the cursor was only shown).
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
            settle();
            QVERIFY(run.form->isEnabled());
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(31000));
            QCOMPARE(run.record().NETO, Decimal::fromInt(31000));
            QVERIFY(!run.form->takeButton()->isHidden());
            QCOMPARE(run.form->tabs()->currentIndex(), 1);
            msgs->clear();

            // A tare typed after Ctrl+O: no take rule applies to a new intake.
            run.fillCodes();
            QTest::keyClick(run.entry(QStringLiteral("OPIS")), Qt::Key_O, Qt::ControlModifier);
            QVERIFY(run.entry(QStringLiteral("TARA"))->isEnabled());
            run.type(QStringLiteral("TARA"), QStringLiteral("5000"));
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            QCOMPARE(texts(msgs).value(0), QStringLiteral("Merenje nije preuzeto!"));
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(31000));
        }
        msgs->clear();
        {
            // A reading above 99000 kg is no weight.
            FormRun run(InsertRecord);
            run.fillCodes();
            run.scaleShows(120000);
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("Težina je van opsega vage: vaga pokazuje 120.000 kg, a prima "
                                                             "najviše 99.000 kg.\nTežina nije preuzeta.")});
            QVERIFY(run.record().BRUTO.isZero());
            QVERIFY(!run.form->takeButton()->isHidden());
            msgs->clear();
            // OK without any weight is refused and the form stays.
            run.ok();
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("VREDNOST MERENJA NIJE UNETA!")});
            QVERIFY(!run.ended());
        }
        // Nothing was saved: the numbers taken at the openings went back.
        QVERIFY(silo.weighings().empty());
        msgs->clear();
        {
            // A scale that sends tenths with "#": the reading is hidden on a new weighing and F5
            // takes nothing, but "PREUZMI ODVAGU" takes the hidden reading.
            Silo::activeScale(QStringLiteral("MX100#"));
            FormRun run(InsertRecord);
            QVERIFY(run.form->reading()->isHidden());
            run.fillCodes();
            run.scaleShows(324600);
            run.form->quickTake();
            QVERIFY(run.record().BRUTO.isZero());
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(32460));
        }
        QVERIFY(texts(msgs).isEmpty());
    }

    // A reading of 0, one below zero or one past the scale's range is no weight, on either
    // weighing of either direction and on the quick take: it is refused with a message that says
    // which, nothing is taken, and the form stays where it was with the take offered; once the
    // truck stands on the scale its weight is taken and stored.
    void aReadingThatIsNoWeightIsRefused_data()
    {
        QTest::addColumn<bool>("outbound");
        QTest::addColumn<bool>("second");
        QTest::addColumn<long>("reading");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("message");
        const QString zero = QStringLiteral("Vaga pokazuje 0 kg.\nTežina nije preuzeta.");
        const QString negative = QStringLiteral("Vaga pokazuje negativnu težinu.\nTežina nije preuzeta.");
        const QString over = QStringLiteral("Težina je van opsega vage: vaga pokazuje 120.000 kg, a prima najviše 99.000 kg.\n"
                                            "Težina nije preuzeta.");
        for (const bool outbound : {false, true}) {
            for (const bool second : {false, true}) {
                const QString name = QStringLiteral("%1, %2 weighing").arg(outbound ? QStringLiteral("Izlaz") : QStringLiteral("Ulaz"),
                                                                          second ? QStringLiteral("second") : QStringLiteral("first"));
                QTest::newRow(qPrintable(name + QStringLiteral(", 0"))) << outbound << second << 0L << false << zero;
                QTest::newRow(qPrintable(name + QStringLiteral(", -340"))) << outbound << second << -340L << false << negative;
                QTest::newRow(qPrintable(name + QStringLiteral(", 120000"))) << outbound << second << 120000L << false << over;
            }
        }
        QTest::newRow("F5: Ulaz, second weighing, 120000") << false << true << 120000L << true << over;
        QTest::newRow("F5: Izlaz, first weighing, 0") << true << false << 0L << true << zero;
        QTest::newRow("F5: Ulaz, first weighing, -340") << false << false << -340L << true << negative;
    }
    void aReadingThatIsNoWeightIsRefused()
    {
        QFETCH(bool, outbound);
        QFETCH(bool, second);
        QFETCH(long, reading);
        QFETCH(bool, quick);
        QFETCH(QString, message);
        Silo silo;
        Silo::activeScale();
        SimulatedScale scale;
        ScopedRecorder msgs;
        const char* dp = outbound ? "Izlaz" : "Ulaz";
        // The second weighing of a truck weighed in before: the gross of an intake, the tare of an outbound.
        const int broj = second ? silo.weighing(dp, outbound ? "0" : "31480", outbound ? "12380" : "0") : 0;
        const QString taken = QString::fromLatin1((outbound != second) ? "TARA" : "BRUTO");
        scale.holds(reading);
        FormRun run(second ? ChangeRecord : InsertRecord, broj, false);
        if (!second) {
            run.fillCodes();
            if (outbound) run.direction(true);
        }
        const QString frame = (reading < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                              + QString::number(std::labs(reading)).rightJustified(6, QLatin1Char('0'));
        QTRY_VERIFY_WITH_TIMEOUT(run.form->reader().hasReading() && run.form->reader().rawText().startsWith(frame), 10000);
        const int tab = run.form->tabs()->currentIndex();
        if (quick) QTest::keyClick(run.entry(QStringLiteral("OPIS")), Qt::Key_F5);
        else QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(texts(msgs), QStringList{message});
        QVERIFY(run.record().BRUTO.isZero() || run.record().TARA.isZero());
        QCOMPARE(run.form->binding(taken).field().number(), Decimal());
        QCOMPARE(run.form->tabs()->currentIndex(), tab);
        QVERIFY(run.form->takeButton()->isVisible() && run.form->takeButton()->isEnabled());
        QVERIFY(run.form->quickTakeButton()->isEnabled());
        QVERIFY(!run.ended());
        // Stored as it was: nothing of the refused reading.
        const Odvage before = silo.weighings().at(0);
        QCOMPARE(taken == QLatin1String("BRUTO") ? before.BRUTO : before.TARA, Decimal());

        // The truck is on the scale: its weight is taken and stored.
        msgs->clear();
        scale.holds(23500);
        QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QStringLiteral("23.500"), 10000);
        if (quick) QTest::keyClick(run.entry(QStringLiteral("OPIS")), Qt::Key_F5);
        else QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(run.form->binding(taken).field().number(), Decimal::fromInt(23500));
        run.ok();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        const Odvage stored = silo.weighings().at(0);
        QCOMPARE(taken == QLatin1String("BRUTO") ? stored.BRUTO : stored.TARA, Decimal::fromInt(23500));
        if (second) QCOMPARE(stored.NETO, outbound ? Decimal::fromInt(23500 - 12380) : Decimal::fromInt(31480 - 23500));
    }

    // "Nisu uneti svi potrebni podaci !" leaves the cursor in the first field still missing, in
    // the form's order, whichever tab it is on; the text stays.
    void missingDataPointsAtTheFirstMissingField_data()
    {
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("first");
        const QStringList codes = {QStringLiteral("SH_KUL"), QStringLiteral("SH_LOK"), QStringLiteral("VLASNIK"), QStringLiteral("DOVEZAO")};
        QTest::newRow("only the kind (000)") << codes << "BROJ_OBR";
        QTest::newRow("the partner and the kind") << codes.mid(0, 3) << "DOVEZAO";
        QTest::newRow("everything but the order") << (codes + QStringList{QStringLiteral("BROJ_OBR")}) << "NALOG";
    }
    void missingDataPointsAtTheFirstMissingField()
    {
        QFETCH(QStringList, filled);
        QFETCH(QString, first);
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        const QMap<QString, QString> values = {{QStringLiteral("SH_KUL"), QStringLiteral("PSE")}, {QStringLiteral("SH_LOK"), QStringLiteral("L1")},
                                               {QStringLiteral("VLASNIK"), QStringLiteral("K1")}, {QStringLiteral("DOVEZAO"), QStringLiteral("K2")},
                                               {QStringLiteral("BROJ_OBR"), QStringLiteral("1")}};
        for (const QString& f : filled) run.type(f, values[f]);
        if (first == QLatin1String("NALOG")) {
            run.keys(QStringLiteral("NALOG"), QString());
        }
        run.scaleShows(31000);
        run.form->tabs()->setCurrentIndex(1);
        run.form->takeWeight();
        settle();
        QCOMPARE(texts(msgs), QStringList{QStringLiteral("Nisu uneti svi potrebni podaci !")});
        QCOMPARE(QApplication::focusWidget(), run.entry(first));
        QCOMPARE(run.form->tabs()->currentIndex(), 0);
        QVERIFY(run.record().BRUTO.isZero());
    }

    // The folder holds the books of 2026. A truck weighed in at 23:58 on New Year's Eve is in
    // them; the next, after midnight, and a date typed in another year are saved only once the
    // operator confirms (No goes back to the date, nothing saved); the second weighing of a truck
    // keeps its first weighing's date without asking again.
    void aDateOutsideTheWorkingYearIsConfirmed_data()
    {
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        const QDateTime eve(QDate(2026, 12, 31), QTime(23, 58));
        QTest::newRow("23:58 on 31 December") << eve << QString() << QDate(2026, 12, 31);
        QTest::newRow("00:01 on 1 January") << eve.addSecs(180) << QString() << QDate(2027, 1, 1);
        QTest::newRow("29/02/28 typed") << eve << QStringLiteral("29/02/28") << QDate(2028, 2, 29);
    }
    void aDateOutsideTheWorkingYearIsConfirmed()
    {
        QFETCH(QDateTime, clock);
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        Silo silo;
        ScopedRecorder msgs;
        globals().RadnaGodina = 2026;
        odv::weighing::setWeighingClock([clock] { return clock; });
        auto restore = qScopeGuard([] {
            globals().RadnaGodina = 0;
            odv::weighing::setWeighingClock({});
        });
        const bool outside = stored.year() != 2026;
        const QString question = QStringLiteral("Datum merenja %1 (godina %2) je van radne godine 2026.\n"
                                                "Knjige i izveštaji 2026. godine neće obuhvatiti ovo merenje.\n"
                                                "Da li da ga ipak upišem?")
                                     .arg(stored.toString(QStringLiteral("dd/MM/yy")))
                                     .arg(stored.year());
        {
            FormRun run(InsertRecord);
            QCOMPARE(run.entry(QStringLiteral("DATUM"))->text(), clock.date().toString(QStringLiteral("dd/MM/yy")));
            run.fillCodes();
            if (!typed.isEmpty()) {
                run.keys(QStringLiteral("DATUM"), typed);
                run.leaveWith(QStringLiteral("DATUM"), Qt::Key_Tab);
            }
            run.keys(QStringLiteral("BRUTO"), QStringLiteral("31480"));
            run.leaveWith(QStringLiteral("BRUTO"), Qt::Key_Return);
            QVERIFY(texts(msgs).isEmpty());
            if (outside) {
                msgs->queueAnswer(Answer::No);
                run.ok();
                QCOMPARE(texts(msgs), QStringList{question});
                QCOMPARE(msgs->last()->kind, MessageKind::Question);
                QVERIFY(!run.ended());
                QCOMPARE(QApplication::focusWidget(), run.entry(QStringLiteral("DATUM")));
                // Nothing saved: the new weighing is still the empty one its number was taken with.
                QVERIFY(silo.weighings().at(0).BRUTO.isZero());
                msgs->clear();
                msgs->queueAnswer(Answer::Yes);
            }
            run.ok();
            QCOMPARE(texts(msgs), outside ? QStringList{question} : QStringList{});
            QVERIFY(run.ended());
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        QCOMPARE(dateOf(silo.weighings().at(0).DATUM), stored);
        QCOMPARE(silo.weighings().at(0).BRUTO, Decimal::fromInt(31480));

        // The truck leaves empty the next day: the weighing keeps its date, and nobody is asked.
        msgs->clear();
        odv::weighing::setWeighingClock([clock] { return clock.addDays(1); });
        {
            FormRun run(ChangeRecord, 1);
            run.keys(QStringLiteral("TARA"), QStringLiteral("12380"));
            run.leaveWith(QStringLiteral("TARA"), Qt::Key_Tab);
            run.ok();
            QVERIFY(run.ended());
        }
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(dateOf(silo.weighings().at(0).DATUM), stored);
        QCOMPARE(silo.weighings().at(0).NETO, Decimal::fromInt(31480 - 12380));
    }

    // Text is counted in characters as the operator sees them: twenty fit the document, a letter
    // typed with a combining accent is the one letter (stored composed), a character the file
    // cannot hold is refused naming the field's label and the character typed (an emoji whole,
    // never half of it), with the cursor back in the field; OK refuses it too and stores nothing.
    void textIsCountedAndCheckedInCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        const QString nineteen(19, QLatin1Char('a'));
        QTest::newRow("an emoji at the 20th place") << nineteen + QStringLiteral("\U0001F600") << QString()
            << QStringLiteral("Polje Dokument sadrži znak „\U0001F600“ (U+1F600) koji se ne može upisati.");
        QTest::newRow("a letter outside the code page") << QStringLiteral("Жито") << QString()
            << QStringLiteral("Polje Dokument sadrži znak „Ж“ (U+0416) koji se ne može upisati.");
        QTest::newRow("C and a combining caron, 20th place") << nineteen + QStringLiteral("C\u030C")
                                                             << nineteen + QStringLiteral("\u010C") << QString();
        QTest::newRow("Č both ways") << QStringLiteral("C\u030Cačak \u010Cačak") << QStringLiteral("\u010Cačak \u010Cačak") << QString();
        QTest::newRow("typing stops at 20") << nineteen + QStringLiteral("bc") << nineteen + QStringLiteral("b") << QString();
    }
    void textIsCountedAndCheckedInCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        Silo silo;
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        run.fillCodes();
        run.keys(QStringLiteral("BRUTO"), QStringLiteral("30000"));
        run.leaveWith(QStringLiteral("BRUTO"), Qt::Key_Tab);
        run.keys(QStringLiteral("OPIS"), typed);
        run.leaveWith(QStringLiteral("OPIS"), Qt::Key_Tab);
        if (!message.isEmpty()) {
            QCOMPARE(texts(msgs), QStringList{message});
            QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
            QCOMPARE(QApplication::focusWidget(), run.entry(QStringLiteral("OPIS")));
            QCOMPARE(run.entry(QStringLiteral("OPIS"))->text(), typed);
            msgs->clear();
            run.ok();
            QCOMPARE(texts(msgs), QStringList{message});
            QVERIFY(!run.ended());
            QCOMPARE(QApplication::focusWidget(), run.entry(QStringLiteral("OPIS")));
            QVERIFY(silo.weighings().at(0).OPIS.isEmpty());
            return;
        }
        QVERIFY(texts(msgs).isEmpty());
        run.ok();
        QVERIFY(run.ended());
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.weighings().at(0).OPIS, stored);
    }

    // Enter-key navigation on the quality tab: Enter after "Komentar" goes to OK, never to the
    // tab headers, and Enter there saves the weighing.
    void enterAfterTheCommentGoesToOk()
    {
        Silo silo;
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        run.fillCodes();
        run.keys(QStringLiteral("BRUTO"), QStringLiteral("30000"));
        run.leaveWith(QStringLiteral("BRUTO"), Qt::Key_Return);
        run.keys(QStringLiteral("KOMENTAR"), QStringLiteral("SK"));
        QCOMPARE(run.form->tabs()->currentIndex(), 1);
        run.leaveWith(QStringLiteral("KOMENTAR"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), run.form->button(FormWindow::OkButton));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        QCOMPARE(silo.weighings().at(0).KOMENTAR, QStringLiteral("SK"));
    }

    // A code no row has opens its list; Close leaves the field as typed and the pass of OK stops
    // there, so nothing is stored; a row chosen in the list goes into the field.
    void codesThroughTheirLookups()
    {
        Silo silo;
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        // Without a scale the weights are typed and nothing offers a take.
        QVERIFY(run.form->takeButton()->isHidden());
        QVERIFY(run.form->reading()->isHidden());
        QVERIFY(run.entry(QStringLiteral("BRUTO"))->isEnabled());

        run.type(QStringLiteral("NALOG"), QStringLiteral("9"));
        auto* orders = qobject_cast<ListWindow*>(run.ctx.activeWindow());
        QVERIFY(orders && orders->isSelectMode());
        QCOMPARE(orders->procedureName(), QStringLiteral("BrowseNalozi"));
        QTest::mouseClick(orders->button(ListWindow::SelectButton), Qt::LeftButton);
        settle();
        QCOMPARE(run.ctx.activeWindow(), run.form.data());
        QCOMPARE(run.entry(QStringLiteral("NALOG"))->text(), QStringLiteral("1"));

        // An empty order code is refused with a beep, without a list.
        run.type(QStringLiteral("NALOG"), QString());
        QCOMPARE(run.ctx.activeWindow(), run.form.data());
        QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("NALOG")));
        run.type(QStringLiteral("NALOG"), QStringLiteral("1"));

        run.type(QStringLiteral("SH_KUL"), QStringLiteral("XX"));
        auto* crops = qobject_cast<ListWindow*>(run.ctx.activeWindow());
        QVERIFY(crops && crops->isSelectMode());
        QCOMPARE(crops->procedureName(), QStringLiteral("BrowseKulture"));
        crops->closePressed();
        settle();
        QCOMPARE(run.ctx.activeWindow(), run.form.data());
        QCOMPARE(run.entry(QStringLiteral("SH_KUL"))->text(), QStringLiteral("XX"));
        QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("SH_KUL")));

        run.type(QStringLiteral("SH_LOK"), QStringLiteral("L1"));
        run.type(QStringLiteral("VLASNIK"), QStringLiteral("K1"));
        run.type(QStringLiteral("DOVEZAO"), QStringLiteral("K2"));
        run.type(QStringLiteral("BRUTO"), QStringLiteral("32460"));
        // OK: the pass reaches the crop, whose list is closed again: the form stays, nothing stored.
        run.ok();
        crops = qobject_cast<ListWindow*>(run.ctx.activeWindow());
        QVERIFY(crops && crops->procedureName() == QStringLiteral("BrowseKulture"));
        crops->closePressed();
        settle();
        QVERIFY(!run.ended());
        QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("SH_KUL")));
        QCOMPARE(silo.weighings().at(0).SH_KUL, QStringLiteral("-"));
        QVERIFY(silo.weighings().at(0).BRUTO.isZero());

        // The crop typed; the kind of that crop from the picker, with the base values beside the measures.
        run.type(QStringLiteral("SH_KUL"), QStringLiteral("PSE"));
        QCOMPARE(run.ctx.activeWindow(), run.form.data());
        run.type(QStringLiteral("BROJ_OBR"), QStringLiteral("5"));
        auto* kinds = qobject_cast<ListWindow*>(run.ctx.activeWindow());
        QVERIFY(kinds && kinds->procedureName() == QStringLiteral("SelectVrste"));
        QTest::keyClick(kinds->view(), Qt::Key_End);
        QTest::mouseClick(kinds->button(ListWindow::SelectButton), Qt::LeftButton);
        settle();
        QCOMPARE(run.entry(QStringLiteral("BROJ_OBR"))->text(), QStringLiteral("001"));
        QCOMPARE(run.form->baseValue(1)->text(), QStringLiteral("2.00"));
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        const std::vector<Odvage> w = silo.weighings();
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].SH_KUL, QStringLiteral("PSE"));
        QCOMPARE(w[0].BROJ_OBR, int16_t(1));
        QCOMPARE(w[0].BRUTO, Decimal::fromInt(32460));
        QVERIFY(texts(msgs).isEmpty());
    }

    // A new weighing left with Cancel: after the question its number is free again.
    void cancelledNewWeighingLeavesNothing()
    {
        Silo silo;
        ScopedRecorder msgs;
        {
            FormRun run(InsertRecord);
            QCOMPARE(silo.weighings().size(), size_t(1));
            QTest::mouseClick(run.form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QCOMPARE(run.result(), uint8_t(RequestCancelled));
        }
        QVERIFY(silo.weighings().empty());
        {
            FormRun run(InsertRecord);
            QCOMPARE(run.record().BROJ, 1);
            run.type(QStringLiteral("VOZILO"), QStringLiteral("NS-123-AB"));
            msgs->queueAnswer(Answer::No);
            QTest::mouseClick(run.form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QVERIFY(!run.ended());
            msgs->queueAnswer(Answer::Yes);
            QTest::mouseClick(run.form->button(FormWindow::CancelButton), Qt::LeftButton);
            settle();
            QCOMPARE(run.result(), uint8_t(RequestCancelled));
        }
        QVERIFY(silo.weighings().empty());
    }

    // Once a read of the weighings file has failed (message 1, here in another context, as a list
    // meets it), a new weighing is not numbered into it, also when the damaged part is the number
    // key: the operator is told the file must be repaired, is not asked to try again, and the file
    // stays as it was.
    void aDamagedWeighingsFileTakesNoNewWeighing_data()
    {
        QTest::addColumn<bool>("numberKey");
        QTest::newRow("data pages") << false;
        QTest::newRow("the number key") << true;
    }
    void aDamagedWeighingsFileTakesNoNewWeighing()
    {
        QFETCH(bool, numberKey);
        Silo silo;
        QString path;
        {
            store::Session s(silo.dir.path(), &dictionary());
            store::Table& t = s.table(tables().ODV);
            QVERIFY(t.open());
            path = t.path();
            store::Transaction tx(t);
            for (int i = 0; i < 3000; ++i) {
                t.clearBuffer();
                Odvage& o = rec<Odvage>(t);
                o.DATUM = dayNumber(QDate(2025, 3, 10));
                o.SH_KUL = QStringLiteral("PSE");
                o.DP = QStringLiteral("Ulaz");
                o.VLASNIK = QStringLiteral("K1");
                o.DOVEZAO = QStringLiteral("K2");
                o.OPIS = QStringLiteral("otpremnica %1").arg(i);
                o.BRUTO = dec("30000");
                QCOMPARE(t.addNumbered(), store::Status::Ok);
            }
            QVERIFY(tx.commit());
        }
        {
            int page = 0;
            int pageSize = 0;
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = 'key_BYBROJ'",
                               -1, &st, nullptr);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            page = sqlite3_column_int(st, 0);
            pageSize = sqlite3_column_int(st, 1);
            sqlite3_finalize(st);
            sqlite3_close(db);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (numberKey) {
                QVERIFY(f.seek(qint64(page - 1) * pageSize));
                f.write(QByteArray(pageSize, '\0'));
            } else {
                const qint64 pages = f.size() / pageSize;
                for (qint64 p = pages / 2; p < pages - 1; ++p) {
                    QVERIFY(f.seek(p * pageSize + 8));
                    f.write(QByteArray(200, '\x5A'));
                }
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = file.readAll();
        file.close();
        // As a file too large to be checked whole when it opens: the damage is met while reading.
        const auto large = [](Context& c) { c.session().options().checkAtOpenBytes = 0; };
        ScopedRecorder msgs;
        {
            Context list;
            large(list);
            store::Table& t = list.table(tables().ODV);
            QVERIFY(t.open());
            store::Cursor c(t, ODV_ByBroj);
            c.setStart();
            store::Status st;
            while ((st = c.next()) == store::Status::Ok) {
            }
            QCOMPARE(st, store::Status::Error);
            t.close();
        }
        QCOMPARE(msgs->numbers(), std::vector<int>{1});
        msgs->clear();
        if (numberKey) {
            // Only a key's page was damaged: the open makes the key again from the whole rows (33),
            // and the form then opens for a new weighing on a file that is clean again.
            {
                FormRun run(InsertRecord, 0, true, large);
                QTRY_VERIFY_WITH_TIMEOUT(run.ended() || run.form->isVisible(), 30000);
                QVERIFY(!run.ended());
            }
            QCOMPARE(msgs->numbers(), std::vector<int>{33});
            QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
            store::Session s(silo.dir.path(), &dictionary());
            store::Table& t = s.table(tables().ODV);
            QVERIFY(t.open());
            store::Cursor c(t, ODV_ByBroj);
            c.setStart();
            int rows = 0;
            while (c.next() == store::Status::Ok) ++rows;
            QCOMPARE(rows, 3000);
            return;
        }
        {
            FormRun run(InsertRecord, 0, true, large);
            QCOMPARE(run.result(), uint8_t(RequestCancelled));
        }
        QCOMPARE(msgs->messages().size(), size_t(1));
        QVERIFY2(msgs->last()->text.contains(QDir::toNativeSeparators(path)), qPrintable(msgs->last()->text));
        QVERIFY2(msgs->last()->text.contains(QStringLiteral("je oštećena i mora se popraviti")), qPrintable(msgs->last()->text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == damaged);
    }

    // "Ne" switches the reduction off: no quality tab, no kind; the JUS net is the net.
    void standardQualitySwitchedOff()
    {
        Silo silo;
        globals().svedijus = QStringLiteral("Ne");
        Silo::activeScale();
        ScopedRecorder msgs;
        {
            FormRun run(InsertRecord);
            QVERIFY(!run.form->tabs()->isTabVisible(1));
            QVERIFY(run.entry(QStringLiteral("BROJ_OBR"))->isHidden());
            QVERIFY(run.form->binding(QStringLiteral("BROJ_OBR")).prompt()->isHidden());
            run.fillCodes(QString());
            run.scaleShows(32460);
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(32460));
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        {
            FormRun run(ChangeRecord, 1);
            run.scaleShows(12380);
            QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        const std::vector<Odvage> w = silo.weighings();
        QCOMPARE(w.at(0).BROJ_OBR, int16_t(0));
        QCOMPARE(w.at(0).JUSNETO, Decimal::fromInt(20080));
        QCOMPARE(w.at(0).DUGUJE, Decimal::fromInt(20080));
        QVERIFY(texts(msgs).isEmpty());
    }

    // The switch another workstation saves into ZERAR.INI while this program runs is in force
    // from the next form opened here, without a restart.
    void standardQualitySwitchFollowsTheFile()
    {
        Silo silo;
        // As the frame reads it at the start: no file, the reduction on.
        startup::readPrintSettings(silo.dir.path(), globals());
        {
            FormRun run(InsertRecord);
            QVERIFY(run.form->tabs()->isTabVisible(1));
        }
        IniFile zerar(QDir(silo.dir.path()).filePath(QStringLiteral("ZERAR.INI")));
        zerar.setValue(QStringLiteral("svedijus"), QStringLiteral("svedijus"), QStringLiteral("Ne"));
        QVERIFY(zerar.save());
        {
            FormRun run(InsertRecord);
            QVERIFY(!run.form->tabs()->isTabVisible(1));
            QVERIFY(run.entry(QStringLiteral("BROJ_OBR"))->isHidden());
        }
        QCOMPARE(globals().svedijus, QStringLiteral("Ne"));
    }

    // The JUS net follows the measures as they are typed; a rejected load carries its comment in
    // the document; the raw frame shows for document "X".
    void whileTheFormIsFilled()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "12380");
        FormRun run(ChangeRecord, broj);
        QLineEdit* vlaga = run.entry(QStringLiteral("VLAGA"));
        run.form->tabs()->setCurrentIndex(1);
        vlaga->setFocus();
        vlaga->setText(QStringLiteral("16.40"));
        run.form->acceptBinding(run.form->binding(QStringLiteral("VLAGA")));
        settle();
        QCOMPARE(run.entry(QStringLiteral("JUSNETO"))->text(), QStringLiteral("19.598"));

        auto* rejected = qobject_cast<QCheckBox*>(run.form->binding(QStringLiteral("STATUS")).widget());
        QVERIFY(rejected && rejected->text() == QStringLiteral("Roba odbijena"));
        QTest::mouseClick(rejected, Qt::LeftButton);
        settle();
        run.type(QStringLiteral("KOMENTAR"), QStringLiteral("Vlaga iznad dozvoljene granice"));
        QCOMPARE(run.entry(QStringLiteral("OPIS"))->text(), QStringLiteral("Vlaga iznad dozvolje"));

        QVERIFY(run.form->rawFrame()->isHidden());
        run.type(QStringLiteral("OPIS"), QStringLiteral("X"));
        QVERIFY(!run.form->rawFrame()->isHidden());
        run.scaleShows(12340);
        QCOMPARE(run.form->rawFrame()->text(), QStringLiteral("0012340"));
        run.type(QStringLiteral("OPIS"), QStringLiteral("Vlaga iznad dozvolje"));
        QVERIFY(run.form->rawFrame()->isHidden());
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        const Odvage w = silo.weighings().at(0);
        QCOMPARE(w.STATUS, uint8_t(1));
        QCOMPARE(w.OPIS, QStringLiteral("Vlaga iznad dozvolje"));
        QCOMPARE(w.JUSNETO, Decimal::fromInt(19598));
        QVERIFY(texts(msgs).isEmpty());
    }

    // A scale port that does not open: the message, and the scale is off for every window.
    void scalePortThatDoesNotOpen()
    {
        Silo silo;
        Silo::activeScale();
        globals().KantarComPort = QStringLiteral("COM250");
        globals().KantarBaudRate = 9600;
        ScopedRecorder msgs;
        FormRun run(InsertRecord, 0, false);
        QCOMPARE(texts(msgs).size(), qsizetype(1));
        QVERIFY2(texts(msgs)[0].startsWith(QStringLiteral("Greška u komunikaciji sa vagom !\nPort COM250")), qPrintable(texts(msgs)[0]));
        QCOMPARE(globals().KantarAktivan, uint8_t(0));
        QVERIFY(run.form->takeButton()->isHidden());
        QVERIFY(run.form->reading()->isHidden());
    }

    // The indicator's line goes away in the middle of a shift (the simulator ends, as a cable
    // pulled): the next weighing form names the port and the device and says how the scale comes
    // back, and the scale is off for the forms after it. Once the line is back, confirming the
    // selected scale type in its list brings the live weight into the next form.
    void scaleLostMidShiftAndConfirmedBack()
    {
        Silo silo;
        {
            store::Session s(silo.dir.path(), &dictionary());
            PripremiTabele(s);
            store::Table& tva = s.table(tables().TVA);
            QVERIFY(tva.open());
            TVAGE& r = rec<TVAGE>(tva);
            r.TIPVAGE = QStringLiteral("BM100");
            r.COMPORT = QStringLiteral("COM7");
            r.BAUDRATE = 9600;
            r.STARTSIMBOL = QStringLiteral("=");
            r.DUZINASEKVENCE = 9;
            r.ODPOZICIJE = 1;
            r.DOPOZICIJE = 7;
            r.SELEKTOVANA = 1;
            QCOMPARE(tva.add(), store::Status::Ok);
            s.closeAll();
        }
        const QStringList signedFrames{QStringLiteral("--shape"), QStringLiteral("sign"), QStringLiteral("--trailer"),
                                       QStringLiteral("none"), QStringLiteral("--rate"), QStringLiteral("20")};
        auto lineTo = [](const QString& device) {
            auto map = std::make_shared<ports::TableDeviceMap>();
            map->set(QStringLiteral("COM7"), device);
            ports::setDeviceMap(map);
        };
        Silo::activeScale();
        SimulatedScale scale;  // the settings of the row above, COM7 on the simulator's line
        scale.holds(32460);
        ScopedRecorder msgs;
        {
            FormRun run(InsertRecord, 0, false);
            QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QStringLiteral("32.460"), 10000);
        }
        settle();

        // The cable is pulled: the device is gone.
        auto sim = std::make_unique<test::ScaleSimulator>(SCALE_SIM_PATH, signedFrames);
        const QString pulled = sim->slave();
        lineTo(pulled);
        sim.reset();
        QTRY_VERIFY(!QFileInfo::exists(pulled));
        {
            FormRun run(InsertRecord, 0, false);
            QCOMPARE(texts(msgs), QStringList{QStringLiteral("Greška u komunikaciji sa vagom !\nPort COM7, uređaj %1: uređaj ne postoji.\n"
                                                             "Vaga je isključena za sve prozore. Kada veza ponovo bude ispravna, "
                                                             "potvrdite izabrani tip vage u Matični podaci > Tipovi vaga (Change, OK).")
                                                  .arg(pulled)});
            QCOMPARE(globals().KantarAktivan, uint8_t(0));
            QVERIFY(run.form->reading()->isHidden());
            QVERIFY(run.form->takeButton()->isHidden());
        }
        msgs->clear();
        // The line is back, but nothing reads it until the scale type is confirmed.
        sim = std::make_unique<test::ScaleSimulator>(SCALE_SIM_PATH, signedFrames);
        lineTo(sim->slave());
        QCOMPARE(sim->command(QStringLiteral("weight 12380")), QStringLiteral("ok weight 12380"));
        {
            FormRun run(InsertRecord, 0, false);
            QVERIFY(texts(msgs).isEmpty());
            QVERIFY(run.form->reading()->isHidden());
            QCOMPARE(ports::openPortCount(), 0);
        }
        {
            Context ctx;
            TipoviVaga* list = new TipoviVaga(ctx);
            QCoro::Task<uint8_t> listTask = ctx.call(list);
            QTest::mouseClick(list->button(ListWindow::ChangeButton), Qt::LeftButton);
            QPointer<UpdateTVAGE> form = dynamic_cast<UpdateTVAGE*>(ctx.activeWindow());
            QVERIFY(form);
            QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
            settle();
            QVERIFY(form.isNull() || form->isFinished());
            list->closePressed();
            QCoro::waitFor(listTask);
        }
        QCOMPARE(globals().KantarAktivan, uint8_t(1));
        {
            FormRun run(InsertRecord, 0, false);
            QVERIFY(!run.form->reading()->isHidden());
            QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QStringLiteral("12.380"), 10000);
        }
        ports::setDeviceMap(nullptr);
        QVERIFY(texts(msgs).isEmpty());
    }

    // Raw maize of the drying service whose moisture no band of the drying table holds would be
    // booked with drying factors of 0: 0 kg to the owner. OK refuses it, clicked or by Enter,
    // naming the moisture and the table's range, with the focus on the moisture, and the stored
    // weighing stays as it was; the moisture corrected (or another kind), the same OK saves. The
    // shrink alone needs no band, the drying coefficient outside every band charges no drying
    // (dryCoefficientKindOutsideTheTableIsBooked), a first weighing books nothing yet, and a
    // moisture on a band's edge is in the band.
    void dryingKindOutsideTheTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("bands");    // the drying table, "from-to" per band
        QTest::addColumn<QString>("tare");     // the second weight; empty: a first weighing
        QTest::addColumn<QString>("moisture");
        QTest::addColumn<bool>("enter");       // OK by Enter on the button, else by a click
        QTest::addColumn<QString>("refusal");  // the message's first line; empty: saved
        const QString table = QStringLiteral("14.01-22.00 22.01-30.00");
        QTest::newRow("service, below the lowest band") << 97 << table << "11400" << "12.80" << false
                                                        << "Vlaga 12,80 % nije u tablici sušenja (14,01 – 30,00 %).";
        QTest::newRow("service, above the highest band") << 97 << table << "11400" << "30.01" << true
                                                         << "Vlaga 30,01 % nije u tablici sušenja (14,01 – 30,00 %).";
        QTest::newRow("in a gap between two bands")
            << 97 << "14.01-20.00 20.11-30.00" << "11400" << "20.05" << true
            << "Vlaga 20,05 % nije u tablici sušenja (14,01 – 30,00 %): nijedan red tablice ne obuhvata vlagu između 20,00 i 20,11 %.";
        QTest::newRow("an empty drying table") << 97 << "" << "11400" << "18.00" << false
                                               << "Vlaga 18,00 % nije u tablici sušenja: tablica sušenja je prazna.";
        QTest::newRow("the lowest band's lower edge") << 97 << table << "11400" << "14.01" << false << "";
        QTest::newRow("the highest band's upper edge") << 97 << table << "11400" << "30.00" << true << "";
        QTest::newRow("the shrink alone needs no band") << 99 << table << "11400" << "12.80" << false << "";
        QTest::newRow("the coefficient outside every band") << 98 << table << "11400" << "12.80" << true << "";
        QTest::newRow("the coefficient, an empty drying table") << 98 << "" << "11400" << "18.00" << false << "";
        QTest::newRow("a first weighing books nothing yet") << 97 << table << "" << "12.80" << false << "";
    }
    void dryingKindOutsideTheTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, bands);
        QFETCH(QString, tare);
        QFETCH(QString, moisture);
        QFETCH(bool, enter);
        QFETCH(QString, refusal);
        Silo silo;
        silo.rawMaize();
        for (const QString& band : bands.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            globals().SuvQueue.push_back(SUV{band.section(QLatin1Char('-'), 0, 0).toDouble(),
                                             band.section(QLatin1Char('-'), 1, 1).toDouble(), 0.05, 0.9, 2.0});
        const int broj = silo.weighing("Ulaz", "39400", "0", "KUK", int16_t(kind));
        // The program's keys: Enter on a button presses it.
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        FormRun run(ChangeRecord, broj);
        if (!tare.isEmpty()) run.type(QStringLiteral("TARA"), tare);
        run.type(QStringLiteral("VLAGA"), moisture);
        const auto pressOk = [&] {
            if (enter) {
                run.form->button(FormWindow::OkButton)->setFocus();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                settle();
            } else {
                run.ok();
            }
        };
        pressOk();
        if (refusal.isEmpty()) {
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
            QVERIFY(texts(msgs).isEmpty());
            const Odvage w = silo.weighings().at(0);
            QCOMPARE(w.VLAGA, dec(qPrintable(moisture)));
            if (kind == 97 && !tare.isEmpty()) QVERIFY(w.OBRACUNSKAKOLICINA > Decimal::fromInt(20000));
            return;
        }
        QVERIFY(!run.ended());
        const QStringList shown = texts(msgs);
        QCOMPARE(shown.size(), qsizetype(1));
        const QStringList lines = shown[0].split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), refusal);
        QCOMPARE(lines.value(1), QStringLiteral("Obračunska količina bi bila 0 kg."));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("Dopunite tablicu sušenja")), qPrintable(shown[0]));
        QVERIFY2(lines.value(2).endsWith(QStringLiteral("ili izaberite drugu vrstu obračuna.")), qPrintable(shown[0]));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(run.entry(QStringLiteral("VLAGA"))));
        // Nothing stored: the first weighing as it was.
        Odvage w = silo.weighings().at(0);
        QVERIFY(w.TARA.isZero() && w.VLAGA.isZero() && w.DUGUJE.isZero() && w.OBRACUNSKAKOLICINA.isZero());

        // A moisture the table holds, or with no table the shrink alone: the same form saves.
        msgs->clear();
        if (bands.isEmpty()) run.type(QStringLiteral("BROJ_OBR"), QStringLiteral("99"));
        else run.type(QStringLiteral("VLAGA"), QStringLiteral("22.00"));
        pressOk();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(texts(msgs).isEmpty());
        w = silo.weighings().at(0);
        QCOMPARE(w.TARA, dec(qPrintable(tare)));
        QVERIFY(!w.DUGUJE.isZero());
    }

    // Dry raw maize of the drying-coefficient kind, below a drying table that starts at 14.01: no
    // band, so no drying is charged (coefficient 0, drying amount 0) and the shrink alone reduces
    // the net. The form saves it without a word, a later change of the stored weighing (the
    // driver's name) saves too and leaves its figures as they were. The same weighing under the
    // drying service is still refused.
    void dryCoefficientKindOutsideTheTableIsBooked()
    {
        Silo silo;
        silo.rawMaize();
        globals().SuvQueue = {SUV{14.01, 22.00, 0.05, 0.9, 2.0}, SUV{22.01, 30.00, 0.08, 0.85, 3.0}};
        const int broj = silo.weighing("Ulaz", "39400", "0", "KUK", 98);
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        {
            FormRun run(ChangeRecord, broj);
            run.type(QStringLiteral("TARA"), QStringLiteral("11400"));
            run.type(QStringLiteral("VLAGA"), QStringLiteral("12.80"));
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        QCOMPARE(texts(msgs), QStringList{});
        // Net 28000; shrink 28000 x (1 - 87.20 / 86) = -390.70 (drier than the crop's base).
        Odvage w = silo.weighings().at(0);
        QCOMPARE(w.SIROVIKUKURUZ, uint32_t(28000));
        QCOMPARE(w.UKVLAGA, 0.0);
        QCOMPARE(w.JUSNETO, Decimal::fromInt(28391));
        QCOMPARE(w.DUGUJE, Decimal::fromInt(28391));

        // Stored before: a change of its driver is saved, its figures recomputed the same.
        {
            FormRun run(ChangeRecord, broj);
            run.type(QStringLiteral("VOZAC"), QStringLiteral("Petar Petrović"));
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        QCOMPARE(texts(msgs), QStringList{});
        w = silo.weighings().at(0);
        QCOMPARE(w.VOZAC, QStringLiteral("Petar Petrović"));
        QCOMPARE(w.JUSNETO, Decimal::fromInt(28391));
        QCOMPARE(w.UKVLAGA, 0.0);

        // The same stored weighing under the drying service would leave 0 kg: still refused.
        store::Session s(silo.dir.path(), &dictionary());
        PripremiTabele(s);
        store::Table& odv = s.table(tables().ODV);
        QVERIFY(odv.open());
        rec<Odvage>(odv).BROJ = broj;
        QCOMPARE(odv.get(ODV_ByBroj), store::Status::Ok);
        rec<Odvage>(odv).BROJ_OBR = 97;
        QCOMPARE(odv.put(), store::Status::Ok);
        s.closeAll();
        {
            FormRun run(ChangeRecord, broj);
            run.type(QStringLiteral("VOZAC"), QStringLiteral("Marko Marković"));
            run.ok();
            QVERIFY(!run.ended());
            QCOMPARE(texts(msgs).size(), qsizetype(1));
            QVERIFY2(texts(msgs)[0].startsWith(QStringLiteral("Vlaga 12,80 % nije u tablici sušenja (14,01 – 30,00 %).")),
                     qPrintable(texts(msgs)[0]));
        }
        QCOMPARE(silo.weighings().at(0).VOZAC, QStringLiteral("Petar Petrović"));
    }

    // The weighing's number is shown whole, in an entry wide enough for it, from 100000 up to the
    // field's limit, on a change and on the next new weighing; a small number keeps its zeros.
    // With ODV_FORM_PNG set, the change is left there as a picture to look at.
    void theNumberIsShownWhole_data()
    {
        QTest::addColumn<int>("broj");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("next");
        QTest::newRow("five digits") << 42 << "00042" << "00043";
        QTest::newRow("six digits") << 124500 << "124500" << "124501";
        QTest::newRow("seven digits") << 1234567 << "1234567" << "1234568";
        QTest::newRow("the last number") << 2147483646 << "2147483646" << "2147483647";
    }
    void theNumberIsShownWhole()
    {
        QFETCH(int, broj);
        QFETCH(QString, shown);
        QFETCH(QString, next);
        Silo silo;
        silo.weighing("Ulaz", "32460", "0", "PSE", 1, broj);
        ScopedRecorder msgs;
        const auto wholeIn = [](QLineEdit* e, const QString& text) {
            QCOMPARE(e->text(), text);
            // The entry shows every digit: the text fits inside its frame.
            QVERIFY2(e->fontMetrics().horizontalAdvance(text) + 6 <= e->width(),
                     qPrintable(QStringLiteral("%1 px of text in %2 px").arg(e->fontMetrics().horizontalAdvance(text)).arg(e->width())));
        };
        {
            FormRun run(ChangeRecord, broj);
            settle();
            wholeIn(run.entry(QStringLiteral("BROJ")), shown);
            if (const QString look = qEnvironmentVariable("ODV_FORM_PNG"); !look.isEmpty())
                QVERIFY(run.form->outerWindow()->grab().save(QDir(look).filePath(QStringLiteral("form-%1.png").arg(broj))));
            run.type(QStringLiteral("TARA"), QStringLiteral("12380"));
            run.ok();
            QCOMPARE(run.result(), uint8_t(RequestCompleted));
        }
        {
            FormRun run(InsertRecord);
            settle();
            wholeIn(run.entry(QStringLiteral("BROJ")), next);
        }
        QCOMPARE(silo.weighings().at(0).TARA, dec("12380"));
        QVERIFY(texts(msgs).isEmpty());
    }

    // Passing the primed crop opens its list although nothing was typed; a weight typed on the
    // quality tab is the one saved, whatever the general tab's copy showed.
    void passingAFieldAndTwoCopiesOfAWeight()
    {
        Silo silo;
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        QLineEdit* crop = run.entry(QStringLiteral("SH_KUL"));
        crop->setFocus();
        QVERIFY(crop->hasFocus());
        QTest::keyClick(crop, Qt::Key_Tab);
        settle();
        auto* crops = qobject_cast<ListWindow*>(run.ctx.activeWindow());
        QVERIFY(crops && crops->procedureName() == QStringLiteral("BrowseKulture"));
        QTest::mouseClick(crops->button(ListWindow::SelectButton), Qt::LeftButton);
        settle();
        QCOMPARE(crop->text(), QStringLiteral("PSE"));

        run.fillCodes();
        run.form->tabs()->setCurrentIndex(1);
        QLineEdit* gross2 = nullptr;
        for (const auto& b : run.form->bindings())
            if (b->field().label() == QLatin1String("ODV:BRUTO") && b->prompt() && b->prompt()->text() == QLatin1String("Bruto:"))
                gross2 = qobject_cast<QLineEdit*>(b->widget());
        QVERIFY(gross2);
        gross2->setText(QStringLiteral("31000"));
        run.ok();
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QCOMPARE(silo.weighings().at(0).BRUTO, Decimal::fromInt(31000));
        QCOMPARE(silo.weighings().at(0).SH_KUL, QStringLiteral("PSE"));
        QVERIFY(texts(msgs).isEmpty());
    }

    // Two weighing forms open at once share the scale port and its reading: the second opens
    // without an error, closing the first leaves the second reading, and the port closes with
    // the last form.
    void twoFormsShareTheScalePort()
    {
        Silo silo;
        Silo::activeScale();
        globals().KantarComPort = QStringLiteral("COM7");
        globals().KantarBaudRate = 9600;
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        auto map = std::make_shared<ports::TableDeviceMap>();
        map->set(QStringLiteral("COM7"), QString::fromLocal8Bit(ptsname(master)));
        ports::setDeviceMap(map);
        auto send = [master](const QByteArray& bytes) { QCOMPARE(::write(master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); };
        ScopedRecorder msgs;
        {
            auto first = std::make_unique<FormRun>(InsertRecord, 0, false);
            auto second = std::make_unique<FormRun>(InsertRecord, 0, false);
            QVERIFY(texts(msgs).isEmpty());
            QCOMPARE(globals().KantarAktivan, uint8_t(1));
            QCOMPARE(ports::openPortCount(), 1);
            send("=0032460=0032460");
            QTRY_COMPARE_WITH_TIMEOUT(first->form->reading()->text(), QStringLiteral("32.460"), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(second->form->reading()->text(), QStringLiteral("32.460"), 10000);
            first.reset();
            QCOMPARE(ports::openPortCount(), 1);
            send("=0020000=0020000");
            QTRY_COMPARE_WITH_TIMEOUT(second->form->reading()->text(), QStringLiteral("20.000"), 10000);
        }
        settle();
        QCOMPARE(ports::openPortCount(), 0);
        ports::setDeviceMap(nullptr);
        ::close(master);
        QVERIFY(texts(msgs).isEmpty());
    }

    // The indicator falls silent (switched off, cable out) with an empty truck's weight shown:
    // once the line has been silent for the reopen period no weight is shown and the take
    // refuses; the next frame brings both back.
    void silentScaleGivesNoWeight()
    {
        Silo silo;
        Silo::activeScale();
        PtyScale scale;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "0");
        FormRun run(ChangeRecord, broj, false);
        // Nothing sent yet: nothing to show, nothing to take.
        QCOMPARE(run.form->reading()->text(), QString());
        scale.send(12380);
        QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QStringLiteral("12.380"), 10000);

        // Silence: the weight stays while the line may only be pausing, then goes.
        QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QString(), 15000);
        QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(texts(msgs), QStringList{QStringLiteral("Nije izvrseno merenje!")});
        QVERIFY(run.record().TARA.isZero());
        QVERIFY(!run.form->takeButton()->isHidden());
        // The quick take refuses as well.
        msgs->clear();
        QTest::keyClick(run.entry(QStringLiteral("OPIS")), Qt::Key_F5);
        settle();
        QCOMPARE(texts(msgs), QStringList{QStringLiteral("Nije izvrseno merenje!")});
        QVERIFY(run.record().TARA.isZero());

        // The indicator is back: a weight below half of the old one is shown at once.
        msgs->clear();
        scale.send(9000);
        QTRY_COMPARE_WITH_TIMEOUT(run.form->reading()->text(), QStringLiteral("9.000"), 10000);
        QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(run.record().TARA, Decimal::fromInt(9000));
        run.ok();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QCOMPARE(silo.weighings().at(0).TARA, Decimal::fromInt(9000));
        QVERIFY(texts(msgs).isEmpty());
    }

    // The JUS net shown while the measures are typed follows whatever way a measure is left, and
    // the weights: the second weight taken changes it as a measure does.
    void liveJusNetFollowsTheMeasuresAndTheWeights()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "0");
        FormRun run(ChangeRecord, broj);
        QLineEdit* jus = run.entry(QStringLiteral("JUSNETO"));
        run.scaleShows(12380);
        // Before the second weight: the net is the gross.
        run.keys(QStringLiteral("VLAGA"), QStringLiteral("16.40"));
        run.leaveWith(QStringLiteral("VLAGA"), Qt::Key_Tab);
        QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("PRIMESE")));
        QCOMPARE(jus->text(), QStringLiteral("31.681"));
        run.keys(QStringLiteral("PRIMESE"), QStringLiteral("3.10"));
        run.leaveWith(QStringLiteral("PRIMESE"), Qt::Key_Return);
        const QString afterEnter = jus->text();
        QVERIFY(afterEnter != QStringLiteral("31.681"));
        run.keys(QStringLiteral("LOM"), QStringLiteral("5.20"));
        QTest::mouseClick(run.entry(QStringLiteral("KOMENTAR")), Qt::LeftButton);
        settle();
        QCOMPARE(run.form->focusWidget(), run.entry(QStringLiteral("KOMENTAR")));
        QVERIFY(jus->text() != afterEnter);
        run.keys(QStringLiteral("DEFEKT"), QStringLiteral("4.00"));
        run.leaveWith(QStringLiteral("DEFEKT"), Qt::Key_Backtab);

        // The second weight: the live value is the one of the new net, as OK then stores it.
        run.form->tabs()->setCurrentIndex(0);
        QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(run.record().NETO, Decimal::fromInt(20080));
        QCOMPARE(jus->text(), QStringLiteral("19.257"));
        run.ok();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QCOMPARE(silo.weighings().at(0).JUSNETO, Decimal::fromInt(19257));
        QVERIFY(texts(msgs).isEmpty());
    }

    // A click on the live weight takes it, as F5 does; once the take is done the weight is only
    // shown.
    void clickOnTheReadingTakesIt()
    {
        Silo silo;
        Silo::activeScale();
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        run.scaleShows(31000);
        QTest::mouseClick(run.form->reading(), Qt::LeftButton);
        settle();
        QCOMPARE(run.record().BRUTO, Decimal::fromInt(31000));
        QCOMPARE(run.form->tabs()->currentIndex(), 1);
        run.fillCodes();
        run.form->tabs()->setCurrentIndex(0);
        QTest::mouseClick(run.form->takeButton(), Qt::LeftButton);
        settle();
        QVERIFY(run.form->quickTakeButton()->isHidden());
        run.scaleShows(40000);
        QTest::mouseClick(run.form->reading(), Qt::LeftButton);
        settle();
        QCOMPARE(run.record().BRUTO, Decimal::fromInt(31000));
        QVERIFY(texts(msgs).isEmpty());
    }

    // The operator's keyboard with the helpers every window gets: Enter on the focused
    // "PREUZMI ODVAGU" takes the weight, and the moisture typed at once lands in its field on the
    // quality tab (the button has gone; the focus is not left on the tab's header). The quick take
    // (F5) leads there too.
    void enterOnTheTakeButtonThenTheMoisture()
    {
        Silo silo;
        Silo::activeScale();
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        for (bool quick : {false, true}) {
            FormRun run(InsertRecord);
            run.fillCodes();
            run.scaleShows(32460);
            if (quick) {
                run.form->focusBinding(run.form->binding(QStringLiteral("OPIS")));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
            } else {
                run.form->tabs()->setCurrentIndex(0);
                run.form->takeButton()->setFocus();
                QTest::keyClick(run.form->takeButton(), Qt::Key_Return);
            }
            settle();
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(32460));
            QCOMPARE(run.form->tabs()->currentIndex(), 1);
            QCOMPARE(QApplication::focusWidget(), run.entry(QStringLiteral("VLAGA")));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15.20"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QCOMPARE(run.record().VLAGA, Decimal::fromUnits(1520, 2));
        }
        QVERIFY(texts(msgs).isEmpty());
    }

    // A weighing without weights (left when the program ended while it was new) can be deleted.
    void weighingWithoutWeightsCanBeDeleted()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "0", "0");
        FormRun run(DeleteRecord, broj);
        run.ok();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(silo.weighings().empty());
        QCOMPARE(silo.archive().size(), size_t(1));
        QVERIFY(texts(msgs).isEmpty());
    }

    // What a weight, the kind or a measure does not take is refused with a message that names the
    // field and says what it takes; leaving the field again says it again; OK refuses it too, and
    // nothing of it is stored.
    void badNumbersAreRefusedByName_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString weight = QStringLiteral("\nPolje prima ceo broj od 0 do 999.999.999.");
        QTest::newRow("letters in the gross") << "BRUTO" << "12a40" << QStringLiteral("Neispravna vrednost u polju \"Bruto\": \"12a40\".") + weight;
        QTest::newRow("a gross beyond the field") << "BRUTO" << "9999999999" << QStringLiteral("Neispravna vrednost u polju \"Bruto\": \"9999999999\".") + weight;
        QTest::newRow("a negative gross") << "BRUTO" << "-500" << QStringLiteral("Neispravna vrednost u polju \"Bruto\": \"-500\".") + weight;
        QTest::newRow("a negative tare") << "TARA" << "-1" << QStringLiteral("Neispravna vrednost u polju \"Tara\": \"-1\".") + weight;
        QTest::newRow("letters in the kind") << "BROJ_OBR" << "ab"
                                             << "Neispravna vrednost u polju \"Vrsta obracuna\": \"ab\".\nPolje prima ceo broj od 0 do 999.";
        QTest::newRow("1000 in a measure") << "VLAGA" << "1000"
                                           << "Neispravna vrednost u polju \"Vlaga\": \"1000\".\nPolje prima broj sa najviše 2 decimale od 0.00 do 100.00.";
        // The measures but the hectolitre mass are percentages.
        const QString percent = QStringLiteral("\nPolje prima broj sa najviše 2 decimale od 0.00 do 100.00.");
        for (const auto& [field, name, typed] : {std::tuple{"VLAGA", "Vlaga", "150"}, {"PRIMESE", "Primese", "100.01"},
                                                  {"LOM", "Lom", "101"}, {"DEFEKT", "Defekt", "999.99"}, {"GSM", "GSM", "200"}})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(field), QLatin1String(typed))))
                << field << typed << QStringLiteral("Neispravna vrednost u polju \"%1\": \"%2\".").arg(QLatin1String(name), QLatin1String(typed)) + percent;
        QTest::newRow("1000 in the hectolitre mass") << "HEKTOLITAR" << "1000"
                                           << "Neispravna vrednost u polju \"Hektolitar\": \"1000\".\nPolje prima broj sa najviše 2 decimale od 0.00 do 999.99.";
    }
    void badNumbersAreRefusedByName()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Silo silo;
        ScopedRecorder msgs;
        FormRun run(InsertRecord);
        run.fillCodes();
        run.keys(QStringLiteral("BRUTO"), QStringLiteral("30000"));
        run.leaveWith(QStringLiteral("BRUTO"), Qt::Key_Tab);
        QVERIFY(texts(msgs).isEmpty());

        run.keys(field, typed);
        run.leaveWith(field, Qt::Key_Tab);
        QCOMPARE(texts(msgs), QStringList{message});
        QCOMPARE(msgs->last()->title, QStringLiteral("Neispravan unos"));
        QCOMPARE(run.form->focusWidget(), run.entry(field));
        run.leaveWith(field, Qt::Key_Return);
        QCOMPARE(texts(msgs), QStringList(2, message));
        QCOMPARE(run.form->focusWidget(), run.entry(field));

        msgs->clear();
        run.ok();
        QCOMPARE(texts(msgs), QStringList{message});
        QVERIFY(!run.ended());
        QCOMPARE(run.form->focusWidget(), run.entry(field));
        const Odvage stored = silo.weighings().at(0);
        QVERIFY(stored.BRUTO.isZero());
        QCOMPARE(stored.BROJ_OBR, int16_t(0));
        QVERIFY(stored.VLAGA.isZero());
    }

    // A delete the file refuses (a failing write) is reported and the question asked whether to
    // try again: No keeps the weighing and the form, and nothing of its archive copy; once the
    // file takes writes again, OK deletes it.
    void failedDeleteIsReported()
    {
        Silo silo;
        ScopedRecorder msgs;
        const int broj = silo.weighing("Ulaz", "32460", "12380");
        const QString file = QDir(silo.dir.path()).filePath(QStringLiteral("ODVAGE.TPS"));
        sql(file, "CREATE TRIGGER failing BEFORE DELETE ON data BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        FormRun run(DeleteRecord, broj);
        msgs->queueAnswer(Answer::Ok);
        msgs->queueAnswer(Answer::Yes);
        msgs->queueAnswer(Answer::Ok);
        msgs->queueAnswer(Answer::No);
        run.ok();
        QCOMPARE(msgs->numbers(), (std::vector<int>{0, 39, 0, 39}));
        QCOMPARE(msgs->messages().at(0).title, QStringLiteral("Record Delete Error"));
        QVERIFY2(msgs->messages().at(0).text.contains(QLatin1String("disk I/O error")), qPrintable(msgs->messages().at(0).text));
        QCOMPARE(msgs->messages().at(1).title, QStringLiteral("Record Delete Error"));
        QVERIFY(!run.ended());
        QCOMPARE(silo.weighings().size(), size_t(1));
        QVERIFY(silo.archive().empty());

        sql(file, "DROP TRIGGER failing");
        msgs->clear();
        run.ok();
        QVERIFY(run.ended());
        QCOMPARE(run.result(), uint8_t(RequestCompleted));
        QVERIFY(silo.weighings().empty());
        QCOMPARE(silo.archive().size(), size_t(1));
        QVERIFY(texts(msgs).isEmpty());
    }

    // A second weighing opens where the clerk works next, and Enter there does the next step: with
    // the scale on, the take button (Enter takes the weight still missing), or the first code the
    // take still needs; without a scale, the weight still to be typed.
    void theSecondWeighingStartsWhereTheClerkWorksNext_data()
    {
        QTest::addColumn<bool>("outbound");
        QTest::addColumn<bool>("scale");
        QTest::addColumn<bool>("ownerMissing");
        QTest::addColumn<QString>("start");  // a field, or "take"
        QTest::newRow("intake, scale") << false << true << false << "take";
        QTest::newRow("outbound, scale") << true << true << false << "take";
        QTest::newRow("intake, scale, owner missing") << false << true << true << "VLASNIK";
        QTest::newRow("intake, no scale") << false << false << false << "TARA";
        QTest::newRow("outbound, no scale") << true << false << false << "BRUTO";
    }
    void theSecondWeighingStartsWhereTheClerkWorksNext()
    {
        QFETCH(bool, outbound);
        QFETCH(bool, scale);
        QFETCH(bool, ownerMissing);
        QFETCH(QString, start);
        Silo silo;
        if (scale) Silo::activeScale();
        environment().attachHelpers = [](ProcedureWindow& w) { odv::uihelpers::attachStandardHelpers(w); };
        ScopedRecorder msgs;
        const int broj = outbound ? silo.weighing("Izlaz", "0", "12380") : silo.weighing("Ulaz", "32460", "0");
        if (ownerMissing) {
            store::Session s(silo.dir.path(), &dictionary());
            store::Table& t = s.table(tables().ODV);
            QVERIFY(t.open());
            rec<Odvage>(t).BROJ = broj;
            QCOMPARE(t.get(ODV_ByBroj), store::Status::Ok);
            // As a weighing saved before its owner was known (the field check would refuse it now).
            const Odvage stored = rec<Odvage>(t);
            QCOMPARE(t.erase(), store::Status::Ok);
            rec<Odvage>(t) = stored;
            rec<Odvage>(t).VLASNIK = QStringLiteral("-");
            QCOMPARE(t.add(false), store::Status::Ok);
        }
        FormRun run(ChangeRecord, broj);
        QWidget* expected = start == QLatin1String("take") ? static_cast<QWidget*>(run.form->takeButton()) : run.entry(start);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        QCOMPARE(run.form->tabs()->currentIndex(), 0);
        if (start == QLatin1String("take")) {
            run.scaleShows(outbound ? 32460 : 12380);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            settle();
            QCOMPARE(run.record().BRUTO, Decimal::fromInt(32460));
            QCOMPARE(run.record().TARA, Decimal::fromInt(12380));
            QVERIFY(run.form->takeButton()->isHidden());
        }
        QVERIFY(texts(msgs).isEmpty());
    }

    // Ctrl+H in the crop of a new weighing puts back the crop last saved through the form in this
    // context; on a second weighing the number leads to the weight still to be taken.
    void historyAndTheSecondWeight()
    {
        Silo silo;
        ScopedRecorder msgs;
        auto run = std::make_unique<FormRun>(InsertRecord);
        run->fillCodes();
        run->type(QStringLiteral("BRUTO"), QStringLiteral("32460"));
        run->ok();
        QCOMPARE(run->result(), uint8_t(RequestCompleted));

        UpdateOdvage* again = new UpdateOdvage(run->ctx, &run->source);
        auto task = run->ctx.call(again, InsertRecord);
        auto* crop = qobject_cast<QLineEdit*>(again->binding(QStringLiteral("SH_KUL")).widget());
        QCOMPARE(crop->text(), QStringLiteral("-"));
        again->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(again));
        crop->setFocus();
        QTest::keyClick(crop, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(crop->text(), QStringLiteral("PSE"));
        again->closeCancelled();
        QCoro::waitFor(task);
        run.reset();
        QCOMPARE(silo.weighings().size(), size_t(1));

        FormRun change(ChangeRecord, 1);
        change.entry(QStringLiteral("BROJ"))->setFocus();
        settle();
        QCOMPARE(change.form->focusWidget(), change.entry(QStringLiteral("TARA")));
        QVERIFY(texts(msgs).isEmpty());
    }
};

QTEST_MAIN(TestUpdateOdvage)
#include "tst_updateodvage.moc"
