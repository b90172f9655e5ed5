/*
 * Small file-system helpers that report failure through their results: a missing folder gives an
 * empty list, an unreadable attribute an empty string, an unresolved path nullopt. Attribute
 * passes the line it reads through Clean; the functions share no state and may be called in any
 * order.
 */
#include "platform/comm/SysfsFiles.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace platform::comm {

bool SysfsFiles::Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string SysfsFiles::BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> SysfsFiles::RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, so it must go back through
    // free, not delete.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::vector<std::string> SysfsFiles::Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

std::string SysfsFiles::Clean(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) out.push_back(c);
        // The limit counts blanks not yet trimmed: 64 leading spaces followed by text fill it, and
        // the result is empty.
        if (out.size() >= 64) break;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    const size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::string SysfsFiles::Attribute(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    return Clean(line);
}

}  // namespace platform::comm
