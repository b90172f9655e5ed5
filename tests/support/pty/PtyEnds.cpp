#include "PtyEnds.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

PtyEnds PtyEnds::Open() {
    PtyEnds ends;
    ends.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A master that cannot be set up is closed before the throw: a fixture
    // that fails to build runs no destructor.
    auto fail = [&ends](const char* what) {
        if (ends.master >= 0) ::close(ends.master);
        throw std::runtime_error(what);
    };
    if (ends.master < 0 || ::grantpt(ends.master) != 0 || ::unlockpt(ends.master) != 0)
        fail("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(ends.master, name, sizeof name) != 0) fail("ptsname");
    ends.slavePath = name;
    ends.keepSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::fcntl(ends.master, F_SETFL, ::fcntl(ends.master, F_GETFL) | O_NONBLOCK);
    return ends;
}
