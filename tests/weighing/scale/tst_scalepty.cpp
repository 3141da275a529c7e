// The live reading over a real pseudo-terminal, fed by the indicator simulator.

#include "eventports/serialport.h"
#include "tests/fixtures/scalesim.h"
#include "weighing/scale/portbytesource.h"
#include "weighing/scale/scalereader.h"
#include "weighing/scale/scalesettings.h"

#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace odv;
using namespace odv;
using namespace odv::weighing;

namespace {

constexpr int kWait = 20000;  // generous: conditions, not durations, are what is tested

// The simulator, at the path the build gives.
class Simulator : public odv::test::ScaleSimulator {
public:
    explicit Simulator(const QStringList& args) : ScaleSimulator(SCALE_SIM_PATH, args) {}
};

// One weighing form's worth of reading: its owner, its port and a 50 ms timer.
struct Form {
    ports::PortOwner owner;
    ScaleSettings settings;
    PortByteSource source {owner, settings};
    ScaleReader reader {settings, source};
    QTimer timer;
    QList<quint32> shown;

    explicit Form(const QString& type = QStringLiteral("BM100"))
    {
        settings.KantarAktivan = 1;
        settings.KantarComPort = QStringLiteral("COM7");
        settings.KantarBaudRate = 9600;
        settings.KantarStartSimbol = QStringLiteral("=");
        settings.KantarDuzinaSekvence = 7;
        settings.KantarTip = type;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            reader.tick();
            shown << reader.weight();
        });
    }
    bool start()
    {
        if (!source.open()) return false;
        timer.start();
        return true;
    }
};

void mapCom7To(const QString& path)
{
    auto map = std::make_shared<ports::TableDeviceMap>();
    map->set(QStringLiteral("COM7"), path);
    ports::setDeviceMap(map);
}

} // namespace

class TestScalePty : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ports::setDeviceMap(nullptr); }
    void readingFollowsTheTruck();
    void fastIndicatorShowsItsNewestFrame();
    void silenceReopensThePortAndTheReadingResumes();
    void garbageAndCutFramesDoNotDisturbTheReading();
};

void TestScalePty::readingFollowsTheTruck()
{
    // Drives on in 1.5 s, stands 1.5 s, drives off in 1.5 s.
    Simulator sim({QStringLiteral("--rate"), QStringLiteral("20"), QStringLiteral("--script"), QStringLiteral("0:1500ms,24000:1500ms,24000:1500ms,0")});
    QVERIFY(sim.slave().startsWith(QLatin1String("/dev/")));
    mapCom7To(sim.slave());
    Form form;
    QVERIFY2(form.start(), qPrintable(ports::ds_GetErrorText(form.owner.lastError())));

    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 24000u, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 0u, kWait);
    const quint32 highest = *std::max_element(form.shown.cbegin(), form.shown.cend());
    QCOMPARE(highest, 24000u);
    // On the way up the reading passed through the weights in between.
    const auto between = std::count_if(form.shown.cbegin(), form.shown.cend(), [](quint32 w) { return w > 0 && w < 24000; });
    QVERIFY2(between >= 5, qPrintable(QString::number(between)));
    QCOMPARE(form.reader.reopenAttempts(), 0);
}

void TestScalePty::fastIndicatorShowsItsNewestFrame()
{
    // 100 frames a second, five a tick, each 100 kg heavier than the one before.
    Simulator sim({QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("--script"), QStringLiteral("0:8s,80000")});
    mapCom7To(sim.slave());
    Form form;
    QVERIFY(form.start());
    QTRY_VERIFY_WITH_TIMEOUT(form.reader.weight() >= 10000, kWait);

    // Stop the indicator, give its last bytes time to arrive, then one tick must show its last frame.
    const QStringList paused = sim.command(QStringLiteral("pause")).split(QLatin1Char(' '));
    QCOMPARE(paused.value(0), QStringLiteral("paused"));
    const quint32 last = paused.value(2).toUInt();
    form.timer.stop();
    QTest::qWait(300);
    form.reader.tick();
    QCOMPARE(form.reader.weight(), last);
}

void TestScalePty::silenceReopensThePortAndTheReadingResumes()
{
    Simulator sim({QStringLiteral("--rate"), QStringLiteral("20"), QStringLiteral("--script"), QStringLiteral("15000")});
    mapCom7To(sim.slave());
    Form form;
    QVERIFY(form.start());
    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 15000u, kWait);
    const ports::PortHandle before = form.source.handle();

    // The indicator falls silent until the reader has reopened the port; meanwhile the weight changes.
    QVERIFY(sim.command(QStringLiteral("pause")).startsWith(QLatin1String("paused")));
    QTRY_COMPARE_WITH_TIMEOUT(form.reader.reopenAttempts(), 1, kWait);
    QVERIFY(form.source.isOpen());
    QVERIFY(form.source.handle() != before);
    QCOMPARE(form.settings.KantarPortId, form.source.handle());
    // Silent for the whole period: the last weight is no longer the one on the scale.
    QVERIFY(!form.reader.hasReading());
    QCOMPARE(form.reader.weight(), 0u);
    QCOMPARE(form.reader.rawText(), QStringLiteral("xxxxx"));
    const qsizetype shownBefore = form.shown.size();
    QTest::qWait(500);
    QVERIFY(!form.reader.hasReading());
    QVERIFY(form.shown.size() > shownBefore);
    QCOMPARE(sim.command(QStringLiteral("weight 16000")), QStringLiteral("ok weight 16000"));
    QCOMPARE(sim.command(QStringLiteral("resume")), QStringLiteral("ok resume"));

    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 16000u, kWait);
    QVERIFY(form.reader.hasReading());
    QCOMPARE(form.reader.reopenAttempts(), 1);
    QCOMPARE(ports::openPortCount(&form.owner), 1);
}

void TestScalePty::garbageAndCutFramesDoNotDisturbTheReading()
{
    Simulator sim({QStringLiteral("--rate"), QStringLiteral("50"), QStringLiteral("--script"), QStringLiteral("25000"), QStringLiteral("--garbage-every"),
                   QStringLiteral("3"), QStringLiteral("--garbage-max"), QStringLiteral("40"), QStringLiteral("--cut-every"), QStringLiteral("4"),
                   QStringLiteral("--seed"), QStringLiteral("7")});
    mapCom7To(sim.slave());
    Form form;
    QVERIFY(form.start());
    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 25000u, kWait);

    // Two hundred more frames with noise between them, and bursts of pure noise on top.
    const quint64 frames = form.reader.framesCompleted();
    for (int i = 0; i < 5; ++i) QCOMPARE(sim.command(QStringLiteral("garbage 500")), QStringLiteral("ok garbage 500"));
    QTRY_VERIFY_WITH_TIMEOUT(form.reader.framesCompleted() >= frames + 200, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(form.reader.weight(), 25000u, kWait);
    QCOMPARE(form.reader.reopenAttempts(), 0);
}

QTEST_GUILESS_MAIN(TestScalePty)
#include "tst_scalepty.moc"
