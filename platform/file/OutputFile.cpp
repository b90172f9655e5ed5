#include "platform/file/OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SIGPIPE held back on this thread for as long as the object lives; one
// that came meanwhile is taken before it is let go again, so it never
// reaches the process's handler (or its default, death).
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // One already pending belongs to someone else: leave it be.
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
        m_held = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }
    ~PipeSignalHeld() {
        if (!m_held) return;
        if (!m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_held = false;
};

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::IsOpen() const { return m_handle >= 0; }

bool OutputFile::Fail(Failure failure, int error) {
    return Fail(failure, std::string(std::strerror(error)));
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
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Fail(errno == EEXIST ? Failure::kExists : Failure::kOther, errno);
    m_handle = fd;
    m_waits = false;
    m_name = name;
    return true;
}

bool OutputFile::OpenExisting(const std::string& name) {
    Close();
    m_failure = Failure::kNone;
    m_error.clear();
    // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead
    // of waiting for one.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO) return Fail(Failure::kNoReader, "nobody is reading it");
        return Fail(Failure::kOther, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Where standard output was sent to a file: added to it.
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, (fl & ~O_NONBLOCK) | O_APPEND);
        m_waits = false;
    } else {
        m_waits = true;
    }
    m_handle = fd;
    m_name = name;
    return true;
}

void OutputFile::Close() {
    if (m_handle >= 0) ::close(Fd(m_handle));
    m_handle = -1;
}

bool OutputFile::Write(const void* data, size_t count) {
    if (m_handle < 0) return Fail(Failure::kOther, "the file is not open");
    const auto* bytes = static_cast<const char*>(data);
    PipeSignalHeld held;
    int64_t lastProgress = NowMs();
    while (count > 0) {
        const ssize_t n = ::write(Fd(m_handle), bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            lastProgress = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) return Fail(Failure::kReaderGone, "its reader went away");
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(Failure::kOther, errno);
        // Full: wait for room, but not for ever.
        const int64_t left = lastProgress + m_stallMs - NowMs();
        if (left <= 0)
            return Fail(Failure::kStalled,
                        "its reader took nothing for " +
                            (m_stallMs % 1000 ? std::to_string(m_stallMs) + " ms"
                                              : std::to_string(m_stallMs / 1000) + " s"));
        pollfd p{Fd(m_handle), POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return Fail(Failure::kOther, errno);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
            return Fail(Failure::kReaderGone, "its reader went away");
    }
    return true;
}

bool OutputFile::Truncate() {
    if (m_handle < 0) return Fail(Failure::kOther, "the file is not open");
    if (::ftruncate(Fd(m_handle), 0) != 0 || ::lseek(Fd(m_handle), 0, SEEK_SET) != 0)
        return Fail(Failure::kOther, errno);
    return true;
}

bool OutputFile::Sync() {
    if (m_handle < 0) return Fail(Failure::kOther, "the file is not open");
    if (m_waits) return true;
    if (::fsync(Fd(m_handle)) != 0 && errno != EINVAL && errno != EROFS)
        return Fail(Failure::kOther, errno);
    return true;
}

bool OutputFile::Rename(const std::string& from, const std::string& to, std::string* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (error) *error = std::strerror(errno);
    return false;
}

bool OutputFile::Remove(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string OutputFile::SpareFolder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir) return dir;
    return "/tmp";
}

}  // namespace platform
