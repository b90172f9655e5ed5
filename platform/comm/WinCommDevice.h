// The CommDevice of Windows: the system's own serial API, passed through.
//
// Principles of operation:
//  - Open: CreateFile on "\\.\COMn" (the only form that reaches COM10 and
//    up), read and write, no sharing, overlapped. A handle that is no
//    communications device (GetCommState fails) is refused as "no such
//    port". Received bytes waiting from before the open are purged.
//  - The device's own time-outs are always "a read returns at once with what
//    is there" and "a write waits as long as it takes"; the record the
//    caller sets is kept and reported back. Reads ask ClearCommError how
//    much has arrived and read exactly that, so no read can wait even where
//    the driver keeps an overlapped read pending until data comes (wine
//    does, Windows does not).
//  - The transmit queue is ours and the same as on POSIX (TransmitQueue.h):
//    WriteFile copies the bytes and answers ERROR_IO_PENDING, the drain
//    hands them to the device in call order with overlapped writes
//    (WinTransmitPort.h); cbOutQue counts what the device has not finished
//    writing. The DCB is copied field by field (WinDcbMapping.h).
//  - WaitCommEvent issues the system's overlapped WaitCommEvent and waits on
//    its event and on a wake event that SetCommMask, a failure and
//    CloseHandle set (WinEventWait.h).
//  - A failing ClearCommError, ReadFile or WriteFile (USB adapter pulled,
//    driver gone) marks the device failed for good; nothing waits on it
//    afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm/CommDevice.h"
#include "platform/comm/TransmitQueue.h"
#include "platform/comm/WinEventWait.h"
#include "platform/comm/WinTransmitPort.h"

namespace platform::comm {

class WinCommDevice final : public CommDevice {
public:
    // `path` is what CreateFileW gets ("\\.\COM3"). Null with GetLastError()
    // set when the device cannot be opened.
    static std::unique_ptr<WinCommDevice> Open(const std::string& path);
    ~WinCommDevice() override;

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
    // Handles are kept as void* so that this header needs no system header.
    WinCommDevice(std::string path, void* handle, void* wakeEvent, void* drainWakeEvent);

    bool IsOpen() const { return m_handle.load() != nullptr; }
    void MarkGone();
    // After a failed system call: is the device still there? Marks it
    // failed when it is not.
    bool StillThere();
    // Received bytes waiting, or -1 when the device has failed.
    long long InQueue();

    const std::string m_path;
    std::atomic<void*> m_handle;
    void* const m_wakeEvent;       // ends a WaitCommEvent
    void* const m_drainWakeEvent;  // ends the drain's wait for a write

    std::atomic<bool> m_gone{false};
    WinEventWait m_events;

    std::mutex m_stateMutex;
    COMMTIMEOUTS m_timeouts{};

    // Declared last: its drain calls MarkGone and StillThere.
    WinTransmitPort m_txPort;
    TransmitQueue m_tx;
};

}  // namespace platform::comm
