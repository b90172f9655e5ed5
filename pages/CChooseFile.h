// The firmware file page: the user types or browses for the file; Next opens
// it for reading into g_flashFile, from which the flashing procedure takes
// its length and its bytes. Back returns to the port page and releases the
// port objects so that the port page can make them afresh.
//
// Opening refuses anything but a regular file of at most 2^31 - 1 bytes (a
// directory, a FIFO or a device would hang the upload or feed it nonsense)
// with the same message as a missing file; nothing blocks on the open.
// Under the name the page then says why (platform::FileOpenProblem).
//
// A file that opens is checked before the page moves on (FirmwareCheck),
// because once the VELKOR has erased its flash only a whole, correct image
// brings it back:
//  - an empty file, or one of blank lines only, is refused: nothing to flash;
//  - a damaged Intel HEX file gets a box that names the first fault and its
//    line and offers to go back (the default) or to flash it anyway;
//  - anything that is not Intel HEX is sent unchanged, as always;
//  - a file that does not hold as many bytes as its size says is refused:
//    the upload sends the size, and it has to send what was checked;
//  - the file --log writes to is refused: the log would replace it.
// The accepted file goes to FirmwareImage, which starts its SHA-256.
//
// The page offers Back and Next whenever it is shown.
//
// Unattended (--yes), a file the page refuses ends the run before anything
// is sent, with the outcome "file rejected": the page cancels the wizard.
#pragma once

#include <cstdint>
#include <string>

#include "pages/FirmwareCheck.h"
#include "platform/ui/CPropertyPage.h"
#include "platform/ui/ControlWrappers.h"

class CChooseFile : public ui::CPropertyPage {
public:
    static constexpr const char* kFilter =
        "VELKOR Flash Bios Files (*.hex)|*.hex|VELKOR Debug Files(*.dbg)|*.dbg|All Files "
        "(*.*)|*.*||";
    static constexpr const char* kDefaultExtension = "hex";
    static constexpr uint32_t kDialogFlags = 0x80006;  // explorer, hide read-only, overwrite prompt
    static constexpr const char* kOpenErrorText =
        "The wizard is having a problem opening your flash bios file";
    static constexpr const char* kEmptyText =
        "The firmware file is empty: there is nothing to flash.\n\nPlease choose another file.";
    static constexpr const char* kBlankText =
        "The firmware file holds nothing but blank lines: there is nothing to flash.\n\n"
        "Please choose another file.";
    // The damaged file's box: this, the fault, kDamagedQuestion.
    static constexpr const char* kDamagedIntro = "The firmware file is damaged:\n";
    static constexpr const char* kDamagedQuestion =
        "\n\nOnce the VELKOR has erased its flash, only a complete, correct image brings it "
        "back. Go back and choose another file, or flash this one anyway?";
    // Its buttons. Neither is IDOK (1) or IDCANCEL (2): a front end sends
    // IDCANCEL for Esc and the close button, which must answer the default,
    // Go back, never the button that happens to share the number.
    static constexpr int kGoBack = 10;
    static constexpr int kFlashAnyway = 11;
    // A file named *.hex that is not Intel HEX at all gets the same question.
    static constexpr const char* kNotHexFault = FirmwareCheck::kNotHexFault;
    // A file whose bytes are not as many as its size says.
    static constexpr const char* kSizeMismatchText =
        "The firmware file does not hold as many bytes as its size says (a file the system "
        "makes up as it is read?), so what the wizard checked would not be what it sends.\n\n"
        "Please choose another file.";
    // The file --log is to write the session log to.
    static constexpr const char* kLogTargetText =
        "This is the file the session log is to be written to (--log): the log would replace "
        "the firmware.\n\nPlease choose another file.";

    CChooseFile();
    // The digest worker it started goes with the page: its notice has no
    // window to go to any more.
    ~CChooseFile() override;

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    ui::BOOL OnSetActive() override;
    ui::LRESULT OnWizardNext() override;
    ui::LRESULT OnWizardBack() override;
    void OnCommand(int id, int code) override;
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;
    void OnBrowse();

    // Back's release of the port objects, also used by the port page for
    // what a failed Next left: the receive workers of earlier visits of the
    // flash page are stopped and joined first (they use the port and the
    // channel), then the line settings (which put back the saved line
    // parameters), the channel (its own guards) and the port (closed) are
    // released in that order. The pointers are cleared, so nothing can
    // release them a second time.
    static void ReleasePortObjects();

    // Checks the firmware file open in g_flashFile (named `name`) as Next
    // does, with the same boxes; says why in `problem` when given. 0: the
    // file is accepted (FirmwareImage has it, `notify` gets the digest's
    // notice); -1: refused, the file is closed, and unattended the wizard
    // is cancelled through `sheet`. The instructions page checks the file
    // again this way before another attempt.
    static ui::LRESULT CheckOpenFile(const std::string& name, ui::CStatic* problem, ui::HWND notify,
                                     ui::HWND sheet);

    ui::CEdit m_editFileName;
    // Why Next refused the file (or what was wrong with one sent anyway).
    ui::CStatic m_fileProblem;

private:
    // Stay on the page; unattended, end the run instead.
    static ui::LRESULT Refuse(ui::HWND sheet);
};
