// %APPDATA%\velkor-flash: the user's roaming application data, where
// Windows programs keep what a user set.
#include <cstdlib>

#include "platform/file/SettingsFolder.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace platform {

std::filesystem::path SettingsFolderPath() {
    // The wide variable: a user name outside the code page stays whole.
    const wchar_t* appData = ::_wgetenv(L"APPDATA");
    if (!appData || !*appData) return {};
    return std::filesystem::path(appData) / L"velkor-flash";
}

}  // namespace platform
