#include "platform/ui/console/TranscriptText.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/console/PageView.h"
#include "platform/ui/console/SheetKeys.h"
#include "platform/ui/console/VisibleText.h"

namespace ui::console {

std::string TranscriptText::PageHeading(CPropertySheet& sheet, const Window& page) {
    std::string head = "== " + VisibleText::Of(sheet.Caption());
    if (!page.Text().empty()) head += ": " + VisibleText::Of(page.Text());
    head += " (page " + std::to_string(sheet.GetActiveIndex() + 1) + " of " +
            std::to_string(sheet.GetPageCount()) + ") ==";
    return head;
}

std::string TranscriptText::Modal(Window& modal, int width) {
    std::string text;
    if (modal.Role() == WindowRole::kMessageBox) {
        auto& box = static_cast<MessageBoxWindow&>(modal);
        text = "+-- " + VisibleText::Of(box.Caption()) + "\n";
        for (const std::string& line : PageView::Wrap(VisibleText::Of(box.Text()), width, "| "))
            text += line + "\n";
    } else {
        text = "+-- " + VisibleText::Of(modal.Text()) + "\n";
        PageLayout layout = PageView::Build(modal, width, false);
        for (const ViewBlock& b : layout.blocks)
            for (const std::string& line : b.lines) text += "|" + line + "\n";
    }
    return text + "+--";
}

std::string TranscriptText::Help(const std::string& text, const std::string& title, int width) {
    std::string out =
        "--- Help" + (title.empty() ? std::string() : ": " + VisibleText::Of(title)) + " ---\n";
    if (text.empty()) out += "  There is no help for this page.\n";
    // Escaping comes before wrapping because it lengthens the text: one control byte becomes four
    // characters, which the line width has to count.
    for (const std::string& line : PageView::Wrap(VisibleText::Of(text), width, "  "))
        out += line + "\n";
    return out + "--- end of help ---";
}

std::vector<std::string> TranscriptText::PortLines(const std::vector<std::string>& ports) {
    std::vector<std::string> lines;
    lines.push_back("");
    lines.push_back("  Serial ports on this computer:");
    if (ports.empty()) lines.push_back("    (none found)");
    // A short list: the live area has to fit on the screen to be redrawn in place.
    constexpr size_t kShown = 12;
    for (size_t i = 0; i < ports.size() && i < kShown; ++i)
        lines.push_back("    " + VisibleText::Of(ports[i]));
    // With 15 ports the first 12 are listed and this line says 3 more; with exactly 12 it is left
    // out.
    if (ports.size() > kShown)
        lines.push_back("    ... and " + std::to_string(ports.size() - kShown) + " more");
    return lines;
}

std::string TranscriptText::NotAvailable(const std::string& name) {
    return VisibleText::Of(SheetKeys::Bare(name)) + " is not available now.";
}

std::string TranscriptText::NoSuchItem(int number, size_t items) {
    // With no items the sentence ends there, one item gives "(only 1)" and five give "(1-5)".
    return "There is no item " + std::to_string(number) + " on this page" +
           (items == 0   ? std::string(".")
            : items == 1 ? std::string(" (only 1).")
                         : " (1-" + std::to_string(items) + ").");
}

std::string TranscriptText::NotAKey(const std::string& line, bool hasItems) {
    // One line, whatever the width: the long form is the keys line below.
    std::string shown = VisibleText::Of(line);
    // Of() returns plain ASCII, so cutting by bytes cannot split a UTF-8 character. A text of 20
    // stays whole; one of 21 becomes 17 and three dots, 20 again.
    if (shown.size() > 20) shown = shown.substr(0, 17) + "...";
    return "\"" + shown + "\" is not a key here: " +
           (hasItems ? std::string("use a key below or an item's number.")
                     : std::string("use one of the keys below."));
}

}  // namespace ui::console
