// The console front end under a small wizard of its own: three test pages on
// their own templates, run modally on this thread (the interface thread),
// while the test types on the other end of a pseudo-terminal or a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleWizardFixture.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/console/SignalPipe.h"
#include "tests/support/ui/DeviceTextCases.h"

using namespace consolewizard;
using ui::console::SignalPipe;

namespace {

// Run shows the wizard on this thread while the lambda plays the user at the other end, and it
// returns the id of the key that closed the sheet. The script waits for text that belongs to a
// page before typing at it; the layout is checked afterwards on the complete output.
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
    // Each position found is where the next search begins, so the chain checks the order of the
    // texts as well as their presence. A text that came too early would be missed by the search
    // that starts behind it.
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
    // The list comes from the test rather than from the machine's real ports, so the lines to look
    // for are the same on any computer.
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
    // The search for the list starts at the settings page but runs on to the end of the output, so
    // a list printed on the last page would be found too. This bound is what ties it to page 2.
    EXPECT_LT(list, output);
    Pos(out, "    COM1  /dev/ttyUSB0", list);
    EXPECT_EQ(out.find("Serial ports on this computer:", output), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, settings).find("Serial ports"), std::string::npos) << out;
}

// The script leaves the welcome page, sets the port to 7 inline, opens the same field with a bare
// 1 and answers 12, then steps to 13 with +. After that come radio button 3, the file name in
// field 4, and Next, whose handler reads what the controls hold by then.
TEST_F(ConsoleWizard, ItemsTakeNumbersStepsClicksAndText) {
    Start(UserEnd::Kind::kPipes);
    int pos = 0;
    bool checked38400 = false;
    std::string fileName;
    int changes = 0;
    sheet.settings.onCommand = [&](TestPage&, int id, int code) {
        if (id == kPortEdit && code == EN_CHANGE) ++changes;
    };
    // The values are read inside the Next handler, while the page's controls exist. Returning -1
    // keeps the wizard on this page, so the script still has to end it with Cancel.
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
        // This text can appear as soon as the + is done, before the later lines are read. That
        // does no harm: lines are taken in order, so the "c" typed next comes after the Next that
        // records the values.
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
        // nexts already counts the current press when this runs: the first press stays on the page
        // with -1, the second moves on with 0. Both presses open the box first.
        return p.nexts == 1 ? -1 : 0;
    };
    intptr_t result = Run([&] {
        // Next into the box; "n" is only the box's OK; then Next again and Finish.
        end->Type("\n\nn\n");
        ASSERT_TRUE(end->WaitFor("Press Enter for OK."));
        // The first Enter presses Next again, which opens the second box, and the second Enter is
        // that box's OK.
        end->Type("\n\n");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        end->Type("\n");
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    // Two, not three: the "n" that closed the first box was used up by it and did not reach the
    // page as another Next.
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
        // The two buttons have ids of their own, which the base dialog does not treat as an ending
        // the way it does OK and Cancel. Ending here with the button's id makes that id the result
        // of DoModal.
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
        // The answer is stored before the count is looked at, so the first two boxes leave the
        // wizard on the page, ready for another Next, and the third lets it go on to the last
        // page.
        return answers.size() < 3 ? -1 : 0;
    };
    // Next, the box: "1"; Next, the box: Enter; Next, the box: a word; Finish.
    intptr_t result = Run([&] { end->Type("\n\n1\n\n\n\nx\n\n"); });
    EXPECT_EQ(result, ID_WIZFINISH);
    // The eight lines pair up as follows: Enter leaves the welcome page; Enter and "1" give Flash
    // anyway; Enter and Enter give the default; Enter and "x" give the default as well, since a
    // word that is no number counts like Enter; the last Enter is Finish.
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
        // Next is taken away before the work is queued, so the Enter already typed finds no button
        // to press until the work gives it back.
        p.SetButtons(PSWIZB_BACK);
        working = true;
        // Posted, not sent: the message is handled from the message loop after this handler has
        // returned, so the page is fully shown before the work blocks.
        ui::PostMessage(p.GetSafeHwnd(), kStartWork, 0, 0);
    };
    sheet.settings.onMessage = [&](TestPage& p, UINT message) {
        if (message != kStartWork) return;
        // The work is a nested message loop with a deadline 300 ms ahead. Messages are still
        // dispatched during it, so a typed line could reach the page at this point if the front
        // end did not hold it back.
        const int64_t until = platform::GetClock().NowMs() + 300;
        while (platform::GetClock().NowMs() < until) {
            ui::MSG msg;
            while (ui::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ui::DispatchMessage(&msg);
            // Sleeps until a message arrives or the deadline passes; without it the loop would
            // spin for the whole 300 ms.
            ui::WaitMessageUntil(until);
        }
        working = false;
        // Next comes back only after working is cleared. In the opposite order, a press taken in
        // between would be recorded as one made during the work.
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
    // The waiting Enter must be held without a word. Had it been refused, the script would have
    // lost its Next, and the "f" would have met a page that offers no Finish.
    EXPECT_EQ(end->Output().find("not available"), std::string::npos) << end->Output();
}

// Once nothing runs that could enable it, a button never comes: the line is
// refused, the next one follows, and the end of the script is Cancel.
TEST_F(ConsoleWizard, ALineThatCannotActOnAnIdleWizardIsRefusedAndTheScriptGoesOn) {
    Start(UserEnd::Kind::kPipes);
    sheet.settings.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK); };
    intptr_t result = Run([&] {
        // The first Enter leaves the welcome page, the next two ask for the disabled Next and are
        // refused one by one, and "x" matches no key. With the input closed behind them, the
        // wizard still ends, by Cancel.
        end->Type("\n\n\nx\n");
        end->CloseInput();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.settings.nexts, 0);
    const std::string out = end->Output();
    const size_t refused = out.find("Next is not available now.");
    ASSERT_NE(refused, std::string::npos) << out;
    // Starting one character past the first refusal finds the second, which shows that both Enters
    // were answered.
    EXPECT_NE(out.find("Next is not available now.", refused + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\"x\" is not a key here: "), std::string::npos) << out;
    EXPECT_NE(out.find("End of input: Cancel."), std::string::npos) << out;
}

TEST_F(ConsoleWizard, OnATerminalAKeyThatIsNotAvailableIsRefused) {
    Start(UserEnd::Kind::kTerminal);
    sheet.settings.onActive = [](TestPage& p) { p.SetButtons(PSWIZB_BACK); };
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        // At a terminal the Enter key arrives as a carriage return, so the terminal tests type \r
        // where the piped ones type \n.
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
    // One byte per pair of messages, so an escape sequence reaches the box in fragments and has to
    // be made visible without seeing its end. SendMessage returns after the box has handled the
    // message, which is why the buffer can live on the stack.
    for (char c : bytes) {
        char one[2] = {c, 0};
        // Both ends at -1 leave nothing selected, so the replacement that follows inserts text and
        // does not overwrite any.
        ui::SendMessage(box, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        ui::SendMessage(box, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(one));
    }
}

// The bytes would clear the screen, move the cursor home, set the window title and start a colour
// change, then back up over "red". The literal is split after \x9b because a hex escape takes in
// all hex digits that follow, and "31" would become part of it.
const char kHostile[] =
    "\x1b[2J\x1b[H\x1b]0;owned\x07\x9b"
    "31mred\x08\x08\x08 line one\r\nline two\rline three\n";

class DeviceOutput : public ConsoleWizard, public ::testing::WithParamInterface<UserEnd::Kind> {};

TEST_P(DeviceOutput, ReachesTheScreenOnlyAsVisibleText) {
    Start(GetParam());
    // Set on the interface thread when the page is created and read by the script's thread, hence
    // atomic. The script waits for the last page's Finish key before using it, so the handle is
    // there by then.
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
    // On a terminal the front end draws with escape sequences of its own, so ESC as such cannot be
    // ruled out here; only the device's sequences are. The pipe case below can ask for no ESC at
    // all.
    for (const char* never : {"\x1b[2J", "\x1b[H", "\x1b]", "\x9b", "\x07", "\x08"})
        EXPECT_EQ(out.find(never), std::string::npos) << "raw bytes reached the terminal";
    size_t label = Pos(out, "Output from the device:");
    // Control bytes appear in caret form, such as ^[ for ESC, ^G for BEL and ^H for backspace, and
    // the byte 9B as its hex value. The three backspaces therefore stand after "red" and erase
    // nothing.
    size_t shown = Pos(out, "^[[2J^[[H^[]0;owned^G<9B>31mred^H^H^H line one", label);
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

TEST_F(ConsoleWizard, DeviceOutputShowsTheControlBytesAsEveryFrontEndDoes) {
    Start(UserEnd::Kind::kPipes);
    std::atomic<HWND> box{nullptr};
    sheet.output.onInit = [&](TestPage& p) { box = p.GetDlgItem(kOutputBox)->Handle(); };
    const std::string shown = vftest::SharedDeviceTextShown();
    // The end of the expected text, from its last '[' on, is what the script waits for, so the
    // whole text has arrived before Finish is pressed. The search starts at the second to last
    // character, which keeps the tail at least two characters long. The shared text must contain a
    // '[', or substr would throw.
    const std::string last = shown.substr(shown.rfind('[', shown.size() - 2));
    intptr_t result = Run([&] {
        end->Type("\n\n");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        DeviceSends(box, vftest::SharedDeviceTextBytes());
        ASSERT_TRUE(end->WaitFor(last));
        end->Type("\n");
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    Pos(end->Output(), shown, Pos(end->Output(), "Output from the device:"));
}

std::string KindName(const ::testing::TestParamInfo<UserEnd::Kind>& p) {
    return p.param == UserEnd::Kind::kTerminal ? "Terminal" : "Pipe";
}

// The same test runs once per way of connecting, and KindName gives the two instances readable
// names in place of numbers.
INSTANTIATE_TEST_SUITE_P(Console, DeviceOutput,
                         ::testing::Values(UserEnd::Kind::kTerminal, UserEnd::Kind::kPipes),
                         KindName);

TEST_F(ConsoleWizard, ProgressIsABarAndWithoutATerminalPlainLines) {
    Start(UserEnd::Kind::kPipes);
    std::atomic<HWND> status{nullptr};
    std::atomic<HWND> progress{nullptr};
    sheet.output.onInit = [&](TestPage& p) {
        status = p.GetDlgItem(kStatus)->Handle();
        progress = p.GetDlgItem(kProgress)->Handle();
        p.GetDlgItem(kProgress)->ShowWindow(true);
    };
    intptr_t result = Run([&] {
        end->Type("\n\n");
        ASSERT_TRUE(end->WaitFor("[Enter/f] Finish"));
        // As the flash page does: its words in the status text, its figures
        // in the progress control; the bar is drawn from the figures.
        ui::SendMessage(progress, PBM_SETRANGE32, 0, 2500);
        for (int done : {1024, 2048, 2500}) {
            std::string text =
                "Uploading Flash Bios\r\nFile size: 2500\r\nBytes so far: " + std::to_string(done);
            ui::SendMessage(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            ui::SendMessage(progress, PBM_SETPOS, static_cast<WPARAM>(done), 0);
            // Waiting for each figure before sending the next makes sure all three states are
            // printed; sent in one go, an earlier one could be replaced before it was drawn.
            ASSERT_TRUE(end->WaitFor(std::to_string(done) + " / 2500 bytes"));
        }
        end->Type("\n");
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    const std::string out = end->Output();
    // Both figures are rounded down. 1024 of 2500 is 40.96%, shown as 40%, and fills 16 of 40
    // cells (16.38); 2048 gives 81% and 32 cells (32.77). A full bar and 100% therefore appear
    // only at the very last byte.
    size_t a = Pos(out, "\n  [################........................]  1024 / 2500 bytes  40%\n");
    size_t b =
        Pos(out, "\n  [################################........]  2048 / 2500 bytes  81%\n", a);
    Pos(out, "\n  [########################################]  2500 / 2500 bytes  100%\n", b);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(ConsoleWizard, CtrlCIsCancelEvenBehindAMessageBox) {
    Start(UserEnd::Kind::kTerminal);
    SignalPipe signals;
    // Installed before the script sends SIGINT to this very process: the signal's default action
    // would end the test program.
    ASSERT_TRUE(signals.Install(-1));
    backend->SetSignalSource(&signals);
    bool boxClosed = false;
    sheet.settings.onNext = [&](TestPage&) -> LRESULT {
        AfxMessageBox("Something went wrong");
        // Reached only once the message box has returned, so it shows that Ctrl-C closed the box
        // on its way to the page's Cancel.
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
    // The signal source is a local of this test, while the backend belongs to the fixture and
    // outlives it, so the pointer is taken back first.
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
        // Zero once the deadline is reached, otherwise -1: no amount of real time brings this
        // clock nearer, so a wait has to be woken by Advance or by the backend.
        int64_t RealMsUntil(int64_t deadlineMs) override {
            ++m_looks;
            return m_nowMs.load() >= deadlineMs ? 0 : -1;
        }
        void Advance(int64_t ms) {
            // The time moves before the waiters are woken; the other way round, a wait could look
            // at the old time and go back to sleep with nothing left to wake it.
            m_nowMs += ms;
            WakeAll();
        }
        int Looks() const { return m_looks.load(); }

    private:
        std::atomic<int64_t> m_nowMs{1'000'000};
        std::atomic<int> m_looks{0};
    };
    LookedAtClock clock;
    // The clock is in place before Start, and the former one is kept so that it can be put back
    // before this local one goes away.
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
        // A pause on the interface thread. The flag around it tells the script when the pause is
        // on and lets the Cancel handler record whether it ran too early.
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
        // A look is handed the deadline, so a new one also proves that the pause has fixed its
        // own, at 1,001,000. Were the clock advanced before that, the deadline would lie another
        // second ahead and would not be reached.
        ASSERT_TRUE(vftest::WaitUntil([&] { return clock.Looks() > looks; }, 5s));
        unreadInPause = end->Unread();
        waitsInPause = 0;
        // Moves the clock from 1,000,000 to exactly the deadline, which ends the pause; the held
        // Cancel can then take effect.
        clock.Advance(1000);
    });
    backend->SetSignalSource(nullptr);
    platform::SetClock(previous);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(unreadInPause, 2) << "\"c\\n\" stays in the pipe while the pause lasts";
    EXPECT_FALSE(cancelledDuringPause);
    // Needed beside the check above, which would also hold if the Cancel had been lost altogether.
    EXPECT_TRUE(sheet.settings.cancelled);
    (void)waitsInPause;
}

TEST_F(ConsoleWizard, WaitingCostsNothing) {
    Start(UserEnd::Kind::kTerminal);
    intptr_t result = Run([&] {
        ASSERT_TRUE(end->WaitFor("Keys:"));
        // Half a second of real time with nothing typed, in which a wait that polls would run up
        // its count.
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
    // The box opens when the input has already ended, so no line can come to close it. The front
    // end has to confirm it by itself, or Run would not return.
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

TEST_F(ConsoleWizard, HelpAndAboutShowTheirTexts) {
    Start(UserEnd::Kind::kPipes);
    // After the welcome page, "h" prints the help and takes no line to dismiss it, since the very
    // next line, "a", already opens About. The empty line is About's OK and "c" cancels the
    // wizard.
    intptr_t result = Run([&] { end->Type("\nh\na\n\nc\n"); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.aboutResult, IDOK);
    const std::string out = end->Output();
    size_t help = Pos(out, "--- Help: Settings ---");
    Pos(out, "Help for the settings page.", help);
    size_t about = Pos(out, "+-- About test", help);
    Pos(out, "Test version 1", about);
    // A button listed as an item is shown in brackets, as [Browse] is on the settings page.
    EXPECT_EQ(out.find("[OK]"), std::string::npos) << "a dialog's OK is a key, not an item";
}

TEST_F(ConsoleWizard, TheTerminalIsGivenBackAsItWas) {
    Start(UserEnd::Kind::kTerminal);
    termios before{};
    // Read before the wizard runs and again after it has ended. The local, input and output flags
    // compared below cover echo and line editing, the translation of Enter, and the handling of
    // line ends, which a shell would otherwise inherit changed.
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
