#include "pages/CChooseFile.h"

#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/MessageBox.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"

CChooseFile::CChooseFile() : CPropertyPage(res::IDD_CHOOSEFILE) {}

void CChooseFile::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_FILENAME, m_editFileName);
}

void CChooseFile::OnCommand(int id, int code) {
    if (id == res::IDC_BROWSE && code == ui::BN_CLICKED) OnBrowse();
}

void CChooseFile::OnBrowse() {
    ui::CFileDialog dialog(ui::TRUE, kDefaultExtension, nullptr, kDialogFlags, kFilter, nullptr);
    if (dialog.DoModal() == ui::IDOK) m_editFileName.SetWindowText(dialog.GetPathName());
}

ui::LRESULT CChooseFile::OnWizardNext() {
    const std::string name = m_editFileName.GetWindowText();
    if (!g_flashFile.Open(name, platform::CFile::modeRead)) {
        ui::AfxMessageBox(kOpenErrorText, ui::MB_OK, 0);
        return -1;
    }
    return 0;
}

ui::LRESULT CChooseFile::OnWizardBack() {
    ReleasePortObjects();
    return 0;
}

void CChooseFile::ReleasePortObjects() {
    StopReceiveWorkers();
    delete g_lineSettings;
    g_lineSettings = nullptr;
    delete g_channel;
    g_channel = nullptr;
    // The line control was the channel's own and went with it.
    g_lineControl = nullptr;
    delete g_port;
    g_port = nullptr;
}
