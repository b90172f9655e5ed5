/*
 * Runs one complete flash session in-process and fills in its figures. Run writes an image to a
 * temporary folder, installs the clock, backend and exit hook that the whole process shares, and
 * starts the simulated device. Control then passes to app.InitInstance, while the backend's onIdle
 * callback plays the user by looking at the active page and its status text. Afterwards the
 * timings come from the backend's stamped texts and the device's events, and the shared state is
 * cleared. Because that state is global, sessions must run one after another.
 */
#include "FlashSession.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "SessionBackend.h"
#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "pages/CChooseFile.h"
#include "platform/thread/CWinThread.h"
#include "platform/thread/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "sim/Device.h"
#include "sim/LineModel.h"
#include "sim/SampleFirmware.h"
#include "state/Globals.h"
#include "tests/support/ui/QueueTestHooks.h"

namespace {

using velkor::sim::Device;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the calling thread alone, so it gives the device's share only when called from the
// device's own thread.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

// Gives an empty string until the flash page has a window, which matches none of the texts the
// idle callback waits for.
std::string StatusOf(CWizardSheet* sheet) {
    if (!sheet || !sheet->m_flashBios.HasWindow()) return {};
    ui::Control* c = ui::GetDlgItem(sheet->m_flashBios.GetWindow(), res::IDC_STATUS);
    return c ? c->Text() : std::string();
}

}  // namespace

FlashSession::FlashSession(int imageBytes, double clockFactor, SessionLine line)
    : m_imageBytes(imageBytes), m_clockFactor(clockFactor), m_line(std::move(line)) {}

SessionFigures FlashSession::Run() {
    SessionFigures figures;
    velkor::sim::LineModel::Hardware lineHardware;
    // A bad model name ends the run here, before a folder, environment variable or global is
    // touched, so there is nothing to undo.
    if (std::string error; !velkor::sim::LineModel::Parse(m_line.model, &lineHardware, &error)) {
        figures.failure = error;
        return figures;
    }
    char pattern[] = "/tmp/vf-bench-flash-XXXXXX";
    if (!::mkdtemp(pattern)) {
        figures.failure = "no temporary folder";
        return figures;
    }
    const std::string dir = pattern;
    const std::string portDir = dir + "/ports";
    std::filesystem::create_directories(portDir);
    ::setenv("VELKOR_FLASH_PORTS", portDir.c_str(), 1);

    const std::vector<uint8_t> image =
        velkor::sim::SampleFirmware::Image(static_cast<size_t>(m_imageBytes));
    const std::string file = dir + "/firmware.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    platform::ScaledClock scaled(m_clockFactor);
    platform::Clock* previous = platform::SetClock(m_clockFactor == 1.0 ? nullptr : &scaled);
    // Scales the device's times to the session's pace: at factor 10, 2000 ms of erasing become
    // 200. The floor of 1 keeps a large factor from giving zero.
    auto real = [this](int ms) { return std::max(1, static_cast<int>(ms / m_clockFactor)); };

    SessionBackend backend;
    ui::RestartQueueForTesting();
    ui::BindInterfaceThread();
    ui::SetBackend(&backend);
    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    // Several sessions can run in one process, so flags left by an earlier one are cleared before
    // the wizard starts.
    g_stopSerial = false;
    g_abortWait = false;
    g_userCancelled = false;

    auto deviceCpu = std::make_shared<std::atomic<double>>(0.0);
    Device::Options options;
    options.com = 1;
    options.portDir = portDir;
    options.baud = m_line.baud;
    options.paced = m_line.paced;
    options.lineTimeScale = 1.0 / m_clockFactor;
    options.line = lineHardware;
    options.imageSize = m_imageBytes;
    options.bootMs = real(500);
    options.eraseMs = real(2000);
    options.pieceIdleMs = real(300);
    // After the last piece's pause and wait, so "JUMPER" meets the final wait.
    options.programMs = real(1500);
    // Each event overwrites the total, so what remains is the thread's CPU time at its last event;
    // work after that is not counted. The callback's copy of the shared pointer keeps the number
    // alive as long as the device holds it.
    options.onEvent = [deviceCpu](const Device::Event&) { deviceCpu->store(ThreadCpuSeconds()); };
    Device device(options);
    if (!device.Start()) {
        figures.failure = device.LastError();
    } else {
        CWizardApp app;
        app.m_runOptions.watchPort = m_line.watchPort;
        CWizardSheet* sheet = nullptr;
        bool switchedOn = false;
        int lastPressed = -1;  // the page whose Next was pressed last
        // Returns true when it pressed or switched something, false when there was nothing to do.
        // The sheet is found through the focused window, so nothing happens until a sheet has the
        // focus.
        backend.onIdle = [&] {
            if (!sheet) {
                if (ui::Window* w = ui::FromHandle(ui::GetFocus());
                    w && w->Role() == ui::WindowRole::kSheet)
                    sheet = dynamic_cast<CWizardSheet*>(ui::GetOwnerCWnd(w));
                if (!sheet) return false;
            }
            if (!sheet->HasWindow() || sheet->HasEnded() || backend.OpenMessageBox()) return false;
            auto press = [&](int id) { ui::TestBackend::Click(sheet->GetWindow(), id); };
            const int page = sheet->GetActiveIndex();
            const std::string status = StatusOf(sheet);
            // Only an empty name field triggers typing, so a file the page refuses is not entered
            // again: the call falls through to false.
            if (page == 2 && ui::GetDlgItem(sheet->m_chooseFile.GetWindow(), res::IDC_FILENAME)
                                 ->Text()
                                 .empty()) {
                ui::TestBackend::Type(sheet->m_chooseFile.GetWindow(), res::IDC_FILENAME, file);
                press(ui::ID_WIZNEXT);
                return true;
            }
            if (page == 4 && !switchedOn && status == "Please turn on your VELKOR now") {
                switchedOn = true;
                device.PowerOn();
                return true;
            }
            if (page == 4 && status == "VELKOR bios successfully flashed" &&
                sheet->WizButtons() == ui::PSWIZB_NEXT) {
                press(ui::ID_WIZNEXT);
                return true;
            }
            if (page == 5) {
                press(ui::ID_WIZFINISH);
                return true;
            }
            // The speed is chosen before Next, once, and only for 38400; at 19200 the page's own
            // setting is left as it is.
            if (page == 1 && lastPressed != page && m_line.baud == 38400) {
                ui::TestBackend::Click(sheet->m_commPort.GetWindow(), res::IDC_BAUD38400);
            }
            if (page == 0 || page == 1 || page == 3) {
                // Next once per page: the click is handled before the next idle,
                // so still being here means the page refused it.
                if (lastPressed == page) return false;
                lastPressed = page;
                press(ui::ID_WIZNEXT);
                return true;
            }
            return false;
        };

        const double cpuBefore = ProcessCpuSeconds();
        const Clock::time_point wallBefore = Clock::now();
        app.InitInstance();
        figures.wallSeconds = Seconds(Clock::now() - wallBefore);
        figures.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
        // The callback refers to locals of this block, while the backend outlives the block, so it
        // is dropped here.
        backend.onIdle = nullptr;
        figures.deviceCpuSeconds = deviceCpu->load();
        if (app.m_lastResult != ui::ID_WIZFINISH) figures.failure = "the wizard did not finish";

        // The upload: from its first status text to the end of the pause
        // after the last piece (whose star ends its wait at once).
        Clock::time_point uploadStart{}, flashedAt{};
        // A default time point means not seen yet, so the first match is kept. The bare text marks
        // the start; each text that continues after a line break counts one piece.
        for (const SessionBackend::Stamp& s : backend.status) {
            if (s.text == "Uploading Flash Bios" && uploadStart == Clock::time_point{})
                uploadStart = s.at;
            if (s.text.rfind("Uploading Flash Bios\r\n", 0) == 0) ++figures.pieces;
            if (s.text == "VELKOR bios successfully flashed" && flashedAt == Clock::time_point{})
                flashedAt = s.at;
        }
        figures.uploadSeconds = Seconds(backend.lastPause - uploadStart);
        // The line may hand the answer over in several runs: the one that
        // completes the word is the moment the wizard can know it.
        Clock::time_point jumperAt{};
        std::string jumper;
        for (const Device::Event& e : device.Events()) {
            if (e.kind != Device::EventKind::kSent || e.label != "JUMPER") continue;
            jumper += e.text;
            if (jumperAt == Clock::time_point{} && jumper.find("JUMPER") != std::string::npos)
                jumperAt = e.at;
        }
        if (jumperAt == Clock::time_point{} || flashedAt == Clock::time_point{}) {
            if (figures.failure.empty()) figures.failure = "no JUMPER or no success text";
        } else {
            figures.jumperToStatusMs =
                std::chrono::duration<double, std::milli>(flashedAt - jumperAt).count();
        }
        // Rounds up to whole 1024-byte pieces: 8192 bytes need 8, 8193 would need 9.
        figures.ok = figures.failure.empty() && figures.pieces == (m_imageBytes + 1023) / 1024;
        if (!figures.ok && figures.failure.empty()) figures.failure = "pieces missing";

        // The threads are joined while app and device still exist, and the global thread pointers
        // are cleared only after that.
        StopReceiveWorkers();
        CChooseFile::ReleasePortObjects();
        g_flashFile.Close();
        platform::JoinAllThreads();
        g_dispatchThread = nullptr;
        g_readThread = nullptr;
        g_serialThread = nullptr;
        PublishFlashPageWnd(nullptr);
    }
    device.Stop();
    // The hook, backend and clock are taken out before Run returns, because the backend and the
    // scaled clock are locals and the globals would be left pointing at dead objects.
    platform::SetThreadExitHook(nullptr);
    ui::SetBackend(nullptr);
    platform::SetClock(previous);
    ::unsetenv("VELKOR_FLASH_PORTS");
    std::error_code ignored;
    // The error_code form does not throw, so a folder that cannot be removed still leaves the
    // figures to return.
    std::filesystem::remove_all(dir, ignored);
    return figures;
}
