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
    const bool countEnds = f.length >= 1 && f.length <= kMaxText;
    for (const char b : bytes) {
        if (b == f.start) {
            // Only a frame too long to be counted ends at the next start character; a shorter one
            // cut off here is incomplete and dropped.
            if (m_inFrame && f.length > kMaxText) finish(last);
            m_frame = Frame();
            m_inFrame = true;
            if (f.length <= 0) finish(last);
            continue;
        }
        if (!m_inFrame || b == ' ') continue;

        if (m_frame.text.size() < kMaxText) m_frame.text.append(b);
        const int len = static_cast<int>(m_frame.text.size());
        const bool window = f.from != 0 && f.to != 0;
        const bool taken = !window || (len >= f.from && len <= f.to);
        if (taken && b >= '0' && b <= '9' && m_frame.digits.size() < kMaxText) m_frame.digits.append(b);
        if (b == '-' && m_frame.digits.isEmpty()) m_frame.negative = true;
        if (countEnds && len >= f.length) finish(last);
    }
    return last;
}

std::optional<quint32> frameWeight(const Frame& frame, bool tenths)
{
    quint64 value = 0;
    for (const char d : frame.digits) value = value * 10 + static_cast<quint64>(d - '0');
    if (tenths) value /= 10;
    if (value > 0xFFFFFFFFull) return std::nullopt;
    if (frame.negative) return 0u;
    return static_cast<quint32>(value);
}

} // namespace odv::weighing
