// USB serial adapters that are plugged in but have no port, on made-up
// machines: why each has none, and what the user is told to do.
#include <gtest/gtest.h>

#include "FakeMachine.h"
#include "pages/PortAdvice.h"
#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"

using platform::comm::StrandedAdapter;
using vftest::FakeMachine;

namespace {

// Builds made-up machines, runs FindStrandedAdapters on them and checks both the reason it gives
// and the words PortAdvice makes of it. The first test walks a table in which each Case holds one
// adapter, the processes and rules around it, and the expected result. The other two cover a
// working adapter beside a claimed one, and control characters in a device's name. The process
// numbers here also appear as plain digits in the table's expected words, so the two must change
// together.
constexpr int kBraillePid = 812;
constexpr int kOtherPid = 4242;

// The table fills these fields by position, so a field added or moved here shifts the values in
// every row.
struct Case {
    const char* name;
    FakeMachine::Adapter adapter;
    bool brailleRunning;      // a brltty process
    bool brailleHolds;        // ... and it has the adapter's usbfs node open
    int rules;                // 0: none, 1: installed, 2: masked
    const char* otherHolder;  // another program with the usbfs node open
    // Expected:
    int stranded;  // 0 or 1
    // Compared only when stranded is 1; the rows with 0 carry a value here just to fill the place.
    StrandedAdapter::Why why;
    std::vector<const char*> words;  // in the explanation
};

// Has no port name, so whatever driver is passed, the machine has no tty for it. The device number
// is 5.
FakeMachine::Adapter Ch340(const char* driver) {
    return {"1-1", "1a86", "7523", "USB Serial", "QinHeng", "", driver, "", 5};
}

}  // namespace

TEST(StrandedAdapterTest, EachAdapterWithoutAPortSaysWhyAndWhatToDo) {
    // Neighbouring rows differ in little, to pin down what decides the reason. A CH340 with no
    // driver and no brltty process gives kBraille when the rules are installed (1), but kNoDriver
    // when they are masked (2). Under usbfs, a brltty that merely runs, without the node open, is
    // still named.
    const Case cases[] = {
        {"brltty holds a CH340 over usbfs",
         Ch340("usbfs"),
         true,
         true,
         1,
         nullptr,
         1,
         StrandedAdapter::Why::kBraille,
         {"USB 1a86:7523 (CH340, USB Serial)", "brltty", "process 812",
          "sudo systemctl mask brltty-udev.service", "sudo apt remove brltty", "plug it in again"}},
        {"brltty's rules left a CH340 without a driver",
         Ch340(""),
         false,
         false,
         1,
         nullptr,
         1,
         StrandedAdapter::Why::kBraille,
         {"brltty", "85-brltty.rules", "systemctl mask brltty-udev.service"}},
        {"masked rules: a CH340 without a driver is only that",
         Ch340(""),
         false,
         false,
         2,
         nullptr,
         1,
         StrandedAdapter::Why::kNoDriver,
         {"no driver has taken it", "modprobe ch341"}},
        {"CP210x with no driver",
         {"1-2", "10c4", "ea60", "CP2102 USB to UART", "Silicon Labs", "0001", "", "", 3},
         false,
         false,
         0,
         nullptr,
         1,
         StrandedAdapter::Why::kNoDriver,
         {"USB 10c4:ea60 (CP210x, CP2102 USB to UART)", "sudo modprobe cp210x"}},
        {"another program claimed an FT232R over usbfs",
         {"1-3", "0403", "6001", "FT232R USB UART", "FTDI", "A50285BI", "usbfs", "", 7},
         false,
         false,
         0,
         "flashtool",
         1,
         StrandedAdapter::Why::kUsbfs,
         {"flashtool (process 4242)", "has claimed it over USB", "Close that program"}},
        {"usbfs with nobody to be seen, brltty running",
         Ch340("usbfs"),
         true,
         false,
         0,
         nullptr,
         1,
         StrandedAdapter::Why::kBraille,
         {"brltty runs as process 812"}},
        {"a working CH340 is no news",
         {"1-1", "1a86", "7523", "", "", "", "ch341", "ttyUSB0", 5},
         true,
         false,
         1,
         nullptr,
         0,
         StrandedAdapter::Why::kNoDriver,
         {}},
        {"a working CDC ACM adapter is no news",
         {"1-4", "2341", "0043", "Uno", "", "", "cdc_acm", "ttyACM0", 4},
         false,
         false,
         0,
         nullptr,
         0,
         StrandedAdapter::Why::kNoDriver,
         {}},
        {"a mouse is no serial adapter",
         {"1-5", "046d", "c077", "Mouse", "", "", "usbhid", "", 6},
         false,
         false,
         0,
         nullptr,
         0,
         StrandedAdapter::Why::kNoDriver,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row, so processes and rules from one row cannot explain the
        // adapter of the next.
        FakeMachine machine;
        machine.Plug(c.adapter);
        // Made from the same device number the adapter was plugged in with; a holder given any
        // other node would not be holding this adapter.
        const std::string node = machine.UsbfsNode(c.adapter.devnum);
        if (c.brailleRunning)
            machine.Process(
                kBraillePid, "brltty",
                c.brailleHolds ? std::vector<std::string>{node} : std::vector<std::string>{});
        if (c.otherHolder) machine.Process(kOtherPid, c.otherHolder, {node});
        // Both 1 and 2 install the rules; only 2 passes true, which masks them.
        if (c.rules) machine.BrailleRules(c.rules == 2);
        const auto stranded = platform::comm::FindStrandedAdapters(machine.Env());
        // ASSERT, because stranded[0] is read below. A wrong count ends the whole test, so the
        // rows after it are not tried.
        ASSERT_EQ(stranded.size(), static_cast<size_t>(c.stranded));
        if (!c.stranded) continue;
        EXPECT_EQ(stranded[0].why, c.why);
        const std::string text = PortAdvice::StrandedText(stranded[0]);
        for (const char* word : c.words) EXPECT_NE(text.find(word), std::string::npos) << text;
        EXPECT_NE(text.find("is plugged in but has no port"), std::string::npos) << text;
    }
}

TEST(StrandedAdapterTest, AWorkingFt232rIsAPortAndTheClaimedCh340BesideItIsNot) {
    FakeMachine machine;
    const std::string tty = machine.Plug(
        {"1-2", "0403", "6001", "FT232R USB UART", "FTDI", "A50285BI", "ftdi_sio", "ttyUSB0", 3});
    machine.Plug(Ch340("usbfs"));
    machine.Process(kBraillePid, "brltty", {machine.UsbfsNode(5)});

    const auto ports = platform::comm::ListPorts(machine.Env());
    // Exactly one port: the CH340 under usbfs must not show up here as well as in the stranded
    // list.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].path, tty);
    EXPECT_EQ(ports[0].vendorId, "0403");
    EXPECT_EQ(ports[0].serial, "A50285BI");

    const auto stranded = platform::comm::FindStrandedAdapters(machine.Env());
    ASSERT_EQ(stranded.size(), 1u);
    // The place is the first field given to Plug, so 1-1 is the CH340 and not the FT232R at 1-2.
    EXPECT_EQ(stranded[0].place, "1-1");
    EXPECT_EQ(stranded[0].why, StrandedAdapter::Why::kBraille);
    EXPECT_EQ(PortAdvice::StrandedReason(stranded[0]),
              "no port: taken by brltty (braille display service)");
}

TEST(StrandedAdapterTest, TheDevicesWordsAreCleanedBeforeTheyAreShown) {
    FakeMachine machine;
    // The name holds an escape byte (0x1b) and a bell (0x07). Only those two bytes go: the
    // printable rest of the escape sequence stays, which gives Evil[2Jname.
    machine.Plug({"1-1", "1a86", "7523", "Evil\x1b[2Jname\x07", "", "", "", "", 5});
    const auto stranded = platform::comm::FindStrandedAdapters(machine.Env());
    ASSERT_EQ(stranded.size(), 1u);
    const std::string text = PortAdvice::StrandedText(stranded[0]);
    // Read as unsigned char, since bytes of 0x80 and up would be negative as a signed char and
    // fail the comparison. A line break in the text would fail it too.
    for (unsigned char c : text) EXPECT_GE(c, 0x20) << text;
    EXPECT_NE(text.find("Evil[2Jname"), std::string::npos) << text;
}
