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
// A failed Next does not leave its objects behind: they are released, in the
// file page's Back order, before the page shows its message, so the port is
// not held while the user decides and a retry of the same number can open it.
#pragma once

#include <string>

#include "platform/ui/CPropertyPage.h"

class CCommPort : public ui::CPropertyPage {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 35;
    static constexpr int kReceiveQueueSize = 4096;
    static constexpr int kTransmitQueueSize = 16384;

    CCommPort();

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    ui::BOOL OnSetActive() override;
    ui::LRESULT OnWizardNext() override;
    void OnCommand(int id, int code) override;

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

private:
    void ShowPortDevice(int port);
    void ShowOpenFailure(int port, int error, bool lineSettings);

    // The last number the box held that was valid; 1 at the start.
    int m_lastValidPort = kFirstPort;
};
