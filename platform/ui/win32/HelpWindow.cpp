#include "platform/ui/win32/HelpWindow.h"

#include "platform/ui/win32/WindowBuilder.h"
#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::Wide;

namespace {
constexpr int kTextId = 100;
}

// Windows lets only the thread that made a window destroy it, so this must run on the thread of
// the ShowTopic call that created the dialog.
HelpWindow::~HelpWindow() {
    if (m_dialog) ::DestroyWindow(m_dialog);
}

void HelpWindow::Create(HWND owner) {
    m_dialog = WindowBuilder::CreateEmptyDialog(
        owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, WS_EX_CONTROLPARENT,
        L"MS Shell Dlg 2", 8, L"Help", &Proc);
    if (!m_dialog) return;
    for (WPARAM size : {ICON_SMALL, ICON_BIG})
        if (LRESULT icon = owner ? ::SendMessageW(owner, WM_GETICON, size, 0) : 0)
            ::SendMessageW(m_dialog, WM_SETICON, size, icon);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_dialog, WM_GETFONT, 0, 0));
    HWND text = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                                      ES_READONLY | ES_AUTOVSCROLL,
                                  0, 0, 0, 0, m_dialog, reinterpret_cast<HMENU>(INT_PTR{kTextId}),
                                  nullptr, nullptr);
    HWND close = ::CreateWindowExW(
        0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
        m_dialog, reinterpret_cast<HMENU>(INT_PTR{IDCANCEL}), nullptr, nullptr);
    ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(close, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // About 72 characters by 28 lines.
    RECT r = WindowBuilder::DialogRect(m_dialog, 0, 0, 72 * 4, 28 * 8);
    ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(m_dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(m_dialog, GWL_EXSTYLE)));
    ::SetWindowPos(m_dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(m_dialog);
}

void HelpWindow::Layout(HWND dialog) {
    RECT client;
    ::GetClientRect(dialog, &client);
    // The rectangles start at 0, so right and bottom serve as width and height in pixels. With a
    // client height of 400, a margin of 10 and a button of 20, the button's top is 370 and the
    // text runs from 10 to 360, one margin above it.
    const RECT margin = WindowBuilder::DialogRect(dialog, 0, 0, 7, 7);
    const RECT button = WindowBuilder::DialogRect(dialog, 0, 0, 50, 14);
    const int bottom = client.bottom - margin.bottom - button.bottom;
    ::SetWindowPos(::GetDlgItem(dialog, kTextId), nullptr, margin.right, margin.bottom,
                   client.right - 2 * margin.right, bottom - 2 * margin.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(::GetDlgItem(dialog, IDCANCEL), nullptr,
                   client.right - margin.right - button.right, bottom, button.right, button.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void HelpWindow::ShowTopic(HWND owner, const std::string& title, const std::string& text) {
    // Gone with the window it belonged to (a wizard started again).
    if (m_dialog && !::IsWindow(m_dialog)) m_dialog = nullptr;
    if (!m_dialog) Create(owner);
    if (!m_dialog) return;
    const std::wstring caption = title.empty() ? L"Help" : Wide(title) + L" - Help";
    ::SetWindowTextW(m_dialog, caption.c_str());
    std::wstring body;
    for (wchar_t ch : Wide(text)) {
        if (ch == L'\n' && (body.empty() || body.back() != L'\r')) body += L'\r';
        body += ch;
    }
    HWND box = ::GetDlgItem(m_dialog, kTextId);
    ::SetWindowTextW(box, body.c_str());
    if (!::IsWindowVisible(m_dialog)) {
        // Beside the window the user asked from: centred on it.
        RECT r, on;
        HWND from = ::GetForegroundWindow();
        ::GetWindowRect(m_dialog, &r);
        if (from && from != m_dialog && ::GetWindowRect(from, &on)) {
            const int x = on.left + ((on.right - on.left) - (r.right - r.left)) / 2;
            const int y = on.top + ((on.bottom - on.top) - (r.bottom - r.top)) / 2;
            ::SetWindowPos(m_dialog, nullptr, x > 0 ? x : 0, y > 0 ? y : 0, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ::ShowWindow(m_dialog, SW_SHOW);
    ::SetForegroundWindow(m_dialog);
    ::SendMessageW(m_dialog, WM_NEXTDLGCTL,
                   reinterpret_cast<WPARAM>(::GetDlgItem(m_dialog, IDCANCEL)), TRUE);
    // A topic is read from its beginning, whatever the last one showed.
    ::SendMessageW(box, EM_SETSEL, 0, 0);
    ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
    ::SendMessageW(box, WM_VSCROLL, SB_TOP, 0);
}

INT_PTR CALLBACK HelpWindow::Proc(HWND h, UINT m, WPARAM wp, LPARAM) {
    switch (m) {
        case WM_INITDIALOG:
            // FALSE keeps the system from setting the focus; ShowTopic gives it to Close.
            return FALSE;
        case WM_SIZE:
            Layout(h);
            return TRUE;
        case WM_COMMAND:
            // IDOK is what the dialog manager sends for Enter when no default button takes it.
            // Hiding keeps the handle in m_dialog valid for the next topic.
            if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) ::ShowWindow(h, SW_HIDE);
            return TRUE;
        case WM_CLOSE:
            ::ShowWindow(h, SW_HIDE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace ui_win32
