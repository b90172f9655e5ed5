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

// The description without the device path it starts with (the row shows
// the path in a column of its own).
std::string DescriptionOnly(const platform::comm::PortInfo& info) {
    const std::string prefix = info.path + ": ";
    if (info.description.rfind(prefix, 0) == 0) return info.description.substr(prefix.size());
    return info.description;
}

}  // namespace

CCommPort::CCommPort() : CPropertyPage(res::IDD_COMMPORT) {}

CCommPort::~CCommPort() { m_watcher.Stop(); }

void CCommPort::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_BAUD38400, m_radio38400);
    ui::DDX_Control(pDX, res::IDC_BAUD19200, m_radio19200);
    ui::DDX_Control(pDX, res::IDC_PORT_SPIN, m_spinPort);
    ui::DDX_Control(pDX, res::IDC_PORT_DEVICE, m_portDevice);
    ui::DDX_Control(pDX, res::IDC_PORT_LIST, m_portList);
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
    m_listed = false;
    m_rows.clear();
    ShowPortDevice(kFirstPort);
    return ui::TRUE;
}

ui::BOOL CCommPort::OnSetActive() {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
    // Adapters come and go while the user is on other pages.
    FillPortList();
    ShowPortDevice(ChosenPort());
    // ... and while the user is on this one.
    const platform::comm::PortEnvironment env = platform::comm::PortEnvironment::Default();
    std::vector<std::string> dirs = {env.devDir, env.byIdDir};
    if (!env.portDir.empty()) dirs.push_back(env.portDir);
    m_watcher.Start(GetSafeHwnd(), std::move(dirs));
    return CPropertyPage::OnSetActive();
}

ui::BOOL CCommPort::OnKillActive() {
    m_watcher.Stop();
    return CPropertyPage::OnKillActive();
}

ui::LRESULT CCommPort::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message == ui::WM_DEVICECHANGE) {
        OnDeviceChange();
        return ui::TRUE;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

void CCommPort::OnDeviceChange() {
    // A message already on its way when the page was left changes nothing.
    if (!WatchingDevices()) return;
    if (FillPortList()) ShowPortDevice(ChosenPort());
}

bool CCommPort::FillPortList() {
    std::vector<Row> rows;
    for (const platform::comm::PortInfo& info : platform::comm::ListPorts(kLastPort)) {
        std::string text = PortLabel(info.number) + "\t" + info.path;
        if (const std::string what = DescriptionOnly(info); !what.empty()) text += "\t" + what;
        rows.push_back(Row{info.number, std::move(text)});
    }
    const bool same = m_listed && rows.size() == m_rows.size() &&
                      std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                 [](const Row& a, const Row& b) { return a.text == b.text; });
    if (same) return false;
    m_rows = std::move(rows);
    m_listed = true;
    m_portList.ResetContent();
    for (const Row& row : m_rows) m_portList.AddString(row.text);
    SelectRowOf(ChosenPort());
    return true;
}

void CCommPort::SelectRowOf(int port) {
    int index = -1;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].number == port) index = static_cast<int>(i);
    m_portList.SetCurSel(index);
}

void CCommPort::OnCommand(int id, int code) {
    if (id == res::IDC_BAUD19200 && code == ui::BN_CLICKED) {
        OnBaud19200();
    } else if (id == res::IDC_BAUD38400 && code == ui::BN_CLICKED) {
        OnBaud38400();
    } else if (id == res::IDC_PORT_EDIT && code == ui::EN_CHANGE) {
        const int port = ChosenPort();
        SelectRowOf(port);
        ShowPortDevice(port);
    } else if (id == res::IDC_PORT_LIST && code == ui::LBN_SELCHANGE) {
        // The row's number goes into the box, as if typed there.
        const int index = m_portList.GetCurSel();
        if (index >= 0 && static_cast<size_t>(index) < m_rows.size()) {
            const int port = m_rows[static_cast<size_t>(index)].number;
            m_spinPort.SetPos(port);
            ChosenPort();
            ShowPortDevice(port);
        }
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
