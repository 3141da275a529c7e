#pragma once
// Assembles an indicator's text frames from the bytes of its line.
//
// A frame begins with the start character, which is not part of it. Blanks are dropped, so
// positions and the frame length count the other characters, however long the frame is; the
// frame text keeps the first 20 of them (what the raw-frame display shows). The characters taken
// are those at positions from..to (1 = first character after the start character), or all of
// them when from or to is 0: their digits spell the weight, and a "-" among them before the first
// digit marks a reading below zero. A "-" outside the window (a header, a separator) is no sign.
//
// A frame is complete when it holds `length` characters; what follows up to the next start
// character is ignored, and a frame that the next start character cuts short is dropped. A length
// of 0 or less completes an empty frame at each start character. Bytes before the first start
// character are ignored, and a frame split between two reads is joined. More digits inside the
// window than the digit text holds make the frame noise: no digit is ever dropped from a weight.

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
    bool tooManyDigits = false;
};

class FrameReader {
public:
    static constexpr int kMaxText = 20;
    static constexpr int kMaxDigits = 20;

    // Reads the bytes; returns the last frame they completed, if any.
    std::optional<Frame> feed(const FrameFormat& format, const QByteArray& bytes);
    // Forgets the frame in progress; reading starts again at the next start character.
    void clear();
    // Frames completed since construction.
    quint64 framesCompleted() const { return m_completed; }

private:
    void finish(std::optional<Frame>& last);

    Frame m_frame;
    int m_length = 0;          // characters of the frame in progress, blanks not counted
    bool m_inFrame = false;    // a start character was seen and the frame is not complete yet
    quint64 m_completed = 0;
};

// The weight of a frame in kilograms: the number its digits spell (none: 0), tenths divided by 10
// with the fraction dropped, 0 for a reading below zero. Empty when the number does not fit in 32
// bits or had more digits than the frame kept (no indicator sends that: the frame is noise).
std::optional<quint32> frameWeight(const Frame& frame, bool tenths);

} // namespace odv::weighing
