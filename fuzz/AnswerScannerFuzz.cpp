// The answer scanner against a plain reading of its rules, on any bytes: the
// first input byte picks the pattern (one of the flash's, or one made of the
// next bytes), the rest is the device's output. Every answer found must be
// the one whose last byte comes first (the lower number on a tie), and the
// scan after it must begin afresh; what it gives back at the end must be the
// longest beginning of an alternative the stream ends with.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pages/AnswerScanner.h"

namespace {

const char* const kPatterns[] = {"N)|FILE", "FILE", "*|ERROR|JUMPER", "ERROR|JUMPER"};

std::vector<std::string> Alternatives(const std::string& pattern) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (out.size() < static_cast<size_t>(AnswerScanner::kMaxAlternatives)) {
        const size_t bar = pattern.find('|', begin);
        out.push_back(pattern.substr(begin, bar == std::string::npos ? bar : bar - begin));
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }
    return out;
}

// The answer that ends first in stream[from...], and where it ends; 0 when none.
int FirstAnswer(const std::vector<std::string>& alts, const std::string& stream, size_t from,
                size_t* end) {
    for (size_t e = from + 1; e <= stream.size(); ++e)
        for (size_t i = 0; i < alts.size(); ++i) {
            const std::string& a = alts[i];
            if (!a.empty() && e - from >= a.size() &&
                stream.compare(e - a.size(), a.size(), a) == 0) {
                *end = e;
                return static_cast<int>(i) + 1;
            }
        }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string pattern;
    size_t at = 1;
    if (data[0] < 4 * 48) {
        pattern = kPatterns[data[0] % 4];
    } else {
        // A pattern of the input's own: up to the first 0 byte, at most 40.
        while (at < size && data[at] != 0 && pattern.size() < 40)
            pattern.push_back(static_cast<char>(data[at++]));
        ++at;
    }
    const std::string stream(reinterpret_cast<const char*>(data) + std::min(at, size),
                             size - std::min(at, size));
    const std::vector<std::string> alts = Alternatives(pattern);

    AnswerScanner scanner(pattern.c_str());
    size_t from = 0;
    size_t wantEnd = 0;
    int want = FirstAnswer(alts, stream, from, &wantEnd);
    for (size_t i = 0; i < stream.size(); ++i) {
        const int got = scanner.Feed(static_cast<uint8_t>(stream[i]));
        if (got != (i + 1 == wantEnd ? want : 0)) std::abort();
        if (got) {
            from = i + 1;
            want = FirstAnswer(alts, stream, from, &wantEnd);
        }
    }
    size_t keep = 0;
    const std::string tail = stream.substr(from);
    for (const std::string& a : alts)
        for (size_t k = 1; k < a.size() && k <= tail.size(); ++k)
            if (tail.compare(tail.size() - k, k, a, 0, k) == 0) keep = std::max(keep, k);
    if (scanner.Partial() != tail.substr(tail.size() - keep)) std::abort();
    return 0;
}
