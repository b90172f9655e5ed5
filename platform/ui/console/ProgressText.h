// The flash page's progress, read from its status text ("File size: %d" and
// "Bytes so far: %d" on their own lines) and drawn as a text bar, as the
// window draws its progress bar from the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui::console {

struct Progress {
    int64_t total = 0;
    int64_t done = 0;
};

class ProgressText {
public:
    // Both numbers present and the total above 0; nullopt otherwise.
    static std::optional<Progress> Parse(std::string_view status);
    // "[#########...........]  1024 / 3000 bytes  34%", the bar barWidth
    // characters between the brackets.
    static std::string Bar(const Progress& p, int barWidth);
};

}  // namespace ui::console
