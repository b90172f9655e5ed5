// The Windows serial device on a real line: wine's serial driver over a
// pseudo-terminal whose far end echoes (tools/wine/ptypeer.c). Where wine's
// answers differ from Windows' the case says so and accepts both; what the
// device layer promises is asserted as it stands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UnderWine.h"
#include "pages/OpenFailureText.h"
#include "platform/comm/CommDevice.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortNames.h"

namespace {

using namespace platform::comm;
using Clock = std::chrono::steady_clock;

int PortFromEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

std::string DeviceName(int n) { return "\\\\.\\COM" + std::to_string(n); }

std::unique_ptr<CommDevice> Open(int n) {
    return CreateFile(DeviceName(n).c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED);
}

void SetLine(CommDevice& d, uint32_t rate) {
    DCB dcb{};
    ASSERT_TRUE(d.GetCommState(&dcb));
    dcb.BaudRate = rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ASSERT_TRUE(d.SetCommState(&dcb)) << GetLastError();
}

// Waits for and reads bytes until `want` have come or the deadline passes,
// the way the receive pipeline does: WaitCommEvent, then what ClearCommError
// counts.
std::string Receive(CommDevice& d, size_t want, std::chrono::seconds limit) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < want && Clock::now() < deadline) {
        uint32_t events = 0;
        if (!d.WaitCommEvent(&events, nullptr)) break;
        COMSTAT stat{};
        uint32_t errors = 0;
        d.ClearCommError(&errors, &stat);
        std::vector<char> buf(stat.cbInQue ? stat.cbInQue : 1);
        uint32_t n = 0;
        if (!d.ReadFile(buf.data(), static_cast<uint32_t>(buf.size()), &n, nullptr)) break;
        got.append(buf.data(), n);
    }
    return got;
}

class WinSerial : public ::testing::Test {
protected:
    void SetUp() override {
        m_echo = PortFromEnv("VF_WIN_ECHO_PORT");
        m_hangup = PortFromEnv("VF_WIN_HANGUP_PORT");
        if (!m_echo) GTEST_SKIP() << "no far end: run from tools/test-windows.sh";
    }
    int m_echo = 0;
    int m_hangup = 0;
};

TEST_F(WinSerial, TheMappedPortIsListedUnderItsDeviceName) {
    bool found = false;
    for (const PortInfo& p : ListPorts(35)) {
        if (p.number != m_echo) continue;
        found = true;
        EXPECT_EQ(p.path, DeviceName(m_echo));
        EXPECT_EQ(p.description.rfind(p.path + ": ", 0), 0u) << p.description;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(ResolvePort(m_echo).value_or(""), DeviceName(m_echo));
}

TEST_F(WinSerial, ASecondOpenIsRefusedAndExplainedAsInUse) {
    auto first = Open(m_echo);
    ASSERT_TRUE(first) << GetLastError();
    // Windows keeps a COM port for one handle; wine 8 opens it again (its
    // serial devices ignore the share mode), so there is nothing to refuse.
    if (UnderWine()) GTEST_SKIP() << "wine does not keep a serial port exclusive; Windows does";
    auto second = Open(m_echo);
    EXPECT_FALSE(second);
    // Windows answers "access denied" for a port another handle holds;
    // wine answers "sharing violation". Both mean "in use".
    const uint32_t error = GetLastError();
    EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
    const OpenFailure why = ExplainOpenFailure(m_echo, GetLastCommError());
    const std::string text = OpenFailureText::Explain(why);
    EXPECT_EQ(why.kind, OpenFailure::Kind::kBusy) << text;
    EXPECT_NE(text.find("in use by another program"), std::string::npos) << text;
}

TEST_F(WinSerial, APortThatDoesNotExistIsNoSuchPort) {
    EXPECT_FALSE(Open(250));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const OpenFailure why = ExplainOpenFailure(250, GetLastCommError());
    const std::string text = OpenFailureText::Explain(why);
    EXPECT_EQ(why.kind, OpenFailure::Kind::kAbsent);
    EXPECT_NE(text.find("COM250 does not exist"), std::string::npos) << text;
}

TEST_F(WinSerial, AReadWithNothingWaitingReturnsAtOnceWithNothing) {
    auto d = Open(m_echo);
    ASSERT_TRUE(d);
    char buf[64];
    uint32_t n = 99;
    // Under wine an overlapped read with "return at once" time-outs would
    // stay pending until data came; the device must not wait either way.
    EXPECT_TRUE(d->ReadFile(buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
}

TEST_F(WinSerial, EverySpeedTheDriverIsGivenReachesTheLine) {
    auto d = Open(m_echo);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->SetCommMask(EV_RXCHAR));
    for (uint32_t rate : {9600u, 19200u, 38400u, 115200u}) {
        SetLine(*d, rate);
        DCB back{};
        ASSERT_TRUE(d->GetCommState(&back));
        EXPECT_EQ(back.BaudRate, rate);
        uint32_t written = 0;
        OVERLAPPED ov{};
        const std::string ask = "\x1b!SPEED";
        {
            const bool now =
                d->WriteFile(ask.data(), static_cast<uint32_t>(ask.size()), &written, &ov);
            ASSERT_TRUE(now || GetLastError() == ERROR_IO_PENDING) << GetLastError();
        }
        const std::string want = "SPEED " + std::to_string(rate) + "\n";
        EXPECT_EQ(Receive(*d, want.size(), std::chrono::seconds(10)), want);
    }
}

TEST_F(WinSerial, BytesCrossBothWaysByteExactWhateverTheReadsCut) {
    auto d = Open(m_echo);
    ASSERT_TRUE(d);
    SetLine(*d, 38400);
    ASSERT_TRUE(d->SetCommMask(EV_RXCHAR));
    std::string sent(256 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : sent) c = static_cast<char>(random());

    std::string got;
    std::thread reader([&] { got = Receive(*d, sent.size(), std::chrono::seconds(40)); });
    OVERLAPPED ov{};
    for (size_t at = 0; at < sent.size();) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(1000 + at % 3000, sent.size() - at));
        uint32_t written = 0;
        {
            const bool now = d->WriteFile(sent.data() + at, n, &written, &ov);
            ASSERT_TRUE(now || GetLastError() == ERROR_IO_PENDING) << GetLastError();
        }
        at += n;
        COMSTAT stat{};
        d->ClearCommError(nullptr, &stat);
        EXPECT_LE(stat.cbOutQue, sent.size());
    }
    uint32_t done = 0;
    EXPECT_TRUE(d->GetOverlappedResult(&ov, &done, true));
    reader.join();
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the echo differs from what was sent";
    COMSTAT stat{};
    EXPECT_TRUE(d->ClearCommError(nullptr, &stat));
    EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST_F(WinSerial, AMaskChangeEndsAWaitWithNoEvent) {
    auto d = Open(m_echo);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->SetCommMask(EV_RXCHAR));
    std::atomic<bool> returned{false};
    uint32_t events = 99;
    bool ok = false;
    std::thread waiter([&] {
        ok = d->WaitCommEvent(&events, nullptr);
        returned = true;
    });
    // The wait has begun once the waiter is blocked; a change made before
    // it began would not end it, so keep changing until it returns.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!returned && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d->SetCommMask(EV_RXCHAR);
    }
    waiter.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(events, 0u);
}

TEST_F(WinSerial, ClosingTheDeviceEndsAWaitUnderWay) {
    auto d = Open(m_echo);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->SetCommMask(EV_RXCHAR));
    std::atomic<bool> started{false};
    bool ok = true;
    uint32_t error = 0;
    std::thread waiter([&] {
        started = true;
        ok = d->WaitCommEvent(nullptr, nullptr);
        error = GetLastError();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(d->CloseHandle());
    waiter.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) << error;
    EXPECT_FALSE(d->CloseHandle());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinSerial, AFarEndThatGoesAwayIsADisconnectNotAHang) {
    if (!m_hangup) GTEST_SKIP() << "no far end to hang up";
    auto d = Open(m_hangup);
    ASSERT_TRUE(d) << GetLastError();
    SetLine(*d, 19200);
    ASSERT_TRUE(d->SetCommMask(EV_RXCHAR));
    const std::string bye = "\x1b!HANGUP";
    uint32_t written = 0;
    OVERLAPPED ov{};
    {
        const bool now = d->WriteFile(bye.data(), static_cast<uint32_t>(bye.size()), &written, &ov);
        ASSERT_TRUE(now || GetLastError() == ERROR_IO_PENDING) << GetLastError();
    }
    d->GetOverlappedResult(&ov, &written, true);

    // The receive pipeline's loop: wait, look, read. It must end in a
    // failure the caller can see, within a deadline, not spin or block.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool failed = false;
    while (!failed && Clock::now() < deadline) {
        uint32_t events = 0;
        if (!d->WaitCommEvent(&events, nullptr)) {
            failed = true;
            EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
            EXPECT_EQ(events, EV_ERR);
            break;
        }
        char buf[256];
        uint32_t n = 0;
        if (!d->ReadFile(buf, sizeof buf, &n, nullptr)) failed = true;
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(d->IsDisconnected());
    uint32_t errors = 0;
    EXPECT_TRUE(d->ClearCommError(&errors, nullptr));
    EXPECT_NE(errors & CE_IOE, 0u);
    EXPECT_FALSE(d->WriteFile("x", 1, &written, &ov));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // A caller that keeps waiting is held, not spun, and still told.
    uint32_t events = 0;
    EXPECT_FALSE(d->WaitCommEvent(&events, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
