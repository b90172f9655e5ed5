/*
 * Reads the running executable's path from the /proc/self/exe link, with a fixed name as fallback.
 */
#include <unistd.h>

#include <climits>

#include "platform/ui/MessageBox.h"

namespace ui {

std::string AfxGetProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "velkor-flash";
    // readlink adds no terminating zero, so n sets the length.
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace ui
