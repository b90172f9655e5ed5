// The wizard in its Qt window (offscreen) waits on the flash page while the
// device on the other end of the pty floods it as fast as the pty takes
// bytes: lower-case text lines, no answer in them. A child process writes
// the flood, so that its buffers are not counted in the window's memory.
//
//   QT_QPA_PLATFORM=offscreen [VF_FLOOD_SECONDS=60] qt_window_flood_bench
//
// Prints the device bytes per second the page took and put in the output box
// and the session record, the box's size at the end (it keeps a bounded
// tail), and the process's resident memory: idle on the flash page, at its
// highest during the flood, and that peak above idle.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/ui/Control.h"
#include "res/Resources.h"
#include "sim/PortLink.h"
#include "sim/PseudoTerminal.h"
#include "state/Globals.h"
#include "tests/support/qt/GuiWizardTest.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_seconds = 60;

// VmRSS or VmHWM of this process, in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

std::string FloodBlock() {
    std::string block;
    for (int i = 0; block.size() < 65536; ++i) {
        char line[96];
        const int n = std::snprintf(
            line, sizeof line, "flood %07d the quick brown fox jumps over the lazy dog\r\n", i);
        block.append(line, static_cast<size_t>(n));
    }
    return block;
}

class QtWindowFlood : public guiwizard::GuiWizardTest {};

TEST_F(QtWindowFlood, Figures) {
    // The wizard's waits at their real length: the switch-on wait (180 s)
    // outlasts the flood.
    UseClockFactor(1);
    int master = -1, slave = -1;
    std::string slavePath, error;
    ASSERT_TRUE(velkor::sim::PseudoTerminal::Open(&master, &slave, &slavePath, &error)) << error;
    velkor::sim::PortLink link;
    ASSERT_TRUE(link.Publish(PortDir(), 1, slavePath, true, &error)) << error;
    const std::string file = WriteFile("firmware.bin", std::string(2048, 'x'));
    const std::string block = FloodBlock();

    pid_t child = -1;
    long idleKb = 0, peakKb = 0;
    uint64_t bytes0 = 0, bytes1 = 0;
    Clock::time_point t0, t1, lastSample;
    size_t boxChars = 0;
    KeyboardToFlashPage(file);
    Then(
        "the switch-on request",
        [this] { return OnPage(kFlash) && FlashStatus() == "Please turn on your VELKOR now"; },
        [&] {
            idleKb = StatusKb("VmRSS");
            bytes0 = g_run->session.DeviceBytes();
            child = ::fork();
            if (child == 0) {
                // Only write() and the clock here: the parent has threads.
                ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) & ~O_NONBLOCK);
                const auto end = Clock::now() + std::chrono::duration<double>(g_seconds);
                while (Clock::now() < end)
                    if (::write(master, block.data(), block.size()) < 0) break;
                ::_exit(0);
            }
            t0 = lastSample = Clock::now();
        });
    // A step every second keeps the driver's watchdog content; each samples
    // the memory.
    const int steps = static_cast<int>(g_seconds);
    for (int i = 0; i < steps; ++i) {
        Then(
            "a second of flood",
            [&] { return Clock::now() - lastSample >= std::chrono::seconds(1); },
            [&] {
                lastSample = Clock::now();
                const long rss = StatusKb("VmRSS");
                if (rss > peakKb) peakKb = rss;
            });
    }
    Then(
        "the end of the flood", [] { return true; },
        [&, this] {
            t1 = Clock::now();
            bytes1 = g_run->session.DeviceBytes();
            boxChars = PageControl(kFlash, res::IDC_OUTPUT)->Text().size();
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            Press(ui::IDCANCEL);
        });
    Then(
        "the cancel box", [this] { return MessageBoxUp(); }, [] { Key(Qt::Key_Return); });
    RunWizard();
    ::close(master);
    ::close(slave);

    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double taken = static_cast<double>(bytes1 - bytes0);
    const long hwm = StatusKb("VmHWM");
    if (hwm > peakKb) peakKb = hwm;
    std::printf("qt window flood: %.1f s, %.0f device bytes taken and shown, %.2f MB/s\n", seconds,
                taken, taken / seconds / 1e6);
    std::printf("output box at the end: %zu characters (a bounded tail)\n", boxChars);
    std::printf(
        "resident memory: idle on the flash page %.1f MB, peak %.1f MB, %.1f MB above "
        "idle (goal: at most 32 MB)\n",
        static_cast<double>(idleKb) / 1024, static_cast<double>(peakKb) / 1024,
        static_cast<double>(peakKb - idleKb) / 1024);
}

}  // namespace

// How long the flood lasts: VF_FLOOD_SECONDS, else 60 s.
[[maybe_unused]] const bool kArgs = [] {
    if (const char* s = std::getenv("VF_FLOOD_SECONDS")) g_seconds = std::atof(s);
    return true;
}();
