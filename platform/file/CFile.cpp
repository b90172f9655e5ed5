#include "platform/file/CFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& name, unsigned /*flags*/) {
    if (IsOpen() || name.empty()) return false;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        ::close(fd);
        return false;
    }
    // Regular files ignore O_NONBLOCK for reads, but clear it anyway.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    m_fd = fd;
    m_path = name;
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int64_t CFile::GetLength() const {
    if (m_fd < 0) return -1;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

int CFile::Read(void* buffer, unsigned count) {
    if (m_fd < 0) return -1;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

}  // namespace platform
