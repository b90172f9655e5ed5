/*
 * Opens a tty in two stages. OpenAndCheck opens the path, takes the lock and proves it a tty
 * without changing a setting; OpenTty then adds TIOCEXCL, makes the line raw and drops waiting
 * input, while ProbeTty stops after the first stage and closes. Refusals travel as CommError
 * records, filled before any cleanup. An fd from OpenTty goes back through CloseTty.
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

using Kind = CommError::Kind;

CommError Refusal(const std::string& path, const char* call, int e, Kind kind, uint32_t code) {
    CommError error;
    error.kind = kind;
    error.code = code;
    error.call = call;
    error.osCode = e;
    error.device = path;
    return error;
}

CommError OpenRefusal(const std::string& path, int e) {
    if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR)
        return Refusal(path, "open", e, Kind::kAbsent, ERROR_FILE_NOT_FOUND);
    if (e == EACCES || e == EPERM)
        return Refusal(path, "open", e, Kind::kPermissionDenied, ERROR_ACCESS_DENIED);
    // Refused for writing, not for this user: the system's own words say it.
    if (e == EROFS) return Refusal(path, "open", e, Kind::kOther, ERROR_ACCESS_DENIED);
    if (e == EBUSY)  // TIOCEXCL of someone else
        return Refusal(path, "open", e, Kind::kBusy, ERROR_SHARING_VIOLATION);
    if (e == EISDIR) return Refusal(path, "open", e, Kind::kNotSerial, ERROR_GEN_FAILURE);
    return Refusal(path, "open", e, Kind::kOther, ERROR_GEN_FAILURE);
}

// Opens path and checks it as OpenTty does, up to the lock: the fd holding
// it, or -1 with *error filled and nothing left open.
int OpenAndCheck(const std::string& path, CommError* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenRefusal(path, errno);
        return -1;
    }
    // The caller builds the record, errno included, before this runs, so the close cannot
    // overwrite the errno being reported.
    auto refuse = [fd, error](const CommError& why) {
        ::close(fd);
        *error = why;
        return -1;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return refuse(Refusal(path, "fstat", errno, Kind::kNotSerial, ERROR_FILE_NOT_FOUND));
    }
    if (!S_ISCHR(st.st_mode))
        return refuse(Refusal(path, "fstat", 0, Kind::kNotSerial, ERROR_FILE_NOT_FOUND));
    // The lock that keeps out every other process, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open of the device holds the lock; one made by this same
        // process counts too.
        const int e = errno;
        return refuse(e == EWOULDBLOCK
                          ? Refusal(path, "flock", e, Kind::kBusy, ERROR_SHARING_VIOLATION)
                          : Refusal(path, "flock", e, Kind::kOther, ERROR_GEN_FAILURE));
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0)  // not a tty
        return refuse(Refusal(path, "tcgetattr", errno, Kind::kNotSerial, ERROR_FILE_NOT_FOUND));
    return fd;
}

}  // namespace

int OpenTty(const std::string& path, CommError* error) {
    const int fd = OpenAndCheck(path, error);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::ioctl(fd, TIOCEXCL);
    MakeRaw(&t);
    // TCSANOW applies the settings without waiting for output to drain. On failure errno is
    // recorded before the cleanup calls can change it.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = Refusal(path, "tcsetattr", errno, Kind::kOther, ERROR_GEN_FAILURE);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return -1;
    }
    ::tcflush(fd, TCIFLUSH);
    return fd;
}

// The lock is released again by the close, so the answer holds for that moment only. A passing
// probe still names its device.
CommError ProbeTty(const std::string& path) {
    CommError error;
    const int fd = OpenAndCheck(path, &error);
    if (fd < 0) return error;
    ::close(fd);
    error.device = path;
    return error;
}

// TIOCEXCL is a flag of the tty, not of this fd: left set, it would outlast the close for as long
// as someone else has the tty open.
int CloseTty(int fd) {
    ::ioctl(fd, TIOCNXCL);
    return ::close(fd);
}

}  // namespace platform::comm
