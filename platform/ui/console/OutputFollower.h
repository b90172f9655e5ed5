// Follows the read-only output boxes (the flash page's transcript of the
// device) onto the screen. A box keeps only a tail of what it was given and
// counts what scrolled out of it; the console counts what it has shown from
// the box's first byte ever, so it writes exactly the new bytes, starts
// again when the box is rewritten rather than added to, and says how much
// it missed when the box scrolled while its page was not shown.
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/UiBackend.h"
#include "platform/ui/console/TerminalText.h"

namespace ui {
class Control;
}  // namespace ui

namespace ui::console {

class ConsoleScreen;

class OutputFollower {
public:
    static bool IsOutputBox(const Control& c);

    void Created(const Window& w);
    void Destroyed(HWND h) { m_boxes.erase(h); }
    // The box `c` changed (`what`); its new text is written when its page is
    // the one shown (`shownPage`).
    void Follow(const Control& c, Change what, HWND shownPage, ConsoleScreen& screen);

private:
    struct Box {
        uint64_t shown = 0;  // bytes of the box shown, counted from its first ever
        TerminalText filter;
    };
    std::map<HWND, Box> m_boxes;
};

}  // namespace ui::console
