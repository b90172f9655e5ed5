// The flash page's data path and wizard handlers: what a received block does
// to the CharQueue and the output box, the page's start, and the flags that
// Next, Back and Cancel set.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/matcher/FlashPageHarness.h"

namespace {

using harness::FlashPageHarness;
using harness::TestPage;

using FlashPage = FlashPageHarness;

// Drives the page through the harness: most tests pass Run a lambda, which runs inside the page's
// WM_START_FLASH handler, copy what they see into locals and check it once the wizard has closed.
// Send hands a block over at once with a count of the test's choosing, while PostBlock only queues
// it until something pumps messages. The count includes the 0 byte behind the data. The stop,
// abort and cancel flags are globals that the fixture clears before each test.
ui::LRESULT Send(TestPage& p, const std::string& bytes, ui::LPARAM count) {
    return ui::SendMessage(p.GetSafeHwnd(), WM_SERIAL_DATA,
                           reinterpret_cast<ui::WPARAM>(bytes.data()), count);
}

TEST_F(FlashPage, ABlockGoesToTheQueueWithoutItsEndMarkAndShowsItsDataInOneInsertion) {
    Script({});
    std::string queued, shown;
    int appended = 0;
    ui::LRESULT r = -1;
    Run([&](TestPage& p) {
        // The length is given because a string made from the literal alone would stop at the NUL.
        // Of the 3 bytes counted, 2 reach the queue.
        const std::string block("N)\0", 3);
        r = Send(p, block, 3);
        queued = p.Queued();
        shown = p.Output();
        appended = backend.appended;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(queued, "N)");  // the 0 behind the block is not the device's
    EXPECT_EQ(shown, "N)");
    EXPECT_EQ(appended, 1);  // one insertion a block; the NUL inserts nothing
}

TEST_F(FlashPage, OutputAccumulatesInArrivalOrderWithLineBreaksAsTheyCame) {
    Script({});
    std::string shown, queued;
    Run([&](TestPage& p) {
        Send(p, std::string("OK\r\n\0", 5), 5);
        // The three blocks carry 4, 3 and 10 bytes of data, each with one end mark behind it. The
        // queue therefore holds 17 bytes, and the box shows 16 because the inner NUL is left out.
        Send(p, std::string("a\0b\0", 4), 4);  // a NUL inside a block shows nothing either
        Send(p, std::string("<script>&\x01\0", 11), 11);
        shown = p.Output();
        queued = p.Queued();
    });
    EXPECT_EQ(shown, "OK\r\nab<script>&\x01");
    // Only the 0 bytes the device sent stay: the one inside the second block.
    EXPECT_EQ(queued, std::string("OK\r\na\0b<script>&\x01", 17));
}

TEST_F(FlashPage, ABlockWithoutBytesChangesNothing) {
    Script({});
    // Starting from "?" shows that the empty results below were really read from the page.
    std::string queued = "?", shown = "?";
    Run([&](TestPage& p) {
        const std::string block("XY\0", 3);
        EXPECT_EQ(Send(p, block, 0), 0);
        EXPECT_EQ(Send(p, block, -4), 0);
        queued = p.Queued();
        shown = p.Output();
    });
    EXPECT_EQ(queued, "");
    EXPECT_EQ(shown, "");
}

TEST_F(FlashPage, PopCharOnAnEmptyQueueYieldsZeroAndLeavesItEmpty) {
    Script({});
    Run([&](TestPage& p) {
        // A 0 from an empty queue looks just like a received 0 byte; QueueCount tells them apart.
        EXPECT_EQ(p.PopChar(), 0);
        EXPECT_EQ(p.QueueCount(), 0);
        p.AppendChars(reinterpret_cast<const uint8_t*>("ab"), 2);
        EXPECT_EQ(p.PopChar(), 'a');
        p.AppendChars(reinterpret_cast<const uint8_t*>("cd"), 0);
        p.AppendChars(reinterpret_cast<const uint8_t*>("cd"), -1);
        // Only the b is left: a was taken, and the lengths 0 and -1 added nothing.
        EXPECT_EQ(p.QueueCount(), 1);
        p.ClearQueue();
        EXPECT_EQ(p.QueueCount(), 0);
        EXPECT_EQ(p.PopChar(), 0);
    });
}

TEST_F(FlashPage, PopCharLetsWaitingBlocksInFirst) {
    Script({});
    int first = -1;
    Run([&](TestPage& p) {
        // The block is still a waiting message here, so PopChar has to pump before it looks at the
        // queue.
        PostBlock("Q");
        first = p.PopChar();
    });
    EXPECT_EQ(first, 'Q');
}

TEST_F(FlashPage, StartRecordsTheWindowClearsTheAbortFlagAndPostsTheStartOnce) {
    // Set before the page starts, so that finding it false in onInit proves the page's start
    // cleared it.
    g_abortWait = true;
    Script({});
    ui::HWND seen = nullptr;
    bool abortAtStart = true;
    // Runs right after the page's own OnInitDialog, before the posted start message is handled.
    page.onInit = [&](TestPage& p) {
        seen = g_flashPageWnd;
        abortAtStart = g_abortWait;
        EXPECT_EQ(p.startFlashCount, 0);  // posted, not run inside OnInitDialog
        EXPECT_EQ(p.StatusText().rfind("Turn on your TNC.", 0), 0u);
    };
    // Keeps Run from posting its own close, as this scenario leaves the page and comes back first.
    m_keepOpen = true;
    std::string shownBefore;
    Run([&](TestPage& p) {
        EXPECT_EQ(seen, p.GetSafeHwnd());
        EXPECT_FALSE(abortAtStart);
        Send(p, std::string("hi\0", 3), 3);
        shownBefore = p.Output();
        // Next to the other page, Back to this one, then close.
        ui::TestBackend::Click(sheet.GetWindow(), ui::ID_WIZNEXT);
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_COMMAND, ui::ID_WIZBACK, 0);
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
    });
    // Coming back to the page must not start a second flash.
    EXPECT_EQ(page.startFlashCount, 1);
    EXPECT_EQ(shownBefore, "hi");
}

TEST_F(FlashPage, NextBackAndCancelSetTheirFlags) {
    struct Case {
        int button;
        bool stop, abort, cancelled;
    };
    for (const Case& c :
         {Case{ui::ID_WIZNEXT, true, false, false}, Case{ui::ID_WIZBACK, true, true, false},
          Case{ui::IDCANCEL, true, true, true}}) {
        // Cleared for each button, or the abort flag set by Back would still be there when Cancel
        // is checked.
        g_stopSerial = false;
        g_abortWait = false;
        g_userCancelled = false;
        TestPage p;
        // Next and Back return 0, which lets the wizard change the page; Cancel returns TRUE,
        // which lets it close.
        EXPECT_EQ(c.button == ui::ID_WIZNEXT   ? p.OnWizardNext()
                  : c.button == ui::ID_WIZBACK ? p.OnWizardBack()
                                               : static_cast<ui::LRESULT>(p.OnQueryCancel()),
                  c.button == ui::IDCANCEL ? ui::TRUE : 0);
        EXPECT_EQ(static_cast<bool>(g_stopSerial), c.stop) << c.button;
        EXPECT_EQ(g_abortWait, c.abort) << c.button;
        EXPECT_EQ(g_userCancelled, c.cancelled) << c.button;
    }
}

TEST_F(FlashPage, CancelFromTheWizardIsNeverRefused) {
    Script({});
    // The flags checked below were cleared in SetUp and the scenario sets none, so they come from
    // the close alone.
    Run([&](TestPage&) {});  // the harness closes the wizard with Cancel
    EXPECT_TRUE(sheet.HasEnded());
    EXPECT_TRUE(g_stopSerial);
    EXPECT_TRUE(g_abortWait);
    EXPECT_TRUE(g_userCancelled);
}

TEST_F(FlashPage, ButtonMasksArePostedToTheSheet) {
    Script({});
    ui::LPARAM before = -1, after = -1;
    Run([&](TestPage& p) {
        p.PostWizButtons(ui::PSWIZB_BACK);
        // Read before any pumping; a mask applied directly instead of posted would already show
        // here.
        before = sheet.WizButtons();  // posted: not yet in force
        p.PumpWaitingMessages();
        after = sheet.WizButtons();
        p.SetStatusText("Erasing Flash");
        EXPECT_EQ(p.StatusText(), "Erasing Flash");
    });
    EXPECT_NE(before, ui::PSWIZB_BACK);
    EXPECT_EQ(after, ui::PSWIZB_BACK);
}

TEST_F(FlashPage, PumpingLeavesAWaitingQuitForItsOwnLoop) {
    Script({});
    bool quitStillThere = false;
    Run([&](TestPage& p) {
        PostBlock("A");
        // Queued behind the block: pumping must deliver the A, then return with the quit still
        // waiting.
        ui::PostQuitMessage(7);
        p.PumpWaitingMessages();  // returns: does not spin on the quit
        ui::MSG msg;
        // PM_REMOVE takes the quit out again, so the wizard ends by the close that Run posts.
        quitStillThere =
            ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE) && msg.message == ui::WM_QUIT;
        EXPECT_EQ(p.Queued(), "A");
    });
    EXPECT_TRUE(quitStillThere);
}

}  // namespace
