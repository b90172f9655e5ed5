// What the bottom of the screen shows, composed from what the front end has
// gathered about the moment: the page's blocks, the computer's ports, and
// below them what the user can do now (a file name to type, a box to
// answer, the keys, or the field being edited) with the prompt for it. Pure:
// no window is read here, so each of these is a row of a test.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/console/CommandInterpreter.h"
#include "platform/ui/console/ConsoleScreen.h"

namespace ui::console {

struct LiveMoment {
    int width = 0;                     // 0: no wrapping (plain lines)
    bool terminal = true;              // false: plain lines
    bool yes = false;                  // --yes: nobody types
    std::vector<LiveBlock> page;       // the page's blocks, the ports after them
    std::vector<std::string> listing;  // the last Tab's matches
    // A file name asked for: the dialog's patterns.
    bool fileDialog = false;
    std::vector<std::string> filePatterns;
    // A box: its key, its buttons' names, the default's.
    bool box = false;
    std::string boxKey;
    std::vector<std::string> boxButtons;
    std::string boxDefault = "OK";
    // The page's keys and how many items it numbers.
    bool onPage = false;
    std::vector<ConsoleKey> keys;
    size_t items = 0;
    // A field being edited.
    bool editing = false;
    std::string editLabel;
    bool editNumber = false;  // with its range
    int editLower = 0, editUpper = 0;
    bool editHasText = false;
};

struct LiveArea {
    std::vector<LiveBlock> blocks;
    bool hasPrompt = false;
    std::string prompt;

    static LiveArea Compose(const LiveMoment& m);
    // A Tab's matches as the line editor lists them, as lines for
    // LiveMoment::listing: what cannot be shown, a terminal's controls and
    // a long list's tail, is left out, the tail counted.
    static std::vector<std::string> ListingLines(const std::string& text);
};

}  // namespace ui::console
