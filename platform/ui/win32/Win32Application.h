// The Win32 front end's entry point for main(): no system header needed there.
#pragma once

namespace ui_win32 {

// Registers the front end's window classes and the common controls, installs
// the Win32 front end as the window layer's backend, runs body (the
// application: ui::AfxWinMain) on this thread, which becomes the interface
// thread, and takes the windows down again. Returns body's result. The
// backend stays installed afterwards and renders nothing, so threads that
// still post or wake during shutdown are safe.
int RunWin32Application(int (*body)());

}  // namespace ui_win32
