#include "tests/gui/qt/QtFixture.h"

#include <QApplication>
#include <QTest>

#include "platform/ui/MessageQueue.h"

namespace vftest {

namespace {

ui::qt::QtBackend* g_backend = nullptr;
QApplication* g_app = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "vf_gui_qt_tests";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ui::BindInterfaceThread();
        // Never destroyed, like the program's: the layer may still wake it.
        g_backend = new ui::qt::QtBackend();
        ui::SetBackend(g_backend);
        g_backend->Attach();
        RegisterTestTemplates();
    }
    void TearDown() override {
        g_backend->Detach();
        delete g_app;
        g_app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ui::qt::QtBackend& Backend() { return *g_backend; }

QWidget* WidgetOf(const ui::Window* w) { return ui::qt::QtBackend::WidgetOf(w); }

ui::Window* PageWindow(ui::CPropertySheet& sheet, int index) {
    return sheet.GetPage(index)->GetWindow();
}

void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
}

// --- Fixture ------------------------------------------------------------------

void QtTest::SetUp() {
    ui::RestartQueueForTesting();
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    }
}

void QtTest::TearDown() {
    Backend().onIdle = nullptr;
    ui::RestartQueueForTesting();
}

}  // namespace vftest
