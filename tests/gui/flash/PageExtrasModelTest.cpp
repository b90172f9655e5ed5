// What the window's extras rest on, without a window: the progress bar and
// list box controls answer their messages as the platform's do, and the
// console front end shows the flash page's bar, banner and the port list
// in words (the console suite checks the rest of its screen).
#include <gtest/gtest.h>

#include "platform/ui/Control.h"
#include "platform/ui/ControlWrappers.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/console/PageView.h"
#include "res/Resources.h"
#include "tests/support/ui/QueueTestHooks.h"

namespace guiwizard {
namespace {

using namespace ui;
using ui::console::PageLayout;
using ui::console::PageView;

// The model alone: no front end is told of anything.
class ModelOnly : public ::testing::Test {
protected:
    // The order matters: with the backend set to null first, nothing done to the controls reaches
    // a real front end, and the restarted queue keeps messages of an earlier test out of the
    // counts below. The resources are registered here because two tests look up dialog templates
    // by ID.
    void SetUp() override {
        m_previous = GetBackend();
        SetBackend(nullptr);
        RestartQueueForTesting();
        res::RegisterResources();
    }
    // Messages still queued may name windows that were locals of the test body and are gone by
    // now, so they are removed before the previous backend comes back.
    void TearDown() override {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        SetBackend(m_previous);
    }
    // Held from SetUp to TearDown so that the tests after this one find the backend they had.
    UiBackend* m_previous = nullptr;
};

// Ends each line with a newline and puts nothing between blocks, so the expected strings below
// check the lines and their order but not where one block stops.
std::string Joined(const PageLayout& layout) {
    std::string s;
    for (const auto& b : layout.blocks)
        for (const auto& line : b.lines) s += line + "\n";
    return s;
}

TEST_F(ModelOnly, AProgressBarKeepsItsPositionInsideItsRange) {
    Window page(WindowRole::kPage, nullptr, 1);
    Control bar(&page, ControlTemplate{10, ControlKind::kProgress, "", 0, 0, 10, 10, 0, 0, ""});
    CProgressCtrl ctl;
    // The wrapper reaches the control through this handle, so what is set through ctl can be read
    // back from bar, and the other way round.
    ctl.m_hWnd = bar.Handle();
    EXPECT_EQ(ctl.GetPos(), 0);
    ctl.SetRange32(0, 3000);
    EXPECT_EQ(bar.ProgressUpper(), 3000);
    EXPECT_EQ(ctl.SetPos(1024), 0) << "returns the previous position";
    // The return value is the old position, not the one stored: 5000 is asked for, 1024 comes
    // back, and 3000 is kept.
    EXPECT_EQ(ctl.SetPos(5000), 1024);
    EXPECT_EQ(ctl.GetPos(), 3000) << "kept inside the range";
    ctl.SetPos(-7);
    EXPECT_EQ(ctl.GetPos(), 0);
    // wParam picks the limit: TRUE asks for the lower one, FALSE for the upper.
    EXPECT_EQ(bar.WindowProc(PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(bar.WindowProc(PBM_GETRANGE, FALSE, 0), 3000);
    ctl.SetPos(2000);
    ctl.SetRange32(0, 1000);  // a smaller range takes the position with it
    EXPECT_EQ(ctl.GetPos(), 1000);
    // Other controls do not take a progress bar's messages.
    Control text(&page, ControlTemplate{11, ControlKind::kStatic, "x", 0, 0, 10, 10, 0, 0, ""});
    // A 0 here could also be a previous position, so the read that follows shows that the 5 was
    // not stored.
    EXPECT_EQ(text.WindowProc(PBM_SETPOS, 5, 0), 0);
    EXPECT_EQ(text.WindowProc(PBM_GETPOS, 0, 0), 0);
}

TEST_F(ModelOnly, AListBoxKeepsItsRowsAndTellsItsParentOfTheUsersChoice) {
    Window page(WindowRole::kPage, nullptr, 1);
    // In Win32 a list box reports selection changes to its parent only when it has LBS_NOTIFY.
    Control list(&page, ControlTemplate{12, ControlKind::kListBox, "", 0, 0, 10, 10,
                                        LBS_NOTIFY | LBS_USETABSTOPS, 0, ""});
    CListBox box;
    box.m_hWnd = list.Handle();
    EXPECT_EQ(box.GetCurSel(), LB_ERR);
    EXPECT_EQ(box.AddString("COM1\t/dev/ttyUSB0"), 0);
    EXPECT_EQ(box.AddString("COM2\t/dev/ttyS0"), 1);
    EXPECT_EQ(box.GetCount(), 2);
    EXPECT_EQ(box.GetText(1), "COM2\t/dev/ttyS0");
    // The wrapper turns a row that does not exist into an empty string, while the raw message
    // answers LB_ERR.
    EXPECT_EQ(box.GetText(2), "");
    EXPECT_EQ(list.WindowProc(LB_GETTEXTLEN, 5, 0), LB_ERR);
    EXPECT_EQ(box.SetCurSel(1), 1);
    EXPECT_EQ(box.SetCurSel(9), LB_ERR);
    EXPECT_EQ(box.GetCurSel(), LB_ERR) << "out of range clears the selection";
    // Selects a row again, so that ResetContent has a selection to clear as well as rows.
    box.SetCurSel(0);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetCurSel(), LB_ERR);

    // The user's choice: one LBN_SELCHANGE per change, none for the same row.
    box.AddString("a");
    box.AddString("b");
    // From no selection, row 1 is a change, row 1 again is not, and row 7 clears the selection,
    // which is a change too: two in all.
    list.UserSelect(1);
    list.UserSelect(1);
    list.UserSelect(7);  // no such row: nothing selected
    int changes = 0;
    MSG msg;
    // The queue has not been emptied since the test began, so a count of two also shows that the
    // SetCurSel and ResetContent calls above sent the parent no LBN_SELCHANGE.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_COMMAND && msg.hwnd == page.Handle() &&
            HIWORD(msg.wParam) == LBN_SELCHANGE && LOWORD(msg.wParam) == 12)
            ++changes;
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.GetCurSel(), LB_ERR);
    list.EnableWindow(false);
    list.UserSelect(0);
    EXPECT_EQ(box.GetCurSel(), LB_ERR) << "a disabled list takes no choice";
}

TEST_F(ModelOnly, TheConsoleShowsTheFlashPagesBarAndBannerInWords) {
    Window page(WindowRole::kPage, nullptr, res::IDD_FLASHBIOS);
    CreateControls(&page, *FindDialogTemplate(res::IDD_FLASHBIOS));
    Control* status = GetDlgItem(&page, res::IDC_STATUS);
    Control* bar = GetDlgItem(&page, res::IDC_FLASH_PROGRESS);
    Control* banner = GetDlgItem(&page, res::IDC_FLASH_RESULT);
    ASSERT_TRUE(status && bar && banner);
    bar->ShowWindow(false);
    banner->ShowWindow(false);
    status->SetWindowText("Uploading Flash Bios\r\nFile size: 2500\r\nBytes so far: 1024");
    // Hidden, they show nothing; the status text's own numbers make no
    // bar: the bar is drawn from the figures of the page's progress control.
    EXPECT_EQ(Joined(PageView::Build(page, 80)),
              "  Uploading Flash Bios\n  File size: 2500\n  Bytes so far: 1024\n");

    bar->SetProgressRange(0, 2500);
    bar->SetProgressPos(1024);
    bar->SetWindowText("1024 of 2500 bytes, about 2 s left");
    bar->ShowWindow(true);
    banner->SetWindowText("Sending");
    banner->SetState(ControlState::kBusy);
    banner->ShowWindow(true);
    // The bar has 40 cells: 1024 * 40 / 2500 is 16.4, so 16 are filled. The percentage is cut, not
    // rounded: 40.96 shows as 40.
    EXPECT_EQ(Joined(PageView::Build(page, 80)),
              "  Uploading Flash Bios\n  File size: 2500\n  Bytes so far: 1024\n"
              "  [################........................]  1024 / 2500 bytes  40%\n"
              "  1024 of 2500 bytes, about 2 s left\n"
              "  [..] Sending\n");

    // Each end state reads differently without colour.
    struct Case {
        ControlState state;
        const char* word;
        const char* shown;
    };
    const Case cases[] = {
        {ControlState::kSuccess, "Flashed", "  [done] Flashed\n"},
        {ControlState::kFailure, "Device error", "  [FAILED] Device error\n"},
        {ControlState::kWarning, "Incomplete", "  [!] Incomplete\n"},
        {ControlState::kStopped, "Stopped", "  [stopped] Stopped\n"},
    };
    // With the bar hidden and the status cut to one line, the whole output is that line and the
    // banner.
    bar->ShowWindow(false);
    status->SetWindowText("x");
    for (const Case& k : cases) {
        banner->SetWindowText(k.word);
        // The marker in brackets comes from the state, the words after it from the window text.
        banner->SetState(k.state);
        EXPECT_EQ(Joined(PageView::Build(page, 80)), std::string("  x\n") + k.shown);
    }
}

TEST_F(ModelOnly, TheConsoleShowsThePortPagesOwnListInsteadOfItsOwn) {
    Window page(WindowRole::kPage, nullptr, res::IDD_COMMPORT);
    CreateControls(&page, *FindDialogTemplate(res::IDD_COMMPORT));
    Control* list = GetDlgItem(&page, res::IDC_PORT_LIST);
    ASSERT_NE(list, nullptr);
    CListBox box;
    box.m_hWnd = list->Handle();
    PageLayout empty = PageView::Build(page, 0);
    EXPECT_TRUE(empty.hasList);
    // Searches for the passage instead of comparing the whole page, so other text on the page does
    // not matter.
    EXPECT_NE(Joined(empty).find("  Serial ports on this computer:\n    (none)\n"),
              std::string::npos);
    box.AddString("COM1\t/dev/ttyUSB0\tFTDI FT232R (USB 0403:6001)");
    box.AddString("COM2\t/dev/ttyS0\tserial port (serial8250)");
    // Row 1 is the second row, COM2. Its mark "> " takes two columns of the indent, so the names
    // stay aligned, and the tabs between columns come out as two spaces.
    box.SetCurSel(1);
    EXPECT_NE(Joined(PageView::Build(page, 0))
                  .find("  Serial ports on this computer:\n"
                        "    COM1  /dev/ttyUSB0  FTDI FT232R (USB 0403:6001)\n"
                        "  > COM2  /dev/ttyS0  serial port (serial8250)\n"),
              std::string::npos)
        << Joined(PageView::Build(page, 0));
}

}  // namespace
}  // namespace guiwizard
