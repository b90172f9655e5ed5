#include "platform/ui/qt/QtApplication.h"

#include <QApplication>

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
