// Answering a message box or dialog as its user would: with the default
// button (the one Enter presses: the default push button, else OK), or with
// the n-th button when the box has more than one and a number was typed.
// A box with no button to press is closed, as its close box would.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/UiBackend.h"

namespace ui {
class Control;
}  // namespace ui

namespace ui::console {

class ModalAnswer {
public:
    // The push buttons of a box or dialog, in order.
    static std::vector<Control*> Buttons(const Window& modal);
    static Control* DefaultButton(const Window& modal);
    // The default button's name as shown ("OK" when it has none).
    static std::string DefaultName(const Window& modal);
    // Presses the default button.
    static void Close(Window& modal);
    // A typed line: a button's number, or anything else for the default, so
    // a script's next line never leaves a box open.
    static void Answer(Window& modal, const std::string& line);
};

}  // namespace ui::console
