#include "platform/ui/win32/OutputMenu.h"

#include <atomic>
#include <random>
#include <thread>

#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::SystemText;
using platform::win::Wide;

namespace {

std::atomic<bool> g_open{false};
constexpr const wchar_t* kOwnerClass = L"VelkorFlashMenuOwner";

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return ::DefWindowProcW(h, m, wp, lp);
}

}  // namespace

bool OutputMenu::Open(HWND edit, POINT at, bool canCopy) {
    if (g_open.exchange(true)) return false;
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kOwnerClass;
        return ::RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // Detached: it ends by itself when the user is done with the menu, and
    // touches only window handles and what it owns.
    std::thread(&OutputMenu::Run, edit, at, canCopy).detach();
    return true;
}

void OutputMenu::Run(HWND edit, POINT at, bool canCopy) {
    // The menu's owner must be in front, or the menu would not close when
    // the user clicks elsewhere.
    HWND owner = ::CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", WS_POPUP, at.x, at.y, 0, 0,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING | (canCopy ? 0 : MF_GRAYED), kCopy, L"&Copy");
    ::AppendMenuW(menu, MF_STRING, kSelectAll, L"Select A&ll");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kCopyAll, L"Copy &all");
    ::AppendMenuW(menu, MF_STRING, kSaveLog, L"&Save log...");
    ::ShowWindow(owner, SW_SHOWNOACTIVATE);
    ::SetForegroundWindow(owner);
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    ::PostMessageW(owner, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    // This thread is in front now: it hands the front back to the wizard
    // before its owner goes, or the keys would go nowhere.
    ::SetForegroundWindow(::GetAncestor(edit, GA_ROOT));
    ::DestroyWindow(owner);
    ::PostMessageW(edit, kMenuClosed, chosen, 0);
    if (chosen == kSaveLog) SaveLog(edit);
    g_open = false;
}

void OutputMenu::SaveLog(HWND edit) {
    std::wstring name(MAX_PATH * 4, L'\0');
    const std::wstring initial = L"velkor-flash.log";
    std::copy(initial.begin(), initial.end(), name.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // No owner: the wizard's window stays the interface thread's alone.
    ofn.lpstrFilter =
        L"Log files (*.log)\0*.log\0Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrTitle = L"Save log";
    ofn.lpstrDefExt = L"log";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!::GetSaveFileNameW(&ofn)) return;
    // The log as it is now, confirmed.
    std::string bytes;
    DWORD_PTR took = 0;
    if (!::SendMessageTimeoutW(edit, kTakeLog, 0, reinterpret_cast<LPARAM>(&bytes),
                               SMTO_ABORTIFHUNG, 10000, &took) ||
        !took) {
        ::MessageBoxW(nullptr, L"The log was not saved: the wizard's window has gone.", L"Save log",
                      MB_OK | MB_ICONWARNING);
        return;
    }
    std::string error;
    if (WriteReplacing(ofn.lpstrFile, bytes, &error)) return;
    const std::wstring text = L"The log was not saved:\r\n" + Wide(error);
    ::MessageBoxW(nullptr, text.c_str(), L"Save log", MB_OK | MB_ICONWARNING);
}

bool OutputMenu::WriteReplacing(const std::wstring& path, const std::string& bytes,
                                std::string* error) {
    // A reader sees the old log or the new one, never half of one.
    std::random_device seed;
    const std::wstring temp = path + L".tmp" + std::to_wstring(seed() % 1000000);
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemText(::GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && ::FlushFileBuffers(file);
    const DWORD writeError = ::GetLastError();
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(temp.c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = SystemText(ok ? ::GetLastError() : writeError);
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace ui_win32
