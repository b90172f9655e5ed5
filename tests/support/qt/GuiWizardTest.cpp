/*
 * Drives the real wizard through its Qt windows from a list of steps. A test queues steps with
 * Then and calls RunWizard, which blocks in InitInstance while OnIdle runs each step once its
 * condition holds; a watchdog cancels a run that stops moving. SetUp puts a recording Tap in front
 * of the Qt backend, speeds up the clock and points the port and settings directories at a
 * temporary folder, and TearDown undoes this. The remaining helpers find pages and controls and
 * send them clicks and keys.
 */
#include "tests/support/qt/GuiWizardTest.h"

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "pages/CChooseFile.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/qt/QtTestApp.h"
#include "tests/support/ui/QueueTestHooks.h"

namespace guiwizard {

namespace {

// Initialised for the sake of the call, which is made during static initialisation, ahead of the
// tests; the value itself is not read.
[[maybe_unused]] const bool kQtApplication = vftest::UseQtApplication("vf_gui_wizard_tests");

// SetUp installs this as the thread exit hook, so a finishing worker wakes the interface thread's
// wait. The backend may be absent, hence the check.
void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

}  // namespace

ui::qt::QtBackend& Qt() { return vftest::QtApp(); }

// --- Tap ----------------------------------------------------------------------

void Tap::WindowChanged(ui::Window& w, ui::Change what) {
    // The role is tested first because the cast below is valid only for controls.
    if (w.Role() == ui::WindowRole::kControl &&
        (w.Id() == res::IDC_FLASH_RESULT || w.Id() == res::IDC_FLASH_PROGRESS) &&
        (what == ui::Change::kState || what == ui::Change::kText)) {
        const auto& c = static_cast<const ui::Control&>(w);
        marks.push_back(Mark{w.Id(), what, c.State(), c.Text()});
    }
    // Forwarded whether or not it was recorded; without this the Qt widgets would no longer follow
    // the wizard's windows.
    Qt().WindowChanged(w, what);
}

// Text changes of the banner are left out, and a state reported twice in a row appears twice.
std::vector<ui::ControlState> Tap::BannerStates() const {
    std::vector<ui::ControlState> states;
    for (const Mark& m : marks)
        if (m.id == res::IDC_FLASH_RESULT && m.what == ui::Change::kState)
            states.push_back(m.state);
    return states;
}

// --- Fixture --------------------------------------------------------------------

void GuiWizardTest::SetUp() {
    char pattern[] = "/tmp/vf-guiwizard-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::filesystem::create_directories(PortDir());
    ::setenv("VELKOR_FLASH_PORTS", PortDir().c_str(), 1);
    // The user's settings (the adapter of the last flash) are the test's own.
    ::setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);

    ui::RestartQueueForTesting();
    ui::MSG msg;
    // Empties the queue, so no message left from an earlier test reaches this wizard.
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    }
    ui::SetBackend(&m_tap);
    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    ResetSharedState();
    UseClockFactor(10);
}

void GuiWizardTest::TearDown() {
    // The callback holds this fixture, so it goes before anything it uses is taken down.
    Qt().onIdle = nullptr;
    StopReceiveWorkers();
    CChooseFile::ReleasePortObjects();
    g_flashFile.Close();
    // Threads are joined while the device and the scaled clock still exist, since one that is
    // still running may use either. The shared state is reset after that, so no thread can write
    // to it again.
    platform::JoinAllThreads();
    ResetSharedState();
    m_device.reset();
    platform::SetThreadExitHook(nullptr);
    if (m_clockSet) platform::SetClock(m_previousClock);
    ui::SetBackend(&Qt());
    ui::RestartQueueForTesting();
    ::unsetenv("VELKOR_FLASH_PORTS");
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void GuiWizardTest::UseClockFactor(double factor) {
    m_factor = factor;
    auto clock = std::make_unique<platform::ScaledClock>(factor);
    platform::Clock* previous = platform::SetClock(clock.get());
    // Only the first call sees the original clock. On a second call SetClock returns this
    // fixture's own earlier clock, which is destroyed below and must not be restored in TearDown.
    if (!m_clockSet) m_previousClock = previous;
    m_clockSet = true;
    // The new clock is already installed when this assignment destroys the old one, so the
    // installed pointer stays valid throughout.
    m_clock = std::move(clock);
}

// Converts wizard time to real time: at factor 10, 500 becomes 50. A result below one is raised to
// 1, so 5 gives 1 and not a wait of zero.
int GuiWizardTest::RealMs(int clockMs) const {
    const int ms = static_cast<int>(clockMs / m_factor);
    return ms > 0 ? ms : 1;
}

std::string GuiWizardTest::WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The times follow the factor in force now, so UseClockFactor must come before this call. At
// factor 10 programming takes 300 real ms.
GuiWizardTest::Device::Options GuiWizardTest::DeviceOptions() const {
    Device::Options options;
    options.com = 1;
    options.portDir = PortDir();
    options.bootMs = RealMs(500);
    options.eraseMs = RealMs(2000);
    options.pieceIdleMs = RealMs(300);  // shorter than the wizard's pause, as on a real device
    options.programMs = RealMs(3000);
    options.splitGapMs = RealMs(20);
    return options;
}

GuiWizardTest::Device& GuiWizardTest::StartDevice(const Device::Options& options) {
    m_device = std::make_unique<Device>(options);
    // A failed start is reported but does not end the test, and the device is returned all the
    // same.
    EXPECT_TRUE(m_device->Start()) << m_device->LastError();
    return *m_device;
}

std::string GuiWizardTest::Image() const {
    if (!m_device) return {};
    const std::vector<uint8_t> image = m_device->Image();
    return std::string(image.begin(), image.end());
}

// Only queues the step. Steps run strictly in order, and an empty ready means that the step waits
// for nothing but the sheet.
void GuiWizardTest::Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
    m_steps.push_back(Step{std::move(what), std::move(ready), std::move(act)});
}

// Runs at most one step per call and returns true only when it ran one.
bool GuiWizardTest::OnIdle() {
    if (!m_sheet) {
        // The sheet is a local object of InitInstance: find it once it is up.
        if (ui::Window* w = ui::FromHandle(ui::GetFocus());
            w && w->Role() == ui::WindowRole::kSheet)
            m_sheet = dynamic_cast<CWizardSheet*>(ui::GetOwnerCWnd(w));
    }
    if (m_next >= m_steps.size()) return false;
    Step& step = m_steps[m_next];
    if (!m_sheet || (step.ready && !step.ready())) {
        // Not yet: look again shortly (the wait returns when the timer fires).
        QTimer::singleShot(5, [] {});
        return false;
    }
    // Moved on before act runs: if act starts a nested message loop, OnIdle is entered again and
    // must find the next step, not this one a second time.
    ++m_next;
    if (step.act) step.act();
    // The watchdog counts from the last step done: a slow machine may take
    // long over the whole run, but not over one wait.
    m_started = std::chrono::steady_clock::now();
    return true;
}

// Blocks until the wizard ends, so all steps that start it off must be queued beforehand. Returns
// the application's last result.
intptr_t GuiWizardTest::RunWizard() {
    m_started = std::chrono::steady_clock::now();
    Qt().onIdle = [this] { return OnIdle(); };
    // A run that stalls is cancelled, then ended, rather than left to hang.
    QTimer watchdog;
    int fired = 0;
    watchdog.setInterval(200);
    QObject::connect(&watchdog, &QTimer::timeout, [this, &fired] {
        // Each firing pushes the limit out by 2 seconds. The first, at kWatchdog without a
        // finished step, reports and cancels; the next, 2 seconds later, posts a quit in case the
        // cancel did not end the run.
        if (std::chrono::steady_clock::now() - m_started <
            kWatchdog + std::chrono::seconds(2 * fired))
            return;
        if (fired++ == 0) {
            m_timedOut = true;
            ui::Window* front = ui::FromHandle(ui::GetFocus());
            ADD_FAILURE() << "the wizard did not get on; still waiting for: "
                          << (m_next < m_steps.size() ? m_steps[m_next].what : "(the end)")
                          << "; page " << (m_sheet ? m_sheet->GetActiveIndex() : -1)
                          << ", status \"" << FlashStatus() << "\", buttons " << Buttons()
                          << ", in front: " << (front ? front->Text() : std::string("nothing"));
            // Drops the remaining steps so none acts on a wizard being cancelled. It also
            // satisfies the check after the run, so the stall is not reported twice.
            m_next = m_steps.size();
            if (m_sheet && m_sheet->HasWindow())
                ui::PostMessage(m_sheet->GetSafeHwnd(), ui::WM_COMMAND, ui::IDCANCEL, 0);
        } else {
            ui::PostQuitMessage(99);
        }
    });
    watchdog.start();
    m_app.InitInstance();
    watchdog.stop();
    Qt().onIdle = nullptr;
    // The sheet lived inside InitInstance and is gone by now; the helpers treat null as no wizard.
    m_sheet = nullptr;
    EXPECT_EQ(m_next, m_steps.size())
        << "the wizard ended before: " << (m_next < m_steps.size() ? m_steps[m_next].what : "");
    return m_app.m_lastResult;
}

bool GuiWizardTest::OnPage(int page) const {
    return m_sheet && m_sheet->HasWindow() && !m_sheet->HasEnded() &&
           m_sheet->GetActiveIndex() == page;
}

// Gives -1 when there is no sheet, which keeps that case apart from a sheet with no button flags
// set.
ui::LPARAM GuiWizardTest::Buttons() const { return m_sheet ? m_sheet->WizButtons() : -1; }

ui::Window* GuiWizardTest::PageWindow(int page) const {
    if (!m_sheet || page < 0 || page >= m_sheet->GetPageCount()) return nullptr;
    return m_sheet->GetPage(page)->GetWindow();
}

ui::Control* GuiWizardTest::PageControl(int page, int id) const {
    return ui::GetDlgItem(PageWindow(page), id);
}

QWidget* GuiWizardTest::PageWidget(int page, int id) const {
    return ui::qt::QtBackend::ControlWidget(PageWindow(page), id);
}

std::string GuiWizardTest::FlashStatus() const {
    ui::Control* c = PageControl(kFlash, res::IDC_STATUS);
    return c ? c->Text() : std::string();
}

QWidget* GuiWizardTest::Front() const { return Qt().ActiveTopLevel(); }

bool GuiWizardTest::SheetInFront() const {
    // Front must be non-null before the comparison, or two missing widgets would count as equal.
    return m_sheet && m_sheet->HasWindow() && Front() &&
           Front() == ui::qt::QtBackend::WidgetOf(m_sheet->GetWindow());
}

QWidget* GuiWizardTest::SheetButton(int id) const {
    return m_sheet ? ui::qt::QtBackend::ControlWidget(m_sheet->GetWindow(), id) : nullptr;
}

bool GuiWizardTest::ButtonUsable(int id) const {
    QWidget* b = SheetButton(id);
    return b && b->isVisible() && b->isEnabled();
}

void GuiWizardTest::Press(int id) {
    auto* b = dynamic_cast<QAbstractButton*>(SheetButton(id));
    ASSERT_NE(b, nullptr) << "no sheet button " << id;
    // Qt ignores click on a disabled button without any error, so a step should wait for
    // ButtonUsable first.
    b->click();
}

void GuiWizardTest::TypeInto(int controlId, const std::string& text) {
    ASSERT_TRUE(m_sheet && m_sheet->GetActivePage());
    auto* edit = dynamic_cast<QLineEdit*>(
        ui::qt::QtBackend::ControlWidget(m_sheet->GetActivePage()->GetWindow(), controlId));
    ASSERT_NE(edit, nullptr) << "no edit box " << controlId;
    edit->setFocus(Qt::OtherFocusReason);
    // Selects the old text so that the typed text replaces it instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(text));
}

bool GuiWizardTest::MessageBoxUp() const {
    ui::Window* w = ui::FromHandle(ui::GetFocus());
    return w && w->Role() == ui::WindowRole::kMessageBox;
}

// Falls back to the active window when no widget in it has the focus, and returns null when no
// window is active either.
QWidget* GuiWizardTest::FocusWidget() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

void GuiWizardTest::Key(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = FocusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void GuiWizardTest::Type(const QString& text) {
    QWidget* target = FocusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QTest::keyClicks(target, text);
}

void GuiWizardTest::ClickThroughWindow(QWidget* target, Qt::MouseButton button) {
    ASSERT_NE(target, nullptr);
    QWidget* top = target->window();
    ASSERT_NE(top->windowHandle(), nullptr) << "no window for the click";
    // Sent to the native window rather than to the widget, so Qt itself decides what lies under
    // the point. A widget covering the target gets the click, as it would from a real mouse.
    QTest::mouseClick(top->windowHandle(), button, Qt::NoModifier,
                      target->mapTo(top, target->rect().center()));
}

void GuiWizardTest::KeyThroughWindow(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = FocusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the keyboard";
    QWindow* window = focus->window()->windowHandle();
    ASSERT_NE(window, nullptr) << "no window for the key";
    QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
}

bool GuiWizardTest::TabTo(QWidget* target, int limit) {
    // Stops as soon as the target has the focus, and presses nothing if it has it already. The
    // limit ends the loop when Tab never gets there.
    for (int i = 0; i < limit && FocusWidget() != target; ++i) Key(Qt::Key_Tab);
    return FocusWidget() == target;
}

// Queues four steps and returns before any has run; RunWizard carries them out. The file name is
// captured by value because the parameter is gone by then.
void GuiWizardTest::KeyboardToFlashPage(const std::string& file) {
    Then(
        "the welcome page", [this] { return OnPage(kWelcome); }, [] { Key(Qt::Key_Return); });
    Then(
        "the port page", [this] { return OnPage(kPort); },
        [this] {
            // The number: Tab to its box, select what is there, type.
            ASSERT_TRUE(TabTo(PageWidget(kPort, res::IDC_PORT_EDIT)))
                << "Tab never reached the port box";
            Key(Qt::Key_A, Qt::ControlModifier);
            // COM 1 matches the port in DeviceOptions. The Ctrl+A before it makes the digit
            // replace the old number: with 3 in the box, typing alone could give 31 or 13.
            Type(QStringLiteral("1"));
            Key(Qt::Key_N, Qt::AltModifier);
        });
    Then(
        "the file page", [this] { return OnPage(kFile); },
        [this, file] {
            // A failed assertion leaves only this lambda. The page then stays where it is, and the
            // watchdog ends the run at the next step.
            ASSERT_TRUE(TabTo(PageWidget(kFile, res::IDC_FILENAME)))
                << "Tab never reached the file box";
            Type(QString::fromStdString(file));
            Key(Qt::Key_Return);
        });
    Then(
        "the instructions page", [this] { return OnPage(kInstructions); },
        [] { Key(Qt::Key_Return); });
}

}  // namespace guiwizard
