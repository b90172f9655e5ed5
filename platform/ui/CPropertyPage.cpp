#include "platform/ui/CPropertyPage.h"

#include "platform/ui/CPropertySheet.h"

namespace ui {

CPropertyPage::~CPropertyPage() = default;

std::string CPropertyPage::Caption() const {
    const DialogTemplate* t = FindDialogTemplate(m_templateId);
    return t ? t->caption : std::string();
}

BOOL CPropertyPage::OnInitDialog() {
    CDataExchange dx(GetWindow());
    DoDataExchange(&dx);
    return TRUE;
}

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The low word holds the control's id, the high word its notification code.
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

HWND CPropertyPage::GetSheetHwnd() const { return m_sheet ? m_sheet->GetSafeHwnd() : nullptr; }

void CPropertyPage::CreatePageWindow(CPropertySheet* sheet) {
    CreateWnd(WindowRole::kPage, sheet, m_templateId, m_templateId);
}

void CPropertyPage::DestroyPageWindow() { DestroyWnd(); }

}  // namespace ui
