// This machine's own tree, read the way the made-up ones are: the sysroot
// "/" is the real machine, and what is found there agrees with the port
// list the wizard has always made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "FakeMachine.h"
#include "pages/PortAdvice.h"
#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/ProcessTable.h"

TEST(RealTreeTest, TheRootSysrootIsThisMachine) {
    const platform::comm::PortEnvironment real{};
    const auto root = platform::comm::PortEnvironment::AtRoot("/");
    EXPECT_EQ(root.sysClassTty, "/sys/class/tty");
    EXPECT_EQ(root.procDir, "/proc");
    EXPECT_EQ(root.udevDir, "/run/udev");
    EXPECT_EQ(root.devDir, "/dev");
    EXPECT_EQ(platform::comm::EnumerateSerialDevices(root),
              platform::comm::EnumerateSerialDevices(real));
    // Whatever is plugged in here, each adapter without a port has words.
    for (const auto& a : platform::comm::FindStrandedAdapters(root))
        EXPECT_FALSE(PortAdvice::StrandedText(a).empty());
    for (const auto& port : platform::comm::ListPorts(root)) {
        const auto watch = platform::comm::WatchModemManager(port.path, root);
        EXPECT_FALSE(PortAdvice::ModemManagerLogLine(port.number, port.path, watch).empty());
    }
}

TEST(RealTreeTest, TheRealProcessTableNamesWhoHoldsADevice) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const platform::comm::ProcessTable processes("/proc");
    // This process is never its own holder...
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(processes.OpenersOf(slave).empty());
    // ... but is found by its name.
    const std::string self = processes.CommandName(::getpid());
    ASSERT_FALSE(self.empty());
    const auto named = processes.FindByName(self);
    EXPECT_NE(std::find(named.begin(), named.end(), ::getpid()), named.end());
    ::close(fd);
    ::close(master);
}

TEST(RealTreeTest, TheSysrootVariableMovesEveryTree) {
    vftest::FakeMachine machine;
    const std::string tty =
        machine.Plug({"1-1", "0403", "6001", "FT232R", "FTDI", "X1", "ftdi_sio", "ttyUSB0", 2});
    vftest::SysrootScope scope(machine.Root());
    const auto env = platform::comm::PortEnvironment::Default();
    EXPECT_EQ(env.sysClassTty, (machine.Root() / "sys/class/tty").string());
    EXPECT_EQ(env.procDir, (machine.Root() / "proc").string());
    EXPECT_EQ(env.udevDir, (machine.Root() / "run/udev").string());
    EXPECT_EQ(env.devDir, (machine.Root() / "dev").string());
    EXPECT_EQ(platform::comm::ResolvePort(1), tty);
}
