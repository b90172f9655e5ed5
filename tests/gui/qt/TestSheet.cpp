/*
 * Builds a wizard from the caller's pages and records each system command before the base class
 * handles it.
 */
#include "tests/gui/qt/TestSheet.h"

namespace vftest {

TestSheet::TestSheet(std::vector<TestPage*> pages) : CPropertySheet("Test sheet", nullptr, 0) {
    for (TestPage* p : pages) AddPage(p);
    SetWizardMode();
}

ui::BOOL TestSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    if (ui::CMenu* menu = GetSystemMenu(ui::FALSE)) {
        menu->AppendMenu(ui::MF_SEPARATOR);
        // The id leaves its low four bits clear, because Win32 uses those bits of a system command
        // itself.
        menu->AppendMenu(ui::MF_STRING, 0x0010, "&About the test...");
    }
    return ui::TRUE;
}

void TestSheet::OnSysCommand(ui::UINT id, ui::LPARAM lParam) {
    sysCommands.push_back(id);
    CPropertySheet::OnSysCommand(id, lParam);
}

}  // namespace vftest
