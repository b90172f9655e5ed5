/*
 * Decides from two times, the first undrawn change and the last frame, whether a frame may go out.
 */
#include "platform/ui/console/FramePacer.h"

#include <chrono>

namespace ui::console {

int64_t FramePacer::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FramePacer::MarkDirty() {
    // Only the first change sets the time, so a steady burst cannot put the frame off.
    if (!m_dirty) m_dirtySinceMs = NowMs();
    m_dirty = true;
}

bool FramePacer::TakeDirty() {
    const bool was = m_dirty;
    m_dirty = false;
    return was;
}

bool FramePacer::DueWhileBusy(bool pending) const {
    if (!m_dirty && !pending) return false;
    const int64_t now = NowMs();
    const int64_t waiting = m_dirty ? now - m_dirtySinceMs : m_intervalMs;
    return waiting >= m_intervalMs && now - m_lastFrameMs >= m_intervalMs;
}

bool FramePacer::DueBeforeWait(bool pending, int64_t* timeout, bool* frameDue) const {
    if (!m_dirty && !pending) return false;
    const int64_t since = MsSinceFrame();
    if (since >= m_intervalMs) return true;
    // With an interval of 50 and 30 ms since the last frame, a timeout of 200 becomes 20.
    // *frameDue is never cleared here.
    const int64_t left = m_intervalMs - since;
    if (*timeout < 0 || left < *timeout) {
        *timeout = left;
        *frameDue = true;
    }
    return false;
}

}  // namespace ui::console
