// The speed the wizard set on the line, read from the pseudo-terminal master.
//
// On Linux the master's termios calls act on the slave's settings, so the
// device end can see the rate the other side opened the port at without
// touching it. The kernel keeps the numeric rate beside the Bxxx code
// (termios2: c_ospeed), which also covers rates set with BOTHER. Of the
// simulator, only LineSpeed.cpp includes the kernel's termbits header; it
// clashes with <termios.h>.
#pragma once

namespace velkor::sim {

class LineSpeed {
public:
    // Bits per second the line on fd runs at, or -1 when it cannot be read
    // (the other end gone, not a tty).
    static int Read(int fd);
};

}  // namespace velkor::sim
