// The Qt front end's entry points for main(): no Qt header needed there.
#pragma once

namespace ui::qt {

// Makes the QApplication, installs the Qt front end as the window layer's
// backend, runs body (the application: ui::AfxWinMain) on this thread, which
// becomes the interface thread, and takes the toolkit down again. Returns
// body's result. After it returns the backend stays installed but renders
// nothing, so threads that still post or wake during shutdown are safe.
int RunQtApplication(int& argc, char** argv, int (*body)());

}  // namespace ui::qt
