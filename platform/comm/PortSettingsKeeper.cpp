/*
 * Saves the kernel's line settings of a COM port so that they can be written back after something
 * else has used it. Take opens the device, checks that nobody holds it, reads the settings and
 * keeps the descriptor open; PutBack writes them through that descriptor and closes it. A refused
 * Take leaves its reason in m_cause and keeps no descriptor.
 */
#include "platform/comm/PortSettingsKeeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/comm/PortNames.h"

namespace platform::comm {

// Closes the descriptor without writing the settings back; only PutBack restores them.
PortSettingsKeeper::~PortSettingsKeeper() { Forget(); }

PortSettingsKeeper::Taken PortSettingsKeeper::Take(int portNumber) {
    using Kind = CommError::Kind;
    // A second Take drops the settings kept by the first, unrestored.
    Forget();
    m_cause = CommError{};
    auto refused = [this](Taken taken, Kind kind, const char* call, int e) {
        m_cause.kind = kind;
        m_cause.call = call;
        m_cause.osCode = e;
        m_cause.device = m_device;
        return taken;
    };
    const std::optional<std::string> path = ResolvePort(portNumber);
    if (!path) return refused(Taken::kNotSerial, Kind::kAbsent, "ResolvePort", 0);
    m_device = *path;
    // O_NONBLOCK: a line without carrier must not hold the open.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY)  // another program's exclusive flag
            return refused(Taken::kHeld, Kind::kBusy, "open", e);
        if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR)
            return refused(Taken::kNotSerial, Kind::kAbsent, "open", e);
        if (e == EACCES || e == EPERM)
            return refused(Taken::kFailed, Kind::kPermissionDenied, "open", e);
        return refused(Taken::kFailed, Kind::kOther, "open", e);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return refused(Taken::kNotSerial, Kind::kNotSerial, "fstat", 0);
    }
    // The lock a second wizard, or a terminal program, holds: only looked
    // at, and let go at once, so the port driver's own open can take it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? refused(Taken::kHeld, Kind::kBusy, "flock", error)
                                    : refused(Taken::kFailed, Kind::kOther, "flock", error);
    }
    ::flock(fd, LOCK_UN);
    if (!GetKernelLineSettings(fd, &m_settings)) {
        const int error = errno;
        ::close(fd);
        return refused(Taken::kNotSerial, Kind::kNotSerial, "tcgetattr", error);
    }
    // Stored only now that each check has passed, so the failure paths above close their own fd.
    m_fd = fd;
    m_taken = true;
    return Taken::kKept;
}

bool PortSettingsKeeper::PutBack() {
    // Works once per successful Take: a second call finds m_taken false and returns false, as does
    // a failed write.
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
