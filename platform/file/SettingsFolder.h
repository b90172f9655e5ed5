// Where the user's settings for velkor-flash live: the one part of
// SettingsFile that differs by system (SettingsFolder.cpp for POSIX,
// WinSettingsFolder.cpp for Windows).
#pragma once

#include <filesystem>

namespace platform {

// Empty when the system names no such folder.
std::filesystem::path SettingsFolderPath();

}  // namespace platform
