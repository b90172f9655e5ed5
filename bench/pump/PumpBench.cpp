// What waiting and pumping cost on the interface thread with the Qt front end.
//
//   1. A pump that waits 3 s with nothing arriving (WaitMessageUntil until a
//      deadline, as the response matcher waits): CPU time of the process as
//      a share of one core. Target: under 1 %. Measured with no window and
//      with the wizard sheet up (an edit box with the focus blinks its caret).
//   2. SendMessage from a worker to a window while the interface thread
//      waits: the round trip (wake, handle, answer).
//   3. 1 MiB of device output appended to the output box one byte at a time
//      (one EM_REPLACESEL per byte, as the flash page does) and drawn after
//      every 256 bytes, in lines and as one endless line.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void IdleWait(const char* what, int64_t ms) {
    const int64_t deadline = platform::GetClock().NowMs() + ms;
    int returns = 0;
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    while (platform::GetClock().NowMs() < deadline) {
        ui::WaitMessageUntil(deadline);
        ui::MSG msg;
        ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);  // what a pump does after each wake
        ++returns;
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = CpuSeconds() - cpu0;
    std::printf("idle wait %-28s wall %.3f s  cpu %.2f ms  %.3f %% of a core  (%d wake-ups)\n",
                what, wall, cpu * 1e3, 100.0 * cpu / wall, returns);
}

class Echo final : public ui::Window {
public:
    Echo() : Window(ui::WindowRole::kControl, nullptr, 0) {}
    ui::LRESULT WindowProc(ui::UINT, ui::WPARAM w, ui::LPARAM) override {
        ++calls;
        return static_cast<ui::LRESULT>(w);
    }
    std::atomic<int> calls{0};
};

void SendRoundTrip() {
    Echo echo;
    constexpr int kSends = 2000;
    std::atomic<bool> done{false};
    std::vector<double> us;
    us.reserve(kSends);
    std::thread worker([&] {
        for (int i = 0; i < kSends; ++i) {
            auto t0 = Clock::now();
            ui::SendMessage(echo.Handle(), ui::WM_USER, static_cast<ui::WPARAM>(i), 0);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        done = true;
        ui::PostMessage(nullptr, ui::WM_NULL, 0, 0);
    });
    double cpu0 = CpuSeconds();
    while (!done) {
        ui::WaitMessageUntil(-1);
        ui::DeliverSentMessages();
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
        }
    }
    worker.join();
    double cpu = CpuSeconds() - cpu0;
    std::sort(us.begin(), us.end());
    std::printf(
        "SendMessage to a waiting interface thread: %d sends, median %.1f us, 99th %.1f us, cpu "
        "%.1f ms\n",
        kSends, us[us.size() / 2], us[us.size() * 99 / 100], cpu * 1e3);
}

constexpr int kPage = 9201;
constexpr int kOutput = 1003;

class Page : public ui::CPropertyPage {
public:
    Page() : CPropertyPage(kPage) {}
};

class Sheet : public ui::CPropertySheet {
public:
    Sheet() : CPropertySheet("Benchmark", nullptr, 0) {
        AddPage(&m_page);
        SetWizardMode();
    }
    Page m_page;
};

void Flood(ui::HWND edit, ui::qt::QtBackend& backend, const char* what, bool lines) {
    constexpr size_t kBytes = 1 << 20;
    std::string bytes;
    bytes.reserve(kBytes);
    for (size_t i = 0; bytes.size() < kBytes; ++i) {
        if (lines && i % 72 == 71) {
            bytes += "\r\n";
        } else {
            bytes += static_cast<char>('!' + i % 90);
        }
    }
    bytes.resize(kBytes);
    ui::SendMessage(edit, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    for (size_t i = 0; i < bytes.size(); ++i) {
        char one[2] = {bytes[i], '\0'};
        ui::SendMessage(edit, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
        ui::SendMessage(edit, ui::EM_SCROLLCARET, 0, 0);
        ui::SendMessage(edit, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(one));
        if (i % 256 == 255) {
            // A received block of 256 bytes, the pump running after it, and
            // drawn as if the blocks came a batch interval apart (at serial
            // speeds they come slower): the most batches 1 MiB can cause.
            ui::MSG msg;
            ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);
            backend.FlushRendering();
        }
    }
    backend.FlushRendering();
    backend.ProcessEvents(true);  // and drawn
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("1 MiB into the output box byte by byte, %-14s wall %.3f s  cpu %.3f s\n", what,
                wall, CpuSeconds() - cpu0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::BindInterfaceThread();
    auto* backend = new ui::qt::QtBackend();  // never destroyed, as in the program
    ui::SetBackend(backend);
    backend->Attach();

    ui::DialogTemplate t{kPage, "Benchmark page", 210, 154, "MS Sans Serif", 8, {}};
    t.controls = {
        {1001, ui::ControlKind::kEdit, "", 20, 20, 60, 14, ui::WS_TABSTOP, 0, "Edit"},
        {kOutput, ui::ControlKind::kEdit, "", 7, 78, 196, 69,
         ui::WS_BORDER | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL | ui::ES_READONLY,
         0, "Output"},
    };
    ui::RegisterDialogTemplate(t);

    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    IdleWait("(no window)", 3000);
    SendRoundTrip();

    Sheet sheet;
    backend->onIdle = [&]() -> bool {
        backend->onIdle = nullptr;  // once, from inside the sheet's modal loop
        ui::Window* page = sheet.m_page.GetWindow();
        if (auto* edit = dynamic_cast<QLineEdit*>(ui::qt::QtBackend::ControlWidget(page, 1001)))
            edit->setFocus();
        IdleWait("(wizard up, caret blinking)", 3000);
        ui::HWND out = ui::GetDlgItem(page, kOutput)->Handle();
        Flood(out, *backend, "in lines:", true);
        Flood(out, *backend, "one line:", false);
        ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
        return true;
    };
    sheet.DoModal();
    backend->Detach();
    return 0;
}
