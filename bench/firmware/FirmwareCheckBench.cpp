// The file page's check of a firmware file, as its Next runs it on the
// interface thread: open, read once, check every record, rewind.
//
//   bench_firmware [--runs=N]
//
// For each file: the median and the largest time of N checks, and the most
// heap the check held at once (every allocation counted while it runs; the
// file's text is never held whole). Then the SHA-256 worker on the 16 MiB
// file, which runs off the interface thread. Goal: a 92 KiB HEX file well
// under 50 ms; memory that does not grow with the file.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "pages/FirmwareCheck.h"
#include "platform/file/CFile.h"
#include "platform/file/FileDigestJob.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};

void Count(long long delta) {
    const long long now = g_heapNow.fetch_add(delta) + delta;
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation carries its size in front, so the count stays exact.
void* operator new(std::size_t size) {
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    Count(static_cast<long long>(size));
    return static_cast<char*>(block) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    Count(-static_cast<long long>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int ArgValue(int argc, char** argv, const char* name, int fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], name, n) && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
    return fallback;
}

struct Figures {
    double medianMs = 0;
    double maxMs = 0;
    long long peakHeap = 0;
    FirmwareCheck::Report report;
};

Figures Measure(const std::string& path, int runs) {
    Figures f;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        platform::CFile file;
        g_heapPeak = g_heapNow.load();
        const long long base = g_heapNow.load();
        const auto start = Clock::now();
        if (!file.Open(path, platform::CFile::modeRead)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        f.report = FirmwareCheck::Examine(file);
        file.Close();
        times.push_back(Ms(Clock::now() - start));
        f.peakHeap = std::max(f.peakHeap, g_heapPeak.load() - base);
    }
    std::sort(times.begin(), times.end());
    f.medianMs = times[times.size() / 2];
    f.maxMs = times.back();
    return f;
}

std::string WriteHex(const std::string& path, size_t dataBytes) {
    const std::string text =
        velkor::sim::IntelHex::Encode(velkor::sim::SampleFirmware::Image(dataBytes));
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

void Report(const char* what, const std::string& path, const Figures& f) {
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    const char* verdict = f.report.kind == FirmwareCheck::Kind::kHex
                              ? (f.report.hex.ok ? "HEX, good" : "HEX, damaged")
                          : f.report.kind == FirmwareCheck::Kind::kNotHex ? "not HEX"
                                                                          : "other";
    std::printf("%-22s %11lld bytes  %-11s median %8.2f ms  max %8.2f ms  peak heap %7.1f KiB\n",
                what, size, verdict, f.medianMs, f.maxMs, static_cast<double>(f.peakHeap) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(1, ArgValue(argc, argv, "--runs", 21));
    char pattern[] = "/tmp/vf-bench-firmware-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;

    // The demo's sample: 32 KiB of data, 92 KiB of text. 16 MiB of text: 16
    // data bytes in 45 characters a record.
    const std::string small =
        WriteHex(dir + "/sample.hex", velkor::sim::SampleFirmware::kDefaultSize);
    const std::string large = WriteHex(dir + "/large.hex", (16u << 20) / 45 * 16);
    const std::string binary = dir + "/huge.bin";
    std::ofstream(binary, std::ios::binary) << '\x7f' << "ELF";
    std::filesystem::resize_file(binary, (2ull << 30) - 1);

    std::printf("bench_firmware: the file page's check (open, read once, check, rewind), %d runs\n",
                runs);
    Report("92 KiB HEX (sample)", small, Measure(small, runs));
    Report("16 MiB HEX", large, Measure(large, std::max(1, runs / 4)));
    Report("2 GiB binary (sparse)", binary, Measure(binary, runs));

    // The digest, on its worker: what the user never waits for.
    {
        platform::CFile file;
        file.Open(large, platform::CFile::modeRead);
        platform::FileDigestJob job;
        const auto start = Clock::now();
        job.Start(file, nullptr);
        job.WaitFor(60000);
        std::printf("%-22s SHA-256 on its worker: %.2f ms\n", "16 MiB HEX",
                    Ms(Clock::now() - start));
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("process peak RSS %.1f MiB (the 16 MiB test file was made in memory first)\n",
                static_cast<double>(usage.ru_maxrss) / 1024);
    std::filesystem::remove_all(dir);
    std::printf("goal: 92 KiB HEX well under 50 ms; peak heap independent of the file's size\n");
    return 0;
}
