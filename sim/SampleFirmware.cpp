/*
 * Builds an image from a readable title and generator output, so size and seed alone decide every
 * byte.
 */
#include "sim/SampleFirmware.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace velkor::sim {

std::vector<uint8_t> SampleFirmware::Image(size_t size, uint32_t seed) {
    static const char kTitle[] = "velkor-flash sample firmware - not for a real device\r\n";
    std::vector<uint8_t> image(size);
    const size_t title = std::min(size, sizeof kTitle - 1);
    if (title > 0) std::memcpy(image.data(), kTitle, title);
    std::mt19937 generator(seed);
    for (size_t i = title; i < size; i += 4) {
        const uint32_t word = generator();
        // Shifts give low byte first on any host. For size 60: 54 title bytes, one whole word,
        // then two bytes of the next.
        for (size_t k = 0; k < 4 && i + k < size; ++k) {
            image[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    }
    return image;
}

}  // namespace velkor::sim
