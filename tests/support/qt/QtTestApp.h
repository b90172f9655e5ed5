// The one QApplication and QtBackend of a Qt test program (Qt's offscreen
// platform), made before the first test and kept to the end, as the
// program keeps its own. The backend is never destroyed: threads a test
// leaves behind may still wake it.
#pragma once

#include <functional>

#include "platform/ui/qt/QtBackend.h"

namespace vftest {

// Registers the test environment that makes them; `ready` runs once the
// backend is attached and installed as the window layer's front end.
// Returns true, so a program can call it from a namespace-scope constant.
bool UseQtApplication(const char* programName, std::function<void()> ready = {});

// The backend made by that environment.
ui::qt::QtBackend& QtApp();

}  // namespace vftest
