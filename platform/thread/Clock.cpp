/*
 * Supplies the time, and the waits that depend on it, from a clock that can be exchanged at run
 * time. SleepMs shows how the parts meet: it takes a deadline from the clock in force, blocks for
 * as long as RealMsUntil allows and asks again after each wake. ManualClock stores its new time
 * before it calls WakeAll, so a woken waiter reads the new value.
 */
#include "platform/thread/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace platform {

int Clock::AddWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    int token = m_nextToken++;
    m_wakers.emplace_back(token, std::move(waker));
    return token;
}

void Clock::RemoveWaker(int token) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_wakers, [token](const auto& w) { return w.first == token; });
}

void Clock::WakeAll() {
    // Called under the lock so that RemoveWaker cannot return while a waker
    // still runs; a waker must not add or remove wakers itself.
    std::lock_guard lock(m_mutex);
    for (auto& w : m_wakers) w.second();
}

// The standard library's monotonic clock: CLOCK_MONOTONIC on POSIX, the
// performance counter on Windows.
static int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SteadyClock::NowMs() { return MonotonicMs(); }

int64_t SteadyClock::RealMsUntil(int64_t deadlineMs) {
    int64_t left = deadlineMs - MonotonicMs();
    return left > 0 ? left : 0;
}

ScaledClock::ScaledClock(double factor, int64_t startMs)
    : m_factor(factor), m_startMs(startMs), m_realStartMs(MonotonicMs()) {}

int64_t ScaledClock::NowMs() {
    return m_startMs +
           static_cast<int64_t>(static_cast<double>(MonotonicMs() - m_realStartMs) * m_factor);
}

int64_t ScaledClock::RealMsUntil(int64_t deadlineMs) {
    int64_t left = deadlineMs - NowMs();
    if (left <= 0) return 0;
    int64_t real = static_cast<int64_t>(static_cast<double>(left) / m_factor);
    // At least 1, because 0 would tell the caller that the deadline was reached: 50 ms left at
    // factor 100 is 0.5 real ms, which truncates to 0.
    return real > 0 ? real : 1;
}

int64_t ManualClock::NowMs() {
    std::lock_guard lock(m_valueMutex);
    return m_nowMs;
}

int64_t ManualClock::RealMsUntil(int64_t deadlineMs) { return NowMs() >= deadlineMs ? 0 : -1; }

void ManualClock::Set(int64_t ms) {
    {
        std::lock_guard lock(m_valueMutex);
        m_nowMs = ms;
    }
    // Called with m_valueMutex released: a sleeper asks for the time while holding the mutex its
    // waker needs, so waking with the value locked could deadlock.
    WakeAll();
}

void ManualClock::Advance(int64_t ms) {
    {
        std::lock_guard lock(m_valueMutex);
        m_nowMs += ms;
    }
    WakeAll();
}

namespace {
SteadyClock g_steadyClock;
std::atomic<Clock*> g_clock{&g_steadyClock};
}  // namespace

Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }

Clock* SetClock(Clock* clock) {
    Clock* previous = g_clock.exchange(clock ? clock : &g_steadyClock, std::memory_order_acq_rel);
    // The built-in clock is reported as nullptr, so the result can be handed back to SetClock to
    // restore it.
    return previous == &g_steadyClock ? nullptr : previous;
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetClock().NowMs()); }

int64_t CalendarSeconds() {
    int64_t ms = GetClock().NowMs();
    // Rounds down below zero too: -1 gives -1, where plain division would give 0.
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

void SleepMs(int64_t ms) {
    Clock& clock = GetClock();
    const int64_t deadline = clock.NowMs() + ms;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    int token = clock.AddWaker([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    for (;;) {
        int64_t real = clock.RealMsUntil(deadline);
        if (real == 0) break;
        // Cleared with m held: a waker that comes later blocks until the wait releases m, so its
        // signal is not lost.
        woken = false;
        if (real < 0)
            cv.wait(lock, [&] { return woken; });
        else
            cv.wait_for(lock, std::chrono::milliseconds(real), [&] { return woken; });
    }
    // WakeAll holds the clock's mutex while a waker waits for m, so keeping m during RemoveWaker,
    // which needs the clock's mutex, could deadlock.
    lock.unlock();
    clock.RemoveWaker(token);
}

}  // namespace platform
