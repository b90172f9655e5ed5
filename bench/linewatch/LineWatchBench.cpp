// bench_linewatch: CPU per wall second of a flash with the port watch on and
// off, sessions alternating so that the machine's load falls on both alike.
//
//   --sessions=N   sessions of each kind (default 3, about 10 s each)
//
// Goal: the two within noise of each other. Also printed: the CPU time of
// one look at the process table for who has a device open, which the watch
// spends only when someone opens the port.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlashSession.h"
#include "bench/common/BenchOptions.h"
#include "platform/comm/ProcessTable.h"

using vfbench::BenchOptions;

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One look at the real process table for the holders of a pty slave.
double LookMs() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    const std::string slave = ::ptsname(master);
    const platform::comm::ProcessTable processes("/proc");
    constexpr int kLooks = 20;
    const double start = CpuSeconds();
    for (int i = 0; i < kLooks; ++i) processes.OpenersOf(slave);
    const double ms = (CpuSeconds() - start) * 1000 / kLooks;
    ::close(master);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessions = std::max(1, BenchOptions::Number(argc, argv, "--sessions", 3));
    constexpr int kImageBytes = 8 * 1024;
    std::vector<double> on, off;
    for (int i = 0; i < 2 * sessions; ++i) {
        const bool watch = i % 2 == 0;
        SessionLine line;
        line.watchPort = watch;
        FlashSession session(kImageBytes, 1.0, line);
        const SessionFigures f = session.Run();
        if (!f.ok) {
            std::fprintf(stderr, "session %d failed: %s\n", i + 1, f.failure.c_str());
            return 1;
        }
        const double perWall = f.wallSeconds > 0 ? f.cpuSeconds / f.wallSeconds : 0;
        (watch ? on : off).push_back(perWall);
        std::printf("session %d, port watch %s: %.1f s wall, %.4f CPU s per wall s\n", i + 1,
                    watch ? "on " : "off", f.wallSeconds, perWall);
    }
    std::printf("\nflash of %d bytes, usb line at 19200, %d sessions each:\n", kImageBytes,
                sessions);
    std::printf("CPU seconds per wall second, port watch on:   %.4f (median)\n",
                BenchOptions::Median(on));
    std::printf("CPU seconds per wall second, port watch off:  %.4f (median)\n",
                BenchOptions::Median(off));
    std::printf("difference (on - off):                        %+.4f (goal: within noise)\n",
                BenchOptions::Median(on) - BenchOptions::Median(off));
    std::printf("one look at the process table (on an open):   %.3f ms CPU\n", LookMs());
    return 0;
}
