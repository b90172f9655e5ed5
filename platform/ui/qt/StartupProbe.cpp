#include "platform/ui/qt/StartupProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/qt/TopLevelDialog.h"

namespace ui::qt {

namespace {

// A wizard page: a child of the sheet's page area.
bool IsPage(const QWidget* w) {
    auto* top = dynamic_cast<const TopLevelDialog*>(w->window());
    return top && top->PageArea() && w->parentWidget() == top->PageArea();
}

}  // namespace

void StartupProbe::FromEnvironment() {
    QCoreApplication* app = QCoreApplication::instance();
    const QByteArray mode = qgetenv("VELKOR_FLASH_STARTUP_PROBE");
    if (!app || mode.isEmpty() || mode == "0") return;
    auto* probe = new StartupProbe(mode == "exit");
    probe->setParent(app);
    app->installEventFilter(probe);
}

StartupProbe::StartupProbe(bool exitAfter) : m_exitAfter(exitAfter) {}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
        IsPage(static_cast<QWidget*>(watched))) {
        m_seen = true;
        // The rest of the pass (the page's controls, the flush) comes first.
        QTimer::singleShot(0, this, [this] { Report(); });
    }
    return false;
}

void StartupProbe::Report() {
    QCoreApplication::instance()->removeEventFilter(this);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::fprintf(stderr, "velkor-flash: first page drawn %lld\n", static_cast<long long>(ns));
    std::fflush(stderr);
    // Nothing has been started that needs stopping: the welcome page is up.
    if (m_exitAfter) std::_Exit(0);
}

}  // namespace ui::qt
