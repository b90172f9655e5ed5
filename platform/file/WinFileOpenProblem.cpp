// FileOpenProblem on Windows: what the name stands for, by its attributes,
// then the open's own answer. Nothing is opened that could be a device.
#include <cstdio>
#include <string>

#include "platform/file/FileOpenProblem.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace platform {

namespace {

using win::Wide;

// Cuts at the last slash of either kind: "C:\fw\a.bin" gives "C:\fw", and a bare "a.bin" gives
// ".". A slash at the very start is kept, so "/a.bin" gives "/" and not an empty name.
std::string Parent(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
}

std::string Size(long long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB",
                  static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

}  // namespace

// Goes from the name alone to its attributes and then to a real open; the first check that fits
// decides kind and text. The open is reached only by names that have attributes, are no folder and
// are within kLargestFile.
FileOpenProblem FileOpenProblem::Explain(const std::string& name) {
    FileOpenProblem p;
    // Fills the p of the enclosing call and returns a copy, so a branch can set kind and text and
    // leave in one statement.
    auto say = [&p](Kind what, std::string why) {
        p.kind = what;
        p.text = std::move(why);
        return p;
    };
    if (name.empty())
        return say(Kind::kNoName,
                   "No file name: type the firmware file's name, or choose it with Browse.");
    const std::wstring wide = Wide(name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return say(Kind::kMissing, "There is no file " + name + ".");
        // A folder on the way is missing here, so the message names the parent folder as well as
        // the file.
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
            return say(Kind::kMissing,
                       "There is no folder " + Parent(name) + ", so no file " + name + ".");
        if (error == ERROR_ACCESS_DENIED)
            return say(
                Kind::kPermissionDenied,
                "Permission denied: Windows does not let this account look at " + name + ".");
        // Device names (CON, NUL, COM1) have no attributes to read.
        return say(Kind::kDevice, name + " is not a file Windows can show (a device name?).");
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return say(Kind::kFolder, name + " is a folder, not a file.");
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. The high half
    // is widened first, because shifting a 32-bit value by 32 is undefined.
    const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kLargestFile)
        return say(Kind::kTooLarge, name + " is " + Size(size) +
                                        ": larger than 2 GiB, more than the wizard can send.");
    // The same access and sharing flags as in CFile::Open, so Windows judges this attempt on the
    // same terms.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const DWORD type = ::GetFileType(h);
        ::CloseHandle(h);
        if (type == FILE_TYPE_PIPE) return say(Kind::kFifo, name + " is a pipe, not a file.");
        if (type == FILE_TYPE_CHAR) return say(Kind::kDevice, name + " is a device, not a file.");
        return say(Kind::kNone, name + " can be opened now; it was perhaps being written.");
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        return say(Kind::kPermissionDenied,
                   "Permission denied: Windows does not let this account read " + name + ".");
    // This attempt shares read, write and delete, so the clash comes from the sharing mode the
    // other opener chose.
    if (error == ERROR_SHARING_VIOLATION)
        return say(Kind::kOther,
                   name + " is open in another program that lets no one else read it.");
    return say(Kind::kOther,
               name + " cannot be opened (Windows error " + std::to_string(error) + ").");
}

}  // namespace platform
