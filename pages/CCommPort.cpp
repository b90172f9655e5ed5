#include "pages/CCommPort.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "pages/CChooseFile.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortNames.h"
#include "platform/ui/MessageBox.h"
#include "res/Resources.h"

namespace {

constexpr const char* kOpenErrorText =
    "Communication Error (cp)\nCommPort in Use or does not exist\nPlease chose the communications "
    "port that the VELKOR is on and Press NEXT\r\nor press CANCEL to exit the wizard.";
constexpr const char* kSettingsErrorText = "Communication Error (df) Cannot set Baud rate";

std::string PortLabel(int port) { return "COM" + std::to_string(port); }

}  // namespace

CCommPort::CCommPort() : CPropertyPage(res::IDD_COMMPORT) {}

void CCommPort::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_BAUD38400, m_radio38400);
    ui::DDX_Control(pDX, res::IDC_BAUD19200, m_radio19200);
    ui::DDX_Control(pDX, res::IDC_PORT_SPIN, m_spinPort);
    ui::DDX_Control(pDX, res::IDC_PORT_DEVICE, m_portDevice);
}

ui::BOOL CCommPort::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_spinPort.SetRange(kFirstPort, kLastPort);  // UDM_SETRANGE with 0x10023
    m_spinPort.SetPos(kFirstPort);
    m_lastValidPort = kFirstPort;
    if (g_baudRate == 19200) {
        m_radio19200.SetCheck(ui::BST_CHECKED);
        m_radio38400.SetCheck(ui::BST_UNCHECKED);
    } else if (g_baudRate == 38400) {
        m_radio38400.SetCheck(ui::BST_CHECKED);
        m_radio19200.SetCheck(ui::BST_UNCHECKED);
    }
    ShowPortDevice(kFirstPort);
    return ui::TRUE;
}

ui::BOOL CCommPort::OnSetActive() {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
    // Adapters come and go while the user is on other pages.
    ShowPortDevice(ChosenPort());
    return CPropertyPage::OnSetActive();
}

void CCommPort::OnCommand(int id, int code) {
    if (id == res::IDC_BAUD19200 && code == ui::BN_CLICKED) {
        OnBaud19200();
    } else if (id == res::IDC_BAUD38400 && code == ui::BN_CLICKED) {
        OnBaud38400();
    } else if (id == res::IDC_PORT_EDIT && code == ui::EN_CHANGE) {
        ShowPortDevice(ChosenPort());
    }
}

void CCommPort::OnBaud19200() { g_baudRate = 19200; }

void CCommPort::OnBaud38400() { g_baudRate = 38400; }

int CCommPort::ChosenPort(bool* boxValid) {
    const uintptr_t raw = static_cast<uintptr_t>(m_spinPort.GetPos());
    bool valid = false;
    if (ui::HIWORD(raw) == 0) {
        const int pos = static_cast<int16_t>(ui::LOWORD(raw));
        valid = pos >= kFirstPort && pos <= kLastPort;
        if (valid) m_lastValidPort = pos;
    }
    if (boxValid) *boxValid = valid;
    // A non-zero high half means the box holds no whole number in range; the
    // driver must never see an index outside 0 to 34, so fall back to the
    // last number that was valid.
    return std::clamp(m_lastValidPort, kFirstPort, kLastPort);
}

void CCommPort::ShowPortDevice(int port) {
    const std::vector<platform::comm::PortInfo> ports = platform::comm::ListPorts(port);
    for (const platform::comm::PortInfo& info : ports) {
        if (info.number == port) {
            m_portDevice.SetWindowText(PortLabel(port) + " opens " + info.description);
            return;
        }
    }
    m_portDevice.SetWindowText(PortLabel(port) + ": no serial device has this number.");
}

void CCommPort::ShowOpenFailure(int port, int error, bool lineSettings) {
    std::string text;
    if (lineSettings) {
        // It opened: the device itself refused the speed or the handshake.
        const std::optional<std::string> path = platform::comm::ResolvePort(port);
        text = PortLabel(port) + (path ? " (" + *path + ")" : std::string()) +
               " opened, but did not take the speed, parity or handshake.";
    } else if (error == CL_ALREADY_OPEN) {
        text = PortLabel(port) + " is already open in this wizard.";
    } else {
        // The objects are released by now, so the explanation sees the device
        // as another program would: absent, refused, held elsewhere, or free.
        const platform::comm::OpenFailure why = platform::comm::ExplainOpenFailure(port);
        if (why.kind == platform::comm::OpenFailure::Kind::None) {
            text = PortLabel(port) + (why.device.empty() ? "" : " (" + why.device + ")") +
                   " opened, but did not take the line settings.";
        } else {
            text = why.text;
        }
    }
    m_portDevice.SetWindowText(text);
}

ui::LRESULT CCommPort::OnWizardNext() {
    // Whatever an earlier Next that failed left behind goes first, in the
    // file page's Back order, so this Next can open the same port again.
    CChooseFile::ReleasePortObjects();
    g_stopSerial = false;

    bool boxValid = false;
    const int port = ChosenPort(&boxValid);
    // Show the number that is actually tried.
    if (!boxValid) m_spinPort.SetPos(port);
    const int index = port - 1;

    g_port = new Win32ComLink(index, kReceiveQueueSize, kTransmitQueueSize, 0);
    g_channel = new SerialChannel(g_port);

    uint16_t flags = 0;
    if (const int error = g_channel->CheckStatus(&flags); error != 0) {
        CChooseFile::ReleasePortObjects();
        ShowOpenFailure(port, error, false);
        ui::AfxMessageBox(kOpenErrorText, ui::MB_OK, 0);
        return -1;
    }

    g_lineControl = g_channel->GetLineControl();
    if (g_lineControl) g_lineControl->SetHandshake(0, 0);
    g_lineSettings = new LineSettings(g_channel);

    if (const int error = g_channel->CheckStatus(&flags); error != 0) {
        CChooseFile::ReleasePortObjects();
        ShowOpenFailure(port, error, true);
        ui::AfxMessageBox(kSettingsErrorText, ui::MB_OK, 0);
        return -1;
    }

    // A speed, parity or data size the port refuses here is not reported:
    // the page moves on.
    g_lineSettings->SetBaud(g_baudRate);
    g_lineSettings->SetParity('N');
    g_lineSettings->SetDataBits(8);
    ShowPortDevice(port);
    return 0;
}
