/*
 * Gives a test the user's side of a console, over a pseudo-terminal or two pipes, and keeps what
 * the console writes. The constructor makes the descriptors; StartReading then runs a thread that
 * appends to m_output under m_mutex and signals m_grew. WaitFor and Output sleep on that signal,
 * while Type writes straight to the console's input. An eventfd ends the thread, and the
 * destructor joins it before closing descriptors. For a child process, fork comes first, then
 * CloseConsoleEnds and StartReading.
 */
#include "UserEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

UserEnd::UserEnd(Kind kind, int columns, int rows) : m_kind(kind) {
    // The reader sleeps in poll without a timeout, so it needs a descriptor of its own that can
    // wake it.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (kind == Kind::kTerminal) {
        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
            throw std::runtime_error("openpty");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        // A pseudo-terminal has one descriptor a side, so the master serves for typing and
        // reading, and the slave is both the console's input and its output.
        m_userIn = master;
        m_readFrom = master;
        m_consoleIn = slave;
        m_consoleOut = slave;
    } else {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        // Index 0 of a pipe is its read end and 1 its write end: the user writes in[1] and the
        // console reads in[0], with out running the other way.
        m_consoleIn = in[0];
        m_userIn = in[1];
        m_consoleOut = out[1];
        m_readFrom = out[0];
    }
}

UserEnd::~UserEnd() {
    uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable and the reader sees the stop whenever it next
    // polls.
    [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
    if (m_reader.joinable()) m_reader.join();
    CloseConsoleEnds();
    for (int fd : {m_userIn, m_readFrom, m_stopFd})
        if (fd >= 0) ::close(fd);
}

// On a terminal both members hold the same descriptor, which must be closed once only. Setting
// them to -1 lets the destructor call this again after a test has.
void UserEnd::CloseConsoleEnds() {
    if (m_consoleIn >= 0) ::close(m_consoleIn);
    if (m_consoleOut >= 0 && m_consoleOut != m_consoleIn) ::close(m_consoleOut);
    m_consoleIn = m_consoleOut = -1;
}

void UserEnd::StartReading(int fd) {
    m_reader = std::thread([this, fd] { Read(fd); });
}

void UserEnd::Read(int fd) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Output is taken before the stop is looked at, and each successful read goes round again,
        // so what has already arrived is collected before the thread ends.
        if (p[0].revents & POLLIN) {
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                m_output.append(buf, static_cast<size_t>(n));
                m_grew.notify_all();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
        }
        if (p[1].revents) return;
        // A hang-up stays reported on each poll, so going round again would spin without sleeping.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The writer is gone; wait only for the stop.
            pollfd s{m_stopFd, POLLIN, 0};
            ::poll(&s, 1, -1);
            return;
        }
    }
}

// One write may take just part of the bytes, so the loop goes on from where it stopped. On an
// error other than an interrupted call the rest is dropped without a word to the caller.
void UserEnd::Type(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(m_userIn, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// Does nothing on a terminal, where this descriptor is also the one the output is read from. After
// the close the -1 keeps a second call from closing a number that may be in use again.
void UserEnd::CloseInput() {
    if (m_kind == Kind::kPipes && m_userIn >= 0) {
        ::close(m_userIn);
        m_userIn = -1;
    }
}

// Asks the kernel how much is queued at the console's end. It returns -1, not 0, once that end is
// closed in this process.
int UserEnd::Unread() const {
    int n = 0;
    if (m_consoleIn < 0 || ::ioctl(m_consoleIn, FIONREAD, &n) != 0) return -1;
    return n;
}

bool UserEnd::WaitFor(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first sleep, so text that came earlier counts too. Pass
    // Size() taken before an action as from to match only what the action caused.
    return m_grew.wait_for(lock, timeout, [&] {
        return m_output.size() >= from && m_output.find(text, from) != std::string::npos;
    });
}

// Returns after 100 ms without growth, and each new piece starts that time again. A console that
// keeps writing therefore holds this call up.
std::string UserEnd::Output() const {
    std::unique_lock lock(m_mutex);
    // What the console wrote last may still be on its way through the kernel.
    for (size_t seen = m_output.size();; seen = m_output.size())
        if (!m_grew.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return m_output.size() != seen; }))
            return m_output;
}

size_t UserEnd::Size() const {
    std::lock_guard lock(m_mutex);
    return m_output.size();
}
