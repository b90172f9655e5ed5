/*
 * Runs the real wizard in the test process against a simulated device and plays a script of steps
 * on it. A test queues steps with Then() and calls RunWizard(); while InitInstance() runs, the
 * backend's idle hook calls OnIdle(), which performs the first step once its condition holds. The
 * application and backend live for the whole program, while the directory, clock, device and queue
 * are set up afresh for each test. The sheet is known only during a run, so the helpers that use
 * it belong inside steps.
 */
#include "tests/gui/a11y/QtWizardFixture.h"

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/Globals.h"
#include "pages/CChooseFile.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/QtBackend.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"

namespace {

ui::qt::QtBackend* g_backend = nullptr;
QApplication* g_app = nullptr;

// One application and front end for the test program, as in the real one.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "vf_gui_a11y_tests";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
        // Otherwise closing the wizard's last window would ask the application to quit, though
        // later tests still use it.
        QApplication::setQuitOnLastWindowClosed(false);
        ui::BindInterfaceThread();
        // Never destroyed, like the program's: workers may still wake it.
        g_backend = new ui::qt::QtBackend();
        ui::SetBackend(g_backend);
        g_backend->Attach();
    }
    void TearDown() override {
        g_backend->Detach();
        delete g_app;
        g_app = nullptr;
    }
};

// Registered during static initialisation, before the tests run. Google Test owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

// Divides by the factor the scaled clock is given. If that were 50, 2000 would become 40, and 20
// would be cut to 0 and raised to 1, so a delay never vanishes.
int RealMs(int clockMs) {
    const int ms = static_cast<int>(clockMs / QtWizardFixture::kClockFactor);
    return ms > 0 ? ms : 1;
}

}  // namespace

void QtWizardFixture::SetUp() {
    // mkdtemp() writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/vf-a11y-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    const std::string ports = m_dir + "/ports";
    std::filesystem::create_directories(ports);
    ::setenv("VELKOR_FLASH_PORTS", ports.c_str(), 1);

    ui::RestartQueueForTesting();
    ui::BindInterfaceThread();
    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    ResetSharedState();
    m_clock = std::make_unique<platform::ScaledClock>(kClockFactor);
    // The old clock is kept so that TearDown() can put it back.
    m_previousClock = platform::SetClock(m_clock.get());

    velkor::sim::Device::Options options;
    options.com = 1;
    options.portDir = ports;
    options.bootMs = RealMs(500);
    options.eraseMs = RealMs(2000);
    options.pieceIdleMs = RealMs(300);
    options.programMs = RealMs(3000);
    options.splitGapMs = RealMs(20);
    m_device = std::make_unique<velkor::sim::Device>(options);
    ASSERT_TRUE(m_device->Start()) << m_device->LastError();
}

void QtWizardFixture::TearDown() {
    g_backend->onIdle = nullptr;
    // Workers first, then the port objects they read from, then the threads.
    StopReceiveWorkers();
    CChooseFile::ReleasePortObjects();
    g_flashFile.Close();
    platform::JoinAllThreads();
    ResetSharedState();
    platform::SetThreadExitHook(nullptr);
    // Done after the threads are joined, so none of them is still reading the scaled clock, and
    // before the fixture's own m_clock is destroyed.
    platform::SetClock(m_previousClock);
    m_device.reset();
    ui::RestartQueueForTesting();
    ::unsetenv("VELKOR_FLASH_PORTS");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void QtWizardFixture::Then(std::string what, std::function<bool()> ready,
                           std::function<void()> act) {
    m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
}

// Returns true only when it ran a step or gave up. At most one step runs per call, so the next
// condition is tested on a later call, after the wizard has had a chance to react.
bool QtWizardFixture::OnIdle() {
    if (!m_sheet) {
        // The sheet is a local of InitInstance: find it once it has the focus.
        if (ui::Window* w = ui::FromHandle(ui::GetFocus()); w && w->Role() == ui::WindowRole::Sheet)
            m_sheet = dynamic_cast<CWizardSheet*>(ui::GetOwnerCWnd(w));
        if (!m_sheet) return false;
    }
    if (m_stalled || m_steps.empty()) return false;
    // Real time since RunWizard() began, not scaled time and not time per step: the whole script
    // shares one limit.
    if (std::chrono::steady_clock::now() - m_started > kWatchdog) {
        m_stalled = true;
        ADD_FAILURE() << "the wizard did not get on; still waiting for: " << m_steps.front().what;
        // Emptied so that RunWizard() does not report the same stall again as unfinished steps.
        m_steps.clear();
        ui::PostQuitMessage(99);
        return true;
    }
    if (!m_steps.front().ready()) return false;
    // Taken off the queue before it acts: a click may open a modal box whose own loop calls
    // OnIdle() again, and that call must find the next step, not this one.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step.act();
    return true;
}

intptr_t QtWizardFixture::RunWizard() {
    m_started = std::chrono::steady_clock::now();
    g_backend->onIdle = [this] { return OnIdle(); };
    // The device's side changes without a message to the interface thread:
    // a timer makes it look at the script again.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [] {});
    poll.start();
    m_app.InitInstance();
    poll.stop();
    g_backend->onIdle = nullptr;
    // The sheet went with InitInstance(), so the pointer must not outlive the call.
    m_sheet = nullptr;
    // The message is evaluated only on failure, so front() is not called on an empty queue.
    EXPECT_TRUE(m_steps.empty()) << "the wizard ended before: " << m_steps.front().what;
    return m_app.m_lastResult;
}

bool QtWizardFixture::OnPage(int page) const {
    return m_sheet && m_sheet->HasWindow() && !m_sheet->HasEnded() &&
           m_sheet->GetActiveIndex() == page;
}

QWidget* QtWizardFixture::Front() const { return g_backend->ActiveTopLevel(); }

bool QtWizardFixture::SheetInFront() const {
    // Front() is tested by itself so that two null pointers do not count as a match.
    return m_sheet && m_sheet->HasWindow() && Front() &&
           Front() == ui::qt::QtBackend::WidgetOf(m_sheet->GetWindow());
}

QWidget* QtWizardFixture::SheetButton(int id) const {
    return m_sheet ? ui::qt::QtBackend::ControlWidget(m_sheet->GetWindow(), id) : nullptr;
}

bool QtWizardFixture::ButtonUsable(int id) const {
    QWidget* b = SheetButton(id);
    return b && b->isVisible() && b->isEnabled();
}

void QtWizardFixture::Press(int id) {
    auto* b = dynamic_cast<QAbstractButton*>(SheetButton(id));
    ASSERT_NE(b, nullptr) << "no sheet button " << id;
    // click() does nothing on a disabled button, so a step should wait for ButtonUsable() where
    // that can happen.
    b->click();
}

void QtWizardFixture::TypeInto(int controlId, const std::string& text) {
    ASSERT_TRUE(m_sheet && m_sheet->GetActivePage());
    auto* edit = dynamic_cast<QLineEdit*>(
        ui::qt::QtBackend::ControlWidget(m_sheet->GetActivePage()->GetWindow(), controlId));
    ASSERT_NE(edit, nullptr) << "no edit box " << controlId;
    edit->setFocus(Qt::OtherFocusReason);
    // The first key typed replaces the old text; an empty `text` therefore leaves the old contents
    // in place.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(text));
}

std::string QtWizardFixture::WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream closes on return, so the file is complete by the time the caller uses its path.
    return path;
}
