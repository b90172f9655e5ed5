// The output box's context menu, on a thread of its own. A menu is a modal
// loop of the system's: tracked on the interface thread it would hold the
// flash procedure still (its waits sit below the menu on that thread's
// stack) for as long as the menu, or the save dialog after it, is open. So
// the menu, and "Save log..."'s dialog, run on a short-lived thread with an
// owner window of their own, and the interface thread goes on; what the
// user chose comes back as a message to the box:
//   kMenuClosed (wParam: the item, 0 for none) when the menu is gone, and
//   kTakeLog (lParam: a std::string* to fill) when the log is to be saved:
//   the box fills in its bytes at that moment, and the thread writes them.
// The thread holds nothing of the box's but its window handle, so a box
// that goes away meanwhile leaves it nothing to touch; one menu at a time.
#pragma once

#include <string>

#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class OutputMenu {
public:
    enum Item : UINT { kNone = 0, kCopy, kSelectAll, kCopyAll, kSaveLog };
    static constexpr UINT kMenuClosed = WM_APP + 20;
    static constexpr UINT kTakeLog = WM_APP + 21;

    // Opens the menu at the screen point at for the box edit; false when one
    // is open already.
    static bool Open(HWND edit, POINT at, bool canCopy);
    // Writes bytes to path whole or not at all (beside it, then moved over
    // it); false with the system's words in *error.
    static bool WriteReplacing(const std::wstring& path, const std::string& bytes,
                               std::string* error);

private:
    static void Run(HWND edit, POINT at, bool canCopy);
    static void SaveLog(HWND edit);
};

}  // namespace ui_win32
