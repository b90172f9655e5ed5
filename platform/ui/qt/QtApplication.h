// The Qt front end's entry points for main(): no Qt header needed there.
#pragma once

namespace ui::qt {

// Makes the QApplication, installs the Qt front end as the window layer's
// backend, runs body (the application: ui::AfxWinMain) on this thread, which
// becomes the interface thread, and takes the toolkit down again. Returns
// body's result. After it returns the backend stays installed but renders
// nothing, so threads that still post or wake during shutdown are safe.
int RunQtApplication(int& argc, char** argv, int (*body)());

// Can a window be shown? On X11 and Wayland desktops only with DISPLAY or
// WAYLAND_DISPLAY set, unless QT_QPA_PLATFORM names a platform plugin (such
// as offscreen); without one, QApplication would abort the program. Always
// true where the window system is part of the OS (Windows, macOS).
bool HasDisplay();

}  // namespace ui::qt
