// "Save log..." of the output box, on a thread of its own. The save dialog
// is a modal loop of the system's: run on the interface thread it would hold
// the flash procedure still (its waits sit below the dialog on that
// thread's stack) for as long as the user takes to pick a name. So the
// dialog runs on a short-lived thread, and the interface thread goes on;
// once a name is confirmed the thread asks the box for the log as it is
// then (kTakeLog, lParam a std::string* to fill) and writes it. The thread
// holds nothing of the box's but its window handle, so a box that goes away
// meanwhile leaves it nothing to touch; one dialog at a time.
//
// The menu itself stays on the interface thread: a menu tracked by another
// thread does not get the keyboard (wine gives it no focus; on Windows it
// takes a foreground hand-over that can fail), and a menu is open for a
// moment. While it is open the layer's messages are still delivered (the
// backend's message window); the procedure's next step waits for it.
#pragma once

#include <string>

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class OutputMenu {
public:
    enum Item : UINT { kNone = 0, kCopy, kSelectAll, kCopyAll, kSaveLog };
    static constexpr UINT kTakeLog = WM_APP + 21;
    // Whether the chosen name may take the log, asked of the box on the
    // interface thread before anything is written: wParam a const
    // std::string* (the name, UTF-8), lParam a std::string* for the
    // system's reason to refuse it (left empty when it may).
    static constexpr UINT kCheckTarget = WM_APP + 22;

    // Asks for a file name and saves the log of the box edit there; false
    // when a save dialog is open already.
    static bool SaveLog(HWND edit);
    // Writes bytes to path whole or not at all (beside it, then moved over
    // it); false with the system's words in *error.
    static bool WriteReplacing(const std::wstring& path, const std::string& bytes,
                               std::string* error);

private:
    static void Run(HWND edit);
};

}  // namespace ui_win32
