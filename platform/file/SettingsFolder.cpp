#include "platform/file/SettingsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path SettingsFolderPath() {
    // XDG base directories: a relative value is ignored.
    const std::string config = Env("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return std::filesystem::path(config) / "velkor-flash";
    const std::string home = HomeDir();
    if (home.empty()) return {};
    return std::filesystem::path(home) / ".config" / "velkor-flash";
}

}  // namespace platform
