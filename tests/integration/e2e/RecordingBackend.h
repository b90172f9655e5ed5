// The test front end, also keeping what the user saw change over time: every
// text the flash page's status line and the port page's device line showed
// and every button mask the sheet applied, in order.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ui/TestBackend.h"

class RecordingBackend : public ui::TestBackend {
public:
    using Clock = std::chrono::steady_clock;

    struct StatusChange {
        Clock::time_point at;
        std::string text;
    };

    void WindowChanged(ui::Window& w, ui::Change what) override;
    // The user's turn (onIdle) first; then, before the interface thread
    // blocks with no time-out of real time, beforeBlock may move a test clock
    // instead: true when it did (the wait then looks at the clock again). Its
    // argument says whether the wait lets messages in (the pause after a
    // piece does not: what the reader hands over waits for its end).
    void WaitForEvents(int64_t realMs, bool includeInput) override;
    std::function<bool(bool includeInput)> beforeBlock;
    // Told each text the flash page's status line shows, on the interface
    // thread as the page sets it: a test may hold the page there.
    std::function<void(const std::string& text)> onStatus;

    // Interface thread only (the window model lives there).
    const std::vector<StatusChange>& StatusTexts() const { return m_status; }
    const std::vector<ui::LPARAM>& Masks() const { return m_masks; }
    std::vector<std::string> StatusTextsOnly() const;
    const std::vector<std::string>& PortDeviceTexts() const { return m_portDevice; }
    void Clear();

private:
    std::vector<StatusChange> m_status;
    std::vector<ui::LPARAM> m_masks;
    std::vector<std::string> m_portDevice;
};
