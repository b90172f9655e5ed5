// The demo's firmware: bytes that look like a flash image and are the same on
// every build (a fixed seed; std::mt19937's sequence is fixed by the language,
// unlike the distributions built on it). It starts with a line of text saying
// what it is, so nobody mistakes it for a real VELKOR image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor::sim {

class SampleFirmware {
public:
    static constexpr size_t kDefaultSize = 32 * 1024;
    static constexpr uint32_t kDefaultSeed = 0x56454c4b;

    static std::vector<uint8_t> Image(size_t size = kDefaultSize, uint32_t seed = kDefaultSeed);
};

}  // namespace velkor::sim
