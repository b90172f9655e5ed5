#include "platform/ui/win32/DispatchFibers.h"

#include <algorithm>

namespace ui_win32 {

namespace {

// The running fiber. The system's GetCurrentFiber reads it from the thread's
// block at a fixed address, which the compiler takes for an array out of
// bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
[[gnu::noinline]] LPVOID CurrentFiber() { return ::GetCurrentFiber(); }
#pragma GCC diagnostic pop

}  // namespace

DispatchFibers::~DispatchFibers() {
    // A busy fiber's stack holds a loop of the system's that never ended:
    // it stays (the process is ending).
    for (Job* job : m_jobs) {
        if (job->busy) continue;
        ::DeleteFiber(job->fiber);
        delete job;
    }
    if (m_convertedHere && CurrentFiber() == m_mainFiber) ::ConvertFiberToThread();
}

bool DispatchFibers::Start(HWND timerWindow, UINT_PTR timerId) {
    m_timerWindow = timerWindow;
    m_timerId = timerId;
    if (m_mainFiber) return true;
    if (::IsThreadAFiber()) {
        m_mainFiber = CurrentFiber();
    } else {
        m_mainFiber = ::ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
        m_convertedHere = m_mainFiber != nullptr;
    }
    return m_mainFiber != nullptr;
}

DispatchFibers::Job* DispatchFibers::JobOn(LPVOID fiber) const {
    for (Job* job : m_jobs)
        if (job->busy && job->fiber == fiber) return job;
    return nullptr;
}

DispatchFibers::Job* DispatchFibers::HeldFor(LPVOID waiter) const {
    for (Job* job : m_jobs)
        if (job->busy && job->held && job->waiter == waiter) return job;
    return nullptr;
}

DispatchFibers::Job* DispatchFibers::FreeJob() {
    for (Job* job : m_jobs)
        if (!job->busy) return job;
    auto* job = new Job();
    job->owner = this;
    // The stack the program's main thread has (its header's reserve): the
    // layer's code may run its longest waits on a dispatch fiber too.
    job->fiber = ::CreateFiberEx(0, 0, FIBER_FLAG_FLOAT_SWITCH, &FiberMain, job);
    if (!job->fiber) {
        delete job;
        return nullptr;
    }
    m_jobs.push_back(job);
    return job;
}

void DispatchFibers::Dispatch(MSG& msg, Handler handle) {
    Job* job = m_mainFiber ? FreeJob() : nullptr;
    if (!job) {
        handle(msg);
        return;
    }
    job->msg = msg;
    job->handle = handle;
    job->waiter = CurrentFiber();
    job->held = false;
    job->busy = true;
    ::SwitchToFiber(job->fiber);
}

void CALLBACK DispatchFibers::FiberMain(LPVOID param) {
    auto* job = static_cast<Job*>(param);
    for (;;) {
        job->handle(job->msg);
        LPVOID back = job->waiter;
        // A dispatch this one made that a loop of the system's still holds
        // goes on waiting for this one's waiter, which runs from now on.
        for (Job* other : job->owner->m_jobs)
            if (other->busy && other->waiter == job->fiber) other->waiter = back;
        job->busy = false;
        job->held = false;
        job->waiter = nullptr;
        ::SwitchToFiber(back);
    }
}

bool DispatchFibers::Holding() const { return m_mainFiber && HeldFor(CurrentFiber()) != nullptr; }

bool DispatchFibers::HandBack() {
    if (!m_mainFiber) return false;
    Job* job = JobOn(CurrentFiber());
    if (!job || !job->waiter) return false;
    job->held = true;
    ::SwitchToFiber(job->waiter);
    return true;
}

bool DispatchFibers::WaitInHeldLoop(DWORD timeoutMs) {
    if (!m_mainFiber) return false;
    Job* job = HeldFor(CurrentFiber());
    if (!job) return false;
    const bool timed = timeoutMs != INFINITE && m_timerWindow;
    // The system's timers have a resolution of their own (10 ms at best);
    // a wait of less ends at the first tick.
    if (timed) ::SetTimer(m_timerWindow, m_timerId, std::max<DWORD>(timeoutMs, 1), nullptr);
    ::SwitchToFiber(job->fiber);
    if (timed) ::KillTimer(m_timerWindow, m_timerId);
    return true;
}

void DispatchFibers::EndHeldLoops(DWORD limitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    while (Holding() && ::GetTickCount64() < end) {
        // What ends a drag, a menu or a held caption button.
        ::EndMenu();
        if (HWND captured = ::GetCapture()) ::SendMessageW(captured, WM_CANCELMODE, 0, 0);
        ::ReleaseCapture();
        WaitInHeldLoop(50);
    }
}

}  // namespace ui_win32
