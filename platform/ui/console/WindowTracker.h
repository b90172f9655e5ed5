// Which windows of the model the console is showing. The layer tells every
// front end of each window made, changed and gone; the console keeps only
// the handles it needs: the wizard's sheet, its active page, and the message
// boxes and dialogs above it in the order they came (the top visible one
// takes the typed lines). It also remembers which boxes an unattended move
// has answered, so the same box is never answered twice.
//
// Handles, never pointers: a window may be gone by the time a line is
// carried out, and FromHandle says so.
#pragma once

#include <set>
#include <vector>

#include "platform/ui/UiBackend.h"

namespace ui {
class CPropertySheet;
}  // namespace ui

namespace ui::console {

class WindowTracker {
public:
    // What a change means to the console.
    enum class Event {
        kNone,
        kOutput,      // an output box was added to or rewritten
        kActivePage,  // the sheet may show another page
        kSheetState,  // the sheet's state (its closing note) changed
        kModalShown,  // a box or dialog appeared
    };
    // What a destroyed window was.
    enum class Gone { kOther, kSheet, kPage };

    void Created(Window& w);
    Event Changed(const Window& w, Change what) const;
    Gone Destroyed(HWND h);

    CPropertySheet* Sheet() const;
    Window* Page() const;
    HWND SheetHandle() const { return m_sheet; }
    HWND PageHandle() const { return m_page; }
    void SetPage(HWND page) { m_page = page; }
    // The top visible box or dialog, if any.
    Window* TopModal() const;
    // Every box and dialog still there, oldest first.
    const std::vector<HWND>& Modals() const { return m_modals; }

    void MarkAnswered(HWND modal) { m_answered.insert(modal); }
    bool Answered(HWND modal) const { return m_answered.count(modal) != 0; }

private:
    HWND m_sheet = nullptr;
    HWND m_page = nullptr;
    std::vector<HWND> m_modals;
    std::set<HWND> m_answered;
};

}  // namespace ui::console
