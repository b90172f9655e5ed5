#include "platform/ui/Control.h"

#include <algorithm>
#include <charconv>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"

namespace ui {

Control::Control(Window* parent, const ControlTemplate& t)
    : Window(WindowRole::kControl, parent, t.id), m_t(t) {
    m_text = t.text;
    // A template's controls are visible from the start, as the platform's
    // are; hiding one later is then a change the front end hears of.
    ShowWindow(true);
    if (UiBackend* b = GetBackend()) b->WindowCreated(*this);
}

Control::~Control() = default;

Control* Control::Buddy() const {
    if (m_t.kind != ControlKind::kSpin || !(m_t.style & UDS_AUTOBUDDY) || !Parent()) return nullptr;
    const auto& siblings = Parent()->Children();
    for (size_t i = 1; i < siblings.size(); ++i)
        if (siblings[i] == this) return dynamic_cast<Control*>(siblings[i - 1]);
    return nullptr;
}

void Control::SetCheck(bool checked) {
    if (m_checked == checked) return;
    m_checked = checked;
    Notify(Change::kChecked);
}

void Control::SetSpinPos(int pos) {
    int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
    pos = std::clamp(pos, lo, hi);
    m_pos = pos;
    Notify(Change::kSpinPos);
    if (Control* buddy = Buddy(); buddy && (m_t.style & UDS_SETBUDDYINT))
        buddy->SetWindowText(std::to_string(pos));
}

void Control::SetProgressRange(int lower, int upper) {
    m_progressLower = lower;
    m_progressUpper = std::max(lower, upper);
    m_progressPos = std::clamp(m_progressPos, m_progressLower, m_progressUpper);
    Notify(Change::kProgress);
}

void Control::SetProgressPos(int pos) {
    pos = std::clamp(pos, m_progressLower, m_progressUpper);
    if (pos == m_progressPos) return;
    m_progressPos = pos;
    Notify(Change::kProgress);
}

void Control::SetState(ControlState state) {
    if (m_state == state) return;
    m_state = state;
    Notify(Change::kState);
}

// The low word is the position, the high word an error flag. With the range 1 to 20, "12" gives 12
// and flag 0, while "12x", "25" or an empty text gives the last stored position and flag 1.
LRESULT Control::GetSpinPos() const {
    // The buddy's text is what the user sees; read it back as the platform
    // does, flagging text that is not a whole number in range.
    Control* buddy = Buddy();
    if (buddy && (m_t.style & UDS_SETBUDDYINT)) {
        const std::string& s = buddy->Text();
        int value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < lo ||
            value > hi)
            return MAKELONG(m_pos, 1);
        return MAKELONG(value, 0);
    }
    return MAKELONG(m_pos, 0);
}

bool Control::KeepsTail() const {
    return m_t.kind == ControlKind::kEdit && (m_t.style & ES_MULTILINE) &&
           (m_t.style & ES_READONLY);
}

namespace {
Control::LogTargetCheck g_logTargetCheck = nullptr;
}  // namespace

void Control::SetLogTargetCheck(LogTargetCheck check) { g_logTargetCheck = check; }

std::string Control::LogTargetRefusal(const std::string& name) {
    return g_logTargetCheck ? g_logTargetCheck(name) : std::string();
}

bool Control::WriteLog(const LogSink& sink) const {
    // A log source, when set, replaces both the header and the text of the control. Otherwise a
    // sink that returns false after the header stops the output there.
    if (m_logSource.write) return m_logSource.write(sink);
    return sink(m_logHeader.data(), m_logHeader.size()) && sink(Text().data(), Text().size());
}

std::string Control::LogText() const {
    std::string text;
    WriteLog([&text](const char* bytes, size_t count) {
        text.append(bytes, count);
        return true;
    });
    return text;
}

void Control::ReplaceSel(const std::string& text) {
    int len = static_cast<int>(m_text.size());
    int a = std::clamp(std::min(m_selStart, m_selEnd), 0, len);
    int b = std::clamp(std::max(m_selStart, m_selEnd), 0, len);
    if (a == len && b == len) {
        // The usual case for the output box: insertion at the end.
        m_text.append(text);
        if (KeepsTail() && m_text.size() > 2 * kOutputTailBytes) {
            // Cut in big steps, so appending stays cheap.
            const size_t cut = m_text.size() - kOutputTailBytes;
            m_text.erase(0, cut);
            m_scrolledOut += cut;
        }
        m_selStart = m_selEnd = static_cast<int>(m_text.size());
        if (!text.empty()) {
            m_appended = text.size();
            Notify(Change::kAppended);
        }
        return;
    }
    m_text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
    m_selStart = m_selEnd = a + static_cast<int>(text.size());
    Notify(Change::kText);
}

LRESULT Control::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Edit, button and up-down messages are answered by any control, as the
    // model keeps one record for all; progress and list messages only by
    // their own kind.
    std::optional<LRESULT> result = EditMessage(message, wParam, lParam);
    if (!result) result = ButtonMessage(message, wParam);
    if (!result) result = SpinMessage(message, lParam);
    if (!result && m_t.kind == ControlKind::kProgress)
        result = ProgressMessage(message, wParam, lParam);
    if (!result && m_t.kind == ControlKind::kListBox)
        result = ListBoxMessage(message, wParam, lParam);
    return result ? *result : Window::WindowProc(message, wParam, lParam);
}

std::optional<LRESULT> Control::EditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            Window::WindowProc(message, wParam, lParam);
            m_selStart = m_selEnd = 0;
            m_scrolledOut = 0;
            return TRUE;
        case EM_SETSEL: {
            int len = static_cast<int>(m_text.size());
            int a = static_cast<int>(static_cast<intptr_t>(wParam));
            int b = static_cast<int>(lParam);
            if (a == -1) {  // -1 cancels the selection, the caret stays put
                m_selStart = m_selEnd;
                return 0;
            }
            if (b == -1) b = len;
            m_selStart = std::clamp(a, 0, len);
            m_selEnd = std::clamp(b, 0, len);
            return 0;
        }
        case EM_SCROLLCARET:
            return TRUE;  // the front end follows the caret on its own
        case EM_REPLACESEL:
            ReplaceSel(lParam ? reinterpret_cast<const char*>(lParam) : "");
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<LRESULT> Control::ButtonMessage(UINT message, WPARAM wParam) {
    switch (message) {
        case BM_SETCHECK:
            SetCheck(wParam == BST_CHECKED);
            return 0;
        case BM_GETCHECK:
            return m_checked ? BST_CHECKED : BST_UNCHECKED;
        default:
            return std::nullopt;
    }
}

std::optional<LRESULT> Control::SpinMessage(UINT message, LPARAM lParam) {
    switch (message) {
        case UDM_SETRANGE:
            m_upper = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            m_lower = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
            Notify(Change::kSpinRange);
            return 0;
        case UDM_GETRANGE:
            return MAKELONG(m_upper, m_lower);
        case UDM_SETPOS:
            SetSpinPos(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
            return 0;
        case UDM_GETPOS:
            return GetSpinPos();
        default:
            return std::nullopt;
    }
}

std::optional<LRESULT> Control::ProgressMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case PBM_SETRANGE32: {
            const LRESULT previous = MAKELONG(m_progressLower, m_progressUpper);
            SetProgressRange(static_cast<int>(static_cast<intptr_t>(wParam)),
                             static_cast<int>(lParam));
            return previous;
        }
        case PBM_GETRANGE:
            return wParam ? m_progressLower : m_progressUpper;
        case PBM_SETPOS: {
            const int previous = m_progressPos;
            SetProgressPos(static_cast<int>(static_cast<intptr_t>(wParam)));
            return previous;
        }
        case PBM_GETPOS:
            return m_progressPos;
        default:
            return std::nullopt;
    }
}

std::optional<LRESULT> Control::ListBoxMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(m_items.size());
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
        case LB_ADDSTRING:
            m_items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
            Notify(Change::kItems);
            return count;
        case LB_RESETCONTENT:
            m_items.clear();
            m_curSel = -1;
            Notify(Change::kItems);
            return 0;
        case LB_GETCOUNT:
            return count;
        case LB_GETTEXTLEN:
            return index >= 0 && index < count
                       ? static_cast<LRESULT>(m_items[static_cast<size_t>(index)].size())
                       : LB_ERR;
        case LB_GETTEXT: {
            // The buffer must hold LB_GETTEXTLEN bytes and the NUL, as
            // the platform asks of its callers.
            if (index < 0 || index >= count || lParam == 0) return LB_ERR;
            const std::string& item = m_items[static_cast<size_t>(index)];
            char* out = reinterpret_cast<char*>(lParam);
            item.copy(out, item.size());
            out[item.size()] = '\0';
            return static_cast<LRESULT>(item.size());
        }
        case LB_SETCURSEL: {
            const int sel = index >= 0 && index < count ? index : -1;
            if (sel != m_curSel) {
                m_curSel = sel;
                Notify(Change::kSelection);
            }
            return sel < 0 ? LB_ERR : sel;
        }
        case LB_GETCURSEL:
            return m_curSel < 0 ? LB_ERR : m_curSel;
        default:
            return std::nullopt;
    }
}

void Control::UserSetText(const std::string& text) {
    // Assigned directly instead of through WM_SETTEXT, which would set the caret to the front;
    // after typing it belongs at the end.
    m_text = text;
    m_selStart = m_selEnd = static_cast<int>(m_text.size());
    // No Change notification back to the widget that produced it; the
    // parent hears of it as the platform's EN_CHANGE.
    if (Parent())
        PostMessage(Parent()->Handle(), WM_COMMAND, MAKEWPARAM(Id(), EN_CHANGE),
                    reinterpret_cast<LPARAM>(Handle()));
}

void Control::UserClick() {
    if (!IsEnabled()) return;
    if (m_t.kind == ControlKind::kRadioButton && Parent()) {
        // Automatic radio buttons: the clicked one is checked, the others of
        // its group (up to the next WS_GROUP) unchecked.
        const auto& sib = Parent()->Children();
        size_t me = 0;
        while (me < sib.size() && sib[me] != this) ++me;
        size_t first = me;
        while (first > 0) {
            auto* c = dynamic_cast<Control*>(sib[first]);
            if (!c || c->Kind() != ControlKind::kRadioButton || (c->Style() & WS_GROUP)) break;
            auto* prev = dynamic_cast<Control*>(sib[first - 1]);
            if (!prev || prev->Kind() != ControlKind::kRadioButton) break;
            --first;
        }
        for (size_t i = first; i < sib.size(); ++i) {
            auto* c = dynamic_cast<Control*>(sib[i]);
            if (!c || c->Kind() != ControlKind::kRadioButton) break;
            if (i > first && (c->Style() & WS_GROUP)) break;
            c->SetCheck(c == this);
        }
    }
    if (Parent())
        PostMessage(Parent()->Handle(), WM_COMMAND, MAKEWPARAM(Id(), BN_CLICKED),
                    reinterpret_cast<LPARAM>(Handle()));
}

void Control::UserSelect(int index) {
    if (m_t.kind != ControlKind::kListBox || !IsEnabled()) return;
    const int sel = index >= 0 && index < static_cast<int>(m_items.size()) ? index : -1;
    if (sel == m_curSel) return;
    // No Change notification back to the widget that produced it.
    m_curSel = sel;
    if (Parent() && (m_t.style & LBS_NOTIFY))
        PostMessage(Parent()->Handle(), WM_COMMAND, MAKEWPARAM(Id(), LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(Handle()));
}

void Control::UserStep(int delta) {
    if (m_t.kind != ControlKind::kSpin || !IsEnabled()) return;
    // Start from what the buddy shows when it is a valid number.
    LRESULT cur = GetSpinPos();
    int base = HIWORD(static_cast<uintptr_t>(cur))
                   ? m_pos
                   : static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(cur)));
    m_pos = base;
    SetSpinPos(base + delta);
    // The buddy's text changed, as if typed: its parent hears EN_CHANGE.
    if (Control* buddy = Buddy(); buddy && (m_t.style & UDS_SETBUDDYINT) && buddy->Parent())
        PostMessage(buddy->Parent()->Handle(), WM_COMMAND, MAKEWPARAM(buddy->Id(), EN_CHANGE),
                    reinterpret_cast<LPARAM>(buddy->Handle()));
}

Control* GetDlgItem(Window* parent, int id) {
    // The cast yields null when the child with this id is not a control, such as a page window.
    return parent ? dynamic_cast<Control*>(parent->Child(id)) : nullptr;
}

void CreateControls(Window* parent, const DialogTemplate& t) {
    // The new control attaches itself to its parent in the constructor, so no pointer is kept
    // here. Template order must be preserved, as Buddy and the radio groups go by neighbouring
    // siblings.
    for (const ControlTemplate& ct : t.controls) new Control(parent, ct);
}

}  // namespace ui
