// Runs the front end's dispatching of the system's messages on fibers of its
// own, so that a loop of the system's (a window being moved or sized, the
// system menu, a context menu, a caption button held down, a common dialog)
// never holds the layer's code still.
//
// Principles of operation:
//  - The layer's code on the interface thread waits in loops nested on one
//    stack: the flash procedure waits for the device, and each wait
//    dispatches what the system queued meanwhile. A message whose handling
//    enters a loop of the system's (DefWindowProc dragging the window,
//    TrackPopupMenu) stays on top of that stack until the loop ends, and
//    every wait below it stands still: a window held by its title bar for
//    four seconds kept the next piece of the upload back four seconds.
//  - So each dispatch runs on a fiber from a small pool. The fiber that
//    dispatches (the waiter) switches to it, and gets control back when the
//    message is handled: nothing changes for a message handled at once.
//  - A loop of the system's dispatches the message window's messages (a
//    wake, a timer) while it runs. One that arrives on a dispatch fiber
//    hands control back to that dispatch's waiter: the waiter's dispatch
//    returns as if the message were handled, and the layer's code goes on.
//    The dispatch is then held: still inside the system's loop, on its own
//    stack.
//  - While a dispatch of its is held, the waiter takes nothing from the
//    queue itself (the system's loop owns the mouse and the keys then), and
//    each of its waits goes back to the system's loop: a timer for the
//    wait's limit, a wake for anything else, and the loop hands control
//    back again.
//  - When the system's loop ends, the dispatch returns on its fiber, which
//    hands control to its waiter once more (a wait that ends early, as
//    waits may).
//  - One thread: window handles, the layer's objects and thread-locals are
//    the same on every fiber, and no fiber runs while another does.
#pragma once

#include <vector>

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class DispatchFibers {
public:
    using Handler = void (*)(MSG& msg);

    DispatchFibers() = default;
    ~DispatchFibers();
    DispatchFibers(const DispatchFibers&) = delete;
    DispatchFibers& operator=(const DispatchFibers&) = delete;

    // Makes the calling thread a fiber (the interface thread, once); false
    // when the system has no fibers for it, and Dispatch then calls the
    // handler directly.
    bool Start(HWND timerWindow, UINT_PTR timerId);

    // Handles msg on a dispatch fiber; returns when it is handled, or when a
    // loop of the system's that its handling entered waits for messages.
    void Dispatch(MSG& msg, Handler handle);

    // A dispatch of the running fiber is held in a loop of the system's:
    // take nothing from the queue.
    bool Holding() const;

    // For the message window's procedure, on a wake or the wait timer: on a
    // dispatch fiber in a loop of the system's, hands control to its waiter
    // and returns true once the waiter waits again (or the dispatch is to
    // end); false anywhere else.
    bool HandBack();

    // The running fiber waits for at most timeoutMs (INFINITE: no limit) in
    // the system's loop that holds its dispatch; false when none does.
    bool WaitInHeldLoop(DWORD timeoutMs);

    // The system's loops still holding a dispatch are asked to end (the
    // program ends): the capture and menus are let go, and the loops run
    // until they end or limitMs pass.
    void EndHeldLoops(DWORD limitMs);

private:
    struct Job {
        LPVOID fiber = nullptr;
        LPVOID waiter = nullptr;  // the fiber that dispatched, while busy
        MSG msg{};
        Handler handle = nullptr;
        bool busy = false;
        bool held = false;  // in a system's loop that handed control back
        DispatchFibers* owner = nullptr;
    };

    static void CALLBACK FiberMain(LPVOID param);
    Job* JobOn(LPVOID fiber) const;
    Job* HeldFor(LPVOID waiter) const;
    Job* FreeJob();

    LPVOID m_mainFiber = nullptr;
    bool m_convertedHere = false;
    HWND m_timerWindow = nullptr;
    UINT_PTR m_timerId = 0;
    std::vector<Job*> m_jobs;
};

}  // namespace ui_win32
