// A page of the wizard sheet, on a dialog template. The contract the sheet
// keeps with its pages:
//  - OnInitDialog once per page per run of the sheet, when the page is first
//    shown, after its controls exist and DoDataExchange has bound them;
//  - OnSetActive at every arrival (the first right after OnInitDialog);
//  - OnWizardNext / OnWizardBack: 0 moves on, -1 stays;
//  - OnWizardFinish / OnQueryCancel: TRUE lets the wizard end.
// The defaults do nothing and let everything through.
#pragma once

#include "platform/ui/CWnd.h"
#include "platform/ui/ControlWrappers.h"

namespace ui {

class CPropertySheet;

class CPropertyPage : public CWnd {
public:
    explicit CPropertyPage(int templateId) : m_templateId(templateId) {}
    ~CPropertyPage() override;

    int TemplateId() const { return m_templateId; }
    std::string Caption() const;

    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}
    virtual BOOL OnInitDialog();
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return TRUE; }
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    virtual BOOL OnWizardFinish() { return TRUE; }
    virtual BOOL OnQueryCancel() { return TRUE; }
    // A control of the page was used (BN_CLICKED, EN_CHANGE ...).
    virtual void OnCommand(int /*id*/, int /*code*/) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The sheet this page is in (null before AddPage).
    CPropertySheet* GetSheet() const { return m_sheet; }
    // The sheet's window: where PSM_SETWIZBUTTONS goes.
    HWND GetSheetHwnd() const;

private:
    friend class CPropertySheet;
    void CreatePageWindow(CPropertySheet* sheet);
    void DestroyPageWindow();

    int m_templateId;
    CPropertySheet* m_sheet = nullptr;
};

}  // namespace ui
