#include "platform/ui/win32/OutputBox.h"

#include <algorithm>

#include "platform/ui/win32/OutputMenu.h"
#include "platform/ui/win32/Win32Backend.h"
#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::Wide;

namespace {

constexpr const wchar_t* kBoxProperty = L"VelkorFlashOutputBox";

// The system's texts break lines with CR LF, as the edit control wants.
std::wstring WithCrLf(const std::string& text) {
    std::wstring out;
    for (wchar_t ch : Wide(text)) {
        if (ch == L'\n' && (out.empty() || out.back() != L'\r')) out += L'\r';
        out += ch;
    }
    return out;
}

}  // namespace

HWND OutputBox::Create(ui::Control& c, HWND host, const RECT& r) {
    // Without WS_VISIBLE the box starts hidden. Of the model's style bits, just the tab stop and
    // group bits are passed on.
    const DWORD style = WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                        (c.Style() & (WS_TABSTOP | WS_GROUP));
    HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, host,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.Id())),
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (!edit) return nullptr;
    // Beyond the edit control's default 32 KiB: a chattering device's log.
    ::SendMessageW(edit, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    // The window owns the object from here on: WM_NCDESTROY in Proc deletes it.
    auto* box = new OutputBox(edit, c.Handle());
    ::SetWindowSubclass(edit, &Proc, 1, reinterpret_cast<DWORD_PTR>(box));
    ::SetPropW(edit, kBoxProperty, box);
    Win32Backend::Instance().AddOutput(box);
    // The model may already hold output, so the box starts with it.
    box->SetAll(c.Text());
    return edit;
}

// Gives null for a window that carries no box property, such as an edit control made elsewhere.
OutputBox* OutputBox::Of(HWND edit) {
    return edit ? static_cast<OutputBox*>(::GetPropW(edit, kBoxProperty)) : nullptr;
}

void OutputBox::SetAll(const std::string& bytes) {
    m_pending.clear();
    m_decoder.Reset();
    std::wstring text;
    m_decoder.DecodeAppend(bytes, text);
    ::SetWindowTextW(m_edit, text.c_str());
    ::SendMessageW(m_edit, EM_SETSEL, static_cast<WPARAM>(text.size()),
                   static_cast<LPARAM>(text.size()));
    ::SendMessageW(m_edit, EM_SCROLLCARET, 0, 0);
}

void OutputBox::Append(const char* bytes, size_t count) {
    m_decoder.DecodeAppend(std::string_view(bytes, count), m_pending);
    Win32Backend::Instance().ScheduleFlush();
}

void OutputBox::Flush() {
    if (m_pending.empty()) return;
    // Follows the end unless the user scrolled up: then the view stays put.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    const bool scrollable = ::GetScrollInfo(m_edit, SB_VERT, &si) != 0;
    // With nMax 99 and a page of 20, position 80 is the end (100 >= 99), and 79 still counts as
    // the end (99 >= 99); at 60 the sum is 80 and the user is taken to be reading further up.
    const bool atBottom =
        !scrollable || si.nMax == 0 || si.nPos + static_cast<int>(si.nPage) >= si.nMax;
    const LRESULT firstLine = ::SendMessageW(m_edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    // Saved because appending has to move the selection to the end; it is put back only when the
    // view does not follow the output.
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageW(m_edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    // EM_REPLACESEL replaces whatever is selected, so an empty selection at the very end turns it
    // into an append. Redrawing is off meanwhile, so the jumps of the view do not show.
    const int length = ::GetWindowTextLengthW(m_edit);
    ::SendMessageW(m_edit, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_edit, EM_SETSEL, length, length);
    ::SendMessageW(m_edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(m_pending.c_str()));
    m_pending.clear();
    if (atBottom) {
        const int end = ::GetWindowTextLengthW(m_edit);
        ::SendMessageW(m_edit, EM_SETSEL, end, end);
        ::SendMessageW(m_edit, EM_SCROLLCARET, 0, 0);
    } else {
        ::SendMessageW(m_edit, EM_SETSEL, selStart, selEnd);
        const LRESULT now = ::SendMessageW(m_edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(m_edit, EM_LINESCROLL, 0, firstLine - now);
    }
    ::SendMessageW(m_edit, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_edit, nullptr, TRUE);
}

std::wstring OutputBox::LogText() const {
    const auto* c = dynamic_cast<ui::Control*>(ui::FromHandle(m_model));
    if (!c) return {};
    EditText decoder;
    std::wstring out = WithCrLf(c->LogHeader());
    decoder.DecodeAppend(c->Text(), out);
    return out;
}

std::string OutputBox::LogBytes() const {
    // The model is looked up by handle on each call; once it is gone the log is empty.
    const auto* c = dynamic_cast<ui::Control*>(ui::FromHandle(m_model));
    return c ? c->LogHeader() + c->Text() : std::string();
}

bool OutputBox::SaveLogTo(const std::wstring& path, std::string* error) const {
    if (std::string refusal = ui::Control::LogTargetRefusal(platform::win::Narrow(path));
        !refusal.empty()) {
        *error = refusal;
        return false;
    }
    return OutputMenu::WriteReplacing(path, LogBytes(), error);
}

void OutputBox::CopyAll() {
    // Built before the clipboard is opened, so other programs are locked out of it only briefly.
    const std::wstring text = LogText();
    if (!::OpenClipboard(m_edit)) return;
    ::EmptyClipboard();
    // The clipboard wants movable memory, and the extra character is the zero that ends
    // CF_UNICODETEXT.
    if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void* p = ::GlobalLock(mem)) {
            std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(p));
            ::GlobalUnlock(mem);
            // After a successful call the memory belongs to the system; only a refused block is
            // freed here.
            if (!::SetClipboardData(CF_UNICODETEXT, mem)) ::GlobalFree(mem);
        } else {
            ::GlobalFree(mem);
        }
    }
    ::CloseClipboard();
}

void OutputBox::ShowMenu(LPARAM where) {
    // The coordinates are signed: on a screen left of the main one the low word may be 0xFFF6,
    // which the cast to short turns into -10 and not 65526.
    POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (where == -1) {  // the menu key or Shift+F10: at the caret
        ::GetCaretPos(&at);
        ::ClientToScreen(m_edit, &at);
    }
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageW(m_edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING | (selStart == selEnd ? MF_GRAYED : 0), OutputMenu::kCopy,
                  L"&Copy");
    ::AppendMenuW(menu, MF_STRING, OutputMenu::kSelectAll, L"Select A&ll");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, OutputMenu::kCopyAll, L"Copy &all");
    ::AppendMenuW(menu, MF_STRING, OutputMenu::kSaveLog, L"&Save log...");
    // The menu's own loop delivers the layer's messages meanwhile (the
    // backend's message window).
    const auto chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, m_edit, nullptr));
    ::DestroyMenu(menu);
    // TPM_RETURNCMD makes the choice the return value; a menu closed without one gives 0, which
    // ends in the default case.
    switch (chosen) {
        case OutputMenu::kCopy:
            ::SendMessageW(m_edit, WM_COPY, 0, 0);
            break;
        case OutputMenu::kSelectAll:
            ::SendMessageW(m_edit, EM_SETSEL, 0, -1);
            break;
        case OutputMenu::kCopyAll:
            CopyAll();
            break;
        case OutputMenu::kSaveLog:
            // Returns at once, and does nothing if a save dialog is already open.
            OutputMenu::SaveLog(m_edit);
            break;
        default:
            break;
    }
}

LRESULT CALLBACK OutputBox::Proc(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* box = reinterpret_cast<OutputBox*>(data);
    switch (m) {
        case WM_CONTEXTMENU:
            box->ShowMenu(lp);
            return 0;
        case OutputMenu::kTakeLog:
            *reinterpret_cast<std::string*>(lp) = box->LogBytes();
            return 1;
        case OutputMenu::kCheckTarget:
            *reinterpret_cast<std::string*>(lp) =
                ui::Control::LogTargetRefusal(*reinterpret_cast<const std::string*>(wp));
            return 1;
        case WM_GETDLGCODE:
            // Read-only, the box has no use for Enter, Esc or Tab: they stay
            // the dialog's (the default button, Cancel, the next control),
            // as they are everywhere else on the page. Arrows and keys for
            // moving around and selecting are its own.
            return ::DefSubclassProc(h, m, wp, lp) &
                   ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB);
        case WM_NCDESTROY: {
            ::RemoveWindowSubclass(h, &Proc, 1);
            ::RemovePropW(h, kBoxProperty);
            Win32Backend::Instance().RemoveOutput(box);
            delete box;
            return ::DefSubclassProc(h, m, wp, lp);
        }
        default:
            return ::DefSubclassProc(h, m, wp, lp);
    }
}

}  // namespace ui_win32
