// The whole wizard in its Qt window (Qt's offscreen platform) against the
// simulated VELKOR, driven as a person drives it.
//
// SetUp makes a temporary folder (the port directory, $VELKOR_FLASH_PORTS,
// and the test's files), a scaled process clock, the resources, and puts the
// shared state back to its start. The front end is the real QtBackend; a
// thin tap in front of it records what the banner and the progress bar were
// told, in order (QtBackend renders; the tap only listens). RunWizard runs
// the application's InitInstance while the script's steps run, one per idle
// moment of the interface thread, each when its condition holds. A
// watchdog cancels a run that waits too long for one step, naming it.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "platform/thread/Clock.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/qt/QtBackend.h"
#include "sim/Device.h"

namespace guiwizard {

ui::qt::QtBackend& Qt();

// Forwards everything to the QtBackend and keeps a record of the flash
// page's banner and progress bar.
class Tap final : public ui::UiBackend {
public:
    struct Mark {
        int id = 0;  // the control
        ui::Change what = ui::Change::kText;
        ui::ControlState state = ui::ControlState::kNeutral;
        std::string text;
    };

    void ProcessEvents(bool includeInput) override { Qt().ProcessEvents(includeInput); }
    void WaitForEvents(int64_t realMs, bool includeInput) override {
        Qt().WaitForEvents(realMs, includeInput);
    }
    void Wake() override { Qt().Wake(); }
    void WindowCreated(ui::Window& w) override { Qt().WindowCreated(w); }
    void WindowChanged(ui::Window& w, ui::Change what) override;
    void WindowDestroyed(ui::Window& w) override { Qt().WindowDestroyed(w); }
    bool RunFileDialog(ui::FileDialogRequest& request) override {
        return Qt().RunFileDialog(request);
    }
    void ShowHelp(int contextId, const std::string& title) override {
        Qt().ShowHelp(contextId, title);
    }

    // Interface thread only.
    std::vector<Mark> marks;
    // The banner's states, in order, each once when it changed.
    std::vector<ui::ControlState> BannerStates() const;
};

class GuiWizardTest : public ::testing::Test {
public:
    static constexpr std::chrono::seconds kWatchdog{20};
    enum Page { kWelcome = 0, kPort = 1, kFile = 2, kInstructions = 3, kFlash = 4, kFinished = 5 };
    using Device = velkor::sim::Device;

protected:
    void SetUp() override;
    void TearDown() override;

    void UseClockFactor(double factor);
    int RealMs(int clockMs) const;
    std::string WriteFile(const std::string& name, const std::string& bytes);
    const std::string& Dir() const { return m_dir; }
    std::string PortDir() const { return m_dir + "/ports"; }

    // The device on COM1 of the test's port directory, timed like a real one
    // on the test's clock.
    Device::Options DeviceOptions() const;
    Device& StartDevice(const Device::Options& options);
    std::string Image() const;

    // The script: steps run in order, each once its condition holds.
    void Then(std::string what, std::function<bool()> ready, std::function<void()> act);
    void Do(std::string what, std::function<void()> act) {
        Then(
            std::move(what), [] { return true; }, std::move(act));
    }
    // Runs the wizard to its end; the sheet's result (ID_WIZFINISH ...).
    intptr_t RunWizard();
    bool TimedOut() const { return m_timedOut; }

    // What the user sees (inside steps).
    CWizardSheet* Sheet() const { return m_sheet; }
    bool OnPage(int page) const;
    ui::LPARAM Buttons() const;
    ui::Window* PageWindow(int page) const;
    ui::Control* PageControl(int page, int id) const;
    QWidget* PageWidget(int page, int id) const;
    std::string FlashStatus() const;
    bool MessageBoxUp() const;
    // The window in front (the sheet, a box, the About box), or null; is
    // it the sheet itself, with nothing over it?
    QWidget* Front() const;
    bool SheetInFront() const;

    // The mouse: a click on a button of the sheet, and an edit box of the
    // page in view given the focus and filled with `text`.
    QWidget* SheetButton(int id) const;
    bool ButtonUsable(int id) const;
    void Press(int id);
    void TypeInto(int controlId, const std::string& text);

    // The keyboard, and nothing else: keys go to the widget with the focus.
    static QWidget* FocusWidget();
    static void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void Type(const QString& text);
    // The window system's road: the click or key reaches the top-level
    // window, and Qt routes it to the control under the pointer or with the
    // focus, as it routes a real mouse's and keyboard's.
    static void ClickThroughWindow(QWidget* target, Qt::MouseButton button = Qt::LeftButton);
    static void KeyThroughWindow(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses Tab until `target` has the focus; false when it never gets it.
    static bool TabTo(QWidget* target, int limit = 16);

    // The usual road with the keyboard: Enter on the welcome page, COM1 and
    // Alt+N on the port page, the file name typed and Enter on the file
    // page, Enter on the instructions page.
    void KeyboardToFlashPage(const std::string& file);

    Tap m_tap;
    std::unique_ptr<Device> m_device;
    CWizardApp m_app;

private:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    bool OnIdle();

    std::string m_dir;
    std::unique_ptr<platform::ScaledClock> m_clock;
    platform::Clock* m_previousClock = nullptr;
    bool m_clockSet = false;
    double m_factor = 10;
    CWizardSheet* m_sheet = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace guiwizard
