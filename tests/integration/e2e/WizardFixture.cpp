/*
 * Runs the real wizard on the test's own thread and lets a script act as its user. RunWizard
 * blocks in InitInstance; whenever the interface thread goes idle, the backend's hook looks for
 * the sheet and then offers the script its next step. The steps' conditions read the controls
 * through the text getters, and their actions go through Press, TypeInto and ClickControl. A
 * second thread only wakes the interface thread, calls the test's tick and posts the watchdog's
 * verdict. The sheet pointer is set only during a run; without it the getters return empty text or
 * -1. Environment, clock, backend and hooks belong to the whole process, so TearDown has to put
 * them back.
 */
#include "WizardFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pages/CChooseFile.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/ui/QueueTestHooks.h"

namespace {

void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

// putenv is on every platform (setenv is not); its string must stay alive.
// An empty value reads as unset to the port lookup.
void SetPortsVariable(const std::string& value) {
    static std::string entry;
    entry = "VELKOR_FLASH_PORTS=" + value;
    ::putenv(entry.data());
}

// The user's settings folder (the adapter of the last flash): the test's own.
void SetSettingsVariable(const std::string& value) {
#ifdef _WIN32
    // A string apart from the one for the ports: putenv keeps the pointer, so a shared string
    // would overwrite the other variable's entry.
    static std::string entry;
    entry = "APPDATA=" + value;
#else
    static std::string entry;
    entry = "XDG_CONFIG_HOME=" + value;
#endif
    ::putenv(entry.data());
}

std::string MakeTempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (;;) {
        const std::filesystem::path dir = base / ("vf-e2e-" + std::to_string(random()));
        std::error_code error;
        // False without an error means that the name is already taken, so another number is tried.
        // A real error gives an empty path, which SetUp asserts against.
        if (std::filesystem::create_directory(dir, error)) return dir.string();
        if (error) return {};
    }
}

}  // namespace

void WizardFixture::SetUp() {
    m_dir = MakeTempDir();
    ASSERT_FALSE(m_dir.empty());
    std::filesystem::create_directories(PortDir());
    SetPortsVariable(PortDir());
    SetSettingsVariable(m_dir + "/config");

    ui::RestartQueueForTesting();
    ui::BindInterfaceThread();
    ui::SetBackend(&m_backend);
    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    ResetSharedState();
    UseClockFactor(10);
    // RunWizard replaces this hook with one that first waits for the sheet, and clears it at the
    // end.
    m_backend.onIdle = [this] { return m_user.OnIdle(); };
}

void WizardFixture::TearDown() {
    m_backend.onIdle = nullptr;
    m_backend.beforeBlock = nullptr;
    // Nothing may outlive what it uses: workers first, then the port objects
    // they read from, then every thread record.
    StopReceiveWorkers();
    CChooseFile::ReleasePortObjects();
    g_flashFile.Close();
    platform::JoinAllThreads();
    ResetSharedState();
    platform::SetThreadExitHook(nullptr);
    // Only after the threads are joined, as they may still read the fixture's clock until then.
    platform::SetClock(m_previousClock);
    ui::SetBackend(nullptr);
    SetPortsVariable("");
    SetSettingsVariable("");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void WizardFixture::UseClockFactor(double factor) {
    UseClock(std::make_unique<platform::ScaledClock>(factor), factor);
}

void WizardFixture::UseClock(std::unique_ptr<platform::Clock> clock, double factor) {
    m_factor = factor;
    platform::Clock* previous = platform::SetClock(clock.get());
    // Only the first call sees the clock from before the test. Later calls get back the fixture's
    // own, which the next line destroys, so it must not be kept for TearDown.
    if (!m_clock) m_previousClock = previous;
    m_clock = std::move(clock);
}

int WizardFixture::RealMs(int clockMs) const {
    const int ms = static_cast<int>(clockMs / m_factor);
    // At factor 10, 2000 ms become 200; at factor 200, 100 ms would round down to 0 and become 1,
    // so that a wait never vanishes.
    return ms > 0 ? ms : 1;
}

std::string WizardFixture::WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void WizardFixture::Tick() {
    // Conditions on the device's side change without a message to the
    // interface thread: wake it now and then so the script looks again.
    const auto start = std::chrono::steady_clock::now();
    bool fired = false;
    while (m_running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (m_onTick) m_onTick();
        if (!fired && std::chrono::steady_clock::now() - start > kWatchdog) {
            fired = true;
            // Posted rather than done here, since the script and the controls belong to the
            // interface thread. The flag above keeps it to one post a run.
            m_backend.Post([this] {
                if (m_timedOut) return;
                m_timedOut = true;
                ADD_FAILURE() << "the wizard did not get on; still waiting for: "
                              << m_user.Waiting() << "; page " << ActivePage() << ", status \""
                              << FlashStatus() << "\", buttons " << Buttons() << ", "
                              << m_backend.messageBoxes.size() << " message boxes "
                              << ::testing::PrintToString(m_backend.messageBoxes)
                              << "; the output box: " << ::testing::PrintToString(FlashOutput());
                // An abandoned script counts as finished, so RunWizard does not report the same
                // hang a second time.
                m_user.Abandon();
                if (SheetUp()) Press(ui::IDCANCEL);
            });
        }
        m_backend.Wake();
    }
}

intptr_t WizardFixture::RunWizard() {
    // The sheet is a local object of InitInstance: find it once it is up.
    m_backend.onIdle = [this] {
        // Found through the focus: until a window with the sheet's role has it, the pointer stays
        // null and the search is repeated on the next idle.
        if (!m_sheet) {
            if (ui::Window* w = ui::FromHandle(ui::GetFocus())) {
                if (w->Role() == ui::WindowRole::kSheet)
                    m_sheet = dynamic_cast<CWizardSheet*>(ui::GetOwnerCWnd(w));
            }
        }
        // No step runs before the sheet has its window or after it has ended, so conditions and
        // clicks meet a live sheet.
        if (!m_sheet || !SheetUp()) return false;
        return m_user.OnIdle();
    };
    // Set before the thread starts, or Tick could find it false and return at once.
    m_running = true;
    m_ticker = std::thread([this] { Tick(); });
    m_app.InitInstance();
    m_running = false;
    m_ticker.join();
    // The sheet was local to InitInstance and is gone by now; the getters must not follow the old
    // pointer.
    m_sheet = nullptr;
    m_backend.onIdle = nullptr;
    EXPECT_TRUE(m_user.Finished()) << "the wizard ended before: " << m_user.Waiting();
    return m_app.m_lastResult;
}

bool WizardFixture::SheetUp() const {
    return m_sheet && m_sheet->HasWindow() && !m_sheet->HasEnded();
}

int WizardFixture::ActivePage() const { return m_sheet ? m_sheet->GetActiveIndex() : -1; }

ui::LPARAM WizardFixture::Buttons() const { return m_sheet ? m_sheet->WizButtons() : -1; }

namespace {
// A page without a window, a missing control and an empty one all read as "", so a condition may
// ask before the page exists. Visibility is not looked at, unlike in FlashWaitHint.
std::string ControlText(const ui::CWnd& page, int id) {
    ui::Control* c = page.HasWindow() ? ui::GetDlgItem(page.GetWindow(), id) : nullptr;
    return c ? c->Text() : std::string();
}
}  // namespace

std::string WizardFixture::FlashStatus() const {
    return m_sheet ? ControlText(m_sheet->m_flashBios, res::IDC_STATUS) : std::string();
}

std::string WizardFixture::FlashOutput() const {
    return m_sheet ? ControlText(m_sheet->m_flashBios, res::IDC_OUTPUT) : std::string();
}

std::string WizardFixture::FlashWaitHint() const {
    if (!m_sheet || !m_sheet->m_flashBios.HasWindow()) return {};
    std::string text;
    for (int id : {res::IDC_FLASH_WAIT_HINT, res::IDC_FLASH_WAIT_CHECKS}) {
        ui::Control* c = ui::GetDlgItem(m_sheet->m_flashBios.GetWindow(), id);
        // Hidden lines are skipped, and the line break comes only between two shown ones: "...
        // left.", a break, then the checks.
        if (c && c->IsVisible()) text += (text.empty() ? "" : "\r\n") + c->Text();
    }
    return text;
}

std::string WizardFixture::PortDeviceText() const {
    return m_sheet ? ControlText(m_sheet->m_commPort, res::IDC_PORT_DEVICE) : std::string();
}

std::string WizardFixture::PortBoxText() const {
    return m_sheet ? ControlText(m_sheet->m_commPort, res::IDC_PORT_EDIT) : std::string();
}

std::string WizardFixture::FileBoxText() const {
    return m_sheet ? ControlText(m_sheet->m_chooseFile, res::IDC_FILENAME) : std::string();
}

// Does nothing when no sheet is up, so a click that comes too late is lost without a failure.
void WizardFixture::Press(int buttonId) {
    if (SheetUp()) ui::TestBackend::Click(m_sheet->GetWindow(), buttonId);
}

void WizardFixture::TypeInto(int controlId, const std::string& text) {
    if (!SheetUp()) return;
    // The control is looked up on the page in view, so a step must wait for its page with OnPage
    // first.
    if (ui::CPropertyPage* page = m_sheet->GetActivePage())
        ui::TestBackend::Type(page->GetWindow(), controlId, text);
}

void WizardFixture::ClickControl(int controlId) {
    if (!SheetUp()) return;
    if (ui::CPropertyPage* page = m_sheet->GetActivePage())
        ui::TestBackend::Click(page->GetWindow(), controlId);
}

void WizardFixture::ToPortPage() {
    m_user.Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [this] { Press(ui::ID_WIZNEXT); });
}

// Only queues steps; they run later, inside RunWizard, which is why the lambdas copy the file,
// port and speed. The last step presses Next on the instructions page, and the caller's own step
// has to wait for the flash page.
void WizardFixture::ToFlashPage(const std::string& file, int port, int baud) {
    ToPortPage();
    m_user.Then(
        "the port page", [this] { return OnPage(kPort); },
        [this, port, baud] {
            TypeInto(res::IDC_PORT_EDIT, std::to_string(port));
            // Any speed other than 38400 selects 19200.
            ClickControl(baud == 38400 ? res::IDC_BAUD38400 : res::IDC_BAUD19200);
            Press(ui::ID_WIZNEXT);
        });
    m_user.Then(
        "the file page", [this] { return OnPage(kFile); },
        [this, file] {
            TypeInto(res::IDC_FILENAME, file);
            Press(ui::ID_WIZNEXT);
        });
    m_user.Then(
        "the instructions page", [this] { return OnPage(kInstructions); },
        [this] { Press(ui::ID_WIZNEXT); });
}

bool WizardFixture::QuitPosted() {
    ui::MSG msg;
    // Takes messages off the queue and drops them up to the quit message, so ask once, after the
    // run.
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
        if (msg.message == ui::WM_QUIT) return true;
    }
    return false;
}
