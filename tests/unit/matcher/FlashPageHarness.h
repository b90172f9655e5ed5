// A flash page in a one-page wizard on the test front end, with the process
// clock under the test's control. The scenario runs where the flashing
// procedure runs: inside the page's WM_START_FLASH handler, so every wait in
// it lets messages through exactly as in the wizard.
//
// The test's "user and device" is a script of steps that run, one each time
// the interface thread would block; when the script is used up, every block
// moves the clock on to the next whole second. A watchdog ends a wait that
// never blocks (a spinning loop) by jumping the clock far ahead.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/CFlashBios.h"
#include "pages/RunRecord.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/ui/TestBackend.h"

namespace harness {

class TinyApp : public ui::CWinApp {};

// Counts what the output box is told, to show one insertion a block.
class CountingBackend : public ui::TestBackend {
public:
    void WindowChanged(ui::Window& w, ui::Change what) override {
        if (what == ui::Change::kAppended && w.Id() == res::IDC_OUTPUT) ++appended;
    }
    int appended = 0;
};

class TestPage : public CFlashBios {
public:
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == WM_START_FLASH) {
            ++startFlashCount;
            if (scenario) scenario(*this);
            return 0;
        }
        return CFlashBios::WindowProc(message, wParam, lParam);
    }
    ui::BOOL OnInitDialog() override {
        ui::BOOL r = CFlashBios::OnInitDialog();
        if (onInit) onInit(*this);
        return r;
    }
    // What the CharQueue holds, oldest first, without taking it.
    std::string Queued() const {
        CharQueue copy = m_charQueue;
        std::string s;
        while (copy.Count() > 0) s.push_back(static_cast<char>(copy.Pop()));
        return s;
    }
    std::string Output() const { return OutputText(); }

    std::function<void(TestPage&)> scenario;
    std::function<void(TestPage&)> onInit;
    int startFlashCount = 0;
};

// A second page, so the wizard can leave the flash page and come back.
class OtherPage : public ui::CPropertyPage {
public:
    OtherPage() : CPropertyPage(res::IDD_FINISHED) {}
};

class FlashPageHarness : public ::testing::Test {
protected:
    static constexpr int64_t kStartMs = 1'000'000'500;  // half-way through a second

    void SetUp() override {
        g_run = &run;
        ui::RestartQueueForTesting();
        ui::BindInterfaceThread();
        ui::SetBackend(&backend);
        res::RegisterResources();
        platform::SetClock(&clock);
        g_stopSerial = false;
        g_abortWait = false;
        g_userCancelled = false;
        sheet.AddPage(&page);
        sheet.AddPage(&other);
        sheet.SetWizardMode();
        backend.onIdle = [this] { return Idle(); };
        m_watchdog = std::thread([this] { Watch(); });
    }
    void TearDown() override {
        {
            std::lock_guard lock(m_watchMutex);
            m_done = true;
        }
        m_watchCv.notify_all();
        m_watchdog.join();
        platform::SetClock(nullptr);
        ui::SetBackend(nullptr);
        PublishFlashPageWnd(nullptr);
        g_stopSerial = false;
        g_abortWait = false;
        g_userCancelled = false;
    }

    // Runs the scenario inside the page's WM_START_FLASH, then closes the wizard.
    void Run(std::function<void(TestPage&)> scenario) {
        page.scenario = [this, scenario](TestPage& p) {
            scenario(p);
            if (!m_keepOpen) ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
        };
        sheet.DoModal();
    }

    // Script steps.
    using Step = std::function<void()>;
    void Script(std::vector<Step> steps) { m_steps = std::deque<Step>(steps.begin(), steps.end()); }
    // A received block as the dispatcher hands it over: the bytes and a 0 byte.
    Step Deliver(const std::string& bytes) {
        return [this, bytes] { PostBlock(bytes); };
    }
    Step DeliverTogether(std::vector<std::string> blocks) {
        return [this, blocks] {
            for (const auto& b : blocks) PostBlock(b);
        };
    }
    Step ClickBack() {
        return [this] { ui::TestBackend::Click(sheet.GetWindow(), ui::ID_WIZBACK); };
    }
    Step Jump(int64_t ms) {
        return [this, ms] { clock.Advance(ms); };
    }
    // Nothing happens this time (the clock does not move either).
    Step Nothing() {
        return [] {};
    }

    void PostBlock(const std::string& bytes) {
        m_blocks.push_back(bytes + std::string(1, '\0'));
        const std::string& b = m_blocks.back();
        ui::PostMessage(page.GetSafeHwnd(), WM_SERIAL_DATA, reinterpret_cast<ui::WPARAM>(b.data()),
                        static_cast<ui::LPARAM>(b.size()));
    }

    bool Idle() {
        ++idleCalls;
        if (!m_steps.empty()) {
            Step s = std::move(m_steps.front());
            m_steps.pop_front();
            s();
            return true;
        }
        // Nothing more to say: the next whole second begins.
        const int64_t now = clock.NowMs();
        clock.Set((now / 1000 + 1) * 1000);
        ++ticks;
        return true;
    }

    void Watch() {
        std::unique_lock lock(m_watchMutex);
        if (!m_watchCv.wait_for(lock, std::chrono::seconds(watchdogSeconds),
                                [this] { return m_done; })) {
            ADD_FAILURE() << "a wait did not block: the watchdog ended it";
            clock.Advance(int64_t{1} << 40);
        }
    }

    int64_t ElapsedMs() { return clock.NowMs() - kStartMs; }

    platform::ManualClock clock{kStartMs};
    RunRecord run;
    CountingBackend backend;
    TinyApp app;
    TestPage page;
    OtherPage other;
    ui::CPropertySheet sheet{"Flash", nullptr, 0};
    int idleCalls = 0;
    int ticks = 0;
    bool m_keepOpen = false;
    int watchdogSeconds = 20;  // a fixture whose test runs long sets it in its constructor

private:
    std::deque<Step> m_steps;
    std::deque<std::string> m_blocks;
    std::thread m_watchdog;
    std::mutex m_watchMutex;
    std::condition_variable m_watchCv;
    bool m_done = false;
};

}  // namespace harness
