/*
 * Drives a serial line through a nonblocking descriptor, with poll doing the waiting. All reading
 * goes through ReadSome, which appends each chunk to m_received for searching and also keeps it
 * separately in m_bursts. The public waiting calls loop over it with a fixed deadline until their
 * condition holds or time runs out. Open must succeed before settings or data can pass.
 */
#include "TestLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

speed_t SpeedCode(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B0;
    }
}

}  // namespace

TestLine::~TestLine() { Close(); }

bool TestLine::Open(const std::string& path, int baud) {
    Close();
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        return false;
    }
    // Only the hang-up mark is reset. Text and bursts from an earlier opening stay, so after
    // reopening ReadUntil needs `from` to look past them.
    m_hungUp = false;
    if (!SetSpeed(baud)) {
        return false;
    }
    // Whatever the device said while nobody listened is stale.
    ::tcflush(m_fd, TCIFLUSH);
    return true;
}

void TestLine::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TestLine::SetSpeed(int baud) {
    termios settings{};
    if (::tcgetattr(m_fd, &settings) != 0) {
        return false;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, SpeedCode(baud));
    ::cfsetospeed(&settings, SpeedCode(baud));
    return ::tcsetattr(m_fd, TCSANOW, &settings) == 0;
}

bool TestLine::GetSettings(termios* settings) const { return ::tcgetattr(m_fd, settings) == 0; }

bool TestLine::Write(const std::string& bytes) {
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < bytes.size()) {
        // A write may take only part of the data, so `done` marks where the next attempt goes on.
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The deadline is looked at only when a write made no progress. The poll below lasts at
        // most 100 ms, so a full line is retried and the time checked regularly.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd fd{m_fd, POLLOUT, 0};
        ::poll(&fd, 1, 100);
    }
    return true;
}

bool TestLine::ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || m_fd < 0) {
        return false;
    }
    if (m_hungUp) {
        // Nothing more will come; a hung-up tty polls ready forever.
        ::usleep(static_cast<useconds_t>(std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count(),
            10'000)));
        return true;
    }
    // The cast drops fractions of a millisecond. Adding 1 keeps the last wait from becoming a zero
    // timeout that spins until the deadline.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    pollfd fd{m_fd, POLLIN, 0};
    if (::poll(&fd, 1, ms) <= 0) {
        // True means only that the deadline had not passed on entry, not that data came. The
        // callers test their own condition and call again.
        return true;
    }
    char buffer[8192];
    ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n > 0) {
        m_bursts.emplace_back(buffer, static_cast<size_t>(n));
        m_received.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // Linux reports a closed pseudo-terminal master as EIO on the slave, so both end of file
        // and a hard error count as a hang-up.
        m_hungUp = true;
    }
    return true;
}

bool TestLine::ReadUntil(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search covers the joined text again after each read, so an answer split over two reads
    // is still found.
    while (m_received.find(text, std::min(from, m_received.size())) == std::string::npos) {
        if (!ReadSome(deadline)) {
            return false;
        }
    }
    return true;
}

void TestLine::ReadFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (ReadSome(deadline)) {
    }
}

bool TestLine::WaitHangUp(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_hungUp) {
        if (!ReadSome(deadline)) {
            return false;
        }
    }
    return true;
}

bool TestLine::InOneBurst(const std::string& text) const {
    // Each burst is searched alone, so text that arrived in two reads does not match here even
    // though ReadUntil finds it.
    return std::any_of(m_bursts.begin(), m_bursts.end(), [&](const std::string& burst) {
        return burst.find(text) != std::string::npos;
    });
}
