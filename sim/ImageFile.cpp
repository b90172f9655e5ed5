/*
 * Works on one file descriptor, where -1 means no file is in use and lets Close, Empty and Append
 * do nothing without an error. Open sets it, and Close or a failed write puts it back to -1.
 */
#include "sim/ImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::sim {

bool ImageFile::Open(const std::string& path, int* error) {
    if (path.empty()) {
        return true;
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = errno;
        return false;
    }
    return true;
}

void ImageFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ImageFile::Empty(int* error) {
    // Truncating does not move the file offset: without the seek, the next write would leave a
    // hole of zeros before it.
    if (m_fd >= 0 && (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0)) {
        *error = errno;
        return false;
    }
    return true;
}

bool ImageFile::Append(const uint8_t* data, size_t n, int* error) {
    size_t done = 0;
    while (m_fd >= 0 && done < n) {
        ssize_t w = ::write(m_fd, data + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            *error = errno;
            // The errno is already stored, as close() may change it.
            Close();
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace velkor::sim
