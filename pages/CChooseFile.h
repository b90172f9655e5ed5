// The firmware file page: the user types or browses for the file; Next opens
// it for reading into g_flashFile, from which the flashing procedure takes
// its length and its bytes. Back returns to the port page and releases the
// port objects so that the port page can make them afresh.
//
// Opening refuses anything but a regular file of at most 2^31 - 1 bytes (a
// directory, a FIFO or a device would hang the upload or feed it nonsense)
// with the same message as a missing file; nothing blocks on the open.
#pragma once

#include <cstdint>

#include "platform/ui/CPropertyPage.h"

class CChooseFile : public ui::CPropertyPage {
public:
    static constexpr const char* kFilter =
        "VELKOR Flash Bios Files (*.hex)|*.hex|VELKOR Debug Files(*.dbg)|*.dbg|All Files "
        "(*.*)|*.*||";
    static constexpr const char* kDefaultExtension = "hex";
    static constexpr uint32_t kDialogFlags = 0x80006;  // explorer, hide read-only, overwrite prompt
    static constexpr const char* kOpenErrorText =
        "The wizard is having a problem opening your flash bios file";

    CChooseFile();

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::LRESULT OnWizardNext() override;
    ui::LRESULT OnWizardBack() override;
    void OnCommand(int id, int code) override;
    void OnBrowse();

    // Back's release of the port objects, also used by the port page for
    // what a failed Next left: the receive workers of earlier visits of the
    // flash page are stopped and joined first (they use the port and the
    // channel), then the line settings (which put back the saved line
    // parameters), the channel (its own guards) and the port (closed) are
    // released in that order. The pointers are cleared, so nothing can
    // release them a second time.
    static void ReleasePortObjects();

    ui::CEdit m_editFileName;
};
