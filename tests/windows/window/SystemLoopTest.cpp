// The layer's waits go on while a loop of the system's runs on top of them (a
// window being moved, a menu open): the Win32 front end dispatches each
// message on a fiber of its own and hands control back from such a loop.
//
// The loop here stands in for the system's own: a message whose handling
// takes and dispatches whatever the queue holds until it is told to stop, as
// the move loop, TrackPopupMenu and the common dialogs do. Held still by it,
// the layer's code would only go on once the loop gave up (after
// kLoopSafetyMs): every case counts what the layer did while the loop ran,
// never how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread/Clock.h"
#include "platform/ui/win32/Win32Api.h"
#include "platform/ui/win32/Win32Backend.h"

namespace {

constexpr UINT kRunLoop = WM_APP + 50;     // runs a loop until g_stopLoop
constexpr UINT kAskInLoop = WM_APP + 51;   // a layer wait of its own, meanwhile a loop
constexpr UINT kCounted = WM_APP + 52;     // counts itself
constexpr UINT kFromWorker = 0x0400 + 77;  // a layer message a worker posts
constexpr ULONGLONG kLoopSafetyMs = 3000;
constexpr UINT_PTR kLoopTick = 99;

std::atomic<bool> g_inLoop{false};
std::atomic<bool> g_stopLoop{false};
std::atomic<bool> g_loopEnded{false};
int g_counted = 0;
int g_askSteps = 0;
int g_askStepsInLoop = 0;
HWND g_window = nullptr;

// A loop as the system's run theirs: GetMessage, dispatch, until done. Its
// timer only lets it look at the flag; the system's loops need none.
void RunLoop(HWND h) {
    g_inLoop = true;
    const ULONGLONG end = ::GetTickCount64() + kLoopSafetyMs;
    ::SetTimer(h, kLoopTick, 20, nullptr);
    MSG msg;
    while (!g_stopLoop && ::GetTickCount64() < end && ::GetMessageW(&msg, nullptr, 0, 0)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::KillTimer(h, kLoopTick);
    g_inLoop = false;
    g_loopEnded = true;
}

LRESULT CALLBACK LoopWindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case kRunLoop:
            RunLoop(h);
            return 0;
        case kAskInLoop:
            // As a box would: the layer waits for the user, and meanwhile a
            // loop of the system's starts (the box is being moved).
            ::PostMessageW(h, kRunLoop, 0, 0);
            for (int i = 0; i < 5; ++i) {
                ui::Sleep(10);
                ++g_askSteps;
                if (g_inLoop) ++g_askStepsInLoop;
            }
            return 0;
        case kCounted:
            ++g_counted;
            return 0;
        default:
            return ::DefWindowProcW(h, m, wp, lp);
    }
}

class SystemLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::BindInterfaceThread();
        ui_win32::Win32Backend& backend = ui_win32::Win32Backend::Instance();
        ui::SetBackend(&backend);
        backend.Attach();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &LoopWindowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VfSystemLoopTest";
        ::RegisterClassExW(&wc);
        g_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
        ASSERT_NE(g_window, nullptr);
        g_inLoop = false;
        g_stopLoop = false;
        g_loopEnded = false;
    }

    // Lets the loop end and waits, in the layer's way, until it has.
    void EndLoop() {
        g_stopLoop = true;
        for (int i = 0; i < 500 && !g_loopEnded; ++i) ui::Sleep(10);
        EXPECT_TRUE(g_loopEnded.load()) << "the loop never ended";
    }

    void TearDown() override {
        if (g_window) ::DestroyWindow(g_window);
        ui_win32::Win32Backend::Instance().Detach();
    }
};

TEST_F(SystemLoopTest, TheLayersWaitsGoOnWhileALoopOfTheSystemsRunsOnTop) {
    ::PostMessageW(g_window, kRunLoop, 0, 0);
    // The first wait dispatches the message that starts the loop: each of
    // these steps comes while it runs, none after it gave up.
    int inLoop = 0;
    for (int i = 0; i < 5; ++i) {
        ui::Sleep(20);
        if (g_inLoop) ++inLoop;
    }
    EXPECT_EQ(inLoop, 5) << "the layer's waits stood still under the loop";
    EndLoop();
    // Once the loop is over the queue is the layer's again.
    ::PostMessageW(g_window, kCounted, 0, 0);
    for (int i = 0; i < 100 && g_counted == 0; ++i) ui::Sleep(10);
    EXPECT_EQ(g_counted, 1) << "a message after the loop was not dispatched";
}

TEST_F(SystemLoopTest, WhatAWorkerPostsWhileTheLoopRunsReachesTheLayersWait) {
    ::PostMessageW(g_window, kRunLoop, 0, 0);
    ui::Sleep(10);  // dispatches the loop's start
    ASSERT_TRUE(g_inLoop.load());
    std::thread worker([] { ui::PostMessage(nullptr, kFromWorker, 7, 0); });
    // The layer's own wait for it, as the flash page waits for the device.
    bool got = false;
    bool gotInLoop = false;
    const int64_t limit = platform::GetClock().NowMs() + 10000;
    while (!got && platform::GetClock().NowMs() < limit) {
        ui::MSG msg;
        if (ui::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kFromWorker && msg.wParam == 7) {
                got = true;
                gotInLoop = g_inLoop;
            }
            continue;
        }
        ui::WaitMessageUntil(limit);
    }
    worker.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(gotInLoop) << "the worker's message waited for the loop's end";
    EndLoop();
}

TEST_F(SystemLoopTest, ALoopOverAWaitThatIsNotTheLowestHandsBackToThatWait) {
    g_askSteps = 0;
    g_askStepsInLoop = 0;
    ::PostMessageW(g_window, kAskInLoop, 0, 0);
    // Below the box's wait, this code stays still until the box is done;
    // then it goes on while the loop, started over the box, still runs.
    int steps = 0;
    int stepsInLoopAfterBox = 0;
    int stepsDuringBox = 0;
    for (int i = 0; i < 5; ++i) {
        ui::Sleep(10);
        ++steps;
        if (g_askSteps > 0 && g_askSteps < 5) ++stepsDuringBox;
        if (g_askSteps == 5 && g_inLoop) ++stepsInLoopAfterBox;
    }
    EXPECT_EQ(g_askSteps, 5);
    EXPECT_EQ(g_askStepsInLoop, 5) << "the box's wait stood still under the loop";
    EXPECT_EQ(stepsDuringBox, 0) << "the code below the box went on while the box waited";
    EXPECT_EQ(stepsInLoopAfterBox, 5) << "after the box, the loop held the code below it";
    EndLoop();
}

}  // namespace
