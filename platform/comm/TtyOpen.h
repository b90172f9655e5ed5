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
//  - A refusal is recorded whole (CommError.h): the call that refused, its
//    errno, and what that means for the user, for the page that explains it.
#pragma once

#include <string>

#include "platform/comm/CommError.h"

namespace platform::comm {

// The open fd, or -1 with *error filled: its code ERROR_FILE_NOT_FOUND (no
// such device, or not a tty), ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION
// (another process holds it) or ERROR_GEN_FAILURE.
int OpenTty(const std::string& path, CommError* error);
// The checks of OpenTty (a tty, not held by another process) without taking
// the device: it is closed again before this returns and its settings and
// queues are untouched. Kind None when OpenTty would have got past them.
CommError ProbeTty(const std::string& path);
// Gives back the TIOCEXCL and closes fd (the flock goes with it). The
// result of close.
int CloseTty(int fd);

}  // namespace platform::comm
