#include "platform/ui/console/OutputFollower.h"

#include <string>
#include <string_view>

#include "platform/ui/Control.h"
#include "platform/ui/console/ConsoleScreen.h"

namespace ui::console {

bool OutputFollower::IsOutputBox(const Control& c) {
    return c.Kind() == ControlKind::kEdit && (c.Style() & ES_MULTILINE) &&
           (c.Style() & ES_READONLY);
}

void OutputFollower::Created(const Window& w) {
    if (w.Role() != WindowRole::kControl) return;
    if (const auto* c = dynamic_cast<const Control*>(&w); c && IsOutputBox(*c))
        m_boxes[w.Handle()] = {};
}

void OutputFollower::Follow(const Control& c, Change what, HWND shownPage, ConsoleScreen& screen) {
    Box& st = m_boxes[c.Handle()];
    const std::string& text = c.Text();
    const uint64_t first = c.ScrolledOut();
    const uint64_t end = first + text.size();
    if (what == Change::kText || end < st.shown) {
        // The box was rewritten rather than added to: show it again from the start.
        st.shown = first;
        st.filter.Reset();
        screen.EndOutputLine();
    }
    if (!c.Parent() || c.Parent()->Handle() != shownPage) return;  // shown when its page is
    if (st.shown >= end) return;
    std::string visible;
    if (st.shown < first) {
        // Scrolled out while its page was not shown: say so, the log has it.
        screen.EndOutputLine();
        visible = "[" + std::to_string(first - st.shown) +
                  " bytes of output scrolled out of the box; the session log has them]\n";
        st.shown = first;
        st.filter.Reset();
    }
    st.filter.Feed(std::string_view(text).substr(static_cast<size_t>(st.shown - first)), visible);
    st.shown = end;
    screen.Output(visible);
}

}  // namespace ui::console
