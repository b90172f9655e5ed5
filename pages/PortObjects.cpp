/*
 * Builds, moves and tears down the set of objects an open port is used through. Open works upwards
 * from the driver to the line settings and releases everything if a status check fails. Ownership
 * is exclusive: a move or MakeShared empties the source, so its destructor has nothing left to
 * destroy.
 */
#include "pages/PortObjects.h"

#include <cstdint>
#include <utility>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/RunRecord.h"
#include "state/Globals.h"

PortObjects::PortObjects(PortObjects&& other) noexcept { *this = std::move(other); }

PortObjects& PortObjects::operator=(PortObjects&& other) noexcept {
    // Without this, a self-move would release the very objects it is meant to keep.
    if (this == &other) return *this;
    Release();
    m_port = std::exchange(other.m_port, nullptr);
    m_channel = std::exchange(other.m_channel, nullptr);
    m_lineControl = std::exchange(other.m_lineControl, nullptr);
    m_lineSettings = std::exchange(other.m_lineSettings, nullptr);
    m_openCause = std::exchange(other.m_openCause, {});
    return *this;
}

PortObjects::Opened PortObjects::Open(int number, int baud, int* error) {
    Release();
    // The driver counts ports from 0: COM3 is passed as 2.
    m_port = new Win32ComLink(number - 1, kReceiveQueueSize, kTransmitQueueSize, 0);
    m_channel = new SerialChannel(m_port);
    // Copied before the check below, whose failure path destroys the driver that holds it.
    m_openCause = m_port->OpenCause();
    uint16_t flags = 0;
    if (const int e = m_channel->CheckStatus(&flags); e != 0) {
        Release();
        *error = e;
        return Opened::kOpenFailed;
    }
    m_lineControl = m_channel->GetLineControl();
    if (m_lineControl) m_lineControl->SetHandshake(0, 0);
    m_lineSettings = new LineSettings(m_channel);
    // Catches an error raised since the first check, by the handshake or by making the line
    // settings.
    if (const int e = m_channel->CheckStatus(&flags); e != 0) {
        Release();
        *error = e;
        return Opened::kSettingsFailed;
    }
    m_lineSettings->SetBaud(baud);
    m_lineSettings->SetParity('N');
    m_lineSettings->SetDataBits(8);
    *error = 0;
    return Opened::kOpen;
}

void PortObjects::Release() {
    delete m_lineSettings;
    m_lineSettings = nullptr;
    delete m_channel;
    m_channel = nullptr;
    // The line control was the channel's own and went with it.
    m_lineControl = nullptr;
    delete m_port;
    m_port = nullptr;
}

// The globals are overwritten, not released, so objects they still held would be lost.
void PortObjects::MakeShared(RunPort port) {
    if (g_run) g_run->port = std::move(port);
    g_port = std::exchange(m_port, nullptr);
    g_channel = std::exchange(m_channel, nullptr);
    g_lineControl = std::exchange(m_lineControl, nullptr);
    g_lineSettings = std::exchange(m_lineSettings, nullptr);
}
