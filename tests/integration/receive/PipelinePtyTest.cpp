// The receive pipeline end to end over a pseudo-terminal: the real port, the
// real channel, the serial thread with its reader and dispatcher, and the
// real flash page at the other end. The test writes on the master side, as
// the device would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/CChooseFile.h"
#include "pages/CFlashBios.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "receive/BlockQueue.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "tests/support/pty/PtyPair.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/ui/TestBackend.h"
#include "tests/support/wait/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

class TinyApp : public ui::CWinApp {};

// The flash page, watched: every WM_SERIAL_DATA is noted before the page
// handles it; the scenario runs where the flashing procedure would.
class WatchedPage : public CFlashBios {
public:
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == WM_START_FLASH) {
            if (scenario) scenario(*this);
            return 0;
        }
        if (message == WM_SERIAL_DATA) {
            EXPECT_FALSE(m_inBlock) << "a block was handed over inside another";
            m_inBlock = true;
            lengths.push_back(static_cast<int>(lParam));
            if (lParam > 0) {
                const auto* b = reinterpret_cast<const char*>(wParam);
                EXPECT_EQ(b[lParam - 1], '\0');
                if (keepBlocks) blocks.emplace_back(b, static_cast<size_t>(lParam));
                dataBytes += static_cast<size_t>(lParam - 1);
            }
            if (onBlock) onBlock(*this);
            ui::LRESULT r = CFlashBios::WindowProc(message, wParam, lParam);
            m_inBlock = false;
            return r;
        }
        return CFlashBios::WindowProc(message, wParam, lParam);
    }
    // The CharQueue's bytes, taken out without pumping.
    std::string TakeQueue() {
        std::string s;
        s.reserve(static_cast<size_t>(m_charQueue.Count()));
        while (m_charQueue.Count() > 0) s.push_back(static_cast<char>(m_charQueue.Pop()));
        return s;
    }
    // Lets messages through, as the matcher does, until pred holds.
    bool PumpUntil(const std::function<bool()>& pred, int seconds = 10) {
        return vftest::WaitUntil(
            [&] {
                PumpWaitingMessages();
                return pred();
            },
            std::chrono::seconds(seconds),
            [] { ui::WaitMessageUntil(platform::GetClock().NowMs() + 50); });
    }
    void PumpFor(int ms) {
        vftest::KeepDoing(
            [this] {
                PumpWaitingMessages();
                ui::WaitMessageUntil(platform::GetClock().NowMs() + 10);
            },
            std::chrono::milliseconds(ms));
    }

    std::function<void(WatchedPage&)> scenario;
    std::function<void(WatchedPage&)> onBlock;
    std::vector<int> lengths;
    std::vector<std::string> blocks;
    bool keepBlocks = true;
    size_t dataBytes = 0;

private:
    bool m_inBlock = false;
};

class PipelineOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        g_run = &run;
        ui::RestartQueueForTesting();
        ui::BindInterfaceThread();
        ui::SetBackend(&backend);
        res::RegisterResources();
        g_stopSerial = false;
        g_abortWait = false;
        sheet.AddPage(&page);
        sheet.SetWizardMode();
        OpenPort();
    }
    void TearDown() override {
        // The end of the process: stop the workers, then end the serial
        // threads, whose ExitInstance releases the port objects.
        StopReceiveWorkers();
        platform::JoinAllThreads();
        EXPECT_EQ(LiveReceiveWorkers(), 0);
        if (m_started) {
            EXPECT_EQ(g_port, nullptr);
            EXPECT_EQ(g_channel, nullptr);
        }
        ReleasePort();
        while (g_blockQueue.Count() > 0) g_blockQueue.RemoveHead();
        g_serialThread = nullptr;
        g_dispatchThread = g_readThread = nullptr;
        PublishFlashPageWnd(nullptr);
        g_stopSerial = false;
        g_abortWait = false;
        g_userCancelled = false;
        ui::SetBackend(nullptr);
    }

    // What the port page's Next makes.
    void OpenPort() {
        g_port = new Win32ComLink(pty.PortIndex(), 4096, 16384, 0);
        ASSERT_EQ(g_port->PeekError(), 0);
        g_channel = new SerialChannel(g_port);
        g_lineControl = g_channel->GetLineControl();
        g_lineSettings = new LineSettings(g_channel);
        g_lineControl->SetHandshake(0, 0);
        g_lineSettings->SetBaud(19200);
        g_lineSettings->SetParity('N');
        g_lineSettings->SetDataBits(8);
    }
    // What the file page's Back does.
    void ReleasePort() { CChooseFile::ReleasePortObjects(); }
    // What the instructions page's Next does.
    void StartPipeline() {
        g_port->SetEventMask(platform::comm::EV_RXCHAR);
        g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
        m_started = true;
    }
    void Run(std::function<void(WatchedPage&)> scenario) {
        page.scenario = [this, scenario](WatchedPage& p) {
            scenario(p);
            ui::PostMessage(sheet.GetSafeHwnd(), ui::WM_CLOSE, 0, 0);
        };
        sheet.DoModal();
    }

    PtyPair pty{7};
    RunRecord run;
    ui::TestBackend backend;
    TinyApp app;
    WatchedPage page;
    ui::CPropertySheet sheet{"Flash", nullptr, 0};
    bool m_started = false;
};

TEST_F(PipelineOverPty, AFourByteBurstArrivesAsOneMessageOfLengthFive) {
    Run([&](WatchedPage& p) {
        StartPipeline();
        pty.Send("OK\r\n");
        ASSERT_TRUE(p.PumpUntil([&] { return p.dataBytes >= 4; }));
        p.PumpFor(100);  // nothing more follows
        ASSERT_EQ(p.lengths, std::vector<int>{5});
        EXPECT_EQ(p.blocks[0], std::string("OK\r\n\0", 5));
        EXPECT_EQ(p.OutputText(), "OK\r\n");
        EXPECT_EQ(p.TakeQueue(), "OK\r\n");  // the block's 0 byte is not queued
    });
}

TEST_F(PipelineOverPty, BytesArrivingWhileTheHandlerIsBusyComeLaterAndInOrder) {
    int handled = 0;
    page.onBlock = [&](WatchedPage&) {
        if (++handled != 1) return;
        // The page is busy with the first block; meanwhile the device goes on.
        pty.Send("second");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Send(" third");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    Run([&](WatchedPage& p) {
        StartPipeline();
        pty.Send("first");
        ASSERT_TRUE(p.PumpUntil([&] { return p.dataBytes >= 17; }));
        ASSERT_GE(p.blocks.size(), 2u);
        EXPECT_EQ(p.blocks[0], std::string("first\0", 6));
        std::string later;
        for (size_t i = 1; i < p.blocks.size(); ++i)
            later += p.blocks[i].substr(0, p.blocks[i].size() - 1);
        EXPECT_EQ(later, "second third");
        EXPECT_EQ(p.OutputText(), "firstsecond third");
    });
}

TEST_F(PipelineOverPty, OneMebibyteAtFullSpeedReachesTheQueueAndTheOutputBoxCompleteAndInOrder) {
    constexpr size_t kSize = 1 << 20;
    // Bytes 1 to 255, so the blocks' 0 bytes can be told apart from the data.
    std::string sent(kSize, '\0');
    std::mt19937 rng(12345);
    for (auto& c : sent) c = static_cast<char>(1 + rng() % 255);
    page.keepBlocks = false;
    g_run->session.Begin({});
    Run([&](WatchedPage& p) {
        StartPipeline();
        std::thread device([&] {
            for (size_t at = 0; at < kSize; at += 65536) pty.Send(sent.substr(at, 65536));
        });
        const bool all = p.PumpUntil([&] { return p.dataBytes >= kSize; }, 60);
        device.join();
        ASSERT_TRUE(all) << p.dataBytes << " of " << kSize;
        p.PumpFor(50);
        EXPECT_EQ(p.dataBytes, kSize);
        // Exactly the device's bytes: the 0 behind each block is not queued.
        const std::string data = p.TakeQueue();
        auto fnv = [](const std::string& s) {
            uint64_t h = 1469598103934665603ull;
            for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
            return h;
        };
        EXPECT_EQ(data.size(), kSize);
        EXPECT_EQ(fnv(data), fnv(sent));
        EXPECT_TRUE(data == sent);
        // The box keeps the last bytes; the session record keeps them all.
        const std::string shown = p.OutputText();
        EXPECT_TRUE(sent.ends_with(shown));
        EXPECT_GE(shown.size(), std::min<size_t>(sent.size(), ui::Control::kOutputTailBytes));
        const std::string log = g_run->session.Text();
        const size_t body = log.find(SessionRecord::kOutputLine);
        ASSERT_NE(body, std::string::npos);
        EXPECT_TRUE(log.substr(body + std::strlen(SessionRecord::kOutputLine)) == sent);
        for (int len : p.lengths) EXPECT_LE(len, 1024);
        std::printf("1 MiB in %zu blocks\n", p.lengths.size());
    });
}

TEST_F(PipelineOverPty, OnceStopIsSetTheDispatcherSendsAtMostTheBlockInHand) {
    // 3000 bytes waiting before the pipeline starts: one read, three blocks.
    pty.Send(std::string(3000, 'x'));
    vftest::WaitUntil([] { return g_channel->BytesWaiting() >= 3000; }, std::chrono::seconds(5));
    ASSERT_EQ(g_channel->BytesWaiting(), 3000);
    page.onBlock = [](WatchedPage& p) { p.OnWizardNext(); };  // the user's Next, handled meanwhile
    Run([&](WatchedPage& p) {
        StartPipeline();
        ASSERT_TRUE(p.PumpUntil([&] { return !p.lengths.empty() && LiveReceiveWorkers() == 0; }));
        pty.Send("late");
        p.PumpFor(200);
        EXPECT_EQ(p.lengths, std::vector<int>{1024});
        EXPECT_EQ(g_blockQueue.Count(), 2);  // never delivered
    });
}

TEST_F(PipelineOverPty, LeavingAndComingBackReleasesThePortOnlyAfterItsWorkersEnded) {
    Run([&](WatchedPage& p) {
        for (int visit = 0; visit < 3; ++visit) {
            StartPipeline();
            const std::string text = "visit " + std::to_string(visit) + ";";
            pty.Send(text);
            ASSERT_TRUE(
                p.PumpUntil([&] { return p.OutputText().find(text) != std::string::npos; }));
            // Flash page Back (stop), instructions page Back, file page Back
            // (the port objects go), port page Next (new ones).
            p.OnWizardBack();
            ReleasePort();
            g_stopSerial = false;
            OpenPort();
        }
        EXPECT_EQ(p.OutputText(), "visit 0;visit 1;visit 2;");
    });
}

}  // namespace
