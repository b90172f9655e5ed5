#include "pages/CInstructions.h"

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "pages/FirmwareImage.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"

CInstructions::CInstructions() : CPropertyPage(res::IDD_INSTRUCTIONS) {}

CInstructions::~CInstructions() { FirmwareImage::Current().SetOnDigest(nullptr); }

void CInstructions::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_FIRMWARE_SUMMARY, m_summary);
}

ui::BOOL CInstructions::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    FirmwareImage::Current().SetOnDigest([this] { ShowSummary(); });
    return ui::TRUE;
}

ui::BOOL CInstructions::OnSetActive() {
    ShowSummary();
    return CPropertyPage::OnSetActive();
}

void CInstructions::ShowSummary() { m_summary.SetWindowText(FirmwareImage::Current().Summary()); }

ui::LRESULT CInstructions::OnWizardNext() {
    // Neither result is examined: a pipeline that does not run shows up as
    // the flash page's communication error.
    if (g_port) g_port->SetEventMask(platform::comm::EV_RXCHAR);
    g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    return 0;
}

ui::LRESULT CInstructions::OnWizardBack() {
    g_flashFile.Close();
    FirmwareImage::Current().Forget();
    return 0;
}
