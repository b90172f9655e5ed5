/*
 * Plays the other side of a serial port on a pseudo-terminal. The constructor opens the pair,
 * notes the line's settings, for kHeld waits until a child process has locked the slave, and only
 * then publishes the link; the two talking kinds get a thread that writes to the master until
 * Hush. Tests then read what the port side wrote and compare Settings with SettingsAtStart.
 * Teardown runs the other way round, with the thread stopped before the descriptors it uses are
 * closed.
 */
#include "PortFarEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "PtyEnds.h"

namespace {

PortFarEnd::Line LineOf(const termios& t) {
    PortFarEnd::Line line;
    line.iflag = t.c_iflag;
    line.oflag = t.c_oflag;
    line.cflag = t.c_cflag;
    line.lflag = t.c_lflag;
    std::memcpy(line.cc, t.c_cc, sizeof line.cc);
    line.ispeed = cfgetispeed(&t);
    line.ospeed = cfgetospeed(&t);
    return line;
}

}  // namespace

// Compares the whole cc array, so a change to any control character counts, not just to VMIN, the
// one Describe prints.
bool PortFarEnd::Line::operator==(const Line& o) const {
    return iflag == o.iflag && oflag == o.oflag && cflag == o.cflag && lflag == o.lflag &&
           std::memcmp(cc, o.cc, sizeof cc) == 0 && ispeed == o.ispeed && ospeed == o.ospeed;
}

std::string PortFarEnd::Line::Describe() const {
    char text[160];
    // The flags are printed in octal, the speeds and VMIN in decimal.
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o speed %u/%u VMIN %u",
                  iflag, oflag, cflag, lflag, static_cast<unsigned>(ispeed),
                  static_cast<unsigned>(ospeed), static_cast<unsigned>(cc[VMIN]));
    return text;
}

PortFarEnd::PortFarEnd(Kind kind, int com, const std::string& portDir) : m_kind(kind), m_com(com) {
    PtyEnds ends = PtyEnds::Open();
    m_master = ends.master;
    m_keepSlave = ends.keepSlave;
    m_slavePath = ends.slavePath;
    if (kind == Kind::kChatter || kind == Kind::kGarble) {
        // Raw, so what it says is not echoed back, and at a speed of its own.
        termios t{};
        ::tcgetattr(m_keepSlave, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(m_keepSlave, TCSANOW, &t);
    }
    // A fresh pty otherwise: canonical, echoing, 38400. Far from what the
    // wizard sets, so a setting it failed to put back shows.
    termios now{};
    ::tcgetattr(m_master, &now);
    // Taken after the raw setup above, so for the talking kinds the baseline already includes it.
    m_start = LineOf(now);
    if (kind == Kind::kHeld) {
        m_holder = ::fork();
        if (m_holder == 0) {
            // The child opens the slave anew because a flock belongs to the open file description,
            // and a descriptor inherited from the parent would share one. Without O_CLOEXEC the
            // descriptor, and with it the lock, survives the exec into sleep.
            const int fd = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(126);
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Held once its lock is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const int probe =
                ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            // A lock attempt that fails means the child has it. One that succeeds came too early,
            // and the close below gives the lock back so the child can take it. A slave that
            // cannot be opened counts as not held.
            const bool held = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
            if (probe >= 0) ::close(probe);
            if (held) break;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the holder did not take the port");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Published only now, so whoever finds a kHeld port by its link finds it already locked.
    m_link = portDir + "/com" + std::to_string(com);
    std::filesystem::create_symlink(m_slavePath, m_link);
    if (kind == Kind::kChatter || kind == Kind::kGarble)
        m_chatter = std::thread([this] { Chatter(); });
}

PortFarEnd::~PortFarEnd() {
    // The chatter thread writes to m_master, so it must be joined before that descriptor is
    // closed.
    Hush();
    if (m_holder > 0) {
        ::kill(m_holder, SIGKILL);
        ::waitpid(m_holder, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(m_link, ignored);
    if (m_keepSlave >= 0) ::close(m_keepSlave);
    if (m_master >= 0) ::close(m_master);
}

void PortFarEnd::Hush() {
    // The thread looks at the flag once per round, so the join waits for at most the current write
    // and its 10 ms sleep. The joinable check lets the destructor call this again after a test
    // did.
    m_hush = true;
    if (m_chatter.joinable()) m_chatter.join();
}

void PortFarEnd::Chatter() {
    static const char* const kWords[] = {"lat", "lon",  "fix",  "ok", "sat",  "alt",  "time",
                                         "gps", "data", "link", "up", "down", "node", "beacon"};
    // Seeded from the COM number, so a port says the same on every run: COM 3 starts from 3 * 7919
    // = 23757.
    std::mt19937 random(static_cast<unsigned>(m_com) * 7919u);
    while (!m_hush) {
        std::string line;
        if (m_kind == Kind::kGarble) {
            // Seldom a letter: a character at the wrong speed is a few random bits.
            for (int i = 0; i < 24; ++i) {
                // Picks one of four groups with equal chance: NUL, 0x80 to 0xff, 0x01 to 0x1f, or
                // 0xf0 to 0xff. None of them holds a printable ASCII character.
                const unsigned b = random() % 4;
                line += static_cast<char>(b == 0   ? 0
                                          : b == 1 ? 0x80 + random() % 0x80
                                          : b == 2 ? 0x01 + random() % 0x1f
                                                   : 0xf0 + random() % 0x10);
            }
            [[maybe_unused]] const ssize_t n = ::write(m_master, line.data(), line.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Gives 3 to 8 words, each followed by a number from 0 to 999, as in "lat 417 ok 5 "
        // before the line end.
        const int words = 3 + static_cast<int>(random() % 6);
        for (int i = 0; i < words; ++i) {
            line += kWords[random() % (sizeof kWords / sizeof kWords[0])];
            line += " " + std::to_string(random() % 1000) + " ";
        }
        line += "\r\n";
        // A full line buffer (nobody reads) drops the line: it is chatter.
        [[maybe_unused]] const ssize_t n = ::write(m_master, line.data(), line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string PortFarEnd::Received() {
    char buffer[4096];
    for (;;) {
        // The master is non-blocking, so an empty line ends the loop with an error instead of
        // waiting. New bytes join those of earlier calls, and the result is the whole history.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) break;
        m_received.append(buffer, static_cast<size_t>(n));
    }
    return m_received;
}

PortFarEnd::Line PortFarEnd::Settings() const {
    termios now{};
    ::tcgetattr(m_master, &now);
    return LineOf(now);
}
