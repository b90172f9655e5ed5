/*
 * Builds the receive pipeline on a pseudo-terminal and lets a benchmark's scenario run in place of
 * the flash conversation. The constructor fills the global port, channel and line objects, and Run
 * needs them before it starts the serial thread. Data messages are counted in BenchPage on their
 * way to the real page.
 */
#include "bench/common/PipelineBench.h"

#include <cstdio>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/RunRecord.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/MessageQueue.h"
#include "receive/CSerialThread.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"

namespace vfbench {

// Adds whole seconds and microseconds separately: 2 s and 500000 us give 2.5. The structure starts
// zeroed, so a failed call yields 0.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

ui::LRESULT BenchPage::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    // Not passed on to CFlashBios, so the page's own handling of this message does not run beside
    // the scenario.
    if (message == WM_START_FLASH) {
        if (scenario) scenario(*this);
        return 0;
    }
    if (message == WM_SERIAL_DATA && lParam > 0) {
        // The message carries the byte count plus one: an lParam of 65 adds 64 bytes.
        dataBytes += static_cast<uint64_t>(lParam - 1);
        ++blocks;
    }
    return CFlashBios::WindowProc(message, wParam, lParam);
}

PipelineBench::PipelineBench(const char* name, int ptyIndex, int baud) {
    res::RegisterResources();
    ui::SetBackend(&m_backend);
    ui::BindInterfaceThread();
    m_app = std::make_unique<ui::CWinApp>();
    m_pty = std::make_unique<PtyPair>(ptyIndex);
    g_port = new Win32ComLink(m_pty->PortIndex(), 4096, 16384, 0);
    if (g_port->PeekError() != 0) {
        std::fprintf(stderr, "%s: cannot open the pseudo-terminal (%d)\n", name,
                     g_port->PeekError());
        return;
    }
    g_channel = new SerialChannel(g_port);
    g_lineControl = g_channel->GetLineControl();
    g_lineSettings = new LineSettings(g_channel);
    g_lineSettings->SetBaud(baud);
    m_ok = true;
}

// The backend is a member, so its registration has to be withdrawn before it is destroyed.
PipelineBench::~PipelineBench() { ui::SetBackend(nullptr); }

int PipelineBench::Run(std::function<void(BenchPage&)> scenario) {
    if (!m_ok) return 1;
    RunRecord run;
    g_run = &run;
    BenchPage page;
    ui::CPropertySheet sheet("bench", nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    page.scenario = [&](BenchPage& p) {
        // The event mask is set before the thread that reads the port starts.
        g_port->SetEventMask(platform::comm::EV_RXCHAR);
        g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
        scenario(p);
        // Posted, not sent, so the sheet closes after the scenario has returned; this is what ends
        // DoModal.
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
    };
    sheet.DoModal();

    // Workers stop first, then the queue shuts down, then the threads are joined, all while the
    // page and run record on this stack still exist.
    StopReceiveWorkers();
    ui::ShutdownQueue();
    platform::JoinAllThreads();  // ExitInstance releases the port objects
    return 0;
}

}  // namespace vfbench
