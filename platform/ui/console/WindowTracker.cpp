#include "platform/ui/console/WindowTracker.h"

#include <algorithm>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/console/OutputFollower.h"

namespace ui::console {

void WindowTracker::Created(Window& w) {
    switch (w.Role()) {
        case WindowRole::kSheet:
            m_sheet = w.Handle();
            m_page = nullptr;
            break;
        case WindowRole::kDialog:
        case WindowRole::kMessageBox:
            m_modals.push_back(w.Handle());
            break;
        case WindowRole::kControl:
        case WindowRole::kPage:
            break;
    }
}

WindowTracker::Event WindowTracker::Changed(const Window& w, Change what) const {
    switch (w.Role()) {
        case WindowRole::kControl:
            if (const auto* c = dynamic_cast<const Control*>(&w))
                if ((what == Change::kAppended || what == Change::kText) &&
                    OutputFollower::IsOutputBox(*c))
                    return Event::kOutput;
            break;
        case WindowRole::kSheet:
            if (w.Handle() != m_sheet) break;
            if (what == Change::kActivePage) return Event::kActivePage;
            if (what == Change::kState) return Event::kSheetState;
            break;
        case WindowRole::kDialog:
        case WindowRole::kMessageBox:
            if (what == Change::kShown && w.IsVisible()) return Event::kModalShown;
            break;
        case WindowRole::kPage:
            break;
    }
    return Event::kNone;
}

WindowTracker::Gone WindowTracker::Destroyed(HWND h) {
    std::erase(m_modals, h);
    // Dropping the mark keeps a later box that gets the same handle value from counting as
    // answered.
    m_answered.erase(h);
    if (h == m_sheet) {
        m_sheet = nullptr;
        m_page = nullptr;
        return Gone::kSheet;
    }
    if (h == m_page) {
        m_page = nullptr;
        return Gone::kPage;
    }
    return Gone::kOther;
}

CPropertySheet* WindowTracker::Sheet() const {
    Window* w = m_sheet ? FromHandle(m_sheet) : nullptr;
    return w ? dynamic_cast<CPropertySheet*>(GetOwnerCWnd(w)) : nullptr;
}

Window* WindowTracker::Page() const { return m_page ? FromHandle(m_page) : nullptr; }

Window* WindowTracker::TopModal() const {
    // Newest first, passing over hidden ones: with {A, B} and B hidden, A is the answer.
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it)
        if (Window* w = FromHandle(*it); w && w->IsVisible()) return w;
    return nullptr;
}

}  // namespace ui::console
