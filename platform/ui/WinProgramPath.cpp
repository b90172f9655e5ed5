// The program's path on Windows, in UTF-8 and with '/' between folders:
// Windows takes '/' in every path, and the callers cut names at '/'.
#include <string>

#include "platform/ui/MessageBox.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace ui {

std::string AfxGetProgramPath() {
    std::wstring wide(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0 || n >= wide.size()) return "velkor-flash";
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), nullptr,
                                            0, nullptr, nullptr);
    std::string path(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), path.data(), bytes,
                              nullptr, nullptr);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.empty() ? "velkor-flash" : path;
}

}  // namespace ui
