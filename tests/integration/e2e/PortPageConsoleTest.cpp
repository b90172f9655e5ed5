// The port page's number box in velkor-flash --console, the real program,
// with the simulated VELKOR on COM7: text that is no number from 1 to 35 is
// said to be none and opens nothing; the number it then gets opens COM7.
// (The console trims what is typed, so " 7 " arrives as 7, and an empty
// answer keeps the field as it was.) And an adapter plugged in while the page
// is shown: a link for COM7 appears in the port folder, and the page chooses
// it and marks it in its list; unplugged, the mark goes with the row.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "WizardProcess.h"
#include "sim/Device.h"
#include "state/FlashOutcome.h"

using namespace std::chrono_literals;
using velkor::sim::Device;

namespace {

namespace fs = std::filesystem;

struct ConsoleRow {
    const char* name;
    const char* typed;
    const char* box;    // the field as the page shows it
    const char* shown;  // the line under the number
    bool opens;         // COM7 at once
};

void PrintTo(const ConsoleRow& row, std::ostream* os) { *os << row.name; }

class ConsolePortBox : public ::testing::TestWithParam<ConsoleRow> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vf-console-port-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(dir);
        fs::create_directories(dir / "ports");
        Device::Options options;
        options.com = 7;
        options.portDir = (dir / "ports").string();
        device = std::make_unique<Device>(options);
        ASSERT_TRUE(device->Start()) << device->LastError();
    }
    void TearDown() override {
        device->Stop();
        fs::remove_all(dir);
    }
    fs::path dir;
    std::unique_ptr<Device> device;
};

TEST_P(ConsolePortBox, ShowsTheNumberAndOpensItOrNothing) {
    const ConsoleRow& row = GetParam();
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    ASSERT_TRUE(end.WaitFor("Keys:"));
    end.Type("\r");
    ASSERT_TRUE(end.WaitFor("Communications (page 2 of 6)"));
    size_t at = end.Size();
    end.Type(std::string("1 ") + row.typed + "\r");
    ASSERT_TRUE(end.WaitFor(row.shown, 5s, at)) << end.Output();
    ASSERT_TRUE(end.WaitFor(std::string("Comm Port: ") + row.box, 5s, at)) << end.Output();
    end.Type("\r");  // Next
    if (!row.opens) {
        // Lines are taken in order: had Next moved on, the page after it
        // would come before what "1 7" does to this one.
        at = end.Size();
        end.Type("1 7\r");
        ASSERT_TRUE(end.WaitFor("COM7 opens", 5s, at)) << end.Output();
        const std::string out = end.Output();
        EXPECT_EQ(out.find("page 3 of 6"), std::string::npos) << out;
        EXPECT_EQ(out.find("Communication Error"), std::string::npos) << out;
        end.Type("\r");
    }
    ASSERT_TRUE(end.WaitFor("Choose flash bios file name (page 3 of 6)")) << end.Output();
    end.Type("c\r");
    EXPECT_EQ(wizard.Wait(), exit_status::kCancelled) << end.Output();
    EXPECT_EQ(end.Output().find("Communication Error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsolePortBox,
    ::testing::Values(
        ConsoleRow{"Zero", "0", "0", "COM0: port numbers run from 1 to 35", false},
        ConsoleRow{"ThirtySix", "36", "36", "COM36: port numbers run from 1 to 35", false},
        ConsoleRow{"NinetyNine", "99", "99", "COM99: port numbers run from 1 to 35", false},
        ConsoleRow{"Letters", "abc", "abc",
                   "\"abc\" is not a port number: port numbers run from 1 to 35", false},
        ConsoleRow{"SevenWithSpaces", " 7 ", "7", "COM7 opens", true}),
    [](const ::testing::TestParamInfo<ConsoleRow>& p) { return p.param.name; });

TEST(ConsolePlugIn, AnAdapterPluggedInWhileThePageIsShownIsChosenAndMarked) {
    const fs::path dir =
        fs::temp_directory_path() / ("vf-console-plug-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ports");
    // The test machine's own UARTs stay out of the list: an empty kernel tree.
    fs::create_directories(dir / "machine/sys/class/tty");
    ::setenv("VELKOR_FLASH_SYSROOT", (dir / "machine").c_str(), 1);
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    ASSERT_TRUE(end.WaitFor("Keys:"));
    end.Type("\r");
    ASSERT_TRUE(end.WaitFor("Communications (page 2 of 6)"));
    ASSERT_TRUE(end.WaitFor("Plug the VELKOR's adapter in now, or choose its port."));
    ASSERT_TRUE(end.WaitFor("(none)")) << end.Output();
    size_t at = end.Size();
    Device::Options options;
    options.com = 7;
    options.portDir = (dir / "ports").string();
    auto device = std::make_unique<Device>(options);
    ASSERT_TRUE(device->Start()) << device->LastError();
    const std::string row =
        "> COM7  " + device->SlavePath() + "  [just plugged in] pseudo-terminal";
    EXPECT_TRUE(end.WaitFor(row, 5s, at)) << end.Output();
    EXPECT_TRUE(end.WaitFor("Comm Port: 7", 5s, at)) << end.Output();
    EXPECT_TRUE(end.WaitFor("Just plugged in, so the wizard chose it", 5s, at)) << end.Output();
    // Unplugged: the row goes, and with it the mark.
    at = end.Size();
    device->Stop();
    EXPECT_TRUE(end.WaitFor("COM7: no serial device has this number.", 5s, at)) << end.Output();
    end.Type("c\r");
    EXPECT_EQ(wizard.Wait(), exit_status::kCancelled) << end.Output();
    ::unsetenv("VELKOR_FLASH_SYSROOT");
    fs::remove_all(dir);
}

}  // namespace
