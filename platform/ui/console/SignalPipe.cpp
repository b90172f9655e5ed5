/*
 * Catches four signals in OnSignal(), which records them as bits in g_pending and writes a byte to
 * a pipe so that a poll on Fd() wakes up; Take() later empties both. The handler gets no object,
 * so its state sits in file-level variables that Install() fills before it hooks the signals. A
 * Take() that finds kCancel also resets the count by which Stuck() judges that nobody is
 * listening.
 */
#include "platform/ui/console/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace ui::console {

namespace {

constexpr int kEmergencyCount = 5;
constexpr int64_t kEmergencyAfterMs = 3000;  // a pause of the wizard lasts a second at most

std::atomic<uint32_t> g_pending{0};
std::atomic<int> g_untakenCancels{0};
std::atomic<int64_t> g_firstUntakenMs{0};
std::atomic<int> g_writeFd{-1};
int g_terminalFd = -1;
termios g_terminal{};
bool g_haveTerminal = false;

struct sigaction g_old[4];
constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Ctrl-C after Ctrl-C, none of them taken, for longer than any pause lasts.
bool Stuck() {
    const int64_t now = NowMs();
    // The clock starts at the first Ctrl-C not yet taken. Presses at 0, 1, 2, 3 and 4 seconds end
    // the process at the fifth; five within two seconds do not, but a sixth just after three
    // seconds does.
    if (g_untakenCancels.fetch_add(1) == 0) g_firstUntakenMs.store(now);
    return g_untakenCancels.load() >= kEmergencyCount &&
           now - g_firstUntakenMs.load() >= kEmergencyAfterMs;
}

void OnSignal(int sig) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    uint32_t bit = sig == SIGINT     ? SignalPipe::kCancel
                   : sig == SIGWINCH ? SignalPipe::kResize
                                     : SignalPipe::kGone;
    g_pending.fetch_or(bit);
    if (sig == SIGINT && Stuck()) {
        if (g_haveTerminal) ::tcsetattr(g_terminalFd, TCSANOW, &g_terminal);
        static const char kMsg[] = "\nvelkor-flash: not responding to Cancel; stopped.\n";
        [[maybe_unused]] ssize_t n = ::write(2, kMsg, sizeof kMsg - 1);
        ::_exit(1);
    }
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const char one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, 1);
    }
    errno = saved;
}

}  // namespace

SignalPipe::~SignalPipe() { Uninstall(); }

bool SignalPipe::Install(int terminalFd) {
    if (m_installed) return true;
    int fds[2];
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and Take() can read until
    // nothing is left.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_read = fds[0];
    m_write = fds[1];
    g_writeFd.store(m_write);
    g_pending.store(0);
    g_untakenCancels.store(0);
    g_terminalFd = terminalFd;
    g_haveTerminal = terminalFd >= 0 && ::tcgetattr(terminalFd, &g_terminal) == 0;

    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &sa, &g_old[i]);
    ::signal(SIGPIPE, SIG_IGN);
    m_installed = true;
    return true;
}

void SignalPipe::Uninstall() {
    if (m_installed) {
        // The old handlers go back first, so that no later signal writes to a descriptor closed
        // below.
        for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &g_old[i], nullptr);
        g_writeFd.store(-1);
        m_installed = false;
    }
    for (int* fd : {&m_read, &m_write}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

uint32_t SignalPipe::Take() {
    char buf[64];
    // Drain before taking the bits: a signal landing in between costs one empty wake-up, whereas
    // the other order could swallow the byte of a bit still pending and leave the poll asleep.
    while (m_read >= 0 && ::read(m_read, buf, sizeof buf) > 0) {
    }
    const uint32_t bits = g_pending.exchange(0);
    if (bits & kCancel) g_untakenCancels.store(0);
    return bits;
}

}  // namespace ui::console
