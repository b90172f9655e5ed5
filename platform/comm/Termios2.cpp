// Only the kernel's own termios definitions here: <termios.h> must not be
// included in this file.
#include "platform/comm/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::comm {

bool SetCustomSpeed(int fd, uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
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

}  // namespace platform::comm
