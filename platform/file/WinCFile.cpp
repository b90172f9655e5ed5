// CFile on Windows: the C runtime's descriptors over a wide-character open,
// so that names outside the ANSI code page (given to us in UTF-8) open too.
// Devices and pipes are refused as on POSIX: only a regular file is read.
#include <climits>

#include "platform/file/CFile.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
// clang-format on

namespace platform {

namespace {

std::wstring Wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), n);
    return wide;
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& name, unsigned /*flags*/) {
    if (IsOpen() || name.empty()) return false;
    const std::wstring wide = Wide(name);
    if (wide.empty()) return false;
    // Asked first by name: opening a console or a port name ("CON", "COM1")
    // as a file would reach the device.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return false;
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG) || st.st_size > INT32_MAX) {
        ::_close(fd);
        return false;
    }
    m_fd = fd;
    m_path = name;
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) ::_close(m_fd);
    m_fd = -1;
}

int64_t CFile::GetLength() const {
    if (m_fd < 0) return -1;
    struct _stat64 st {};
    if (::_fstat64(m_fd, &st) != 0) return -1;
    return st.st_size;
}

int CFile::Read(void* buffer, unsigned count) {
    if (m_fd < 0) return -1;
    const int n = ::_read(m_fd, buffer, count);
    return n >= 0 ? n : -1;
}

}  // namespace platform
