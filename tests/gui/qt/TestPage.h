// A page over a test template that records what the sheet asks of it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/CPropertyPage.h"

namespace vftest {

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
    std::function<void()> onSetActive;          // after the page has posted its mask
    std::function<void(int id, int code)> onCommand;
    std::function<ui::LRESULT(ui::UINT, ui::WPARAM, ui::LPARAM)> onMessage;  // WM_USER and up
};

}  // namespace vftest
