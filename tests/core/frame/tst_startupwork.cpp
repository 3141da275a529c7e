// What the frame reads when it opens: the start password, the drying cache, the selected scale,
// the scale port's mode text and the check of the port.

#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/frame/startupwork.h"
#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "tests/fixtures/pty.h"

using namespace odv;
using namespace odv::frame;

namespace {

using odv::test::Pty;

// Adds one scale record, opening and closing the table itself so that callers hold no open table
// between calls. The check macros return from this helper only: a failed add is recorded, but the
// calling test runs on.
void addScale(store::Session& s, const QString& type, const QString& port, int baud, bool selected)
{
    store::Table& t = s.table(tables().TVA);
    QVERIFY(t.open());
    // Emptied before filling, so that a field this helper does not set cannot come from an earlier
    // record in the buffer.
    t.clearBuffer();
    TVAGE& r = rec<TVAGE>(t);
    r.TIPVAGE = type;
    r.COMPORT = port;
    r.BAUDRATE = baud;
    r.STARTSIMBOL = QStringLiteral("\x02");
    r.DUZINASEKVENCE = 12;
    r.ODPOZICIJE = 2;
    r.DOPOZICIJE = 8;
    r.SELEKTOVANA = selected ? 1 : 0;
    QCOMPARE(t.add(), store::Status::Ok);
    t.close();
}

} // namespace

// Each test function, and each data row of it, gets its own empty folder and session, so records
// added by one are not seen by the next.
class TestStartupWork : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The session works in the temporary folder, so the folder has to exist first; the tables
        // are then prepared before a test touches one.
        m_session = std::make_unique<store::Session>(m_dir->path(), &dictionary());
        PripremiTabele(*m_session);
    }
    void cleanup()
    {
        // The session goes before the folder, because deleting the QTemporaryDir removes the files
        // that the session works on.
        m_session.reset();
        m_dir.reset();
        // The device map is shared by the whole process. Dropping it here keeps the port names
        // mapped by one test out of the next.
        ports::setDeviceMap(nullptr);
    }

    // The rows fix the rule: blanks after the typed text do not count, while leading blanks,
    // letter case and diacritics do.
    void passwordComparison_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the same") << "Kantar7" << "Kantar7" << true;
        QTest::newRow("typed with trailing blanks") << "Kantar7" << "Kantar7   " << true;
        QTest::newRow("other letter case") << "Kantar7" << "kantar7" << false;
        QTest::newRow("a leading blank counts") << "Kantar7" << " Kantar7" << false;
        QTest::newRow("nothing typed") << "Kantar7" << "" << false;
        QTest::newRow("both empty") << "" << "" << true;
        // Guards against cutting the typed text to the stored length: the first 15 characters
        // agree, and only the sixteenth tells the two apart.
        QTest::newRow("15 stored, 16 typed") << "abcdefghijklmno" << "abcdefghijklmnop" << false;
        QTest::newRow("č is not c") << "čuvar" << "cuvar" << false;
    }
    void passwordComparison()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        // The typed text is the first argument and the stored one the second, the reverse of the
        // column order.
        QCOMPARE(passwordMatches(typed, stored), matches);
    }

    // Only row 1 holds the start password; it comes back from the enciphered file as stored.
    void theStartPasswordIsRowOne()
    {
        // With no record at all the result is an empty optional, which is different from a stored
        // empty password.
        QVERIFY(!storedPassword(*m_session));
        store::Table& pro = m_session->table(tables().PRO);
        QVERIFY(pro.open());
        rec<Prolaz>(pro).RBR = 2;
        rec<Prolaz>(pro).LOZINKA = QStringLiteral("drugi");
        QCOMPARE(pro.add(), store::Status::Ok);
        // A record exists now, but its RBR is 2. The lookup must go by the number and not take
        // whichever record comes first.
        QVERIFY(!storedPassword(*m_session));
        // The same buffer is used again: both fields are overwritten, and add() writes a second
        // record beside the first.
        rec<Prolaz>(pro).RBR = 1;
        rec<Prolaz>(pro).LOZINKA = QStringLiteral("Žito 2024");
        QCOMPARE(pro.add(), store::Status::Ok);
        pro.close();
        // A second session on the same folder has its own tables, so the password has to come from
        // the file and not from the buffer filled above.
        store::Session other(m_dir->path(), &dictionary());
        PripremiTabele(other);
        QCOMPARE(storedPassword(other), std::optional<QString>(QStringLiteral("Žito 2024")));
    }

    void theDryingCacheIsInKeyOrderAndFilledOnce()
    {
        store::Table& sus = m_session->table(tables().SUS);
        QVERIFY(sus.open());
        // Added out of order on purpose: 18.0, 14.5, 16.0 must come back as 14.5, 16.0, 18.0, so
        // the order of insertion cannot pass for key order.
        for (double from : {18.0, 14.5, 16.0}) {
            sus.clearBuffer();
            SUSENJE& r = rec<SUSENJE>(sus);
            r.ODVLAGE = from;
            // The other values derive from the start, so a mixed-up record would show: 18.0 gives
            // DOVLAGE 19.49 and KVLAGE 4.0, both checked on the last entry below.
            r.DOVLAGE = from + 1.49;
            r.KOEF = 1.2;
            r.KVLAGE = from - 14;
            r.KSUSENJA = 0.5;
            QCOMPARE(sus.add(), store::Status::Ok);
        }
        sus.close();
        Globals g;
        // An entry left from before must disappear. Together with the two loads this tells
        // replacing from appending: appending would leave 1 + 3 + 3 = 7 entries instead of 3.
        g.SuvQueue.push_back(SUV{99, 99, 0, 0, 0});
        loadDryingCache(*m_session, g);
        loadDryingCache(*m_session, g);
        QCOMPARE(g.SuvQueue.size(), size_t(3));
        QCOMPARE(g.SuvQueue[0].ODVLAGE, 14.5);
        QCOMPARE(g.SuvQueue[1].ODVLAGE, 16.0);
        QCOMPARE(g.SuvQueue[2].ODVLAGE, 18.0);
        QCOMPARE(g.SuvQueue[2].DOVLAGE, 19.49);
        QCOMPARE(g.SuvQueue[2].KVLAGE, 4.0);
        // The loader must close the table as often as it opens it; the count is zero only if both
        // loads, like the filling above, are balanced.
        QCOMPARE(m_session->table(tables().SUS).useCount(), 0);
    }

    void theFirstSelectedScaleInKeyOrder()
    {
        Globals g;
        // A scale that is not selected is no fallback: loading reports false and the active flag
        // stays 0.
        addScale(*m_session, QStringLiteral("AVERY"), QStringLiteral("COM2"), 2400, false);
        QVERIFY(!loadSelectedScale(*m_session, g));
        QCOMPARE(int(g.KantarAktivan), 0);

        // Two scales are selected here, so key order decides. By plain character codes "Z" (90)
        // would come before "m" (109), so this pair shows that the key ignores letter case.
        addScale(*m_session, QStringLiteral("mx100#"), QStringLiteral("COM10"), 19200, true);
        addScale(*m_session, QStringLiteral("Zemic"), QStringLiteral("COM1"), 9600, true);
        QVERIFY(loadSelectedScale(*m_session, g));
        QCOMPARE(int(g.KantarAktivan), 1);
        QCOMPARE(g.KantarTip, QStringLiteral("mx100#"));  // before "Zemic" whatever the letter case
        QCOMPARE(int(g.KantarHash), 1);
        QCOMPARE(g.KantarComPort, QStringLiteral("COM10"));
        QCOMPARE(g.KantarBaudRate, 19200);
        QCOMPARE(g.KantarStartSimbol, QStringLiteral("\x02"));
        QCOMPARE(int(g.KantarDuzinaSekvence), 12);
        QCOMPARE(int(g.KantarOdPozicije), 2);
        QCOMPARE(int(g.KantarDoPozicije), 8);
    }

    // The text is the port name without trailing blanks, a colon, the rate right-aligned in at
    // least four positions, and ",N,8,1". Four is a minimum width: 300 gets one blank in front,
    // 115200 keeps all six digits.
    void modeText_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("mode");
        QTest::newRow("9600") << "COM1" << 9600 << "COM1:9600,N,8,1";
        QTest::newRow("19200: five positions") << "COM1" << 19200 << "COM1:19200,N,8,1";
        QTest::newRow("300: right-aligned in four") << "COM1" << 300 << "COM1: 300,N,8,1";
        QTest::newRow("10000") << "COM1" << 10000 << "COM1:10000,N,8,1";
        QTest::newRow("COM10 keeps its name") << "COM10" << 9600 << "COM10:9600,N,8,1";
        QTest::newRow("trailing blanks of the name") << "COM2  " << 4800 << "COM2:4800,N,8,1";
        QTest::newRow("wider rates keep their digits") << "COM1" << 115200 << "COM1:115200,N,8,1";
    }
    void modeText()
    {
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(QString, mode);
        QCOMPARE(scaleModeText(port, baud), mode);
    }

    // The message names the port and its device after its own text, and says what is wrong with
    // the device: missing, there but not to be opened, or no device for the name at all.
    void aPortThatDoesNotOpenLeavesTheScaleInactive_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("device");   // mapped in the INI section; "held" opens a pseudo-terminal held elsewhere
        QTest::addColumn<QString>("detail");
        QTest::newRow("mapped device missing") << "COM7" << "/nonexistent-dir/ttyX"
                                               << "Port COM7, uređaj /nonexistent-dir/ttyX: uređaj ne postoji.";
        // An unmapped COM name falls back to a ttyS device numbered one lower, so COM250 becomes
        // /dev/ttyS249. LPT1 in the next row has no such default.
        QTest::newRow("default device, trailing blanks") << "COM250  " << ""
                                                         << "Port COM250, uređaj /dev/ttyS249: uređaj ne postoji.";
        QTest::newRow("no device for the name") << "LPT1" << "" << "Port LPT1: nije mu dodeljen uređaj (odeljak [ComPorts] u Odvage.INI).";
        QTest::newRow("device held by another program") << "COM3" << "held" << "uređaj ne može da se otvori (zauzet ili bez dozvole).";
    }
    void aPortThatDoesNotOpenLeavesTheScaleInactive()
    {
        QFETCH(QString, port);
        QFETCH(QString, device);
        QFETCH(QString, detail);
        Pty pty;
        std::optional<ports::PortOwner> holder;
        auto map = std::make_shared<ports::TableDeviceMap>();
        // The pseudo-terminal's name is known only once it is created, so this row carries a
        // marker and the end of the message; the device and the beginning are filled in here.
        if (device == QLatin1String("held")) {
            device = pty.slave;
            detail = QStringLiteral("Port %1, uređaj %2: ").arg(port, device) + detail;
        }
        // An empty device leaves the name out of the map, which is how the default device and the
        // missing device are reached.
        if (!device.isEmpty()) map->set(port.trimmed(), device);
        ports::setDeviceMap(map);
        // The holder opens the device after the map is set, since it goes by the COM name, and
        // before the check, which must then find it taken.
        if (port == QLatin1String("COM3")) {
            holder.emplace();
            QVERIFY(ports::NewPort(*holder, scaleModeText(port, 9600)) >= 0);
        }
        // Recording starts just before the check, so the single message counted below is the
        // check's own.
        ScopedRecorder rec;
        Globals g;
        // Set to active first, so that the 0 found afterwards is the work of the check and not the
        // initial value.
        g.KantarAktivan = 1;
        g.KantarComPort = port;
        g.KantarBaudRate = 9600;
        QVERIFY(!checkScalePort(g));
        QCOMPARE(int(g.KantarAktivan), 0);
        QVERIFY(g.KantarPortId < 0);
        QCOMPARE(rec->messages().size(), size_t(1));
        QCOMPARE(rec->last()->text, QStringLiteral("Greška u komunikaciji sa vagom !\n") + detail);
    }

    // The port opens at start-up and is let go at once, so a weighing form can open it.
    void theScalePortIsCheckedAndReleased()
    {
        // A pseudo-terminal stands in for the serial line, so the port can really be opened
        // without a scale attached.
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        auto map = std::make_shared<ports::TableDeviceMap>();
        map->set(QStringLiteral("COM10"), pty.slave);
        ports::setDeviceMap(map);
        ScopedRecorder rec;
        Globals g;
        g.KantarAktivan = 1;
        g.KantarComPort = QStringLiteral("COM10");
        g.KantarBaudRate = 9600;
        QVERIFY(checkScalePort(g));
        QCOMPARE(int(g.KantarAktivan), 1);
        // The id stays positive although the port is already closed again, as the open count below
        // shows. It records that the check succeeded and is not a handle still in use.
        QVERIFY(g.KantarPortId > 0);
        QVERIFY(rec->messages().empty());
        QCOMPARE(ports::openPortCount(), 0);
        // A different owner opens the same port in the same mode. If the check still held the
        // device, this would fail like the held device in the test above.
        ports::PortOwner form;
        const ports::PortHandle h = ports::NewPort(form, scaleModeText(g.KantarComPort, g.KantarBaudRate));
        QVERIFY(h > 0);
        ports::KillAllPorts(form);

        // Without an active scale nothing is opened and nothing shown.
        Globals none;
        QVERIFY(!checkScalePort(none));
        QVERIFY(rec->messages().empty());
    }

private:
    // Declared before the session, so that even without cleanup() the members are destroyed in the
    // right order: session first, then folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<store::Session> m_session;
};

// No GUI application is created, so the test runs without a display; nothing here may open a
// window.
QTEST_GUILESS_MAIN(TestStartupWork)
#include "tst_startupwork.moc"
