// What the user's hand does to a page's numbered item, as the window's mouse
// and keyboard would: a radio button or push button is clicked; a field is
// given the typed text, and a number field with an up-down control takes
// "+" and "-" as a step of it. Through the controls' user entry points, so
// the page sees the same notifications it would from the window.
#pragma once

#include <string>

#include "platform/ui/console/PageView.h"

namespace ui::console {

class ItemInput {
public:
    static void Click(const ViewItem& item);
    static void Set(const ViewItem& item, const std::string& value);
};

}  // namespace ui::console
