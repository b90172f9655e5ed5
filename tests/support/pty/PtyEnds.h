// A pseudo-terminal opened as both fixtures here want it: the master
// non-blocking, for the test's side of the line, and the slave opened once
// and kept, so the port closing is not a hang-up for the master.
#pragma once

#include <string>

struct PtyEnds {
    int master = -1;
    int keepSlave = -1;
    std::string slavePath;

    // Throws std::runtime_error when no pseudo-terminal can be had; the
    // caller owns both fds.
    static PtyEnds Open();
};
