/*
 * Builds the bottom of the screen from a LiveMoment: the page's blocks first, then transient hints
 * and a prompt for whatever takes input now. An open file dialog goes before a message box, and a
 * box before the page's keys or the field being edited. ListingLines cuts a long text down to a
 * few lines fit for such an area.
 */
#include "platform/ui/console/LiveArea.h"

#include "platform/ui/Win.h"
#include "platform/ui/console/PageView.h"
#include "platform/ui/console/VisibleText.h"

namespace ui::console {

LiveArea LiveArea::Compose(const LiveMoment& m) {
    LiveArea live;
    live.blocks = m.page;
    // Blocks added here are transient, so ConsoleScreen's Freeze and Close leave them out of what
    // stays.
    auto add = [&live](std::string key, std::vector<std::string> lines) {
        live.blocks.push_back(LiveBlock{std::move(key), std::move(lines), true});
    };
    if (m.fileDialog) {
        std::string filters;
        for (const std::string& pattern : m.filePatterns)
            filters += (filters.empty() ? "" : ", ") + VisibleText::Of(pattern);
        add("file", PageView::Wrap("Open: type the file's name (Tab completes; " + filters +
                                       "); an empty line cancels.",
                                   m.width, "  "));
        if (!m.listing.empty()) add("listing", m.listing);
        live.hasPrompt = true;
        live.prompt = "File name: ";
    } else if (m.box) {
        std::string hint = "Press Enter for " + m.boxDefault + ".";
        if (m.boxButtons.size() > 1) {
            hint = "Press Enter for " + m.boxDefault + ", or type";
            for (size_t i = 0; i < m.boxButtons.size(); ++i)
                hint += (i ? ", " : " ") + std::to_string(i + 1) + " for " +
                        VisibleText::Of(m.boxButtons[i]);
            hint += ".";
        }
        // The box's key is part of the name, so on plain output boxes with different keys each get
        // their hint written, even when the words are the same.
        add("modal" + m.boxKey, PageView::Wrap(hint, m.width, "  "));
        live.hasPrompt = true;
        live.prompt = m.boxButtons.size() > 1 ? "> " : "OK> ";
    } else if (m.onPage) {
        std::string keys;
        // Finish is tried before Next, so with both available Enter is shown at Finish. The
        // pointer refers into m.keys and is compared by address below, so both loops must go by
        // reference.
        const ConsoleKey* def = nullptr;
        for (int id : {ID_WIZFINISH, ID_WIZNEXT})
            for (const ConsoleKey& k : m.keys)
                if (!def && k.available && k.id == id && !k.about) def = &k;
        for (const ConsoleKey& k : m.keys) {
            if (!k.available) continue;
            std::string key = std::string(1, k.letter);
            if (&k == def) key = "Enter/" + key;
            keys += (keys.empty() ? "" : "   ") + ("[" + key + "] ") + VisibleText::Of(k.name);
        }
        // One item reads "[1]", five read "[1-5]".
        if (m.items > 0) {
            const std::string range = m.items == 1 ? "1" : "1-" + std::to_string(m.items);
            keys += "   [" + range + "] change an item";
        }
        if (m.editing) {
            std::string what = VisibleText::Of(m.editLabel);
            if (m.editNumber) {
                what +=
                    " (" + std::to_string(m.editLower) + "-" + std::to_string(m.editUpper) + ")";
                add("edit", {"  Type the new " + what + ", or + or -; an empty line keeps it."});
            } else {
                // The line starts with the field's value.
                const std::string hint =
                    m.editHasText
                        ? "Edit the " + what + " (Tab completes) and press Enter."
                        : "Type the " + what + " (Tab completes); an empty line leaves it empty.";
                add("edit", PageView::Wrap(hint, m.width, "  "));
            }
            if (!m.listing.empty()) add("listing", m.listing);
            live.prompt = what + ": ";
        } else {
            add("keys", PageView::Wrap("Keys: " + keys, m.width, "  "));
            live.prompt = "> ";
        }
        live.hasPrompt = true;
    }
    if (m.yes) {
        // Nobody types: no keys to offer and no prompt to type at.
        std::erase_if(live.blocks, [](const LiveBlock& b) { return b.transient; });
        // The prompt text may still be set; ConsoleScreen::SetPrompt drops it when hasPrompt is
        // false.
        live.hasPrompt = false;
    }
    return live;
}

std::vector<std::string> LiveArea::ListingLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(VisibleText::Of(text.substr(at, end - at)));
        // A '\n' at the very end leaves at equal to the size, so it adds no empty last line.
        at = end + 1;
    }
    // The live area has to fit on the screen to be redrawn in place.
    constexpr size_t kShown = 10;
    if (lines.size() > kShown) {
        // The last row is given up for the count: 25 lines become 9 and "... and 16 more", while
        // exactly 10 are shown as they are.
        const size_t more = lines.size() - (kShown - 1);
        lines.resize(kShown - 1);
        lines.push_back("  ... and " + std::to_string(more) + " more");
    }
    return lines;
}

}  // namespace ui::console
