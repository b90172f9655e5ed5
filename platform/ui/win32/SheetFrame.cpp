#include "platform/ui/win32/SheetFrame.h"

#include <algorithm>
#include <utility>

#include "platform/ui/win32/Win32Backend.h"
#include "platform/ui/win32/WindowBuilder.h"
#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::Wide;

namespace {

// The frame around the page area, in dialog units.
constexpr int kMargin = 7;
constexpr int kButtonGap = 7;
constexpr int kDefaultPageCx = 210;
constexpr int kDefaultPageCy = 154;
// The line has no control in the model, so Layout finds it again by this id.
constexpr int kSeparatorId = 0x7FF2;

ui::CPropertySheet* SheetObject(ui::Window& sheet) {
    return dynamic_cast<ui::CPropertySheet*>(ui::GetOwnerCWnd(&sheet));
}

HWND Button(ui::Window& sheet, int id) { return Win32Backend::NativeOf(sheet.Child(id)); }

}  // namespace

void SheetFrame::Created(ui::Window& sheet) {
    HWND native = Win32Backend::NativeOf(&sheet);
    ::CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 0, 0, 0,
                      native, reinterpret_cast<HMENU>(INT_PTR{kSeparatorId}), nullptr, nullptr);
    // The line is made with no size; this gives it its place.
    Layout(sheet);
}

void SheetFrame::Layout(ui::Window& sheet) {
    HWND native = Win32Backend::NativeOf(&sheet);
    if (!native) return;
    // The page area holds the largest page; smaller pages sit at its top left.
    int cx = 0, cy = 0;
    if (ui::CPropertySheet* ps = SheetObject(sheet)) {
        for (int i = 0; i < ps->GetPageCount(); ++i) {
            if (const ui::DialogTemplate* t =
                    ui::FindDialogTemplate(ps->GetPage(i)->TemplateId())) {
                cx = std::max(cx, t->cx);
                cy = std::max(cy, t->cy);
            }
        }
    }
    if (cx == 0 || cy == 0) {
        cx = kDefaultPageCx;
        cy = kDefaultPageCy;
    }
    auto sizeOf = [&sheet](int id) {
        const ui::Control* c = ui::GetDlgItem(&sheet, id);
        return c ? std::pair(c->Template().cx, c->Template().cy) : std::pair(50, 14);
    };
    int buttonsCx = 0;
    for (int id : {ui::ID_WIZBACK, ui::ID_WIZNEXT, IDCANCEL, IDHELP})
        if (ui::GetDlgItem(&sheet, id))
            buttonsCx += sizeOf(id).first + (id == ui::ID_WIZBACK ? 0 : kButtonGap);
    const int width = std::max(cx, buttonsCx + 2 * kMargin);
    const int buttonsTop = cy + kMargin;
    const int height = buttonsTop + sizeOf(ui::ID_WIZNEXT).second + kMargin;

    m_pageArea = WindowBuilder::DialogRect(native, 0, 0, width, cy);
    for (ui::Window* child : sheet.Children())
        if (child->Role() == ui::WindowRole::kPage)
            if (HWND page = Win32Backend::NativeOf(child))
                ::SetWindowPos(page, nullptr, m_pageArea.left, m_pageArea.top,
                               m_pageArea.right - m_pageArea.left,
                               m_pageArea.bottom - m_pageArea.top, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT line =
        WindowBuilder::DialogRect(native, kMargin, cy + kMargin / 2 - 1, width - 2 * kMargin, 1);
    ::SetWindowPos(::GetDlgItem(native, kSeparatorId), nullptr, line.left, line.top,
                   line.right - line.left, 2, SWP_NOZORDER | SWP_NOACTIVATE);

    // Right to left: Help, Cancel, then Next and Finish in one place with
    // Back against them.
    int right = width - kMargin;
    auto place = [&](int id, int x) {
        if (HWND b = Button(sheet, id)) {
            const RECT r = WindowBuilder::DialogRect(native, x, buttonsTop, sizeOf(id).first,
                                                     sizeOf(id).second);
            ::SetWindowPos(b, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
    };
    if (ui::GetDlgItem(&sheet, IDHELP)) {
        place(IDHELP, right - sizeOf(IDHELP).first);
        right -= sizeOf(IDHELP).first + kButtonGap;
    }
    place(IDCANCEL, right - sizeOf(IDCANCEL).first);
    right -= sizeOf(IDCANCEL).first + kButtonGap;
    place(ui::ID_WIZNEXT, right - sizeOf(ui::ID_WIZNEXT).first);
    place(ui::ID_WIZFINISH, right - sizeOf(ui::ID_WIZFINISH).first);
    right -= sizeOf(ui::ID_WIZNEXT).first;
    place(ui::ID_WIZBACK, right - sizeOf(ui::ID_WIZBACK).first);

    RECT frame = WindowBuilder::DialogRect(native, 0, 0, width, height);
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(native, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(native, GWL_EXSTYLE)));
    ::SetWindowPos(native, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SheetFrame::UpdateTitle(ui::Window& sheet) {
    HWND native = Win32Backend::NativeOf(&sheet);
    if (!native) return;
    // A wizard's title bar names the page in view; the sheet's own caption
    // stands in before there is one. The taskbar shows the same text, and
    // there a page's name alone ("Choose flash bios file name") does not
    // say which program it is: the program's name follows, as on any
    // window of the system's ("page - program").
    std::string title = sheet.Text();
    if (ui::CPropertySheet* ps = SheetObject(sheet))
        if (ui::CPropertyPage* page = ps->GetActivePage(); page && !page->Caption().empty())
            title = page->Caption();
    const std::string program = ui::AfxGetAppTitle();
    if (!program.empty() && title != program) title += " - " + program;
    ::SetWindowTextW(native, Wide(title).c_str());
}

int SheetFrame::DefaultId(ui::Window& sheet) const {
    const ui::Window* def = ui::SheetFocus::DefaultButton(sheet);
    return def ? def->Id() : ui::ID_WIZNEXT;
}

void SheetFrame::UpdateButtons(ui::Window& sheet) {
    HWND native = Win32Backend::NativeOf(&sheet);
    if (!native) return;
    const int id = DefaultId(sheet);
    // DM_SETDEFID also moves the default button's heavy border.
    ::SendMessageW(native, DM_SETDEFID, static_cast<WPARAM>(id), 0);
    const int other = id == ui::ID_WIZNEXT ? ui::ID_WIZFINISH : ui::ID_WIZNEXT;
    if (HWND b = Button(sheet, other)) ::SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    // Each button's change comes on its own (Next hidden, then Finish
    // shown): a refocus the default button cannot take yet waits for the
    // next.
    MoveFocus(sheet, m_focus.ButtonsChanged(sheet, FocusedWindow()));
}

void SheetFrame::UpdateSystemMenu(ui::Window& sheet) {
    HWND native = Win32Backend::NativeOf(&sheet);
    ui::CPropertySheet* ps = SheetObject(sheet);
    if (!native || !ps) return;
    ::GetSystemMenu(native, TRUE);  // back to the system's own items
    // After the reset this call makes a fresh copy, so repeated updates do not pile up the sheet's
    // items.
    HMENU menu = ::GetSystemMenu(native, FALSE);
    if (!menu) return;
    // A dialog frame offers neither size nor maximise.
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    if (ui::CMenu* sys = ps->GetSystemMenu(FALSE))
        for (const ui::MenuItem& item : sys->Items()) {
            if (item.flags & MF_SEPARATOR)
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            else
                ::AppendMenuW(menu, MF_STRING, item.id, Wide(item.text).c_str());
        }
}

void SheetFrame::Shown(ui::Window& sheet) { MoveFocus(sheet, m_focus.SheetShown(sheet)); }

void SheetFrame::PageShown(ui::Window& sheet) {
    if (!std::exchange(m_focusPending, false)) return;
    MoveFocus(sheet,
              m_focus.AfterPageChange(sheet, ui::SheetFocus::ActivePage(sheet), FocusedWindow()));
}

void SheetFrame::Hiding(ui::Window& w) { m_focus.Hiding(w, FocusedWindow()); }

void SheetFrame::EnabledChanged(ui::Window& w, bool hadFocus) {
    ui::Window* sheet = w.Parent();
    if (!hadFocus || !sheet) return;
    MoveFocus(*sheet, ui::SheetFocus::AfterEnabledChange(*sheet, ui::SheetFocus::ActivePage(*sheet),
                                                         w, hadFocus));
}

void SheetFrame::MoveFocus(ui::Window& sheet, const ui::SheetFocus::Move& move) {
    HWND target = Win32Backend::NativeOf(move.to);
    if (!target) return;
    // WM_NEXTDLGCTL moves the default button's border with the focus, and
    // selects an edit box's text as Tab does, so a box to type in needs no
    // more.
    ::SendMessageW(Win32Backend::NativeOf(&sheet), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target),
                   TRUE);
}

const ui::Window* SheetFrame::FocusedWindow() {
    for (HWND h = ::GetFocus(); h; h = ::GetAncestor(h, GA_PARENT)) {
        if (const ui::Window* w = Win32Backend::ModelOf(h)) return w;
        if (!(::GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

}  // namespace ui_win32
