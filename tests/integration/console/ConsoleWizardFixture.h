// The small wizard the console front end is tested under: three test pages
// on their own templates, and the fixture that runs them modally on this
// thread while a person types on the other end of a pseudo-terminal or a pipe.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "UserEnd.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/console/ConsoleBackend.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/wait/WaitUntil.h"

// Named, not anonymous: the tests of one suite live in several files and
// share this one fixture type.
namespace consolewizard {

using namespace std::chrono_literals;
using namespace ui;
using ui::console::ConsoleBackend;
using ui::console::ConsoleOptions;

// Puts a three-page wizard, an About box and a two-button choice box on templates of its own, and
// runs the wizard against the console backend. SetUp registers the templates and binds the message
// queue to the test's thread. A test then calls Start, which joins the backend to one end of a
// terminal or pipe, and after it Run, which holds this thread in DoModal while a second thread
// types. Tests steer the pages through hook functions set on the sheet's page members before Run.
constexpr int kWelcome = 900;
constexpr int kSettings = 901;
constexpr int kOutput = 902;
constexpr int kAbout = 903;
constexpr int kChoice = 904;
constexpr int kFlashAnyway = 2001, kChooseAnother = 2002;
constexpr int kPortEdit = 1001, kPortSpin = 1002, kOutputBox = 1003, kBrowse = 1004,
              kFileName = 1005, kStatus = 1006, kBaud19200 = 1007, kBaud38400 = 1008,
              kDevice = 1009, kProgress = 1010;
constexpr UINT kAboutCommand = 0x0010;

inline void RegisterTestResources() {
    DialogTemplate welcome{kWelcome, "Welcome", 210, 154, "MS Sans Serif", 8, {}};
    welcome.controls = {
        {IDC_STATIC, ControlKind::kPicture, "", 10, 10, 50, 50, 0, 129, "A picture"},
        {IDC_STATIC, ControlKind::kStatic, "Hello from the first page", 10, 70, 150, 8, 0, 0, ""},
        {IDC_STATIC, ControlKind::kStatic, "It has two texts.", 10, 90, 150, 8, SS_CENTER, 0, ""},
    };
    DialogTemplate settings{kSettings, "Settings", 210, 154, "MS Sans Serif", 8, {}};
    // Order matters here. UDS_AUTOBUDDY pairs the spin with the control just before it, the port
    // edit, and WS_GROUP on 19200 opens the radio group that 38400 continues.
    settings.controls = {
        {IDC_STATIC, ControlKind::kStatic, "Choose the port and the file.", 21, 5, 166, 10, 0, 0,
         ""},
        {IDC_STATIC, ControlKind::kStatic, "Comm Port:", 41, 20, 36, 8, 0, 0, ""},
        {kPortEdit, ControlKind::kEdit, "", 85, 18, 40, 14, ES_AUTOHSCROLL, 0, "Port number"},
        {kPortSpin, ControlKind::kSpin, "", 126, 18, 10, 14,
         UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, ""},
        {kBaud19200, ControlKind::kRadioButton, "19200", 90, 44, 40, 10,
         BS_AUTORADIOBUTTON | WS_GROUP, 0, ""},
        {kBaud38400, ControlKind::kRadioButton, "38400", 90, 59, 42, 10, BS_AUTORADIOBUTTON, 0, ""},
        {IDC_STATIC, ControlKind::kGroupBox, "Baud Rate", 41, 36, 94, 39, 0, 0, ""},
        {kDevice, ControlKind::kStatic, "", 7, 78, 196, 10, 0, 0, ""},
        {IDC_STATIC, ControlKind::kStatic, "Flash Filename:", 7, 92, 49, 8, 0, 0, ""},
        {kFileName, ControlKind::kEdit, "", 7, 102, 150, 14, ES_AUTOHSCROLL, 0, "File name"},
        {kBrowse, ControlKind::kPushButton, "Browse", 160, 102, 40, 14, 0, 0, ""},
    };
    DialogTemplate output{kOutput, "Output", 210, 154, "MS Sans Serif", 8, {}};
    output.controls = {
        {kStatus, ControlKind::kStatic, "Working", 19, 7, 173, 61, SS_CENTER, 0, "Status"},
        {kProgress, ControlKind::kProgress, "", 7, 68, 196, 9, 0, 0, "Progress"},
        {kOutputBox, ControlKind::kEdit, "", 7, 78, 196, 69,
         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, "Output from the device"},
    };
    DialogTemplate about{kAbout, "About test", 200, 50, "MS Sans Serif", 8, {}};
    about.controls = {
        {IDC_STATIC, ControlKind::kStatic, "Test version 1", 40, 10, 119, 8, 0, 0, ""},
        {IDOK, ControlKind::kPushButton, "OK", 150, 7, 40, 14, BS_DEFPUSHBUTTON, 0, "OK"},
    };
    // A box whose buttons say what they do; the second is the default.
    DialogTemplate choice{kChoice, "The file is damaged", 200, 60, "MS Sans Serif", 8, {}};
    choice.controls = {
        {IDC_STATIC, ControlKind::kStatic, "Line 12 has a bad checksum.", 10, 10, 180, 8, 0, 0, ""},
        {kFlashAnyway, ControlKind::kPushButton, "&Flash anyway", 10, 40, 60, 14, 0, 0, ""},
        {kChooseAnother, ControlKind::kPushButton, "Choose &another file", 80, 40, 80, 14,
         BS_DEFPUSHBUTTON, 0, ""},
    };
    // The page that picks the port says so; the console's own port list goes there.
    settings.portChoice = true;
    // The braced list copies the templates, so a change to one of them, such as portChoice above,
    // has to come before this loop.
    for (const auto& t : {welcome, settings, output, about, choice}) RegisterDialogTemplate(t);
    RegisterString(kHelpStringBase + kSettings, "Help for the settings page.");
}

// A page whose behaviour a test supplies as functions. An empty hook is skipped, so a page with
// none set still opens, moves on and cancels.
class TestPage : public CPropertyPage {
public:
    explicit TestPage(int id) : CPropertyPage(id) {}
    std::function<void(TestPage&)> onInit;
    std::function<void(TestPage&)> onActive;
    // Its result goes back to the sheet as the answer to Next: by the MFC convention 0 moves on
    // and -1 stays on the page.
    std::function<LRESULT(TestPage&)> onNext;
    std::function<void(TestPage&, int id, int code)> onCommand;
    std::function<void(TestPage&)> onCancel;
    std::function<void(TestPage&, UINT message)> onMessage;
    // Counted before onNext runs, so the hook sees its own press included, and a press it refuses
    // counts too.
    int nexts = 0;
    bool cancelled = false;

    BOOL OnInitDialog() override {
        // The base runs first and the bar is hidden before onInit, so a hook can use the controls
        // and show the bar again. Pages without a progress control get null from GetDlgItem and
        // skip the hiding.
        CPropertyPage::OnInitDialog();
        // Hidden until a test gives it figures, as the flash page's bar is.
        if (Control* bar = GetDlgItem(kProgress)) bar->ShowWindow(false);
        if (onInit) onInit(*this);
        return TRUE;
    }
    BOOL OnSetActive() override {
        if (onActive) onActive(*this);
        return TRUE;
    }
    LRESULT OnWizardNext() override {
        ++nexts;
        return onNext ? onNext(*this) : 0;
    }
    void OnCommand(int id, int code) override {
        if (onCommand) onCommand(*this, id, code);
    }
    BOOL OnQueryCancel() override {
        cancelled = true;
        if (onCancel) onCancel(*this);
        return TRUE;
    }
    // The hook watches messages from WM_USER up and cannot swallow them: the base class handles
    // each one afterwards.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (onMessage && message >= WM_USER) onMessage(*this, message);
        return CPropertyPage::WindowProc(message, wParam, lParam);
    }
    // Posted, not sent: the new buttons appear when the sheet takes the message from the queue,
    // not by the time this returns.
    void SetButtons(LPARAM mask) { ui::PostMessage(GetSheetHwnd(), PSM_SETWIZBUTTONS, 0, mask); }
};

class TestSheet : public CPropertySheet {
public:
    TestSheet() : CPropertySheet("Test", nullptr, 0) {
        SetWizardMode();
        AddPage(&welcome);
        AddPage(&settings);
        AddPage(&output);
        m_onHelp = [](CPropertySheet* s) { WinHelp(s->GetSafeHwnd(), "", HELP_FINDER, 0); };
        // The button mask belongs to the sheet, not the page, so each page sets its own on
        // becoming active. A test that replaces onActive has to call SetButtons itself.
        welcome.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_NEXT); };
        settings.onInit = [](TestPage& p) {
            p.SendMessage(0, 0);  // nothing: keeps the shape of a page's init
            // UDM_SETRANGE takes the upper limit in the low word and the lower in the high word,
            // so MAKELONG(35, 1) means ports 1 to 35. The range is set before the position so that
            // 1 is checked against it.
            ui::SendMessage(p.GetDlgItem(kPortSpin)->Handle(), UDM_SETRANGE, 0, MAKELONG(35, 1));
            ui::SendMessage(p.GetDlgItem(kPortSpin)->Handle(), UDM_SETPOS, 0, MAKELONG(1, 0));
            ui::SendMessage(p.GetDlgItem(kBaud19200)->Handle(), BM_SETCHECK, BST_CHECKED, 0);
        };
        settings.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK | PSWIZB_NEXT); };
        output.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK | PSWIZB_FINISH); };
    }
    BOOL OnInitDialog() override {
        CPropertySheet::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, kAboutCommand, "&About test...");
        }
        return TRUE;
    }
    void OnSysCommand(UINT id, LPARAM lParam) override {
        // The low four bits of a system command are reserved for the system, so they are masked
        // off: 0x0013 still matches 0x0010. A new command id needs those bits zero.
        if ((id & 0xFFF0) == kAboutCommand) {
            CDialog about(kAbout);
            aboutResult = about.DoModal();
        } else {
            CPropertySheet::OnSysCommand(id, lParam);
        }
    }
    TestPage welcome{kWelcome};
    TestPage settings{kSettings};
    TestPage output{kOutput};
    // Stays 0 until the About box has closed, then holds what its DoModal returned.
    intptr_t aboutResult = 0;
};

// The wizard on this thread with the console on `end`; `user` runs on its
// own thread as the person at the keyboard.
class ConsoleWizard : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestResources();
        RestartQueueForTesting();
        BindInterfaceThread();
    }

    // Has to come before Run, which uses both end and backend. The descriptors in the caller's
    // options are overwritten with those of the new UserEnd; the other options pass through.
    void Start(UserEnd::Kind kind, ConsoleOptions options = {}) {
        end = std::make_unique<UserEnd>(kind);
        options.inFd = end->ConsoleIn();
        options.outFd = end->ConsoleOut();
        backend = std::make_unique<ConsoleBackend>(options);
        SetBackend(backend.get());
        end->StartReading();
    }

    // Runs the sheet to its end while `user` acts; returns DoModal's result.
    intptr_t Run(std::function<void()> user) {
        std::atomic<bool> done{false};
        std::thread person([&] {
            // A failed ASSERT inside user merely returns from it, and the ten seconds below start
            // then, not when Run is called.
            user();
            // A watchdog: a test that loses its way ends with a failure, not a hang.
            vftest::WaitUntil([&] { return done.load(); }, 10s);
            if (!done) {
                ADD_FAILURE() << "the wizard did not end; output:\n" << end->Output();
                // The interface thread is still inside DoModal and cannot be unwound from here, so
                // the whole process ends with status 3, without destructors and without running
                // the remaining tests.
                std::_Exit(3);
            }
        });
        intptr_t result = sheet.DoModal();
        // Set before the join: otherwise the person thread would wait out its ten seconds and end
        // the process.
        done = true;
        person.join();
        backend->Finish();
        return result;
    }

    void TearDown() override {
        // After Run this is a second Finish on the same backend, so Finish has to tolerate being
        // repeated. A test that never called Start has no backend.
        if (backend) backend->Finish();
        // The fixture owns the backend, so the registered pointer is cleared before the members
        // are destroyed.
        SetBackend(nullptr);
    }

    // A miss is recorded as a failure but the test goes on: the result is then s.size(), which is
    // still a valid `from` for a later search.
    static size_t Pos(const std::string& s, const std::string& what, size_t from = 0) {
        size_t at = s.find(what, from);
        EXPECT_NE(at, std::string::npos) << "missing \"" << what << "\" in:\n" << s;
        return at == std::string::npos ? s.size() : at;
    }

    // Members are destroyed in reverse order: the backend goes before the UserEnd whose
    // descriptors it was given, and the sheet goes last.
    TestSheet sheet;
    std::unique_ptr<UserEnd> end;
    std::unique_ptr<ConsoleBackend> backend;
};

}  // namespace consolewizard
