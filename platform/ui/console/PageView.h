// A page, dialog or message box as text: its template's texts in order, and
// the things in it the user can change, numbered.
//
// Principles of operation:
//  - Controls are taken in template order. A group box's caption is moved up
//    to stand before the first control inside its rectangle, so "Baud Rate"
//    heads its radio buttons as it does in the window.
//  - A static text right before a single-line edit box is that box's label:
//    " 1) Comm Port: 1". An edit box that is the buddy of an up-down control
//    takes a number in the control's range, or + / - for a step.
//  - Radio buttons and the page's own push buttons (Browse) are numbered too;
//    pictures and icons have no text and are left out; the read-only
//    multi-line box is the device output, which the screen shows as it comes
//    rather than as part of the page.
//  - A progress bar control is drawn from its range and position (as a
//    text bar with its words) while it is shown. A static text is words
//    only, whatever numbers it carries.
//  - A banner is its word after a tag that names its state ("[done]",
//    "[FAILED]" ...), so the state reads without colour. A list box is its
//    rows, columns two spaces apart; the ports list that the screen adds
//    to a port page is left out when the page lists them itself.
//  - Every text is shown through VisibleText, window texts included: a file
//    name typed with control characters in it is shown, not obeyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Window.h"

namespace ui::console {

enum class ItemKind {
    kSpinField,  // an edit box with an up-down control: a number in a range
    kTextField,  // any other edit box the user can type in
    kRadio,
    kButton,  // a push button of the page itself (not the sheet's)
};

struct ViewItem {
    int number = 0;  // what the user types to use it
    ItemKind kind = ItemKind::kTextField;
    HWND control = nullptr;  // the edit box, radio button or push button
    HWND spin = nullptr;     // SpinField: the up-down control
    std::string label;       // "Comm Port", "Flash Filename", "19200", "Browse"
    int lower = 0;           // SpinField: the range
    int upper = 0;
};

struct ViewBlock {
    HWND key = nullptr;  // the control shown (what changed, for plain output)
    std::vector<std::string> lines;
};

struct PageLayout {
    std::vector<ViewBlock> blocks;
    std::vector<ViewItem> items;
    HWND output = nullptr;  // the device output box, if the page has one
    std::string outputLabel;
    bool hasList = false;  // the page shows a list box
};

class PageView {
public:
    // width: the terminal's columns to wrap at; 0 for no wrapping.
    // withButtons false: push buttons are left out (a dialog's OK is a key).
    static PageLayout Build(const Window& page, int width, bool withButtons = true);
    // Word-wraps visible text (one column per byte) into lines of at most
    // width columns, each starting with indent; line breaks in the text are
    // kept, trailing empty lines dropped. width 0: no wrapping.
    static std::vector<std::string> Wrap(std::string_view text, int width,
                                         const std::string& indent);
    // "< &Back" -> "< Back"; "&&" stays one "&".
    static std::string WithoutMnemonic(std::string_view text);
    // The letter after the '&', lower case; 0 when there is none.
    static char Mnemonic(std::string_view text);
    // "[done] ", "[FAILED] " ...: a banner's state in words; empty for Neutral.
    static std::string StateTag(ControlState state);
};

}  // namespace ui::console
