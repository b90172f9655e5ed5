// The flash page's progress as a text bar. The figures are the page's own:
// the range and position it gives its progress control (PBM_SETRANGE32,
// PBM_SETPOS), the same the window's bar is drawn from. The status text is
// the page's words and is shown as words, never read back for numbers.
#pragma once

#include <cstdint>
#include <string>

namespace ui::console {

struct Progress {
    int64_t total = 0;
    int64_t done = 0;
};

class ProgressText {
public:
    // "[#########...........]  1024 / 3000 bytes  34%", the bar barWidth
    // characters between the brackets.
    static std::string Bar(const Progress& p, int barWidth);
};

}  // namespace ui::console
