// When the console draws. The model changes in bursts (a page change sets a
// dozen texts and buttons one after another); drawing each step would
// flicker and cost a write per change. So a change only marks the screen
// dirty, and a frame goes out at most once every interval: before the
// interface thread blocks, or, while it is busy, once the change has waited
// a whole interval, so that states that last a moment (the buttons of the
// last page before the new page's own arrive) are not drawn at all.
#pragma once

#include <cstdint>

namespace ui::console {

class FramePacer {
public:
    explicit FramePacer(int intervalMs) : m_intervalMs(intervalMs) {}

    static int64_t NowMs();  // steady clock
    int IntervalMs() const { return m_intervalMs; }

    void MarkDirty();
    bool Dirty() const { return m_dirty; }
    // Whether the screen was dirty; it is not afterwards.
    bool TakeDirty();
    // A frame went out now.
    void Drawn() { m_lastFrameMs = NowMs(); }
    int64_t MsSinceFrame() const { return NowMs() - m_lastFrameMs; }
    // Between waits: whether a frame is due, `pending` when the screen has
    // output not yet written.
    bool DueWhileBusy(bool pending) const;
    // Before a wait of `*timeout` ms (-1: none): whether a frame is due now;
    // if not, a frame that falls due before the wait would end shortens
    // `*timeout` to it and sets `*frameDue`.
    bool DueBeforeWait(bool pending, int64_t* timeout, bool* frameDue) const;

private:
    int m_intervalMs;
    bool m_dirty = false;
    int64_t m_dirtySinceMs = 0;  // when the screen first fell behind the model
    int64_t m_lastFrameMs = -1'000'000;
};

}  // namespace ui::console
