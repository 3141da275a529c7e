#pragma once
// Assembles an indicator's text frames from the bytes of its line.
//
// A frame begins with the start character, which is not part of it. Blanks are dropped, so
// positions and the frame length count the other characters; the frame text keeps at most 10 of
// them and the digit text at most 10 digits. The digits taken are those at positions from..to
// (1 = first character after the start character), or every digit when from or to is 0. A "-"
// before the first digit taken marks a reading below zero.
//
// A frame is complete when it holds `length` characters; what follows up to the next start
// character is ignored, and a frame that the next start character cuts short is dropped. Two
// lengths can never be reached and are read as follows: 0 completes an empty frame at each start
// character, and above 10 a frame is complete when the next start character ends it. Bytes before
// the first start character are ignored, and a frame split between two reads is joined.

#include <QByteArray>
#include <optional>

namespace odv {
struct ScaleSettings;
}

namespace odv::weighing {

struct FrameFormat {
    char start = '=';
    int length = 0;
    int from = 0;
    int to = 0;

    static FrameFormat fromSettings(const ScaleSettings& settings);
};

struct Frame {
    QByteArray text;
    QByteArray digits;
    bool negative = false;
};

class FrameReader {
public:
    static constexpr int kMaxText = 10;

    // Reads the bytes; returns the last frame they completed, if any.
    std::optional<Frame> feed(const FrameFormat& format, const QByteArray& bytes);
    // Forgets the frame in progress; reading starts again at the next start character.
    void clear();
    // Frames completed since construction.
    quint64 framesCompleted() const { return m_completed; }

private:
    void finish(std::optional<Frame>& last);

    Frame m_frame;
    bool m_inFrame = false;    // a start character was seen and the frame is not complete yet
    quint64 m_completed = 0;
};

// The weight of a frame in kilograms: the number its digits spell (none: 0), tenths divided by 10
// with the fraction dropped, 0 for a reading below zero. Empty when the number does not fit in 32
// bits (no indicator sends that: the frame is noise).
std::optional<quint32> frameWeight(const Frame& frame, bool tenths);

} // namespace odv::weighing
