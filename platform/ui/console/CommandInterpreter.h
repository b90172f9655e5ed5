// What a line typed on a page means. Decided from what the page offers (the
// sheet's keys and the page's numbered items) and the line alone, with no
// window touched: the front end carries the answer out.
//
//   ""            Finish, else Next (refused when it is disabled)
//   "n", "next"   a key by its letter or its word; "?" is Help; "about"
//                 the system menu's About entry
//   "3", "3 7"    item 3, and what to set it to
//   "+", "-"      a step of the page's one number field
//   "fw.hex", "~/a/fw"  on a page whose one typed field is a text field (the
//                 file page), a line that reads as a path (it has a '/',
//                 '\\', '.' or '~' in it) is that field's new text
//   anything else not a key here
#pragma once

#include <string>
#include <vector>

#include "platform/ui/console/PageView.h"

namespace ui::console {

// A key the screen offers: a sheet button or a system menu entry.
struct ConsoleKey {
    char letter = 0;
    std::string name;  // as shown: "Next >"
    std::string word;  // as typed: "next"
    int id = 0;        // the button, or the system command for About
    bool about = false;
    bool available = false;
};

struct Command {
    enum class Kind {
        kNothing,      // nothing to do (Enter where no Next or Finish exists)
        kPress,        // press keys[key]
        kUnavailable,  // keys[key] cannot be pressed now
        kItem,         // items[item], with `rest` as its value (empty: ask for one)
        kNoSuchItem,   // a number that names no item
        kNotAKey,      // none of the above
    };
    Kind kind = Kind::kNothing;
    int key = -1;
    int item = -1;
    int number = 0;    // the number typed (kItem by number, kNoSuchItem); 0: none
    std::string rest;  // kItem: what follows the number, or "+" / "-" for a step
};

class CommandInterpreter {
public:
    // `line` as typed, spaces around it already gone.
    static Command Interpret(const std::string& line, const std::vector<ConsoleKey>& keys,
                             const std::vector<ViewItem>& items);
    // "< Back" -> "back", "About nimbrel..." -> "aboutnimbrel"
    static std::string Word(const std::string& shown);
    // Without the blanks (and a script's CR) around it.
    static std::string Trim(const std::string& s);
};

}  // namespace ui::console
