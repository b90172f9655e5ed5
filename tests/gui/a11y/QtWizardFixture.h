// The whole wizard on the Qt front end (Qt's offscreen platform), against the
// simulated VELKOR on COM1 of a temporary port folder, driven by a scripted
// user.
//
// SetUp binds this thread as the interface thread, installs the resources, a
// process clock ten times as fast as the wall (the device's delays are
// scaled to match), puts the shared variables back to their start values,
// and starts the device switched off. RunWizard runs the application's
// InitInstance while the script acts: each step waits until its condition
// holds, then acts once. A timer keeps the interface thread looking at the
// script; a watchdog ends a run that stalls. TearDown stops the receive
// workers, releases the port objects and joins every thread.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "platform/thread/Clock.h"
#include "sim/Device.h"

class QtWizardFixture : public ::testing::Test {
public:
    enum Page { kWelcome = 0, kPort = 1, kFile = 2, kInstructions = 3, kFlash = 4, kFinished = 5 };
    static constexpr double kClockFactor = 10;
    static constexpr std::chrono::seconds kWatchdog{30};

protected:
    void SetUp() override;
    void TearDown() override;

    // A step of the user: when ready() holds, act() runs once.
    void Then(std::string what, std::function<bool()> ready, std::function<void()> act);
    // Runs the wizard until InitInstance returns; the sheet's result.
    intptr_t RunWizard();

    // --- what the user sees and does (inside a step) ---
    CWizardSheet* Sheet() const { return m_sheet; }
    bool OnPage(int page) const;
    // The window in front (the sheet, a box, the About box), or null.
    QWidget* Front() const;
    // Is the window in front the sheet itself (no box over it)?
    bool SheetInFront() const;
    QWidget* SheetButton(int id) const;
    bool ButtonUsable(int id) const;
    void Press(int id);                                     // clicks a button of the sheet
    void TypeInto(int controlId, const std::string& text);  // keys into the page's edit box

    // A file in the test's folder; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    velkor::sim::Device& Device() { return *m_device; }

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
    std::unique_ptr<velkor::sim::Device> m_device;
    CWizardApp m_app;
    CWizardSheet* m_sheet = nullptr;
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_started;
    bool m_stalled = false;
};
