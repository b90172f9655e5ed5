// The process clock of a test that keeps the wizard and the simulated device
// in step, so that a row's result never depends on how fast the machine is.
//
// Principles of operation:
//  - It moves only when told: Advance() while the device acts on a time of
//    its own (its boot, its erasing, a paced run on the line), at the rate
//    the device's delays were scaled to; JumpTo() when the wizard waits for a
//    time and nothing is on its way in either direction, straight to the
//    time it waits for. While bytes are on their way, it stands still: a
//    machine slow to schedule a thread cannot make a wait run out.
//  - It remembers the deadline the interface thread last blocked for (its
//    waits ask RealMsUntil just before they block), for the caller that
//    decides whether to jump to it.
//  - Every move wakes the waits that subscribed, as the manual clock does.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/thread/Clock.h"

class LockstepClock final : public platform::Clock {
public:
    explicit LockstepClock(int64_t startMs = 1'000'000) : m_nowMs(startMs) {}

    int64_t NowMs() override;
    // 0 once the clock has reached deadlineMs; else -1 (wait until woken),
    // and on the interface thread the deadline is kept for TakeAsked().
    int64_t RealMsUntil(int64_t deadlineMs) override;

    void Advance(int64_t ms);
    // Moves forward to ms (never back) and wakes the waits.
    void JumpTo(int64_t ms);
    // The deadline the interface thread blocks for, asked since the last
    // call; false when it asked for none.
    bool TakeAsked(int64_t* deadlineMs);

private:
    std::mutex m_mutex;
    int64_t m_nowMs;
    bool m_asked = false;
    int64_t m_askedMs = 0;
};
