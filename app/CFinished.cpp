#include "app/CFinished.h"

#include "pages/RunRecord.h"
#include "res/Resources.h"
#include "state/FlashEnd.h"
#include "state/Globals.h"

CFinished::CFinished() : CPropertyPage(res::IDD_FINISHED) {}

void CFinished::DoDataExchange(ui::CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    ui::DDX_Control(pDX, res::IDC_FINISHED_TEXT, m_text);
}

ui::BOOL CFinished::OnSetActive() {
    m_text.SetWindowText(g_run->end.FinishedText());
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_FINISH);
    return ui::TRUE;
}

ui::BOOL CFinished::OnWizardFinish() {
    g_flashFile.Close();
    return ui::TRUE;
}
