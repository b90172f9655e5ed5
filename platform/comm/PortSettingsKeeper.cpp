#include "platform/comm/PortSettingsKeeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/comm/PortNames.h"

namespace platform::comm {

PortSettingsKeeper::~PortSettingsKeeper() { Forget(); }

PortSettingsKeeper::Taken PortSettingsKeeper::Take(int portNumber) {
    Forget();
    const std::optional<std::string> path = ResolvePort(portNumber);
    if (!path) return Taken::kNotSerial;
    m_device = *path;
    // O_NONBLOCK: a line without carrier must not hold the open.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) return Taken::kHeld;  // another program's exclusive flag
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV || errno == ENOTDIR)
            return Taken::kNotSerial;
        return Taken::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return Taken::kNotSerial;
    }
    // The lock a second wizard, or a terminal program, holds: only looked
    // at, and let go at once, so the port driver's own open can take it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Taken::kHeld : Taken::kFailed;
    }
    ::flock(fd, LOCK_UN);
    if (!GetKernelLineSettings(fd, &m_settings)) {
        ::close(fd);
        return Taken::kNotSerial;
    }
    m_fd = fd;
    m_taken = true;
    return Taken::kKept;
}

bool PortSettingsKeeper::PutBack() {
    if (!m_taken) return false;
    const bool written = SetKernelLineSettings(m_fd, m_settings);
    ::close(m_fd);
    m_fd = -1;
    m_taken = false;
    return written;
}

void PortSettingsKeeper::Forget() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_taken = false;
}

}  // namespace platform::comm
