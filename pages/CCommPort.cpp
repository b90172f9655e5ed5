#include "pages/CCommPort.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/CChooseFile.h"
#include "pages/OpenFailureText.h"
#include "pages/PortAdvice.h"
#include "pages/PortObjects.h"
#include "pages/PortSearch.h"
#include "pages/PortText.h"
#include "pages/RunRecord.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

namespace {

constexpr const char* kOpenErrorText =
    "Communication Error (cp)\nCommPort in Use or does not exist\nPlease chose the communications "
    "port that the VELKOR is on and Press NEXT\r\nor press CANCEL to exit the wizard.";
constexpr const char* kSettingsErrorText = "Communication Error (df) Cannot set Baud rate";

std::string PortLabel(int port) { return "COM" + std::to_string(port); }

constexpr const char* kJustPluggedIn = "just plugged in";

std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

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
    ui::DDX_Control(pDX, res::IDC_PORT_EDIT, m_editPort);
    ui::DDX_Control(pDX, res::IDC_PORT_DEVICE, m_portDevice);
    ui::DDX_Control(pDX, res::IDC_PORT_LIST, m_portList);
}

ui::BOOL CCommPort::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (const int speed = g_run->options.speed; speed == 19200 || speed == 38400)
        g_baudRate = speed;
    m_spinPort.SetRange(kFirstPort, kLastPort);  // UDM_SETRANGE with 0x10023
    m_spinPort.SetPos(kFirstPort);
    m_plugged.clear();
    StartAtRememberedAdapter();
    if (g_baudRate == 19200) {
        m_radio19200.SetCheck(ui::BST_CHECKED);
        m_radio38400.SetCheck(ui::BST_UNCHECKED);
    } else if (g_baudRate == 38400) {
        m_radio38400.SetCheck(ui::BST_CHECKED);
        m_radio19200.SetCheck(ui::BST_UNCHECKED);
    }
    m_listed = false;
    m_rows.clear();
    ApplyRunOptions();
    ShowChosenPort();
    return ui::TRUE;
}

void CCommPort::StartAtRememberedAdapter() {
    m_remembered = RememberedAdapter::Load();
    if (!m_remembered) return;
    const RunOptions& options = g_run->options;
    // The command line's port and speed win over what was kept.
    if (options.port.empty()) {
        const int number =
            RememberedAdapter::NumberIn(platform::comm::ListPorts(kLastPort), *m_remembered);
        if (number) m_spinPort.SetPos(number);
    }
    if (options.speed == 0 && m_remembered->speed) g_baudRate = m_remembered->speed;
}

void CCommPort::ApplyRunOptions() {
    const std::string& port = g_run->options.port;
    if (port.empty()) return;
    if (port[0] != '/') {
        // A number, as if typed ("COM7" is taken as 7); checked like typing.
        const std::optional<int> named = platform::comm::ParsePortName(port);
        m_editPort.SetWindowText(named ? std::to_string(*named) : port);
        return;
    }
    // A device path: its own number when the list has it, else the first
    // number with nothing behind it, bound to the path so it opens that.
    const std::string wanted = platform::comm::CanonicalPath(port);
    int number = 0;
    std::vector<int> taken;
    for (const platform::comm::PortInfo& info : platform::comm::ListPorts(kLastPort)) {
        taken.push_back(info.number);
        if (!number && platform::comm::CanonicalPath(info.path) == wanted) number = info.number;
    }
    for (int n = kFirstPort; !number && n <= kLastPort; ++n)
        if (std::find(taken.begin(), taken.end(), n) == taken.end() &&
            !platform::comm::ResolvePort(n))
            number = n;
    if (!number) number = kLastPort;
    platform::comm::BindPort(number, port);
    m_spinPort.SetPos(number);
}

ui::BOOL CCommPort::OnSetActive() {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
    // Adapters come and go while the user is on other pages.
    FillPortList();
    ShowChosenPort();
    // ... and while the user is on this one.
    const platform::comm::PortEnvironment env = platform::comm::PortEnvironment::Default();
    std::vector<std::string> dirs = {env.devDir, env.byIdDir};
    if (!env.portDir.empty()) dirs.push_back(env.portDir);
    // Adapters that get no port show up only there.
    for (const std::string& dir : platform::comm::UsbNodeDirs(env)) dirs.push_back(dir);
    m_watcher.Start(GetSafeHwnd(), std::move(dirs));
    m_shown = true;
    return CPropertyPage::OnSetActive();
}

ui::BOOL CCommPort::OnKillActive() {
    m_shown = false;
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
    // (The watcher, or the system itself on Windows, tells the page.)
    if (!m_shown) return;
    if (FillPortList(true)) ShowChosenPort();
}

bool CCommPort::FillPortList(bool changes) {
    const std::vector<platform::comm::PortInfo> ports = platform::comm::ListPorts(kLastPort);
    std::vector<std::string> devices;
    for (const platform::comm::PortInfo& info : ports)
        devices.push_back(platform::comm::CanonicalPath(info.path));
    // A mark lasts while its device is there; a device that comes back is
    // plugged in again.
    std::erase_if(m_plugged, [&devices](const std::string& d) {
        return std::find(devices.begin(), devices.end(), d) == devices.end();
    });
    int newest = 0;
    if (changes && m_listed) {
        for (size_t i = 0; i < ports.size(); ++i) {
            const bool before = std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& row) {
                return row.number != 0 && row.device == devices[i];
            });
            if (before) continue;
            if (std::find(m_plugged.begin(), m_plugged.end(), devices[i]) == m_plugged.end())
                m_plugged.push_back(devices[i]);
            newest = ports[i].number;
        }
    }
    std::vector<Row> rows;
    for (size_t i = 0; i < ports.size(); ++i) {
        const platform::comm::PortInfo& info = ports[i];
        std::string text = PortLabel(info.number) + "\t" + info.path;
        std::string what = DescriptionOnly(info);
        if (const std::vector<std::string> marks = MarksOf(info); !marks.empty())
            what = "[" + Joined(marks, "; ") + "]" + (what.empty() ? "" : " " + what);
        if (!what.empty()) text += "\t" + what;
        rows.push_back(Row{info.number, std::move(text), {}, devices[i]});
    }
    // Adapters that are plugged in but have no port, after the ports: the
    // row says why, choosing it says what to do.
    for (const platform::comm::StrandedAdapter& a : platform::comm::FindStrandedAdapters())
        rows.push_back(
            Row{0,
                "-\t" + PortAdvice::AdapterLabel(a) + "\t" + PortAdvice::StrandedReason(a),
                PortAdvice::StrandedText(a),
                {}});
    const bool same = m_listed && rows.size() == m_rows.size() &&
                      std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                 [](const Row& a, const Row& b) { return a.text == b.text; });
    // The devices can change behind the same words (a number moved on).
    m_rows = std::move(rows);
    m_listed = true;
    if (same && !newest) return false;
    m_portList.ResetContent();
    for (const Row& row : m_rows) m_portList.AddString(row.text);
    // An adapter plugged in while the page is shown is the one the user
    // means: it is chosen, as a click on its row would choose it.
    if (newest) m_spinPort.SetPos(newest);
    SelectRowOf(ChosenPort().value_or(-1));
    return true;
}

std::vector<std::string> CCommPort::MarksOf(const platform::comm::PortInfo& info) const {
    std::vector<std::string> marks;
    const std::string device = platform::comm::CanonicalPath(info.path);
    if (std::find(m_plugged.begin(), m_plugged.end(), device) != m_plugged.end())
        marks.emplace_back(kJustPluggedIn);
    if (m_remembered && RememberedAdapter::Matches(m_remembered->identity, info))
        marks.push_back(RememberedAdapter::Mark(m_remembered->identity));
    return marks;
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
        ShowChosenPort();
    } else if (id == res::IDC_PORT_FIND && code == ui::BN_CLICKED) {
        // As if typed: the box says what Next will do.
        m_editPort.SetWindowText("auto");
        ShowChosenPort();
    } else if (id == res::IDC_PORT_LIST && code == ui::LBN_SELCHANGE) {
        // The row's number goes into the box, as if typed there.
        const int index = m_portList.GetCurSel();
        if (index >= 0 && static_cast<size_t>(index) < m_rows.size()) {
            const Row& row = m_rows[static_cast<size_t>(index)];
            if (row.number == 0) {
                // An adapter without a port: nothing to choose, only advice.
                m_portDevice.SetWindowText(row.advice);
                return;
            }
            const int port = row.number;
            m_spinPort.SetPos(port);
            ShowPortDevice(port);
        }
    }
}

void CCommPort::OnBaud19200() { g_baudRate = 19200; }

void CCommPort::OnBaud38400() { g_baudRate = 38400; }

bool CCommPort::Finding() const { return PortText::IsFind(m_editPort.GetWindowText()); }

std::optional<int> CCommPort::ChosenPort(std::string* why) const {
    return PortText::Number(m_editPort.GetWindowText(), why);
}

void CCommPort::ShowChosenPort() {
    std::string why;
    if (Finding()) {
        SelectRowOf(-1);
        ShowFinding();
    } else if (const std::optional<int> port = ChosenPort(&why)) {
        SelectRowOf(*port);
        ShowPortDevice(*port);
    } else {
        SelectRowOf(-1);
        m_portDevice.SetWindowText(why);
    }
}

void CCommPort::ShowFinding() {
    std::vector<std::string> ports;
    for (const Row& row : m_rows)
        if (row.number != 0) ports.push_back(PortLabel(row.number));
    std::string list;
    for (size_t i = 0; i < ports.size(); ++i)
        list += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + ports[i];
    if (ports.empty()) {
        m_portDevice.SetWindowText(
            "Find the VELKOR: there is no serial port to listen on now. Plug the VELKOR's "
            "adapter in.");
        return;
    }
    m_portDevice.SetWindowText(
        "Find the VELKOR: when it is switched on, the wizard listens on " + list +
        " (those no other program holds) for its start-up prompt and flashes through the port "
        "it comes on. Nothing is sent to a port before the VELKOR has spoken on it, and the "
        "others are left as they were.");
}

void CCommPort::ShowPortDevice(int port) {
    const std::vector<platform::comm::PortInfo> ports = platform::comm::ListPorts(kLastPort);
    for (const platform::comm::PortInfo& info : ports) {
        if (info.number == port) {
            std::string text = PortLabel(port) + " opens " + info.description;
            const std::string device = platform::comm::CanonicalPath(info.path);
            if (std::find(m_plugged.begin(), m_plugged.end(), device) != m_plugged.end())
                text +=
                    "\nJust plugged in, so the wizard chose it; choose another port if this "
                    "is not the VELKOR's adapter.";
            if (m_remembered && RememberedAdapter::Matches(m_remembered->identity, info))
                text += "\nThe adapter of the last flash: " +
                        RememberedAdapter::Describe(m_remembered->identity) + ", now " +
                        PortLabel(port) + ".";
            else if (m_remembered && !RememberedAdapter::NumberIn(ports, *m_remembered))
                text += "\nThe adapter of the last flash, " +
                        RememberedAdapter::Describe(m_remembered->identity) +
                        ", is not plugged in.";
            const std::string note = PortAdvice::ModemManagerText(
                port, info.path, platform::comm::WatchModemManager(info.path));
            if (!note.empty()) text += "\n" + note;
            m_portDevice.SetWindowText(text);
            return;
        }
    }
    if (platform::comm::BoundPort(port)) {
        // Named for this run, but no serial device: say what it is.
        m_portDevice.SetWindowText(OpenFailureText::Explain(
            platform::comm::ExplainOpenFailure(port, platform::comm::ProbeOpen(port))));
        return;
    }
    std::string text = PortLabel(port) + ": no serial device has this number.";
    // The commonest reason there is none: an adapter that got no port.
    const std::vector<platform::comm::StrandedAdapter> stranded =
        platform::comm::FindStrandedAdapters();
    if (!stranded.empty()) text += "\n" + PortAdvice::StrandedText(stranded.front());
    m_portDevice.SetWindowText(text);
}

void CCommPort::ShowOpenFailure(const RunPort& chosen, int error, bool lineSettings,
                                const platform::comm::CommError& cause) {
    const int port = chosen.number;
    std::string text;
    if (lineSettings) {
        // It opened: the device itself refused the speed or the handshake.
        text = PortLabel(port) + (chosen.device.empty() ? "" : " (" + chosen.device + ")") +
               " opened, but did not take the speed, parity or handshake.";
    } else if (error == CL_ALREADY_OPEN) {
        text = PortLabel(port) + " is already open in this wizard.";
    } else {
        // From the record the refused open left: absent, refused, held
        // elsewhere; or none, when the device opened and a setting failed.
        const platform::comm::OpenFailure why = platform::comm::ExplainOpenFailure(port, cause);
        if (why.kind == platform::comm::OpenFailure::Kind::kNone) {
            text = PortLabel(port) + (why.device.empty() ? "" : " (" + why.device + ")") +
                   " opened, but did not take the line settings.";
        } else {
            text = OpenFailureText::Explain(why);
        }
        if (why.kind == platform::comm::OpenFailure::Kind::kAbsent) {
            const std::vector<platform::comm::StrandedAdapter> stranded =
                platform::comm::FindStrandedAdapters();
            if (!stranded.empty()) text += "\n" + PortAdvice::StrandedText(stranded.front());
        }
    }
    m_portDevice.SetWindowText(text);
}

void CCommPort::SettleBeforeOpen(const RunPort& port) {
    if (port.device.empty()) return;
    const int64_t wait = PortAdvice::SettleWaitMs(platform::comm::WatchModemManager(port.device));
    if (wait <= 0) return;
    // ModemManager probes a port that has just appeared with AT commands
    // for a few seconds; opened in the middle of it, the line is shared.
    m_portDevice.SetWindowText(PortAdvice::SettleText(port.number, wait));
    ui::Sleep(static_cast<uint32_t>(wait));
}

ui::LRESULT CCommPort::OnWizardNext() {
    if (Finding()) {
        // No port now: the flash page listens for the VELKOR on every one.
        CChooseFile::ReleasePortObjects();
        g_stopSerial = false;
        PortSearch::SetWanted(true);
        ShowChosenPort();
        return 0;
    }
    // Only a number the box shows is opened.
    std::string why;
    const std::optional<int> chosen = ChosenPort(&why);
    if (!chosen) {
        m_portDevice.SetWindowText(why);
        return -1;
    }

    // Whatever an earlier Next that failed left behind goes first, in the
    // file page's Back order, so this Next can open the same port again.
    CChooseFile::ReleasePortObjects();
    g_stopSerial = false;

    // The spin's position gives the index. Spaces around the number are
    // not a number to it: the box gets the bare number first, and so shows
    // the number that is opened as the spin writes it.
    if (m_editPort.GetWindowText() != std::to_string(*chosen)) m_spinPort.SetPos(*chosen);
    const int port = static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(m_spinPort.GetPos())));
    const int index = port - 1;
    // What the number stands for is worked out once, here: the log, the
    // port watch and the remembered adapter all speak of this device.
    RunPort chosenPort = RunPort::Of(port);
    SettleBeforeOpen(chosenPort);

    PortSearch::SetWanted(false);

    // Released (in the file page's Back order) before a message is shown.
    PortObjects objects;
    int error = 0;
    switch (objects.Open(index + 1, g_baudRate, &error)) {
        case PortObjects::Opened::kOpenFailed:
            ShowOpenFailure(chosenPort, error, false, objects.OpenCause());
            ui::AfxMessageBox(kOpenErrorText, ui::MB_OK, 0);
            return -1;
        case PortObjects::Opened::kSettingsFailed:
            ShowOpenFailure(chosenPort, error, true, objects.OpenCause());
            ui::AfxMessageBox(kSettingsErrorText, ui::MB_OK, 0);
            return -1;
        case PortObjects::Opened::kOpen:
            break;
    }
    // A speed, parity or data size the port refused is not reported: the
    // page moves on.
    objects.MakeShared(std::move(chosenPort));
    ShowPortDevice(port);
    return 0;
}
