// A file written to, for the session log: one made new (Create), or an
// existing FIFO or device written to as it is (OpenExisting). One object,
// only its open state changes; closing a closed one does nothing.
//
// Principles of operation:
//  - Nothing here waits long. A FIFO is opened without waiting for a
//    reader: with none, the open fails at once (kNoReader). Writes to a FIFO
//    or device do not block either; one the reader does not take waits for
//    it, but gives up after kStallMs in which not a byte went.
//  - A reader that went away is a failed write (kReaderGone), never the
//    death of the process by SIGPIPE: the signal is held back for the write
//    and a pending one taken, without touching how the rest of the process
//    handles it.
//  - Create never replaces anything (O_EXCL): whatever stands at that name
//    is left alone, and the caller picks another name (kExists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class OutputFile {
public:
    // How long a write waits for a FIFO or device that takes nothing.
    static constexpr int64_t kStallMs = 10000;

    enum class Failure { kNone, kExists, kNoReader, kReaderGone, kStalled, kOther };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A new regular file; false when anything stands at that name.
    bool Create(const std::string& name);
    // What `name` is, opened for writing as it is: appended to when it is a
    // regular file (/dev/stdout sent to one), never truncated or replaced.
    bool OpenExisting(const std::string& name);
    void Close();
    bool IsOpen() const;

    // All of it, or false with the reason.
    bool Write(const void* data, size_t count);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // How long a write waits for a reader that takes nothing (kStallMs
    // unless set).
    void SetStallLimitMs(int64_t ms) { m_stallMs = ms; }

    // A created file: back to empty, writing from its start again.
    bool Truncate();
    // What was written is on the disk (regular files; a no-op for others).
    bool Sync();

    Failure LastFailure() const { return m_failure; }
    const std::string& LastErrorText() const { return m_error; }
    const std::string& Name() const { return m_name; }

    // Moves `from` over `to` in one step: a reader of `to` sees the old
    // file or the new one. False with the system's words.
    static bool Rename(const std::string& from, const std::string& to, std::string* error);
    static bool Remove(const std::string& name);
    // A folder a file can be kept in when its own has gone: the system's
    // folder for temporary files.
    static std::string SpareFolder();

private:
    bool Fail(Failure failure, int error);
    bool Fail(Failure failure, const std::string& text);

    intptr_t m_handle = -1;
    bool m_waits = false;  // a FIFO or device: writes wait with a limit
    int64_t m_stallMs = kStallMs;
    std::string m_name;
    Failure m_failure = Failure::kNone;
    std::string m_error;
};

}  // namespace platform
