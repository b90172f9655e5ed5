// velkor-tnc-sim: a simulated VELKOR on a pseudo-terminal, for the demo and
// for trying the wizard without a device.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/CommandLine.h"
#include "sim/Device.h"

namespace {

using velkor::sim::Device;

// Device text is whatever the fault modes make it: show it escaped, so noise
// cannot drive the terminal the simulator runs in.
std::string Printable(const std::string& text) {
    // The unsigned loop variable keeps bytes from 0x80 up positive, so 0xff prints as \xff. A
    // backslash is doubled, so a device that really sends the four characters \x1b can be told
    // from one that sends the escape byte.
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The names are at most eight characters, which fits the %-8s column in main. There is no default
// case, so a compiler that checks enum switches can point out a kind added later.
const char* KindName(Device::EventKind kind) {
    switch (kind) {
        case Device::EventKind::kStarted:
            return "started";
        case Device::EventKind::kPowerOn:
            return "power";
        case Device::EventKind::kSent:
            return "sent";
        case Device::EventKind::kReceived:
            return "received";
        case Device::EventKind::kIgnored:
            return "ignored";
        case Device::EventKind::kRefused:
            return "refused";
        case Device::EventKind::kPiece:
            return "piece";
        case Device::EventKind::kImageEnd:
            return "end";
        case Device::EventKind::kHangUp:
            return "hang-up";
        case Device::EventKind::kError:
            return "error";
    }
    return "?";
}

// --help, --version and usage errors are answered here, with the status to
// end with; nullopt: the device is to run.
std::optional<int> AnswerWithoutRunning(velkor::sim::CommandLine& line, int argc, char** argv) {
    switch (line.Parse(std::vector<std::string>(argv + 1, argv + argc))) {
        case velkor::sim::CommandLine::Result::kHelp:
            std::fputs(velkor::sim::CommandLine::Usage().c_str(), stdout);
            return 0;
        case velkor::sim::CommandLine::Result::kVersion:
            std::puts("velkor-tnc-sim " VF_VERSION);
            return 0;
        case velkor::sim::CommandLine::Result::kError:
            std::fprintf(stderr, "velkor-tnc-sim: %s\nTry 'velkor-tnc-sim --help'.\n",
                         line.Error().c_str());
            return 2;
        case velkor::sim::CommandLine::Result::kRun:
            break;
    }
    return std::nullopt;
}

// The signals that end the simulator or switch the device on, blocked and
// read from a signalfd; -1 when there is none. Called before the device's
// thread exists, so that it inherits the mask and the signals arrive only
// through the signalfd.
int TakeSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

// One line per event on standard output, timed from the start; what the
// device receives only with --verbose.
std::function<void(const Device::Event&)> EventPrinter(bool verbose) {
    const auto start = std::chrono::steady_clock::now();
    return [verbose, start](const Device::Event& event) {
        if (event.kind == Device::EventKind::kStarted ||
            (!verbose && event.kind == Device::EventKind::kReceived)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(event.at - start).count();
        std::string what = event.label.empty() ? std::string() : event.label + ": ";
        std::printf("[%9.3f] %-8s %s%s\n", seconds, KindName(event.kind), what.c_str(),
                    Printable(event.text).c_str());
    };
}

// Where the device is, and how it gets switched on.
void SayWhereAndHow(const Device& device, const Device::Options& options, bool interactive) {
    std::printf("velkor-tnc-sim: COM%d is %s (link %s), %d bit/s\n", device.ComNumber(),
                device.SlavePath().c_str(), device.LinkPath().c_str(), options.baud);
    if (options.powerOnAfterMs >= 0) {
        std::printf("velkor-tnc-sim: the device switches on by itself after %d ms\n",
                    options.powerOnAfterMs);
    }
    if (interactive) {
        std::printf("velkor-tnc-sim: press Enter to switch the device on (Ctrl-C ends)\n");
    }
}

// A signal has come: SIGUSR1 switches the device on, SIGPIPE is nothing,
// any other ends the run (true).
bool SignalEndsRun(int signalFd, Device& device) {
    signalfd_siginfo info{};
    if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return false;
    }
    if (info.ssi_signo == SIGUSR1) {
        device.PowerOn();
        return false;
    }
    return info.ssi_signo != SIGPIPE;
}

// Standard input is readable: every Enter switches the device on. False
// once it is at its end (no terminal, or it went): signals still work.
bool ReadEnters(Device& device) {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
            device.PowerOn();
        }
    }
    return true;
}

// Until a signal ends it, the device runs and is switched on by Enter or
// SIGUSR1.
void RunUntilSignalled(Device& device, int signalFd) {
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, stdinOpen ? 2 : 1, -1) < 0) {
            continue;  // EINTR: nothing is handled outside the signalfd
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (SignalEndsRun(signalFd, device)) {
                return;
            }
            continue;
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            stdinOpen = ReadEnters(device);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    velkor::sim::CommandLine line;
    if (const std::optional<int> status = AnswerWithoutRunning(line, argc, argv)) {
        return *status;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const int signalFd = TakeSignals();
    if (signalFd < 0) {
        std::perror("velkor-tnc-sim: signalfd");
        return 1;
    }

    Device::Options options = line.GetOptions();
    options.onEvent = EventPrinter(line.Verbose());
    Device device(options);
    if (!device.Start()) {
        std::fprintf(stderr, "velkor-tnc-sim: %s\n", device.LastError().c_str());
        return 1;
    }
    SayWhereAndHow(device, options, isatty(STDIN_FILENO) != 0);

    RunUntilSignalled(device, signalFd);
    device.Stop();
    std::printf("velkor-tnc-sim: stopped, COM%d removed\n", device.ComNumber());
    close(signalFd);
    return 0;
}
