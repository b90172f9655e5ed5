// Opening a serial device for PosixCommDevice, like the platform's
// no-sharing open: a character device that is a tty, held against every
// other process, raw, with nothing left over from before the open.
//
// Principles of operation:
//  - O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC: the device never becomes our
//    controlling terminal, and reads and writes never block (the device
//    waits in poll instead).
//  - flock(LOCK_EX | LOCK_NB) is the exclusivity check: it stops root too.
//    TIOCEXCL is an extra for openers that do not use flock; root ignores it.
//  - Received bytes waiting before the open are dropped: what was written to
//    a pseudo-terminal's other end while no one had it open would otherwise
//    greet the next opener.
//  - The fd is closed on every failure path.
#pragma once

#include <cstdint>
#include <string>

namespace platform::comm {

// The open fd, or -1 with *error set: ERROR_FILE_NOT_FOUND (no such device,
// or not a tty), ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION (another
// process holds it) or ERROR_GEN_FAILURE.
int OpenTty(const std::string& path, uint32_t* error);
// Gives back the TIOCEXCL and closes fd (the flock goes with it). The
// result of close.
int CloseTty(int fd);

}  // namespace platform::comm
