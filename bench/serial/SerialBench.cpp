// Prints figures for the serial library over a pseudo-terminal pair:
//  - how soon a WaitEvent blocked on one thread comes back after another
//    thread's SetEventMask, and after a byte arrives;
//  - how fast overlapped 1 KiB writes cross to a reader;
//  - the CPU time a reader costs while it waits, and during a paced session.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "bench/common/BenchOptions.h"

using namespace std::chrono;
using namespace platform::comm;

using vfbench::BenchOptions;

namespace {

// User and system time added, in milliseconds. The value only grows, so callers take two readings
// and subtract. RUSAGE_SELF counts every thread of the process, RUSAGE_THREAD only the calling
// one.
double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Makes the terminal pair and a temporary folder whose com1 link leads to its slave side. The
// folder's path goes into the environment, so this object must exist before the port is opened.
// The destructor removes the link, not the device it points to.
struct Pty {
    int master = -1;
    int keep = -1;
    std::string dir;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof name);
        // A slave descriptor held for the whole run. On Linux, reads on the master fail with EIO
        // once the last slave descriptor is closed.
        keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Non-blocking, so that a read after a poll that timed out returns at once and the loop
        // can test its condition again.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char pattern[] = "/tmp/vf-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_symlink(name, dir + "/com1");
        setenv("VELKOR_FLASH_PORTS", dir.c_str(), 1);
    }
    ~Pty() {
        std::filesystem::remove_all(dir);
        close(keep);
        close(master);
    }
};

}  // namespace

int main() {
    Pty pty;
    Win32ComLink port(0, 4096, 16384, 0);
    if (port.PeekError() != 0) {
        std::fprintf(stderr, "open failed: %d\n", port.PeekError());
        return 1;
    }
    SerialChannel channel(&port);
    port.TakeError();
    port.SetEventMask(EV_RXCHAR);

    // 1. Wake by mask change.
    {
        std::vector<double> us;
        for (int i = 0; i < 500; ++i) {
            std::atomic<bool> back{false};
            steady_clock::time_point woke;
            std::thread reader([&] {
                uint32_t events = 0;
                port.WaitEvent(&events);
                woke = steady_clock::now();
                back = true;
            });
            // Gives the new thread time to block in WaitEvent; otherwise its start-up would be
            // counted in the wake time.
            std::this_thread::sleep_for(200us);
            const auto start = steady_clock::now();
            // The mask is the one already set: the call itself ends the wait, not a change of
            // value.
            port.SetEventMask(EV_RXCHAR);
            reader.join();
            // The reader's plain write to woke is visible here because join comes first.
            us.push_back(duration<double, std::micro>(woke - start).count());
        }
        std::printf("wake by SetEventMask from another thread: median %.1f us\n",
                    BenchOptions::Median(us));
    }

    // 2. Wake by arrival.
    {
        std::vector<double> us;
        char sink[64];
        for (int i = 0; i < 500; ++i) {
            steady_clock::time_point woke;
            std::thread reader([&] {
                uint32_t events = 0;
                port.WaitEvent(&events);
                woke = steady_clock::now();
            });
            std::this_thread::sleep_for(200us);
            const auto start = steady_clock::now();
            [[maybe_unused]] ssize_t w = write(pty.master, "*", 1);
            reader.join();
            us.push_back(duration<double, std::micro>(woke - start).count());
            // Empties the input, so that the byte of this round cannot satisfy the wait of the
            // next.
            while (port.ReadBuffer(sink, sizeof sink) > 0) {
            }
        }
        std::printf("wake by a received byte: median %.1f us\n", BenchOptions::Median(us));
    }

    // 3. Throughput of 1 KiB overlapped writes.
    {
        constexpr size_t kTotal = 8u << 20;
        std::atomic<size_t> got{0};
        std::thread peer([&] {
            char buffer[16384];
            while (got < kTotal) {
                pollfd p{pty.master, POLLIN, 0};
                poll(&p, 1, 1000);
                const ssize_t r = read(pty.master, buffer, sizeof buffer);
                if (r > 0) got += static_cast<size_t>(r);
            }
        });
        std::vector<char> piece(1024, 'x');
        size_t sent = 0;
        long shortWrites = 0;
        const auto start = steady_clock::now();
        while (sent < kTotal) {
            const int n = channel.WriteBuffer(piece.data(), 1024);
            // Counts only what was accepted. After a short write the next call starts again at the
            // front of the piece, which does no harm as every byte is the same.
            sent += static_cast<size_t>(n);
            if (n < 1024) {
                ++shortWrites;
                std::this_thread::sleep_for(50us);
            }
        }
        // The clock is read after the join, so the time runs until the peer has received 8 MiB,
        // not just until the last piece was queued. With 0.5 s the figure is 16 MiB/s.
        peer.join();
        const double s = duration<double>(steady_clock::now() - start).count();
        port.TakeError();
        std::printf("8 MiB in 1 KiB WriteBuffer calls: %.1f MiB/s (%ld short writes)\n", 8.0 / s,
                    shortWrites);
    }

    // 4. A reader waiting one second for nothing.
    {
        double cpu = 0;
        std::thread reader([&] {
            // RUSAGE_THREAD covers the calling thread alone, so both readings are taken inside the
            // reader.
            const double before = CpuMs(RUSAGE_THREAD);
            uint32_t events = 0;
            port.WaitEvent(&events);
            cpu = CpuMs(RUSAGE_THREAD) - before;
        });
        std::this_thread::sleep_for(1s);
        port.SetEventMask(EV_RXCHAR);
        reader.join();
        std::printf("reader blocked in WaitEvent for 1 s: %.3f ms CPU\n", cpu);
    }

    // 5. A paced session: one 1 KiB piece every 100 ms for 3 s, the device
    //    answering each with a star, a reader as the receive pipeline runs it.
    {
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            uint32_t events = 0;
            std::vector<char> buffer(4097);
            while (!stop) {
                port.WaitEvent(&events);
                // A wake without a received character, such as the one that ends the session, goes
                // straight back to the test of stop.
                if (!(events & EV_RXCHAR)) continue;
                const int n = channel.BytesWaiting();
                // At most 4096 bytes a pass, one less than the buffer holds: with 5000 waiting,
                // 4096 are asked for and 904 stay behind.
                if (n > 0) channel.ReadBuffer(buffer.data(), std::min(n, 4096), 300);
                port.SetEventMask(EV_RXCHAR);
            }
        });
        std::thread device([&] {
            char buffer[4096];
            while (!stop) {
                pollfd p{pty.master, POLLIN, 0};
                // The 50 ms limit lets this thread notice stop by itself; the reader has no such
                // limit and must be woken.
                if (poll(&p, 1, 50) > 0 && read(pty.master, buffer, sizeof buffer) > 0) {
                    [[maybe_unused]] ssize_t w = write(pty.master, "*", 1);
                }
            }
        });
        const double before = CpuMs(RUSAGE_SELF);
        const auto start = steady_clock::now();
        std::vector<char> piece(1024, 'f');
        for (int i = 0; i < 30; ++i) {
            channel.WriteBuffer(piece.data(), 1024);
            std::this_thread::sleep_for(100ms);
        }
        const double wall = duration<double, std::milli>(steady_clock::now() - start).count();
        const double cpu = CpuMs(RUSAGE_SELF) - before;
        // Set before the wake below. The other way round, the reader could find stop still false
        // and block again with nothing left to wake it.
        stop = true;
        port.SetEventMask(EV_RXCHAR);
        reader.join();
        device.join();
        // CPU time over elapsed time: 30 ms used in 3000 ms prints as 1.00 %.
        std::printf("paced session (30 pieces, 3 s, with the device thread): %.2f %% of one core\n",
                    100.0 * cpu / wall);
    }
    return 0;
}
