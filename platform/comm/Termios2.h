// Rates the B constants do not name (250000, 31250, ...), through the
// kernel's termios2 interface (BOTHER). Kept apart because the kernel's
// termbits header clashes with the C library's termios.h: this pair is the
// only place that includes it.
#pragma once

#include <cstdint>

namespace platform::comm {

// Sets input and output speed of fd to baud without touching other flags.
// false with errno set when the ioctl fails.
bool SetCustomSpeed(int fd, uint32_t baud);
// The output speed the kernel holds for fd, in bits per second.
bool GetActualSpeed(int fd, uint32_t* baud);

}  // namespace platform::comm
