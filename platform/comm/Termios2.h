// Rates the B constants do not name (250000, 31250, ...), through the
// kernel's termios2 interface (BOTHER). Kept apart because the kernel's
// termbits header clashes with the C library's termios.h: of the serial
// layer, only Termios2.cpp includes it (the simulator reads the line's speed
// the same way, in sim/LineSpeed.cpp).
#pragma once

#include <cstdint>

namespace platform::comm {

// Sets input and output speed of fd to baud without touching other flags.
// false with errno set when the ioctl fails.
bool SetCustomSpeed(int fd, uint32_t baud);
// The output speed the kernel holds for fd, in bits per second.
bool GetActualSpeed(int fd, uint32_t* baud);

}  // namespace platform::comm

namespace platform::comm {

// Everything the kernel holds for a line (flags, control characters and
// both speeds, whatever rate they are), as one opaque record: what a caller
// that must put a line back exactly as it found it takes and gives back.
struct KernelLineSettings {
    alignas(8) unsigned char data[64] = {};
};
bool GetKernelLineSettings(int fd, KernelLineSettings* settings);
bool SetKernelLineSettings(int fd, const KernelLineSettings& settings);

}  // namespace platform::comm
