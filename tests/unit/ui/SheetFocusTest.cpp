// Where the focus goes on the wizard sheet, over the window model alone: the
// page that opens on a box to type in, the button that keeps the focus, the
// page's first Tab stop, the default button, a button disabled or hidden
// under the focus. The front ends only carry the answers out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/SheetFocus.h"

using namespace ui;

namespace {

// These ids are all nonzero because the tables below write 0 for "no window": the focus stays,
// goes nowhere, or falls to the default button, depending on the test.
constexpr int kEdit = 100, kReadOnly = 101, kButton = 102, kRadio1 = 103, kRadio2 = 104,
              kRadio3 = 105, kLabel = 106, kList = 107;

// Every control gets the same size and keeps the template's own default position. The cases differ
// only in kind, style, order and state, so those are what an expectation can rest on.
ControlTemplate Make(int id, ControlKind kind, uint32_t style) {
    ControlTemplate t;
    t.id = id;
    t.kind = kind;
    t.style = style;
    t.cx = 50;
    t.cy = 14;
    return t;
}
ControlTemplate Typed(int id) { return Make(id, ControlKind::kEdit, WS_TABSTOP); }
// Unlike Typed, this box is read-only, and the cases expect it not to pull the focus from Next. It
// still carries WS_TABSTOP, so it can be the page's first Tab stop when the sheet has no focus to
// keep.
ControlTemplate OutputBox(int id) {
    return Make(id, ControlKind::kEdit, WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL);
}
ControlTemplate Button(int id) { return Make(id, ControlKind::kPushButton, WS_TABSTOP); }
// The caller passes WS_GROUP and WS_TABSTOP, since a radio group is marked on its first button:
// {WS_GROUP | WS_TABSTOP}, {0}, {0} makes one group of three that the Tab key stops at.
ControlTemplate Radio(int id, uint32_t style) {
    return Make(id, ControlKind::kRadioButton, BS_AUTORADIOBUTTON | style);
}
// The style is open so that a case can give a text WS_TABSTOP and show that a static control is
// still no Tab stop.
ControlTemplate Label(int id, uint32_t style = 0) { return Make(id, ControlKind::kStatic, style); }

// The sheet as the property sheet makes it: Back, Next (Finish in its
// place, hidden), Cancel, Help, and one page at a time.
class SheetModel {
public:
    // Next and Finish both exist from the start and only their visibility tells which one is in
    // use, so a test switches between them without making or deleting a button.
    SheetModel() {
        for (const ControlTemplate& t :
             {Button(ID_WIZBACK),
              Make(ID_WIZNEXT, ControlKind::kPushButton, WS_TABSTOP | BS_DEFPUSHBUTTON),
              Button(ID_WIZFINISH), Button(IDCANCEL), Button(IDHELP)})
            new Control(&sheet, t);  // the sheet owns its children
        // With Finish hidden, Next is the default button of a fresh model. Cases that expect
        // ID_WIZNEXT as the last resort rely on this.
        Item(ID_WIZFINISH)->ShowWindow(false);
        sheet.ShowWindow(true);
    }
    // A page with these controls, in Tab order; shown.
    Window* AddPage(const std::vector<ControlTemplate>& controls) {
        // The id comes from the number of pages so far: 200 for the first, 201 for the second,
        // clear of the control ids around 100. Adding a page does not hide the one before it; a
        // test that wants that hides it itself.
        auto* page = new Window(WindowRole::kPage, &sheet, 200 + static_cast<int>(pages.size()));
        for (const ControlTemplate& t : controls) new Control(page, t);
        page->ShowWindow(true);
        pages.push_back(page);
        return page;
    }
    // The cast is unchecked, so the id must be that of a Control made in the constructor. A page
    // is a plain Window, and asking for its id here would give a wrongly typed pointer.
    Control* Item(int id) const { return static_cast<Control*>(sheet.Child(id)); }
    static Control* On(const Window* page, int id) {
        return static_cast<Control*>(page->Child(id));
    }
    // Finish in the place of Next, as the mask with PSWIZB_FINISH shows it.
    void ShowFinish(bool enabled) {
        // This changes only the model's state. No focus rule is told of it, so a test that wants
        // the hiding noticed must call Hiding itself.
        Item(ID_WIZNEXT)->ShowWindow(false);
        Item(ID_WIZFINISH)->ShowWindow(true);
        Item(ID_WIZFINISH)->EnableWindow(enabled);
    }

    // The pages are created as children of this window, and the vector below keeps plain pointers
    // to them in the order they were added, so they are not to be deleted through it.
    Window sheet{WindowRole::kSheet, nullptr, 0};
    std::vector<Window*> pages;
};

struct Expect {
    int id;  // 0: the focus stays where it is
    bool selected = false;
};

// A move without a target is read as id 0, so "no move" and "moved to this control" are checked by
// the same comparison. The text selection is compared as well, which means a plain {0} also
// demands that nothing is selected.
void ExpectMove(const SheetFocus::Move& move, const Expect& expect, const std::string& name) {
    EXPECT_EQ(move.to ? move.to->Id() : 0, expect.id) << name;
    EXPECT_EQ(move.selectText, expect.selected) << name;
}

TEST(SheetFocus, AfterAPageChangeTheBoxToTypeInThenTheButtonThenThePageThenTheDefault) {
    struct Case {
        const char* name;
        std::vector<ControlTemplate> page;
        int focus;  // a sheet button's id, or 0 for nothing of the sheet
        Expect expect;
    };
    // The rows walk down the order of choice. Typed(kEdit) as first Tab stop wins even over a
    // focused Next, but behind Button(kButton) it no longer does and Back keeps the focus. Only
    // with focus 0 does the page's first Tab stop count, and only a page without one leads to
    // ID_WIZNEXT.
    const Case cases[] = {
        {"a page opening on a box to type in takes the keys, text selected",
         {Label(kLabel), Typed(kEdit), Button(kButton)},
         ID_WIZNEXT,
         {kEdit, true}},
        {"even with the focus nowhere", {Typed(kEdit)}, 0, {kEdit, true}},
        {"an output box is no box to type in: Next keeps the focus",
         {OutputBox(kReadOnly), Button(kButton)},
         ID_WIZNEXT,
         {0}},
        {"a box to type in after the first Tab stop: Back keeps the focus",
         {Button(kButton), Typed(kEdit)},
         ID_WIZBACK,
         {0}},
        {"nothing of the sheet has the focus: the page's first Tab stop",
         {Label(kLabel), OutputBox(kReadOnly)},
         0,
         {kReadOnly}},
        {"a page of texts only: the default button",
         {Label(kLabel), Label(kLabel + 10, WS_TABSTOP)},
         0,
         {ID_WIZNEXT}},
        {"a list box is a Tab stop",
         {Label(kLabel), Make(kList, ControlKind::kListBox, WS_TABSTOP)},
         0,
         {kList}},
        {"an edit box without WS_TABSTOP is none",
         {Make(kEdit, ControlKind::kEdit, 0), Button(kButton)},
         0,
         {kButton}},
    };
    for (const Case& c : cases) {
        SheetModel m;
        Window* page = m.AddPage(c.page);
        // Null stands for a focus that is on no window of the sheet.
        const Window* focus = c.focus ? m.Item(c.focus) : nullptr;
        // The rules object remembers what Hiding told it, so each case starts with a new one and
        // no case can affect the next.
        SheetFocus rules;
        ExpectMove(rules.AfterPageChange(m.sheet, page, focus), c.expect, c.name);
    }
}

TEST(SheetFocus, TheSheetShownGivesTheDefaultButtonTheFocusWhateverThePageHolds) {
    struct Case {
        const char* name;
        bool finish, defaultEnabled;
        int expect;
    };
    const Case cases[] = {
        {"Next, before the page's own button and box", false, true, ID_WIZNEXT},
        {"Finish in its place", true, true, ID_WIZFINISH},
        {"the default button disabled: nowhere", false, false, 0},
    };
    for (const Case& c : cases) {
        SheetModel m;
        // The page holds both a button and a box to type in, to show that neither draws the focus
        // when the sheet is first shown, whereas a page change can lead into a page.
        m.AddPage({Button(kButton), Typed(kEdit)});
        if (c.finish) m.ShowFinish(true);
        // The default button is looked up only after ShowFinish, because the answer depends on
        // which of the two is visible. In the third row Finish is hidden, so it is Next that gets
        // disabled and no move is left.
        SheetFocus::DefaultButton(m.sheet)->EnableWindow(c.defaultEnabled);
        SheetFocus rules;
        const SheetFocus::Move move = rules.SheetShown(m.sheet);
        EXPECT_EQ(move.to ? move.to->Id() : 0, c.expect) << c.name;
    }
}

TEST(SheetFocus, TheFirstTabStopSkipsWhatCannotTakeTheFocusAndMeetsARadioGroupAtItsChoice) {
    struct Case {
        const char* name;
        std::vector<ControlTemplate> page;
        std::vector<int> disabled, hidden, checked;
        int expect;  // 0: the default button
    };
    // The three lists after the page are the disabled, hidden and checked ids, in that order. In a
    // radio group the checked button stands for the whole: with kRadio1 carrying WS_TABSTOP but
    // kRadio2 checked and disabled, the search does not fall back to kRadio1 but goes on to
    // kButton.
    const Case cases[] = {
        {"a disabled box", {Typed(kEdit), Button(kButton)}, {kEdit}, {}, {}, kButton},
        {"a hidden box", {Typed(kEdit), Button(kButton)}, {}, {kEdit}, {}, kButton},
        {"every Tab stop disabled", {Typed(kEdit), Button(kButton)}, {kEdit, kButton}, {}, {}, 0},
        {"a group with its second button checked",
         {Radio(kRadio1, WS_GROUP | WS_TABSTOP), Radio(kRadio2, 0), Radio(kRadio3, 0)},
         {},
         {},
         {kRadio2},
         kRadio2},
        {"a group with nothing checked: its first",
         {Radio(kRadio1, WS_GROUP | WS_TABSTOP), Radio(kRadio2, 0)},
         {},
         {},
         {},
         kRadio1},
        {"a group the Tab key does not stop at",
         {Radio(kRadio1, WS_GROUP), Radio(kRadio2, 0), Button(kButton)},
         {},
         {},
         {kRadio2},
         kButton},
        {"a group whose checked button is disabled is passed over whole",
         {Radio(kRadio1, WS_GROUP | WS_TABSTOP), Radio(kRadio2, 0), Button(kButton)},
         {kRadio2},
         {},
         {kRadio2},
         kButton},
        {"a new group starts at WS_GROUP",
         {Radio(kRadio1, WS_GROUP), Radio(kRadio2, WS_GROUP | WS_TABSTOP), Radio(kRadio3, 0)},
         {},
         {},
         {kRadio3},
         kRadio3},
    };
    for (const Case& c : cases) {
        SheetModel m;
        Window* page = m.AddPage(c.page);
        for (int id : c.disabled) SheetModel::On(page, id)->EnableWindow(false);
        for (int id : c.hidden) SheetModel::On(page, id)->ShowWindow(false);
        for (int id : c.checked) SheetModel::On(page, id)->SetCheck(true);
        const Window* stop = SheetFocus::FirstTabStop(page);
        EXPECT_EQ(stop ? stop->Id() : 0, c.expect) << c.name;
        const SheetFocus::Move into = SheetFocus::IntoPage(m.sheet, page);
        // The same row is checked through IntoPage, which adds the fallback: where FirstTabStop
        // finds nothing (0), the move goes to Next, the default button of a model on which
        // ShowFinish was not called.
        EXPECT_EQ(into.to ? into.to->Id() : 0, c.expect ? c.expect : ID_WIZNEXT) << c.name;
    }
}

TEST(SheetFocus, TheButtonWithTheFocusKeepsItOnlyWhileItCanAndThePageDidNotTakeItAway) {
    struct Case {
        const char* name;
        int focus;
        bool disableIt, hideIt, focusWasInOldPage;
        Expect expect;
    };
    const Case cases[] = {
        {"Next, visible and enabled", ID_WIZNEXT, false, false, false, {0}},
        {"Cancel", IDCANCEL, false, false, false, {0}},
        {"Back, disabled by the new page's mask", ID_WIZBACK, true, false, false, {kButton}},
        {"Next, hidden", ID_WIZNEXT, false, true, false, {kButton}},
        {"Back, where the toolkit put it when the old page went away",
         ID_WIZBACK,
         false,
         false,
         true,
         {kButton}},
    };
    for (const Case& c : cases) {
        SheetModel m;
        Window* old = m.AddPage({Typed(kEdit)});
        SheetFocus rules;
        // The last row needs this step: Back is visible and enabled there and would keep the focus
        // just as Cancel does. Only the report that the focus was inside the page being hidden
        // makes the rules send it to kButton instead.
        if (c.focusWasInOldPage) {
            old->ShowWindow(false);
            rules.Hiding(*old, SheetModel::On(old, kEdit));
        }
        // The new page has no box to type in, so a move can only come from the button losing its
        // claim to the focus, and its target is then kButton.
        Window* page = m.AddPage({Label(kLabel), Button(kButton)});
        Control* focus = m.Item(c.focus);
        if (c.disableIt) focus->EnableWindow(false);
        if (c.hideIt) focus->ShowWindow(false);
        ExpectMove(rules.AfterPageChange(m.sheet, page, focus), c.expect, c.name);
        // What the old page left is used up by the page it left to.
        ExpectMove(rules.AfterPageChange(m.sheet, page, m.Item(IDCANCEL)), {0},
                   std::string(c.name) + ", the next change");
    }
}

TEST(SheetFocus, AButtonDisabledUnderTheFocusSendsItIntoThePage) {
    struct Case {
        const char* name;
        std::vector<ControlTemplate> page;
        int disabled;
        bool hadFocus;
        bool finish;  // Finish in the place of Next
        int expect;
    };
    // With hadFocus true the focus goes to the page's first Tab stop, else to the default button,
    // else nowhere. On the label-only page, disabling Back leads to Next, but disabling Next
    // leaves no target and gives 0.
    const Case cases[] = {
        {"Next while the flash runs: the output box",
         {Label(kLabel), OutputBox(kReadOnly)},
         ID_WIZNEXT,
         true,
         false,
         kReadOnly},
        {"into a box to type in", {Typed(kEdit)}, ID_WIZBACK, true, false, kEdit},
        {"a page without Tab stops: the default button",
         {Label(kLabel)},
         ID_WIZBACK,
         true,
         false,
         ID_WIZNEXT},
        {"the default button itself, on a page without Tab stops: nowhere",
         {Label(kLabel)},
         ID_WIZNEXT,
         true,
         false,
         0},
        {"Finish shown: the default button is Finish",
         {Label(kLabel)},
         ID_WIZBACK,
         true,
         true,
         ID_WIZFINISH},
        {"a button without the focus", {Typed(kEdit)}, ID_WIZNEXT, false, false, 0},
    };
    for (const Case& c : cases) {
        SheetModel m;
        Window* page = m.AddPage(c.page);
        if (c.finish) m.ShowFinish(true);
        // The button is disabled before the rule is asked, since the rule looks at the button's
        // present state; the last check of this test shows that an enabled button gives no move.
        m.Item(c.disabled)->EnableWindow(false);
        const SheetFocus::Move move =
            SheetFocus::AfterEnabledChange(m.sheet, page, *m.Item(c.disabled), c.hadFocus);
        EXPECT_EQ(move.to ? move.to->Id() : 0, c.expect) << c.name;
        // kEdit is the only box to type in on these pages, so the text must be selected exactly
        // when the focus goes there.
        EXPECT_EQ(move.selectText, c.expect == kEdit) << c.name;
    }
    SheetModel m;
    Window* page = m.AddPage({Typed(kEdit), Button(kButton)});
    SheetModel::On(page, kButton)->EnableWindow(false);
    // A Move tests as false when it has no target. The focus flag is true here, so it is the
    // control's place on the page, not a missing focus, that stops the move.
    EXPECT_FALSE(
        SheetFocus::AfterEnabledChange(m.sheet, page, *SheetModel::On(page, kButton), true))
        << "a page's own control disabled under the focus is the toolkit's to handle";
    SheetModel::On(page, kButton)->EnableWindow(true);
    EXPECT_FALSE(SheetFocus::AfterEnabledChange(m.sheet, page, *m.Item(ID_WIZNEXT), true))
        << "enabled, not disabled";
}

TEST(SheetFocus, NextHiddenUnderTheFocusGivesItToFinishOnceTheButtonsSettle) {
    // As a front end hears of each button on its own: Next hidden first,
    // then Finish shown; the refocus waits for Finish.
    {
        SheetModel m;
        m.AddPage({Label(kLabel)});
        SheetFocus rules;
        m.Item(ID_WIZNEXT)->ShowWindow(false);
        // The second argument is the window that had the focus. It is the same button as the one
        // hidden, which is what makes the rules remember that a refocus is owed.
        rules.Hiding(*m.Item(ID_WIZNEXT), m.Item(ID_WIZNEXT));
        // At this moment both Next and Finish are hidden, so there is no button to move to.
        // ButtonsChanged must keep the debt for a later call instead of dropping it, or the next
        // call would find nothing to do.
        EXPECT_FALSE(rules.ButtonsChanged(m.sheet, nullptr)) << "Finish not shown yet";
        m.Item(ID_WIZFINISH)->ShowWindow(true);
        const SheetFocus::Move move = rules.ButtonsChanged(m.sheet, nullptr);
        ASSERT_TRUE(move);
        EXPECT_EQ(move.to->Id(), ID_WIZFINISH);
        EXPECT_FALSE(move.selectText);
        EXPECT_FALSE(rules.ButtonsChanged(m.sheet, m.Item(ID_WIZFINISH))) << "once only";
    }
    // As one that hears of them once settled: a disabled Finish gives the
    // refocus up, and enabling it later takes no focus from the user.
    {
        SheetModel m;
        m.AddPage({Label(kLabel)});
        SheetFocus rules;
        m.ShowFinish(false);
        rules.Hiding(*m.Item(ID_WIZNEXT), m.Item(ID_WIZNEXT));
        // ButtonsSettled differs from ButtonsChanged in that it does not wait: Finish is visible
        // but disabled, so the owed refocus is dropped here, and the same call after enabling
        // Finish still gives no move.
        EXPECT_FALSE(rules.ButtonsSettled(m.sheet, m.Item(IDCANCEL)));
        m.Item(ID_WIZFINISH)->EnableWindow(true);
        EXPECT_FALSE(rules.ButtonsSettled(m.sheet, m.Item(IDCANCEL)));
    }
    // The focus left on a hidden button (as Windows leaves it): the default
    // button takes it without being told of the hiding.
    {
        SheetModel m;
        m.AddPage({Label(kLabel)});
        SheetFocus rules;
        m.ShowFinish(true);
        // Hiding is deliberately not called in this block. The hidden Next is passed as the
        // present focus, and that alone must be enough to move to Finish.
        const SheetFocus::Move move = rules.ButtonsChanged(m.sheet, m.Item(ID_WIZNEXT));
        EXPECT_EQ(move.to ? move.to->Id() : 0, ID_WIZFINISH);
    }
    // Hidden without the focus, or the focus elsewhere: nothing moves.
    {
        SheetModel m;
        m.AddPage({Label(kLabel)});
        SheetFocus rules;
        m.Item(ID_WIZNEXT)->ShowWindow(false);
        // The focus was on Cancel when Next went away, so nothing is owed, and Finish appearing
        // later must leave Cancel alone.
        rules.Hiding(*m.Item(ID_WIZNEXT), m.Item(IDCANCEL));
        m.Item(ID_WIZFINISH)->ShowWindow(true);
        EXPECT_FALSE(rules.ButtonsChanged(m.sheet, m.Item(IDCANCEL)));
    }
}

}  // namespace
