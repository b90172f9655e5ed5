// What a long response wait costs when nothing arrives: the flash page's
// WaitForResponse with the receive pipeline running over an idle
// pseudo-terminal, the whole process measured.
//
//   bench_matcher [--seconds=60]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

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

class BenchApp : public ui::CWinApp {};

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

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], "--seconds=", 10)) seconds = std::atoi(argv[i] + 10);

    res::RegisterResources();
    ui::TestBackend backend;
    ui::SetBackend(&backend);
    ui::BindInterfaceThread();
    BenchApp app;

    PtyPair pty(8);
    g_port = new Win32ComLink(pty.PortIndex(), 4096, 16384, 0);
    if (g_port->PeekError() != 0) {
        std::fprintf(stderr, "bench_matcher: cannot open the pseudo-terminal (%d)\n",
                     g_port->PeekError());
        return 1;
    }
    g_channel = new SerialChannel(g_port);
    g_lineControl = g_channel->GetLineControl();
    g_lineSettings = new LineSettings(g_channel);
    g_lineSettings->SetBaud(19200);

    BenchPage page;
    ui::CPropertySheet sheet("bench", nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetWizardMode();

    page.scenario = [&](BenchPage& p) {
        g_port->SetEventMask(platform::comm::EV_RXCHAR);
        g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
        const uint64_t waits0 = backend.waits;
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int r = p.WaitForResponse("N)|FILE", seconds);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        std::printf(
            "WaitForResponse(\"N)|FILE\", %d) with nothing arriving, receive pipeline running:\n",
            seconds);
        std::printf(
            "  result %d after %.2f s; process CPU %.3f s = %.3f%% of a core (target < 1%%); "
            "interface thread blocked %llu times\n",
            r, elapsed, cpu, 100 * cpu / elapsed,
            static_cast<unsigned long long>(backend.waits - waits0));
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
    };
    sheet.DoModal();

    StopReceiveWorkers();
    ui::ShutdownQueue();
    platform::JoinAllThreads();
    ui::SetBackend(nullptr);
    return 0;
}
