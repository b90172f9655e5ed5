// Text at the Win32 boundary, for the Windows implementations of the
// platform parts: the system speaks UTF-8, the wide Win32 calls UTF-16, and
// a failing call's reason comes from the system's own message table.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win {

// UTF-8 to UTF-16; bytes that are no UTF-8 become U+FFFD.
inline std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              n);
    return wide;
}

inline std::string Narrow(const wchar_t* text, size_t length) {
    if (!text || length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                              nullptr);
    return out;
}

inline std::string Narrow(const std::wstring& text) { return Narrow(text.c_str(), text.size()); }

// The system's words for an error code, without the closing full stop and
// line break ("Access is denied"); "error N" when it has none.
inline std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n && text ? Narrow(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace platform::win
