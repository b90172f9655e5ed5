#include "platform/file/FileDigestJob.h"

#include <chrono>
#include <vector>

#include "platform/file/Sha256.h"

namespace platform {

FileDigestJob::FileDigestJob() {
    // The hash library tidies itself away at exit, in the reverse order of
    // its start. Started here, before the owner of this job is complete, it
    // is gone only after the owner's destructor has stopped the thread: a
    // job still running at exit never hashes with a library that has ended.
    Sha256 start;
}

FileDigestJob::~FileDigestJob() { Stop(); }

bool FileDigestJob::Start(const CFile& file, std::function<void()> onDone) {
    Stop();
    m_file.Close();
    if (!m_file.Duplicate(file)) return false;
    {
        std::lock_guard lock(m_mutex);
        m_done = false;
        m_digest.reset();
        m_error.clear();
    }
    m_onDone = std::move(onDone);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void FileDigestJob::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_file.Close();
}

void FileDigestJob::Run() {
    Sha256 hash;
    std::vector<unsigned char> buffer(kReadBytes);
    int64_t offset = 0;
    std::optional<std::string> digest;
    std::string error;
    for (;;) {
        if (m_stop) return;
        const int n = m_file.ReadAt(offset, buffer.data(), kReadBytes);
        if (n < 0) {
            error = "read error: " + m_file.LastErrorText();
            break;
        }
        if (n == 0) {
            digest = hash.FinalHex();
            break;
        }
        hash.Update(buffer.data(), static_cast<size_t>(n));
        offset += n;
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_digest = std::move(digest);
        m_error = std::move(error);
    }
    m_doneCv.notify_all();
    if (!m_stop && m_onDone) m_onDone();
}

bool FileDigestJob::Done() const {
    std::lock_guard lock(m_mutex);
    return m_done;
}

std::optional<std::string> FileDigestJob::Result(std::string* error) const {
    std::lock_guard lock(m_mutex);
    if (error) *error = m_error;
    return m_digest;
}

bool FileDigestJob::WaitFor(int64_t realMs) const {
    std::unique_lock lock(m_mutex);
    return m_doneCv.wait_for(lock, std::chrono::milliseconds(realMs < 0 ? 0 : realMs),
                             [this] { return m_done; });
}

}  // namespace platform
