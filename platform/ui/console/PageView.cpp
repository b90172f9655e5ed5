#include "platform/ui/console/PageView.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/Control.h"
#include "platform/ui/console/ProgressText.h"
#include "platform/ui/console/VisibleText.h"

namespace ui::console {

namespace {

constexpr const char* kIndent = "  ";

// Shared edges count as inside: a box at x 10, 100 wide, holds a control at x 60 that is 50 wide,
// but not one that is 51 wide.
bool Inside(const ControlTemplate& inner, const ControlTemplate& box) {
    return inner.x >= box.x && inner.y >= box.y && inner.x + inner.cx <= box.x + box.cx &&
           inner.y + inner.cy <= box.y + box.cy;
}

bool IsSingleLineEdit(const Control* c) {
    return c && c->Kind() == ControlKind::kEdit && !(c->Style() & ES_MULTILINE);
}

bool IsOutputBox(const Control* c) {
    return c && c->Kind() == ControlKind::kEdit && (c->Style() & ES_MULTILINE) &&
           (c->Style() & ES_READONLY);
}

// Takes off colons and spaces in any mix, so "Comm Port : " becomes "Comm Port" and the ": " that
// Build adds is not doubled.
std::string StripColon(std::string s) {
    while (!s.empty() && (s.back() == ':' || s.back() == ' ')) s.pop_back();
    return s;
}

// Template order, with each group box moved before the first control inside it.
std::vector<Control*> LayoutOrder(const Window& page) {
    std::vector<Control*> controls;
    for (Window* w : page.Children())
        if (auto* c = dynamic_cast<Control*>(w)) controls.push_back(c);
    std::vector<Control*> order;
    std::vector<Control*> boxes;
    for (Control* c : controls)
        if (c->Kind() == ControlKind::kGroupBox) boxes.push_back(c);
    for (Control* c : controls) {
        if (c->Kind() == ControlKind::kGroupBox) {
            if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
            continue;
        }
        for (Control* box : boxes)
            if (Inside(c->Template(), box->Template()) &&
                std::find(order.begin(), order.end(), box) == order.end())
                order.push_back(box);
        order.push_back(c);
    }
    return order;
}

bool InAnyBox(const Control* c, const std::vector<Control*>& order) {
    for (const Control* box : order)
        if (box->Kind() == ControlKind::kGroupBox && box != c &&
            Inside(c->Template(), box->Template()))
            return true;
    return false;
}

// Pads numbers below 10 so that " 9) " and "10) " line up; Build puts four spaces in the same
// place for a control that gets no number.
std::string Number(int n) { return (n < 10 ? " " : "") + std::to_string(n) + ") "; }

// A list box row: tab-separated columns, two spaces apart.
std::string RowText(const std::string& row) {
    // Tabs are replaced before VisibleText sees the row, so the column gaps do not depend on how
    // it treats a tab.
    std::string out;
    for (char ch : row) {
        if (ch == '\t')
            out += "  ";
        else
            out += ch;
    }
    return VisibleText::Of(out);
}

// What Build walks a page with: its controls in order, and what it has
// made of them so far.
struct PageWalk {
    const std::vector<Control*>& order;
    int width;
    bool withButtons;
    PageLayout& layout;
    int next = 1;  // the number the next item gets
};

int BarWidth(int width) { return width > 0 ? std::clamp(width - 40, 10, 40) : 40; }

std::vector<std::string> StaticLines(const PageWalk& walk, size_t i, const std::string& indent) {
    const Control* c = walk.order[i];
    // A label: shown with the edit box after it.
    if (i + 1 < walk.order.size() && IsSingleLineEdit(walk.order[i + 1]) &&
        c->Text().find('\n') == std::string::npos)
        return {};
    // The program's own words, paths and names: as typed.
    return PageView::Wrap(VisibleText::OwnText(c->Text()), walk.width, indent);
}

// The up-down control whose buddy the edit box at i is: its range.
void FindSpin(const PageWalk& walk, size_t i, ViewItem& item) {
    for (size_t j = i + 1; j < walk.order.size(); ++j) {
        const Control* spin = walk.order[j];
        if (spin->Kind() == ControlKind::kSpin && spin->Buddy() == walk.order[i]) {
            item.kind = ItemKind::kSpinField;
            item.spin = spin->Handle();
            item.lower = std::min(spin->SpinLower(), spin->SpinUpper());
            item.upper = std::max(spin->SpinLower(), spin->SpinUpper());
            return;
        }
    }
}

std::vector<std::string> EditLines(PageWalk& walk, size_t i, const std::string& indent) {
    const Control* c = walk.order[i];
    if (IsOutputBox(c)) {
        walk.layout.output = c->Handle();
        walk.layout.outputLabel = c->Template().accessibleName;
        return {};
    }
    std::string label;
    if (i > 0 && walk.order[i - 1]->Kind() == ControlKind::kStatic)
        label = StripColon(walk.order[i - 1]->Text());
    if (label.empty()) label = c->Template().accessibleName;
    ViewItem item;
    item.kind = ItemKind::kTextField;
    item.control = c->Handle();
    item.label = label;
    FindSpin(walk, i, item);
    const bool usable = c->IsEnabled() && !(c->Style() & ES_READONLY);
    std::string line = VisibleText::Of(label) + ": " + VisibleText::OwnText(c->Text());
    if (!usable) return {indent + "    " + line};
    item.number = walk.next++;
    if (item.kind == ItemKind::kSpinField)
        line += "   (" + std::to_string(item.lower) + "-" + std::to_string(item.upper) +
                "; + or - steps)";
    walk.layout.items.push_back(item);
    return {indent + Number(item.number) + line};
}

std::vector<std::string> ButtonLines(PageWalk& walk, const Control* c, const std::string& indent) {
    if (c->Kind() == ControlKind::kPushButton && !walk.withButtons) return {};
    const bool radio = c->Kind() == ControlKind::kRadioButton;
    std::string text = VisibleText::Of(PageView::WithoutMnemonic(c->Text()));
    std::string line =
        radio ? std::string(c->IsChecked() ? "(*) " : "( ) ") + text : "[" + text + "]";
    if (!c->IsEnabled()) return {indent + "    " + line + "  (not available)"};
    ViewItem item;
    item.number = walk.next++;
    item.kind = radio ? ItemKind::kRadio : ItemKind::kButton;
    item.control = c->Handle();
    item.label = PageView::WithoutMnemonic(c->Text());
    walk.layout.items.push_back(item);
    return {indent + Number(item.number) + line};
}

std::vector<std::string> ProgressLines(const PageWalk& walk, const Control* c,
                                       const std::string& indent) {
    // A bar drawn from the control's range and position, then the
    // control's own words under it.
    if (!c->IsVisible()) return {};
    std::vector<std::string> lines;
    const int64_t total = int64_t{c->ProgressUpper()} - c->ProgressLower();
    if (total > 0) {
        const Progress p{total, int64_t{c->ProgressPos()} - c->ProgressLower()};
        lines.push_back(indent + ProgressText::Bar(p, BarWidth(walk.width)));
    }
    if (!c->Text().empty())
        for (std::string& line : PageView::Wrap(VisibleText::Of(c->Text()), walk.width, indent))
            lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> ListLines(PageWalk& walk, const Control* c, const std::string& indent) {
    walk.layout.hasList = true;
    if (!c->IsVisible()) return {};
    // A short list: the live area has to fit on the screen.
    constexpr size_t kShown = 12;
    const std::vector<std::string>& rows = c->Items();
    std::vector<std::string> lines;
    if (rows.empty()) lines.push_back(indent + "  (none)");
    for (size_t r = 0; r < rows.size() && r < kShown; ++r)
        lines.push_back(indent + (static_cast<int>(r) == c->CurSel() ? "> " : "  ") +
                        RowText(rows[r]));
    if (rows.size() > kShown)
        lines.push_back(indent + "  ... and " + std::to_string(rows.size() - kShown) + " more");
    return lines;
}

// The lines of the control at i, and the items it adds to the walk's layout.
std::vector<std::string> ControlLines(PageWalk& walk, size_t i, const std::string& indent) {
    const Control* c = walk.order[i];
    switch (c->Kind()) {
        case ControlKind::kStatic:
            return StaticLines(walk, i, indent);
        case ControlKind::kGroupBox:
            return {indent + VisibleText::Of(c->Text()) + ":"};
        case ControlKind::kEdit:
            return EditLines(walk, i, indent);
        case ControlKind::kRadioButton:
        case ControlKind::kPushButton:
            return ButtonLines(walk, c, indent);
        case ControlKind::kProgress:
            return ProgressLines(walk, c, indent);
        case ControlKind::kBanner:
            if (!c->IsVisible() || (c->State() == ControlState::kNeutral && c->Text().empty()))
                return {};
            return PageView::Wrap(PageView::StateTag(c->State()) + VisibleText::Of(c->Text()),
                                  walk.width, indent);
        case ControlKind::kListBox:
            return ListLines(walk, c, indent);
        case ControlKind::kSpin:
        case ControlKind::kPicture:
        case ControlKind::kIcon:
            return {};
    }
    return {};
}

}  // namespace

std::string PageView::WithoutMnemonic(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // Both characters of the pair are used up here, so "Save && &Exit" gives "Save &
            // Exit". A single '&' is dropped, also at the end of the text.
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// The loop stops one short of the end so that text[i + 1] exists. A pair "&&" is stepped over
// whole: "A && &B" gives 'b', not '&'. The first letter marked wins.
char PageView::Mnemonic(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The cast matters because tolower is undefined for a negative char, which a byte above
        // 127 can be.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

std::string PageView::StateTag(ControlState state) {
    switch (state) {
        case ControlState::kNeutral:
            return {};
        case ControlState::kBusy:
            return "[..] ";
        case ControlState::kSuccess:
            return "[done] ";
        case ControlState::kFailure:
            return "[FAILED] ";
        case ControlState::kWarning:
            return "[!] ";
        case ControlState::kStopped:
            return "[stopped] ";
    }
    return {};
}

std::vector<std::string> PageView::Wrap(std::string_view text, int width,
                                        const std::string& indent) {
    std::vector<std::string> lines;
    size_t start = 0;
    // What the indent leaves of the width: 76 for width 80 and indent 4. The floor of 8 keeps the
    // cut below positive however narrow the terminal is; 0 stands for no wrapping.
    const int room = width > 0 ? std::max(width - static_cast<int>(indent.size()), 8) : 0;
    // The test lets start equal the size, so an empty text, or one ending in '\n', still runs a
    // round with an empty paragraph. The break at the end of the loop is what stops it.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view para = text.substr(start, end - start);
        if (para.empty()) {
            lines.emplace_back();
        } else if (room == 0 || static_cast<int>(para.size()) <= room) {
            lines.push_back(indent + std::string(para));
        } else {
            while (!para.empty()) {
                if (static_cast<int>(para.size()) <= room) {
                    lines.push_back(indent + std::string(para));
                    break;
                }
                // The search includes the position just past the room, so a word that ends exactly
                // there stays whole: with room 8, "one four five" is cut at index 8 into "one
                // four" and "five".
                size_t cut = para.rfind(' ', static_cast<size_t>(room));
                // Without a space to break at, the word itself is split. A space at index 0 is no
                // use either, as it would add an empty line.
                if (cut == std::string_view::npos || cut == 0) cut = static_cast<size_t>(room);
                lines.push_back(indent + std::string(para.substr(0, cut)));
                para.remove_prefix(cut);
                while (!para.empty() && para.front() == ' ') para.remove_prefix(1);
            }
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    // Lines of spaces alone go as well. Blank text therefore gives no lines at all, which is how
    // Build comes to leave its block out.
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines;
}

PageLayout PageView::Build(const Window& page, int width, bool withButtons) {
    PageLayout layout;
    const std::vector<Control*> order = LayoutOrder(page);
    PageWalk walk{order, width, withButtons, layout};
    for (size_t i = 0; i < order.size(); ++i) {
        const Control* c = order[i];
        const std::string indent = InAnyBox(c, order) ? std::string(kIndent) + kIndent : kIndent;
        ViewBlock block{c->Handle(), ControlLines(walk, i, indent)};
        if (!block.lines.empty()) layout.blocks.push_back(std::move(block));
    }
    return layout;
}

}  // namespace ui::console
