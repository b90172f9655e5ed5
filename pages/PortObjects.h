// The four objects an open port is used through: the port driver, its
// channel, the channel's handshake guard and the line-settings guard, made
// the way the port page's Next makes them (the receive queue 4096 bytes, the
// transmit queue 16384, no handshake, the chosen speed, no parity, 8 data
// bits, 1 stop bit).
//
// Until MakeShared() they are this object's: Release() (and the destructor)
// destroys them in the file page's Back order, so the guards put the
// port's earlier handshake and line parameters back before it closes.
// MakeShared() hands them to g_port, g_channel, g_lineControl and
// g_lineSettings, for every later page and the receive workers.
#pragma once

#include "platform/comm/CommError.h"

class Win32ComLink;
class SerialChannel;
class LineControl;
class LineSettings;

class PortObjects {
public:
    static constexpr int kReceiveQueueSize = 4096;
    static constexpr int kTransmitQueueSize = 16384;

    enum class Opened {
        kOpen,
        kOpenFailed,      // the port did not open, or did not take the channel's defaults
        kSettingsFailed,  // it opened, but reported an error while it was set up
    };

    PortObjects() = default;
    ~PortObjects() { Release(); }
    PortObjects(PortObjects&& other) noexcept;
    PortObjects& operator=(PortObjects&& other) noexcept;
    PortObjects(const PortObjects&) = delete;
    PortObjects& operator=(const PortObjects&) = delete;

    // Opens COM n (1 for COM1) and sets it up at baud. On a failure *error
    // is the channel's pending error and nothing is left open. A speed,
    // parity or data size the port refuses is not a failure (the port page
    // moves on with it).
    Opened Open(int number, int baud, int* error);
    void Release();
    // Into the shared variables, which must be empty; this object lets go.
    void MakeShared();

    // Why the last Open's port did not open: the device layer's record of the
    // refusing call, kept past the release of the objects for the page that
    // explains it (kind None when the device opened).
    const platform::comm::CommError& OpenCause() const { return m_openCause; }

    Win32ComLink* Port() const { return m_port; }
    SerialChannel* Channel() const { return m_channel; }
    bool IsOpen() const { return m_port != nullptr; }

private:
    Win32ComLink* m_port = nullptr;
    SerialChannel* m_channel = nullptr;
    LineControl* m_lineControl = nullptr;  // the channel's own
    LineSettings* m_lineSettings = nullptr;
    platform::comm::CommError m_openCause;
};
