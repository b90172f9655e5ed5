// The help display: a window of its own beside the wizard (not modal, so
// the wizard goes on while it is open), the page's help text in a read-only
// box, and Close (Esc too). One for the program, shown again for each topic,
// opened at the top of the text. It belongs to the wizard's window: the
// wizard's icon, no taskbar button of its own, and it goes with the wizard.
#pragma once

#include <string>

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class HelpWindow {
public:
    ~HelpWindow();
    // owner: the wizard's window, whose icon the help shows.
    void ShowTopic(HWND owner, const std::string& title, const std::string& text);
    HWND Native() const { return m_dialog; }

private:
    static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp);
    void Create(HWND owner);
    static void Layout(HWND dialog);

    HWND m_dialog = nullptr;
};

}  // namespace ui_win32
