// A small program on the Qt front end with the test pages: a sheet of three
// pages, the About box on the sheet's menu, a message box, help and some
// device output. The screenshot tool's own test runs it; it is also a quick
// way to look at the front end without the wizard.
#include <cstdio>
#include <string>

#include "platform/ui/CDialog.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/qt/QtApplication.h"
#include "tests/gui/qt/TestSheet.h"
#include "tests/gui/qt/TestTemplates.h"

namespace {

class DemoSheet : public vftest::TestSheet {
public:
    using TestSheet::TestSheet;
    void OnSysCommand(ui::UINT id, ui::LPARAM lParam) override {
        if ((id & 0xFFF0) == 0x0010) {
            ui::CDialog about(vftest::kAboutBox, this);
            about.DoModal();
            return;
        }
        TestSheet::OnSysCommand(id, lParam);
    }
};

// What a device might say, control characters and markup included: it must
// show as plain text.
void FeedOutput(ui::Window* page) {
    if (ui::Control* status = ui::GetDlgItem(page, 1006))
        status->SetWindowText("Bytes so far: 1024\r\nFile size: 4096");
    ui::Control* out = ui::GetDlgItem(page, 1003);
    if (!out || !out->Text().empty()) return;
    const std::string text =
        "VELKOR bios 2.1\r\nFLASH PROGRAM "
        "Y/N)\x07\r\nFILE\r\n****\r\n\x1b[31m<b>ERROR</b>\r\n\xe9t\xe9\r\n";
    for (char ch : text) {
        char one[2] = {ch, '\0'};
        ui::SendMessage(out->Handle(), ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(one));
    }
}

int Body() {
    ui::BindInterfaceThread();
    vftest::RegisterTestTemplates();
    ui::RegisterString(ui::kHelpStringBase,
                       "The demonstration's help.\n\nEach page may have its own text.");
    vftest::TestPage a(vftest::kPageA, ui::PSWIZB_NEXT);
    vftest::TestPage b(vftest::kPageB);
    vftest::TestPage c(vftest::kPageC, ui::PSWIZB_BACK | ui::PSWIZB_FINISH);
    a.onCommand = [](int id, int code) {
        if (id == vftest::kIdButton && code == ui::BN_CLICKED)
            ui::AfxMessageBox(
                "Communication Error (cp)\nCommPort in Use or does not exist\r\nPress OK.");
    };
    c.onSetActive = [&c] { FeedOutput(c.GetWindow()); };
    DemoSheet sheet({&a, &b, &c});
    sheet.m_onHelp = [](ui::CPropertySheet* s) {
        ui::WinHelp(s->GetSafeHwnd(), "", ui::HELP_FINDER, 0);
    };
    intptr_t result = sheet.DoModal();
    std::printf("%s\n", result == ui::ID_WIZFINISH ? "finished" : "cancelled");
    return result == ui::ID_WIZFINISH ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return ui::qt::RunQtApplication(argc, argv, &Body); }
