// Waiting in tests for something another thread or process does: look at a
// condition until it holds or a deadline of real time has passed. A loaded
// machine (two cores, a sanitizer) makes such a test slower, never wrong; a
// fixed sleep followed by an assertion would make it flaky.
//
// Between two looks the waiter either sleeps a little or runs what the test
// gives it (pumping the interface thread's messages, reading a line), which
// must itself return within a few milliseconds.
#pragma once

#include <chrono>
#include <thread>

namespace vftest {

// True once pred() holds; false when it still does not at the deadline.
template <class Pred, class Between>
bool WaitUntil(Pred&& pred, std::chrono::milliseconds timeout, Between&& between) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        between();
    }
}

template <class Pred>
bool WaitUntil(Pred&& pred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
    return WaitUntil(pred, timeout, [every] { std::this_thread::sleep_for(every); });
}

// Runs `step` again and again for `span` of real time (nothing is expected
// to change; the test looks afterwards).
template <class Step>
void KeepDoing(Step&& step, std::chrono::milliseconds span) {
    WaitUntil([] { return false; }, span, step);
}

}  // namespace vftest
