// The receive pipeline's throughput and cost: a simulated device floods a
// pseudo-terminal while the flash page takes every byte as the response
// matcher does; then the same pipeline with nothing arriving.
//
//   bench_receive [--seconds=10] [--idle-seconds=2]
//
// Prints the megabytes per second delivered to the page and the CPU the
// process used, with the flooding device's own share shown apart.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "pages/CFlashBios.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/test/TestBackend.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"
#include "tests/integration/serial/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchApp : public ui::CWinApp {};

class BenchPage : public CFlashBios {
public:
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == WM_START_FLASH) {
            if (scenario) scenario(*this);
            return 0;
        }
        if (message == WM_SERIAL_DATA && lParam > 0) {
            dataBytes += static_cast<uint64_t>(lParam - 1);
            ++blocks;
        }
        return CFlashBios::WindowProc(message, wParam, lParam);
    }
    std::function<void(BenchPage&)> scenario;
    uint64_t dataBytes = 0;
    uint64_t blocks = 0;
};

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    const double floodSeconds = ArgValue(argc, argv, "--seconds", 10);
    const double idleSeconds = ArgValue(argc, argv, "--idle-seconds", 2);

    res::RegisterResources();
    ui::TestBackend backend;
    ui::SetBackend(&backend);
    ui::BindInterfaceThread();
    BenchApp app;

    PtyPair pty(9);
    g_port = new Win32ComLink(pty.PortIndex(), 4096, 16384, 0);
    if (g_port->PeekError() != 0) {
        std::fprintf(stderr, "bench_receive: cannot open the pseudo-terminal (%d)\n",
                     g_port->PeekError());
        return 1;
    }
    g_channel = new SerialChannel(g_port);
    g_lineControl = g_channel->GetLineControl();
    g_lineSettings = new LineSettings(g_channel);
    g_lineSettings->SetBaud(38400);

    BenchPage page;
    ui::CPropertySheet sheet("bench", nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetWizardMode();

    page.scenario = [&](BenchPage& p) {
        g_port->SetEventMask(platform::comm::EV_RXCHAR);
        g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);

        // Nothing arriving: the matcher waits, the workers are blocked.
        const uint64_t waitsBefore = backend.waits;
        double cpu0 = CpuSeconds(RUSAGE_SELF);
        auto t0 = Clock::now();
        p.WaitForResponse("ERROR|JUMPER", static_cast<int>(idleSeconds));
        const double idleElapsed = Seconds(t0, Clock::now());
        const double idleCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        const uint64_t idleWaits = backend.waits - waitsBefore;

        // The flood: lower-case letters, which never make "ERROR" or "JUMPER".
        std::atomic<bool> stop{false};
        std::atomic<bool> deviceDone{false};
        double deviceCpu = 0;
        std::thread device([&] {
            std::string chunk(4096, 'a');
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
            const double start = CpuSeconds(RUSAGE_THREAD);
            try {
                while (!stop.load()) pty.Send(chunk);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_receive: device: %s\n", e.what());
            }
            deviceCpu = CpuSeconds(RUSAGE_THREAD) - start;
            deviceDone.store(true);
            ui::PostMessage(nullptr, ui::WM_NULL, 0, 0);  // wakes the page below
        });
        const uint64_t bytes0 = p.dataBytes, blocks0 = p.blocks;
        cpu0 = CpuSeconds(RUSAGE_SELF);
        t0 = Clock::now();
        p.WaitForResponse("ERROR|JUMPER", static_cast<int>(floodSeconds));
        const double floodElapsed = Seconds(t0, Clock::now());
        const uint64_t delivered = p.dataBytes - bytes0;
        const uint64_t blocks = p.blocks - blocks0;
        stop.store(true);
        const double floodCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        // The device's last write finishes only while the page takes data.
        while (!deviceDone.load()) {
            p.PumpWaitingMessages();
            ui::WaitMessageUntil(-1);
        }
        device.join();
        StopReceiveWorkers();

        std::printf("receive pipeline, pseudo-terminal to flash page (matcher reading):\n");
        std::printf("  flood: %.1f s, %.2f MB delivered in %llu blocks, %.2f MB/s\n", floodElapsed,
                    static_cast<double>(delivered) / 1e6, static_cast<unsigned long long>(blocks),
                    static_cast<double>(delivered) / 1e6 / floodElapsed);
        std::printf(
            "  flood CPU: process %.1f%% of a core, of which the flooding device %.1f%%, "
            "the wizard %.1f%%\n",
            100 * floodCpu / floodElapsed, 100 * deviceCpu / floodElapsed,
            100 * (floodCpu - deviceCpu) / floodElapsed);
        std::printf(
            "  idle: %.1f s with nothing arriving, process CPU %.3f%% of a core, "
            "interface thread blocked %llu times\n",
            idleElapsed, 100 * idleCpu / idleElapsed, static_cast<unsigned long long>(idleWaits));
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
    };
    sheet.DoModal();

    StopReceiveWorkers();
    ui::ShutdownQueue();
    platform::JoinAllThreads();  // ExitInstance releases the port objects
    ui::SetBackend(nullptr);
    return 0;
}
