#include "platform/ui/CDialog.h"

#include "platform/ui/DialogTemplate.h"

namespace ui {

CDialog::~CDialog() = default;

intptr_t CDialog::DoModal() {
    if (!FindDialogTemplate(m_templateId)) return -1;
    Window* w = CreateWnd(WindowRole::kDialog, m_parent, m_templateId, m_templateId);
    m_done = false;
    m_result = -1;
    OnInitDialog();
    {
        ModalScope scope(w);
        w->ShowWindow(true);
        RunModalLoop(&m_done);
    }
    DestroyWnd();
    return m_result;
}

void CDialog::EndDialog(int result) {
    m_result = result;
    m_done = true;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        int id = LOWORD(wParam);
        if (id == IDOK)
            OnOK();
        else if (id == IDCANCEL)
            OnCancel();
        return 0;
    }
    if (message == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

}  // namespace ui
