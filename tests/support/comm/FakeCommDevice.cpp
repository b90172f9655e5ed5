/*
 * Plays the serial port calls against line state held in memory: incoming bytes are taken from a
 * receive queue, written bytes are added to a sent list, and settings, modem lines and error bits
 * are plain fields. The state belongs to a shared FakeCommLine, so it outlives a device, and its
 * mutex guards every access made here. The port calls record their name and arguments before they
 * act, so refused calls are on record too. Switches on the line choose failures, pending transfers
 * and disconnection. WaitCommEvent is the one call that blocks, until data, a mask change, a wake
 * or a disconnect ends it.
 */
#include "tests/support/comm/FakeCommDevice.h"

#include <algorithm>
#include <cstring>

namespace fakecomm {

using namespace platform::comm;

namespace {

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

// The body must use m_line, since the parameter has been moved from by then.
FakeCommDevice::FakeCommDevice(std::shared_ptr<FakeCommLine> line) : m_line(std::move(line)) {
    std::lock_guard lock(m_line->m_mutex);
    ++m_line->m_open;
}

// Lowers the open count only if CloseHandle has not done so; otherwise one device would be
// subtracted twice.
FakeCommDevice::~FakeCommDevice() {
    if (!m_closed) {
        std::lock_guard lock(m_line->m_mutex);
        --m_line->m_open;
    }
}

bool FakeCommDevice::SetupComm(uint32_t inQueue, uint32_t outQueue) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("SetupComm", {inQueue, outQueue});
    m_line->m_inQueue = inQueue;
    m_line->m_outQueue = outQueue;
    return true;
}

bool FakeCommDevice::GetCommState(DCB* dcb) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("GetCommState");
    if (dcb) *dcb = m_line->m_state;
    return true;
}

bool FakeCommDevice::SetCommState(const DCB* dcb) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("SetCommState", {}, dcb);
    // A disconnected line takes precedence over the chosen refusal, and either one leaves the
    // stored state as it was.
    if (m_line->m_gone) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (m_line->m_refuseState != 0) return Fail(m_line->m_refuseState);
    if (dcb) m_line->m_state = *dcb;
    return true;
}

bool FakeCommDevice::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("GetCommTimeouts");
    if (timeouts) *timeouts = m_line->m_timeouts;
    return true;
}

bool FakeCommDevice::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    std::lock_guard lock(m_line->m_mutex);
    // The five values are recorded in the order of the structure's fields; a null pointer is
    // recorded as an empty list and changes nothing.
    m_line->Record("SetCommTimeouts",
                   timeouts ? std::vector<int64_t>{timeouts->ReadIntervalTimeout,
                                                   timeouts->ReadTotalTimeoutMultiplier,
                                                   timeouts->ReadTotalTimeoutConstant,
                                                   timeouts->WriteTotalTimeoutMultiplier,
                                                   timeouts->WriteTotalTimeoutConstant}
                            : std::vector<int64_t>{});
    if (timeouts) m_line->m_timeouts = *timeouts;
    return true;
}

bool FakeCommDevice::GetCommMask(uint32_t* mask) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("GetCommMask");
    if (m_line->m_failEvents) return Fail(m_line->m_failEvents);
    if (mask) *mask = m_line->m_mask;
    return true;
}

bool FakeCommDevice::SetCommMask(uint32_t mask) {
    {
        std::lock_guard lock(m_line->m_mutex);
        m_line->Record("SetCommMask", {mask});
        if (m_line->m_failEvents) return Fail(m_line->m_failEvents);
        m_line->m_mask = mask;
        // Counting calls, not comparing masks, lets a waiter wake even when the same mask is set
        // again.
        ++m_line->m_maskGeneration;
    }
    // Notified after the inner scope has released the mutex, so a woken waiter can take it at
    // once.
    m_line->m_cv.notify_all();
    return true;
}

// Blocks the caller whether or not an OVERLAPPED is passed. The wait releases the mutex, so other
// calls can go on changing the line meanwhile.
bool FakeCommDevice::WaitCommEvent(uint32_t* events, OVERLAPPED* /*overlapped*/) {
    uint32_t scratch = 0;
    uint32_t& out = events ? *events : scratch;
    out = 0;
    std::unique_lock lock(m_line->m_mutex);
    m_line->Record("WaitCommEvent");
    if (m_line->m_failEvents) return Fail(m_line->m_failEvents);
    // Both counters are noted under the lock, so only later changes end the wait: entered at mask
    // generation 4, it returns once SetCommMask makes it 5.
    const uint64_t mask = m_line->m_maskGeneration;
    const uint64_t wake = m_line->m_wakeGeneration;
    FakeCommLine& l = *m_line;
    l.m_cv.wait(lock, [&] {
        return l.m_gone || l.m_maskGeneration != mask || l.m_wakeGeneration != wake ||
               ((l.m_mask & EV_RXCHAR) && !l.m_rx.empty());
    });
    // Data is looked at before the disconnect, so bytes still queued on a line that has gone are
    // reported first. The mask used is the current one, not the one at entry.
    if ((l.m_mask & EV_RXCHAR) && !l.m_rx.empty()) {
        out = EV_RXCHAR;
        return true;
    }
    if (l.m_gone) {
        out = EV_ERR;
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    // A mask change or a wake ends the wait successfully with no event bits set.
    return true;
}

bool FakeCommDevice::ClearCommError(uint32_t* errors, COMSTAT* stat) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("ClearCommError");
    // Pending errors are handed out once and then cleared, while CE_IOE comes back on each call
    // for as long as the line is gone.
    uint32_t bits = m_line->m_pendingErrors;
    m_line->m_pendingErrors = 0;
    if (m_line->m_gone) bits |= CE_IOE;
    if (errors) *errors = bits;
    if (stat) {
        *stat = m_line->m_holds;
        // The queue counts are filled in after m_holds is copied, because that copy overwrites the
        // whole structure.
        stat->cbInQue = static_cast<uint32_t>(m_line->m_rx.size());
        stat->cbOutQue = m_line->m_txQueued;
    }
    return true;
}

bool FakeCommDevice::GetCommModemStatus(uint32_t* status) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("GetCommModemStatus");
    if (m_line->m_failModem) return Fail(ERROR_GEN_FAILURE);
    if (status) *status = m_line->m_modem;
    return true;
}

bool FakeCommDevice::EscapeCommFunction(uint32_t function) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("EscapeCommFunction", {function});
    switch (function) {
        case SETDTR:
            m_line->m_dtr = true;
            break;
        case CLRDTR:
            m_line->m_dtr = false;
            break;
        case SETRTS:
            m_line->m_rts = true;
            break;
        case CLRRTS:
            m_line->m_rts = false;
            break;
        case SETBREAK:
            m_line->m_break = true;
            break;
        case CLRBREAK:
            m_line->m_break = false;
            break;
        default:
            break;
    }
    return true;
}

bool FakeCommDevice::SetCommBreak() {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("SetCommBreak");
    if (m_line->m_refuseBreak) return Fail(ERROR_GEN_FAILURE);
    m_line->m_break = true;
    return true;
}

bool FakeCommDevice::ClearCommBreak() {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("ClearCommBreak");
    if (m_line->m_refuseBreak) return Fail(ERROR_GEN_FAILURE);
    m_line->m_break = false;
    return true;
}

bool FakeCommDevice::PurgeComm(uint32_t flags) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("PurgeComm", {flags});
    // Clear and abort have the same effect here. Bytes already in m_sent stay there; only the
    // queued count drops to zero.
    if (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) m_line->m_txQueued = 0;
    if (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) m_line->m_rx.clear();
    return true;
}

bool FakeCommDevice::TransmitCommChar(int8_t c) {
    std::lock_guard lock(m_line->m_mutex);
    // The cast keeps the recorded value in 0 to 255: a character of -1 is recorded as 255.
    m_line->Record("TransmitCommChar", {static_cast<uint8_t>(c)});
    if (m_line->m_refuseTransmitChar || m_line->m_gone) return Fail(ERROR_GEN_FAILURE);
    m_line->m_sent.push_back(static_cast<uint8_t>(c));
    return true;
}

// Never waits for data: asked for 10 bytes with 4 queued it delivers 4, and with none queued it
// succeeds with a count of 0 unless the line is gone.
bool FakeCommDevice::ReadFile(void* buffer, uint32_t toRead, uint32_t* read, OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& got = read ? *read : scratch;
    got = 0;
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("ReadFile", {toRead});
    FakeCommLine& l = *m_line;
    const uint32_t n = std::min<uint32_t>(toRead, static_cast<uint32_t>(l.m_rx.size()));
    if (n > 0 && buffer) {
        std::memcpy(buffer, l.m_rx.data(), n);
        l.m_rx.erase(l.m_rx.begin(), l.m_rx.begin() + n);
    }
    if (l.m_splitRead) {
        // The bytes are in the buffer already; only the count comes later.
        l.m_splitRead = false;
        // GetOverlappedResult picks this count up; until then the caller's own count stays 0. The
        // switch serves one read only.
        l.m_splitCount = n;
        if (ov) *ov = OVERLAPPED{};
        return Fail(ERROR_IO_PENDING);
    }
    got = n;
    if (ov) {
        *ov = OVERLAPPED{};
        ov->transferred = n;
    }
    // Fails only once the queue is drained, so bytes that arrived before the disconnect can still
    // be read.
    if (n == 0 && l.m_gone) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    return true;
}

bool FakeCommDevice::WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                               OVERLAPPED* ov) {
    uint32_t scratch = 0;
    uint32_t& out = written ? *written : scratch;
    out = 0;
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("WriteFile", {toWrite});
    FakeCommLine& l = *m_line;
    if (ov) {
        *ov = OVERLAPPED{};
        ov->isWrite = 1;
    }
    if (l.m_gone) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    switch (l.m_writeMode) {
        case WriteMode::kComplete:
            l.m_sent.insert(l.m_sent.end(), bytes, bytes + toWrite);
            out = toWrite;
            return true;
        case WriteMode::kPending:
            l.m_sent.insert(l.m_sent.end(), bytes, bytes + toWrite);
            // The bytes count as sent at once, yet ClearCommError also shows them as queued output
            // until the count is reset, as PurgeComm does.
            l.m_txQueued += toWrite;
            return Fail(ERROR_IO_PENDING);
        case WriteMode::kFail: {
            // A failing write can still send a part: with a limit of 3, a write of 10 sends 3,
            // reports 3 and returns false. The minimum keeps the copy inside the buffer.
            const uint32_t n = std::min(l.m_writeFailCount, toWrite);
            l.m_sent.insert(l.m_sent.end(), bytes, bytes + n);
            out = n;
            return Fail(l.m_writeFailError);
        }
    }
    return Fail(ERROR_GEN_FAILURE);
}

bool FakeCommDevice::GetOverlappedResult(OVERLAPPED* ov, uint32_t* transferred, bool wait) {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("GetOverlappedResult", {wait ? 1 : 0});
    // The count of a split read is given out once; asking again yields 0. The wait flag is
    // recorded but nothing is waited for.
    uint32_t n = m_line->m_splitCount;
    m_line->m_splitCount = 0;
    if (ov && ov->isWrite) n = ov->transferred;
    if (transferred) *transferred = n;
    return true;
}

bool FakeCommDevice::CloseHandle() {
    std::lock_guard lock(m_line->m_mutex);
    m_line->Record("CloseHandle");
    if (m_closed) return Fail(ERROR_INVALID_HANDLE);
    m_closed = true;
    --m_line->m_open;
    ++m_line->m_closed;
    // Refused only after the counts have changed: the device is closed all the same, and a second
    // call gets ERROR_INVALID_HANDLE.
    if (m_line->m_refuseClose) return Fail(ERROR_GEN_FAILURE);
    return true;
}

// Leaves no record, so asking does not disturb the list of calls.
bool FakeCommDevice::IsDisconnected() const {
    std::lock_guard lock(m_line->m_mutex);
    return m_line->m_gone;
}

}  // namespace fakecomm
