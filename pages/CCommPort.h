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
// A failed Next does not leave its objects behind: they are released, in the
// file page's Back order, before the page shows its message, so the port is
// not held while the user decides and a retry of the same number can open it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CPropertyPage.h"
#include "platform/ui/DeviceChangeWatcher.h"

class CCommPort : public ui::CPropertyPage {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 35;
    static constexpr int kReceiveQueueSize = 4096;
    static constexpr int kTransmitQueueSize = 16384;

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

    // The port number Next uses: the spin's position when the box holds a
    // whole number from 1 to 35, else the last valid one. Always 1 to 35.
    // *boxValid (if given) says whether the box's text was used.
    int ChosenPort(bool* boxValid = nullptr);

    ui::CButton m_radio38400;
    ui::CButton m_radio19200;
    ui::CSpinButtonCtrl m_spinPort;
    // What the chosen number opens, or why it could not be opened.
    ui::CStatic m_portDevice;
    // The serial ports, one row each: "COMn<TAB>device<TAB>description".
    ui::CListBox m_portList;

    // Is the watcher running (the page is shown and inotify works)?
    bool WatchingDevices() const { return m_watcher.IsRunning(); }

private:
    struct Row {
        int number = 0;
        std::string text;
    };
    // Reads the ports; true when the rows changed.
    bool FillPortList();
    void SelectRowOf(int port);
    void ShowPortDevice(int port);
    void ShowOpenFailure(int port, int error, bool lineSettings);

    // The last number the box held that was valid; 1 at the start.
    int m_lastValidPort = kFirstPort;
    std::vector<Row> m_rows;
    bool m_listed = false;
    ui::DeviceChangeWatcher m_watcher;
};
