// bench_flash: whole flash sessions of an 8 KiB image against the simulated
// VELKOR, through every page of the wizard.
//
//   --sessions=N        sessions on the real clock (default 3, about 10 s each):
//                       CPU per wall second, upload pacing, "JUMPER" latency
//   --quick-sessions=M  further sessions on a clock ten times as fast
//                       (default 10), for more "JUMPER" latency samples
//   --line=MODEL        the simulator's line model (default usb: packets of up
//                       to 62 bytes, one a latency timer); --unpaced lets the
//                       bytes cross at once instead of at the line's rate
//   --baud=RATE         only 19200 or only 38400 (default both, in turn)
//
// Goals: CPU seconds per wall second < 0.02; upload time / (pieces x 1 s)
// <= 1.01; median time from the line handing over the last byte of "JUMPER"
// to the status text < 5 ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FlashSession.h"
#include "bench/common/BenchOptions.h"

using vfbench::BenchOptions;

namespace {

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

// Every session at one speed; false when one failed.
bool RunAt(const SessionLine& line, int sessions, int quick) {
    constexpr int kImageBytes = 8 * 1024;
    std::vector<double> cpuPerWall, wizardCpuPerWall, pacing, latency, latencyReal;
    bool failed = false;
    for (int i = 0; i < sessions + quick; ++i) {
        const bool realClock = i < sessions;
        FlashSession session(kImageBytes, realClock ? 1.0 : 10.0, line);
        const SessionFigures f = session.Run();
        if (!f.ok) {
            std::fprintf(stderr, "session %d failed: %s\n", i + 1, f.failure.c_str());
            failed = true;
            continue;
        }
        latency.push_back(f.jumperToStatusMs);
        if (!realClock) continue;
        latencyReal.push_back(f.jumperToStatusMs);
        cpuPerWall.push_back(f.cpuSeconds / f.wallSeconds);
        wizardCpuPerWall.push_back((f.cpuSeconds - f.deviceCpuSeconds) / f.wallSeconds);
        pacing.push_back(f.uploadSeconds / (f.pieces * 1.0));
        std::printf(
            "session %d: %.2f s wall, %.4f s CPU (device %.4f s), %d pieces in %.3f s, JUMPER to "
            "status %.3f ms\n",
            i + 1, f.wallSeconds, f.cpuSeconds, f.deviceCpuSeconds, f.pieces, f.uploadSeconds,
            f.jumperToStatusMs);
    }
    if (cpuPerWall.empty()) return false;

    std::printf(
        "\nflash session of an 8 KiB image at %d bit/s over the %s line%s, %zu on the real "
        "clock, %zu in all\n",
        line.baud, line.model.c_str(), line.paced ? " (paced)" : "", cpuPerWall.size(),
        latency.size());
    std::printf("process CPU seconds per wall second:  %.4f (median; goal < 0.02)\n",
                BenchOptions::Median(cpuPerWall));
    std::printf("  of it the wizard, without the device: %.4f\n",
                BenchOptions::Median(wizardCpuPerWall));
    std::printf("upload time / (pieces x 1 s):         %.4f (median; goal <= 1.01)\n",
                BenchOptions::Median(pacing));
    std::printf("last byte of JUMPER to status text:   %.3f ms (median of %zu; goal < 5 ms)\n",
                BenchOptions::Median(latency), latency.size());
    std::printf("  real-clock sessions only:           %.3f ms\n\n",
                BenchOptions::Median(latencyReal));
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessions = std::max(1, BenchOptions::Number(argc, argv, "--sessions", 3));
    const int quick = std::max(0, BenchOptions::Number(argc, argv, "--quick-sessions", 10));
    SessionLine line;
    line.model = BenchOptions::Text(argc, argv, "--line", "usb");
    line.paced = !Flag(argc, argv, "--unpaced");
    const int only = BenchOptions::Number(argc, argv, "--baud", 0);
    bool ok = true;
    for (int baud : {19200, 38400}) {
        if (only != 0 && baud != only) continue;
        line.baud = baud;
        ok = RunAt(line, sessions, quick) && ok;
    }
    return ok ? 0 : 1;
}
