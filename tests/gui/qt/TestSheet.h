// A wizard sheet over test pages, with an About entry on its menu.
#pragma once

#include <vector>

#include "platform/ui/CPropertySheet.h"
#include "tests/gui/qt/TestPage.h"

namespace vftest {

class TestSheet : public ui::CPropertySheet {
public:
    explicit TestSheet(std::vector<TestPage*> pages);
    ui::BOOL OnInitDialog() override;
    void OnSysCommand(ui::UINT id, ui::LPARAM lParam) override;
    std::vector<ui::UINT> sysCommands;
};

}  // namespace vftest
