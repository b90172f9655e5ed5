// Reads what the live area is to show from the model's windows into a
// LiveMoment, which LiveArea composes without looking at a window: the
// page's blocks (each keyed by its control, so the screen redraws only what
// changed), a box's buttons, the field being edited.
//
// Plain lines (no terminal) differ in two things: a progress bar is one
// line, the bar; and a text's figures may wait (a countdown), a field's never.
#pragma once

#include <string>

#include "platform/ui/console/LiveArea.h"
#include "platform/ui/console/PageView.h"

namespace ui::console {

class LiveMomentReader {
public:
    // The key the screen knows a window's block by.
    static std::string KeyOf(HWND h);
    // The page's blocks into m.page (m.width and m.terminal set); its layout
    // returned for the items.
    static PageLayout ReadPage(const Window& page, LiveMoment& m);
    static void ReadBox(const Window& modal, LiveMoment& m);
    static void ReadEdit(const ViewItem& item, LiveMoment& m);
};

}  // namespace ui::console
