// CFile on Windows. The name (UTF-8) is opened with CreateFileW, sharing
// read, write and delete, so that the file may be renamed or replaced while
// it is open as on POSIX; the handle is wrapped in a C runtime descriptor.
// Only a regular file is read: names of devices ("CON", "COM1") and pipes
// are refused before anything reaches them.
#include <climits>

#include "platform/file/CFile.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

namespace platform {

namespace {

using win::SystemText;

// Strict, unlike the shared one: a name that is no UTF-8 opens nothing,
// rather than some file whose name has U+FFFD in it.
std::wstring Wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), n);
    return wide;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int Wrap(HANDLE h) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) ::CloseHandle(h);
    return fd;
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& name, unsigned /*flags*/) {
    if (IsOpen() || name.empty()) return false;
    const std::wstring wide = Wide(name);
    if (wide.empty()) return false;
    // Asked by name first: opening a device name would reach the device.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) ||
        size.QuadPart > INT32_MAX) {
        ::CloseHandle(h);
        return false;
    }
    const int fd = Wrap(h);
    if (fd < 0) return false;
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
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(m_fd), &size)) return -1;
    return size.QuadPart;
}

int CFile::Read(void* buffer, unsigned count) {
    if (m_fd < 0) return -1;
    DWORD got = 0;
    if (!::ReadFile(HandleOf(m_fd), buffer, count, &got, nullptr)) {
        NoteError(static_cast<int>(::GetLastError()));
        return -1;
    }
    return static_cast<int>(got);
}

bool CFile::SeekToBegin() {
    if (m_fd < 0) return false;
    LARGE_INTEGER zero{};
    if (::SetFilePointerEx(HandleOf(m_fd), zero, nullptr, FILE_BEGIN)) return true;
    NoteError(static_cast<int>(::GetLastError()));
    return false;
}

// A read at an offset moves the handle's position on Windows; it is put
// back, so Read on this object goes on where it was.
int CFile::ReadAt(int64_t offset, void* buffer, unsigned count) {
    if (m_fd < 0 || offset < 0) return -1;
    const HANDLE h = HandleOf(m_fd);
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
        NoteError(static_cast<int>(::GetLastError()));
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    const bool ok = ::ReadFile(h, buffer, count, &got, &at) != 0;
    const DWORD error = ok ? 0 : ::GetLastError();
    ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (ok || error == ERROR_HANDLE_EOF) return ok ? static_cast<int>(got) : 0;
    NoteError(static_cast<int>(error));
    return -1;
}

// A handle of its own on the same file (ReOpenFile), so its reads at an
// offset never move the position of `other`.
bool CFile::Duplicate(const CFile& other) {
    if (IsOpen() || !other.IsOpen()) return false;
    HANDLE h = ::ReOpenFile(HandleOf(other.m_fd), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (h == INVALID_HANDLE_VALUE &&
        !::DuplicateHandle(::GetCurrentProcess(), HandleOf(other.m_fd), ::GetCurrentProcess(), &h,
                           0, FALSE, DUPLICATE_SAME_ACCESS)) {
        NoteError(static_cast<int>(::GetLastError()));
        return false;
    }
    const int fd = Wrap(h);
    if (fd < 0) {
        NoteError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    m_fd = fd;
    m_path = other.m_path;
    return true;
}

// On Windows the number is the system's error code, not errno.
void CFile::NoteError(int error) { m_lastError = SystemText(static_cast<DWORD>(error)); }

}  // namespace platform
