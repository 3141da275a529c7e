/*
 * Keeps at most one open serial port per object: opening closes the previous handle first, and
 * reading drains the port in 512-byte blocks.
 */
#include "weighing/scale/portbytesource.h"

#include "weighing/scale/scalesettings.h"

namespace odv::weighing {

PortByteSource::PortByteSource(ports::PortOwner& owner, ScaleSettings& settings) : m_owner(owner), m_settings(settings) {}

PortByteSource::~PortByteSource() { close(); }

bool PortByteSource::open()
{
    close();
    m_handle = ports::NewPort(m_owner, scalePortMode(m_settings));
    m_settings.KantarPortId = m_handle;
    return m_handle > 0;
}

void PortByteSource::close()
{
    // Resetting the handle to -1 below makes a repeated close do nothing.
    if (m_handle > 0) ports::ClosePort(m_owner, m_handle);
    m_handle = -1;
}

QByteArray PortByteSource::readAvailable(qsizetype limit)
{
    QByteArray out;
    if (m_handle <= 0) return out;
    QByteArray buffer(512, ' ');
    while (out.size() < limit) {
        const qint32 n = ports::ReadPort(m_owner, m_handle, buffer, 0);
        if (n <= 0) break;
        out.append(buffer.constData(), n);
        // A short block means the port is drained: 1,100 waiting bytes arrive as 512, 512 and 76.
        if (n < buffer.size()) break;
    }
    return out;
}

} // namespace odv::weighing
