#include "platform/ui/console/ModalAnswer.h"

#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/console/PageView.h"
#include "platform/ui/console/VisibleText.h"

namespace ui::console {

std::vector<Control*> ModalAnswer::Buttons(const Window& modal) {
    std::vector<Control*> buttons;
    for (Window* child : modal.Children())
        if (auto* c = dynamic_cast<Control*>(child); c && c->Kind() == ControlKind::kPushButton)
            buttons.push_back(c);
    return buttons;
}

Control* ModalAnswer::DefaultButton(const Window& modal) {
    Control* ok = nullptr;
    for (Control* c : Buttons(modal)) {
        // The default style wins at once, even over an OK button met earlier.
        if (c->Style() & BS_DEFPUSHBUTTON) return c;
        if (c->Id() == IDOK) ok = c;
    }
    return ok;
}

std::string ModalAnswer::DefaultName(const Window& modal) {
    const Control* button = DefaultButton(modal);
    return button ? VisibleText::Of(PageView::WithoutMnemonic(button->Text())) : "OK";
}

void ModalAnswer::Close(Window& modal) {
    if (Control* button = DefaultButton(modal)) {
        button->UserClick();
        return;
    }
    PostMessage(modal.Handle(), WM_CLOSE, 0, 0);
}

void ModalAnswer::Answer(Window& modal, const std::string& line) {
    const std::vector<Control*> buttons = Buttons(modal);
    // At most three digits keeps stoi within range. With three buttons, "2" clicks the second,
    // while "0", "7" and "1234" go to the default.
    if (buttons.size() > 1 && !line.empty() &&
        line.find_first_not_of("0123456789") == std::string::npos && line.size() < 4) {
        const size_t n = static_cast<size_t>(std::stoi(line));
        if (n >= 1 && n <= buttons.size()) {
            buttons[n - 1]->UserClick();
            return;
        }
    }
    Close(modal);
}

}  // namespace ui::console
