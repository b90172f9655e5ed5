// velkor-flash --list-ports (text and JSON) and --udev-rule on a made-up
// machine, as a user's terminal or script sees them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeMachine.h"

namespace {

// Starts the built wizard program as a child process against a FakeMachine's tree and checks the
// exit status and standard output that come back. RunWizard does the fork, the exec and the
// collecting, and hands both results over in a Ran. Desk sets up the two adapters that the first
// and last tests share. The child finds the machine through its root directory, so a test has to
// finish plugging in adapters and adding processes before it calls RunWizard.
struct Ran {
    int status = -1;
    std::string out;
};

// The strings are taken by value because execv wants writable pointers, and argv points straight
// into them. A status of 127 means the exec failed; -1 means there was no pipe or the child did
// not exit by itself.
Ran RunWizard(const vftest::FakeMachine& machine, std::vector<std::string> args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    // Only the child's environment is changed, so the test process and later runs keep theirs.
    // Only descriptor 1 goes into the pipe: what the wizard writes to stderr is not in out.
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::setenv("VELKOR_FLASH_SYSROOT", machine.Root().c_str(), 1);
        ::setenv("VELKOR_FLASH_PORTS", (machine.Root() / "ports").c_str(), 1);
        std::vector<char*> argv;
        static char program[] = VF_WIZARD_PATH;
        argv.push_back(program);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Ran ran;
    char buffer[4096];
    // The loop ends when the last write end is closed, which is why the parent has just closed its
    // own. Reading comes before waitpid, as a child with more output than the pipe holds would
    // otherwise block and never exit.
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// A working FT232R that ModemManager may probe, and a CH340 brltty holds.
void Desk(vftest::FakeMachine& machine) {
    machine.Plug(
        {"1-2", "0403", "6001", "FT232R USB UART", "FTDI", "A50285BI", "ftdi_sio", "ttyUSB0", 3});
    // The empty port name leaves this adapter without a tty. Its last number, 5, is the one
    // UsbfsNode(5) below turns into the node that brltty has open.
    machine.Plug({"1-1", "1a86", "7523", "USB Serial", "", "", "usbfs", "", 5});
    machine.Process(812, "brltty", {machine.UsbfsNode(5)});
    machine.Process(700, "ModemManager");
}

bool Has(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

}  // namespace

TEST(PortCommandsTest, ListPortsNamesTheAdapterWithoutAPortAndModemManagersClaim) {
    vftest::FakeMachine machine;
    Desk(machine);
    const Ran text = RunWizard(machine, {"--list-ports"});
    EXPECT_EQ(text.status, 0);
    const std::string tty = (machine.Root() / "dev/ttyUSB0").string();
    EXPECT_TRUE(Has(text.out, "COM1   " + tty)) << text.out;
    EXPECT_TRUE(Has(text.out, "Note: ModemManager is running (process 700) and COM1 (" + tty +
                                  ") is not marked for it to ignore"))
        << text.out;
    EXPECT_TRUE(Has(text.out,
                    "USB serial adapters without a port:\n  USB 1a86:7523 (CH340, USB "
                    "Serial) is plugged in but has no port: brltty"))
        << text.out;

    const Ran json = RunWizard(machine, {"--list-ports", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(Has(json.out, "\"com\": 1, \"name\": \"COM1\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"modem_manager_may_probe\": true")) << json.out;
    EXPECT_TRUE(Has(json.out, "{\"com\": null, \"name\": \"\", \"device\": \"\"")) << json.out;
    EXPECT_TRUE(Has(json.out,
                    "\"openable\": false, \"reason\": \"no port: taken by brltty "
                    "(braille display service)\""))
        << json.out;
    // Nothing may stand before or after the array, so a script can parse the whole output.
    EXPECT_EQ(json.out.front(), '[');
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "]\n");
}

TEST(PortCommandsTest, ListPortsWithOnlyAStrandedAdapterStillSaysWhy) {
    vftest::FakeMachine machine;
    machine.Plug({"1-1", "10c4", "ea60", "CP2102", "", "", "", "", 4});
    const Ran text = RunWizard(machine, {"--list-ports"});
    EXPECT_TRUE(Has(text.out, "No serial ports found.")) << text.out;
    EXPECT_TRUE(Has(text.out,
                    "USB 10c4:ea60 (CP210x, CP2102) is plugged in but has no port: no "
                    "driver has taken it. Load its driver (sudo modprobe cp210x)"))
        << text.out;
    const Ran json = RunWizard(machine, {"--list-ports", "--json"});
    // The null entry directly follows the bracket: no port is listed ahead of it.
    EXPECT_TRUE(Has(json.out, "[\n {\"com\": null")) << json.out;
}

TEST(PortCommandsTest, UdevRulePrintsTheRuleForAPortsAdapter) {
    vftest::FakeMachine machine;
    Desk(machine);
    // The bare number and the COM name must select the same port.
    for (const char* port : {"1", "COM1"}) {
        const Ran ran = RunWizard(machine, {"--udev-rule", port});
        EXPECT_EQ(ran.status, 0) << port;
        EXPECT_TRUE(Has(ran.out,
                        "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
                        "ATTRS{serial}==\"A50285BI\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", "
                        "SYMLINK+=\"velkor-1\", GROUP=\"dialout\""))
            << ran.out;
    }
    EXPECT_NE(RunWizard(machine, {"--udev-rule", "9"}).status, 0);
    EXPECT_EQ(RunWizard(machine, {"--udev-rule"}).status, 2);
}
