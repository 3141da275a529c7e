#pragma once
// The scale port as the reader's byte source.
//
// The port belongs to the owner of the form that reads it (its procedure's PortOwner): the form
// opens it, the reader reopens it after a long silence, and closing it never touches another
// window's port. Every open writes its handle (or the failure) to KantarPortId.

#include "eventports/serialport.h"
#include "weighing/scale/scalereader.h"

namespace odv {
struct ScaleSettings;
}

namespace odv::weighing {

class PortByteSource : public ByteSource {
public:
    PortByteSource(ports::PortOwner& owner, ScaleSettings& settings);
    ~PortByteSource() override;
    PortByteSource(const PortByteSource&) = delete;
    PortByteSource& operator=(const PortByteSource&) = delete;

    // Opens the port of the active settings (closing this source's port first); false when the
    // open failed. The owner's last error tells why.
    bool open();
    void close();
    bool isOpen() const { return m_handle > 0; }
    ports::PortHandle handle() const { return m_handle; }

    QByteArray readAvailable(qsizetype limit) override;
    bool reopen() override { return open(); }

private:
    ports::PortOwner& m_owner;
    ScaleSettings& m_settings;
    ports::PortHandle m_handle = -1;
};

} // namespace odv::weighing
