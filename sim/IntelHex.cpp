/*
 * Turns a byte image into Intel HEX text in one pass from front to back. Encode chooses the length
 * and address of each record and puts out an address record when the upper half changes; Record
 * formats a single line and sums its bytes as it goes.
 */
#include "sim/IntelHex.h"

#include <algorithm>

namespace velkor::sim {
namespace {

void Record(std::string* out, uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    auto put = [&](uint8_t byte) {
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0x0f]);
    };
    uint8_t sum = 0;
    auto field = [&](uint8_t byte) {
        sum = static_cast<uint8_t>(sum + byte);
        put(byte);
    };
    out->push_back(':');
    field(static_cast<uint8_t>(n));
    field(static_cast<uint8_t>(address >> 8));
    field(static_cast<uint8_t>(address & 0xff));
    field(type);
    for (size_t i = 0; i < n; ++i) {
        field(data[i]);
    }
    // The two's complement of the sum: an address record with data 08 00 adds up to 02 + 04 + 08 =
    // 0E, so F2 follows. A sum of 0 gives 0x100, which the cast cuts to 00.
    put(static_cast<uint8_t>(0x100 - sum));
    out->append("\r\n");
}

}  // namespace

std::string IntelHex::Encode(const std::vector<uint8_t>& data, uint32_t baseAddress,
                             size_t recordLength) {
    // The length field is one byte, hence 255; at least 1 keeps the division below defined and the
    // loop moving.
    recordLength = std::clamp<size_t>(recordLength, 1, 255);
    std::string out;
    out.reserve(data.size() / recordLength * (11 + 2 * recordLength + 2) + 64);
    bool haveUpper = baseAddress < 0x10000;  // an upper part of 0 needs no record
    uint16_t upper = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        const uint32_t address = baseAddress + static_cast<uint32_t>(pos);
        const uint16_t high = static_cast<uint16_t>(address >> 16);
        if (!haveUpper || high != upper) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(high >> 8),
                                      static_cast<uint8_t>(high & 0xff)};
            Record(&out, 0x04, 0, bytes, 2);
            upper = high;
            haveUpper = true;
        }
        // A record never crosses a 64 KiB boundary: its address has 16 bits.
        const size_t room = 0x10000 - (address & 0xffff);
        // At address 0xFFF8 room is 8, so a 16-byte record is cut to 8 and the next one starts at
        // 0x10000.
        const size_t n = std::min({recordLength, data.size() - pos, room});
        Record(&out, 0x00, static_cast<uint16_t>(address & 0xffff), data.data() + pos, n);
        pos += n;
    }
    out.append(kEndRecord);
    out.append("\r\n");
    return out;
}

}  // namespace velkor::sim
