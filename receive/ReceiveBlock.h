// One read of the port on its way from the reader to the flash page: the
// bytes, a 0 byte behind them, and the count of both. Always copied whole.
#pragma once

#include <cstdint>
#include <cstring>

struct ReceiveBlock {
    static constexpr int kDataSize = 1024;
    // The 0 byte behind the data takes the last place.
    static constexpr int kMaxBytes = kDataSize - 1;

    uint8_t data[kDataSize];
    int32_t length;     // bytes carried plus the 0 byte behind them
    uint32_t reserved;  // always 0

    // The block of `count` bytes (at most kMaxBytes are taken): the data area
    // zeroed, the bytes and their 0 byte at its start, length count + 1.
    static ReceiveBlock FromBytes(const uint8_t* bytes, int count) {
        ReceiveBlock b;
        std::memset(&b, 0, sizeof b);
        if (count < 0) count = 0;
        if (count > kMaxBytes) count = kMaxBytes;
        if (count > 0) std::memcpy(b.data, bytes, static_cast<size_t>(count));
        b.length = count + 1;
        return b;
    }
};

static_assert(sizeof(ReceiveBlock) == 1032,
              "1024 data bytes, a 32-bit length, a 32-bit reserved word");
