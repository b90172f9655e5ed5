#include "platform/ui/qt/QtApplication.h"

#include <QApplication>
#include <cstdlib>

#include "platform/ui/UiBackend.h"
#include "platform/ui/qt/QtBackend.h"
#if VF_DEV_TOOLS
#include "platform/ui/qt/StartupProbe.h"
#endif

namespace ui::qt {

namespace {
// One for the process, never destroyed: worker threads may still wake the
// interface thread while the process ends, and the backend must be there to
// take the call.
QtBackend& Backend() {
    static QtBackend* backend = [] {
        auto* b = new QtBackend();
        SetBackend(b);
        return b;
    }();
    return *backend;
}
}  // namespace

bool HasDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
#endif
}

int RunQtApplication(int& argc, char** argv, int (*body)()) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(
        false);  // the wizard ends the program, not its last window
    QGuiApplication::setDesktopFileName(QStringLiteral("velkor-flash"));
#if VF_DEV_TOOLS
    StartupProbe::FromEnvironment();
#endif
    QtBackend& backend = Backend();
    backend.Attach();
    int status = body ? body() : 0;
    backend.Detach();
    return status;
}

}  // namespace ui::qt
