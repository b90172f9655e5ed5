// The wizard's words for a port that would not open: what the serial layer
// found out about the failed open (platform/comm/OpenFailure.h), said so
// that the user knows what to do next. The port page shows it beside its
// own message, --list-ports after a port's state, the search for the VELKOR
// in the ports it leaves alone. Windows and POSIX systems fail in their own
// ways, and each is told in its own terms.
#pragma once

#include <string>

#include "platform/comm/OpenFailure.h"

class OpenFailureText {
public:
    // One or more sentences; for an open that did not fail, that the port
    // can be opened now.
    static std::string Explain(const platform::comm::OpenFailure& why);
};
