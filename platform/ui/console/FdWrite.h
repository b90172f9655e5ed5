// Writes the whole of `s` to `fd`, going on after a signal; stops quietly at
// the first other failure (the terminal or the pipe is gone, and the
// console goes on without it).
#pragma once

#include <string>

#include "platform/ui/console/ConsoleIo.h"

namespace ui::console {

inline void WriteAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const long n = ConsoleIo::Write(fd, s.data() + off, s.size() - off);
        if (n == 0) continue;
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

}  // namespace ui::console
