/*
 * Registers the Qt application and its dialog templates during static initialization, and resets
 * the message queue around each test, with helpers that reach and click widgets.
 */
#include "tests/gui/qt/QtFixture.h"

#include <QTest>

#include "platform/ui/MessageQueue.h"
#include "tests/support/qt/QtTestApp.h"
#include "tests/support/ui/QueueTestHooks.h"

namespace vftest {

namespace {

[[maybe_unused]] const bool kQtApplication =
    UseQtApplication("vf_gui_qt_tests", [] { RegisterTestTemplates(); });

}  // namespace

ui::qt::QtBackend& Backend() { return QtApp(); }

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
    // The backend is shared by the whole program, so an idle hook left set could call into objects
    // of a finished test.
    Backend().onIdle = nullptr;
    ui::RestartQueueForTesting();
}

}  // namespace vftest
