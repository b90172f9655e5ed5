// The eventfd that wakes a thread blocked in poll: closing an fd from
// another thread would not.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace platform::comm {

// Makes the eventfd readable, so a poll that has it in its set returns.
inline void SignalWakeFd(int fd) {
    const uint64_t one = 1;
    // A full counter still wakes the poll, which is all that matters.
    [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

// Reads the eventfd (non-blocking) until it is quiet again.
inline void ClearWakeFd(int fd) {
    uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace platform::comm
