/*
 * Simulated time that moves only through Advance and JumpTo; the interface thread's latest unmet
 * deadline is kept until TakeAsked collects it.
 */
#include "LockstepClock.h"

#include "platform/ui/MessageQueue.h"

int64_t LockstepClock::NowMs() {
    std::lock_guard lock(m_mutex);
    return m_nowMs;
}

int64_t LockstepClock::RealMsUntil(int64_t deadlineMs) {
    std::lock_guard lock(m_mutex);
    if (m_nowMs >= deadlineMs) return 0;
    if (ui::IsInterfaceThread()) {
        // A newer deadline overwrites one not yet taken.
        m_asked = true;
        m_askedMs = deadlineMs;
    }
    return -1;
}

void LockstepClock::Advance(int64_t ms) {
    if (ms <= 0) return;
    {
        std::lock_guard lock(m_mutex);
        m_nowMs += ms;
    }
    WakeAll();
}

void LockstepClock::JumpTo(int64_t ms) {
    {
        std::lock_guard lock(m_mutex);
        // Time never runs backwards: a past target changes nothing and wakes nobody.
        if (ms <= m_nowMs) return;
        m_nowMs = ms;
    }
    WakeAll();
}

bool LockstepClock::TakeAsked(int64_t* deadlineMs) {
    std::lock_guard lock(m_mutex);
    if (!m_asked) return false;
    m_asked = false;
    *deadlineMs = m_askedMs;
    return true;
}
