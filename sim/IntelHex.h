// Intel HEX, as flash loaders read it: one record a line, ":" LL AAAA TT
// data CC, where CC makes the record's bytes sum to zero (mod 256).
//
// Encode() writes data records of up to 16 bytes, an extended linear address
// record (type 04) before the first record and wherever the upper 16 bits of
// the address change (none at all for an image below 64 KiB at address 0),
// and the end record ":00000001FF". Lines end in CR LF, as the tools that
// made the files our users load do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkor::sim {

class IntelHex {
public:
    static constexpr const char* kEndRecord = ":00000001FF";

    static std::string Encode(const std::vector<uint8_t>& data, uint32_t baseAddress = 0,
                              size_t recordLength = 16);
};

}  // namespace velkor::sim
