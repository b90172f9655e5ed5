#include "platform/ui/win32/WindowBuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/win32/OutputBox.h"
#include "platform/ui/win32/PaintedControls.h"
#include "platform/ui/win32/SheetFrame.h"
#include "platform/ui/win32/Win32Backend.h"
#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::Narrow;
using platform::win::Wide;

namespace {

constexpr int kBoxIconId = 0x7FF0;
constexpr int kBoxTextId = 0x7FF1;

ui::CPropertySheet* SheetObject(ui::Window* sheet) {
    return sheet ? dynamic_cast<ui::CPropertySheet*>(ui::GetOwnerCWnd(sheet)) : nullptr;
}

std::wstring TextOf(HWND h) {
    const int n = ::GetWindowTextLengthW(h);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

bool HasMnemonic(const std::string& t) {
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&') continue;
        if (t[i + 1] != '&') return true;
        ++i;
    }
    return false;
}

LPCWSTR BoxIcon(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONHAND:
            return IDI_ERROR;
        case MB_ICONQUESTION:
            return IDI_QUESTION;
        case MB_ICONASTERISK:
            return IDI_INFORMATION;
        default:
            return IDI_WARNING;
    }
}

// The dialog template's bytes: a DLGTEMPLATE with no items, its menu and
// class left to the defaults, the caption, and with DS_SETFONT the font.
std::vector<DWORD> TemplateBytes(DWORD style, DWORD exStyle, const std::wstring& caption,
                                 const std::wstring& font, int pointSize) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE t{};
    t.style = style;
    t.dwExtendedStyle = exStyle;
    std::memcpy(words.data(), &t, sizeof t);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    for (wchar_t ch : caption) words.push_back(static_cast<WORD>(ch));
    words.push_back(0);
    if (style & DS_SETFONT) {
        words.push_back(static_cast<WORD>(pointSize));
        for (wchar_t ch : font) words.push_back(static_cast<WORD>(ch));
        words.push_back(0);
    }
    std::vector<DWORD> out((words.size() + 1) / 2, 0);
    std::memcpy(out.data(), words.data(), words.size() * sizeof(WORD));
    return out;
}

}  // namespace

std::wstring WindowBuilder::DialogFontName(const std::string& templateFont) {
    // The templates name the bitmap font of old dialog resources. The
    // system's own dialogs ask for "MS Shell Dlg 2", which it maps to its
    // current dialog face with the metrics the layouts were made in.
    if (templateFont.empty() || templateFont == "MS Sans Serif" || templateFont == "MS Shell Dlg")
        return L"MS Shell Dlg 2";
    return Wide(templateFont);
}

HWND WindowBuilder::CreateEmptyDialog(HWND parent, DWORD style, DWORD exStyle,
                                      const std::wstring& font, int pointSize,
                                      const std::wstring& caption, DLGPROC proc) {
    const std::vector<DWORD> bytes = TemplateBytes(style, exStyle, caption, font, pointSize);
    return ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                        reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), parent,
                                        proc, 0);
}

RECT WindowBuilder::DialogRect(HWND dialog, int x, int y, int cx, int cy) {
    RECT r{x, y, x + cx, y + cy};
    ::MapDialogRect(dialog, &r);
    return r;
}

// --- Top-level windows and pages ----------------------------------------------

void WindowBuilder::CreateTopLevel(ui::Window& w) {
    constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    HWND native = nullptr;
    switch (w.Role()) {
        case ui::WindowRole::kSheet: {
            // The sheet speaks in its pages' font.
            std::string font = "MS Sans Serif";
            int points = 8;
            if (ui::CPropertySheet* ps = SheetObject(&w); ps && ps->GetPageCount() > 0)
                if (const ui::DialogTemplate* t =
                        ui::FindDialogTemplate(ps->GetPage(0)->TemplateId())) {
                    font = t->fontName;
                    points = t->fontPointSize;
                }
            native = CreateEmptyDialog(nullptr, kPopup | WS_MINIMIZEBOX,
                                       WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, DialogFontName(font),
                                       points, Wide(w.Text()), &DialogProc);
            if (!native) return;
            Win32Backend::Link(w, native);
            m_backend.Sheet().Created(w);
            return;
        }
        case ui::WindowRole::kDialog: {
            const ui::DialogTemplate* t = ui::FindDialogTemplate(w.Id());
            HWND owner = w.Parent() ? Win32Backend::NativeOf(w.Parent()->TopLevel()) : nullptr;
            if (!owner) owner = m_backend.ActiveTopLevel();
            native = CreateEmptyDialog(owner, kPopup, WS_EX_CONTROLPARENT,
                                       DialogFontName(t ? t->fontName : ""),
                                       t ? t->fontPointSize : 8, Wide(w.Text()), &DialogProc);
            if (!native) return;
            Win32Backend::Link(w, native);
            if (t) {
                RECT r = DialogRect(native, 0, 0, t->cx, t->cy);
                ::AdjustWindowRectEx(&r, kPopup, FALSE, WS_EX_CONTROLPARENT);
                ::SetWindowPos(native, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return;
        }
        case ui::WindowRole::kMessageBox: {
            auto& box = static_cast<ui::MessageBoxWindow&>(w);
            native = CreateEmptyDialog(m_backend.ActiveTopLevel(), kPopup, WS_EX_CONTROLPARENT,
                                       L"MS Shell Dlg 2", 8, Wide(box.Caption()), &DialogProc);
            if (!native) return;
            Win32Backend::Link(w, native);
            HWND icon = ::CreateWindowExW(
                0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 0, 0, native,
                reinterpret_cast<HMENU>(INT_PTR{kBoxIconId}), nullptr, nullptr);
            ::SendMessageW(icon, STM_SETICON,
                           reinterpret_cast<WPARAM>(::LoadIconW(nullptr, BoxIcon(box.Type()))), 0);
            HWND text =
                ::CreateWindowExW(0, L"STATIC", Wide(box.Text()).c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, native,
                                  reinterpret_cast<HMENU>(INT_PTR{kBoxTextId}), nullptr, nullptr);
            ::SendMessageW(text, WM_SETFONT, ::SendMessageW(native, WM_GETFONT, 0, 0), FALSE);
            return;
        }
        default:
            return;
    }
}

void WindowBuilder::LayoutMessageBox(ui::Window& box) {
    HWND native = Win32Backend::NativeOf(&box);
    if (!native) return;
    HWND text = ::GetDlgItem(native, kBoxTextId);
    HWND icon = ::GetDlgItem(native, kBoxIconId);
    const RECT unit = DialogRect(native, 0, 0, 4, 8);  // one average character, one line
    const int charCx = std::max<int>(1, unit.right), lineCy = std::max<int>(1, unit.bottom);
    // As wide as its longest line, up to a comfortable reading width; longer
    // lines wrap.
    HDC dc = ::GetDC(text);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(text, WM_GETFONT, 0, 0)));
    const std::wstring t = Wide(box.Text());
    RECT measure{0, 0, charCx * 70, 0};
    ::DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &measure,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(text, dc);
    const int iconCx = ::GetSystemMetrics(SM_CXICON), iconCy = ::GetSystemMetrics(SM_CYICON);
    const int margin = charCx * 3;
    const int textCx = std::max<int>(measure.right, charCx * 20);
    const int textCy = std::max<int>(measure.bottom, iconCy);
    ::SetWindowPos(icon, nullptr, margin, margin, iconCx, iconCy, SWP_NOZORDER | SWP_NOACTIVATE);
    const int textX = margin + iconCx + charCx * 2;
    ::SetWindowPos(text, nullptr, textX, margin, textCx, textCy, SWP_NOZORDER | SWP_NOACTIVATE);
    int width = textX + textCx + margin;
    // Buttons in a row under the text, against the right edge, all as wide
    // as the widest text needs (a button that says what it does is longer
    // than OK), and no narrower than the template's.
    std::vector<HWND> buttons;
    RECT buttonSize = DialogRect(native, 0, 0, 50, 14);
    const int padding = DialogRect(native, 0, 0, 16, 0).right;
    dc = ::GetDC(native);
    old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(native, WM_GETFONT, 0, 0)));
    for (ui::Window* child : box.Children())
        if (HWND b = Win32Backend::NativeOf(child)) {
            buttons.push_back(b);
            const std::wstring label = Wide(child->Text());
            RECT need{0, 0, 0, 0};
            ::DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &need,
                        DT_CALCRECT | DT_SINGLELINE);
            buttonSize.right = std::max<LONG>(buttonSize.right, need.right + padding);
        }
    ::SelectObject(dc, old);
    ::ReleaseDC(native, dc);
    int rowCx = 0;
    for (size_t i = 0; i < buttons.size(); ++i) rowCx += buttonSize.right + (i ? charCx * 2 : 0);
    width = std::max(width, rowCx + 2 * margin);
    const int rowY = margin + textCy + lineCy;
    int x = width - margin - rowCx;
    for (HWND b : buttons) {
        ::SetWindowPos(b, nullptr, x, rowY, buttonSize.right, buttonSize.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        x += buttonSize.right + charCx * 2;
    }
    RECT frame{0, 0, width, rowY + buttonSize.bottom + margin * 2 / 3};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(native, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(native, GWL_EXSTYLE)));
    ::SetWindowPos(native, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto& mb = static_cast<ui::MessageBoxWindow&>(box);
    ::SendMessageW(native, DM_SETDEFID, static_cast<WPARAM>(mb.DefaultId()), 0);
    if (HWND def = ::GetDlgItem(native, mb.DefaultId())) ::SetFocus(def);
}

void WindowBuilder::CreatePage(ui::Window& w) {
    HWND sheet = Win32Backend::NativeOf(w.Parent());
    if (!sheet) return;
    const ui::DialogTemplate* t = ui::FindDialogTemplate(w.Id());
    HWND page = CreateEmptyDialog(sheet, WS_CHILD | DS_CONTROL | DS_SETFONT, WS_EX_CONTROLPARENT,
                                  DialogFontName(t ? t->fontName : ""), t ? t->fontPointSize : 8,
                                  L"", &DialogProc);
    if (!page) return;
    Win32Backend::Link(w, page);
    const RECT area = m_backend.Sheet().PageArea();
    // Pages come first in the sheet's tab order, before its buttons.
    ::SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, SWP_NOACTIVATE);
    ::ShowWindow(page, w.IsVisible() ? SW_SHOWNA : SW_HIDE);
}

// --- Controls -------------------------------------------------------------------

void WindowBuilder::CreateControl(ui::Control& c) {
    HWND host = Win32Backend::NativeOf(c.Parent());
    if (!host) return;
    HWND native = MakeControlWindow(c, host);
    if (!native) return;
    Win32Backend::Link(c, native);
    ::SendMessageW(native, WM_SETFONT, ::SendMessageW(host, WM_GETFONT, 0, 0), FALSE);
    ::EnableWindow(native, c.IsEnabled());
    const ui::ControlTemplate& t = c.Template();
    if (c.Kind() == ui::ControlKind::kSpin) {
        if (HWND buddy = Win32Backend::NativeOf(c.Buddy()))
            ::SendMessageW(native, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
        // The model keeps the position; the control only reports steps
        // (see OnNotify), from the middle of a range it never reaches.
        ::SendMessageW(native, UDM_SETRANGE32, 0, 100);
        ::SendMessageW(native, UDM_SETPOS32, 0, 50);
    }
    if (c.Kind() == ui::ControlKind::kListBox && (t.style & LBS_USETABSTOPS)) {
        int stop = 32;  // dialog units: the port's name, then its device
        ::SendMessageW(native, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    }
    if (c.Kind() == ui::ControlKind::kListBox) m_backend.WindowChanged(c, ui::Change::kItems);
    if (c.Kind() == ui::ControlKind::kEdit && !(t.style & ES_MULTILINE)) {
        ::SendMessageW(native, EM_SETLIMITTEXT, 0, 0);
    }
    if (c.Kind() == ui::ControlKind::kStatic) FitSingleLine(c, native);
    ::ShowWindow(native, c.IsVisible() ? SW_SHOWNA : SW_HIDE);
    if (c.Parent()->Role() == ui::WindowRole::kSheet) m_backend.Sheet().Layout(*c.Parent());
}

HWND WindowBuilder::MakeControlWindow(ui::Control& c, HWND host) {
    const ui::ControlTemplate& t = c.Template();
    const DWORD common = WS_CHILD | (t.style & (WS_TABSTOP | WS_GROUP));
    const RECT r = DialogRect(host, t.x, t.y, t.cx, t.cy);
    const int x = r.left, y = r.top, cx = r.right - r.left, cy = r.bottom - r.top;
    const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<uint16_t>(c.Id())));
    auto make = [&](DWORD exStyle, LPCWSTR cls, const std::wstring& text, DWORD style) {
        return ::CreateWindowExW(exStyle, cls, text.c_str(), common | style, x, y, cx, cy, host, id,
                                 ::GetModuleHandleW(nullptr), nullptr);
    };
    const std::wstring text = Wide(c.Text());
    switch (c.Kind()) {
        case ui::ControlKind::kStatic:
            // "&x" is a mnemonic only in a text made with one; a text that
            // comes later (a device path, a file name) shows its "&" as is.
            return make(0, L"STATIC", text,
                        ((t.style & SS_CENTER) ? SS_CENTER : SS_LEFT) |
                            (HasMnemonic(t.text) ? 0 : SS_NOPREFIX));
        case ui::ControlKind::kEdit:
            if ((t.style & ES_MULTILINE) && (t.style & ES_READONLY))
                return OutputBox::Create(c, host, r);
            return make(WS_EX_CLIENTEDGE, L"EDIT", text,
                        (t.style & (ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL)) |
                            ES_AUTOHSCROLL | ES_LEFT);
        case ui::ControlKind::kPushButton:
            return make(0, L"BUTTON", text,
                        (t.style & BS_DEFPUSHBUTTON) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        case ui::ControlKind::kRadioButton: {
            // As the template says: automatic buttons are what the dialog
            // manager moves the choice along with the arrow keys (a plain
            // radio button only takes the focus). The model still decides:
            // the click it reports checks the button and clears the rest of
            // its group in the model, and the buttons follow.
            const DWORD kind =
                (t.style & 0x0F) == BS_AUTORADIOBUTTON ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON;
            HWND h = make(0, L"BUTTON", text, kind);
            ::SendMessageW(h, BM_SETCHECK, c.IsChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
            return h;
        }
        case ui::ControlKind::kGroupBox:
            // Drawn under the buttons it frames, never over them.
            return make(0, L"BUTTON", text, BS_GROUPBOX | WS_CLIPSIBLINGS);
        case ui::ControlKind::kSpin:
            return make(0, UPDOWN_CLASSW, L"",
                        UDS_ARROWKEYS | UDS_NOTHOUSANDS |
                            ((t.style & UDS_ALIGNRIGHT) ? UDS_ALIGNRIGHT : 0));
        case ui::ControlKind::kPicture:
        case ui::ControlKind::kIcon:
            return make(0, PaintedControls::kPictureClass, L"", 0);
        case ui::ControlKind::kProgress: {
            HWND h = make(0, PROGRESS_CLASSW, L"", PBS_SMOOTH);
            PaintedControls::SubclassProgress(h);
            return h;
        }
        case ui::ControlKind::kBanner:
            return make(0, PaintedControls::kBannerClass, text, 0);
        case ui::ControlKind::kListBox:
            return make(
                (t.style & WS_BORDER) ? WS_EX_CLIENTEDGE : 0, L"LISTBOX", L"",
                (t.style & (WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS)) | LBS_NOINTEGRALHEIGHT);
    }
    return nullptr;
}

// Templates size a one-line text for the platform's dialog font; a font
// standing in for it (wine's, or a user's larger one) may be a little wider.
// Rather than wrap the end of the text into a second line that the
// control's height cuts off, such a text keeps to one line and may run past
// the control's right edge (both edges when it is centred), into the space
// templates leave between controls. With the system's own font it fits and
// nothing changes.
void WindowBuilder::FitSingleLine(const ui::Control& c, HWND native) {
    const ui::ControlTemplate& t = c.Template();
    if (t.cy >= 16 || c.Text().find('\n') != std::string::npos || c.Text().empty()) return;
    HWND host = ::GetParent(native);
    RECT r = DialogRect(host, t.x, t.y, t.cx, t.cy);
    const std::wstring text = Wide(c.Text());
    HDC dc = ::GetDC(native);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(native, WM_GETFONT, 0, 0)));
    RECT need{0, 0, 0, 0};
    const LONG_PTR style = ::GetWindowLongPtrW(native, GWL_STYLE);
    ::DrawTextW(
        dc, text.c_str(), static_cast<int>(text.size()), &need,
        DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
    ::SelectObject(dc, old);
    ::ReleaseDC(native, dc);
    const LONG width = r.right - r.left;
    const bool fits = need.right + 1 <= width;
    if (!fits) {
        const LONG grow = need.right + 1 - width;
        if (t.style & SS_CENTER) r.left = std::max<LONG>(0, r.left - grow / 2);
        r.right = r.left + need.right + 1;
    }
    if (!(t.style & SS_CENTER))
        ::SetWindowLongPtrW(
            native, GWL_STYLE,
            (style & ~LONG_PTR{SS_TYPEMASK}) | (fits ? SS_LEFT : SS_LEFTNOWORDWRAP));
    ::SetWindowPos(native, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- What the controls and keys report --------------------------------------------

INT_PTR CALLBACK WindowBuilder::DialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Win32Backend& backend = Win32Backend::Instance();
    switch (m) {
        case WM_INITDIALOG:
            return FALSE;
        case WM_COMMAND:
            return OnCommand(h, wp, lp) ? TRUE : FALSE;
        case WM_NOTIFY:
            return OnNotify(h, lp) ? TRUE : FALSE;
        case DM_GETDEFID: {
            ui::Window* w = Win32Backend::ModelOf(h);
            if (!w || w->Role() != ui::WindowRole::kSheet) return FALSE;
            ::SetWindowLongPtrW(h, DWLP_MSGRESULT,
                                MAKELONG(backend.Sheet().DefaultId(*w), DC_HASDEFID));
            return TRUE;
        }
        case WM_CLOSE:
            if (ui::Window* w = Win32Backend::ModelOf(h); w && w->Role() != ui::WindowRole::kPage)
                ui::PostMessage(w->Handle(), WM_CLOSE, 0, 0);
            return TRUE;
        case WM_DEVICECHANGE: {
            // Windows tells every top-level window when a port comes or goes:
            // the page in view hears it as the layer's device watcher would
            // tell it (the port page reads its list again).
            // dbt.h's DBT_DEVNODES_CHANGED, DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE.
            constexpr WPARAM kChanged = 0x0007, kArrival = 0x8000, kRemoved = 0x8004;
            ui::CPropertySheet* sheet = SheetObject(Win32Backend::ModelOf(h));
            if (!sheet || (wp != kChanged && wp != kArrival && wp != kRemoved)) return FALSE;
            if (ui::CPropertyPage* page = sheet->GetActivePage())
                ui::PostMessage(page->GetSafeHwnd(), WM_DEVICECHANGE, kChanged, 0);
            return TRUE;
        }
        case WM_SYSCOMMAND: {
            ui::Window* w = Win32Backend::ModelOf(h);
            if (!w || w->Role() != ui::WindowRole::kSheet) return FALSE;
            // The sheet's own items (About) and Close are the model's; moving
            // and minimising are the system's.
            if ((wp & 0xFFF0) == SC_CLOSE || wp < 0xF000) {
                ui::PostMessage(w->Handle(), WM_SYSCOMMAND,
                                wp & (wp < 0xF000 ? ~WPARAM{0} : 0xFFF0), lp);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

bool WindowBuilder::OnCommand(HWND dialog, WPARAM wp, LPARAM lp) {
    const int id = LOWORD(wp);
    const int code = HIWORD(wp);
    ui::Window* owner = Win32Backend::ModelOf(dialog);
    if (!owner) return false;
    if (HWND control = reinterpret_cast<HWND>(lp)) {
        auto* c = dynamic_cast<ui::Control*>(Win32Backend::ModelOf(control));
        if (!c) return false;
        switch (c->Kind()) {
            case ui::ControlKind::kPushButton:
                if (code == BN_CLICKED) c->UserClick();
                return true;
            case ui::ControlKind::kRadioButton:
                if (code != BN_CLICKED) return true;
                c->UserClick();
                // An automatic button checks itself; the buttons show what
                // the model holds, whatever it made of the click.
                if (c->Parent())
                    for (ui::Window* sibling : c->Parent()->Children())
                        if (auto* r = dynamic_cast<ui::Control*>(sibling);
                            r && r->Kind() == ui::ControlKind::kRadioButton)
                            if (HWND n = Win32Backend::NativeOf(r))
                                ::SendMessageW(n, BM_SETCHECK,
                                               r->IsChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
                return true;
            case ui::ControlKind::kEdit:
                if (code == EN_CHANGE && !(c->Style() & ES_READONLY) &&
                    !Win32Backend::Instance().m_settingText)
                    c->UserSetText(Narrow(TextOf(control)));
                return true;
            case ui::ControlKind::kListBox:
                if (code == LBN_SELCHANGE)
                    c->UserSelect(static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0)));
                return true;
            default:
                return false;
        }
    }
    // Enter or Esc that the dialog manager found no button for: the box's or
    // dialog's own OK and Cancel. The sheet has no OK, and its Cancel is a
    // button (Enter while the default button is disabled lands here too,
    // and does nothing).
    if (id != IDOK && id != IDCANCEL) return true;
    if (owner->Role() == ui::WindowRole::kPage) {
        // A page's own controls asked (an edit box's Esc): the sheet's
        // Cancel, or its default button.
        ui::Window* sheet = owner->Parent();
        if (!sheet) return true;
        const int button =
            id == IDCANCEL ? IDCANCEL : Win32Backend::Instance().Sheet().DefaultId(*sheet);
        if (ui::Control* c = ui::GetDlgItem(sheet, button); c && c->IsVisible()) c->UserClick();
        return true;
    }
    if (owner->Role() != ui::WindowRole::kSheet)
        ui::PostMessage(owner->Handle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
    return true;
}

bool WindowBuilder::OnNotify(HWND dialog, LPARAM lp) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (!hdr || hdr->code != UDN_DELTAPOS) return false;
    const auto* step = reinterpret_cast<const NMUPDOWN*>(lp);
    if (auto* c = dynamic_cast<ui::Control*>(Win32Backend::ModelOf(hdr->hwndFrom))) {
        // The up arrow moves toward the upper bound, whichever way round
        // the model's range is.
        const int direction = step->iDelta > 0 ? 1 : -1;
        c->UserStep(c->SpinUpper() >= c->SpinLower() ? direction : -direction);
    }
    ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);  // the control's own position stays
    return true;
}

}  // namespace ui_win32
