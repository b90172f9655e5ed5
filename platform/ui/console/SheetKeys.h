// The keys a page offers: the sheet's buttons (Back, Next, Finish, Cancel,
// Help) and the items of its system menu (About), each with the letter and
// the word that press it and whether it can be pressed right now. A button
// the sheet hides is not offered, except Cancel, which a wizard hides on its
// last page but still honours.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/console/CommandInterpreter.h"

namespace ui {
class CPropertySheet;
}  // namespace ui

namespace ui::console {

class SheetKeys {
public:
    static std::vector<ConsoleKey> Of(CPropertySheet* sheet);
    // "< Back" and "Next >" by their words, for a sentence.
    static std::string Bare(const std::string& name);
};

}  // namespace ui::console
