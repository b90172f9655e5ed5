#include "platform/ui/console/ItemInput.h"

#include "platform/ui/Control.h"

namespace ui::console {

void ItemInput::Click(const ViewItem& item) {
    if (auto* c = dynamic_cast<Control*>(FromHandle(item.control))) c->UserClick();
}

void ItemInput::Set(const ViewItem& item, const std::string& value) {
    if (item.kind == ItemKind::kSpinField && (value == "+" || value == "-")) {
        if (auto* spin = dynamic_cast<Control*>(FromHandle(item.spin)))
            spin->UserStep(value == "+" ? 1 : -1);
        return;
    }
    if (auto* c = dynamic_cast<Control*>(FromHandle(item.control))) c->UserSetText(value);
}

}  // namespace ui::console
