// The simulated device's pseudo-terminal: a non-blocking master for the
// device to talk on, and its own fd of the slave, in raw mode.
//
// A fresh pty is canonical: it would echo, translate CR/LF and eat ^C. The
// slave is set raw once, before anyone else can open it; from then on only
// the wizard changes its settings.
#pragma once

#include <string>

namespace velkor::sim {

class PseudoTerminal {
public:
    // Opens both ends. On failure returns false, says why in *error and
    // leaves nothing open.
    static bool Open(int* master, int* slave, std::string* slavePath, std::string* error);
};

}  // namespace velkor::sim
