/*
 * Opens a serial tty for exclusive, raw use and closes it again. OpenTty checks the file type,
 * takes the lock and confirms a tty before it changes any line setting, so a port locked by
 * another process keeps its settings. Once the fd exists, failures leave through refuse, which
 * closes it and stores the error code.
 */
#include "platform/comm/TtyOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm/CommTypes.h"
#include "platform/comm/TermiosMapping.h"

namespace platform::comm {

namespace {

uint32_t OpenError(int e) {
    if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    if (e == EACCES || e == EPERM || e == EROFS) return ERROR_ACCESS_DENIED;
    if (e == EBUSY) return ERROR_SHARING_VIOLATION;  // TIOCEXCL of someone else
    return ERROR_GEN_FAILURE;
}

}  // namespace

int OpenTty(const std::string& path, uint32_t* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenError(errno);
        return -1;
    }
    // Every way out from here closes fd.
    auto refuse = [fd, error](uint32_t code) {
        ::close(fd);
        *error = code;
        return -1;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return refuse(ERROR_FILE_NOT_FOUND);
    // The lock that keeps out every other process, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return refuse(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return refuse(ERROR_FILE_NOT_FOUND);  // not a tty
    ::ioctl(fd, TIOCEXCL);
    // Starting from the settings just read keeps the tty's speed, character size and stop bits;
    // SetCommState-style changes come later.
    MakeRaw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return refuse(ERROR_GEN_FAILURE);
    }
    ::tcflush(fd, TCIFLUSH);
    return fd;
}

int CloseTty(int fd) {
    ::ioctl(fd, TIOCNXCL);
    return ::close(fd);
}

}  // namespace platform::comm
