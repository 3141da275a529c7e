#include "weighing/scale/framereader.h"

#include "platform/types/cp1250.h"
#include "weighing/scale/scalesettings.h"

namespace odv::weighing {

FrameFormat FrameFormat::fromSettings(const ScaleSettings& s)
{
    FrameFormat f;
    // A blank start character is stored as an empty text.
    const QByteArray start = cp1250::encode(s.KantarStartSimbol.left(1));
    f.start = start.isEmpty() ? ' ' : start[0];
    f.length = s.KantarDuzinaSekvence;
    f.from = s.KantarOdPozicije;
    f.to = s.KantarDoPozicije;
    return f;
}

void FrameReader::clear()
{
    m_frame = Frame();
    m_length = 0;
    m_inFrame = false;
}

void FrameReader::finish(std::optional<Frame>& last)
{
    last = m_frame;
    ++m_completed;
    m_inFrame = false;
}

std::optional<Frame> FrameReader::feed(const FrameFormat& f, const QByteArray& bytes)
{
    std::optional<Frame> last;
    const bool window = f.from != 0 && f.to != 0;
    for (const char b : bytes) {
        if (b == f.start) {
            // A frame in progress that the next start character cuts off is incomplete: dropped.
            m_frame = Frame();
            m_length = 0;
            m_inFrame = true;
            if (f.length <= 0) finish(last);
            continue;
        }
        if (!m_inFrame || b == ' ') continue;

        // Positions go on counting past what the frame text keeps: a frame longer than the text
        // is read by position as its scale type declares it.
        ++m_length;
        if (m_frame.text.size() < kMaxText) m_frame.text.append(b);
        const bool taken = !window || (m_length >= f.from && m_length <= f.to);
        if (taken && b >= '0' && b <= '9') {
            if (m_frame.digits.size() < kMaxDigits) m_frame.digits.append(b);
            else m_frame.tooManyDigits = true;
        } else if (taken && b == '-' && m_frame.digits.isEmpty()) {
            m_frame.negative = true;
        }
        if (m_length >= f.length) finish(last);
    }
    return last;
}

std::optional<quint32> frameWeight(const Frame& frame, bool tenths)
{
    if (frame.tooManyDigits) return std::nullopt;
    quint64 value = 0;
    for (const char d : frame.digits) {
        value = value * 10 + static_cast<quint64>(d - '0');
        // Tenths of a 32-bit weight fit below ten times the limit; anything above is noise.
        if (value > 0xFFFFFFFFull * 10 + 9) return std::nullopt;
    }
    if (tenths) value /= 10;
    if (value > 0xFFFFFFFFull) return std::nullopt;
    if (frame.negative) return 0u;
    return static_cast<quint32>(value);
}

} // namespace odv::weighing
