/*
 * Fetches the line's settings with one TCGETS2 ioctl and returns the output speed from them.
 */
#include "sim/LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace velkor::sim {

int LineSpeed::Read(int fd) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0) {
        return -1;
    }
    return static_cast<int>(settings.c_ospeed);
}

}  // namespace velkor::sim
