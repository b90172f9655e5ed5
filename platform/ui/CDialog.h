// A modal dialog on a template (the About box).
#pragma once

#include "platform/ui/CWnd.h"

namespace ui {

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr)
        : m_templateId(templateId), m_parent(parent) {}
    ~CDialog() override;

    // Shows the dialog and runs its modal loop; the id it was ended with
    // (IDOK, IDCANCEL), or -1 when it could not be shown.
    virtual intptr_t DoModal();
    void EndDialog(int result);
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int TemplateId() const { return m_templateId; }

private:
    int m_templateId;
    CWnd* m_parent;
    bool m_done = false;
    int m_result = -1;
};

}  // namespace ui
