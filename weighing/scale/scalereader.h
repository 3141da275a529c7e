#pragma once
// The live reading of the scale indicator, ticked by the weighing form's 50 ms timer.
//
// On every tick the reader takes every byte that has arrived, so a fast indicator never builds up
// a backlog, and shows the weight of the last complete frame among them. Then:
// - a reading below half of the last accepted one is held back for up to six ticks in a row (the
//   seventh is accepted); while the last accepted reading is 100 kg or less nothing is held back;
// - 0 is shown only on the fifth zero reading in a row, so a single zero frame never replaces a
//   weight; once 0 is shown the next weight is taken as it comes;
// - after 61 ticks in a row that received nothing, the line is closed and opened again; a failed
//   open is tried again on the next tick that receives nothing, without a message;
// - there is no reading until a frame is complete, and none once the line has been silent that
//   long: a weight the indicator sent for the truck before never stands in for one it has not
//   sent since. The next complete frame is a reading again, taken as it comes.
// While the scale is not active, a tick does nothing.

#include "weighing/scale/framereader.h"

#include <QByteArray>
#include <QString>

namespace odv {
struct ScaleSettings;
}

namespace odv::weighing {

// Where the reader's bytes come from: a serial port (PortByteSource) or a script in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // What has arrived since the last call, at most `limit` bytes; never waits. A failed read
    // gives nothing.
    virtual QByteArray readAvailable(qsizetype limit) = 0;
    // Closes the line and opens it again; false when the open failed.
    virtual bool reopen() = 0;
};

class ScaleReader {
public:
    static constexpr int kSilentTicksBeforeReopen = 61;
    static constexpr int kZerosBeforeZero = 5;
    static constexpr int kMaxGlitchTicks = 6;
    static constexpr qsizetype kMaxBytesPerTick = 64 * 1024;

    // The settings are read on every tick, so a changed scale type applies from the next one.
    ScaleReader(const ScaleSettings& settings, ByteSource& source);

    void tick();
    // Back to the state of a form that has just opened.
    void reset();

    quint32 weight() const { return m_weight; }        // IZNOS, kilograms; 0 while there is no reading
    // A complete frame was read since the reading started, and the line has not fallen silent since.
    bool hasReading() const { return m_present; }
    // The last complete frame read below zero (its weight counts as 0): an empty scale whose
    // indicator has drifted, or one being tared.
    bool negative() const { return m_negative; }
    bool changed() const { return m_changed; }         // the last tick changed weight() or hasReading()
    QString rawText() const { return m_raw; }          // VIDISTR: the last frame, or "xxxxx" after a silent tick
    int silentTicks() const { return m_silence; }
    int reopenAttempts() const { return m_reopens; }
    quint64 framesCompleted() const { return m_frames.framesCompleted(); }

private:
    void silence();
    void accept(quint32 value);

    const ScaleSettings& m_settings;
    ByteSource& m_source;
    FrameReader m_frames;
    quint32 m_weight = 0;
    quint32 m_previous = 0;
    int m_glitches = 0;
    int m_zeros = 0;
    int m_silence = 0;
    int m_reopens = 0;
    bool m_changed = false;
    bool m_present = false;
    bool m_negative = false;
    QString m_raw;
};

} // namespace odv::weighing
