// The wizard shell: start-up, the sheet's menu and About box, the welcome and
// finished pages, and the cancel teardown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/CAboutDlg.h"
#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "pages/RunRecord.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/ui/TestBackend.h"

using namespace ui;

namespace {

// Each test gets its own backend, which plays scripted steps in place of a user, and a restarted
// message queue. The flags, thread pointer and flash file are globals that outlive a test, so
// SetUp puts them back to idle before the body runs.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        RestartQueueForTesting();
        BindInterfaceThread();
        SetBackend(&backend);
        res::RegisterResources();
        // The hook wakes the interface thread's backend when a thread ends. It looks the backend
        // up at each call and checks for null, so it holds no pointer to a fixture that has gone.
        platform::SetThreadExitHook([] {
            if (UiBackend* b = GetBackend()) b->Wake();
        });
        // A cancel leaves both flags set. With g_stopSerial still true, StandInDispatcher would
        // leave its loop before its first send, and the teardown test would wait for its three
        // blocks for ever.
        g_stopSerial = false;
        g_abortWait = false;
        g_dispatchThread = nullptr;
        g_flashFile.Close();
    }
    void TearDown() override {
        platform::SetThreadExitHook(nullptr);
        // The pointer is static, so a failing step put in by one test would otherwise stay in
        // force for the next.
        CWizardApp::s_socketInit = saved;
        SetBackend(nullptr);
    }
    void Script(std::vector<std::function<void()>> steps) { backend.Script(std::move(steps)); }
    // Leaves a closed three-byte file behind and returns its name; the caller removes it. The
    // array must be writable because mkstemp puts the real name over the X's.
    std::string TempFile() {
        char path[] = "/tmp/vf-shell-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, "abc", 3), 3);
        close(fd);
        return path;
    }

    TestBackend backend;
    CWizardApp app;
    // Initialised with the fixture, before a test body can replace the static pointer, so it holds
    // the value TearDown must put back.
    bool (*saved)() = CWizardApp::s_socketInit;
};

TEST_F(Shell, SheetHasSixPagesInOrderWithTheirCaptionsAndAnAboutEntry) {
    CWizardSheet sheet;
    std::vector<std::string> captions;
    std::vector<MenuItem> menu;
    std::string sheetCaption;
    LPARAM welcomeMask = -1;
    // DoModal returns only once the sheet is closed, so the script is set first. It copies what it
    // sees into locals, which are checked afterwards, and its last act is the click that ends the
    // sheet.
    Script({[&] {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            captions.push_back(sheet.GetPage(i)->Caption());
        menu = sheet.GetSystemMenu(FALSE)->Items();
        sheetCaption = sheet.GetWindowText();
        welcomeMask = sheet.WizButtons();
        TestBackend::Click(sheet.GetWindow(), IDCANCEL);
    }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(captions, (std::vector<std::string>{"VELKOR Flash Bios Wizard", "Communications",
                                                  "Choose flash bios file name", "Instructions",
                                                  "Flashing Bios", "Finished"}));
    EXPECT_EQ(sheetCaption, "VELKOR");
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].flags, MF_SEPARATOR);
    EXPECT_EQ(menu[1].id, 0x0010u);
    EXPECT_EQ(menu[1].text, "&About nimbrel...");
    // Compared as a whole mask, so a Back or Finish bit on the first page would fail too.
    EXPECT_EQ(welcomeMask, PSWIZB_NEXT);
    EXPECT_EQ(sheet.GetIcon(TRUE), res::IDR_MAINFRAME);
    EXPECT_EQ(sheet.GetIcon(FALSE), res::IDR_MAINFRAME);
}

TEST_F(Shell, AboutEntryOpensTheAboutBoxAndOkClosesItWithTheWizardUnchanged) {
    CWizardSheet sheet;
    bool aboutOpen = false, sheetDisabledMeanwhile = false, stillOnWelcome = false;
    std::string aboutCaption;
    // Posted, so this step returns before the box opens, and the box is up when the next step
    // plays. 0x0010 is the id of the About entry in the sheet's menu.
    Script({[&] { ui::PostMessage(sheet.GetSafeHwnd(), WM_SYSCOMMAND, 0x0010, 0); },
            [&] {
                HWND top = GetFocus();
                Window* w = FromHandle(top);
                aboutOpen = w && w->Role() == WindowRole::kDialog;
                if (aboutOpen) aboutCaption = w->Text();
                sheetDisabledMeanwhile = !sheet.GetWindow()->IsEnabled();
                TestBackend::Click(w, IDOK);
            },
            [&] {
                // Checked after the box has closed: the sheet must take input again and still show
                // page 0.
                stillOnWelcome = sheet.GetActiveIndex() == 0 && sheet.GetWindow()->IsEnabled();
                TestBackend::Click(sheet.GetWindow(), IDCANCEL);
            }});
    sheet.DoModal();
    EXPECT_TRUE(aboutOpen);
    EXPECT_EQ(aboutCaption, "About nimbrel");
    EXPECT_TRUE(sheetDisabledMeanwhile);
    EXPECT_TRUE(stillOnWelcome);
}

TEST_F(Shell, FailingSocketsStepShowsString103AndNoWizard) {
    CWizardApp::s_socketInit = [] { return false; };
    bool sheetSeen = false;
    // Looks at the focused window at each idle call, so a sheet that was shown and closed again
    // before InitInstance returned would still be noticed.
    backend.onIdle = [&] {
        if (GetFocus() && FromHandle(GetFocus())->Role() == WindowRole::kSheet) sheetSeen = true;
        return false;
    };
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_FALSE(sheetSeen);
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0], "Windows sockets initialization failed.");
    EXPECT_EQ(backend.messageCaptions[0], AfxGetAppTitle());
}

TEST_F(Shell, CancelOnTheWelcomePageWaitsForNothingClosesTheFileAndQuits) {
    std::string path = TempFile();
    ASSERT_TRUE(g_flashFile.Open(path, platform::CFile::modeRead));
    Script({[&] { TestBackend::Click(FromHandle(GetFocus()), IDCANCEL); }});
    // FALSE comes back here as it does after the failed sockets step; what tells a cancel apart is
    // m_lastResult.
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(app.m_lastResult, IDCANCEL);
    EXPECT_TRUE(g_stopSerial);
    EXPECT_TRUE(g_abortWait);
    EXPECT_FALSE(g_flashFile.IsOpen());
    MSG msg;
    // The quit message is still queued after InitInstance returns, and its exit code -1 comes back
    // out of wParam through the cast to int.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(static_cast<int>(msg.wParam), -1);
    std::remove(path.c_str());
}

TEST_F(Shell, FinishedPageOffersFinishAndFinishClosesTheFile) {
    std::string path = TempFile();
    ASSERT_TRUE(g_flashFile.Open(path, platform::CFile::modeRead));
    RunRecord run;
    g_run = &run;
    // The page runs alone in a plain property sheet, so the Finish button is offered without the
    // wizard's other five pages having been visited.
    CPropertySheet sheet("VELKOR", nullptr, 0);
    CFinished finished;
    sheet.AddPage(&finished);
    LPARAM mask = 0;
    Script({[&] {
        mask = sheet.WizButtons();
        TestBackend::Click(sheet.GetWindow(), ID_WIZFINISH);
    }});
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(mask, PSWIZB_FINISH);
    EXPECT_FALSE(g_flashFile.IsOpen());
    std::remove(path.c_str());
}

// A window of the interface thread that a stand-in dispatcher sends to.
struct Slow : Window {
    Slow() : Window(WindowRole::kDialog, nullptr, 0) {}
    std::atomic<int> handled{0};
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_SERIAL_DATA) {
            ++handled;
            return 0;
        }
        return Window::WindowProc(m, w, l);
    }
};

// The thread function takes its window from here, so it is set before the thread starts, and that
// window must outlive the thread.
Slow* g_slow = nullptr;

unsigned StandInDispatcher(void*) {
    // Like the dispatcher: keeps handing blocks over until told to stop; the
    // stop is seen only after the hand-over in progress has returned.
    while (!g_stopSerial) ui::SendMessage(g_slow->Handle(), WM_SERIAL_DATA, 0, 1);
    return 0;
}

// Guards against a deadlock: the dispatcher sits in SendMessage until this thread delivers the
// block, while this thread sits in CancelTeardown until the dispatcher ends. The teardown
// therefore has to raise the stop flag and go on delivering sent messages while it waits.
TEST_F(Shell, TeardownDoesNotReturnBeforeADispatcherInsideSendMessageHasEnded) {
    Slow slow;
    g_slow = &slow;
    g_dispatchThread = platform::AfxBeginThread(&StandInDispatcher, nullptr);
    // Let it get well into its sends before the cancel.
    while (slow.handled < 3) {
        // The other thread's sends complete only when this thread delivers them, so the wait has
        // to deliver as it goes or the count would stay at 0.
        WaitMessageUntil(-1);
        DeliverSentMessages();
    }
    CWizardApp::CancelTeardown();
    uint32_t code = 0;
    platform::GetExitCodeThread(g_dispatchThread, &code);
    EXPECT_NE(code, platform::STILL_ACTIVE);
    // Cleared before JoinAllThreads frees the record, so the global never points at freed memory.
    g_dispatchThread = nullptr;
    platform::JoinAllThreads();  // joins and frees the record
    MSG msg;
    // Takes what is left off the queue without dispatching it, while the window still exists.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

namespace {

TEST(SheetIcon, MinimisedIconIsCentredWithSignedDivisionTowardZero) {
    struct Row {
        int cw, ch, iw, ih, x, y;
    } rows[] = {
        {32, 32, 32, 32, 0, 0},
        {100, 50, 32, 32, 34, 9},
        {33, 34, 32, 32, 1, 1},
        {10, 0, 32, 32, -10, -15},  // negative: rounds toward zero, not down
    };
    for (const Row& r : rows) {
        int x = 0, y = 0;
        // The expected values follow (client - icon + 1) / 2. For 100 and 32 that is 69 / 2 = 34;
        // for 10 and 32 it is -21 / 2 = -10, where rounding down would give -11.
        CWizardSheet::IconOrigin(r.cw, r.ch, r.iw, r.ih, &x, &y);
        EXPECT_EQ(x, r.x) << r.cw << "x" << r.ch;
        EXPECT_EQ(y, r.y) << r.cw << "x" << r.ch;
    }
}

}  // namespace
