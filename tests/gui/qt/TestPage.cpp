/*
 * Records what the sheet asks of a page and passes it on to optional test hooks; an empty hook is
 * skipped.
 */
#include "tests/gui/qt/TestPage.h"

#include "platform/ui/MessageQueue.h"

namespace vftest {

ui::BOOL TestPage::OnSetActive() {
    ++setActiveCount;
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, m_mask);
    if (onSetActive) onSetActive();
    return ui::TRUE;
}

void TestPage::OnCommand(int id, int code) {
    commands.emplace_back(id, code);
    if (onCommand) onCommand(id, code);
}

ui::LRESULT TestPage::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    // While onMessage is set, the base class gets nothing from WM_USER up.
    if (message >= ui::WM_USER && onMessage) return onMessage(message, wParam, lParam);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

}  // namespace vftest
