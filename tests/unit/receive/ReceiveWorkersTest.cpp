// The reader and the dispatcher over the fake serial device: what they ask
// of the port, what they queue, when they stop, and that the port objects
// can go once StopReceiveWorkers has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "platform/thread/Clock.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/MessageQueue.h"
#include "receive/BlockQueue.h"
#include "receive/CSerialThread.h"
#include "receive/ReceiveWorkers.h"
#include "state/Globals.h"
#include "tests/support/comm/FakeCommPorts.h"
#include "tests/support/ui/QueueTestHooks.h"
#include "tests/support/ui/TestBackend.h"
#include "tests/support/wait/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

class TinyApp : public ui::CWinApp {};

// Stands in for the flash page: keeps what WM_SERIAL_DATA brings.
class RecordingWindow : public ui::CWnd {
public:
    struct Received {
        std::string bytes;  // lParam bytes, the trailing 0 included
        ui::LPARAM length;
    };
    RecordingWindow() { CreateWnd(ui::WindowRole::kDialog, nullptr, 0, 0); }
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        if (message == WM_SERIAL_DATA) {
            blocks.push_back(
                {std::string(reinterpret_cast<const char*>(wParam), static_cast<size_t>(lParam)),
                 lParam});
            if (onBlock) onBlock();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::string Data() const {
        std::string all;
        for (const auto& b : blocks) all += b.bytes.substr(0, b.bytes.size() - 1);
        return all;
    }
    std::vector<Received> blocks;
    std::function<void()> onBlock;
};

// Reports more bytes waiting than the device has: the channel's read then
// comes back short after its time limit.
class OverCountingPort : public Win32ComLink {
public:
    OverCountingPort(int extra) : Win32ComLink(0, 4096, 16384, 0), m_extra(extra) {}
    QueueStatus* GetQueueStatus(QueueStatus* status, int selector) override {
        Win32ComLink::GetQueueStatus(status, selector);
        if (status && status->rxCount > 0) status->rxCount += m_extra;
        return status;
    }

private:
    int m_extra;
};

class ReceiveWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::RestartQueueForTesting();
        ui::BindInterfaceThread();
        ui::SetBackend(&backend);
        g_stopSerial = false;
        line = ports.Add(1);
    }
    void TearDown() override {
        StopReceiveWorkers();
        ReleasePort();
        while (g_blockQueue.Count() > 0) g_blockQueue.RemoveHead();
        platform::JoinAllThreads();
        g_serialThread = nullptr;
        g_dispatchThread = nullptr;
        g_readThread = nullptr;
        PublishFlashPageWnd(nullptr);
        g_stopSerial = false;
        ui::SetBackend(nullptr);
    }

    void MakePort(Win32ComLink* port = nullptr) {
        g_port = port ? port : new Win32ComLink(0, 4096, 16384, 0);
        ASSERT_EQ(g_port->PeekError(), 0);
        g_channel = new SerialChannel(g_port);
    }
    // What the file page's Back does.
    void ReleasePort() {
        delete g_lineSettings;
        g_lineSettings = nullptr;
        delete g_channel;
        g_channel = nullptr;
        g_lineControl = nullptr;
        delete g_port;
        g_port = nullptr;
    }
    // What the instructions page's Next does.
    void StartPipeline() {
        g_port->SetEventMask(platform::comm::EV_RXCHAR);
        g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    }

    // Lets messages through until pred holds or 5 s have passed.
    bool PumpUntil(const std::function<bool()>& pred) {
        return vftest::WaitUntil(
            [&] {
                Pump();
                return pred();
            },
            std::chrono::seconds(5),
            [] { ui::WaitMessageUntil(platform::GetClock().NowMs() + 20); });
    }
    // Lets messages through for a while (nothing is expected to arrive).
    void PumpFor(int ms) {
        vftest::KeepDoing(
            [this] {
                Pump();
                ui::WaitMessageUntil(platform::GetClock().NowMs() + 10);
            },
            std::chrono::milliseconds(ms));
    }
    void Pump() {
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE)) app.PumpMessage();
    }
    // Waits (without pumping) until the fake has seen `count` calls of name.
    bool CallsReach(const std::string& name, int count) {
        return vftest::WaitUntil([&] { return line->CountOf(name) >= count; },
                                 std::chrono::seconds(5));
    }
    static std::string Pattern(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
        return s;
    }

    ui::TestBackend backend;
    TinyApp app;
    fakecomm::FakeCommPorts ports;
    std::shared_ptr<fakecomm::FakeCommLine> line;
    RecordingWindow page;
};

TEST_F(ReceiveWorkers, ALongReadBecomesBlocksOf1023BytesInOrderAndNothingIsDropped) {
    MakePort();
    PublishFlashPageWnd(page.GetSafeHwnd());
    StartPipeline();
    const std::string sent = Pattern(2500);
    line->Receive(sent);
    ASSERT_TRUE(PumpUntil([&] { return page.Data().size() >= sent.size(); }));
    ASSERT_EQ(page.blocks.size(), 3u);
    EXPECT_EQ(page.blocks[0].length, 1024);
    EXPECT_EQ(page.blocks[1].length, 1024);
    EXPECT_EQ(page.blocks[2].length, 2500 - 2 * 1023 + 1);
    for (const auto& b : page.blocks) EXPECT_EQ(b.bytes.back(), '\0');
    EXPECT_EQ(page.Data(), sent);
}

TEST_F(ReceiveWorkers, AShortReadQueuesOnlyTheBytesThatCameNoZerosInTheirPlace) {
    MakePort(new OverCountingPort(5));
    PublishFlashPageWnd(page.GetSafeHwnd());
    StartPipeline();
    line->Receive("hello");
    ASSERT_TRUE(PumpUntil([&] { return !page.blocks.empty(); }));
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(page.blocks[0].length, 6);
    EXPECT_EQ(page.blocks[0].bytes, std::string("hello\0", 6));
}

TEST_F(ReceiveWorkers, AWakeUpWithoutReceivedCharactersNeitherReadsNorSetsTheMaskAgain) {
    MakePort();
    PublishFlashPageWnd(page.GetSafeHwnd());
    StartPipeline();
    ASSERT_TRUE(CallsReach("WaitCommEvent", 1));  // the reader waits
    line->ClearCalls();
    line->Wake();                                 // event word 0
    ASSERT_TRUE(CallsReach("WaitCommEvent", 1));  // and waits again
    EXPECT_EQ(line->CallNames(), std::vector<std::string>{"WaitCommEvent"});

    // Received characters, by contrast: count, read, arm again, wait again.
    line->ClearCalls();
    line->Receive("x");
    ASSERT_TRUE(CallsReach("WaitCommEvent", 1));
    std::vector<std::string> calls = line->CallNamesWithout({"ClearCommError"});
    EXPECT_EQ(calls, (std::vector<std::string>{"ReadFile", "SetCommMask", "WaitCommEvent"}));
    ASSERT_TRUE(PumpUntil([&] { return page.Data() == "x"; }));
}

// The workers start a moment before the flash page's window exists: a
// VELKOR switched on early says its banner meanwhile, and the page still
// gets it, whole and in order, once its window is there.
TEST_F(ReceiveWorkers, WhatArrivesBeforeThePageExistsWaitsForThePage) {
    MakePort();
    StartPipeline();
    ASSERT_TRUE(CallsReach("WaitCommEvent", 1));
    line->Receive("VELKOR TNC flash loader\r\n");
    ASSERT_TRUE(CallsReach("ReadFile", 1));
    line->Receive("(Y/N)");
    ASSERT_TRUE(CallsReach("ReadFile", 2));
    PublishFlashPageWnd(page.GetSafeHwnd());
    ASSERT_TRUE(PumpUntil([&] { return page.Data() == "VELKOR TNC flash loader\r\n(Y/N)"; }))
        << page.Data();
}

TEST_F(ReceiveWorkers, ASerialThreadStartedWithStopSetEndsBothWorkersWithoutACallOnThePort) {
    MakePort();
    g_port->SetEventMask(platform::comm::EV_RXCHAR);
    g_stopSerial = true;
    line->ClearCalls();
    platform::HANDLE oldLock = std::atomic_ref(g_blockQueueLock).load();
    g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    platform::CWinThread* reader = nullptr;
    platform::CWinThread* dispatcher = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        reader = std::atomic_ref(g_readThread).load();
        dispatcher = std::atomic_ref(g_dispatchThread).load();
        return reader && dispatcher && !reader->IsStillActive() && !dispatcher->IsStillActive();
    }));
    EXPECT_NE(std::atomic_ref(g_blockQueueLock).load(), oldLock);
    EXPECT_NE(std::atomic_ref(g_blockQueueLock).load(), nullptr);
    EXPECT_TRUE(line->Calls().empty()) << line->CallNames().front();
    EXPECT_EQ(g_blockQueue.Count(), 0);
    EXPECT_EQ(LiveReceiveWorkers(), 0);
}

TEST_F(ReceiveWorkers, StopReturnsOnceBothWorkersEndedEvenWithTheDispatcherInsideSendMessage) {
    MakePort();
    PublishFlashPageWnd(page.GetSafeHwnd());
    StartPipeline();
    ASSERT_TRUE(CallsReach("WaitCommEvent", 1));
    line->Receive("abc");
    // Returns when the dispatcher's send is waiting here, without taking it.
    ui::WaitMessageUntil(platform::GetClock().NowMs() + 5000);
    EXPECT_TRUE(page.blocks.empty());
    StopReceiveWorkers();
    EXPECT_EQ(LiveReceiveWorkers(), 0);
    ASSERT_EQ(page.blocks.size(), 1u);  // the block in hand was delivered
    EXPECT_EQ(page.blocks[0].bytes, std::string("abc\0", 4));
    // Both workers are gone, so the port objects can go (the sanitizers
    // would catch a reader still inside them).
    ReleasePort();
    // Their records stay valid and read as ended once the threads are out.
    // (The serial thread stores them after starting each worker.)
    ASSERT_TRUE(PumpUntil([] { return std::atomic_ref(g_readThread).load() != nullptr; }));
    std::atomic_ref(g_readThread).load()->Join();
    std::atomic_ref(g_dispatchThread).load()->Join();
    EXPECT_FALSE(std::atomic_ref(g_readThread).load()->IsStillActive());
    EXPECT_FALSE(std::atomic_ref(g_dispatchThread).load()->IsStillActive());
}

TEST_F(ReceiveWorkers, OnceStopIsSetTheDispatcherSendsNoBlockBeyondTheOneInHand) {
    MakePort();
    PublishFlashPageWnd(page.GetSafeHwnd());
    // Three blocks queued at once by one read.
    line->Receive(Pattern(3000));
    page.onBlock = [] { g_stopSerial = true; };  // the user's Next, inside the pump
    StartPipeline();
    ASSERT_TRUE(PumpUntil([&] { return !page.blocks.empty() && LiveReceiveWorkers() == 0; }));
    // Nothing else arrives however long the page keeps pumping.
    PumpFor(200);
    EXPECT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(g_blockQueue.Count(), 2);  // stays queued, never delivered
}

TEST_F(ReceiveWorkers, EveryVisitStopsAndJoinsItsWorkersBeforeThePortIsReleased) {
    std::vector<platform::HANDLE> locks;
    for (int visit = 0; visit < 4; ++visit) {
        // Port page Next.
        g_stopSerial = false;
        MakePort();
        PublishFlashPageWnd(page.GetSafeHwnd());
        page.blocks.clear();
        // Instructions page Next, then data.
        StartPipeline();
        const std::string text = "visit " + std::to_string(visit);
        line->Receive(text);
        ASSERT_TRUE(PumpUntil([&] { return page.Data() == text; }));
        locks.push_back(std::atomic_ref(g_blockQueueLock).load());
        // Flash page Back, instructions page Back, file page Back.
        g_stopSerial = true;
        StopReceiveWorkers();
        ASSERT_EQ(LiveReceiveWorkers(), 0);
        ReleasePort();
    }
    for (size_t i = 1; i < locks.size(); ++i) EXPECT_NE(locks[i], locks[i - 1]);
}

TEST_F(ReceiveWorkers, SerialThreadsEndingTogetherReleaseThePortObjectsOnce) {
    MakePort();
    g_lineSettings = new LineSettings(g_channel);
    g_lineControl = g_channel->GetLineControl();
    PublishFlashPageWnd(page.GetSafeHwnd());
    StartPipeline();
    // Flash page Back, then Next from the instructions page: a second serial
    // thread whose workers end at once.
    g_stopSerial = true;
    StartPipeline();
    StopReceiveWorkers();  // as main does before the end
    line->ClearCalls();
    platform::JoinAllThreads();  // ends both loops: two ExitInstance at once
    EXPECT_EQ(g_port, nullptr);
    EXPECT_EQ(g_channel, nullptr);
    EXPECT_EQ(g_lineSettings, nullptr);
    EXPECT_EQ(g_lineControl, nullptr);
    EXPECT_EQ(line->CloseCount(), 1);
    EXPECT_EQ(line->OpenCount(), 0);
    // The guards put the line back before the port closed.
    EXPECT_GE(line->CountOf("SetCommState"), 1);
    g_dispatchThread = g_readThread = nullptr;
    g_serialThread = nullptr;
}

}  // namespace
