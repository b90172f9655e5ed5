// The port page's number box in velkor-flash --console, the real program,
// with the simulated VELKOR on COM7: text that is no number from 1 to 35 is
// said to be none and opens nothing; the number it then gets opens COM7.
// (The console trims what is typed, so " 7 " arrives as 7, and an empty
// answer keeps the field as it was.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "WizardProcess.h"
#include "app/FlashOutcome.h"
#include "sim/Device.h"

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

}  // namespace
