// WaitCommEvent on Windows: the system's overlapped WaitCommEvent, waited
// for together with a wake event that SetCommMask, a failure and closing
// set; a wake cancels the system's wait (CancelIoEx) and waits the
// cancellation out. EV_RXCHAR is made level-triggered by looking at the
// receive queue before every wait and after every event. A caller that
// loops on a failed device neither spins nor hangs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::comm {

class WinEventWait {
public:
    // wakeEvent: an auto-reset event (not owned). gone is the device's
    // failed flag; inQueue answers the received bytes waiting (-1: failed,
    // marked so), markGone marks the device failed. Handles are void* so
    // that this header needs no system header.
    WinEventWait(void* wakeEvent, const std::atomic<bool>& gone, std::function<long long()> inQueue,
                 std::function<void()> markGone);

    uint32_t Mask() const { return m_mask.load(); }
    // Sets the mask and ends a wait under way (events 0).
    void SetMask(void* handle, uint32_t mask);
    // As WaitCommEvent: true with the events in out, or false with the
    // error set.
    bool Wait(void* handle, uint32_t& out);
    // Ends a wait under way; it looks at the device again.
    void Wake();
    // No wait starts any more and the one under way ends; returns once it
    // has, so the handle can be closed.
    void CloseAndWaitOut();

private:
    void* const m_wakeEvent;
    const std::atomic<bool>& m_gone;
    const std::function<long long()> m_inQueue;
    const std::function<void()> m_markGone;

    std::atomic<bool> m_goneReported{false};
    std::atomic<bool> m_closing{false};
    std::atomic<uint32_t> m_mask{0};
    std::atomic<uint64_t> m_maskGeneration{0};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    int m_waiters = 0;
};

}  // namespace platform::comm
