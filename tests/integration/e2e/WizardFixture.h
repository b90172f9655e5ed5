// The whole wizard under the test front end, driven as a user drives it.
//
// SetUp binds this thread as the interface thread, installs the recording
// front end, the resources and a scaled process clock, and puts every shared
// variable back to its start value; a temporary folder serves as the port
// directory ($VELKOR_FLASH_PORTS) and holds the test's files. RunWizard runs
// the application's InitInstance (the sheet, modally, and the Cancel
// teardown) while the script acts as the user. TearDown stops the receive
// workers, releases the port objects and joins every thread.
//
// A watchdog ends a run that hangs: after kWatchdog of real time it records
// a failure naming the step still awaited and cancels the wizard.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingBackend.h"
#include "UserScript.h"
#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "platform/thread/Clock.h"

class WizardFixture : public ::testing::Test {
public:
    static constexpr std::chrono::seconds kWatchdog{40};

    // Page indexes of the sheet.
    enum Page { kWelcome = 0, kPort = 1, kFile = 2, kInstructions = 3, kFlash = 4, kFinished = 5 };

protected:
    void SetUp() override;
    void TearDown() override;

    // The process clock runs `factor` times as fast as the wall from now on.
    void UseClockFactor(double factor);
    // This clock from now on; RealMs() converts at `factor`.
    void UseClock(std::unique_ptr<platform::Clock> clock, double factor);
    // Runs every few milliseconds of real time while the wizard runs, on
    // the watchdog's thread. Set before RunWizard().
    void OnTick(std::function<void()> tick) { m_onTick = std::move(tick); }
    double ClockFactor() const { return m_factor; }
    // Real milliseconds for a span of the process clock (at least 1).
    int RealMs(int clockMs) const;

    // A file in the test's folder; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    const std::string& Dir() const { return m_dir; }
    std::string PortDir() const { return m_dir + "/ports"; }

    // Runs the wizard until the application's InitInstance returns; the
    // result of the sheet (ID_WIZFINISH, IDCANCEL ...).
    intptr_t RunWizard();

    // --- what the user sees and does (interface thread: inside the script) ---
    CWizardSheet* Sheet() const { return m_sheet; }
    bool SheetUp() const;
    int ActivePage() const;
    ui::LPARAM Buttons() const;
    std::string FlashStatus() const;
    std::string FlashOutput() const;
    // The lines beside the status during a long wait (time left, then what to
    // check), one under the other; empty when they are hidden.
    std::string FlashWaitHint() const;
    std::string PortDeviceText() const;
    std::string PortBoxText() const;
    std::string FileBoxText() const;
    // Clicks a button of the sheet (ID_WIZNEXT, ID_WIZBACK, ID_WIZFINISH, IDCANCEL).
    void Press(int buttonId);
    // Types into / clicks a control of the page in view.
    void TypeInto(int controlId, const std::string& text);
    void ClickControl(int controlId);
    bool OnPage(int page) const { return SheetUp() && ActivePage() == page; }

    // Script pieces for the usual road: welcome Next, port Next (with the
    // number and speed given), file (name typed) Next, instructions Next.
    void ToFlashPage(const std::string& file, int port = 1, int baud = 19200);
    void ToPortPage();

    // Did the application post its quit message (the program ends)?
    bool QuitPosted();

    RecordingBackend m_backend;
    UserScript m_user;
    CWizardApp m_app;
    std::atomic<bool> m_timedOut{false};

private:
    void Tick();

    std::string m_dir;
    double m_factor = 1.0;
    std::unique_ptr<platform::Clock> m_clock;
    std::function<void()> m_onTick;
    platform::Clock* m_previousClock = nullptr;
    CWizardSheet* m_sheet = nullptr;
    std::atomic<bool> m_running{false};
    std::thread m_ticker;
};
