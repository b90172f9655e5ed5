// OutputFile on Windows: CreateFileW with CREATE_NEW for a new file, and
// OPEN_EXISTING for a device (NUL) or a named pipe; MoveFileExW replaces in
// one step. Writes to a pipe are plain writes: a pipe whose reader left
// fails with ERROR_NO_DATA, and there is no signal to hold back.
#include <cstdlib>

#include "platform/file/OutputFile.h"
#include "platform/win/WinText.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace platform {

namespace {

using win::SystemText;
using win::Wide;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::IsOpen() const { return m_handle != -1; }

bool OutputFile::Fail(Failure failure, int error) {
    return Fail(failure, SystemText(static_cast<DWORD>(error)));
}

bool OutputFile::Fail(Failure failure, const std::string& text) {
    m_failure = failure;
    m_error = text;
    return false;
}

bool OutputFile::Create(const std::string& name) {
    Close();
    m_failure = Failure::kNone;
    m_error.clear();
    const HANDLE h = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return Fail(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Failure::kExists
                                                                                : Failure::kOther,
                    static_cast<int>(error));
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    m_waits = false;
    m_name = name;
    return true;
}

bool OutputFile::OpenExisting(const std::string& name) {
    Close();
    m_failure = Failure::kNone;
    m_error.clear();
    const HANDLE h =
        ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_BUSY || error == ERROR_PIPE_NOT_CONNECTED)
            return Fail(Failure::kNoReader, "nobody is reading it");
        return Fail(Failure::kOther, static_cast<int>(error));
    }
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    m_waits = true;
    m_name = name;
    return true;
}

void OutputFile::Close() {
    if (m_handle != -1) ::CloseHandle(AsHandle(m_handle));
    m_handle = -1;
}

bool OutputFile::Write(const void* data, size_t count) {
    if (m_handle == -1) return Fail(Failure::kOther, "the file is not open");
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD wrote = 0;
        if (!::WriteFile(AsHandle(m_handle), bytes, want, &wrote, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE)
                return Fail(Failure::kReaderGone, "its reader went away");
            return Fail(Failure::kOther, static_cast<int>(error));
        }
        if (wrote == 0) return Fail(Failure::kStalled, "it took nothing");
        bytes += wrote;
        count -= wrote;
    }
    return true;
}

bool OutputFile::Truncate() {
    if (m_handle == -1) return Fail(Failure::kOther, "the file is not open");
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(AsHandle(m_handle), zero, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(AsHandle(m_handle)))
        return Fail(Failure::kOther, static_cast<int>(::GetLastError()));
    return true;
}

bool OutputFile::Sync() {
    if (m_handle == -1) return Fail(Failure::kOther, "the file is not open");
    if (m_waits) return true;
    if (!::FlushFileBuffers(AsHandle(m_handle)))
        return Fail(Failure::kOther, static_cast<int>(::GetLastError()));
    return true;
}

bool OutputFile::Rename(const std::string& from, const std::string& to, std::string* error) {
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error) *error = SystemText(::GetLastError());
    return false;
}

bool OutputFile::Remove(const std::string& name) { return ::DeleteFileW(Wide(name).c_str()) != 0; }

std::string OutputFile::SpareFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
    if (n == 0 || n > MAX_PATH) return ".";
    std::wstring folder(path, n);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return win::Narrow(folder);
}

}  // namespace platform
