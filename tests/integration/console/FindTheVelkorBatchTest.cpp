// velkor-flash --port auto --yes, as a script runs it: the real program
// (with its clock sped up for the rows that wait out the switch-on limit,
// slowed down for the one that must see two prompts close together) on
// several pseudo-terminals published as ports. It flashes through the port
// the VELKOR speaks on and ends with the status of its end; two ports that
// prompt, or none, end as no contact (5) with the ports named; every port
// it did not flash has received nothing and keeps the settings it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BatchFixture.h"
#include "FakeMachine.h"
#include "PortFarEnd.h"
#include "WizardProcess.h"

using namespace batch;

namespace {

constexpr int kNoContact = 5;
using Kind = PortFarEnd::Kind;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The VELKOR's line as its slave has it, read through a descriptor of our
// own (the device keeps its slave open: this is no first open or last close).
std::string SlaveLine(const std::string& path) {
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::tcgetattr(fd, &t);
        ::close(fd);
    }
    return std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " +
           std::to_string(t.c_cflag) + " " + std::to_string(t.c_lflag) + " " +
           std::to_string(cfgetospeed(&t));
}

// A VELKOR of a row: switched on this long after the wizard set its line,
// saying a lot before its prompt or not.
struct Velkor {
    int com;
    int powerOnMs = 100;
    int64_t floodBytes = 0;
    bool flashed = false;  // the one the flash goes through
};

struct AutoRow {
    const char* name;
    std::vector<Kind> others;  // COM1, COM2, ...
    std::vector<Velkor> velkors;
    const char* clockFactor;
    int status;
    std::vector<std::string> said;  // on the screen; %N is COM N with its device
};

void PrintTo(const AutoRow& row, std::ostream* os) { *os << row.name; }

class AutoYes : public Batch, public ::testing::WithParamInterface<AutoRow> {
protected:
    void SetUp() override {
        Batch::SetUp();
        // A machine whose only ports are the test's (its processes the real
        // ones, so a holder is named), and settings of the test's own.
        fs::create_directories(dir / "machine/sys/class/tty");
        fs::create_directory_symlink("/proc", dir / "machine/proc");
        ::setenv("VELKOR_FLASH_SYSROOT", (dir / "machine").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELKOR_FLASH_SYSROOT");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("VF_TEST_CLOCK_FACTOR");
        ends.clear();
        Batch::TearDown();
    }
    std::vector<std::unique_ptr<PortFarEnd>> ends;
};

TEST_P(AutoYes, EndsWithItsStatusAndLeavesThePortsItDidNotFlashAsTheyWere) {
    const AutoRow& row = GetParam();
    ::setenv("VF_TEST_CLOCK_FACTOR", row.clockFactor, 1);
    int com = 1;
    for (const Kind kind : row.others)
        ends.push_back(std::make_unique<PortFarEnd>(kind, com++, PortDir()));
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    std::vector<std::string> linesBefore;
    Device* flashed = nullptr;
    for (const Velkor& v : row.velkors) {
        Device::Options o;
        o.powerOnWhenConfiguredMs = v.powerOnMs;
        o.floodBytes = v.floodBytes;
        o.floodRate = v.floodBytes;  // a second of it
        Device& d = StartDevice(v.com, image.size(), o);
        linesBefore.push_back(SlaveLine(d.SlavePath()));
        if (v.flashed) flashed = &d;
    }
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                         {"--yes", "--port", "auto", "--file", file});
    UserEnd& end = wizard.End();
    const int status = wizard.Wait(60s);
    const std::string out = end.Output();
    EXPECT_EQ(status, row.status) << out;

    auto name = [&](int n) {
        for (const auto& e : ends)
            if (e->Com() == n) return "COM" + std::to_string(n) + " (" + e->SlavePath() + ")";
        for (const auto& d : devices)
            if (d->ComNumber() == n) return "COM" + std::to_string(n) + " (" + d->SlavePath() + ")";
        return std::string("COM?");
    };
    std::vector<std::string> all;
    for (const auto& e : ends) all.push_back(name(e->Com()));
    for (const Velkor& v : row.velkors) all.push_back(name(v.com));
    for (const std::string& port : all) EXPECT_TRUE(Has(out, port)) << port << " in:\n" << out;
    for (std::string text : row.said) {
        for (size_t at; (at = text.find('%')) != std::string::npos;)
            text.replace(at, 2, name(text[at + 1] - '0'));
        EXPECT_TRUE(Has(out, text)) << text << " in:\n" << out;
    }
    for (const auto& e : ends) {
        EXPECT_EQ(e->Received(), "") << "COM" << e->Com() << " was written to";
        EXPECT_TRUE(e->Settings() == e->SettingsAtStart())
            << "COM" << e->Com() << " was left " << e->Settings().Describe();
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        Device& d = *devices[i];
        if (&d == flashed) {
            EXPECT_EQ(d.Image(), image);
            continue;
        }
        EXPECT_EQ(d.YCount(), 0) << "COM" << d.ComNumber();
        EXPECT_EQ(d.GetActivity().bytesRead, 0) << "COM" << d.ComNumber();
        EXPECT_EQ(SlaveLine(d.SlavePath()), linesBefore[i]) << "COM" << d.ComNumber();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AutoYes,
    ::testing::Values(
        AutoRow{.name = "FlashesThroughTheVelkorAmongSilentChatteringAndHeldPorts",
                .others = {Kind::kSilent, Kind::kChatter, Kind::kHeld},
                .velkors = {{.com = 4, .flashed = true}},
                .clockFactor = "1",
                .status = kFlashed,
                .said = {"[velkor-flash] The VELKOR spoke on %4: the flash goes on there.",
                         "Left alone: %3, in use by sleep (process", "--yes: Finish."}},
        // COM2 talks a second before its prompt; COM1 prompts meanwhile. On
        // a clock at a quarter of the wall's, "meanwhile" holds however busy
        // the machine is.
        AutoRow{.name = "TwoPortsThatPromptAreRefused",
                .others = {},
                .velkors = {{.com = 1, .powerOnMs = 600}, {.com = 2, .floodBytes = 1000}},
                .clockFactor = "0.25",
                .status = kNoContact,
                .said = {"The VELKOR's start-up prompt came on %1 and %2: without a user to ask, "
                         "the wizard flashes neither."}},
        AutoRow{.name = "NoneSpeaksWithinTheLimit",
                .others = {Kind::kSilent, Kind::kChatter},
                .velkors = {},
                .clockFactor = "200",
                .status = kNoContact,
                .said = {"No answer from the VELKOR within 3 min. Listening for the VELKOR on %1 "
                         "and %2 at 19200 bit/s"}},
        // What a UART at the wrong speed makes of a VELKOR's words, from
        // the moment the port is listened on.
        AutoRow{.name = "APortThatGivesGarbleIsNamedWithTheSpeedHint",
                .others = {Kind::kSilent, Kind::kGarble},
                .velkors = {},
                .clockFactor = "200",
                .status = kNoContact,
                .said = {"%2: What arrives is mostly not text: the speed may be wrong (19200 "
                         "here). Try 38400"}}));

// --list-ports and its JSON mark the adapter of the last confirmed flash,
// found by what was kept (here its serial number), not by its number.
TEST_F(Batch, ListPortsMarksTheAdapterOfTheLastFlash) {
    vftest::FakeMachine machine;
    vftest::FakeMachine::Adapter a;
    a.vendorId = "0403";
    a.productId = "6001";
    a.manufacturer = "FTDI";
    a.product = "FT232R USB UART";
    a.driver = "ftdi_sio";
    for (const auto& [place, serial, tty] :
         {std::tuple{"1-1", "A1", "ttyUSB0"}, std::tuple{"1-2", "B2", "ttyUSB1"}}) {
        a.place = place;
        a.serial = serial;
        a.tty = tty;
        ++a.devnum;
        machine.Plug(a);
    }
    const fs::path config = dir / "config";
    fs::create_directories(config / "velkor-flash");
    std::ofstream(config / "velkor-flash/adapter")
        << "# kept\nby=serial\nusb_vendor=0403\nusb_product=6001\nserial=B2\nspeed=38400\n";
    ::setenv("VELKOR_FLASH_SYSROOT", machine.Root().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    WizardProcess json(UserEnd::Kind::kPipes, PortDir(), {"--list-ports", "--json"});
    EXPECT_EQ(json.Wait(), 0);
    WizardProcess table(UserEnd::Kind::kPipes, PortDir(), {"--list-ports"});
    EXPECT_EQ(table.Wait(), 0);
    ::unsetenv("VELKOR_FLASH_SYSROOT");
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string out = json.End().Output();
    EXPECT_TRUE(Has(out, "\"serial\": \"A1\", \"remembered\": false, \"mark\": \"\"")) << out;
    EXPECT_TRUE(Has(out, "\"serial\": \"B2\", \"remembered\": true, \"mark\": \"used last time\""))
        << out;
    const std::string rows = table.End().Output();
    const size_t com2 = rows.find("\nCOM2 ");
    ASSERT_NE(com2, std::string::npos) << rows;
    const std::string line = rows.substr(com2 + 1, rows.find('\n', com2 + 1) - com2 - 1);
    EXPECT_TRUE(Has(line, "(used last time)")) << rows;
    EXPECT_FALSE(Has(rows.substr(0, com2), "used last time")) << rows;
}

}  // namespace
