#include "pages/CChooseFile.h"

#include <string>

#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/FirmwareCheck.h"
#include "pages/FirmwareImage.h"
#include "pages/LogTarget.h"
#include "pages/RunRecord.h"
#include "platform/file/FileOpenProblem.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/MessageBox.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

CChooseFile::CChooseFile() : CPropertyPage(res::IDD_CHOOSEFILE) {}

CChooseFile::~CChooseFile() { g_run->image.Forget(); }

void CChooseFile::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Control(pDX, res::IDC_FILENAME, m_editFileName);
    ui::DDX_Control(pDX, res::IDC_FILE_PROBLEM, m_fileProblem);
}

ui::BOOL CChooseFile::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // A file named on the command line is typed in for the user.
    if (const std::string& file = g_run->options.file; !file.empty())
        m_editFileName.SetWindowText(file);
    return ui::TRUE;
}

void CChooseFile::OnCommand(int id, int code) {
    if (id == res::IDC_BROWSE && code == ui::BN_CLICKED) OnBrowse();
}

ui::LRESULT CChooseFile::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message == WM_FIRMWARE_DIGEST) {
        g_run->image.OnDigestNotice(wParam);
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

void CChooseFile::OnBrowse() {
    ui::CFileDialog dialog(ui::TRUE, kDefaultExtension, nullptr, kDialogFlags, kFilter, nullptr);
    if (dialog.DoModal() == ui::IDOK) m_editFileName.SetWindowText(dialog.GetPathName());
}

ui::LRESULT CChooseFile::Refuse(ui::HWND sheet) {
    if (g_run->options.yes) {
        // Nobody is there to choose another file: end the run here, before
        // the device has been asked for anything.
        g_run->outcome = FlashOutcome::kFileRejected;
        ui::PostMessage(sheet, ui::WM_COMMAND, ui::IDCANCEL, 0);
    }
    return -1;
}

ui::LRESULT CChooseFile::OnWizardNext() {
    const std::string name = m_editFileName.GetWindowText();
    g_run->image.Forget();
    if (!g_flashFile.Open(name, platform::CFile::modeRead)) {
        m_fileProblem.SetWindowText(platform::FileOpenProblem::Explain(name).text);
        ui::AfxMessageBox(kOpenErrorText, ui::MB_OK, 0);
        return Refuse(GetSheetHwnd());
    }
    LogTarget::NoteFirmware(name);
    if (LogTarget::SameFile(g_run->options.logPath, name)) {
        g_flashFile.Close();
        m_fileProblem.SetWindowText(name + " is where the session log goes (--log).");
        ui::AfxMessageBox(kLogTargetText, ui::MB_OK, 0);
        return Refuse(GetSheetHwnd());
    }
    return CheckOpenFile(name, &m_fileProblem, GetSafeHwnd(), GetSheetHwnd());
}

ui::LRESULT CChooseFile::CheckOpenFile(const std::string& name, ui::CStatic* problem,
                                       ui::HWND notify, ui::HWND sheet) {
    auto say = [problem](const std::string& text) {
        if (problem) problem->SetWindowText(text);
    };
    // Damaged HEX, or no HEX at all under a HEX name: the user decides,
    // and going back is the default.
    auto flashAnyway = [&](const std::string& fault) {
        say("The file is damaged: " + fault);
        const int choice =
            ui::AfxChoiceBox(kDamagedIntro + fault + kDamagedQuestion, ui::MB_ICONEXCLAMATION,
                             {{kFlashAnyway, "&Flash it anyway"}, {kGoBack, "&Go back"}}, kGoBack);
        if (choice != kFlashAnyway) return false;
        say("The file is damaged and is sent anyway: " + fault);
        return true;
    };
    // The check reads from where the file stands: after an attempt, at its end.
    g_flashFile.SeekToBegin();
    const FirmwareCheck::Report report = FirmwareCheck::Examine(g_flashFile);
    switch (report.kind) {
        case FirmwareCheck::Kind::kUnreadable:
            g_flashFile.Close();
            say(name + " cannot be read: " + report.readError + ".");
            ui::AfxMessageBox(kOpenErrorText, ui::MB_OK, 0);
            return Refuse(sheet);
        case FirmwareCheck::Kind::kSizeMismatch:
            g_flashFile.Close();
            say(name + ": " + report.readError + ".");
            ui::AfxMessageBox(kSizeMismatchText, ui::MB_OK, 0);
            return Refuse(sheet);
        case FirmwareCheck::Kind::kEmpty:
        case FirmwareCheck::Kind::kBlank: {
            g_flashFile.Close();
            const bool empty = report.kind == FirmwareCheck::Kind::kEmpty;
            say(name + (empty ? " is empty" : " holds nothing but blank lines") +
                ": there is nothing to flash.");
            ui::AfxMessageBox(empty ? kEmptyText : kBlankText, ui::MB_OK, 0);
            return Refuse(sheet);
        }
        case FirmwareCheck::Kind::kHex:
        case FirmwareCheck::Kind::kNotHex: {
            // Asked about as --check says: damaged HEX, or no HEX under a HEX
            // name. A binary image under another name is sent as it is.
            std::string fault;
            if (FirmwareCheck::VerdictOf(report, name, &fault) == FirmwareCheck::Verdict::kAsk) {
                if (!flashAnyway(fault)) {
                    g_flashFile.Close();
                    return Refuse(sheet);
                }
                break;
            }
            say("");
            break;
        }
    }
    g_run->image.Accept(g_flashFile, report, notify);
    g_run->end.NoteFileChecked();
    return 0;
}

ui::BOOL CChooseFile::OnSetActive() {
    // Shown again after a failed flash, the sheet may still have the flash
    // page's Back-only buttons: this page can always be left both ways.
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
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
    if (g_run) g_run->port = RunPort{};
}
