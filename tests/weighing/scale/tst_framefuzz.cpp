// Random bytes into the frame reader and the live reading, with a fixed seed and a bounded
// count, so that a run under the sanitizers finds what a noisy line could do to them.

#include "scriptedsource.h"
#include "weighing/scale/framereader.h"
#include "weighing/scale/scalereader.h"
#include "weighing/scale/scalesettings.h"

#include <QtTest>

#include <random>

using namespace odv;
using namespace odv::weighing;

namespace {

// Each test seeds its own generator with kSeed plus 0, 1 or 2, so a failure repeats on the next
// run. Adding or removing one rnd() call shifts the input of every later round in that test.
constexpr unsigned kSeed = 20240611u;
constexpr int kRounds = 20000;

// Bytes with more of the characters frames are made of than plain noise would bring.
QByteArray noise(std::mt19937& rnd, char start, int n)
{
    static const char kLikely[] = "=+- 0123456789kg\r\n";
    QByteArray out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // About a quarter of the bytes are raw, a quarter are the start character and half come
        // from kLikely. The "- 1" keeps the literal's closing zero out of the draw.
        switch (rnd() % 4) {
        case 0: out += char(rnd() & 0xFF); break;
        case 1: out += start; break;
        default: out += kLikely[rnd() % (sizeof kLikely - 1)]; break;
        }
    }
    return out;
}

FrameFormat randomFormat(std::mt19937& rnd)
{
    // A plain array, not a string literal, so sizeof is exactly the seven choices and '\0' is one
    // of them.
    static const char kStarts[] = {'=', ' ', '0', '\x02', '\xff', '\0', '-'};
    FrameFormat f;
    f.start = kStarts[rnd() % sizeof kStarts];
    // Length runs from -2 to 13 and both positions from -1 to 12, so zero, negative and reversed
    // ranges all turn up.
    f.length = int(rnd() % 16) - 2;
    f.from = int(rnd() % 14) - 1;
    f.to = int(rnd() % 14) - 1;
    return f;
}

// A failing QVERIFY returns only from this helper, so the caller has to ask currentTestFailed()
// before it goes on.
void checkFrame(const Frame& frame, char start)
{
    QVERIFY(frame.text.size() <= FrameReader::kMaxText);
    QVERIFY(frame.digits.size() <= FrameReader::kMaxDigits);
    QVERIFY(!frame.text.contains(' '));
    QVERIFY(!frame.text.contains(start));
    for (const char d : frame.digits) QVERIFY(d >= '0' && d <= '9');
}

} // namespace

class TestFrameFuzz : public QObject {
    Q_OBJECT
private slots:
    void frameReaderSurvivesNoise();
    void splitDoesNotChangeFrames();
    void scaleReaderSurvivesNoise();
};

void TestFrameFuzz::frameReaderSurvivesNoise()
{
    std::mt19937 rnd(kSeed);
    for (int round = 0; round < kRounds; ++round) {
        const FrameFormat f = randomFormat(rnd);
        FrameReader reader;
        for (int chunk = 0; chunk < 8; ++chunk) {
            const std::optional<Frame> frame = reader.feed(f, noise(rnd, f.start, int(rnd() % 64)));
            if (!frame) continue;
            checkFrame(*frame, f.start);
            if (QTest::currentTestFailed()) return;
            // The weight is dropped; the call is there to run the conversion on odd digits with
            // the flag both ways.
            frameWeight(*frame, rnd() % 2);
        }
    }
}

// The same bytes cut into ticks at other places complete the same frames.
void TestFrameFuzz::splitDoesNotChangeFrames()
{
    std::mt19937 rnd(kSeed + 1);
    for (int round = 0; round < kRounds; ++round) {
        const FrameFormat f = randomFormat(rnd);
        const QByteArray bytes = noise(rnd, f.start, 1 + int(rnd() % 200));
        FrameReader whole;
        const std::optional<Frame> one = whole.feed(f, bytes);

        FrameReader pieces;
        std::optional<Frame> last;
        for (qsizetype at = 0; at < bytes.size();) {
            // Pieces are 1 to 17 bytes; mid() shortens the last one at the end of the data.
            const qsizetype n = 1 + qsizetype(rnd() % 17);
            if (auto frame = pieces.feed(f, bytes.mid(at, n))) last = frame;
            at += n;
        }
        // One feed may complete several frames but returns at most one, so the counts are compared
        // as well as the last frame.
        QCOMPARE(pieces.framesCompleted(), whole.framesCompleted());
        QCOMPARE(last.has_value(), one.has_value());
        if (one) {
            QCOMPARE(last->text, one->text);
            QCOMPARE(last->digits, one->digits);
            QCOMPARE(last->negative, one->negative);
        }
    }
}

void TestFrameFuzz::scaleReaderSurvivesNoise()
{
    std::mt19937 rnd(kSeed + 2);
    ScaleSettings settings;
    settings.KantarAktivan = 1;
    ScriptedSource source;
    source.reopenSucceeds = false;
    ScaleReader reader(settings, source);
    for (int round = 0; round < kRounds; ++round) {
        if (round % 50 == 0) {
            const FrameFormat f = randomFormat(rnd);
            // Through uchar, '\xff' becomes U+00FF and casts back to the same byte when the noise
            // is made below. A '\0' start still gives a string of length one, not an empty one.
            settings.KantarStartSimbol = QString(QChar(uchar(f.start)));
            settings.KantarDuzinaSekvence = qint16(f.length);
            settings.KantarOdPozicije = qint16(f.from);
            settings.KantarDoPozicije = qint16(f.to);
            settings.KantarTip = rnd() % 2 ? QStringLiteral("MX100") : QStringLiteral("BM100");
            source.reopenSucceeds = rnd() % 2;
        }
        // Now and then a run of silent ticks, long enough to reopen the line.
        const int silent = rnd() % 40 == 0 ? 70 : 0;
        for (int i = 0; i < silent; ++i) source.chunks << QByteArray();
        source.chunks << noise(rnd, settings.KantarStartSimbol.isEmpty() ? ' ' : char(settings.KantarStartSimbol[0].unicode()), int(rnd() % 128));
        // A chunk over the read limit is put back in part, so one chunk can take several ticks.
        while (!source.chunks.isEmpty()) {
            reader.tick();
            // Must hold even when reopen() fails, so the count may not stay at the threshold.
            QVERIFY(reader.silentTicks() < ScaleReader::kSilentTicksBeforeReopen);
            QVERIFY(reader.rawText().size() <= FrameReader::kMaxText);
            if (!reader.hasReading()) QCOMPARE(reader.weight(), 0u);
        }
    }
    // Without these two checks the test could pass with no frame ever completed or no reopen ever
    // tried.
    QVERIFY(reader.framesCompleted() > 0);
    QVERIFY(source.reopens > 0);
}

QTEST_GUILESS_MAIN(TestFrameFuzz)
#include "tst_framefuzz.moc"
