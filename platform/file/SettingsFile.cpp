#include "platform/file/SettingsFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/file/SettingsFolder.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::string WithoutControls(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
    return out;
}

// What a file of settings is allowed to be: a few lines, not a log.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

}  // namespace

std::string SettingsFile::Folder() {
    const fs::path folder = SettingsFolderPath();
    if (folder.empty()) return {};
    const std::u8string text = folder.u8string();
    return std::string(text.begin(), text.end());
}

SettingsFile::Values SettingsFile::Read(const std::string& name) {
    Values values;
    const fs::path folder = SettingsFolderPath();
    if (folder.empty()) return values;
    const fs::path file = folder / fs::path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kLargestFile || ec)
        return values;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        values.emplace_back(line.substr(0, eq), WithoutControls(line.substr(eq + 1)));
    }
    return values;
}

bool SettingsFile::Write(const std::string& name, const std::string& heading, const Values& values,
                         std::string* error) {
    const fs::path folder = SettingsFolderPath();
    if (folder.empty()) {
        *error = "there is no folder for the user's settings";
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot make " + Folder() + ": " + ec.message();
        return false;
    }
    std::ostringstream text;
    text << "# " << WithoutControls(heading) << "\n";
    for (const auto& [key, value] : values) {
        const std::string k = WithoutControls(key);
        if (k.empty() || k.find('=') != std::string::npos) continue;
        text << k << "=" << WithoutControls(value) << "\n";
    }
    const fs::path file = folder / fs::path(std::u8string(name.begin(), name.end()));
    std::random_device seed;
    fs::path temp = file;
    temp += ".tmp" + std::to_string(seed() % 1000000);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            *error = "cannot write the settings file in " + Folder();
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        *error = "cannot replace the settings file in " + Folder() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::string SettingsFile::ValueOf(const Values& values, const std::string& key) {
    for (const auto& [k, v] : values)
        if (k == key) return v;
    return {};
}

}  // namespace platform
