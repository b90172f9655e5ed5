// Which windows the console follows, over bare windows of the model: the
// box that takes typed lines, what a change means, and what a window's end
// leaves behind.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/console/WindowTracker.h"

using ui::Change;
using ui::Window;
using ui::WindowRole;
using ui::console::WindowTracker;

namespace {

// The style alone tells the edits apart; all of them share one id.
std::unique_ptr<ui::Control> MakeEdit(Window* parent, uint32_t style) {
    ui::ControlTemplate t;
    t.id = 100;
    t.kind = ui::ControlKind::kEdit;
    t.style = style;
    return std::make_unique<ui::Control>(parent, t);
}

// The newest visible box takes the lines; a hidden one is passed over, and
// a box that is gone is no longer listed nor remembered as answered.
TEST(WindowTracker, TheTopVisibleBoxTakesTheLines) {
    WindowTracker tracker;
    Window sheet(WindowRole::kSheet, nullptr, 0);
    tracker.Created(sheet);
    // On the heap, so that this box can end in the middle of the test while the tracker lives on.
    auto older = std::make_unique<Window>(WindowRole::kMessageBox, nullptr, 0);
    Window dialog(WindowRole::kDialog, nullptr, 0);
    tracker.Created(*older);
    tracker.Created(dialog);
    EXPECT_EQ(tracker.TopModal(), nullptr);  // none shown yet
    // The tracker gets no call about the showing or hiding here: TopModal goes by whether a box is
    // visible when it is asked.
    older->ShowWindow(true);
    dialog.ShowWindow(true);
    EXPECT_EQ(tracker.TopModal(), &dialog);
    dialog.ShowWindow(false);
    EXPECT_EQ(tracker.TopModal(), older.get());

    // Taken while the box exists, because the handle is still asked about after the window is
    // gone.
    const ui::HWND olderHandle = older->Handle();
    tracker.MarkAnswered(olderHandle);
    EXPECT_TRUE(tracker.Answered(olderHandle));
    // Reported before the window is deleted. A box's end is kOther; the sheet and the current page
    // have values of their own.
    EXPECT_EQ(tracker.Destroyed(olderHandle), WindowTracker::Gone::kOther);
    older.reset();
    EXPECT_FALSE(tracker.Answered(olderHandle));
    // The hidden dialog stays in the list although TopModal passes over it, so the list can hold a
    // box while TopModal gives null. The sheet is not listed as a box.
    ASSERT_EQ(tracker.Modals().size(), 1u);
    EXPECT_EQ(tracker.Modals()[0], dialog.Handle());
    EXPECT_EQ(tracker.TopModal(), nullptr);
}

TEST(WindowTracker, TheSheetsEndTakesItsPageAlong) {
    WindowTracker tracker;
    Window sheet(WindowRole::kSheet, nullptr, 0);
    Window page(WindowRole::kPage, &sheet, 1);
    Window next(WindowRole::kPage, &sheet, 2);
    tracker.Created(sheet);
    tracker.SetPage(page.Handle());
    EXPECT_EQ(tracker.Page(), &page);
    // The end of a page that is not the current one changes nothing: the current page's own end
    // still gives kPage on the next line.
    EXPECT_EQ(tracker.Destroyed(next.Handle()), WindowTracker::Gone::kOther);
    EXPECT_EQ(tracker.Destroyed(page.Handle()), WindowTracker::Gone::kPage);
    EXPECT_EQ(tracker.PageHandle(), nullptr);
    tracker.SetPage(next.Handle());
    // No end was reported for the page set just before, so the sheet's end alone must clear it.
    EXPECT_EQ(tracker.Destroyed(sheet.Handle()), WindowTracker::Gone::kSheet);
    EXPECT_EQ(tracker.SheetHandle(), nullptr);
    EXPECT_EQ(tracker.PageHandle(), nullptr);
    // A new sheet starts with no page.
    Window second(WindowRole::kSheet, nullptr, 0);
    // Set while there is no sheet, so there is a stale page for Created to clear.
    tracker.SetPage(next.Handle());
    tracker.Created(second);
    EXPECT_EQ(tracker.SheetHandle(), second.Handle());
    EXPECT_EQ(tracker.PageHandle(), nullptr);
}

TEST(WindowTracker, SaysWhatAChangeMeans) {
    using Event = WindowTracker::Event;
    WindowTracker tracker;
    Window sheet(WindowRole::kSheet, nullptr, 0);
    // Never given to Created, so the tracker follows the first sheet and this one's page change
    // means nothing.
    Window otherSheet(WindowRole::kSheet, nullptr, 0);
    tracker.Created(sheet);
    Window page(WindowRole::kPage, &sheet, 1);
    // The boxes are not given to Created either: for kShown, the role and the visibility at that
    // moment decide. The change itself does not say whether a window was shown or hidden, hence
    // one visible box and one hidden.
    Window box(WindowRole::kMessageBox, nullptr, 0);
    Window hiddenBox(WindowRole::kMessageBox, nullptr, 0);
    box.ShowWindow(true);
    // Only an edit that is both multi-line and read-only counts as output; field has neither style
    // and notes has only the first.
    const auto output = MakeEdit(&page, ui::ES_MULTILINE | ui::ES_READONLY);
    const auto field = MakeEdit(&page, 0);
    const auto notes = MakeEdit(&page, ui::ES_MULTILINE);
    struct Row {
        const char* name;
        const Window& window;
        Change what;
        Event event;
    };
    // The same change means different things by window: kText is output on the output box and
    // nothing on the sheet or a field.
    const Row rows[] = {
        {"OutputAppended", *output, Change::kAppended, Event::kOutput},
        {"OutputRewritten", *output, Change::kText, Event::kOutput},
        {"OutputEnabled", *output, Change::kEnabled, Event::kNone},
        {"AFieldIsNoOutput", *field, Change::kText, Event::kNone},
        {"AWritableBoxIsNoOutput", *notes, Change::kAppended, Event::kNone},
        {"TheSheetsPage", sheet, Change::kActivePage, Event::kActivePage},
        {"TheSheetsState", sheet, Change::kState, Event::kSheetState},
        {"TheSheetsText", sheet, Change::kText, Event::kNone},
        {"AnotherSheet", otherSheet, Change::kActivePage, Event::kNone},
        {"ABoxShown", box, Change::kShown, Event::kModalShown},
        {"ABoxHidden", hiddenBox, Change::kShown, Event::kNone},
        {"APage", page, Change::kShown, Event::kNone},
    };
    for (const Row& row : rows) {
        // The rows share one expectation, so only this name tells which of them failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tracker.Changed(row.window, row.what), row.event);
    }
}

}  // namespace
