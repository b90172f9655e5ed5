/*
 * Wraps one POSIX descriptor, with m_fd at -1 while the object is closed. Open and Duplicate fill
 * it only from that state, and Close returns to it. Read moves the descriptor's position while
 * ReadAt leaves it alone; both retry a call that a signal interrupted and keep the system's
 * message for other failures.
 */
#include "platform/file/CFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& name, unsigned /*flags*/) {
    // An open object is refused, since storing a new descriptor over m_fd would leak the old one.
    if (IsOpen() || name.empty()) return false;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // Examined through the descriptor, so the answer is about the file really opened, even if the
    // name changes meanwhile. A size of 2147483647 passes, one byte more does not.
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
    // The -1 keeps a second Close, such as the destructor's, from closing a number the system may
    // have handed out again. m_path keeps its value.
    m_fd = -1;
}

int64_t CFile::GetLength() const {
    if (m_fd < 0) return -1;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

int CFile::Read(void* buffer, unsigned count) {
    if (m_fd < 0) return -1;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) {
            NoteError(errno);
            return -1;
        }
    }
}

bool CFile::SeekToBegin() {
    if (m_fd < 0) return false;
    if (::lseek(m_fd, 0, SEEK_SET) == 0) return true;
    NoteError(errno);
    return false;
}

int CFile::ReadAt(int64_t offset, void* buffer, unsigned count) {
    if (m_fd < 0 || offset < 0) return -1;
    for (;;) {
        ssize_t n = ::pread(m_fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) {
            NoteError(errno);
            return -1;
        }
    }
}

bool CFile::Duplicate(const CFile& other) {
    if (IsOpen() || !other.IsOpen()) return false;
    const int fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        NoteError(errno);
        return false;
    }
    m_fd = fd;
    m_path = other.m_path;
    return true;
}

void CFile::NoteError(int error) { m_lastError = std::strerror(error); }

}  // namespace platform
