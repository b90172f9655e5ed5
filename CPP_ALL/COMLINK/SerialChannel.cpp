#include "CPP_ALL/COMLINK/SerialChannel.h"

#include <new>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "platform/thread/Clock.h"

namespace {

// A deadline on the 32-bit tick count; "passed" survives the wrap after
// about 49 days because it compares the signed difference.
struct Deadline {
    explicit Deadline(int32_t limitMs)
        : at(platform::GetTickCount() + static_cast<uint32_t>(limitMs)) {}
    bool Passed() const { return static_cast<int32_t>(platform::GetTickCount() - at) >= 0; }
    uint32_t at;
};

}  // namespace

SerialChannel::SerialChannel(ComLink* port)
    : m_pacingMs(0), m_port(port), m_lineControl(nullptr), m_lineSettings(nullptr) {
    // Over a port whose open failed nothing is sent, and the error stays
    // pending for the owner's first CheckStatus.
    if (!m_port || m_port->PeekError() != 0) return;

    // Saves the port's parameters and applies 1200 N 8 1 at once...
    m_lineSettings = new (std::nothrow) LineSettings(this);
    // ...then the base settings.
    if (m_lineSettings) m_lineSettings->Set(9600, 'N', 8, 1);
    m_lineControl = new (std::nothrow) LineControl(this);
    // Straight to the port: the guard's current codes keep the saved ones.
    m_port->SetHandshake(LC_NONE, LC_NONE);
    // Failures above stay pending in the port for CheckStatus.
}

SerialChannel::~SerialChannel() {
    // Handshake first, line parameters second.
    delete m_lineControl;
    delete m_lineSettings;
}

int SerialChannel::ReadChar(int32_t limitMs) {
    const Deadline deadline(limitMs);
    int r = m_port->ReadChar();
    if (r >= 0) return r;
    for (;;) {
        if (deadline.Passed()) return CL_NO_DATA;
        const int e = m_port->Idle();
        if (e < 0) return e;
        r = m_port->ReadChar();
        if (r >= 0) return r;
    }
}

int SerialChannel::WriteChar(uint8_t c) {
    int r = m_port->WriteChar(c);
    if (m_pacingMs == 0) return r;
    const Deadline deadline(m_pacingMs);
    while (!deadline.Passed()) {
        r = m_port->Idle();
        if (r < 0) break;
    }
    return r;
}

int SerialChannel::NotSupported() { return CL_UNSUPPORTED; }

int SerialChannel::WriteBuffer(const void* buffer, uint32_t count) {
    if (!buffer) return 0;
    return static_cast<int>(m_port->WriteBuffer(buffer, count));
}

int SerialChannel::ReadBuffer(void* buffer, uint32_t count, int32_t limitMs) {
    if (!buffer) return 0;
    const Deadline deadline(limitMs);
    uint8_t* at = static_cast<uint8_t*>(buffer);
    uint32_t got = m_port->ReadBuffer(at, count);
    uint32_t total = got;
    uint32_t remaining = count - got;
    at += got;
    while (remaining != 0) {
        // A device that went away sends nothing more: no wait for it.
        if (deadline.Passed() || m_port->IsDeviceGone()) break;
        const int e = m_port->Idle();
        if (e < 0) return e;
        got = m_port->ReadBuffer(at, remaining);
        total += got;
        at += got;
        remaining -= got;
    }
    *at = 0;
    return static_cast<int>(total);
}

int SerialChannel::BytesWaiting() {
    QueueStatus status{};
    m_port->GetQueueStatus(&status, 1);
    return status.rxCount;
}

int SerialChannel::CheckStatus(uint16_t* flags) {
    const int err = m_port->TakeError();
    if (flags) *flags = 0;
    if (err != 0) return err;
    // No guards means the port never opened: answering 0 here would call a
    // dead port healthy.
    if (!m_lineControl) return CL_NO_PORT;
    m_lineControl->RefreshStatus();
    uint16_t f = 0;
    if (m_lineControl->ParityError()) f |= SC_PARITY_ERROR;
    if (m_lineControl->FramingError()) f |= SC_FRAMING_ERROR;
    if (m_lineControl->ReceiveOverflow()) f |= SC_RX_OVERFLOW;
    if (m_lineControl->Overrun()) f |= SC_OVERRUN;
    if (m_lineControl->BreakDetected()) f |= SC_BREAK;
    if (flags) *flags = f;
    return 0;
}
