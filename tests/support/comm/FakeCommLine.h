// FakeCommLine: one fake serial device, as the test sees it.
//
// The device objects that CreateFile hands out for it (FakeCommDevice) share
// this state, so a test keeps its FakeCommLine after the port closed the
// device and can still read what happened. Everything is thread-safe: a
// reader thread may block in WaitCommEvent while the test injects bytes.
//
// What it records: every call of the device, in order, with its arguments
// and, for SetCommState, the record sent. What it can be told: refuse
// SetCommState (or the break, the close, the modem status), report CE_ bits
// once, hold the transmitter (CTS, DSR, XOFF) or report XOFF sent, set the
// modem lines, fill the transmit queue, take writes in one of three manners,
// receive bytes, wake a wait, and go away (a pulled adapter).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/comm/CommError.h"
#include "platform/comm/CommTypes.h"

namespace fakecomm {

struct Call {
    std::string name;           // "SetCommState", "EscapeCommFunction", ...
    std::vector<int64_t> args;  // the numeric arguments, in order
    platform::comm::DCB dcb{};  // SetCommState: the record it was given
};

enum class WriteMode {
    kComplete,  // WriteFile succeeds: all bytes on the line at once
    kPending,   // WriteFile answers ERROR_IO_PENDING; the bytes count in cbOutQue
    kFail,      // WriteFile fails with the set error, reporting the set count
};

class FakeCommLine {
public:
    FakeCommLine();

    // --- what happened ---
    std::vector<Call> Calls() const;
    std::vector<std::string> CallNames() const;
    // The same without the names in skip (e.g. the ClearCommError a port
    // makes before every transfer).
    std::vector<std::string> CallNamesWithout(const std::vector<std::string>& skip) const;
    int CountOf(const std::string& name) const;
    void ClearCalls();
    // Bytes handed to WriteFile and TransmitCommChar, in order.
    std::vector<uint8_t> Sent() const;
    std::string SentText() const;
    platform::comm::DCB State() const;  // the record last taken by SetCommState
    platform::comm::COMMTIMEOUTS Timeouts() const;
    uint32_t Mask() const;
    bool Dtr() const;
    bool Rts() const;
    bool BreakOn() const;
    uint32_t InQueueSize() const;
    uint32_t OutQueueSize() const;
    int OpenCount() const;  // devices handed out and not closed
    int CloseCount() const;

    // --- scripting ---
    void SetState(const platform::comm::DCB& dcb);  // what GetCommState reports
    // While set, SetCommState fails with this last error (0: accept again).
    void RefuseSetCommState(uint32_t lastError);
    void RefuseBreak(bool refuse);
    void RefuseClose(bool refuse);
    void RefuseTransmitChar(bool refuse);
    void FailModemStatus(bool fail);
    void FailEventCalls(uint32_t lastError);  // Get/SetCommMask and WaitCommEvent fail
    void ReportErrors(uint32_t ceBits);       // once, by the next ClearCommError
    void SetHolds(bool cts, bool dsr, bool xoffHold, bool xoffSent, bool rlsd = false);
    void SetModemStatus(uint32_t msBits);
    void SetTxQueued(uint32_t bytes);  // cbOutQue
    uint32_t TxQueued() const;
    void SetWriteMode(WriteMode mode, uint32_t failError = platform::comm::ERROR_GEN_FAILURE,
                      uint32_t failCount = 0);
    // The next ReadFile answers ERROR_IO_PENDING with nothing counted; its
    // bytes come with GetOverlappedResult.
    void SplitNextRead();
    void Receive(const std::string& bytes);
    void Receive(const std::vector<uint8_t>& bytes);
    size_t Received() const;  // bytes waiting to be read
    void Wake();              // ends a WaitCommEvent under way (event word 0)
    void Disconnect();        // the device went away
    // The next open of this line fails with this error (0: open normally).
    void RefuseOpen(uint32_t lastError);
    // ...and leaves this record of why, as a real device's refusal does
    // (its code is the error).
    void RefuseOpen(const platform::comm::CommError& cause);

private:
    friend class FakeCommDevice;
    friend class FakeCommPorts;

    void Record(const std::string& name, std::vector<int64_t> args = {},
                const platform::comm::DCB* dcb = nullptr);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
    std::vector<uint8_t> m_sent;
    std::vector<uint8_t> m_rx;
    platform::comm::DCB m_state{};
    platform::comm::COMMTIMEOUTS m_timeouts{};
    uint32_t m_mask = 0;
    uint64_t m_maskGeneration = 0;
    uint64_t m_wakeGeneration = 0;
    bool m_dtr = false;
    bool m_rts = false;
    bool m_break = false;
    uint32_t m_inQueue = 0;
    uint32_t m_outQueue = 0;
    uint32_t m_refuseState = 0;
    bool m_refuseBreak = false;
    bool m_refuseClose = false;
    bool m_refuseTransmitChar = false;
    bool m_failModem = false;
    uint32_t m_failEvents = 0;
    uint32_t m_pendingErrors = 0;
    platform::comm::COMSTAT m_holds{};
    uint32_t m_modem = 0;
    uint32_t m_txQueued = 0;
    WriteMode m_writeMode = WriteMode::kComplete;
    uint32_t m_writeFailError = 0;
    uint32_t m_writeFailCount = 0;
    bool m_splitRead = false;
    uint32_t m_splitCount = 0;
    bool m_gone = false;
    uint32_t m_refuseOpen = 0;
    platform::comm::CommError m_refuseOpenCause;
    int m_open = 0;
    int m_closed = 0;
};

}  // namespace fakecomm
