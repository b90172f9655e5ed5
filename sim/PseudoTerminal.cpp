/*
 * Opens the master, unlocks its slave, opens that slave by path and makes it raw, in that order
 * because each step needs the one before. Both descriptors start at -1, which is how the shared
 * failure path knows what there is to close.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velkor::sim {

bool PseudoTerminal::Open(int* master, int* slave, std::string* slavePath, std::string* error) {
    *master = -1;
    *slave = -1;
    // The message is built before the cleanup because close() may change errno. Callers that put
    // *slavePath in `what` have already copied it, so clearing it below does no harm.
    auto fail = [&](const std::string& what) {
        *error = what + ": " + std::generic_category().message(errno);
        for (int* fd : {master, slave}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        slavePath->clear();
        return false;
    };
    *master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0) {
        return fail("cannot create a pseudo-terminal");
    }
    if (::fcntl(*master, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(*master, F_SETFL, ::fcntl(*master, F_GETFL) | O_NONBLOCK) != 0) {
        return fail("cannot set up the pseudo-terminal");
    }
    char name[128];
    if (::grantpt(*master) != 0 || ::unlockpt(*master) != 0 ||
        ::ptsname_r(*master, name, sizeof name) != 0) {
        return fail("cannot unlock the pseudo-terminal");
    }
    *slavePath = name;
    *slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*slave < 0) {
        return fail("cannot open " + *slavePath);
    }
    struct termios settings {};
    if (::tcgetattr(*slave, &settings) != 0) {
        return fail("cannot read the settings of " + *slavePath);
    }
    ::cfmakeraw(&settings);
    // With VMIN 1 and VTIME 0 a blocking read of the slave waits, without a time limit, for at
    // least one byte.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(*slave, TCSANOW, &settings) != 0) {
        return fail("cannot set " + *slavePath + " to raw mode");
    }
    return true;
}

}  // namespace velkor::sim
