// The SHA-256 of an open file, computed on a thread of its own, so that a
// large file costs the interface thread nothing (2 GiB take seconds).
//
// Principles of operation:
//  - Start takes a second handle on the file the caller has open
//    (CFile::Duplicate) and reads it with ReadAt from byte 0: the caller can
//    go on reading, or close its own handle, without disturbing the digest,
//    and the digest is of the very file the caller opened, even if its name
//    is replaced meanwhile.
//  - onDone runs once on the job's thread when the digest or the error is
//    ready, not after Stop. It must be cheap and thread-safe (post a message).
//  - Stop asks the thread to give up (it looks between reads of 256 KiB) and
//    joins it; the destructor stops. Nothing the job owns outlives it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/file/CFile.h"

namespace platform {

class FileDigestJob {
public:
    static constexpr unsigned kReadBytes = 256 * 1024;

    FileDigestJob();
    ~FileDigestJob();
    FileDigestJob(const FileDigestJob&) = delete;
    FileDigestJob& operator=(const FileDigestJob&) = delete;

    // False (and nothing started) when the file is not open or cannot be
    // duplicated. A job already running is stopped first.
    bool Start(const CFile& file, std::function<void()> onDone);
    void Stop();

    bool Done() const;
    // Once done: the digest as 64 lower-case hex digits, or nullopt and
    // *error says why (read error). nullopt with an empty error: not done.
    std::optional<std::string> Result(std::string* error = nullptr) const;
    // Blocks until done or until realMs have passed; true when done.
    bool WaitFor(int64_t realMs) const;

private:
    void Run();

    CFile m_file;
    std::function<void()> m_onDone;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_doneCv;
    bool m_done = false;
    std::optional<std::string> m_digest;
    std::string m_error;
};

}  // namespace platform
