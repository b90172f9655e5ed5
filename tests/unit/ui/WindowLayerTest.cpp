// The window layer's contract with the system's code: the wizard sheet's page
// calls and results, the button masks, the message queue's send / post / wait
// behaviour across threads, and the pause.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread/CWinThread.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/ui/TestBackend.h"
#include "tests/support/wait/WaitUntil.h"

using namespace ui;

namespace {

// Each page is made from the template with its id, and the help test gets the same id back as its
// topic.
constexpr int kTemplateA = 9001, kTemplateB = 9002, kTemplateC = 9003;
// Messages from WM_USER up are free for private use, so this one cannot be mistaken for WM_COMMAND
// or WM_CLOSE.
constexpr UINT WM_TEST = WM_USER + 77;

// A page whose answers to the sheet are plain fields, so a test can change them before or during
// the modal run. The defaults let every step through: 0 moves on, -1 keeps the page, and FALSE
// from finish or cancel keeps the wizard open.
struct CountingPage : CPropertyPage {
    explicit CountingPage(int id) : CPropertyPage(id) {}
    int inits = 0, activations = 0;
    LRESULT nextResult = 0, backResult = 0;
    BOOL finishResult = TRUE, cancelResult = TRUE;
    LPARAM mask = -1;  // posted at every arrival when >= 0
    BOOL OnInitDialog() override {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        ++activations;
        // The mask is posted, not sent, so it takes effect only once the sheet's loop gets to the
        // message, after this call has returned.
        if (mask >= 0) ui::PostMessage(GetSheetHwnd(), PSM_SETWIZBUTTONS, 0, mask);
        return TRUE;
    }
    LRESULT OnWizardNext() override { return nextResult; }
    LRESULT OnWizardBack() override { return backResult; }
    BOOL OnWizardFinish() override { return finishResult; }
    BOOL OnQueryCancel() override { return cancelResult; }
};

// Handles WM_TEST by counting; lives on the interface thread.
struct Receiver : Window {
    Receiver() : Window(WindowRole::kDialog, nullptr, 0) {}
    std::atomic<int> handled{0};
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // The result joins the running count and the sender's w, so a sender can tell that its own
        // message was handled and when: the first message with w = 10 gives 11, the second with w
        // = 20 gives 22.
        if (m == WM_TEST) return ++handled + static_cast<LRESULT>(w);
        return Window::WindowProc(m, w, l);
    }
};

class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override {
        RestartQueueForTesting();
        // The thread that runs the tests becomes the interface thread, so DoModal and the waits
        // run on it while each std::thread in a test acts as a worker.
        BindInterfaceThread();
        SetBackend(&backend);
        // The pages were constructed with only an id, before SetUp ran, so their templates must be
        // registered before a test opens the sheet.
        for (int id : {kTemplateA, kTemplateB, kTemplateC})
            RegisterDialogTemplate(
                DialogTemplate{id,
                               "Page " + std::to_string(id),
                               100,
                               100,
                               "Sans",
                               8,
                               {{1, ControlKind::kEdit, "", 1, 1, 20, 10, 0, 0, ""}}});
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
        sheet.SetWizardMode();
    }
    // The backend is a member of the fixture and dies with it, so the layer's pointer to it has to
    // be cleared first.
    void TearDown() override { SetBackend(nullptr); }

public:
    // Queues user actions, each run when the interface thread is idle.
    void Script(std::vector<std::function<void()>> steps) { backend.Script(std::move(steps)); }
    // Press and the members below are public because the rows in EndingResults reach them through
    // a WindowLayer reference, which protected access would not allow from a test's derived class.
    void Press(int id) { TestBackend::Click(sheet.GetWindow(), id); }

    TestBackend backend;
    CWinApp app;
    CountingPage a{kTemplateA}, b{kTemplateB}, c{kTemplateC};
    // Declared after the pages, so it is destroyed before them and the page addresses given to
    // AddPage stay valid for its whole life.
    CPropertySheet sheet{"Sheet", nullptr, 0};
};

TEST_F(WindowLayer, InitDialogRunsOncePerPageAndSetActiveAtEveryArrival) {
    // The path is a, b, a, b, c, then cancel: two arrivals each at a and b and one at c, while
    // each page is initialised only once.
    Script({[&] { Press(ID_WIZNEXT); }, [&] { Press(ID_WIZBACK); }, [&] { Press(ID_WIZNEXT); },
            [&] { Press(ID_WIZNEXT); }, [&] { Press(IDCANCEL); }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(a.activations, 2);
    EXPECT_EQ(b.inits, 1);
    EXPECT_EQ(b.activations, 2);
    EXPECT_EQ(c.inits, 1);
    EXPECT_EQ(c.activations, 1);
}

TEST_F(WindowLayer, MinusOneKeepsThePage) {
    b.nextResult = -1;
    b.backResult = -1;
    // The first Next leaves page a, whose result is still 0; the next two presses are refused by
    // b. The index must then be 1, and the start value -1 shows up if the step never ran.
    int seen = -1;
    Script({[&] { Press(ID_WIZNEXT); }, [&] { Press(ID_WIZNEXT); }, [&] { Press(ID_WIZBACK); },
            [&] { seen = sheet.GetActiveIndex(); }, [&] { Press(IDCANCEL); }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, 1);
}

TEST_F(WindowLayer, EndingResults) {
    struct Row {
        const char* name;
        std::function<void(WindowLayer&)> act;
        intptr_t result;
    } rows[] = {
        {"finish",
         [](WindowLayer& t) {
             // Sent and not posted, so the mask is in force before the next line presses Finish.
             // The mask alone brings Finish up, even on the first page.
             t.sheet.SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
             t.Press(ID_WIZFINISH);
         },
         ID_WIZFINISH},
        {"cancel", [](WindowLayer& t) { t.Press(IDCANCEL); }, IDCANCEL},
        {"close box",
         [](WindowLayer& t) { ui::PostMessage(t.sheet.GetSafeHwnd(), WM_CLOSE, 0, 0); }, IDCANCEL},
        {"system menu close",
         [](WindowLayer& t) { ui::PostMessage(t.sheet.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); },
         IDCANCEL},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script({[&] { row.act(*this); }});
        // The same sheet is run once per row, so this also requires DoModal to start afresh after
        // each kind of ending.
        EXPECT_EQ(sheet.DoModal(), row.result);
    }
}

TEST_F(WindowLayer, RefusedCancelAndFinishKeepTheWizard) {
    a.cancelResult = FALSE;
    a.finishResult = FALSE;
    bool stillOpen = false;
    Script({[&] { Press(IDCANCEL); },
            [&] {
                sheet.SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
                Press(ID_WIZFINISH);
            },
            [&] {
                stillOpen = !sheet.HasEnded();
                // The page has to allow the cancel at last, or DoModal would never return. The
                // state is read before this, while only refused attempts lie behind.
                a.cancelResult = TRUE;
                Press(IDCANCEL);
            }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(stillOpen);
}

TEST_F(WindowLayer, PostedMaskTakesEffectWhenMessagesAreProcessedAndStaysAcrossPages) {
    a.mask = PSWIZB_NEXT;
    // Each variable starts at the opposite of what is expected, so a step that does not run makes
    // the test fail.
    bool backEnabledAtInit = true, nextEnabled = false, backOnB = true;
    LPARAM maskOnB = 0;
    Script({[&] {
                // Steps run when the interface thread is idle, so the mask posted by OnSetActive
                // has been processed by now: only Next is enabled.
                backEnabledAtInit = GetDlgItem(sheet.GetWindow(), ID_WIZBACK)->IsEnabled();
                nextEnabled = GetDlgItem(sheet.GetWindow(), ID_WIZNEXT)->IsEnabled();
                Press(ID_WIZBACK);  // disabled: ignored
            },
            [&] { Press(ID_WIZNEXT); },
            [&] {
                maskOnB = sheet.WizButtons();
                backOnB = GetDlgItem(sheet.GetWindow(), ID_WIZBACK)->IsEnabled();
                Press(IDCANCEL);
            }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_FALSE(backEnabledAtInit);
    EXPECT_TRUE(nextEnabled);
    EXPECT_EQ(maskOnB, PSWIZB_NEXT);  // page b sets nothing: the mask stays
    EXPECT_FALSE(backOnB);
}

TEST_F(WindowLayer, FinishShowsInThePlaceOfNext) {
    bool nextVisible = true, finishVisible = false;
    Script({[&] {
        sheet.SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
        nextVisible = GetDlgItem(sheet.GetWindow(), ID_WIZNEXT)->IsVisible();
        finishVisible = GetDlgItem(sheet.GetWindow(), ID_WIZFINISH)->IsVisible();
        Press(IDCANCEL);
    }});
    sheet.DoModal();
    EXPECT_FALSE(nextVisible);
    EXPECT_TRUE(finishVisible);
}

TEST_F(WindowLayer, HelpButtonShowsHelpForThePageInView) {
    Script({[&] { Press(ID_WIZNEXT); }, [&] { Press(IDHELP); }, [&] { Press(IDCANCEL); }});
    sheet.DoModal();
    ASSERT_EQ(backend.helpTopics.size(), 1u);
    EXPECT_EQ(backend.helpTopics[0], kTemplateB);
}

TEST_F(WindowLayer, SendMessageToADeadHandleReturnsAtOnce) {
    auto* w = new Receiver();
    HWND h = w->Handle();
    delete w;
    // The start value differs from the expected 0, so the 0 must come from the send itself.
    LRESULT r = 1;
    std::thread t([&] { r = ui::SendMessage(h, WM_TEST, 0, 0); });
    t.join();  // would hang if the send waited for the interface thread
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowLayer, SendMessageFromAWorkerIsHandledInsideAMessageBoxAndInsideAWait) {
    Receiver receiver;
    std::atomic<LRESULT> fromBox{0}, fromWait{0};
    // The box must stay up until the worker closes it, which proves that the send was handled
    // while the box was open.
    backend.autoCloseMessageBoxes = false;
    std::thread worker;
    std::atomic<HWND> boxHandle{nullptr};
    Script({[&] {
        boxHandle = backend.OpenMessageBox()->Handle();
        // The worker posts IDOK only after its send has returned. If the box's loop did not handle
        // sent messages, neither the send nor the box would ever finish.
        worker = std::thread([&] {
            fromBox = ui::SendMessage(receiver.Handle(), WM_TEST, 10, 0);
            // The box is still up; close it from here through the queue.
            ui::PostMessage(boxHandle.load(), WM_COMMAND, IDOK, 0);
        });
    }});
    MessageBoxA(nullptr, "text", "caption", MB_OK);
    worker.join();
    EXPECT_EQ(fromBox, 11);

    backend.onIdle = nullptr;
    std::thread second([&] { fromWait = ui::SendMessage(receiver.Handle(), WM_TEST, 20, 0); });
    while (receiver.handled < 2) {
        // No deadline is given, so only an arriving message ends the wait. The loop goes on until
        // the second message is counted, the first having come in during the box.
        ui::WaitMessageUntil(-1);
        DeliverSentMessages();
    }
    second.join();
    EXPECT_EQ(fromWait, 22);
}

TEST_F(WindowLayer, WaitMessageUntilBlocksUntilTheClockDeadlineWithoutSpinning) {
    platform::ManualClock clock(5000);
    platform::SetClock(&clock);
    // The front end's idle hook runs as the wait is about to block: the
    // clock moves once the wait has got that far.
    std::atomic<bool> blocking{false};
    // The hook reports that the wait is about to block, and only then does the other thread move
    // the clock from 5000 to the deadline of 6000.
    backend.onIdle = [&] {
        blocking = true;
        return false;
    };
    std::thread advancer([&] {
        // The limit is in real time. If the wait never blocks, the clock still advances
        // afterwards, so the loop ends and the check on blocking reports the failure instead of a
        // hang.
        vftest::WaitUntil([&] { return blocking.load(); }, std::chrono::seconds(10));
        clock.Advance(1000);
    });
    uint64_t before = backend.waits;
    while (clock.NowMs() < 6000) ui::WaitMessageUntil(6000);
    advancer.join();
    backend.onIdle = nullptr;
    // The clock is a local object, so it is unset before it goes out of scope, and only after the
    // thread that uses it has been joined.
    platform::SetClock(nullptr);
    EXPECT_TRUE(blocking) << "the wait never got as far as blocking";
    // A few wake-ups are allowed, while a loop that polled the clock would run up far more waits
    // than three.
    EXPECT_LE(backend.waits - before, 3u);
}

TEST_F(WindowLayer, PauseHoldsMessagesUntilItEnds) {
    platform::ScaledClock clock(50.0);
    platform::SetClock(&clock);
    Receiver receiver;
    ui::PostMessage(receiver.Handle(), WM_TEST, 0, 0);
    std::atomic<bool> sentDone{false};
    std::thread worker([&] {
        ui::SendMessage(receiver.Handle(), WM_TEST, 0, 0);
        sentDone = true;
    });
    while (!HasPendingSendForTest()) std::this_thread::yield();
    // The pause starts only once the worker's send is known to be pending. Otherwise a count of 0
    // might just mean that nothing had been sent yet.
    ui::Sleep(1000);
    EXPECT_EQ(receiver.handled, 0);
    EXPECT_FALSE(sentDone);
    MSG msg;
    // The loop ends at a count of two, one posted and one sent message. The sent one is handled in
    // the course of these calls, which also releases the worker for the join.
    while (receiver.handled < 2) {
        if (ui::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            ui::DispatchMessage(&msg);
        else
            ui::WaitMessageUntil(-1);
    }
    worker.join();
    platform::SetClock(nullptr);
    EXPECT_EQ(receiver.handled, 2);
}

}  // namespace
