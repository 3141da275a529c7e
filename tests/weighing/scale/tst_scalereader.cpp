/*
 * Drives a ScaleReader tick by tick from a ScriptedSource, whose chunks set the bytes each tick
 * finds, so no port and no timer take part. Most cases are rows of a table that pair the bytes of
 * each tick with the weight expected after it. The others count silent ticks, reopen attempts and
 * reads, because silence is measured in ticks and not in time. The last two groups need no reader:
 * they check how scale types become settings and how settings become the port's mode text.
 */
#include "scriptedsource.h"
#include "weighing/scale/scalereader.h"
#include "weighing/scale/scalesettings.h"

#include <QtTest>

using namespace odv;
using namespace odv::weighing;

namespace {

// A start sign and seven digits: bm(500) is "=0000500". Padding never shortens, so a weight of
// eight digits or more would make a longer frame than the length of 7 used with it.
QByteArray bm(quint32 kg) { return "=" + QByteArray::number(kg).rightJustified(7, '0'); }
// Nine characters follow the start sign, so rows using this frame set length 9: signFrame(-500) is
// "=-000500kg" and a line end. The sign is position 1, the digits 2 to 7, the unit 8 and 9.
QByteArray signFrame(qint32 kg) { return QByteArray("=") + (kg < 0 ? '-' : '+') + QByteArray::number(qAbs(kg)).rightJustified(6, '0') + "kg\r\n"; }

QByteArrayList times(const QByteArray& chunk, int n) { return QByteArrayList(n, chunk); }
// The parentheses matter: braces would build a list of the two values n and w instead of n copies
// of w.
QList<quint32> times(quint32 w, int n) { return QList<quint32>(n, w); }

// The window positions count from 1 and include both ends: from 3 to 6 in "1234567890" picks 3456.
// With 0 and 0 the whole frame is used.
ScaleSettings settingsFor(const QString& type, const QString& start, int length, int from, int to)
{
    ScaleSettings s;
    s.KantarAktivan = 1;
    s.KantarComPort = QStringLiteral("COM1");
    s.KantarBaudRate = 9600;
    s.KantarTip = type;
    s.KantarStartSimbol = start;
    s.KantarDuzinaSekvence = static_cast<qint16>(length);
    s.KantarOdPozicije = static_cast<qint16>(from);
    s.KantarDoPozicije = static_cast<qint16>(to);
    return s;
}

} // namespace

class TestScaleReader : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs these two by name: the _data slot fills the table, then reading() runs once
    // for each row. Renaming one without the other breaks the pair.
    void reading_data();
    void reading();
    void silenceReopensAfter61TicksInARow();
    void silentLineHasNoReadingUntilTheNextFrame();
    void failedReopenIsTriedAgainOnTheNextSilentTick();
    void inactiveScaleReadsNothing();
    void settingsFromScaleTypes();
    void portModeText_data();
    void portModeText();
};

// In every row, ticks and weights need the same number of entries, one weight for each tick.
void TestScaleReader::reading_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArrayList>("ticks");     // what each tick finds on the line
    QTest::addColumn<QList<quint32>>("weights");   // the weight shown after each tick
    QTest::addColumn<QString>("raw");              // the frame text shown after the last tick

    // Frame shapes, types and positions.
    QTest::newRow("BM100 kilograms") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(12340)} << QList<quint32>{12340} << "0012340";
    // Tenths are cut, not rounded: 12345 becomes 1234.
    QTest::newRow("MX100 tenths") << "MX100" << 7 << 0 << 0 << QByteArrayList{bm(12345)} << QList<quint32>{1234} << "0012345";
    QTest::newRow("MX100# tenths") << "MX100#" << 7 << 0 << 0 << QByteArrayList{bm(12340)} << QList<quint32>{1234} << "0012340";
    QTest::newRow("trailing blanks of the type ignored") << "MX100  " << 7 << 0 << 0 << QByteArrayList{bm(12340)} << QList<quint32>{1234} << "0012340";
    // The type is compared with case, so "mx100" is not MX100 and its number is not divided by
    // ten.
    QTest::newRow("other types read kilograms") << "mx100" << 7 << 0 << 0 << QByteArrayList{bm(12340)} << QList<quint32>{12340} << "0012340";
    // Blanks do not count towards the length: what remains is "12340kg", exactly seven characters,
    // and positions 1 to 5 hold the number.
    QTest::newRow("blanks dropped, unit outside the window")
        << "BM100" << 7 << 1 << 5 << QByteArrayList{"=  12340 kg\r\n"} << QList<quint32>{12340} << "12340kg";
    QTest::newRow("sign frame, window 2 to 7") << "BM100" << 9 << 2 << 7 << QByteArrayList{signFrame(12340)} << QList<quint32>{12340} << "+012340kg";
    // Without a window the plus sign and the unit are passed over and only the digits form the
    // number.
    QTest::newRow("sign frame, no window") << "BM100" << 9 << 0 << 0 << QByteArrayList{signFrame(12340)} << QList<quint32>{12340} << "+012340kg";
    QTest::newRow("sign frame, window 3 to 7") << "BM100" << 9 << 3 << 7 << QByteArrayList{signFrame(12340)} << QList<quint32>{12340} << "+012340kg";
    QTest::newRow("weight above 65535") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(70000)} << QList<quint32>{70000} << "0070000";

    // Where frames begin and end within and across ticks.
    QTest::newRow("tail before the first start ignored") << "BM100" << 7 << 0 << 0 << QByteArrayList{"0012340" + bm(500)}
                                                         << QList<quint32>{500} << "0000500";
    // "=001" waits in the reader after the first tick, and "2340" completes it to 0012340.
    QTest::newRow("frame split between ticks is joined") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(100) + "=001", "2340"}
                                                          << QList<quint32>{100, 12340} << "0012340";
    QTest::newRow("several frames in a tick: the last complete one")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(100) + bm(200) + bm(300) + "=00004"} << QList<quint32>{300} << "0000300";
    // In the second tick "=001" is given up at the next start sign. The third tick holds two
    // unfinished frames, so 12341 stays.
    QTest::newRow("frame cut short by the next start is dropped")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(12340), "=001" + bm(12341), "=0012=00"} << QList<quint32>{12340, 12341, 12341} << "0012341";
    QTest::newRow("bytes after a complete frame ignored") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(12340) + "99\r\n\x01\xff"}
                                                           << QList<quint32>{12340} << "0012340";
    // The raw text also stays at the last complete frame; the unfinished "=0" does not show in it.
    QTest::newRow("a tick with bytes but no complete frame keeps the weight")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(12340), "\x13\x11", "=0"} << QList<quint32>{12340, 12340, 12340} << "0012340";

    // Holding back drops: a reading below half of the last accepted one, for six ticks.
    QTest::newRow("drop held six ticks, taken on the seventh")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(30000)} + times(bm(200), 7) << times(30000, 7) + QList<quint32>{200} << "0000200";
    // The limit itself is not a drop: 15000 is not below half of 30000.
    QTest::newRow("drop to exactly half taken at once") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(30000), bm(15000)}
                                                        << QList<quint32>{30000, 15000} << "0015000";
    // 20 is below half of 80, yet it is taken at once because the last accepted weight is not
    // above 100.
    QTest::newRow("nothing held at 100 kg or less") << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(80), bm(20)} << QList<quint32>{80, 20} << "0000020";
    // 29000 ends the first hold after two ticks. The count then starts afresh, so six more
    // readings of 200 are held against 29000 and the seventh is shown.
    QTest::newRow("held drop interrupted starts again")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(30000), bm(200), bm(200), bm(29000)} + times(bm(200), 7)
        << QList<quint32>{30000, 30000, 30000, 29000} + times(29000, 6) + QList<quint32>{200} << "0000200";

    // Zero readings.
    QTest::newRow("zero shown on the fifth zero in a row")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(5000)} + times(bm(0), 5) << times(5000, 5) + QList<quint32>{0} << "0000000";
    // The 5000 in between breaks the run of zeros. The raw text follows the newest frame even
    // while the weight is held, hence zeros beside a weight of 5000.
    QTest::newRow("a single zero never replaces a weight")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(5000), bm(0), bm(0), bm(5000), bm(0)} << times(5000, 5) << "0000000";
    // Once zero is shown, 30000 no longer serves as the weight to compare with; otherwise 200
    // would be held as a drop.
    QTest::newRow("after zero the next load is taken at once")
        << "BM100" << 7 << 0 << 0 << QByteArrayList{bm(30000)} + times(bm(0), 5) + QByteArrayList{bm(200)}
        << times(30000, 5) + QList<quint32>{0, 200} << "0000200";
    // The window starts at 1 so that it takes in the sign; the value 500 is never shown.
    QTest::newRow("a reading below zero counts as zero")
        << "BM100" << 9 << 1 << 7 << QByteArrayList{signFrame(5000)} + times(signFrame(-500), 5) << times(5000, 5) + QList<quint32>{0} << "-000500kg";
    QTest::newRow("a '-' outside the window is no sign")
        << "BM100" << 9 << 3 << 9 << times("=N-0012340", 2) << times(12340, 2) << "N-0012340";
    QTest::newRow("a '-' inside the window after the first digit is no sign")
        << "BM100" << 9 << 0 << 0 << QByteArrayList{"=0012340-k"} << QList<quint32>{12340} << "0012340-k";

    // Frame lengths that cannot be counted, and numbers that do not fit.
    QTest::newRow("length 0: every frame is empty and reads zero")
        << "BM100" << 0 << 0 << 0 << times(bm(12340), 5) << times(0, 5) << "";
    QTest::newRow("length above 10: complete at its own length, every position counted")
        << "BM100" << 12 << 0 << 0 << QByteArrayList{"=000001234567", "=000009876543"} << QList<quint32>{1234567, 9876543} << "000009876543";
    // The first tick brings ten of the twelve characters, enough to fill the window but not the
    // frame, so the weight is still 0. "12" completes it and positions 5 to 10 give 015495; the
    // trailing 12 must not join the number.
    QTest::newRow("length 12, window 5 to 10: the 11th and 12th are outside")
        << "BM100" << 12 << 5 << 10 << QByteArrayList{"=ABCD015495", "12=ABCD0", "16000kg"} << QList<quint32>{0, 15495, 16000} << "ABCD016000kg";
    QTest::newRow("a window that starts above 10")
        << "BM100" << 16 << 12 << 16 << QByteArrayList{"=ST,GS,-,N,+12340"} << QList<quint32>{12340} << "ST,GS,-,N,+12340";
    // The raw text keeps 20 characters. In the second frame the 7 is the 21st, so the kept part
    // would read as zero; the frame is passed over instead and 5000 stays.
    QTest::newRow("digits beyond what a frame keeps make it noise")
        << "BM100" << 22 << 0 << 0 << QByteArrayList{"=00000000000000005000kg", "=000000000000000000007k"} << QList<quint32>{5000, 5000}
        << "00000000000000000000";
    QTest::newRow("ten digits") << "BM100" << 10 << 0 << 0 << QByteArrayList{"=1234567890"} << QList<quint32>{1234567890} << "1234567890";
    // The largest 32-bit value is 4294967295. A larger number leaves the weight alone, but its
    // text still becomes the raw text.
    QTest::newRow("a number beyond 32 bits is noise") << "BM100" << 10 << 0 << 0 << QByteArrayList{"=0000005000", "=9999999999"}
                                                       << QList<quint32>{5000, 5000} << "9999999999";
    QTest::newRow("only the digits inside the window")
        << "BM100" << 10 << 3 << 6 << QByteArrayList{"=1234567890"} << QList<quint32>{3456} << "1234567890";
}

void TestScaleReader::reading()
{
    QFETCH(QString, type);
    QFETCH(int, length);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArrayList, ticks);
    QFETCH(QList<quint32>, weights);
    QFETCH(QString, raw);
    QCOMPARE(ticks.size(), weights.size());

    const ScaleSettings settings = settingsFor(type, QStringLiteral("="), length, from, to);
    ScriptedSource source;
    source.chunks = ticks;
    ScaleReader reader(settings, source);
    QList<quint32> shown;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const quint32 before = reader.weight();
        const bool had = reader.hasReading();
        reader.tick();
        // The flag speaks of the latest tick only. Comparing weights is not enough, since a
        // reading gained or lost at weight 0 leaves the number equal.
        QCOMPARE(reader.changed(), reader.weight() != before || reader.hasReading() != had);
        shown << reader.weight();
    }
    QCOMPARE(shown, weights);
    QCOMPARE(reader.rawText(), raw);
}

void TestScaleReader::silenceReopensAfter61TicksInARow()
{
    const ScaleSettings settings = settingsFor(QStringLiteral("BM100"), QStringLiteral("="), 7, 0, 0);
    ScriptedSource source;
    // 60 silent ticks, one that receives, 60 silent again: never 61 in a row.
    source.chunks = QByteArrayList{bm(12340)} + times(QByteArray(), 60) + QByteArrayList{bm(12340)} + times(QByteArray(), 60);
    ScaleReader reader(settings, source);
    // 1 + 60 + 1 + 60 ticks use up the whole script.
    for (int i = 0; i < 122; ++i) reader.tick();
    QCOMPARE(source.reopens, 0);
    QCOMPARE(reader.silentTicks(), 60);
    // The raw text gives way to "xxxxx" before the reopen, while the weight is still kept.
    QCOMPARE(reader.rawText(), QStringLiteral("xxxxx"));
    QCOMPARE(reader.weight(), 12340u);

    // The 61st in a row closes and opens the line once; a frame in progress is forgotten.
    source.chunks = {"=001"};
    // Bytes that complete no frame still end the silence, so the count returns to 0.
    reader.tick();
    QCOMPARE(reader.silentTicks(), 0);
    for (int i = 0; i < 61; ++i) reader.tick();
    QCOMPARE(source.reopens, 1);
    QCOMPARE(reader.silentTicks(), 0);
    QCOMPARE(reader.rawText(), QStringLiteral("xxxxx"));
    QCOMPARE(reader.weight(), 0u);
    source.chunks = {"2340" + bm(15000)};
    reader.tick();
    QCOMPARE(reader.weight(), 15000u);
}

// The weight of a truck that has left must not stay on show once the indicator fell silent:
// there is no reading from the reopen on (also while reopening fails) until a frame is complete,
// and that frame is taken as it comes, not held back as a drop from the old weight.
void TestScaleReader::silentLineHasNoReadingUntilTheNextFrame()
{
    const ScaleSettings settings = settingsFor(QStringLiteral("BM100"), QStringLiteral("="), 7, 0, 0);
    ScriptedSource source;
    ScaleReader reader(settings, source);
    QVERIFY(!reader.hasReading());
    source.chunks = {"=0012"};
    reader.tick();
    QVERIFY(!reader.hasReading());
    source.chunks = {"340"};
    reader.tick();
    QVERIFY(reader.hasReading());
    QVERIFY(reader.changed());
    QCOMPARE(reader.weight(), 12340u);

    // Both outcomes of the reopen must look the same to the user. Each turn ends with 12340 on
    // show, because the next turn starts from that weight.
    for (const bool reopenSucceeds : {true, false}) {
        source.reopenSucceeds = reopenSucceeds;
        // One tick short of the limit the old reading still stands; the single tick after this
        // loop takes it away.
        for (int i = 0; i < ScaleReader::kSilentTicksBeforeReopen - 1; ++i) reader.tick();
        QVERIFY(reader.hasReading());
        QCOMPARE(reader.weight(), 12340u);
        reader.tick();
        QVERIFY(!reader.hasReading());
        QVERIFY(reader.changed());
        QCOMPARE(reader.weight(), 0u);
        // These ticks go on trying to reopen, yet nothing more is reported as changed, since the
        // reading is already gone.
        for (int i = 0; i < 100; ++i) reader.tick();
        QVERIFY(!reader.hasReading());
        QVERIFY(!reader.changed());
        // Bytes that complete no frame are no reading either.
        source.chunks = {"\r\n=00"};
        reader.tick();
        QVERIFY(!reader.hasReading());
        // Joins the waiting "=00" to 0000200. Against the old 12340 it would be far below half and
        // held back.
        source.chunks = {"00200"};
        reader.tick();
        QVERIFY(reader.hasReading());
        QCOMPARE(reader.weight(), 200u);
        source.chunks = {bm(12340)};
        reader.tick();
        QCOMPARE(reader.weight(), 12340u);
    }
}

void TestScaleReader::failedReopenIsTriedAgainOnTheNextSilentTick()
{
    const ScaleSettings settings = settingsFor(QStringLiteral("BM100"), QStringLiteral("="), 7, 0, 0);
    ScriptedSource source;
    source.reopenSucceeds = false;
    source.chunks = {bm(12340)};
    ScaleReader reader(settings, source);
    // One frame and 61 silent ticks lead to the first attempt.
    for (int i = 0; i < 62; ++i) reader.tick();
    QCOMPARE(source.reopens, 1);
    reader.tick();
    QCOMPARE(source.reopens, 2);

    // A success sets the count back, so the next attempt comes only after 61 more silent ticks;
    // after a failure it came on the very next one.
    source.reopenSucceeds = true;
    reader.tick();
    QCOMPARE(source.reopens, 3);
    for (int i = 0; i < 60; ++i) reader.tick();
    QCOMPARE(source.reopens, 3);
    reader.tick();
    QCOMPARE(source.reopens, 4);
}

void TestScaleReader::inactiveScaleReadsNothing()
{
    // Not const, because the test switches the scale off and on while the reader is using these
    // settings.
    ScaleSettings settings = settingsFor(QStringLiteral("BM100"), QStringLiteral("="), 7, 0, 0);
    ScriptedSource source;
    source.chunks = {bm(12340), bm(12000)};
    ScaleReader reader(settings, source);
    reader.tick();
    settings.KantarAktivan = 0;
    // More ticks than the silence limit: while switched off, the reader neither reads nor counts
    // silence, so no reopen follows.
    for (int i = 0; i < 100; ++i) reader.tick();
    QCOMPARE(source.reads, 1);
    QCOMPARE(source.reopens, 0);
    QCOMPARE(reader.weight(), 12340u);
    // Settings are read on every tick: switched on again, the reading goes on where it was.
    settings.KantarAktivan = 1;
    // Takes the second chunk, still waiting in the script. 12000 is above half of 12340, so it is
    // not held back.
    reader.tick();
    QCOMPARE(reader.weight(), 12000u);
}

void TestScaleReader::settingsFromScaleTypes()
{
    // The sixth value is the selected mark; it stands between the length and the two window
    // positions.
    const TVAGE plain {QStringLiteral("BM100"), QStringLiteral("COM3"), 9600, QStringLiteral("="), 7, 0, 0, 0};
    const TVAGE hashed {QStringLiteral("MX100#"), QStringLiteral("COM12"), 19200, QStringLiteral("="), 7, 1, 0, 0};
    const TVAGE later {QStringLiteral("ZX"), QStringLiteral("COM4"), 4800, QStringLiteral("+"), 9, 1, 2, 7};

    ScaleSettings s;
    QVERIFY(!loadSelectedScale(s, {plain}));
    QCOMPARE(s.KantarAktivan, quint8(0));

    // The first selected row in key order; "#" in its name is remembered; the port keeps every digit.
    QVERIFY(loadSelectedScale(s, {plain, hashed, later}));
    QCOMPARE(s.KantarAktivan, quint8(1));
    QCOMPARE(s.KantarTip, QStringLiteral("MX100#"));
    QCOMPARE(s.KantarComPort, QStringLiteral("COM12"));
    QCOMPARE(s.KantarHash, quint8(1));

    // Confirming a row makes it the active one; an unselected row switches the scale off.
    applyScaleType(s, later);
    QCOMPARE(s.KantarAktivan, quint8(1));
    QCOMPARE(s.KantarStartSimbol, QStringLiteral("+"));
    QCOMPARE(s.KantarDuzinaSekvence, qint16(9));
    QCOMPARE(s.KantarOdPozicije, qint16(2));
    QCOMPARE(s.KantarDoPozicije, qint16(7));
    // ZX has no "#", yet the flag stays: loading the selected scale sets it, and applying a type
    // leaves it alone.
    QCOMPARE(s.KantarHash, quint8(1));
    applyScaleType(s, plain);
    QCOMPARE(s.KantarAktivan, quint8(0));
    QCOMPARE(s.KantarHash, quint8(1));
}

void TestScaleReader::portModeText_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("mode");
    QTest::newRow("9600") << "COM1" << 9600 << "COM1:9600,N,8,1";
    QTest::newRow("19200 in five positions") << "COM1" << 19200 << "COM1:19200,N,8,1";
    // The rate is padded to at least four positions, so 300 gets one blank, while 19200 simply
    // takes five.
    QTest::newRow("300 right-aligned") << "COM1" << 300 << "COM1: 300,N,8,1";
    QTest::newRow("COM12 keeps every digit") << "COM12" << 9600 << "COM12:9600,N,8,1";
    QTest::newRow("trailing blanks of the name dropped") << "COM3 " << 2400 << "COM3:2400,N,8,1";
}

void TestScaleReader::portModeText()
{
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QString, mode);
    ScaleSettings s;
    s.KantarComPort = port;
    s.KantarBaudRate = baud;
    QCOMPARE(scalePortMode(s), mode);
}

QTEST_GUILESS_MAIN(TestScaleReader)
#include "tst_scalereader.moc"
