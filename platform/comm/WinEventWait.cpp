#include "platform/comm/WinEventWait.h"

#include <memory>

#include "platform/comm/CommDevice.h"
#include "platform/comm/WinOverlapped.h"

namespace platform::comm {

namespace {

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

WinEventWait::WinEventWait(void* wakeEvent, const std::atomic<bool>& gone,
                           std::function<long long()> inQueue, std::function<void()> markGone)
    : m_wakeEvent(wakeEvent),
      m_gone(gone),
      m_inQueue(std::move(inQueue)),
      m_markGone(std::move(markGone)) {}

void WinEventWait::SetMask(void* handle, uint32_t mask) {
    m_mask.store(mask);
    m_maskGeneration.fetch_add(1);
    // The system's mask only ever holds what a wait here asks it for; the
    // system ends its own wait under way when the mask changes, and the
    // wake event ends ours.
    if (!m_gone.load()) ::SetCommMask(H(handle), (mask & EV_RXCHAR) ? EV_RXCHAR : 0);
    Wake();
}

void WinEventWait::Wake() { ::SetEvent(H(m_wakeEvent)); }

void WinEventWait::CloseAndWaitOut() {
    m_closing.store(true);
    Wake();
    std::unique_lock lock(m_waitMutex);
    m_waitCv.wait(lock, [this] { return m_waiters == 0; });
}

bool WinEventWait::Wait(void* handle, uint32_t& out) {
    out = 0;
    {
        std::lock_guard lock(m_waitMutex);
        if (m_closing.load()) return Fail(ERROR_INVALID_HANDLE);
        ++m_waiters;
    }
    struct Leave {
        WinEventWait* self;
        ~Leave() {
            {
                std::lock_guard lock(self->m_waitMutex);
                --self->m_waiters;
            }
            self->m_waitCv.notify_all();
        }
    } leave{this};

    const HANDLE h = H(handle);
    const HANDLE wake = H(m_wakeEvent);
    // A change of the mask before this wait began does not end it.
    ::ResetEvent(wake);
    const uint64_t generation = m_maskGeneration.load();
    auto owned = std::make_unique<Transfer>();
    Transfer& t = *owned;
    if (!t.Ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);

    for (;;) {
        if (m_closing.load()) return Fail(ERROR_OPERATION_ABORTED);
        if (m_maskGeneration.load() != generation) {
            out = 0;
            return true;
        }
        const bool wantRx = (m_mask.load() & EV_RXCHAR) != 0;

        if (m_gone.load()) {
            if (m_goneReported.exchange(true)) {
                // A caller that loops on a failed device neither spins nor
                // hangs: a quarter second, or less when the mask changes.
                ::WaitForSingleObject(wake, 250);
                if (m_closing.load()) return Fail(ERROR_OPERATION_ABORTED);
            }
            out = EV_ERR;
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }

        const long long waiting = m_inQueue();
        if (waiting < 0) continue;  // failed: reported at the top
        if (wantRx && waiting > 0) {
            out = EV_RXCHAR;
            return true;
        }
        if (!wantRx) {
            // Nothing for the system to wait on; look in on the device now
            // and then so that a pulled adapter is still noticed.
            ::WaitForSingleObject(wake, 250);
            continue;
        }

        ::ResetEvent(t.ov.hEvent);
        DWORD happened = 0;
        bool done = ::WaitCommEvent(h, &happened, &t.ov) != 0;
        DWORD error = done ? 0 : ::GetLastError();
        if (!done && error == ERROR_IO_PENDING) {
            const HANDLE both[2] = {t.ov.hEvent, wake};
            const DWORD which = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0) {
                // Woken: mask changed, device failed or closing; the top of
                // the loop says which.
                const uint32_t mask = m_mask.load();
                if (!CancelAndWait(h, t, (mask & EV_RXCHAR) ? EV_RXCHAR : 0)) {
                    (void)owned.release();
                    m_markGone();
                    return Fail(m_closing.load() ? ERROR_OPERATION_ABORTED
                                                 : ERROR_DEVICE_NOT_CONNECTED);
                }
                continue;
            }
            DWORD ignored = 0;
            done = ::GetOverlappedResult(h, &t.ov, &ignored, FALSE) != 0;
            error = done ? 0 : ::GetLastError();
        }
        if (done) continue;  // an event or a mask change: the loop looks again
        if (m_inQueue() < 0) continue;
        // A failure of the wait alone (ERROR_OPERATION_ABORTED after a purge
        // on some drivers): try again, but not in a tight loop.
        (void)error;
        ::WaitForSingleObject(wake, 20);
    }
}

}  // namespace platform::comm
