#include "platform/ui/win32/PaintedControls.h"

#include <algorithm>
#include <string>

#include "platform/ui/win32/Win32Backend.h"

namespace ui_win32 {

namespace {

std::wstring TextOf(HWND h) {
    const int n = ::GetWindowTextLengthW(h);
    // One character more than the length, for the ending zero; the resize then drops it. If
    // nothing can be read the result is empty.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Null when the window has no model or the model is not a control, so callers check it.
ui::Control* ControlOf(HWND h) { return dynamic_cast<ui::Control*>(Win32Backend::ModelOf(h)); }

LPCWSTR StateIcon(ui::ControlState state) {
    switch (state) {
        case ui::ControlState::kFailure:
            return IDI_ERROR;
        case ui::ControlState::kWarning:
        case ui::ControlState::kStopped:
            return IDI_WARNING;
        case ui::ControlState::kSuccess:
        case ui::ControlState::kBusy:
            return IDI_INFORMATION;
        case ui::ControlState::kNeutral:
            break;
    }
    return nullptr;
}

HFONT FontOf(HWND h) { return reinterpret_cast<HFONT>(::GetPropW(h, L"VfFont")); }

// The font a control was given (WM_SETFONT), kept as a window property.
bool HandleFont(HWND h, UINT m, WPARAM wp, LRESULT* result) {
    // DefWindowProc keeps no font for a custom class, so the handle is stored here for painting
    // and for WM_GETFONT. It stays the property of whoever set it and is not deleted with the
    // window.
    if (m == WM_SETFONT) {
        ::SetPropW(h, L"VfFont", reinterpret_cast<HANDLE>(wp));
        *result = 0;
        return true;
    }
    if (m == WM_GETFONT) {
        *result = reinterpret_cast<LRESULT>(FontOf(h));
        return true;
    }
    // A window's properties have to be removed before it is gone. The result is still false, so
    // the message goes on to the default handling.
    if (m == WM_NCDESTROY) ::RemovePropW(h, L"VfFont");
    return false;
}

}  // namespace

void PaintedControls::RegisterClasses() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour's index plus one instead of a real brush; the one
    // keeps index 0 apart from no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpfnWndProc = &BannerProc;
    wc.lpszClassName = kBannerClass;
    ::RegisterClassExW(&wc);
    // The rest of the structure is reused: the two classes differ only in procedure and name.
    wc.lpfnWndProc = &PictureProc;
    wc.lpszClassName = kPictureClass;
    ::RegisterClassExW(&wc);
}

COLORREF PaintedControls::ColorFor(ui::ControlState state) {
    switch (state) {
        case ui::ControlState::kSuccess:
            return RGB(0x2e, 0x7d, 0x32);
        case ui::ControlState::kFailure:
            return RGB(0xc6, 0x28, 0x28);
        case ui::ControlState::kWarning:
            return RGB(0xa8, 0x5a, 0x00);
        case ui::ControlState::kStopped:
            return RGB(0x54, 0x6e, 0x7a);
        case ui::ControlState::kBusy:
        case ui::ControlState::kNeutral:
            break;
    }
    return ::GetSysColor(COLOR_BTNTEXT);
}

LRESULT CALLBACK PaintedControls::BannerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (HandleFont(h, m, wp, &result)) return result;
    if (m == WM_SETTEXT) {
        result = ::DefWindowProcW(h, m, wp, lp);
        ::InvalidateRect(h, nullptr, TRUE);
        return result;
    }
    if (m != WM_PAINT) return ::DefWindowProcW(h, m, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    const ui::Control* c = ControlOf(h);
    const ui::ControlState state = c ? c->State() : ui::ControlState::kNeutral;
    if (LPCWSTR icon = StateIcon(state)) {
        const int size = std::min<int>(::GetSystemMetrics(SM_CXSMICON), r.bottom - r.top);
        ::DrawIconEx(dc, r.left, r.top + (r.bottom - r.top - size) / 2, ::LoadIconW(nullptr, icon),
                     size, size, 0, nullptr, DI_NORMAL);
        r.left += size + size / 3;
        HGDIOBJ old = ::SelectObject(dc, FontOf(h));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ColorFor(state));
        const std::wstring text = TextOf(h);
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        ::SelectObject(dc, old);
    }
    ::EndPaint(h, &ps);
    return 0;
}

LRESULT CALLBACK PaintedControls::PictureProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (HandleFont(h, m, wp, &result)) return result;
    if (m != WM_PAINT) return ::DefWindowProcW(h, m, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    const ui::Control* c = ControlOf(h);
    const int id = c ? c->Template().resource : 0;
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (c && c->Kind() == ui::ControlKind::kIcon) {
        const int size = std::min<int>(r.right, r.bottom);
        if (HANDLE icon = ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)) {
            ::DrawIconEx(dc, 0, 0, static_cast<HICON>(icon), size, size, 0, nullptr, DI_NORMAL);
            ::DestroyIcon(static_cast<HICON>(icon));
        }
    } else if (HANDLE image = ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                                           LR_CREATEDIBSECTION)) {
        auto* bitmap = static_cast<HBITMAP>(image);
        BITMAP info{};
        ::GetObjectW(bitmap, sizeof info, &info);
        if (info.bmWidth > 0 && info.bmHeight > 0) {
            // Fit inside, proportions kept, centred.
            const double scale = std::min(static_cast<double>(r.right) / info.bmWidth,
                                          static_cast<double>(r.bottom) / info.bmHeight);
            const int cx = static_cast<int>(info.bmWidth * scale);
            const int cy = static_cast<int>(info.bmHeight * scale);
            HDC src = ::CreateCompatibleDC(dc);
            HGDIOBJ old = ::SelectObject(src, bitmap);
            ::SetStretchBltMode(dc, HALFTONE);
            ::SetBrushOrgEx(dc, 0, 0, nullptr);
            ::StretchBlt(dc, (r.right - cx) / 2, (r.bottom - cy) / 2, cx, cy, src, 0, 0,
                         info.bmWidth, info.bmHeight, SRCCOPY);
            ::SelectObject(src, old);
            ::DeleteDC(src);
        }
        ::DeleteObject(bitmap);
    }
    ::EndPaint(h, &ps);
    return 0;
}

void PaintedControls::SubclassProgress(HWND bar) {
    // Calling this twice for one bar does no harm: the same procedure and id replace the entry
    // instead of adding another.
    if (bar) ::SetWindowSubclass(bar, &ProgressProc, 1, 0);
}

void PaintedControls::ApplyProgressState(HWND bar, ui::ControlState state) {
    WPARAM s = PBST_NORMAL;
    if (state == ui::ControlState::kFailure) s = PBST_ERROR;
    if (state == ui::ControlState::kWarning || state == ui::ControlState::kStopped) s = PBST_PAUSED;
    ::SendMessageW(bar, PBM_SETSTATE, s, 0);
}

LRESULT CALLBACK PaintedControls::ProgressProc(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT_PTR,
                                               DWORD_PTR) {
    if (m == WM_SETTEXT) {
        const LRESULT r = ::DefSubclassProc(h, m, wp, lp);
        ::InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    // The message is still passed on below, so the bar can finish its own cleanup.
    if (m == WM_NCDESTROY) ::RemoveWindowSubclass(h, &ProgressProc, 1);
    if (m != WM_PAINT) return ::DefSubclassProc(h, m, wp, lp);
    // The bar draws itself first, then its words on top.
    const LRESULT r = ::DefSubclassProc(h, m, wp, lp);
    // GetDC is used and not BeginPaint, because the bar's own painting has already validated the
    // area and BeginPaint would clip everything away.
    const std::wstring text = TextOf(h);
    if (text.empty()) return r;
    HDC dc = ::GetDC(h);
    RECT rc;
    ::GetClientRect(h, &rc);
    // The words use the parent's font, so they match the rest of the page.
    HGDIOBJ old = ::SelectObject(
        dc, reinterpret_cast<HFONT>(::SendMessageW(::GetParent(h), WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(dc, old);
    ::ReleaseDC(h, dc);
    return r;
}

}  // namespace ui_win32
