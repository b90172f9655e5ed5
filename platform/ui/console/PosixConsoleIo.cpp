/*
 * Builds the console's waiting, reading and writing on poll, read and write, and reduces their
 * errors to a few return values. A Waker is an eventfd that lets Set end a Wait. RestoreTerminal
 * does nothing until SaveTerminal has succeeded, as the two share the saved descriptor and
 * settings.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/ui/console/ConsoleIo.h"

namespace ui::console {

namespace {

int g_savedFd = -1;
termios g_saved{};

}  // namespace

// Non-blocking, so neither Set nor the read in Wait can hang on it.
ConsoleIo::Waker::Waker() : m_native(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConsoleIo::Waker::~Waker() {
    if (m_native >= 0) ::close(static_cast<int>(m_native));
}

void ConsoleIo::Waker::Set() {
    uint64_t one = 1;
    // Writes add up in the eventfd's counter, so several Sets before a Wait make one wake-up. The
    // result can be ignored: a full counter is already readable.
    [[maybe_unused]] ssize_t n = ::write(static_cast<int>(m_native), &one, sizeof one);
}

bool ConsoleIo::IsTerminal(int fd) { return ::isatty(fd) == 1; }

int ConsoleIo::Columns(int fd) {
    winsize ws{};
    // A width of 0 means unknown, which PageView takes as no wrapping.
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 0;
}

int ConsoleIo::Wait(Waker& waker, int inFd, int signalFd, int64_t timeoutMs) {
    pollfd fds[3];
    nfds_t n = 0;
    const int wake = static_cast<int>(waker.Native());
    fds[n++] = pollfd{wake, POLLIN, 0};
    // The 0 is only a filler, since slot 0 is the waker's; each use of the index repeats the test
    // on inFd.
    const nfds_t in = inFd >= 0 ? n++ : 0;
    if (inFd >= 0) fds[in] = pollfd{inFd, POLLIN, 0};
    const nfds_t sig = signalFd >= 0 ? n++ : 0;
    if (signalFd >= 0) fds[sig] = pollfd{signalFd, POLLIN, 0};
    const int timeout = timeoutMs < 0         ? -1
                        : timeoutMs > INT_MAX ? INT_MAX
                                              : static_cast<int>(timeoutMs);
    const int r = ::poll(fds, n, timeout);
    // -1 means interrupted, -2 failed; 0 below means the time ran out.
    if (r < 0) return errno == EINTR ? -1 : -2;
    if (r == 0) return 0;
    int ready = 0;
    if (fds[0].revents) {
        uint64_t v;
        // One read sets the counter back to zero; without it the next poll would return at once.
        [[maybe_unused]] ssize_t got = ::read(wake, &v, sizeof v);
        ready |= kWoken;
    }
    // Any event counts, a hang-up included, so that the reader gets to see the end of input.
    if (inFd >= 0 && fds[in].revents) ready |= kInput;
    if (signalFd >= 0 && fds[sig].revents) ready |= kSignal;
    return ready;
}

ConsoleIo::InputState ConsoleIo::PollInput(int fd) {
    InputState s;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r < 0) {
        s.interrupted = errno == EINTR;
        return s;
    }
    s.ready = r > 0;
    s.hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return s;
}

long ConsoleIo::Read(int fd, void* buffer, size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    // -1 means try later, -2 failed; 0 stays the end of input.
    return errno == EINTR || errno == EAGAIN ? -1 : -2;
}

long ConsoleIo::Write(int fd, const void* data, size_t size) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) return static_cast<long>(n);
    // 0 asks for another try at once, while -1 means the descriptor is full and WaitWritable can
    // help.
    if (n < 0 && errno == EINTR) return 0;
    if (n < 0 && errno == EAGAIN) return -1;
    return -2;
}

void ConsoleIo::WaitWritable(int fd, int timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
}

bool ConsoleIo::SaveTerminal(int fd) {
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &g_saved) != 0) return false;
    // Set only once the settings have been read, so the zeroed g_saved is never applied.
    g_savedFd = fd;
    return true;
}

void ConsoleIo::RestoreTerminal() {
    if (g_savedFd >= 0) ::tcsetattr(g_savedFd, TCSANOW, &g_saved);
}

}  // namespace ui::console
