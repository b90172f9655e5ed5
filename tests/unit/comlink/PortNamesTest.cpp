// COM n to a device path: the port directory's links, the enumeration of
// /sys/class/tty, and the port list, over temporary trees.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pages/OpenFailureText.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortNames.h"

namespace fs = std::filesystem;
using namespace platform::comm;

namespace {

// Builds a small port directory, sysfs and /dev under a temporary root and points env at them. The
// functions under test take env as an argument, so what they find depends on the tree and not on
// the machine's own ports.
class PortTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vf-portnames-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        env.portDir = root / "ports";
        env.sysClassTty = root / "sys/class/tty";
        env.devDir = root / "dev";
        env.byIdDir = root / "dev/serial/by-id";
        fs::create_directories(env.portDir);
        fs::create_directories(env.sysClassTty);
        fs::create_directories(env.byIdDir);
    }
    // remove_all deletes links without following them, so the /dev/null that the nodes lead to is
    // left alone.
    void TearDown() override { fs::remove_all(root); }

    // The driver's open checks on a name of this tree, explained.
    OpenFailure Explain(const std::string& name) const {
        return ExplainOpenFailure(name, ProbeOpen(name, env), env);
    }

    static void Write(const fs::path& file, const std::string& text) {
        // An ofstream creates no folders, so the parents are made first.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // A device node stand-in: a link to /dev/null, which is a character device.
    void Node(const std::string& name) {
        // A check that follows links sees a character device here. Making a real node would need
        // privileges that a test run may lack.
        fs::create_symlink("/dev/null", fs::path(env.devDir) / name);
    }

    // A tty in the fake sysfs. usb: under a USB device with ids.
    void Tty(const std::string& name, bool hasDevice, bool usb, const std::string& type = "") {
        // A USB tty called ttyUSB0 lands in pci0/usb1/1-2/ttyUSB0-if/ttyUSB0. All USB ttys of a
        // test share the 1-2 directory, so ids written there belong to each of them. Use a name
        // once per test, as creating a link that exists throws.
        const fs::path devices = root / "sys/devices";
        const fs::path dir = usb ? devices / "pci0/usb1/1-2" / (name + "-if") / name
                                 : devices / "platform" / ("serial-" + name) / name;
        fs::create_directories(dir);
        if (hasDevice) {
            // The directory above the tty plays the hardware behind it: "device" leads there, and
            // its "subsystem" link leads to the usb or platform bus. Without hasDevice neither
            // link is made, as for a virtual terminal.
            const fs::path deviceDir = dir.parent_path();
            fs::create_directory_symlink(deviceDir, dir / "device");
            fs::create_directories(root / "sys/bus" / (usb ? "usb" : "platform"));
            fs::create_directory_symlink(root / "sys/bus" / (usb ? "usb" : "platform"),
                                         deviceDir / "subsystem");
        }
        if (!type.empty()) Write(dir / "type", type + "\n");
        // As in the real sysfs, the class directory holds links to the tty directories, which is
        // how an enumeration gets from a name to its device.
        fs::create_directory_symlink(dir, fs::path(env.sysClassTty) / name);
        Node(name);
    }

    fs::path root;
    PortEnvironment env;
};

TEST(ParsePortNameTest, AcceptsOnlyComNumbers) {
    struct Case {
        const char* name;
        int expected;  // 0: refused
    } cases[] = {{"\\\\.\\COM1", 1}, {"\\\\.\\COM35", 35},
                 {"COM3", 3},        {"com12", 12},
                 {"\\\\.\\COM0", 0}, {"COM", 0},
                 {"COM01", 0},       {"COM3x", 0},
                 {"COM-1", 0},       {"COM+1", 0},
                 {"COM 1", 0},       {"/dev/ttyS0", 0},
                 {"COM99999", 0},    {"", 0},
                 {"\\\\.\\LPT1", 0}};
    for (const Case& c : cases) {
        const auto n = ParsePortName(c.name);
        // A refused name gives an empty optional, which reads as the table's 0.
        EXPECT_EQ(n.value_or(0), c.expected) << c.name;
    }
}

// The ttys are created out of order, so the expected order has to come from the enumeration: USB
// adapters first, then native ports, by name within each group.
TEST_F(PortTree, EnumerationListsUsbFirstThenNativeUartsWithHardware) {
    Tty("ttyUSB10", true, true);
    Tty("ttyUSB1", true, true);
    Tty("ttyACM0", true, true);
    Tty("ttyUSB0", true, true);
    Tty("ttyS0", true, false, "0");  // no UART at that address
    Tty("ttyS1", true, false, "4");
    Tty("ttyS2", true, false);  // no type: cannot tell, left out
    // Listed although it has no type file, while ttyS2 is left out for lacking one, so a missing
    // type does not rule out every native port.
    Tty("ttyAMA0", true, false);
    Tty("tty0", false, false);  // a virtual terminal: no device
    const auto d = fs::path(env.devDir);
    EXPECT_EQ(EnumerateSerialDevices(env),
              (std::vector<std::string>{d / "ttyACM0", d / "ttyUSB0", d / "ttyUSB1", d / "ttyUSB10",
                                        d / "ttyAMA0", d / "ttyS1"}));
    // A COM number is a place in that list, counted from 1: ttyACM0 is 1, ttyUSB0 is 2 and ttyS1,
    // the last, is 6. Number 7 is past the end, and 0 and below name nothing.
    EXPECT_EQ(ResolvePort(2, env).value_or(""), d / "ttyUSB0");
    EXPECT_EQ(ResolvePort(6, env).value_or(""), d / "ttyS1");
    EXPECT_FALSE(ResolvePort(7, env));
    EXPECT_FALSE(ResolvePort(0, env));
    EXPECT_FALSE(ResolvePort(-3, env));
}

TEST_F(PortTree, ATtyWithoutItsDeviceNodeIsNotListed) {
    Tty("ttyUSB0", true, true);
    // Only the node goes; the sysfs entry stays, which shows that the entry alone does not get a
    // tty listed.
    fs::remove(fs::path(env.devDir) / "ttyUSB0");
    EXPECT_TRUE(EnumerateSerialDevices(env).empty());
}

TEST_F(PortTree, LinksWinAndAreFollowedOnlyToACharacterDevice) {
    Tty("ttyUSB0", true, true);
    const fs::path ports = env.portDir;
    fs::create_symlink("/dev/null", ports / "com1");
    Write(root / "plain-file", "x");
    fs::create_symlink(root / "plain-file", ports / "com2");
    fs::create_symlink(root / "nowhere", ports / "com3");
    fs::create_directory_symlink(root, ports / "com4");
    fs::create_symlink(ports / "com1", ports / "com5");  // a link to a link to a device

    // By enumeration COM1 would be ttyUSB0, so this answer shows the link taking precedence. The
    // path returned is the link's final target, not the link.
    EXPECT_EQ(ResolvePort(1, env).value_or(""), "/dev/null");
    EXPECT_FALSE(ResolvePort(2, env)) << "a regular file";
    EXPECT_FALSE(ResolvePort(3, env)) << "a dangling link";
    EXPECT_FALSE(ResolvePort(4, env)) << "a directory";
    EXPECT_EQ(ResolvePort(5, env).value_or(""), "/dev/null");
    // A refused link does not fall back to the enumeration.
    EXPECT_FALSE(ResolvePort(2, env));
    // The links add nothing to the enumeration: ttyUSB0 is still its one entry.
    EXPECT_EQ(EnumerateSerialDevices(env).size(), 1u);
}

TEST_F(PortTree, ListPortsDescribesUsbAdaptersInPlainText) {
    Tty("ttyUSB0", true, true);
    // The ids and texts belong to the USB device, one level above the interface directory that the
    // tty's "device" link leads to.
    const fs::path usbDevice = root / "sys/devices/pci0/usb1/1-2";
    Write(usbDevice / "idVendor", "0403\n");
    Write(usbDevice / "idProduct", "6001\n");
    Write(usbDevice / "manufacturer", "FTDI\n");
    Write(usbDevice / "product", "FT232R \x1b[31mUSB\x07 UART\n");  // escape codes are dropped
    Write(usbDevice / "serial", "A50285BI\n");
    // Relative, so it is resolved from by-id itself: up two levels from dev/serial/by-id is dev,
    // where ttyUSB0 lies.
    fs::create_symlink("../../ttyUSB0", fs::path(env.byIdDir) / "usb-FTDI_FT232R_A50285BI-if00");
    fs::create_symlink(fs::path(env.devDir) / "ttyUSB0", fs::path(env.portDir) / "com7");

    // The one adapter appears twice, as number 1 from the enumeration and as number 7 through its
    // link. The numbers between lead nowhere and get no entry.
    const std::vector<PortInfo> list = ListPorts(env, 35);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[0].vendorId, "0403");
    EXPECT_EQ(list[0].productId, "6001");
    EXPECT_EQ(list[0].manufacturer, "FTDI");
    // Only the control bytes themselves go, ESC and BEL here; the printable "[31m" that followed
    // the ESC stays as text.
    EXPECT_EQ(list[0].product, "FT232R [31mUSB UART");
    EXPECT_EQ(list[0].serial, "A50285BI");
    EXPECT_EQ(list[0].byId, "usb-FTDI_FT232R_A50285BI-if00");
    EXPECT_NE(list[0].description.find("FTDI FT232R"), std::string::npos) << list[0].description;
    EXPECT_NE(list[0].description.find("0403:6001"), std::string::npos);
    // Both bounds are needed: where char is signed, a byte from 0x80 up is negative and fails the
    // first; where it is unsigned, it fails the second.
    for (char c : list[0].description) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    EXPECT_EQ(list[1].number, 7);
    // The link com7 leads to the ttyUSB0 node, which is itself a link, so the path followed to its
    // end is /dev/null, while the link field keeps the name in the port directory.
    EXPECT_EQ(list[1].path, "/dev/null");
    EXPECT_EQ(list[1].link, fs::path(env.portDir) / "com7");
}

TEST_F(PortTree, AnAbsentPortIsExplainedWithWhatThereIs) {
    Tty("ttyUSB0", true, true);
    // One tty makes only COM1 exist, and COM3 has no link either. The text also counts the ports
    // that are there.
    OpenFailure absent = Explain("\\\\.\\COM3");
    const std::string absentText = OpenFailureText::Explain(absent);
    EXPECT_EQ(absent.kind, OpenFailure::Kind::kAbsent);
    EXPECT_NE(absentText.find("COM3 does not exist"), std::string::npos) << absentText;
    EXPECT_NE(absentText.find("1 serial port"), std::string::npos) << absentText;

    Write(root / "plain-file", "x");
    fs::create_symlink(root / "plain-file", fs::path(env.portDir) / "com4");
    OpenFailure refused = Explain("\\\\.\\COM4");
    // The same kind as a port that does not exist, though a link is present; only the text tells
    // the user that the link leads to the wrong thing.
    EXPECT_EQ(refused.kind, OpenFailure::Kind::kAbsent);
    EXPECT_NE(OpenFailureText::Explain(refused).find("does not lead to a serial device"),
              std::string::npos);
}

TEST_F(PortTree, ACharacterDeviceThatIsNoTtyIsNotSerial) {
    fs::create_symlink("/dev/null", fs::path(env.portDir) / "com1");
    OpenFailure f = Explain("\\\\.\\COM1");
    // As a character device /dev/null is good enough for ResolvePort, so the port is not absent;
    // it is refused later, for not being a terminal.
    EXPECT_EQ(f.kind, OpenFailure::Kind::kNotSerial);
    EXPECT_EQ(f.device, "/dev/null");
}

TEST(PortEnvironmentTest, ThePortDirectoryComesFromTheEnvironmentInOrder) {
    const char* keep[] = {"VELKOR_FLASH_PORTS", "XDG_CONFIG_HOME", "HOME"};
    // The environment belongs to the whole process, so the three variables are saved and put back.
    // The checks are EXPECTs, which let the test run on to the restore even when one fails.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* k : keep) {
        const char* v = std::getenv(k);
        // "\x01" marks a variable that was not set, so one that was set but empty is restored as
        // empty and not removed.
        saved.emplace_back(k, v ? v : "\x01");
    }
    ::setenv("VELKOR_FLASH_PORTS", "/srv/ports", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    ::setenv("HOME", "/home/u", 1);
    // The program's own variable is taken as it stands, with no subfolder added, and wins over the
    // other two, which are set as well.
    EXPECT_EQ(PortEnvironment::Default().portDir, "/srv/ports");
    ::unsetenv("VELKOR_FLASH_PORTS");
    EXPECT_EQ(PortEnvironment::Default().portDir, "/home/u/.cfg/velkor-flash/ports");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME is passed over as if unset, and the path falls back to .config
    // under HOME.
    EXPECT_EQ(PortEnvironment::Default().portDir, "/home/u/.config/velkor-flash/ports");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PortEnvironment::Default().portDir, "/home/u/.config/velkor-flash/ports");
    for (const auto& [k, v] : saved) {
        if (v == "\x01")
            ::unsetenv(k.c_str());
        else
            ::setenv(k.c_str(), v.c_str(), 1);
    }
}

}  // namespace
