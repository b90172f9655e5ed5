/*
 * Pulls two byte counts out of a status text and draws them as one line of ASCII. Parse() yields a
 * total above zero, and Bar() relies on that because it divides by it.
 */
#include "platform/ui/console/ProgressText.h"

#include <algorithm>
#include <charconv>

namespace ui::console {

namespace {

std::optional<int64_t> NumberAfter(std::string_view text, std::string_view label) {
    size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const char* p = text.data() + at + label.size();
    const char* end = text.data() + text.size();
    while (p < end && *p == ' ') ++p;
    int64_t value = 0;
    // from_chars takes a minus sign and stops at the first character that is no digit, so "12 KB"
    // gives 12; a number too large for 64 bits counts as absent.
    auto [stop, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || stop == p) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Progress> ProgressText::Parse(std::string_view status) {
    auto total = NumberAfter(status, "File size:");
    auto done = NumberAfter(status, "Bytes so far:");
    if (!total || !done || *total <= 0 || *done < 0) return std::nullopt;
    return Progress{*total, *done};
}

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
