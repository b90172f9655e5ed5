// The wizard sheet's frame: the page area sized for the largest page, the
// line under it, Back, Next (or Finish in its place), Cancel and Help along
// the bottom, the title bar naming the page in view and the program, the
// default button, where the focus goes when pages and buttons change, and
// the system menu with the sheet's own items (About).
#pragma once

#include "platform/ui/SheetFocus.h"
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

    // The focus moved where the window layer's rules say (SheetFocus), at
    // the moments the native windows are ready for it. The page in view
    // changes before the new page is shown: the focus waits for it.
    void Shown(ui::Window& sheet);
    void PageChanging() { m_focusPending = true; }
    void PageShown(ui::Window& sheet);
    // A window of the sheet, hidden in the model, is about to be hidden.
    void Hiding(ui::Window& w);
    // A window was enabled or disabled; hadFocus: it had the focus before.
    void EnabledChanged(ui::Window& w, bool hadFocus);

private:
    void MoveFocus(ui::Window& sheet, const ui::SheetFocus::Move& move);
    // The model window with the focus (or the nearest of its native
    // parents), or null.
    static const ui::Window* FocusedWindow();

    RECT m_pageArea{0, 0, 0, 0};
    bool m_focusPending = false;
    ui::SheetFocus m_focus;
};

}  // namespace ui_win32
