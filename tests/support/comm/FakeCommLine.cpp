/*
 * Scripts and records one fake serial device for tests. Test code sets refusals, line state and
 * incoming bytes here, while the device side reads the same members and logs its calls through
 * Record. Each public method that touches the members takes m_mutex itself or goes through one
 * that does, and getters return copies, so a result stays valid while the device keeps working.
 * Receive, Wake and Disconnect also signal m_cv, because a thread may be waiting on the state they
 * change.
 */
#include "tests/support/comm/FakeCommLine.h"

#include <algorithm>

#include "platform/comm/FreshLineSettings.h"

namespace fakecomm {

using namespace platform::comm;

FakeCommLine::FakeCommLine() {
    // What a freshly plugged adapter might report before anyone set it up.
    m_state = FreshLineSettings(9600);
    m_state.fTXContinueOnXoff = 1;
}

// Takes no lock itself: the caller must already hold m_mutex, as FakeCommPorts::Create does. The
// mutex is not recursive, so locking here would deadlock.
void FakeCommLine::Record(const std::string& name, std::vector<int64_t> args, const DCB* dcb) {
    Call call;
    call.name = name;
    call.args = std::move(args);
    // Without a record the call keeps its zeroed dcb, so a zeroed one does not prove that a zeroed
    // record was sent.
    if (dcb) call.dcb = *dcb;
    m_calls.push_back(std::move(call));
}

std::vector<Call> FakeCommLine::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Leaves the locking to CallNamesWithout; taking m_mutex here as well would deadlock.
std::vector<std::string> FakeCommLine::CallNames() const { return CallNamesWithout({}); }

std::vector<std::string> FakeCommLine::CallNamesWithout(
    const std::vector<std::string>& skip) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const Call& c : m_calls) {
        // Order and repeats are kept. The calls ClearCommError, WriteFile, ClearCommError,
        // WriteFile with skip {"ClearCommError"} give WriteFile twice.
        if (std::find(skip.begin(), skip.end(), c.name) == skip.end()) names.push_back(c.name);
    }
    return names;
}

int FakeCommLine::CountOf(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [&](const Call& c) { return c.name == name; }));
}

// Empties only the call log. Sent bytes, line settings, open and close counts and scripted
// refusals stay as they are.
void FakeCommLine::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<uint8_t> FakeCommLine::Sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::string FakeCommLine::SentText() const {
    std::lock_guard lock(m_mutex);
    return std::string(m_sent.begin(), m_sent.end());
}

DCB FakeCommLine::State() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

COMMTIMEOUTS FakeCommLine::Timeouts() const {
    std::lock_guard lock(m_mutex);
    return m_timeouts;
}

uint32_t FakeCommLine::Mask() const {
    std::lock_guard lock(m_mutex);
    return m_mask;
}

bool FakeCommLine::Dtr() const {
    std::lock_guard lock(m_mutex);
    return m_dtr;
}

bool FakeCommLine::Rts() const {
    std::lock_guard lock(m_mutex);
    return m_rts;
}

bool FakeCommLine::BreakOn() const {
    std::lock_guard lock(m_mutex);
    return m_break;
}

uint32_t FakeCommLine::InQueueSize() const {
    std::lock_guard lock(m_mutex);
    return m_inQueue;
}

uint32_t FakeCommLine::OutQueueSize() const {
    std::lock_guard lock(m_mutex);
    return m_outQueue;
}

int FakeCommLine::OpenCount() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

int FakeCommLine::CloseCount() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void FakeCommLine::SetState(const DCB& dcb) {
    std::lock_guard lock(m_mutex);
    m_state = dcb;
}

void FakeCommLine::RefuseSetCommState(uint32_t lastError) {
    std::lock_guard lock(m_mutex);
    // One value is both switch and error code, so 0 cannot be used as an error to fail with.
    m_refuseState = lastError;
}

void FakeCommLine::RefuseBreak(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseBreak = refuse;
}

void FakeCommLine::RefuseClose(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseClose = refuse;
}

void FakeCommLine::RefuseTransmitChar(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseTransmitChar = refuse;
}

void FakeCommLine::FailModemStatus(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failModem = fail;
}

void FakeCommLine::FailEventCalls(uint32_t lastError) {
    std::lock_guard lock(m_mutex);
    m_failEvents = lastError;
}

void FakeCommLine::ReportErrors(uint32_t ceBits) {
    std::lock_guard lock(m_mutex);
    // Adds to bits not yet reported instead of replacing them: 0x2 followed by 0x8 leaves 0xA
    // pending.
    m_pendingErrors |= ceBits;
}

void FakeCommLine::SetHolds(bool cts, bool dsr, bool xoffHold, bool xoffSent, bool rlsd) {
    // Sets all five flags on each call, so leaving out rlsd clears an earlier RLSD hold. The other
    // COMSTAT fields are not touched.
    std::lock_guard lock(m_mutex);
    m_holds.fCtsHold = cts;
    m_holds.fDsrHold = dsr;
    m_holds.fXoffHold = xoffHold;
    m_holds.fXoffSent = xoffSent;
    m_holds.fRlsdHold = rlsd;
}

void FakeCommLine::SetModemStatus(uint32_t msBits) {
    std::lock_guard lock(m_mutex);
    m_modem = msBits;
}

void FakeCommLine::SetTxQueued(uint32_t bytes) {
    std::lock_guard lock(m_mutex);
    m_txQueued = bytes;
}

uint32_t FakeCommLine::TxQueued() const {
    std::lock_guard lock(m_mutex);
    return m_txQueued;
}

void FakeCommLine::SetWriteMode(WriteMode mode, uint32_t failError, uint32_t failCount) {
    // Mode, error and count change under one lock, so a write under the same lock cannot see a new
    // mode with an old error.
    std::lock_guard lock(m_mutex);
    m_writeMode = mode;
    m_writeFailError = failError;
    m_writeFailCount = failCount;
}

void FakeCommLine::SplitNextRead() {
    std::lock_guard lock(m_mutex);
    m_splitRead = true;
}

void FakeCommLine::Receive(const std::string& bytes) {
    Receive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void FakeCommLine::Receive(const std::vector<uint8_t>& bytes) {
    {
        // The block ends before the notify, so a woken thread does not run straight into a mutex
        // still held here. Bytes are appended, so several calls before a read add up.
        std::lock_guard lock(m_mutex);
        m_rx.insert(m_rx.end(), bytes.begin(), bytes.end());
    }
    m_cv.notify_all();
}

size_t FakeCommLine::Received() const {
    std::lock_guard lock(m_mutex);
    return m_rx.size();
}

void FakeCommLine::Wake() {
    {
        std::lock_guard lock(m_mutex);
        // A counter needs no reset: two wakes raise it by two, and a change shows against any
        // value noted earlier.
        ++m_wakeGeneration;
    }
    m_cv.notify_all();
}

void FakeCommLine::Disconnect() {
    {
        std::lock_guard lock(m_mutex);
        m_gone = true;
    }
    m_cv.notify_all();
}

void FakeCommLine::RefuseOpen(uint32_t lastError) {
    std::lock_guard lock(m_mutex);
    m_refuseOpen = lastError;
    // Drops the record of an earlier refusal. Create would otherwise report that old cause
    // whenever its code equals the new error.
    m_refuseOpenCause = platform::comm::CommError{};
}

void FakeCommLine::RefuseOpen(const platform::comm::CommError& cause) {
    std::lock_guard lock(m_mutex);
    // The two codes are kept equal because Create compares them to decide whether to report the
    // full record or the bare error.
    m_refuseOpen = cause.code;
    m_refuseOpenCause = cause;
}

}  // namespace fakecomm
