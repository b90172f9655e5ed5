// Only the kernel's own termios definitions here: <termios.h> must not be
// included in this file.
#include "platform/comm/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace platform::comm {

// The present settings are read first, so that only the speed changes. TCSETS2 applies them at
// once, without draining output or flushing input.
bool SetCustomSpeed(int fd, uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    // The input speed has its own code, IBSHIFT bits above the output one. Both are cleared first:
    // BOTHER laid over an old code would give a mixed one.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool GetActualSpeed(int fd, uint32_t* baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    *baud = t.c_ospeed;
    return true;
}

// Stops the build if termios2 ever outgrows the record, which the memcpy below would overrun.
static_assert(sizeof(struct termios2) <= sizeof(KernelLineSettings::data));

bool GetKernelLineSettings(int fd, KernelLineSettings* settings) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    std::memcpy(settings->data, &t, sizeof t);
    return true;
}

bool SetKernelLineSettings(int fd, const KernelLineSettings& settings) {
    struct termios2 t {};
    std::memcpy(&t, settings.data, sizeof t);
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform::comm
