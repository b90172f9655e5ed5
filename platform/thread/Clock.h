// The process clock. Every time limit in the system is measured on it, so
// tests can swap in a clock that runs faster than the wall or that only moves
// when told to.
//
// Principles of operation:
//  - NowMs() is monotonic milliseconds since an arbitrary start; setting the
//    system's calendar clock neither stretches nor cuts a wait.
//  - GetTickCount() is NowMs() truncated to 32 bits (it wraps after ~49 days,
//    as callers that subtract ticks expect).
//  - CalendarSeconds() counts whole seconds of the same source.
//  - A blocking wait that must end when the clock reaches a deadline asks
//    RealMsUntil() how long to block for real, and subscribes with
//    AddWaker() so that a clock that jumps (the manual test clock) can cut
//    the block short.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() = 0;
    // Real milliseconds to block so that the clock reaches deadlineMs; 0 when it
    // has already; -1 for "no idea, wait until woken" (the manual clock).
    virtual int64_t RealMsUntil(int64_t deadlineMs) = 0;

    // Called (from any thread) whenever the clock jumps; the steady and scaled
    // clocks never call them.
    int AddWaker(std::function<void()> waker);
    void RemoveWaker(int token);

protected:
    void WakeAll();

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::function<void()>>> m_wakers;
    int m_nextToken = 1;
};

// CLOCK_MONOTONIC.
class SteadyClock final : public Clock {
public:
    int64_t NowMs() override;
    int64_t RealMsUntil(int64_t deadlineMs) override;
};

// Runs `factor` times as fast as the steady clock: a 180 s wait lasts 1.8 s of
// real time at factor 100. Starts at startMs.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor, int64_t startMs = 1'000'000);
    int64_t NowMs() override;
    int64_t RealMsUntil(int64_t deadlineMs) override;

private:
    double m_factor;
    int64_t m_startMs;
    int64_t m_realStartMs;
};

// Moves only when a test calls Set or Advance.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startMs = 1'000'000) : m_nowMs(startMs) {}
    int64_t NowMs() override;
    int64_t RealMsUntil(int64_t deadlineMs) override;
    void Set(int64_t ms);
    void Advance(int64_t ms);

private:
    std::mutex m_valueMutex;
    int64_t m_nowMs;
};

// The clock in force. Tests install theirs before anything waits and put the
// previous one back afterwards; the pointer is not owned.
Clock& GetClock();
Clock* SetClock(Clock* clock);  // returns the previous one; nullptr restores the steady clock

uint32_t GetTickCount();
int64_t CalendarSeconds();

// Blocks the calling worker thread for ms of the process clock. (The interface
// thread has its own pause that keeps painting: ui::Sleep.)
void SleepMs(int64_t ms);

}  // namespace platform
