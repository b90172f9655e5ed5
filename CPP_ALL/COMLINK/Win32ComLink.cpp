#include "CPP_ALL/COMLINK/Win32ComLink.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "CPP_ALL/COMLINK/DcbEditor.h"
#include "CPP_ALL/COMLINK/NoDevice.h"
#include "CPP_ALL/COMLINK/SettingsDump.h"

using namespace platform::comm;

CommDevice& Win32ComLink::Device() { return m_device ? *m_device : NoDevice::Instance(); }

Win32ComLink::Win32ComLink(int portIndex, int rxQueueSize, int txQueueSize, int dontOpen) {
    if (dontOpen != 0) return;

    m_config.reset(new (std::nothrow) DCB{});
    if (m_config) m_readTransfer.reset(new (std::nothrow) OVERLAPPED{});
    if (m_readTransfer) m_writeTransfer.reset(new (std::nothrow) OVERLAPPED{});
    if (m_writeTransfer) m_previousTimeouts.reset(new (std::nothrow) COMMTIMEOUTS{});
    if (!m_previousTimeouts) {
        m_config.reset();
        m_readTransfer.reset();
        m_writeTransfer.reset();
        m_pendingError = CL_NO_MEMORY;
        return;
    }

    m_transmitQueueSize = static_cast<uint32_t>(txQueueSize) & 0xFFFF;
    m_receiveQueueSize = static_cast<uint32_t>(rxQueueSize) & 0xFFFF;
    m_pendingError = 0;
    m_portIndex = portIndex;
    m_receiveHandshake = 0;
    m_transmitHandshake = 0;
    m_dtrState = 1;
    m_rtsState = 1;
    m_breakState = 0;

    Open(portIndex);

    // Whatever the open did: without a device this only edits the record
    // and the two states.
    ControlLine(LC_DTR, 1);
    ControlLine(LC_RTS, 1);
}

Win32ComLink::~Win32ComLink() {
    if (m_device) Close();
}

// ---------------------------------------------------------------------------
// Open, configure, close

void Win32ComLink::Open(int /*portIndex: the constructor's is used*/) {
    if (!m_config) {
        // An empty object has no records to configure.
        m_pendingError = CL_NO_PORT;
        return;
    }
    if (!IsValidPortIndex(m_portIndex)) {
        m_pendingError = CL_NO_PORT;
        return;
    }
    if (!OpenCountFree(m_portIndex)) {
        m_pendingError = CL_ALREADY_OPEN;
        return;
    }
    if (OpenDevice() != 0) return;
    ClaimOpenCount(m_portIndex);

    CommDevice& device = *m_device;
    device.SetupComm(m_receiveQueueSize, m_transmitQueueSize);
    device.GetCommMask(&m_previousEventMask);
    // Nothing is reported until someone asks (the instructions page sets EV_RXCHAR).
    device.SetCommMask(0);
    device.GetCommState(m_config.get());

    DcbEditor::SetOpenDefaults(*m_config, m_receiveQueueSize);

    device.GetCommTimeouts(m_previousTimeouts.get());
    COMMTIMEOUTS immediate{};
    immediate.ReadIntervalTimeout = MAXDWORD;  // reads return at once with what is there
    device.SetCommTimeouts(&immediate);

    if (!device.SetCommState(m_config.get())) m_pendingError = MapLastError();
}

int Win32ComLink::OpenDevice() {
    if (!IsValidPortIndex(m_portIndex)) {
        // No device name is ever made from an index outside the table.
        m_pendingError = CL_NO_PORT;
        return CL_NO_PORT;
    }
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", m_portIndex + 1);
    std::unique_ptr<CommDevice> device =
        CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    if (!device) {
        // The code says only "it failed"; the record says why, for the page.
        m_openCause = GetLastCommError();
        const int code = MapLastError();
        m_pendingError = code;
        return code;
    }
    m_openCause = CommError{};
    m_device = std::move(device);
    m_deviceGone.store(false);
    return 0;
}

int Win32ComLink::Close() {
    Flush(0, 0);
    Flush(1, 0);
    Device().EscapeCommFunction(CLRDTR);
    Device().EscapeCommFunction(CLRRTS);
    const bool closed = m_device && m_device->CloseHandle();
    m_device.reset();
    if (closed) return 0;
    m_pendingError = CL_CLOSE_FAILED;
    return CL_CLOSE_FAILED;
}

int Win32ComLink::MapLastError() {
    // The table holds the device errors of the old 16-bit interface, all
    // negative; every error of this layer is 0 or above and comes out as the
    // general failure.
    switch (static_cast<int32_t>(GetLastError())) {
        case -1:  // IE_BADID
            return CL_NO_PORT;
        case -2:  // IE_OPEN
            return CL_ALREADY_OPEN;
        case -3:  // IE_NOPEN
            return CL_NO_PORT;
        case -4:  // IE_MEMORY
            return CL_NO_MEMORY;
        case -5:  // IE_DEFAULT
            return CL_BAD_TX_HANDSHAKE;
        case -10:  // IE_HARDWARE
            return CL_NO_PORT;
        case -11:  // IE_BYTESIZE
            return CL_BAD_DATA_BITS;
        case -12:  // IE_BAUDRATE
            return CL_BAD_BAUD;
        default:
            return CL_FAILED;
    }
}

bool Win32ComLink::IsDeviceGone() const {
    return m_deviceGone.load() || (m_device && m_device->IsDisconnected());
}

bool Win32ComLink::SendConfig() { return Device().SetCommState(m_config.get()); }

void Win32ComLink::CollectErrors(COMSTAT* stat) {
    uint32_t errors = 0;
    Device().ClearCommError(&errors, stat);
    if (errors != 0) m_accumulatedErrors.fetch_or(errors);
    if (errors & CE_IOE) m_deviceGone.store(true);
}

// ---------------------------------------------------------------------------
// Data transfer

int Win32ComLink::Idle() {
    // The platform's version gives up the time slice and comes straight back,
    // which makes every timed wait of the channel spin a core. A millisecond
    // asleep keeps the waits' results and limits and costs nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

QueueStatus* Win32ComLink::GetQueueStatus(QueueStatus* status,
                                          int /*selector: every field, always*/) {
    COMSTAT stat{};
    CollectErrors(&stat);
    if (!status) return status;
    status->rxFlag = 1;
    status->rxCount = static_cast<int32_t>(stat.cbInQue);
    status->rxSize = static_cast<int32_t>(m_receiveQueueSize);
    status->txFlag = 1;
    status->txCount = static_cast<int32_t>(stat.cbOutQue);
    status->txSize = static_cast<int32_t>(m_transmitQueueSize);
    uint16_t block = 0;
    if (stat.fXoffSent) block |= QS_BLOCK_SENT;
    // A hold on carrier detect does not count.
    if (stat.fCtsHold || stat.fDsrHold || stat.fXoffHold) block |= QS_BLOCK_RECEIVED;
    status->blockFlags = block;
    return status;
}

uint32_t Win32ComLink::WriteBuffer(const void* buffer, uint32_t count) {
    COMSTAT stat{};
    CollectErrors(&stat);
    // A device that reports more queued than the configured size leaves no
    // room, rather than a wrapped difference that would hand it everything.
    const uint32_t room =
        stat.cbOutQue >= m_transmitQueueSize ? 0 : m_transmitQueueSize - stat.cbOutQue;
    uint32_t n = count < room ? count : room;
    if (!buffer) n = 0;

    uint32_t written = 0;
    uint32_t accepted = 0;
    if (Device().WriteFile(buffer, n, &written, m_writeTransfer.get())) {
        accepted = written;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        // The device's queue carries it on; nobody waits for it.
        accepted = n;
    } else {
        CollectErrors(nullptr);
        accepted = written;
    }
    if (accepted < count) m_pendingError = CL_WRITE_INCOMPLETE;
    return accepted;
}

int Win32ComLink::WriteChar(uint8_t c) {
    const uint32_t accepted = WriteBuffer(&c, 1);
    return accepted == 1 ? 0 : m_pendingError;
}

uint32_t Win32ComLink::WriteString(const char* text) {
    if (!text) return 0;
    return WriteBuffer(text, static_cast<uint32_t>(std::strlen(text)));
}

int Win32ComLink::SendImmediate(uint8_t c) {
    return Device().TransmitCommChar(static_cast<int8_t>(c)) ? 0 : CL_FAILED;
}

uint32_t Win32ComLink::ReadBuffer(void* buffer, uint32_t count) {
    uint32_t got = 0;
    COMSTAT stat{};
    CollectErrors(&stat);
    if (stat.cbInQue == 0 || !buffer) return 0;
    const uint32_t n = count < stat.cbInQue ? count : stat.cbInQue;
    if (!Device().ReadFile(buffer, n, &got, m_readTransfer.get()) &&
        GetLastError() != ERROR_IO_PENDING) {
        CollectErrors(nullptr);
    }
    if (got < n) {
        // The bytes were waiting before the call, so this is short.
        uint32_t finished = 0;
        if (Device().GetOverlappedResult(m_readTransfer.get(), &finished, true)) got = finished;
    }
    return got;
}

int Win32ComLink::ReadChar() {
    uint8_t c = 0;
    return ReadBuffer(&c, 1) == 1 ? static_cast<int>(c) : CL_NO_DATA;
}

int Win32ComLink::Flush(int direction, int count) {
    if (direction != 0) {
        Device().PurgeComm(PURGE_TXCLEAR);
        return 0;
    }
    if (count == 0) {
        Device().PurgeComm(PURGE_RXCLEAR);
        return 0;
    }
    // One character at a time, at most count of them; a negative count
    // discards until the queue is empty.
    for (;;) {
        if (ReadChar() == CL_NO_DATA) return 0;
        if (count > 0 && --count == 0) return CL_FAILED;
    }
}

// ---------------------------------------------------------------------------
// Line parameters, handshake and status

void Win32ComLink::RefreshModemStatus() {
    CollectErrors(nullptr);
    uint32_t status = 0;
    Device().GetCommModemStatus(&status);
    m_modemStatus = status & 0xFF;
}

int Win32ComLink::SetQueueSizes(int receiveSize, int xoffLimit, int transmitSize) {
    Flush(0, 0);
    Flush(1, 0);
    if (receiveSize != 0) m_receiveQueueSize = static_cast<uint32_t>(receiveSize) & 0xFFFF;
    if (transmitSize != 0) m_transmitQueueSize = static_cast<uint32_t>(transmitSize) & 0xFFFF;
    if (m_config) {
        // The XON limit follows the receive queue in force, as at open, also
        // when the call keeps the size (receiveSize 0).
        m_config->XonLim = static_cast<uint16_t>(m_receiveQueueSize / 4);
        if (xoffLimit != 0) m_config->XoffLim = static_cast<uint16_t>(xoffLimit);
    }
    Device().SetupComm(m_receiveQueueSize, m_transmitQueueSize);
    Flush(0, 0);
    Flush(1, 0);
    if (!m_config || !SendConfig()) {
        const int code = m_config ? MapLastError() : CL_NO_PORT;
        m_pendingError = code;
        return code;
    }
    return 0;
}

int Win32ComLink::SetHandshake(int receiveCode, int transmitCode) {
    if (!m_config) {
        m_pendingError = CL_NO_PORT;
        return CL_NO_PORT;
    }
    const DcbEditor::Refusal refused =
        DcbEditor::SetHandshake(*m_config, receiveCode, transmitCode);
    if (refused.stored != 0) {
        m_pendingError = refused.stored;
        return refused.returned;
    }
    if (!SendConfig()) {
        const int code = MapLastError();
        m_pendingError = code;
        return code;
    }
    m_receiveHandshake = receiveCode;
    m_transmitHandshake = transmitCode;
    return 0;
}

int Win32ComLink::GetHandshake(int* receiveCode, int* transmitCode) {
    if (receiveCode) *receiveCode = m_receiveHandshake;
    if (transmitCode) *transmitCode = m_transmitHandshake;
    return 0;
}

int Win32ComLink::Break(int value) {
    if (value < 0) return m_breakState;
    const bool ok = value == 1 ? Device().SetCommBreak() : Device().ClearCommBreak();
    if (!ok) {
        m_pendingError = CL_BREAK_FAILED;
        return CL_BREAK_FAILED;
    }
    m_breakState = static_cast<uint16_t>(value);
    return m_breakState;
}

int Win32ComLink::TestLine(int mask) {
    if (mask == 1) return m_dtrState;
    if (mask == 2) return m_rtsState;
    // A status that cannot be read counts as every line off.
    uint32_t status = 0;
    if (!Device().GetCommModemStatus(&status)) status = 0;
    return (status & static_cast<uint32_t>(mask)) != 0 ? 1 : 0;
}

int Win32ComLink::ControlLine(int code, int value) {
    if (code == LC_BREAK) return Break(value);
    if ((code == LC_DTR || code == LC_RTS) && value != -1) {
        const bool on = value != 0;
        // The line changes at once; the record keeps the setting for the
        // next record sent.
        if (code == LC_DTR) {
            m_dtrState = on ? 1 : 0;
            if (m_config) m_config->fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
            Device().EscapeCommFunction(on ? SETDTR : CLRDTR);
        } else {
            m_rtsState = on ? 1 : 0;
            if (m_config) m_config->fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
            Device().EscapeCommFunction(on ? SETRTS : CLRRTS);
        }
    }
    const uint32_t errors = m_accumulatedErrors.load();
    switch (code) {
        case LC_DTR:
            return TestLine(1);
        case LC_RTS:
            return TestLine(2);
        case LC_CTS:
            return TestLine(MS_CTS_ON);
        case LC_DSR:
            return TestLine(MS_DSR_ON);
        case LC_RI:
            return TestLine(MS_RING_ON);
        case LC_DCD:
            return TestLine(MS_RLSD_ON);
        case 17:
        case 18:
        case 19:
        case 20:
            return 0;
        case LC_OVERRUN:
            return (errors & CE_OVERRUN) ? 1 : 0;
        case LC_PARITY_ERROR:
            return (errors & CE_RXPARITY) ? 1 : 0;
        case LC_FRAMING_ERROR:
            return (errors & CE_FRAME) ? 1 : 0;
        case LC_BREAK_RECEIVED:
            return (errors & CE_BREAK) ? 1 : 0;
        case LC_RX_OVERFLOW:
            return (errors & CE_RXOVER) ? 1 : 0;
        default:
            return 2;
    }
}

int Win32ComLink::SetLineParams(int baud, char parity, int dataBits, int stopBits) {
    const int parityValue = DcbEditor::ParityValue(parity);
    if (parityValue < 0) {
        m_pendingError = CL_BAD_PARITY;
        return CL_BAD_PARITY;
    }
    if (!m_config) {
        m_pendingError = CL_NO_PORT;
        return CL_NO_PORT;
    }
    const int refused = DcbEditor::SetLineParams(*m_config, baud, parityValue, dataBits, stopBits);
    if (refused != 0) {
        m_pendingError = refused;
        return refused;
    }
    if (!SendConfig()) {
        const int code = MapLastError();
        m_pendingError = code;
        return code;
    }
    return 0;
}

void Win32ComLink::GetLineParams(int* baud, char* parity, int* dataBits, int* stopBits) {
    DcbEditor::GetLineParams(m_config ? *m_config : DCB{}, baud, parity, dataBits, stopBits);
}

int Win32ComLink::GetLineStatus(LineStatus* status) {
    RefreshModemStatus();
    // Only the bits this snapshot saw are taken away afterwards: a bit the
    // reader adds meanwhile is reported by the next snapshot, not lost.
    const uint32_t seen = m_accumulatedErrors.load();
    LineStatus s{};
    for (int field = 0; field < 16; ++field) {
        s.SetField(field, ControlLine(LineStatus::kFieldCodes[field], -1));
    }
    if (status) *status = s;
    m_modemStatus = 0;
    m_accumulatedErrors.fetch_and(~seen);
    return 0;
}

int Win32ComLink::DumpSettings(const DumpLineFn& fn) {
    QueueStatus q{};
    GetQueueStatus(&q, 7);
    return SettingsDump::Write(m_config ? *m_config : DCB{}, q, fn);
}

// ---------------------------------------------------------------------------
// Events

int Win32ComLink::SetEventChar(int8_t c) {
    if (!m_config) return 0;
    // Reloads the record from the device: edits not yet sent are dropped.
    Device().GetCommState(m_config.get());
    m_config->EvtChar = c;
    return SendConfig() ? 1 : 0;
}

int Win32ComLink::GetEventMask(uint32_t* mask) {
    return Device().GetCommMask(mask) ? 0 : MapLastError();
}

int Win32ComLink::SetEventMask(uint32_t mask) {
    return Device().SetCommMask(mask) ? 0 : MapLastError();
}

int Win32ComLink::WaitEvent(uint32_t* events) {
    if (Device().WaitCommEvent(events, nullptr)) return 0;
    const uint32_t error = GetLastError();
    if (error == ERROR_DEVICE_NOT_CONNECTED) m_deviceGone.store(true);
    return MapLastError();
}
