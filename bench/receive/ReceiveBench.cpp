// The receive pipeline's throughput and cost: a simulated device floods a
// pseudo-terminal while the flash page takes every byte as the response
// matcher does; then the same pipeline with nothing arriving.
//
//   bench_receive [--seconds=60] [--idle-seconds=2]
//
// Prints the megabytes per second the page and the matcher took (every byte
// echoed into the output box, kept in the session record and read by the
// matcher), the CPU the process used, with the flooding device's own share
// shown apart, and the process's peak resident memory after the flood.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "bench/common/PipelineBench.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double ArgValue(int argc, char** argv, const char* name, double fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], name, n) && argv[i][n] == '=') return std::atof(argv[i] + n + 1);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const double floodSeconds = ArgValue(argc, argv, "--seconds", 60);
    const double idleSeconds = ArgValue(argc, argv, "--idle-seconds", 2);

    vfbench::PipelineBench bench("bench_receive", 9, 38400);
    return bench.Run([&](vfbench::BenchPage& p) {
        // Nothing arriving: the matcher waits, the workers are blocked.
        const uint64_t waitsBefore = bench.Backend().waits;
        double cpu0 = vfbench::CpuSeconds(RUSAGE_SELF);
        auto t0 = Clock::now();
        p.WaitForResponse("ERROR|JUMPER", static_cast<int>(idleSeconds));
        const double idleElapsed = Seconds(t0, Clock::now());
        const double idleCpu = vfbench::CpuSeconds(RUSAGE_SELF) - cpu0;
        const uint64_t idleWaits = bench.Backend().waits - waitsBefore;

        // The flood: lower-case letters, which never make "ERROR" or "JUMPER".
        std::atomic<bool> stop{false};
        std::atomic<bool> deviceDone{false};
        double deviceCpu = 0;
        std::thread device([&] {
            std::string chunk(4096, 'a');
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
            const double start = vfbench::CpuSeconds(RUSAGE_THREAD);
            try {
                while (!stop.load()) bench.Pty().Send(chunk);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_receive: device: %s\n", e.what());
            }
            deviceCpu = vfbench::CpuSeconds(RUSAGE_THREAD) - start;
            deviceDone.store(true);
            ui::PostMessage(nullptr, ui::WM_NULL, 0, 0);  // wakes the page below
        });
        const uint64_t bytes0 = p.dataBytes, blocks0 = p.blocks;
        cpu0 = vfbench::CpuSeconds(RUSAGE_SELF);
        t0 = Clock::now();
        p.WaitForResponse("ERROR|JUMPER", static_cast<int>(floodSeconds));
        const double floodElapsed = Seconds(t0, Clock::now());
        const uint64_t delivered = p.dataBytes - bytes0;
        const uint64_t blocks = p.blocks - blocks0;
        stop.store(true);
        const double floodCpu = vfbench::CpuSeconds(RUSAGE_SELF) - cpu0;
        // The device's last write finishes only while the page takes data.
        while (!deviceDone.load()) {
            p.PumpWaitingMessages();
            ui::WaitMessageUntil(-1);
        }
        device.join();
        StopReceiveWorkers();

        std::printf("receive pipeline, pseudo-terminal to flash page (matcher reading):\n");
        std::printf(
            "  flood: %.1f s, %.2f MB taken by page and matcher in %llu blocks, %.2f MB/s"
            " (goal: at least 20 MB/s)\n",
            floodElapsed, static_cast<double>(delivered) / 1e6,
            static_cast<unsigned long long>(blocks),
            static_cast<double>(delivered) / 1e6 / floodElapsed);
        std::printf(
            "  flood CPU: process %.1f%% of a core, of which the flooding device %.1f%%, "
            "the wizard %.1f%%\n",
            100 * floodCpu / floodElapsed, 100 * deviceCpu / floodElapsed,
            100 * (floodCpu - deviceCpu) / floodElapsed);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("  peak resident memory after the flood: %.1f MB (goal: at most 64 MB)\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        std::printf(
            "  idle: %.1f s with nothing arriving, process CPU %.3f%% of a core, "
            "interface thread blocked %llu times\n",
            idleElapsed, 100 * idleCpu / idleElapsed, static_cast<unsigned long long>(idleWaits));
    });
}
