// The wizard sheet's frame: the page area sized for the largest page, the
// line under it, Back, Next (or Finish in its place), Cancel and Help along
// the bottom, the title bar naming the page in view and the program, the
// default button, where the focus goes when pages and buttons change, and
// the system menu with the sheet's own items (About).
#pragma once

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class SheetFrame {
public:
    // The sheet's native window was made: its separator line.
    void Created(ui::Window& sheet);
    void Layout(ui::Window& sheet);
    // Where pages go, in the sheet's client pixels.
    RECT PageArea() const { return m_pageArea; }
    void UpdateTitle(ui::Window& sheet);
    // Next or Finish, whichever is in place.
    int DefaultId(ui::Window& sheet) const;
    void UpdateButtons(ui::Window& sheet);
    void UpdateSystemMenu(ui::Window& sheet);

    // Focus bookkeeping around the model's changes.
    void PageChanging() { m_focusPending = true; }
    void PageHiding(ui::Window& page);
    void PageShown(ui::Window& sheet);
    // A button the focus was on went out of sight (Next giving way to
    // Finish): the default button takes the focus once the buttons settle.
    void RefocusDefault() { m_refocusDefault = true; }
    void FocusIntoPage(ui::Window& sheet);
    // The page's first control the Tab key stops at, or null.
    static HWND FirstTabStop(ui::Window& sheet);

private:
    RECT m_pageArea{0, 0, 0, 0};
    bool m_focusPending = false;
    bool m_focusLeftWithPage = false;
    bool m_refocusDefault = false;
};

}  // namespace ui_win32
