#include "platform/ui/console/ProgressText.h"

#include <algorithm>

namespace ui::console {

std::string ProgressText::Bar(const Progress& p, int barWidth) {
    barWidth = std::max(barWidth, 1);
    const int64_t done = std::clamp<int64_t>(p.done, 0, p.total);
    // Integer division rounds down: 1500 of 4000 at width 10 fills 3 cells and shows 37%, so the
    // bar is full only once done reaches total.
    const int filled = static_cast<int>(done * barWidth / p.total);
    const int percent = static_cast<int>(done * 100 / p.total);
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barWidth - filled), '.');
    bar += "]  " + std::to_string(p.done) + " / " + std::to_string(p.total) + " bytes  " +
           std::to_string(percent) + "%";
    return bar;
}

}  // namespace ui::console
