// What a long response wait costs when nothing arrives: the flash page's
// WaitForResponse with the receive pipeline running over an idle
// pseudo-terminal, the whole process measured.
//
//   bench_matcher [--seconds=60]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/common/PipelineBench.h"

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], "--seconds=", 10)) seconds = std::atoi(argv[i] + 10);

    vfbench::PipelineBench bench("bench_matcher", 8, 19200);
    return bench.Run([&](vfbench::BenchPage& p) {
        const uint64_t waits0 = bench.Backend().waits;
        const double cpu0 = vfbench::CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int r = p.WaitForResponse("N)|FILE", seconds);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = vfbench::CpuSeconds() - cpu0;
        std::printf(
            "WaitForResponse(\"N)|FILE\", %d) with nothing arriving, receive pipeline running:\n",
            seconds);
        std::printf(
            "  result %d after %.2f s; process CPU %.3f s = %.3f%% of a core (target < 1%%); "
            "interface thread blocked %llu times\n",
            r, elapsed, cpu, 100 * cpu / elapsed,
            static_cast<unsigned long long>(bench.Backend().waits - waits0));
    });
}
