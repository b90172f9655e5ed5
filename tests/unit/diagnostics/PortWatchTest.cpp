// Who opens the port while a flash runs: a real pseudo-terminal opened by
// real second processes, and a made-up machine's process table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "FakeMachine.h"
#include "platform/comm/PortWatch.h"
#include "tests/support/wait/WaitUntil.h"

using namespace std::chrono_literals;
using platform::comm::PortWatch;

namespace {

// A pseudo-terminal whose slave this process holds, as the wizard holds
// the port.
class OpenPty {
public:
    OpenPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = ::ptsname(master);
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~OpenPty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

// A second program that opens the port and keeps it open: sh, which then
// becomes sleep with the port still open as its fd 3.
class Holder {
public:
    explicit Holder(const std::string& device) {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", "exec 3<>\"$0\"; exec sleep 30", device.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Holder() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// The opener is named as it was when the watch looked: sh, between its open
// and its exec, on a busy machine, else sleep.
bool HolderName(const std::string& name) { return name == "sleep" || name == "sh"; }

bool HoldsOpen(pid_t pid, const std::string& device) {
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/3";
    char target[256] = {};
    const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
    return n > 0 && device == target;
}

}  // namespace

TEST(PortWatchTest, AnotherProcessOpeningThePtyIsNamedAtOnceAndOnlyOnce) {
    OpenPty pty;
    ASSERT_GE(pty.slave, 0);
    std::atomic<int> told{0};
    PortWatch watch;
    ASSERT_TRUE(watch.Start(
        pty.path, [&] { ++told; }, platform::comm::PortEnvironment{}));

    Holder holder(pty.path);
    ASSERT_GT(holder.pid, 0);
    std::vector<PortWatch::Opener> news;
    ASSERT_TRUE(vftest::WaitUntil(
        [&] {
            for (const PortWatch::Opener& o : watch.TakeNews()) news.push_back(o);
            return !news.empty() && news.back().pid == holder.pid && HolderName(news.back().name);
        },
        10s, 5ms));
    // The watch tells after it has stored the news: wait for that too.
    EXPECT_TRUE(vftest::WaitUntil([&] { return told.load() >= 1; }, 10s, 5ms));

    // Seen once: looking again finds it, but it is no news.
    Holder second(pty.path);
    ASSERT_TRUE(vftest::WaitUntil(
        [&] {
            for (const PortWatch::Opener& o : watch.TakeNews()) news.push_back(o);
            return news.back().pid == second.pid && HolderName(news.back().name);
        },
        10s, 5ms));
    int holderTimes = 0;
    for (const PortWatch::Opener& o : news) holderTimes += o.pid == holder.pid;
    EXPECT_EQ(holderTimes, 1);
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_GE(watch.Seen().size(), 2u);
}

TEST(PortWatchTest, WhoHadThePortBeforeTheWatchIsNoNewsAndThisProcessNeverIs) {
    OpenPty pty;
    ASSERT_GE(pty.slave, 0);
    Holder before(pty.path);
    ASSERT_TRUE(vftest::WaitUntil([&] { return HoldsOpen(before.pid, pty.path); }, 10s));

    PortWatch watch;
    ASSERT_TRUE(watch.Start(pty.path, nullptr, platform::comm::PortEnvironment{}));
    // This process opens the port again; then someone else does.
    const int again = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    Holder after(pty.path);
    std::vector<PortWatch::Opener> news;
    ASSERT_TRUE(vftest::WaitUntil(
        [&] {
            for (const PortWatch::Opener& o : watch.TakeNews()) news.push_back(o);
            for (const PortWatch::Opener& o : news)
                if (o.pid == after.pid) return true;
            return false;
        },
        10s, 5ms));
    ::close(again);
    for (const PortWatch::Opener& o : news) {
        EXPECT_NE(o.pid, before.pid);
        EXPECT_NE(o.pid, ::getpid());
    }
}

TEST(PortWatchTest, WithoutInotifyItLooksOnceASecond) {
    // A made-up machine's nodes stand in for /dev/null: the watch reads its
    // process table instead of waiting for opens.
    vftest::FakeMachine machine;
    const std::string tty =
        machine.Plug({"1-1", "10c4", "ea60", "", "", "", "cp210x", "ttyUSB0", 2});
    machine.Process(300, "velkor-tnc-sim", {tty});
    PortWatch watch;
    ASSERT_TRUE(watch.Start(tty, nullptr, machine.Env()));
    machine.Process(700, "ModemManager", {tty});
    std::vector<PortWatch::Opener> news;
    ASSERT_TRUE(vftest::WaitUntil(
        [&] {
            for (const PortWatch::Opener& o : watch.TakeNews()) news.push_back(o);
            return !news.empty();
        },
        10s, 5ms));
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].pid, 700);
    EXPECT_EQ(news[0].name, "ModemManager");
}

TEST(PortWatchTest, NothingToWatchIsRefused) {
    PortWatch watch;
    EXPECT_FALSE(watch.Start("/dev/no-such-port-here", nullptr, platform::comm::PortEnvironment{}));
    EXPECT_FALSE(watch.IsRunning());
}
