// The CommDevice of real serial devices and pseudo-terminals, over termios.
//
// Principles of operation:
//  - Open (TtyOpen.h): a character device and a tty or nothing; flock is
//    the exclusivity check (it stops root too), TIOCEXCL an extra that is
//    taken back at close; raw mode with CLOCAL; received bytes that were
//    waiting before the open are dropped. The fd is closed on every failure
//    path.
//  - SetCommState turns the record into termios (rates without a B constant
//    through termios2, Termios2.h), sends it, reads it back and fails, with
//    the earlier settings put back, when the device did not take it (a
//    pseudo-terminal, for one, turns every character size and parity into 8N1).
//  - The record <-> termios mapping is TermiosMapping.h.
//  - The transmit queue is ours (TransmitQueue.h): WriteFile gives the kernel
//    what it takes at once and leaves the rest to the queue's drain thread.
//    cbOutQue is our queue plus the kernel's output queue (TIOCOUTQ; always
//    0 on a pty).
//  - WaitCommEvent blocks in poll on the device and an eventfd; SetCommMask,
//    a failure and CloseHandle write the eventfd. Closing an fd from another
//    thread would not wake the poll.
//  - Hang-up (POLLHUP / POLLERR, read 0 after poll said ready, EIO) marks the
//    device failed for good; nothing polls it afterwards, so no loop spins.
//  - Modem lines, line counters (TIOCGICOUNT) and break go to the driver;
//    where it has none (ENOTTY on a pseudo-terminal) lines read as off,
//    counters as no error, and the calls succeed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/comm/CommDevice.h"
#include "platform/comm/LineCounters.h"
#include "platform/comm/PosixTransmitPort.h"
#include "platform/comm/TransmitQueue.h"

namespace platform::comm {

class PosixCommDevice final : public CommDevice {
public:
    // Null with GetLastError() set when the device cannot be opened.
    static std::unique_ptr<PosixCommDevice> Open(const std::string& path);
    ~PosixCommDevice() override;

    bool SetupComm(uint32_t inQueue, uint32_t outQueue) override;
    bool GetCommState(DCB* dcb) override;
    bool SetCommState(const DCB* dcb) override;
    bool GetCommTimeouts(COMMTIMEOUTS* timeouts) override;
    bool SetCommTimeouts(const COMMTIMEOUTS* timeouts) override;
    bool GetCommMask(uint32_t* mask) override;
    bool SetCommMask(uint32_t mask) override;
    bool WaitCommEvent(uint32_t* events, OVERLAPPED* overlapped) override;
    bool ClearCommError(uint32_t* errors, COMSTAT* stat) override;
    bool GetCommModemStatus(uint32_t* status) override;
    bool EscapeCommFunction(uint32_t function) override;
    bool SetCommBreak() override;
    bool ClearCommBreak() override;
    bool PurgeComm(uint32_t flags) override;
    bool TransmitCommChar(int8_t c) override;
    bool ReadFile(void* buffer, uint32_t toRead, uint32_t* read, OVERLAPPED* overlapped) override;
    bool WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                   OVERLAPPED* overlapped) override;
    bool GetOverlappedResult(OVERLAPPED* overlapped, uint32_t* transferred, bool wait) override;
    bool CloseHandle() override;
    bool IsDisconnected() const override { return m_gone.load(); }

    const std::string& Path() const { return m_path; }

private:
    PosixCommDevice(std::string path, int fd, int waitWakeFd, int drainWakeFd);

    bool IsOpen() const { return m_fd.load() >= 0; }
    // Records the failure, wakes every waiter; never polls the fd again.
    void MarkGone();
    // For a failed system call: EIO and friends mean the device went away.
    bool FailFromErrno(int error);
    bool ModemBits(int* bits);
    bool SetModemBit(int bit, bool on);

    const std::string m_path;
    std::atomic<int> m_fd;
    const int m_waitWakeFd;   // eventfd: ends a WaitCommEvent
    const int m_drainWakeFd;  // eventfd: ends the drain's poll

    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_goneReported{false};
    std::atomic<bool> m_closing{false};

    // Event mask; the generation counts changes, so a wait can tell a change
    // during it from one before it.
    std::atomic<uint32_t> m_mask{0};
    std::atomic<uint64_t> m_maskGeneration{0};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    int m_waiters = 0;

    // Configuration and line counters (both threads call ClearCommError).
    std::mutex m_stateMutex;
    DCB m_dcb{};
    COMMTIMEOUTS m_timeouts{};
    uint32_t m_inQueue = 4096;
    uint32_t m_outQueue = 4096;
    LineCounters m_counters;

    // Declared last: its drain calls MarkGone and reads m_gone.
    PosixTransmitPort m_txPort;
    TransmitQueue m_tx;
};

}  // namespace platform::comm
