#include "pages/CInstructions.h"

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/CChooseFile.h"
#include "pages/FirmwareImage.h"
#include "pages/PortSearch.h"
#include "pages/RunRecord.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CPropertySheet.h"
#include "receive/CSerialThread.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/FlashEnd.h"
#include "state/Globals.h"

CInstructions::CInstructions() : CPropertyPage(res::IDD_INSTRUCTIONS) {}

CInstructions::~CInstructions() { g_run->image.SetOnDigest(nullptr); }

void CInstructions::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_FIRMWARE_SUMMARY, m_summary);
}

ui::BOOL CInstructions::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    g_run->image.SetOnDigest([this] { ShowSummary(); });
    return ui::TRUE;
}

ui::BOOL CInstructions::OnSetActive() {
    ShowSummary();
    // Shown again after the flash page, the sheet still has that page's
    // buttons (Back only after a failure): this page can always be left
    // both ways.
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

void CInstructions::ShowSummary() { m_summary.SetWindowText(g_run->image.Summary()); }

ui::LRESULT CInstructions::OnWizardNext() {
    if (g_run->end.WorthAnotherAttempt()) {
        // Another attempt on the same port and file: the file is checked
        // again (it may have changed since), the last attempt's workers are
        // gone before the new ones start, and they must not end at once.
        if (!g_flashFile.IsOpen()) return -1;
        if (!g_run->end.FileCheckedSinceEnd() && !RecheckFile()) return -1;
        StopReceiveWorkers();
        g_stopSerial = false;
        g_run->end.ArmNextAttempt();
    }
    // No port yet: the flash page finds it by listening and starts the
    // pipeline on it then.
    if (PortSearch::Wanted()) return 0;
    // Neither result is examined: a pipeline that does not run shows up as
    // the flash page's communication error.
    if (g_port) g_port->SetEventMask(platform::comm::EV_RXCHAR);
    g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    return 0;
}

bool CInstructions::RecheckFile() {
    ui::HWND notify = nullptr;
    if (ui::CPropertySheet* sheet = GetSheet())
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (auto* file = dynamic_cast<CChooseFile*>(sheet->GetPage(i)))
                notify = file->GetSafeHwnd();
    const std::string name = g_flashFile.GetFilePath();
    g_run->image.Forget();
    if (CChooseFile::CheckOpenFile(name, nullptr, notify, GetSheetHwnd()) != 0) return false;
    ShowSummary();
    return true;
}

ui::LRESULT CInstructions::OnWizardBack() {
    g_flashFile.Close();
    g_run->image.Forget();
    return 0;
}
