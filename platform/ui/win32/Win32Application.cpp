/*
 * Runs the body between the backend's Attach and Detach; a null body counts as status 0.
 */
#include "platform/ui/win32/Win32Application.h"

#include "platform/ui/win32/Win32Backend.h"

namespace ui_win32 {

int RunWin32Application(int (*body)()) {
    Win32Backend& backend = Win32Backend::Instance();
    ui::SetBackend(&backend);
    backend.Attach();
    const int status = body ? body() : 0;
    backend.Detach();
    return status;
}

}  // namespace ui_win32
