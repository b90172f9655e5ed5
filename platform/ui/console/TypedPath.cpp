/*
 * Turns a typed file name into a normalised path without needing the file to exist; "fw" with the
 * extension "bin", typed in /tmp, becomes "/tmp/fw.bin".
 */
#include "platform/ui/console/TypedPath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ui::console {

std::string TypedPath::Resolve(const std::string& typed, const std::string& defaultExtension) {
    std::string p = typed;
    // Only "~" alone or before a slash is replaced; "~name" stays as typed, and so does "~" when
    // HOME is unset.
    if (p == "~" || p.rfind("~/", 0) == 0) {
        if (const char* home = std::getenv("HOME")) p = home + p.substr(1);
    }
    std::filesystem::path path(p);
    // A trailing slash leaves filename() empty, so a folder gets no extension.
    if (!defaultExtension.empty() && !path.filename().empty() && !path.filename().has_extension())
        path += "." + defaultExtension;
    std::error_code ec;
    if (path.is_relative()) {
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) path = cwd / path;
    }
    return path.lexically_normal().string();
}

}  // namespace ui::console
