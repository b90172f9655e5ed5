// The texts the console commits to the transcript, the part of the screen
// that scrolls and stays: a page's heading, a box or dialog as it appears,
// a help text, why a typed line did nothing, and the computer's ports below a page that asks for
// one. Built from the model's windows; written by the backend.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/UiBackend.h"

namespace ui {
class CPropertySheet;
}  // namespace ui

namespace ui::console {

class TranscriptText {
public:
    // "== Caption: Page title (page 2 of 6) ==".
    static std::string PageHeading(CPropertySheet& sheet, const Window& page);
    // A message box or dialog in a frame, wrapped to `width` (0: unwrapped).
    static std::string Modal(Window& modal, int width);
    static std::string Help(const std::string& text, const std::string& title, int width);
    // Why a typed line did nothing: a button not available now (its name
    // as shown), an item number the page does not have, a line that is no key.
    static std::string NotAvailable(const std::string& name);
    static std::string NoSuchItem(int number, size_t items);
    static std::string NotAKey(const std::string& line, bool hasItems);
    // The lines under a page that asks for a port, from the port list's lines.
    static std::vector<std::string> PortLines(const std::vector<std::string>& ports);
};

}  // namespace ui::console
