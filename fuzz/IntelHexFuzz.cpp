// The Intel HEX check on any bytes, fed whole and cut in pieces the first
// byte chooses: the two verdicts must agree, and no text it accepts may hold
// a record whose checksum is wrong, a line that is no record, or anything
// after the end-of-file record but blank lines.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pages/IntelHexCheck.h"

namespace {

int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every record line of an accepted text, read again on its own.
bool EveryRecordSound(std::string_view text) {
    bool ended = false;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        // A DOS end-of-file byte may close the text.
        if (ended && line.find_first_not_of('\x1a') == std::string_view::npos) continue;
        if (ended || line[0] != ':' || line.size() % 2 != 1 || line.size() < 11) return false;
        unsigned sum = 0;
        for (size_t i = 1; i < line.size(); i += 2) {
            const int hi = Nibble(line[i]), lo = Nibble(line[i + 1]);
            if (hi < 0 || lo < 0) return false;
            sum += static_cast<unsigned>(hi * 16 + lo);
        }
        if ((sum & 0xff) != 0) return false;
        const int count = Nibble(line[1]) * 16 + Nibble(line[2]);
        if (line.size() != static_cast<size_t>(11 + 2 * count)) return false;
        if (line.substr(7, 2) == "01") ended = true;
    }
    return ended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IntelHexCheck::Result whole = IntelHexCheck::Check(text);

    IntelHexCheck pieces;
    const size_t step = size ? 1 + data[0] % 17 : 1;
    for (size_t at = 0; at < size; at += step) pieces.Feed(data + at, std::min(step, size - at));
    const IntelHexCheck::Result cut = pieces.Finish();
    if (whole.ok != cut.ok || whole.fault != cut.fault || whole.dataBytes != cut.dataBytes)
        std::abort();
    if (whole.ok && !EveryRecordSound(text)) std::abort();
    return 0;
}
