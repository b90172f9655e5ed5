// The port page: which serial port the VELKOR is on (COM1 to COM35) and the
// line speed (19200 or 38400). Next opens the port, puts a channel over it,
// turns handshaking off and sets the speed, no parity and 8 data bits; the
// objects it makes (g_port, g_channel, g_lineControl, g_lineSettings) serve
// every later page and the receive workers.
//
// Beside the number the page says which device that number opens, and after
// a failed open why it failed (absent, permission, another program), in the
// words of the serial layer; the message box keeps its fixed text.
//
// Beside them the page lists the serial ports this computer has (number,
// device, description), and keeps the list up to date while it is shown:
// a watcher tells it when devices or port links come and go, and it reads
// the list again then, so waiting costs nothing. Choosing a row chooses its
// number; typing a number selects its row.
//
// The number in the box is the port Next opens, or none: text that is not a
// whole number from 1 to 35 (spaces around it aside) is said to be no port
// under the box, and Next stays until it is one. The spin's position gives
// the index, as always; the box is only checked first.
//
// The command line fills the page: --port as a number is typed into the box
// (and checked like any other text); as a device path it is bound to a COM
// number (its own, if the path is listed, else the first free one), which
// the box then shows, and opened as it is. --speed picks the speed.
// (Unattended, a Next the page refuses is the front end's to end: --yes
// gives up on a page that stays.)
//
// Below the ports the list shows the USB serial adapters that are plugged
// in but have no port, with why (choosing one shows what to do), and the
// device line says when ModemManager may probe the chosen port. Next on a
// port that has only just appeared waits until ModemManager has had a few
// seconds with it.
//
// A failed Next does not leave its objects behind: they are released, in the
// file page's Back order, before the page shows its message, so the port is
// not held while the user decides and a retry of the same number can open it.
//
// Finding the port:
//  - A port that appears while the page is shown (an adapter plugged in) is
//    chosen and marked "just plugged in" in the list, and the device line
//    says so; one that goes away loses its mark. Ports are told apart by
//    their device, not their number (a new USB adapter can move the
//    numbers of the others).
//  - "Find the VELKOR" (or "auto" in the box, or --port auto) opens no port
//    at Next: the flash page listens on every port at the switch-on and
//    goes on through the one the VELKOR speaks on (PortSearch).
//  - The adapter of the last confirmed flash (RememberedAdapter) is where
//    the page starts, whatever number it has now, at that flash's speed,
//    unless the command line names a port or a speed; its row is marked and
//    the device line says so, or says that it is not plugged in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/PortText.h"
#include "pages/RememberedAdapter.h"
#include "pages/RunPort.h"
#include "platform/comm/CommError.h"
#include "platform/comm/PortNames.h"
#include "platform/ui/CPropertyPage.h"
#include "platform/ui/DeviceChangeWatcher.h"

class CCommPort : public ui::CPropertyPage {
public:
    static constexpr int kFirstPort = PortText::kFirstPort;
    static constexpr int kLastPort = PortText::kLastPort;

    CCommPort();
    ~CCommPort() override;

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    ui::BOOL OnSetActive() override;
    ui::BOOL OnKillActive() override;
    ui::LRESULT OnWizardNext() override;
    void OnCommand(int id, int code) override;
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;
    // WM_DEVICECHANGE: reads the ports again; the list and the device line
    // change only when the ports did.
    void OnDeviceChange();

    void OnBaud19200();
    void OnBaud38400();

    // The port number the box holds, 1 to 35; nullopt when its text is not
    // a whole number in that range (*why then says so, for under the box).
    std::optional<int> ChosenPort(std::string* why = nullptr) const;
    bool Finding() const;

    ui::CButton m_radio38400;
    ui::CButton m_radio19200;
    ui::CSpinButtonCtrl m_spinPort;
    ui::CEdit m_editPort;  // the spin's buddy: the number as shown
    // What the chosen number opens, or why it could not be opened.
    ui::CStatic m_portDevice;
    // The serial ports, one row each: "COMn<TAB>device<TAB>description".
    ui::CListBox m_portList;

    // Is the watcher running (the page is shown and inotify works)?
    bool WatchingDevices() const { return m_watcher.IsRunning(); }

private:
    struct Row {
        int number = 0;  // 0: an adapter without a port
        std::string text;
        std::string advice;  // for number 0: what to do about it
        std::string device;  // the device, links followed (empty for number 0)
    };
    // A port that has just appeared is left to ModemManager's probe first.
    void SettleBeforeOpen(const RunPort& port);
    // Reads the ports; true when the rows changed. With `changes`, ports that
    // were not there at the last reading are marked as just plugged in, and
    // the newest of them becomes the chosen port.
    bool FillPortList(bool changes = false);
    // The marks of a port's row and device line ("just plugged in", "used
    // last time"), empty when it has none.
    std::vector<std::string> MarksOf(const platform::comm::PortInfo& info) const;
    // The page starts at the adapter of the last confirmed flash.
    void StartAtRememberedAdapter();
    // The device line for "Find the VELKOR".
    void ShowFinding();
    void SelectRowOf(int port);
    // The device line for what the box holds now.
    void ShowChosenPort();
    void ShowPortDevice(int port);
    // The port as Next worked it out before the open (its device named
    // from that, never resolved again), and what the refused open left.
    void ShowOpenFailure(const RunPort& chosen, int error, bool lineSettings,
                         const platform::comm::CommError& cause);
    // The command line's --port and --speed.
    void ApplyRunOptions();
    std::vector<Row> m_rows;
    bool m_listed = false;
    bool m_shown = false;                // between OnSetActive and OnKillActive
    std::vector<std::string> m_plugged;  // devices plugged in while the page was shown
    std::optional<RememberedAdapter::Kept> m_remembered;
    ui::DeviceChangeWatcher m_watcher;
};
