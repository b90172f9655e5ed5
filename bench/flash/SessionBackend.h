// The test front end, noting when things happen: each text of the flash
// page's status line, and the end of each of the interface thread's pauses
// (the last call that processes events without input).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ui/TestBackend.h"

class SessionBackend : public ui::TestBackend {
public:
    using Clock = std::chrono::steady_clock;

    struct Stamp {
        Clock::time_point at;
        std::string text;
    };

    void ProcessEvents(bool includeInput) override;
    void WindowChanged(ui::Window& w, ui::Change what) override;

    std::vector<Stamp> status;
    // The latest moment the interface thread was inside a pause.
    Clock::time_point lastPause{};
};
