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
}  // namespace

bool OutputMenu::SaveLog(HWND edit) {
    if (g_open.exchange(true)) return false;
    // Detached: it ends by itself when the user is done with the dialog,
    // and touches only window handles and what it owns.
    std::thread(&OutputMenu::Run, edit).detach();
    return true;
}

void OutputMenu::Run(HWND edit) {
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
    ofn.Flags =
        OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    const BOOL chosen = ::GetSaveFileNameW(&ofn);
    // A name the system refuses (the firmware file, a COM port) gets its
    // reason, and nothing is written.
    std::string refusal;
    const std::string chosenName = platform::win::Narrow(std::wstring(ofn.lpstrFile));
    DWORD_PTR asked = 0;
    if (chosen &&
        ::SendMessageTimeoutW(edit, kCheckTarget, reinterpret_cast<WPARAM>(&chosenName),
                              reinterpret_cast<LPARAM>(&refusal), SMTO_ABORTIFHUNG, 10000,
                              &asked) &&
        asked && !refusal.empty()) {
        const std::wstring text =
            L"The log was not saved to " + Wide(chosenName) + L":\r\n" + Wide(refusal);
        ::MessageBoxW(nullptr, text.c_str(), L"Save log", MB_OK | MB_ICONWARNING);
        g_open = false;
        return;
    }
    std::string bytes;
    DWORD_PTR took = 0;
    // The log as it is now, confirmed.
    const bool have = chosen &&
                      ::SendMessageTimeoutW(edit, kTakeLog, 0, reinterpret_cast<LPARAM>(&bytes),
                                            SMTO_ABORTIFHUNG, 10000, &took) &&
                      took;
    std::string error = "the wizard's window has gone";
    if (chosen && (!have || !WriteReplacing(ofn.lpstrFile, bytes, &error))) {
        const std::wstring text = L"The log was not saved:\r\n" + Wide(error);
        ::MessageBoxW(nullptr, text.c_str(), L"Save log", MB_OK | MB_ICONWARNING);
    }
    g_open = false;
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
