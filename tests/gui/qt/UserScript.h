// The test's user: steps that act on the window whenever the interface
// thread is idle.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace vftest {

// Steps run one per idle moment of the interface thread, that is, after
// every posted message has been handled. A step made with WaitUntil is
// retried (every few milliseconds) until its condition holds. If no step
// has been done for a generous time, the test fails and a quit message ends
// whatever modal loop is running.
class UserScript {
public:
    UserScript();
    ~UserScript();
    UserScript(const UserScript&) = delete;
    UserScript& operator=(const UserScript&) = delete;

    void Then(std::function<void()> step);
    void WaitUntil(std::function<bool()> condition, std::string what);
    bool Finished() const { return m_steps.empty(); }

private:
    struct Step {
        std::function<bool()> run;  // true when done
        std::string what;
    };
    bool OnIdle();
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_lastDone;
    bool m_running = false;  // a step is under way
};

}  // namespace vftest
