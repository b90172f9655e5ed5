// Where the keyboard focus goes on the wizard sheet, decided once for every
// front end over the window model. A front end tells it what happened (a
// window of the sheet about to be hidden, the page in view changed, a
// button disabled, the buttons changed) and which model window has the focus
// now; the answer is the window that takes the focus, if any, and whether its
// text is selected. The front end keeps only its toolkit's side: which widget
// stands for which window, when its events come, and how to move the focus.
//
// The rules, as the user meets them:
//  - The sheet shown: the default button has the focus, so that Enter goes
//    on from the first page.
//  - After a page change, a page that opens on a box to type in (its first
//    Tab stop an edit box that is not read-only) takes the keys there, its
//    text selected so typing replaces it. Else the focus stays on a sheet
//    button that is still visible and enabled, unless it was inside the page
//    that went away; else it goes into the page.
//  - Into the page: its first control the Tab key stops at, else the default
//    button (Finish when shown, else Next).
//  - A sheet button disabled while it has the focus (Next while the flash
//    runs): the focus goes into the page, not on to the next button, Cancel,
//    where a later Enter would cancel.
//  - A button hidden with the focus on it (Next giving way to Finish): the
//    default button takes the focus once the buttons settle.
#pragma once

#include "platform/ui/Window.h"

namespace ui {

class SheetFocus {
public:
    // Where the focus goes: nowhere new when `to` is null.
    struct Move {
        Window* to = nullptr;
        bool selectText = false;  // a box to type in: its text selected
        explicit operator bool() const { return to != nullptr; }
    };

    // A window of the sheet is about to be hidden; `focus` has the focus
    // (null: nothing of this sheet). A page going away with the focus in it
    // leaves the choice to the next page; a button going with it owes the
    // default button the focus.
    void Hiding(const Window& w, const Window* focus);
    // The sheet was shown: the default button, so that Enter goes on.
    Move SheetShown(Window& sheet);
    // The sheet shows `page` now.
    Move AfterPageChange(Window& sheet, Window* page, const Window* focus);
    // `w` was enabled or disabled; `hadFocus`: it had the focus before.
    static Move AfterEnabledChange(Window& sheet, Window* page, const Window& w, bool hadFocus);
    // The buttons changed. A refocus owed to the default button waits until
    // the default button can take it, for a front end that hears of each
    // button on its own ...
    Move ButtonsChanged(Window& sheet, const Window* focus);
    // ... and is given up when it cannot, for one that hears of them once
    // they have all settled.
    Move ButtonsSettled(Window& sheet, const Window* focus);

    // The parts of the rules, for the front ends' own use.
    // The property sheet's page in view, or null.
    static Window* ActivePage(Window& sheet);
    // The page's first Tab stop, else the default button when it can take
    // the focus.
    static Move IntoPage(Window& sheet, Window* page);
    // The page's first control the Tab key stops at (a radio group's at its
    // checked button, else its first), enabled and visible; or null.
    static Window* FirstTabStop(const Window* page);
    // Finish when it is shown, else Next; or null.
    static Window* DefaultButton(Window& sheet);
    // An edit box that is not read-only.
    static bool TakesTypedText(const Window* w);
    // Back, Next, Finish, Cancel or Help of this sheet.
    static bool IsSheetButton(const Window& sheet, const Window* w);

private:
    bool m_owesDefault = false;
    bool m_focusLeftWithPage = false;
};

}  // namespace ui
