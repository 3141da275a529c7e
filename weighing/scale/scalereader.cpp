#include "weighing/scale/scalereader.h"

#include "platform/types/cp1250.h"
#include "weighing/scale/scalesettings.h"

namespace odv::weighing {

namespace {
const QString kSilent = QStringLiteral("xxxxx");
}

ScaleReader::ScaleReader(const ScaleSettings& settings, ByteSource& source) : m_settings(settings), m_source(source) {}

void ScaleReader::reset()
{
    m_frames.clear();
    m_weight = 0;
    m_previous = 0;
    m_glitches = 0;
    m_zeros = 0;
    m_silence = 0;
    m_changed = false;
    m_present = false;
    m_negative = false;
    m_raw.clear();
}

void ScaleReader::tick()
{
    m_changed = false;
    if (m_settings.KantarAktivan == 0) return;

    const QByteArray bytes = m_source.readAvailable(kMaxBytesPerTick);
    if (bytes.isEmpty()) {
        silence();
        return;
    }
    m_silence = 0;
    const std::optional<Frame> frame = m_frames.feed(FrameFormat::fromSettings(m_settings), bytes);
    if (!frame) return;
    m_raw = cp1250::decode(frame->text);
    if (const std::optional<quint32> value = frameWeight(*frame, readsTenths(m_settings.KantarTip))) {
        const bool returned = !m_present;
        m_present = true;
        m_negative = frame->negative;
        accept(*value);
        if (returned) m_changed = true;
    }
}

void ScaleReader::silence()
{
    ++m_silence;
    if (m_silence < kSilentTicksBeforeReopen) {
        m_raw = kSilent;
        return;
    }
    m_silence = 0;
    m_frames.clear();
    // The indicator has said nothing for the whole period: whatever it showed last is no longer
    // the weight on the scale. The next frame starts a fresh reading (nothing held back).
    m_changed = m_weight != 0 || m_present;  // before either is cleared
    m_present = false;
    m_negative = false;
    m_weight = 0;
    m_previous = 0;
    m_glitches = 0;
    m_zeros = 0;
    ++m_reopens;
    if (m_source.reopen()) m_raw = kSilent;
    else m_silence = kSilentTicksBeforeReopen - 1;  // the next silent tick tries again
}

void ScaleReader::accept(quint32 value)
{
    const quint32 before = m_weight;
    if (value == 0) {
        if (m_zeros < kZerosBeforeZero) ++m_zeros;
        if (m_zeros == kZerosBeforeZero) {
            // The scale is empty: the next load is a new reading, not a drop to hold back.
            m_weight = 0;
            m_previous = 0;
            m_glitches = 0;
        }
    } else {
        m_zeros = 0;
        m_weight = value;
        if (m_previous <= 100) m_previous = value;
        if (quint64(m_previous) > 2 * quint64(value) && m_glitches < kMaxGlitchTicks) {
            m_weight = m_previous;
            ++m_glitches;
        } else {
            m_previous = value;
            m_glitches = 0;
        }
    }
    m_changed = m_weight != before;
}

} // namespace odv::weighing
