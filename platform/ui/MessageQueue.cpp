#include "platform/ui/MessageQueue.h"

#include <deque>
#include <memory>
#include <mutex>

#include "platform/thread/Clock.h"
#include "platform/ui/MessageQueueState.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/Window.h"

namespace ui {

namespace queue_detail {
Queue& State() {
    static auto* q = new Queue();  // never destroyed: workers may still post at exit
    return *q;
}
}  // namespace queue_detail

namespace {

using queue_detail::Queue;
using queue_detail::SentRequest;

Queue& Shared() { return queue_detail::State(); }

void WakeInterfaceThread() {
    if (UiBackend* b = GetBackend()) b->Wake();
}

// The handle is looked up at delivery, so a message whose window has gone since it was queued is
// dropped with result 0.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FromHandle(hwnd);
    if (!w) return 0;
    return w->WindowProc(message, wParam, lParam);
}

// Registers a clock waker for the duration of a wait, so that a clock that
// jumps (tests) cuts the block short.
class ClockWake {
public:
    ClockWake() : m_clock(platform::GetClock()), m_token(m_clock.AddWaker(&WakeInterfaceThread)) {}
    ~ClockWake() { m_clock.RemoveWaker(m_token); }
    ClockWake(const ClockWake&) = delete;
    ClockWake& operator=(const ClockWake&) = delete;

private:
    // Declared before m_token because the constructor uses it to obtain the token, and members are
    // initialised in declaration order.
    platform::Clock& m_clock;
    int m_token;
};

bool HasPosted() {
    std::lock_guard lock(Shared().mutex);
    return !Shared().posted.empty() || Shared().quit;
}

bool HasSent() {
    std::lock_guard lock(Shared().mutex);
    return !Shared().sent.empty();
}

void Pump() {
    if (UiBackend* b = GetBackend()) b->ProcessEvents(true);
    DeliverSentMessages();
}

}  // namespace

void BindInterfaceThread() { Shared().owner.store(std::this_thread::get_id()); }

bool IsInterfaceThread() { return Shared().owner.load() == std::this_thread::get_id(); }

void ShutdownQueue() {
    std::deque<std::shared_ptr<SentRequest>> pending;
    {
        std::lock_guard lock(Shared().mutex);
        Shared().shutdown = true;
        pending.swap(Shared().sent);
        for (auto& r : pending) {
            r->result = 0;
            r->done = true;
        }
    }
    Shared().sentDone.notify_all();
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(Shared().mutex);
        if (Shared().shutdown) return FALSE;
        Shared().posted.push_back(MSG{hwnd, message, wParam, lParam});
    }
    WakeInterfaceThread();
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsInterfaceThread()) return CallWindow(hwnd, message, wParam, lParam);
    if (!IsWindow(hwnd)) return 0;
    auto request = std::make_shared<SentRequest>();
    request->msg = MSG{hwnd, message, wParam, lParam};
    std::unique_lock lock(Shared().mutex);
    if (Shared().shutdown) return 0;
    Shared().sent.push_back(request);
    lock.unlock();
    WakeInterfaceThread();
    lock.lock();
    Shared().sentDone.wait(lock, [&] { return request->done; });
    return request->result;
}

void DeliverSentMessages() {
    for (;;) {
        std::shared_ptr<SentRequest> request;
        {
            std::lock_guard lock(Shared().mutex);
            if (Shared().sent.empty()) return;
            request = Shared().sent.front();
            Shared().sent.pop_front();
        }
        LRESULT result = CallWindow(request->msg.hwnd, request->msg.message, request->msg.wParam,
                                    request->msg.lParam);
        {
            std::lock_guard lock(Shared().mutex);
            request->result = result;
            request->done = true;
        }
        Shared().sentDone.notify_all();
    }
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard lock(Shared().mutex);
        Shared().quit = true;
        Shared().quitCode = exitCode;
    }
    WakeInterfaceThread();
}

BOOL PeekMessage(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    Pump();
    std::lock_guard lock(Shared().mutex);
    if (!Shared().posted.empty()) {
        if (msg) *msg = Shared().posted.front();
        if (removeFlags & PM_REMOVE) Shared().posted.pop_front();
        return TRUE;
    }
    if (Shared().quit) {
        if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(Shared().quitCode), 0};
        if (removeFlags & PM_REMOVE) Shared().quit = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        UiBackend* b = GetBackend();
        if (!b) {
            // No front end: nothing can arrive but other threads' messages.
            std::this_thread::yield();
            continue;
        }
        b->WaitForEvents(-1, true);
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    return CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WaitMessageUntil(int64_t deadlineMs) {
    UiBackend* b = GetBackend();
    if (!b) return;
    // The waker is registered before the checks, so a clock jump between working out the delay and
    // blocking still wakes the wait. A negative deadline waits without a time limit. The wait can
    // end early, so callers must check their condition again.
    ClockWake wake;
    if (HasPosted() || HasSent()) return;
    int64_t real = -1;
    if (deadlineMs >= 0) {
        real = platform::GetClock().RealMsUntil(deadlineMs);
        if (real == 0) return;
    }
    b->WaitForEvents(real, true);
}

void Sleep(uint32_t ms) {
    platform::Clock& clock = platform::GetClock();
    const int64_t deadline = clock.NowMs() + ms;
    UiBackend* b = GetBackend();
    ClockWake wake;
    // A wait may end before its time, so what is left is worked out again from the fixed deadline:
    // begun at 5000 for 200 ms, a wake at 5080 leaves 120.
    for (;;) {
        if (b) b->ProcessEvents(false);
        int64_t real = clock.RealMsUntil(deadline);
        if (real == 0) return;
        if (b)
            b->WaitForEvents(real, false);
        else
            platform::SleepMs(deadline - clock.NowMs());
    }
}

bool RunModalLoop(const bool* done) {
    while (!*done) {
        MSG msg;
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // Taking WM_QUIT cleared the flag, so it is posted again with the same exit code;
            // otherwise the outer loop would never learn that it should end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        DispatchMessage(&msg);
    }
    return true;
}

}  // namespace ui
