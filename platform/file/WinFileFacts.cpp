// FileFacts on Windows: device names (COM1, \\.\COM12, CON) by their name,
// since opening one would reach the device; anything else by its
// attributes, and its identity from a handle that asks for no access.
#include <cctype>
#include <string>

#include "platform/file/FileFacts.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace platform {

namespace {

using win::SystemText;
using win::Wide;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The last part of a name, without a "\\.\" device prefix or an extension
// (Windows takes "COM1.log" for COM1 too).
std::string DeviceStem(const std::string& name) {
    std::string stem = name;
    if (stem.rfind("\\\\.\\", 0) == 0 || stem.rfind("//./", 0) == 0) stem = stem.substr(4);
    const size_t slash = stem.find_last_of("/\\");
    if (slash != std::string::npos) stem = stem.substr(slash + 1);
    const size_t dot = stem.find('.');
    if (dot != std::string::npos) stem = stem.substr(0, dot);
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
    return Upper(stem);
}

bool TerminalName(const std::string& name) {
    const std::string stem = DeviceStem(name);
    if (stem == "CON" || stem == "CONIN$" || stem == "CONOUT$" || stem == "AUX") return true;
    if (stem.size() > 3 && stem.compare(0, 3, "COM") == 0) {
        for (size_t i = 3; i < stem.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(stem[i]))) return false;
        return true;
    }
    return false;
}

bool DeviceName(const std::string& name) {
    const std::string stem = DeviceStem(name);
    if (stem == "NUL" || stem == "PRN") return true;
    return stem.size() == 4 && stem.compare(0, 3, "LPT") == 0 &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

}  // namespace

std::string FileFacts::FolderOf(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 || (slash == 2 && name[1] == ':') ? name.substr(0, slash + 1)
                                                        : name.substr(0, slash);
}

FileFacts FileFacts::Of(const std::string& name) {
    FileFacts facts;
    if (TerminalName(name)) {
        facts.kind = Kind::kTerminal;
        return facts;
    }
    if (DeviceName(name)) {
        facts.kind = Kind::kCharDevice;
        return facts;
    }
    if (name.rfind("\\\\.\\pipe\\", 0) == 0) {
        facts.kind = Kind::kFifo;
        return facts;
    }
    const std::wstring wide = Wide(name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        facts.error = SystemText(error);
        facts.folder = FolderOf(name);
        if (error == ERROR_FILE_NOT_FOUND) {
            const DWORD folder = ::GetFileAttributesW(Wide(facts.folder).c_str());
            facts.kind = folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY)
                             ? Kind::kMissing
                             : Kind::kNoFolder;
        } else if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
            facts.kind = Kind::kNoFolder;
        }
        return facts;
    }
    facts.kind =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kRegular;
    // No access asked: enough for the identity, and it reaches no device.
    const HANDLE h =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h, &info)) {
            facts.identified = true;
            facts.volume = info.dwVolumeSerialNumber;
            facts.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        ::CloseHandle(h);
    }
    return facts;
}

}  // namespace platform
