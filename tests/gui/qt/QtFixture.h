// The Qt front end under test: one QApplication for the test program (Qt's
// offscreen platform), the QtBackend installed as the window layer's front
// end, and a scripted "user" that acts whenever the interface thread is idle.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include "platform/ui/qt/QtBackend.h"
#include "tests/gui/qt/TestSheet.h"
#include "tests/gui/qt/TestTemplates.h"
#include "tests/gui/qt/UserScript.h"

namespace vftest {

ui::qt::QtBackend& Backend();

// Base fixture: a fresh message queue, no windows left over.
class QtTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The widget of a window's child control, typed.
template <class T>
T* Widget(const ui::Window* parent, int id) {
    return dynamic_cast<T*>(ui::qt::QtBackend::ControlWidget(parent, id));
}
QWidget* WidgetOf(const ui::Window* w);
ui::Window* PageWindow(ui::CPropertySheet& sheet, int index);
void Click(QWidget* w);

}  // namespace vftest
