#include "app/CFinished.h"

#include "app/Globals.h"
#include "res/Resources.h"

CFinished::CFinished() : CPropertyPage(res::IDD_FINISHED) {}

ui::BOOL CFinished::OnSetActive() {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_FINISH);
    return ui::TRUE;
}

ui::BOOL CFinished::OnWizardFinish() {
    g_flashFile.Close();
    return ui::TRUE;
}
