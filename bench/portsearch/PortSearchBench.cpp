// bench_portsearch: "Find the VELKOR" on pseudo-terminals published as
// ports (COM1 to COM<ports>, on a made-up machine with no ports of its own),
// the flash page's search run as the switch-on wait runs it, on the real
// clock.
//
//   --ports=N    ports listened on (default 8)
//   --idle=S     seconds of listening before the first prompt, for the CPU
//                figure (default 5)
//   --rounds=R   searches, each ended by a prompt on one of the ports in
//                turn (default 20)
//
// Prints the time from the last byte of the prompt (handed to the line) to
// the choice of its port, and to the end of the hand-over (the other ports
// closed and put back, the prompt in the page's queue, the receive workers
// started); CPU seconds per wall second while listening on the ports, and
// while waiting on one port the usual way. Goal: listening below 0.005 CPU
// seconds per wall second, the same order as waiting on one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "bench/common/BenchOptions.h"
#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "pages/PortObjects.h"
#include "pages/PortSearch.h"
#include "pages/RunRecord.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "receive/CSerialThread.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/ui/TestBackend.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using vfbench::BenchOptions;

constexpr char kPrompt[] =
    "\r\nVELKOR TNC flash loader 2.0\r\nJumper J12 is fitted: the firmware can be "
    "replaced.\r\nErase flash and load new firmware (Y/N)? ";

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct FarEnd {
    int master = -1;
    int keepSlave = -1;
    std::string slave;
};

// The flash page, its conversation the benchmark's.
class BenchPage : public CFlashBios {
public:
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == WM_START_FLASH) {
            if (scenario) scenario(*this);
            return 0;
        }
        return CFlashBios::WindowProc(message, wParam, lParam);
    }
    std::function<void(BenchPage&)> scenario;
};

void Drain(const FarEnd& end) {
    char buffer[4096];
    while (::read(end.master, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int ports = std::max(1, BenchOptions::Number(argc, argv, "--ports", 8));
    const int idleS = std::max(1, BenchOptions::Number(argc, argv, "--idle", 5));
    const int rounds = std::max(1, BenchOptions::Number(argc, argv, "--rounds", 20));

    char pattern[] = "/tmp/vf-bench-search-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    fs::create_directories(dir / "ports");
    fs::create_directories(dir / "machine/sys/class/tty");
    fs::create_directory_symlink("/proc", dir / "machine/proc");
    ::setenv("VELKOR_FLASH_PORTS", (dir / "ports").c_str(), 1);
    ::setenv("VELKOR_FLASH_SYSROOT", (dir / "machine").c_str(), 1);
    std::vector<FarEnd> ends(static_cast<size_t>(ports));
    for (int i = 0; i < ports; ++i) {
        FarEnd& e = ends[static_cast<size_t>(i)];
        e.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (e.master < 0 || ::grantpt(e.master) || ::unlockpt(e.master)) return 1;
        char name[128];
        ::ptsname_r(e.master, name, sizeof name);
        e.slave = name;
        e.keepSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(e.master, F_SETFL, ::fcntl(e.master, F_GETFL) | O_NONBLOCK);
        fs::create_symlink(e.slave, dir / "ports" / ("com" + std::to_string(i + 1)));
    }

    res::RegisterResources();
    ui::TestBackend backend;
    ui::SetBackend(&backend);
    ui::BindInterfaceThread();
    ui::CWinApp app;
    RunRecord run;
    g_run = &run;
    BenchPage page;
    ui::CPropertySheet sheet("bench", nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetWizardMode();

    std::vector<double> toChoice, toHandOver;
    double listeningCpu = 0, listeningWall = 0, oneCpu = 0, oneWall = 0;
    bool failed = false;
    page.scenario = [&](BenchPage& p) {
        for (int round = 0; round < rounds && !failed; ++round) {
            const FarEnd& speaker = ends[static_cast<size_t>(round % ports)];
            const double idle = round == 0 ? idleS : 0.2;
            Steady::time_point promptAt{};
            std::thread far([&] {
                // Once every port is open, the search only waits.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const double cpu = CpuSeconds();
                const Steady::time_point from = Steady::now();
                std::this_thread::sleep_for(std::chrono::duration<double>(idle));
                if (round == 0) {
                    listeningCpu = CpuSeconds() - cpu;
                    listeningWall = std::chrono::duration<double>(Steady::now() - from).count();
                }
                const ssize_t n = ::write(speaker.master, kPrompt, sizeof kPrompt - 1);
                promptAt = Steady::now();
                if (n != static_cast<ssize_t>(sizeof kPrompt - 1)) failed = true;
            });
            PortSearch search(p);
            const bool found = search.Run(180);
            const Steady::time_point handedOver = Steady::now();
            far.join();
            if (!found || p.QueueCount() == 0) {
                std::fprintf(stderr, "bench_portsearch: round %d found nothing\n", round + 1);
                failed = true;
            } else {
                toChoice.push_back(Ms(search.ChosenAt() - promptAt));
                toHandOver.push_back(Ms(handedOver - promptAt));
            }
            StopReceiveWorkers();
            CChooseFile::ReleasePortObjects();
            g_stopSerial = false;
            p.ClearQueue();
            for (const FarEnd& e : ends) Drain(e);
        }
        // Waiting on one port the usual way: the pipeline on COM1 and the
        // switch-on wait's matcher, with nothing coming.
        PortObjects objects;
        int error = 0;
        if (objects.Open(1, 19200, &error) == PortObjects::Opened::kOpen) {
            objects.MakeShared(RunPort::Of(1));
            g_port->SetEventMask(platform::comm::EV_RXCHAR);
            g_serialThread =
                platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double cpu = CpuSeconds();
            const Steady::time_point from = Steady::now();
            p.WaitForResponse("N)|FILE", idleS);
            oneCpu = CpuSeconds() - cpu;
            oneWall = std::chrono::duration<double>(Steady::now() - from).count();
            StopReceiveWorkers();
            CChooseFile::ReleasePortObjects();
        }
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
    };
    sheet.DoModal();
    StopReceiveWorkers();
    ui::ShutdownQueue();
    platform::JoinAllThreads();
    ui::SetBackend(nullptr);
    for (const FarEnd& e : ends) {
        ::close(e.keepSlave);
        ::close(e.master);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (failed || toChoice.empty()) return 1;

    std::sort(toChoice.begin(), toChoice.end());
    std::printf("Find the VELKOR on %d ports, %zu searches\n", ports, toChoice.size());
    std::printf(
        "last byte of the prompt to the choice of its port: %.3f ms (median; max %.3f ms)\n",
        BenchOptions::Median(toChoice), toChoice.back());
    std::printf("  to the end of the hand-over:                     %.3f ms (median)\n",
                BenchOptions::Median(toHandOver));
    std::printf("CPU seconds per wall second, listening on %d ports: %.5f (%.1f s; goal < 0.005)\n",
                ports, listeningCpu / listeningWall, listeningWall);
    std::printf("CPU seconds per wall second, waiting on one port:   %.5f (%.1f s)\n",
                oneWall > 0 ? oneCpu / oneWall : 0.0, oneWall);
    return 0;
}
