// The driver when things go wrong on a real device: another process holds
// the port, the other end goes away, the user lacks the permission.
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/OpenFailureText.h"
#include "platform/comm/OpenFailure.h"
#include "tests/support/pty/PtyPair.h"
#include "tests/support/wait/WaitUntil.h"

extern char** environ;

using namespace platform::comm;
using namespace std::chrono_literals;

namespace {

constexpr int kCom = 6;

struct ProbeResult {
    int status = -1;
    std::string out;
};

// Runs the probe as a separate process on COM n and collects its report.
ProbeResult Probe(int number, bool asNobody = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string numberText = std::to_string(number);
    std::string flag = "--as-nobody";
    char* argv[] = {const_cast<char*>(SERIAL_PROBE_PATH), numberText.data(),
                    asNobody ? flag.data() : nullptr, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, SERIAL_PROBE_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ProbeResult result;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[1024];
    ssize_t r;
    while ((r = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(r));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Field(const std::string& out, const std::string& key) {
    const size_t at = out.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + key.size() + 1;
    const size_t end = out.find_first_of(" \n", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class SerialFailureTest : public ::testing::Test {
protected:
    PtyPair pty{kCom};
};

TEST_F(SerialFailureTest, ASecondProcessIsRefusedByTheLockAndToldWhoHoldsThePort) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port.PeekError(), 0);

    const ProbeResult held = Probe(kCom);
    ASSERT_EQ(held.status, 0) << held.out;
    EXPECT_EQ(Field(held.out, "pending"), std::to_string(CL_FAILED)) << "the driver's open error";
    EXPECT_EQ(Field(held.out, "kind"), std::to_string(static_cast<int>(OpenFailure::Kind::kBusy)));
    EXPECT_EQ(Field(held.out, "holder"), std::to_string(::getpid())) << held.out;
    EXPECT_NE(held.out.find("in use by another program"), std::string::npos) << held.out;

    // Once this process lets go, the other one opens it.
    port.Close();
    const ProbeResult freed = Probe(kCom);
    EXPECT_EQ(Field(freed.out, "pending"), "0") << freed.out;
}

TEST_F(SerialFailureTest, PermissionDeniedNamesTheGroupAndWhatToDo) {
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no dialout group here";
    struct stat before {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &before), 0);
    ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0660), 0);
    // The port directory must be readable for nobody to follow the link.
    const char* dir = std::getenv("VELKOR_FLASH_PORTS");
    ASSERT_NE(dir, nullptr);
    ::chmod(dir, 0755);

    const ProbeResult denied = Probe(kCom, true);
    ::chown(pty.SlavePath().c_str(), before.st_uid, before.st_gid);
    ::chmod(pty.SlavePath().c_str(), before.st_mode & 07777);
    ASSERT_EQ(denied.status, 0) << denied.out;
    EXPECT_EQ(Field(denied.out, "pending"), std::to_string(CL_FAILED));
    EXPECT_EQ(Field(denied.out, "kind"),
              std::to_string(static_cast<int>(OpenFailure::Kind::kPermissionDenied)));
    EXPECT_EQ(Field(denied.out, "group"), "dialout");
    EXPECT_EQ(Field(denied.out, "inGroup"), "0");
    EXPECT_NE(denied.out.find("usermod -aG dialout nobody"), std::string::npos) << denied.out;
    EXPECT_NE(denied.out.find("log out and back in"), std::string::npos) << denied.out;
}

TEST_F(SerialFailureTest, TheOtherEndClosingIsADeviceFailureNotNoData) {
    Win32ComLink port(pty.PortIndex(), 4096, 16384, 0);
    SerialChannel channel(&port);
    ASSERT_EQ(port.TakeError(), 0);
    port.SetEventMask(EV_RXCHAR);

    // A reader that loops on WaitEvent, as the pipeline's does; counting its
    // passes shows whether anything spins once the device is gone.
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<int> lastResult{0};
    std::atomic<uint32_t> lastEvents{0};
    std::thread reader([&] {
        uint32_t events = 0;
        while (!stop.load()) {
            lastResult.store(port.WaitEvent(&events));
            lastEvents.store(events);
            passes.fetch_add(1);
            if (events & EV_RXCHAR) {
                const int n = channel.BytesWaiting();
                std::vector<char> buffer(static_cast<size_t>(n) + 1);
                if (n > 0) channel.ReadBuffer(buffer.data(), static_cast<uint32_t>(n), 300);
                port.SetEventMask(EV_RXCHAR);
            }
        }
    });

    EXPECT_FALSE(port.IsDeviceGone());
    pty.CloseMaster();
    vftest::WaitUntil([&] { return passes.load() > 0; }, 5s);
    ASSERT_GE(passes.load(), 1) << "the blocked wait came back";
    EXPECT_EQ(lastResult.load(), CL_FAILED);
    EXPECT_EQ(lastEvents.load() & EV_RXCHAR, 0u);

    // Once the loss has been told, each further wait lasts until the mask
    // changes or a quarter second has gone: three more passes take half a
    // second (more on a busy machine, never less), where a loop that spins
    // makes them in microseconds.
    const int before = passes.load();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(vftest::WaitUntil([&] { return passes.load() >= before + 3; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms)
        << "WaitEvent must not return at once, forever";

    EXPECT_TRUE(port.IsDeviceGone());
    QueueStatus q{};
    port.GetQueueStatus(&q, 1);
    EXPECT_EQ(q.rxCount, 0);
    EXPECT_NE(port.AccumulatedErrors() & CE_IOE, 0u) << "reported as a failure";
    EXPECT_EQ(channel.WriteBuffer("data", 4), 0) << "writes fail";
    uint16_t flags = 0;
    EXPECT_EQ(channel.CheckStatus(&flags), CL_WRITE_INCOMPLETE);
    char b[8];
    EXPECT_EQ(channel.ReadBuffer(b, 4, 50), 0);

    stop.store(true);
    port.SetEventMask(EV_RXCHAR);
    reader.join();
}

TEST_F(SerialFailureTest, BytesQueuedForAGoneDeviceStayCountedAndDestructionStillEnds) {
    auto port = std::make_unique<Win32ComLink>(pty.PortIndex(), 4096, 16384, 0);
    ASSERT_EQ(port->TakeError(), 0);
    // Nobody reads: the kernel's buffer fills and the rest waits in our queue.
    std::string block(16384, 'x');
    EXPECT_EQ(port->WriteBuffer(block.data(), 16384), 16384u);
    QueueStatus q{};
    ASSERT_TRUE(vftest::WaitUntil([&] { return port->GetQueueStatus(&q, 1)->txCount > 0; }, 5s))
        << "a pty takes only a few KiB";
    pty.CloseMaster();
    // The failure shows once anything looks; the queued bytes never left.
    EXPECT_TRUE(vftest::WaitUntil(
        [&] {
            port->GetQueueStatus(&q, 1);
            return port->IsDeviceGone();
        },
        5s));
    EXPECT_GT(port->GetQueueStatus(&q, 1)->txCount, 0);
    EXPECT_EQ(port->WriteBuffer("Y", 1), 0u);
    port.reset();  // stops and joins the drain, which was waiting on the dead device
    SUCCEED();
}

TEST_F(SerialFailureTest, ANameWithoutADeviceIsTheOpenError) {
    Win32ComLink port(59, 4096, 16384, 0);  // COM60: no link, and no machine has 60 ports
    EXPECT_EQ(port.PeekError(), CL_FAILED);
    EXPECT_EQ(g_openCount[59], 0);
    const OpenFailure f = ExplainOpenFailure(60, port.OpenCause());
    EXPECT_EQ(f.kind, OpenFailure::Kind::kAbsent) << OpenFailureText::Explain(f);
}

}  // namespace
