#include "sim/WrongSpeedLine.h"

#include <cmath>
#include <cstdint>

namespace velkor::sim {

namespace {

constexpr int kFrameBits = 10;  // start, eight data bits, stop
constexpr int kOversample = 16;

// The line's level at time t (in device bit times from the first start bit).
bool Level(const std::string& bytes, double t) {
    if (t < 0) return true;
    const auto bit = static_cast<int64_t>(std::floor(t));
    const int64_t frame = bit / kFrameBits;
    if (frame >= static_cast<int64_t>(bytes.size())) return true;
    const int inFrame = static_cast<int>(bit % kFrameBits);
    if (inFrame == 0) return false;
    if (inFrame == kFrameBits - 1) return true;
    const auto byte = static_cast<uint8_t>(bytes[static_cast<size_t>(frame)]);
    return ((byte >> (inFrame - 1)) & 1) != 0;
}

}  // namespace

std::string WrongSpeedLine::Garble(const std::string& bytes, int deviceBaud, int hostBaud) {
    if (deviceBaud <= 0 || hostBaud <= 0 || deviceBaud == hostBaud) return bytes;
    // The host's bit time in device bit times.
    const double bit = static_cast<double>(deviceBaud) / hostBaud;
    const double end = static_cast<double>(bytes.size()) * kFrameBits;
    std::string received;
    double t = 0;
    for (;;) {
        // The falling edge, found as the receiver does, at 16 looks a bit.
        while (t < end && Level(bytes, t)) t += bit / kOversample;
        if (t >= end) break;
        uint8_t value = 0;
        for (int i = 0; i < 8; ++i)
            if (Level(bytes, t + (i + 1.5) * bit)) value = static_cast<uint8_t>(value | (1u << i));
        const double stop = t + 9.5 * bit;
        received.push_back(Level(bytes, stop) ? static_cast<char>(value) : '\0');
        t = stop;
    }
    return received;
}

}  // namespace velkor::sim
