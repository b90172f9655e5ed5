// Reading the kernel's trees (/sys, /dev, /run/udev) for the port list and
// the port diagnostics: the few file calls both make, on paths below the
// environment's root (a made-up machine in tests). POSIX only.
//
// What sysfs says is the device's word, not ours: Clean keeps printable
// ASCII only and at most 64 characters, without the blanks around it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::comm {

class SysfsFiles {
public:
    // Whether anything (a dangling link too) is at `path`.
    static bool Exists(const std::string& path);
    static std::string BaseName(const std::string& path);
    // The path with every link resolved; nullopt when it leads nowhere.
    static std::optional<std::string> RealPath(const std::string& path);
    // A folder's names without "." and "..", in the order the folder has them.
    static std::vector<std::string> Entries(const std::string& dir);
    static std::string Clean(const std::string& text);
    // The first line of an attribute file, cleaned; empty when unreadable.
    static std::string Attribute(const std::string& path);
};

}  // namespace platform::comm
