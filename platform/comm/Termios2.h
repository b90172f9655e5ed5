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
