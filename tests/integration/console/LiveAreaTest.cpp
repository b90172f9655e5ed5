// What the bottom of the screen offers at each kind of moment, as a table:
// the keys on a page, a box's buttons, a file name asked for, a field being
// edited, and --yes, where nobody types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Win.h"
#include "platform/ui/console/LiveArea.h"

using ui::console::ConsoleKey;
using ui::console::LiveArea;
using ui::console::LiveBlock;
using ui::console::LiveMoment;

namespace {

// Builds a key from its four parts, so a test can set by hand whether a button is on without
// making any windows.
ConsoleKey Key(char letter, const std::string& name, int id, bool available) {
    ConsoleKey k;
    k.letter = letter;
    k.name = name;
    k.id = id;
    k.available = available;
    return k;
}

// Flattens the blocks into one string with a line end after each line. Block borders are lost on
// purpose: the table compares what is read on the screen, and a moment that adds nothing adds an
// empty string.
std::string Joined(const LiveArea& live) {
    std::string out;
    for (const LiveBlock& b : live.blocks)
        for (const std::string& line : b.lines) out += line + "\n";
    return out;
}

TEST(LiveArea, OffersWhatTheMomentAllows) {
    const LiveBlock pageText{"c1", {"  Please turn on"}, false};
    struct Row {
        const char* name;
        LiveMoment moment;
        const char* shown;  // after the page's own text
        bool hasPrompt;
        const char* prompt;
    };
    // The moments below are copied from one another and then changed, so the order of these
    // statements matters: a change made here after a copy was taken would not reach that copy.
    LiveMoment onPage;
    onPage.page = {pageText};
    onPage.onPage = true;
    // Next must stay at index 1, because nextOn switches it on by that index. While it is off it
    // is left out of the key line altogether, not shown as disabled.
    onPage.keys = {Key('b', "< Back", ui::ID_WIZBACK, true),
                   Key('n', "Next >", ui::ID_WIZNEXT, false),
                   Key('c', "Cancel", ui::IDCANCEL, true)};
    // Three items on the page become the range "[1-3] change an item" at the end of the key line.
    onPage.items = 3;
    LiveMoment nextOn = onPage;
    nextOn.keys[1].available = true;
    LiveMoment box;
    box.page = {pageText};
    box.box = true;
    // The buttons are numbered from 1 in the order given, and the default is found by its text.
    // Here it is the second button, so Enter and 2 both mean "Go back".
    box.boxKey = "b1";
    box.boxButtons = {"Flash it anyway", "Go back"};
    box.boxDefault = "Go back";
    // With a single button there is nothing to choose, so the numbers go away and the prompt
    // itself names the button: "OK> ".
    LiveMoment okBox = box;
    okBox.boxButtons = {"OK"};
    okBox.boxDefault = "OK";
    LiveMoment file;
    file.page = {pageText};
    file.fileDialog = true;
    file.filePatterns = {"*.hex", "*.*"};
    // This copy still carries the page's keys and its three items. The expected text has neither,
    // so an edit in progress replaces the key line instead of adding to it.
    LiveMoment number = onPage;
    number.editing = true;
    number.editLabel = "Comm Port";
    number.editNumber = true;
    number.editLower = 1;
    number.editUpper = 35;
    // Taken from nextOn, so there are keys that could be offered. The row therefore shows that yes
    // alone empties the offer and turns hasPrompt off, while the prompt string keeps its usual
    // value.
    LiveMoment yes = nextOn;
    yes.yes = true;
    const Row rows[] = {
        {"KeysWithoutTheDisabledNext", onPage,
         "  Keys: [b] < Back   [c] Cancel   [1-3] change an item\n", true, "> "},
        {"EnterIsNextWhenItIsOn", nextOn,
         "  Keys: [b] < Back   [Enter/n] Next >   [c] Cancel   [1-3] change an item\n", true, "> "},
        {"ABoxOfTwoButtons", box,
         "  Press Enter for Go back, or type 1 for Flash it anyway, 2 for Go back.\n", true, "> "},
        {"AnOkBox", okBox, "  Press Enter for OK.\n", true, "OK> "},
        {"AFileName", file,
         "  Open: type the file's name (Tab completes; *.hex, *.*); an empty line cancels.\n", true,
         "File name: "},
        {"ANumberField", number,
         "  Type the new Comm Port (1-35), or + or -; an empty line keeps it.\n", true,
         "Comm Port (1-35): "},
        {"YesTypesNothing", yes, "", false, "> "},  // the prompt, unshown
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LiveArea live = LiveArea::Compose(row.moment);
        // The page's own text comes first in each moment, even under a box, so the rows hold just
        // what follows it.
        EXPECT_EQ(Joined(live), std::string("  Please turn on\n") + row.shown);
        EXPECT_EQ(live.hasPrompt, row.hasPrompt);
        EXPECT_EQ(live.prompt, row.prompt);
    }
}

// A Tab's matches under the field: one row a match, never a terminal's
// control, and no more rows than the screen can redraw in place.
TEST(LiveArea, ListsTheMatchesOfATab) {
    // One name more than the rows allowed, each on its own line.
    std::string eleven;
    for (int i = 1; i <= 11; ++i) eleven += "f" + std::to_string(i) + ".hex\n";
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "f" + std::to_string(i) + "\n";
    struct Row {
        const char* name;
        std::string text;
        size_t count;
        const char* last;
    };
    // Only line ends split the text: "a.hex  b.hex" stays one row, and the final line end does not
    // open an empty one. With eleven names the last of the ten rows is the count, so nine names
    // are shown and 11 - 9 = 2 are reported as more.
    const Row rows[] = {
        {"Nothing", "", 0, ""},
        {"OneWithoutAnEnd", "a.hex", 1, "a.hex"},
        {"TheLastLineEndIsNoRow", "a.hex  b.hex\nc.hex\n", 2, "c.hex"},
        {"AnEscapeIsShownNotObeyed", "\x1b[2Jx.hex\n", 1, "\\x1b[2Jx.hex"},
        {"TenFitWhole", ten, 10, "f10"},
        {"ElevenEndInACount", eleven, 10, "  ... and 2 more"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> lines = LiveArea::ListingLines(row.text);
        ASSERT_EQ(lines.size(), row.count);
        // The empty listing has no last row, and back() on an empty vector is undefined.
        if (row.count) {
            EXPECT_EQ(lines.back(), row.last);
        }
    }
}

}  // namespace
