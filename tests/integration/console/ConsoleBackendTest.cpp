// The console front end under a small wizard of its own: three test pages on
// their own templates, run modally on this thread (the interface thread),
// while the test types on the other end of a pseudo-terminal or a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "UserEnd.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/console/ConsoleBackend.h"
#include "platform/ui/console/SignalPipe.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/wait/WaitUntil.h"

using namespace std::chrono_literals;
using namespace ui;
using ui::console::ConsoleBackend;
using ui::console::ConsoleOptions;
using ui::console::SignalPipe;

namespace {

constexpr int kWelcome = 900;
constexpr int kSettings = 901;
constexpr int kOutput = 902;
constexpr int kAbout = 903;
constexpr int kChoice = 904;
constexpr int kFlashAnyway = 2001, kChooseAnother = 2002;
constexpr int kPortEdit = 1001, kPortSpin = 1002, kOutputBox = 1003, kBrowse = 1004,
              kFileName = 1005, kStatus = 1006, kBaud19200 = 1007, kBaud38400 = 1008,
              kDevice = 1009;
constexpr UINT kAboutCommand = 0x0010;

void RegisterTestResources() {
    DialogTemplate welcome{kWelcome, "Welcome", 210, 154, "MS Sans Serif", 8, {}};
    welcome.controls = {
        {IDC_STATIC, ControlKind::Picture, "", 10, 10, 50, 50, 0, 129, "A picture"},
        {IDC_STATIC, ControlKind::Static, "Hello from the first page", 10, 70, 150, 8, 0, 0, ""},
        {IDC_STATIC, ControlKind::Static, "It has two texts.", 10, 90, 150, 8, SS_CENTER, 0, ""},
    };
    DialogTemplate settings{kSettings, "Settings", 210, 154, "MS Sans Serif", 8, {}};
    settings.controls = {
        {IDC_STATIC, ControlKind::Static, "Choose the port and the file.", 21, 5, 166, 10, 0, 0,
         ""},
        {IDC_STATIC, ControlKind::Static, "Comm Port:", 41, 20, 36, 8, 0, 0, ""},
        {kPortEdit, ControlKind::Edit, "", 85, 18, 40, 14, ES_AUTOHSCROLL, 0, "Port number"},
        {kPortSpin, ControlKind::Spin, "", 126, 18, 10, 14,
         UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, ""},
        {kBaud19200, ControlKind::RadioButton, "19200", 90, 44, 40, 10,
         BS_AUTORADIOBUTTON | WS_GROUP, 0, ""},
        {kBaud38400, ControlKind::RadioButton, "38400", 90, 59, 42, 10, BS_AUTORADIOBUTTON, 0, ""},
        {IDC_STATIC, ControlKind::GroupBox, "Baud Rate", 41, 36, 94, 39, 0, 0, ""},
        {kDevice, ControlKind::Static, "", 7, 78, 196, 10, 0, 0, ""},
        {IDC_STATIC, ControlKind::Static, "Flash Filename:", 7, 92, 49, 8, 0, 0, ""},
        {kFileName, ControlKind::Edit, "", 7, 102, 150, 14, ES_AUTOHSCROLL, 0, "File name"},
        {kBrowse, ControlKind::PushButton, "Browse", 160, 102, 40, 14, 0, 0, ""},
    };
    DialogTemplate output{kOutput, "Output", 210, 154, "MS Sans Serif", 8, {}};
    output.controls = {
        {kStatus, ControlKind::Static, "Working", 19, 7, 173, 61, SS_CENTER, 0, "Status"},
        {kOutputBox, ControlKind::Edit, "", 7, 78, 196, 69,
         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, "Output from the device"},
    };
    DialogTemplate about{kAbout, "About test", 200, 50, "MS Sans Serif", 8, {}};
    about.controls = {
        {IDC_STATIC, ControlKind::Static, "Test version 1", 40, 10, 119, 8, 0, 0, ""},
        {IDOK, ControlKind::PushButton, "OK", 150, 7, 40, 14, BS_DEFPUSHBUTTON, 0, "OK"},
    };
    // A box whose buttons say what they do; the second is the default.
    DialogTemplate choice{kChoice, "The file is damaged", 200, 60, "MS Sans Serif", 8, {}};
    choice.controls = {
        {IDC_STATIC, ControlKind::Static, "Line 12 has a bad checksum.", 10, 10, 180, 8, 0, 0, ""},
        {kFlashAnyway, ControlKind::PushButton, "&Flash anyway", 10, 40, 60, 14, 0, 0, ""},
        {kChooseAnother, ControlKind::PushButton, "Choose &another file", 80, 40, 80, 14,
         BS_DEFPUSHBUTTON, 0, ""},
    };
    // The page that picks the port says so; the console's own port list goes there.
    settings.portChoice = true;
    for (const auto& t : {welcome, settings, output, about, choice}) RegisterDialogTemplate(t);
    RegisterString(kHelpStringBase + kSettings, "Help for the settings page.");
}

class TestPage : public CPropertyPage {
public:
    explicit TestPage(int id) : CPropertyPage(id) {}
    std::function<void(TestPage&)> onInit;
    std::function<void(TestPage&)> onActive;
    std::function<LRESULT(TestPage&)> onNext;
    std::function<void(TestPage&, int id, int code)> onCommand;
    std::function<void(TestPage&)> onCancel;
    std::function<void(TestPage&, UINT message)> onMessage;
    int nexts = 0;
    bool cancelled = false;

    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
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
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (onMessage && message >= WM_USER) onMessage(*this, message);
        return CPropertyPage::WindowProc(message, wParam, lParam);
    }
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
        welcome.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_NEXT); };
        settings.onInit = [](TestPage& p) {
            p.SendMessage(0, 0);  // nothing: keeps the shape of a page's init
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
            user();
            // A watchdog: a test that loses its way ends with a failure, not a hang.
            vftest::WaitUntil([&] { return done.load(); }, 10s);
            if (!done) {
                ADD_FAILURE() << "the wizard did not end; output:\n" << end->Output();
                std::_Exit(3);
            }
        });
        intptr_t result = sheet.DoModal();
        done = true;
        person.join();
        backend->Finish();
        return result;
    }

    void TearDown() override {
        if (backend) backend->Finish();
        SetBackend(nullptr);
    }

    static size_t Pos(const std::string& s, const std::string& what, size_t from = 0) {
        size_t at = s.find(what, from);
        EXPECT_NE(at, std::string::npos) << "missing \"" << what << "\" in:\n" << s;
        return at == std::string::npos ? s.size() : at;
    }

    TestSheet sheet;
    std::unique_ptr<UserEnd> end;
    std::unique_ptr<ConsoleBackend> backend;
};

TEST_F(ConsoleWizard, PagesShowTheirTextsInOrderAndOnlyTheKeysThatWork) {
    Start(UserEnd::Kind::kPipes);
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\n");
        ASSERT_TRUE(end->WaitFor("[1-5] change an item"));
        end->Type("c\n");
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(sheet.settings.cancelled);
    const std::string out = end->Output();
    // Welcome: its texts in template order, the picture left out; Next but no Back.
    size_t page1 = Pos(out, "== Test: Welcome (page 1 of 3) ==");
    size_t hello = Pos(out, "Hello from the first page", page1);
    Pos(out, "It has two texts.", hello);
    size_t keys1 =
        Pos(out, "Keys: [Enter/n] Next >   [c] Cancel   [h] Help   [a] About test...", hello);
    // Settings: label with its field, the group box before its buttons, the file name and Browse.
    size_t page2 = Pos(out, "== Test: Settings (page 2 of 3) ==", keys1);
    size_t text = Pos(out, "Choose the port and the file.", page2);
    size_t port = Pos(out, " 1) Comm Port: 1   (1-35; + or - steps)", text);
    size_t group = Pos(out, "  Baud Rate:", port);
    size_t r1 = Pos(out, " 2) (*) 19200", group);
    size_t r2 = Pos(out, " 3) ( ) 38400", r1);
    size_t file = Pos(out, " 4) Flash Filename: ", r2);
    Pos(out, " 5) [Browse]", file);
    Pos(out, "Keys: [b] < Back   [Enter/n] Next >   [c] Cancel", page2);
    EXPECT_EQ(out.substr(0, page2).find("Back"), std::string::npos)
        << "the welcome page has no Back";
    // Not a terminal: plain lines, not one escape sequence.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// Where the computer's ports are listed is the model's word (the page that
// picks the port), not a guess from a label.
TEST_F(ConsoleWizard, ThePortListGoesOnThePageThatPicksThePortAndNowhereElse) {
    ConsoleOptions options;
    options.listPorts = [] { return std::vector<std::string>{"COM1  /dev/ttyUSB0"}; };
    Start(UserEnd::Kind::kPipes, options);
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\n");
        ASSERT_TRUE(end->WaitFor("[1-5] change an item"));
        end->Type("\n");
        ASSERT_TRUE(end->WaitFor("== Test: Output (page 3 of 3) =="));
        end->Type("c\n");
    });
    EXPECT_EQ(result, IDCANCEL);
    const std::string out = end->Output();
    const size_t settings = Pos(out, "== Test: Settings (page 2 of 3) ==");
    const size_t output = Pos(out, "== Test: Output (page 3 of 3) ==", settings);
    const size_t list = Pos(out, "  Serial ports on this computer:", settings);
    EXPECT_LT(list, output);
    Pos(out, "    COM1  /dev/ttyUSB0", list);
    EXPECT_EQ(out.find("Serial ports on this computer:", output), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, settings).find("Serial ports"), std::string::npos) << out;
}

TEST_F(ConsoleWizard, ItemsTakeNumbersStepsClicksAndText) {
    Start(UserEnd::Kind::kPipes);
    int pos = 0;
    bool checked38400 = false;
    std::string fileName;
    int changes = 0;
    sheet.settings.onCommand = [&](TestPage&, int id, int code) {
        if (id == kPortEdit && code == EN_CHANGE) ++changes;
    };
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        pos =
            static_cast<int>(ui::SendMessage(p.GetDlgItem(kPortSpin)->Handle(), UDM_GETPOS, 0, 0));
        checked38400 = p.GetDlgItem(kBaud38400)->IsChecked();
        fileName = p.GetDlgItem(kFileName)->Text();
        return -1;
    };
    intptr_t result = Run([&] {
        // The field inline, then asked for; a step; a radio button; a file name with spaces.
        end->Type("\n1 7\n1\n12\n+\n3\n4 /tmp/some dir/fw.hex\nn\n");
        ASSERT_TRUE(end->WaitFor("Comm Port: 13"));
        end->Type("c\n");
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(pos, 13);
    EXPECT_TRUE(checked38400);
    EXPECT_EQ(fileName, "/tmp/some dir/fw.hex");
    EXPECT_GE(changes, 2) << "typed text reaches the page as EN_CHANGE";
    EXPECT_NE(end->Output().find("Type the new Comm Port (1-35)"), std::string::npos);
}

TEST_F(ConsoleWizard, AMessageBoxIsItsTextAndTakesTheNextLineAsOk) {
    Start(UserEnd::Kind::kPipes);
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        AfxMessageBox("Communication Error (cp)\nLine two\r\nLine three");
        return p.nexts == 1 ? -1 : 0;
    };
    intptr_t result = Run([&] {
        // Next into the box; "n" is only the box's OK; then Next again and Finish.
        end->Type("\n\nn\n");
        ASSERT_TRUE(end->WaitFor("Press Enter for OK."));
        end->Type("\n\n");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\n");
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(sheet.settings.nexts, 2);
    const std::string out = end->Output();
    size_t box = Pos(out, "| Communication Error (cp)");
    Pos(out, "| Line two\n| Line three", box);
}

// Ends with the id of the button pressed.
class ChoiceDialog : public CDialog {
public:
    ChoiceDialog() : CDialog(kChoice) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND &&
            (LOWORD(wParam) == kFlashAnyway || LOWORD(wParam) == kChooseAnother)) {
            EndDialog(LOWORD(wParam));
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(ConsoleWizard, ABoxWithButtonsOfItsOwnTakesANumberAndEnterIsItsDefault) {
    Start(UserEnd::Kind::kPipes);
    std::vector<intptr_t> answers;
    sheet.settings.onNext = [&](TestPage&) -> LRESULT {
        ChoiceDialog box;
        answers.push_back(box.DoModal());
        return answers.size() < 3 ? -1 : 0;
    };
    // Next, the box: "1"; Next, the box: Enter; Next, the box: a word; Finish.
    intptr_t result = Run([&] { end->Type("\n\n1\n\n\n\nx\n\n"); });
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(answers, (std::vector<intptr_t>{kFlashAnyway, kChooseAnother, kChooseAnother}));
    EXPECT_NE(end->Output().find("Press Enter for Choose another file, or type 1 for Flash "
                                 "anyway, 2 for Choose another file."),
              std::string::npos)
        << end->Output();
}

// A page that works for a while after it is shown, as the flash page does:
// its waits have deadlines, and it enables Next when it is done.
constexpr UINT kStartWork = WM_USER + 77;

TEST_F(ConsoleWizard, TypedAheadLinesWaitWhileTheWizardIsBusy) {
    Start(UserEnd::Kind::kPipes);
    bool working = false;
    bool nextWhileWorking = false;
    sheet.settings.onActive = [&](TestPage& p) {
        p.SetButtons(PSWIZB_BACK);
        working = true;
        ui::PostMessage(p.GetSafeHwnd(), kStartWork, 0, 0);
    };
    sheet.settings.onMessage = [&](TestPage& p, UINT message) {
        if (message != kStartWork) return;
        const int64_t until = platform::GetClock().NowMs() + 300;
        while (platform::GetClock().NowMs() < until) {
            ui::MSG msg;
            while (ui::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ui::DispatchMessage(&msg);
            ui::WaitMessageUntil(until);
        }
        working = false;
        p.SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    };
    sheet.settings.onNext = [&](TestPage&) -> LRESULT {
        nextWhileWorking = working;
        return 0;
    };
    // Everything at once, as a script would: Next, Next (waits), Finish.
    intptr_t result = Run([&] { end->Type("\n\nf\n"); });
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(sheet.settings.nexts, 1);
    EXPECT_FALSE(nextWhileWorking);
    EXPECT_EQ(end->Output().find("not available"), std::string::npos) << end->Output();
}

// Once nothing runs that could enable it, a button never comes: the line is
// refused, the next one follows, and the end of the script is Cancel.
TEST_F(ConsoleWizard, ALineThatCannotActOnAnIdleWizardIsRefusedAndTheScriptGoesOn) {
    Start(UserEnd::Kind::kPipes);
    sheet.settings.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK); };
    intptr_t result = Run([&] {
        end->Type("\n\n\nx\n");
        end->CloseInput();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.settings.nexts, 0);
    const std::string out = end->Output();
    const size_t refused = out.find("Next is not available now.");
    ASSERT_NE(refused, std::string::npos) << out;
    EXPECT_NE(out.find("Next is not available now.", refused + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\"x\" is not a key here: "), std::string::npos) << out;
    EXPECT_NE(out.find("End of input: Cancel."), std::string::npos) << out;
}

TEST_F(ConsoleWizard, OnATerminalAKeyThatIsNotAvailableIsRefused) {
    Start(UserEnd::Kind::kTerminal);
    sheet.settings.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK); };
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("Next is not available now."));
        end->Type("c\r");
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.settings.nexts, 0);
}

// The flash page's shape: a worker hands over device bytes with SendMessage.
void DeviceSends(HWND box, const std::string& bytes) {
    for (char c : bytes) {
        char one[2] = {c, 0};
        ui::SendMessage(box, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        ui::SendMessage(box, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(one));
    }
}

const char kHostile[] =
    "\x1b[2J\x1b[H\x1b]0;owned\x07\x9b"
    "31mred\x08\x08\x08 line one\r\nline two\rline three\n";

class DeviceOutput : public ConsoleWizard, public ::testing::WithParamInterface<UserEnd::Kind> {};

TEST_P(DeviceOutput, ReachesTheScreenOnlyAsVisibleText) {
    Start(GetParam());
    std::atomic<HWND> box{nullptr};
    sheet.output.onInit = [&](TestPage& p) { box = p.GetDlgItem(kOutputBox)->Handle(); };
    const std::string enter = GetParam() == UserEnd::Kind::kTerminal ? "\r" : "\n";
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type(enter);
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        end->Type(enter);
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        DeviceSends(box, kHostile);
        ASSERT_TRUE(end->WaitFor("line three"));
        end->Type(enter);
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    const std::string out = end->Output();
    for (const char* never : {"\x1b[2J", "\x1b[H", "\x1b]", "\x9b", "\x07", "\x08"})
        EXPECT_EQ(out.find(never), std::string::npos) << "raw bytes reached the terminal";
    size_t label = Pos(out, "Output from the device:");
    size_t shown =
        Pos(out, "\\x1b[2J\\x1b[H\\x1b]0;owned\\x07\\x9b31mred\\x08\\x08\\x08 line one", label);
    if (GetParam() == UserEnd::Kind::kPipes) {
        // CR LF, a lone CR and LF: each one line break, nothing overwritten.
        Pos(out, "line one\nline two\nline three\n", shown);
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
    } else {
        // Drawn in several frames; each row whole, on a row of its own.
        Pos(out, "\nline two\r", shown);
        Pos(out, "\nline three\r", shown);
    }
}

std::string KindName(const ::testing::TestParamInfo<UserEnd::Kind>& p) {
    return p.param == UserEnd::Kind::kTerminal ? "Terminal" : "Pipe";
}

INSTANTIATE_TEST_SUITE_P(Console, DeviceOutput,
                         ::testing::Values(UserEnd::Kind::kTerminal, UserEnd::Kind::kPipes),
                         KindName);

TEST_F(ConsoleWizard, ProgressIsABarAndWithoutATerminalPlainLines) {
    Start(UserEnd::Kind::kPipes);
    std::atomic<HWND> status{nullptr};
    sheet.output.onInit = [&](TestPage& p) { status = p.GetDlgItem(kStatus)->Handle(); };
    intptr_t result = Run([&] {
        end->Type("\n\n");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        for (int done : {1024, 2048, 2500}) {
            std::string text =
                "Uploading Flash Bios\r\nFile size: 2500\r\nBytes so far: " + std::to_string(done);
            ui::SendMessage(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            ASSERT_TRUE(end->WaitFor(std::to_string(done) + " / 2500 bytes"));
        }
        end->Type("\n");
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    const std::string out = end->Output();
    size_t a = Pos(out, "\n  [################........................]  1024 / 2500 bytes  40%\n");
    size_t b =
        Pos(out, "\n  [################################........]  2048 / 2500 bytes  81%\n", a);
    Pos(out, "\n  [########################################]  2500 / 2500 bytes  100%\n", b);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(ConsoleWizard, CtrlCIsCancelEvenBehindAMessageBox) {
    Start(UserEnd::Kind::kTerminal);
    SignalPipe signals;
    ASSERT_TRUE(signals.Install(-1));
    backend->SetSignalSource(&signals);
    bool boxClosed = false;
    sheet.settings.onNext = [&](TestPage&) -> LRESULT {
        AfxMessageBox("Something went wrong");
        boxClosed = true;
        return -1;
    };
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("Press Enter for OK."));
        ::kill(::getpid(), SIGINT);
    });
    backend->SetSignalSource(nullptr);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(boxClosed);
    EXPECT_TRUE(sheet.settings.cancelled) << "the page's OnQueryCancel ran";
    EXPECT_NE(end->Output().find("Ctrl-C: Cancel."), std::string::npos);
}

TEST_F(ConsoleWizard, ThePausesHoldInputAndCtrlC) {
    // A manual clock that counts how often a wait has looked at it: each
    // look is the pause waking up and going back to wait.
    class LookedAtClock final : public platform::Clock {
    public:
        int64_t NowMs() override { return m_nowMs.load(); }
        int64_t RealMsUntil(int64_t deadlineMs) override {
            ++m_looks;
            return m_nowMs.load() >= deadlineMs ? 0 : -1;
        }
        void Advance(int64_t ms) {
            m_nowMs += ms;
            WakeAll();
        }
        int Looks() const { return m_looks.load(); }

    private:
        std::atomic<int64_t> m_nowMs{1'000'000};
        std::atomic<int> m_looks{0};
    };
    LookedAtClock clock;
    platform::Clock* previous = platform::SetClock(&clock);
    Start(UserEnd::Kind::kPipes);
    SignalPipe signals;
    ASSERT_TRUE(signals.Install(-1));
    backend->SetSignalSource(&signals);
    std::atomic<bool> inPause{false};
    std::atomic<bool> cancelledDuringPause{false};
    sheet.settings.onCommand = [&](TestPage&, int id, int code) {
        if (id != kBrowse || code != BN_CLICKED) return;
        inPause = true;
        ui::Sleep(1000);
        inPause = false;
    };
    sheet.settings.onCancel = [&](TestPage&) { cancelledDuringPause = inPause.load(); };
    uint64_t waitsInPause = 0;
    int unreadInPause = -1;
    intptr_t result = Run([&] {
        end->Type("\n5\n");
        ASSERT_TRUE(vftest::WaitUntil([&] { return inPause.load(); }, 5s));
        end->Type("c\n");
        ::kill(::getpid(), SIGINT);
        // Woken during the pause, the wait looks at the clock and waits on,
        // leaving the typed line and the Ctrl-C for after it.
        const int looks = clock.Looks();
        backend->Wake();
        ASSERT_TRUE(vftest::WaitUntil([&] { return clock.Looks() > looks; }, 5s));
        unreadInPause = end->Unread();
        waitsInPause = 0;
        clock.Advance(1000);
    });
    backend->SetSignalSource(nullptr);
    platform::SetClock(previous);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(unreadInPause, 2) << "\"c\\n\" stays in the pipe while the pause lasts";
    EXPECT_FALSE(cancelledDuringPause);
    EXPECT_TRUE(sheet.settings.cancelled);
    (void)waitsInPause;
}

TEST_F(ConsoleWizard, WaitingCostsNothing) {
    Start(UserEnd::Kind::kTerminal);
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        std::this_thread::sleep_for(500ms);
        end->Type("c\r");
    });
    EXPECT_EQ(result, IDCANCEL);
    // A handful of wake-ups for the start, the keys and the Cancel; a spinning
    // wait would be thousands.
    EXPECT_LT(backend->Waits(), 30u);
    EXPECT_LT(backend->Frames(), 10u);
}

TEST_F(ConsoleWizard, TheEndOfPipedInputIsCancelAndConfirmsWhatFollows) {
    Start(UserEnd::Kind::kPipes);
    std::string afterBox;
    sheet.settings.onCancel = [&](TestPage&) {
        AfxMessageBox("User canceled, press OK");
        afterBox = "closed";
    };
    intptr_t result = Run([&] {
        end->Type("\n");
        end->CloseInput();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(afterBox, "closed");
    const std::string out = end->Output();
    size_t cancel = Pos(out, "End of input: Cancel.");
    size_t box = Pos(out, "| User canceled, press OK", cancel);
    Pos(out, "No input left: OK.", box);
}

TEST_F(ConsoleWizard, ReadlineEditsFieldsAndCompletesFileNames) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vf-console-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "firmware-unique-name.hex") << "x";
    Start(UserEnd::Kind::kTerminal);
    ASSERT_TRUE(backend->UsesReadline());
    int pos = 0;
    std::string fileName;
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        pos =
            static_cast<int>(ui::SendMessage(p.GetDlgItem(kPortSpin)->Handle(), UDM_GETPOS, 0, 0));
        fileName = p.GetDlgItem(kFileName)->Text();
        return 0;
    };
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        end->Type("1\r");
        ASSERT_TRUE(end->WaitFor("Comm Port (1-35): "));
        end->Type("9\r");
        ASSERT_TRUE(end->WaitFor("Comm Port: 9"));
        size_t mark = end->Size();
        end->Type("4\r");
        ASSERT_TRUE(end->WaitFor("Flash Filename: ", 5s, mark));
        end->Type((dir / "firmware-uni").string() + "\t");
        ASSERT_TRUE(end->WaitFor("que-name.hex", 5s, mark));
        end->Type("\r");
        // The page's own line for the field, not the prompt's echo of it.
        ASSERT_TRUE(end->WaitFor(
            "4) Flash Filename: " + (dir / "firmware-unique-name.hex").string(), 5s, mark));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\r");
    });
    fs::remove_all(dir);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(fileName, (dir / "firmware-unique-name.hex").string());
}

// What a person at an SSH terminal met: a Tab listing that stayed inside
// the page for good, Up in a field recalling the keys typed at the menu, and
// a pre-filled field promising that an empty line keeps it.
TEST_F(ConsoleWizard, TabListingsGoWithTheirLineAndFieldsKeepTheirOwnHistory) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vf-console-list-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "firmware-alpha.hex") << "x";
    std::ofstream(dir / "firmware-bravo.hex") << "x";
    Start(UserEnd::Kind::kTerminal);
    ASSERT_TRUE(backend->UsesReadline());
    std::string fileName;
    sheet.settings.onNext = [&](TestPage& p) -> LRESULT {
        fileName = p.GetDlgItem(kFileName)->Text();
        return 0;
    };
    size_t accepted = 0;
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("\r");
        ASSERT_TRUE(end->WaitFor("Settings (page 2 of 3)"));
        size_t mark = end->Size();
        end->Type("4\r");
        ASSERT_TRUE(end->WaitFor("an empty line leaves it empty.", 5s, mark));
        end->Type((dir / "firmware-").string() + "\t\t");
        ASSERT_TRUE(end->WaitFor("firmware-bravo.hex", 5s, mark));
        end->Type("a\t\r");
        // The page's row, not the prompt's echo of what was typed.
        ASSERT_TRUE(
            end->WaitFor("4) Flash Filename: " + (dir / "firmware-alpha.hex").string(), 5s, mark));
        accepted = end->Size();
        // Again: the line starts with the value, and Up recalls values only.
        end->Type("4\r");
        ASSERT_TRUE(
            end->WaitFor("Edit the Flash Filename (Tab completes) and press Enter.", 5s, accepted));
        end->Type("\x15\x1b[A\r");  // Ctrl-U, Up, Enter
        ASSERT_TRUE(end->WaitFor("Keys:", 5s, end->Size()));
        end->Type("n\r");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\r");
    });
    fs::remove_all(dir);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(fileName, (dir / "firmware-alpha.hex").string()) << "Up recalled the menu's \"4\"";
    const std::string out = end->Output();
    EXPECT_EQ(out.find("firmware-bravo.hex", accepted), std::string::npos)
        << "the Tab listing is drawn after its line was taken";
}

TEST_F(ConsoleWizard, BrowseAsksForAFileNameWithTheDefaultExtension) {
    Start(UserEnd::Kind::kPipes);
    std::vector<std::string> results;
    sheet.settings.onCommand = [&](TestPage& p, int id, int code) {
        if (id != kBrowse || code != BN_CLICKED) return;
        CFileDialog dialog(TRUE, "hex", nullptr, OFN_EXPLORER | OFN_HIDEREADONLY,
                           "Flash Files (*.hex)|*.hex|All Files (*.*)|*.*||");
        if (dialog.DoModal() == IDOK) {
            results.push_back(dialog.GetPathName());
            p.GetDlgItem(kFileName)->SetWindowText(dialog.GetPathName());
        } else {
            results.push_back("(cancelled)");
        }
    };
    intptr_t result = Run([&] { end->Type("\n5\nfw\n5\n\nc\n"); });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::filesystem::current_path() / "fw.hex").string());
    EXPECT_EQ(results[1], "(cancelled)");
    EXPECT_NE(end->Output().find("*.hex, *.*"), std::string::npos);
}

TEST_F(ConsoleWizard, HelpAndAboutShowTheirTexts) {
    Start(UserEnd::Kind::kPipes);
    intptr_t result = Run([&] { end->Type("\nh\na\n\nc\n"); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.aboutResult, IDOK);
    const std::string out = end->Output();
    size_t help = Pos(out, "--- Help: Settings ---");
    Pos(out, "Help for the settings page.", help);
    size_t about = Pos(out, "+-- About test", help);
    Pos(out, "Test version 1", about);
    EXPECT_EQ(out.find("[OK]"), std::string::npos) << "a dialog's OK is a key, not an item";
}

TEST_F(ConsoleWizard, TheTerminalIsGivenBackAsItWas) {
    Start(UserEnd::Kind::kTerminal);
    termios before{};
    ASSERT_EQ(::tcgetattr(end->ConsoleIn(), &before), 0);
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        end->Type("c\r");
    });
    EXPECT_EQ(result, IDCANCEL);
    termios after{};
    ASSERT_EQ(::tcgetattr(end->ConsoleIn(), &after), 0);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
}

}  // namespace
