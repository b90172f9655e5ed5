// The adapter of the last confirmed flash, on a made-up machine whose USB
// adapters are real pseudo-terminals (the simulated VELKOR behind one of
// them): a confirmed flash keeps the adapter and its speed, not its COM
// number; any other end keeps nothing; and the next run's port page starts
// at the adapter under whatever number it has now, marks it, and says so.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "FakeMachine.h"
#include "SimWizardFixture.h"
#include "pages/RememberedAdapter.h"
#include "pages/RunRecord.h"
#include "platform/ui/Control.h"
#include "res/Resources.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"

namespace {

namespace fs = std::filesystem;
using Adapter = vftest::FakeMachine::Adapter;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Vendor, product and names are the same for every adapter made here, so two of them differ only
// in socket, serial number, tty and device number. A match on the USB ids alone could not tell
// them apart.
Adapter Ftdi(const std::string& place, const std::string& serial, const std::string& tty,
             int devnum) {
    Adapter a;
    a.place = place;
    a.vendorId = "0403";
    a.productId = "6001";
    a.manufacturer = "FTDI";
    a.product = "FT232R USB UART";
    a.serial = serial;
    a.driver = "ftdi_sio";
    a.tty = tty;
    a.devnum = devnum;
    return a;
}

class Remembered : public SimWizardFixture {
protected:
    void SetUp() override {
        SimWizardFixture::SetUp();
        // The fixture's own settings folder.
        m_config = Dir() + "/config";
    }
    // The variable belongs to the whole process, so it is cleared here; left set, it would point
    // the next test at this test's machine.
    void TearDown() override {
        SimWizardFixture::TearDown();
        ::unsetenv("VELKOR_FLASH_SYSROOT");
    }
    // The machine the wizard sees from now on.
    void UseMachine(const vftest::FakeMachine& machine) {
        ::setenv("VELKOR_FLASH_SYSROOT", machine.Root().c_str(), 1);
    }
    // The adapter's node leads to the VELKOR's pseudo-terminal.
    void Behind(const std::string& node, const std::string& slave) {
        // The node goes first, because create_symlink throws when its path already exists.
        fs::remove(node);
        fs::create_symlink(slave, node);
    }
    // Gives an empty string both for a missing file and for an empty one, so a test that means "no
    // file" has to ask fs::exists instead.
    std::string Kept() const {
        std::ifstream in(m_config + "/velkor-flash/adapter");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Joins the port list's rows, each ended by a newline, so that one search covers them all.
    // Without a port page window the result is empty.
    std::string PortRows() const {
        std::string rows;
        if (!Sheet() || !Sheet()->m_commPort.HasWindow()) return rows;
        for (const std::string& row :
             ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), res::IDC_PORT_LIST)->Items())
            rows += row + "\n";
        return rows;
    }
    // Needs the port page's window to exist, so call it from a step that runs while that page is
    // up.
    bool Checked(int id) const {
        return ui::GetDlgItem(Sheet()->m_commPort.GetWindow(), id)->IsChecked();
    }

    std::string m_config;
};

// The defaults describe a confirmed flash through an adapter with serial B2; a row names only what
// differs. The kept text leaves out the file's leading comment line, which the test adds itself.
struct KeepRow {
    const char* name;
    int errorAfterPiece = 0;  // the VELKOR answers ERROR: nothing confirmed
    const char* serial = "B2";
    const char* kept = nullptr;  // the file's lines, nullptr: no file
};

// googletest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const KeepRow& row, std::ostream* os) { *os << row.name; }

class KeptAfterTheFlash : public Remembered, public ::testing::WithParamInterface<KeepRow> {};

TEST_P(KeptAfterTheFlash, IsTheAdapterAndItsSpeedOnlyWhenTheVelkorConfirmed) {
    const KeepRow& row = GetParam();
    vftest::FakeMachine machine;
    // A second adapter of the same model, not used for the flash: keeping A1 or socket 1-1 would
    // fail the comparison below.
    machine.Plug(Ftdi("1-1", "A1", "ttyUSB0", 2));
    const std::string node = machine.Plug(Ftdi("1-2", row.serial, "ttyUSB1", 3));
    Device::Options options = DeviceOptions();
    options.portDir = Dir() + "/elsewhere";  // published only as the adapter
    fs::create_directories(options.portDir);
    options.baud = 38400;
    // As long as the file written below, so the device has its whole image once the last piece is
    // in.
    options.imageSize = 2048;
    options.errorAfterPiece = row.errorAfterPiece;
    StartDevice(options);
    // Possible only after StartDevice, since the pseudo-terminal's path comes from the running
    // device.
    Behind(node, m_device->SlavePath());
    UseMachine(machine);
    ToFlashPage(WriteFile("firmware.bin", std::string(2048, 'k')), 2, 38400);
    m_user
        .Then(
            "the flash page asks for the switch-on",
            [this] { return OnPage(kFlash) && FlashStatus() == "Please turn on your VELKOR now"; },
            [this] { m_device->PowerOn(); })
        .Then(
            "the end", [] { return g_run->outcome != FlashOutcome::kNotStarted; },
            [this] { Press(ui::IDCANCEL); });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    if (!row.kept) {
        EXPECT_FALSE(fs::exists(m_config + "/velkor-flash/adapter")) << Kept();
        return;
    }
    // The whole file is compared, so the order of its lines counts and nothing may follow the
    // speed.
    EXPECT_EQ(Kept(),
              "# velkor-flash: the serial adapter of the last confirmed flash (delete this file "
              "to forget it)\n" +
                  std::string(row.kept));
}

// With serial B2 the file says by=serial and leaves the socket out; with an empty serial it says
// by=socket and place=1-2. The error row leaves kept null, which asks for no file at all.
INSTANTIATE_TEST_SUITE_P(
    Ends, KeptAfterTheFlash,
    ::testing::Values(
        KeepRow{.name = "ConfirmedWithASerialNumber",
                .kept = "by=serial\nusb_vendor=0403\nusb_product=6001\nserial=B2\nname=FTDI FT232R "
                        "USB UART\nspeed=38400\n"},
        KeepRow{.name = "ConfirmedWithoutASerialNumber",
                .serial = "",
                .kept = "by=socket\nusb_vendor=0403\nusb_product=6001\nplace=1-2\nname=FTDI FT232R "
                        "USB UART\nspeed=38400\n"},
        KeepRow{.name = "TheVelkorAnsweredError", .errorAfterPiece = 1}));

struct StartRow {
    const char* name;
    const char* serial;  // of the kept adapter; "" keeps it by its socket
    const char* place;   // where it is plugged in now ("": not plugged in)
    int number;          // the COM number the page finds it at; 0: not found
    const char* said;    // on the device line
    // The text in brackets on the adapter's row in the port list; not looked at when number is 0.
    const char* mark;
};

void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }

class StartsAtIt : public Remembered, public ::testing::WithParamInterface<StartRow> {};

// Two machines take turns: the first gives the kept file its content, the second is what the
// wizard finds. The page's answers are copied while it is up and compared after the run.
TEST_P(StartsAtIt, WhateverNumberItHasNow) {
    const StartRow& row = GetParam();
    // Kept by an earlier run, from COM2 in socket 1-2.
    {
        vftest::FakeMachine before;
        before.Plug(Ftdi("1-1", "A1", "ttyUSB0", 2));
        before.Plug(Ftdi("1-2", row.serial, "ttyUSB1", 3));
        UseMachine(before);
        std::string error;
        for (const platform::comm::PortInfo& port : platform::comm::ListPorts())
            if (port.number == 2) {
                ASSERT_TRUE(RememberedAdapter::Keep(port, 38400, &error)) << error;
            }
        // Also catches a listing without a COM2, where the loop would end having kept nothing.
        ASSERT_FALSE(Kept().empty());
    }
    // Plugged in elsewhere now, among other adapters.
    vftest::FakeMachine now;
    now.Plug(Ftdi("1-1", "A1", "ttyUSB0", 2));
    // Takes over ttyUSB1, the kept adapter's old COM2. A page that went by the number would pick
    // C3, while the right adapter is now ttyUSB2, COM3.
    now.Plug(Ftdi("1-3", "C3", "ttyUSB1", 4));
    if (*row.place) now.Plug(Ftdi(row.place, row.serial, "ttyUSB2", 5));
    UseMachine(now);
    std::string box;
    std::string device;
    std::string rows;
    bool at38400 = false;
    ToPortPage();
    m_user.Then(
        "the port page", [this] { return OnPage(kPort); },
        [&, this] {
            box = PortBoxText();
            device = PortDeviceText();
            rows = PortRows();
            at38400 = Checked(res::IDC_BAUD38400);
            Press(ui::IDCANCEL);
        });
    RunWizard();
    ASSERT_FALSE(m_timedOut);
    // When the adapter is not found the box falls back to COM1, so number 0 expects "1".
    EXPECT_EQ(box, std::to_string(row.number ? row.number : 1));
    // Holds for every row: the kept speed is used even when the adapter itself is not plugged in.
    EXPECT_TRUE(at38400) << "the speed of the last flash";
    EXPECT_TRUE(Has(device, row.said)) << device;
    if (row.number) {
        // The closing bracket matters: without it "used last time" would also match the longer
        // mark for an adapter known by its socket.
        EXPECT_TRUE(Has(rows, "COM3\t" + now.Root().string() + "/dev/ttyUSB2\t[" + row.mark + "]"))
            << rows;
    } else {
        // Both marks begin with these words, so one search rules out either on any row.
        EXPECT_FALSE(Has(rows, "used last time")) << rows;
    }
}

// A serial number is followed from socket 1-2 to 1-4. Without one, the same model counts as the
// adapter in 1-2 but not in 1-4, where it could be another of its kind.
INSTANTIATE_TEST_SUITE_P(
    Adapters, StartsAtIt,
    ::testing::Values(
        StartRow{"BySerialNumberInAnotherSocket", "B2", "1-4", 3,
                 "The adapter of the last flash: FTDI FT232R USB UART (USB 0403:6001), serial B2, "
                 "now COM3.",
                 "used last time"},
        StartRow{"BySocketInTheSameSocket", "", "1-2", 3,
                 "The adapter of the last flash: FTDI FT232R USB UART (USB 0403:6001) in USB "
                 "socket 1-2 (it has no serial number, so it is known by the socket it was "
                 "plugged into), now COM3.",
                 "used last time, known by its USB socket"},
        StartRow{"BySocketInAnotherSocketIsNotIt", "", "1-4", 0,
                 "The adapter of the last flash, FTDI FT232R USB UART (USB 0403:6001) in USB "
                 "socket 1-2 (it has no serial number, so it is known by the socket it was "
                 "plugged into), is not plugged in.",
                 ""},
        StartRow{"NotPluggedIn", "B2", "", 0,
                 "The adapter of the last flash, FTDI FT232R USB UART (USB 0403:6001), serial B2, "
                 "is not plugged in.",
                 ""}));

}  // namespace
