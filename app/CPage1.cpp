/*
 * Sets the wizard buttons on each activation, because the sheet's pages share them; only Next is
 * enabled.
 */
#include "app/CPage1.h"

#include "res/Resources.h"

CPage1::CPage1() : CPropertyPage(res::IDD_WELCOME) {}

ui::BOOL CPage1::OnInitDialog() { return CPropertyPage::OnInitDialog(); }

ui::BOOL CPage1::OnSetActive() {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}
