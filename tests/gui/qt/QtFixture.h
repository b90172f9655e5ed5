// The Qt front end under test: one QApplication for the test program (Qt's
// offscreen platform), the QtBackend installed as the window layer's front
// end, and a scripted "user" that acts whenever the interface thread is idle.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/qt/QtBackend.h"

namespace vftest {

ui::qt::QtBackend& Backend();

// Steps run one per idle moment of the interface thread, that is, after
// every posted message has been handled. A step made with WaitUntil is
// retried (every few milliseconds) until its condition holds. If the script
// has not finished after a generous time, the test fails and a quit message
// ends whatever modal loop is running.
class UserScript {
public:
    UserScript();
    ~UserScript();
    UserScript(const UserScript&) = delete;
    UserScript& operator=(const UserScript&) = delete;

    void Then(std::function<void()> step);
    void WaitUntil(std::function<bool()> condition, std::string what);
    bool Finished() const { return m_steps.empty(); }

private:
    struct Step {
        std::function<bool()> run;  // true when done
        std::string what;
    };
    bool OnIdle();
    std::deque<Step> m_steps;
};

// Base fixture: a fresh message queue, no windows left over.
class QtTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A page that records what the sheet asks of it.
class TestPage : public ui::CPropertyPage {
public:
    explicit TestPage(int templateId, ui::LPARAM mask = ui::PSWIZB_BACK | ui::PSWIZB_NEXT)
        : CPropertyPage(templateId), m_mask(mask) {}
    ui::BOOL OnSetActive() override;
    void OnCommand(int id, int code) override;
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;

    ui::LPARAM m_mask;
    int setActiveCount = 0;
    std::vector<std::pair<int, int>> commands;  // id, code
    std::function<void(int id, int code)> onCommand;
    std::function<ui::LRESULT(ui::UINT, ui::WPARAM, ui::LPARAM)> onMessage;  // WM_USER and up
};

// A wizard sheet over test pages, with an About entry on its menu.
class TestSheet : public ui::CPropertySheet {
public:
    explicit TestSheet(std::vector<TestPage*> pages);
    ui::BOOL OnInitDialog() override;
    void OnSysCommand(ui::UINT id, ui::LPARAM lParam) override;
    std::vector<ui::UINT> sysCommands;
};

// Test templates, registered once.
constexpr int kPageA = 9101;     // static texts, a push button 9001
constexpr int kPageB = 9102;     // edit 1001 + spin 1002, radios 1007/1008, group box
constexpr int kPageC = 9103;     // the read-only output box 1003, status 1006
constexpr int kPageWide = 9104;  // a larger page
constexpr int kIdButton = 9001;
void RegisterTestTemplates();

// The widget of a window's child control, typed.
template <class T>
T* Widget(const ui::Window* parent, int id) {
    return dynamic_cast<T*>(ui::qt::QtBackend::ControlWidget(parent, id));
}
QWidget* WidgetOf(const ui::Window* w);
ui::Window* PageWindow(ui::CPropertySheet& sheet, int index);
void Click(QWidget* w);

}  // namespace vftest
