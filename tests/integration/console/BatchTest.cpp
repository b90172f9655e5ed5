// velkor-flash as a script runs it: piped input and --yes against simulated
// VELKORs, each run ending with the exit status of its end state soon after
// that end; several modems flashed side by side; the port table. The log
// --log writes has a file of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "WizardProcess.h"
#include "sim/Device.h"
#include "sim/LineModel.h"

using namespace batch;

namespace {

// ---- piped scripts -------------------------------------------------------------

struct ScriptRow {
    const char* name;
    int errorAfterPiece = 0;
    int hangUpAfterPiece = 0;
    bool powerOn = true;
    int enters = 9;         // after the file name: more than any walk needs
    const char* tail = "";  // after the Enters
    // Input ends once this is on the screen; null: at once.
    const char* closeAfter = nullptr;
    const char* endText;  // the end state, on the screen
    int status;
};

void PrintTo(const ScriptRow& row, std::ostream* os) { *os << row.name; }

class PipedScript : public Batch, public ::testing::WithParamInterface<ScriptRow> {};

// More Enters than the walk needs: the ones no button takes are refused once
// the wizard idles, and the end of input is Cancel. (An Enter waits while the
// wizard is busy, so one that waits for the switch-on holds the end of input
// back until the switch-on wait ends.)
TEST_P(PipedScript, EndsWithTheStatusOfItsEndStateSoonAfterIt) {
    const ScriptRow& row = GetParam();
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    Device::Options o;
    o.errorAfterPiece = row.errorAfterPiece;
    o.hangUpAfterPiece = row.hangUpAfterPiece;
    if (!row.powerOn) o.powerOnAfterMs = 3'600'000;
    StartDevice(1, image.size(), o);
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir());
    UserEnd& end = wizard.End();
    end.Type("\n\n1 " + file + "\n" + std::string(static_cast<size_t>(row.enters), '\n') +
             row.tail);
    if (row.closeAfter) {
        ASSERT_TRUE(end.WaitFor(row.closeAfter, 30s)) << end.Output();
    }
    end.CloseInput();
    ASSERT_TRUE(end.WaitFor(row.endText, 30s)) << end.Output();
    EXPECT_EQ(wizard.Wait(5s), row.status) << end.Output();
}

INSTANTIATE_TEST_SUITE_P(
    EndStates, PipedScript,
    ::testing::Values(ScriptRow{.name = "Flashed",
                                .endText = "== VELKOR: Finished (page 6 of 6) ==",
                                .status = kFlashed},
                      ScriptRow{.name = "DeviceError",
                                .errorAfterPiece = 2,
                                .endText = "[FAILED] Device error",
                                .status = kDeviceError},
                      ScriptRow{.name = "HangUp",
                                .hangUpAfterPiece = 1,
                                .endText = "[FAILED] Port gone",
                                .status = kCommFailure},
                      // The modem holds its new firmware however the wizard is closed after it.
                      ScriptRow{.name = "CancelOnTheFinishedPage",
                                .enters = 3,
                                .tail = "c\n",
                                .endText = "== VELKOR: Finished (page 6 of 6) ==",
                                .status = kFlashed},
                      // The script runs out while the device works: the end of
                      // input waits until the flash has ended, whatever the
                      // device says then.
                      ScriptRow{.name = "EndOfInputDuringTheUploadThenAFlash",
                                .enters = 2,
                                .closeAfter = "Uploading Flash Bios",
                                .endText = "End of input: Cancel.",
                                .status = kFlashed},
                      ScriptRow{.name = "EndOfInputDuringTheUploadThenAnErrorAtTheLastPiece",
                                .errorAfterPiece = 3,
                                .enters = 2,
                                .closeAfter = "Uploading Flash Bios",
                                .endText = "End of input: Cancel.",
                                .status = kDeviceError},
                      // The script runs out while the wizard still waits for the switch-on.
                      ScriptRow{.name = "EndOfInputBeforeTheFlash",
                                .powerOn = false,
                                .enters = 2,
                                .endText = "End of input: Cancel.",
                                .status = kCancelled}),
    [](const ::testing::TestParamInfo<ScriptRow>& row) { return std::string(row.param.name); });

// ---- --yes, the same end states ---------------------------------------------------

struct YesRow {
    const char* name;
    int errorAfterPiece = 0;
    int hangUpAfterPiece = 0;
    const char* endText;
    int status;
    // What the end says happened and what to do next, as the window says it.
    const char* advice = nullptr;
};

void PrintTo(const YesRow& row, std::ostream* os) { *os << row.name; }

class YesRun : public Batch, public ::testing::WithParamInterface<YesRow> {};

TEST_P(YesRun, EndsWithTheStatusOfItsEndStateSoonAfterIt) {
    const YesRow& row = GetParam();
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    Device::Options o;
    o.errorAfterPiece = row.errorAfterPiece;
    o.hangUpAfterPiece = row.hangUpAfterPiece;
    Device& device = StartDevice(1, image.size(), o);
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(), {"--yes", "--file", file});
    UserEnd& end = wizard.End();
    ASSERT_TRUE(end.WaitFor(row.endText, 30s)) << end.Output();
    EXPECT_EQ(wizard.Wait(5s), row.status) << end.Output();
    if (row.status == kFlashed) {
        EXPECT_EQ(device.Image(), image);
    }
    // Every press is in the output, as a user would have seen it.
    EXPECT_NE(end.Output().find("--yes: Next."), std::string::npos) << end.Output();
    if (row.advice) {
        EXPECT_NE(end.Output().find(row.advice), std::string::npos) << end.Output();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndStates, YesRun,
    ::testing::Values(YesRow{.name = "Flashed", .endText = "--yes: Finish.", .status = kFlashed},
                      YesRow{.name = "DeviceError",
                             .errorAfterPiece = 2,
                             .endText = "[FAILED] Device error",
                             .status = kDeviceError,
                             .advice = "The VELKOR reported an error after 2048 of 2500 bytes: "
                                       "its flash is incomplete."},
                      YesRow{.name = "HangUp",
                             .hangUpAfterPiece = 1,
                             .endText = "--yes: OK.",
                             .status = kCommFailure,
                             .advice = "The port went away: plug the adapter back in"}),
    [](const ::testing::TestParamInfo<YesRow>& row) { return std::string(row.param.name); });

// --yes goes on the moment the VELKOR says JUMPER, but the rest of its line
// ("... J12 and switch the VELKOR off.") is still on the wire: the screen
// and the log get the line to its end before the wizard moves on.
TEST_F(Batch, AYesRunKeepsTheDevicesLastLineToItsEnd) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 1500, &image);
    Device::Options o;
    // 10 bits a character at 19200 bit/s, handed over in a UART's FIFO runs.
    o.paced = true;
    std::string error;
    ASSERT_TRUE(velkor::sim::LineModel::Parse("uart", &o.line, &error)) << error;
    Device& device = StartDevice(1, image.size(), o);
    const fs::path log = dir / "session.log";
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                         {"--yes", "--file", file, "--log", log.string()});
    EXPECT_EQ(wizard.Wait(30s), kFlashed) << wizard.End().Output();
    const std::string text = ReadFile(log);
    const std::string header = "--- output from the VELKOR, as received ---\n";
    const size_t body = text.find(header);
    ASSERT_NE(body, std::string::npos) << text;
    const std::string lastLine = "Remove JUMPER J12 and switch the VELKOR off.\r\n";
    const size_t said = text.find(lastLine, body);
    EXPECT_NE(said, std::string::npos) << text;
    EXPECT_NE(wizard.End().Output().find("Remove JUMPER J12 and switch the VELKOR off."),
              std::string::npos)
        << wizard.End().Output();
    EXPECT_NE(device.Sent().find(lastLine), std::string::npos);
}

// The half-written flash is the last thing said.
TEST_F(Batch, AnUploadThatFailsPartWaySaysWhatStateTheModemIsLeftIn) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    Device::Options o;
    o.errorAfterPiece = 2;
    StartDevice(1, image.size(), o);
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir());
    wizard.End().Type("\n\n1 " + file + "\n\n\n\n");
    wizard.End().CloseInput();
    EXPECT_EQ(wizard.Wait(30s), kDeviceError);
    const std::string out = wizard.End().Output();
    const std::string last =
        "Failed after 2048 of 2500 bytes: the VELKOR's flash is incomplete; switch it off, fit "
        "J12 and flash again.\n";
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
}

// ---- --yes ---------------------------------------------------------------------

TEST_F(Batch, ThreeModemsSideBySideWithYesEachEndWithTheirOwnStatus) {
    std::vector<uint8_t> images[3];
    std::string files[3];
    for (int i = 0; i < 3; ++i)
        files[i] = Firmware("fw" + std::to_string(i + 1) + ".bin", 2000 + 700 * i, &images[i]);
    for (int i = 0; i < 3; ++i) {
        Device::Options o;
        if (i == 1) o.errorAfterPiece = 2;
        StartDevice(i + 1, images[i].size(), o);
    }
    std::vector<std::unique_ptr<WizardProcess>> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string log = (dir / ("run" + std::to_string(i + 1) + ".log")).string();
        runs.push_back(std::make_unique<WizardProcess>(
            UserEnd::Kind::kPipes, PortDir(),
            std::vector<std::string>{"--yes", "--port", std::to_string(i + 1), "--file", files[i],
                                     "--log", log}));
    }
    const int expected[3] = {kFlashed, kDeviceError, kFlashed};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)]->Wait(60s), expected[i])
            << "COM" << i + 1 << ":\n"
            << runs[static_cast<size_t>(i)]->End().Output();
    EXPECT_EQ(devices[0]->Image(), images[0]);
    EXPECT_EQ(devices[2]->Image(), images[2]);
    EXPECT_EQ(devices[1]->Image().size(), 2048u) << "nothing after the ERROR";

    // The logs: each run its own device's conversation, whole.
    for (int i = 0; i < 3; ++i) {
        const std::string log = ReadFile(dir / ("run" + std::to_string(i + 1) + ".log"));
        EXPECT_EQ(log.rfind("velkor-flash ", 0), 0u) << log;
        EXPECT_NE(log.find("Port:          COM" + std::to_string(i + 1)), std::string::npos) << log;
        EXPECT_NE(log.find("Firmware file: " + files[i]), std::string::npos) << log;
        EXPECT_NE(log.find("--- output from the VELKOR, as received ---\n"), std::string::npos);
        EXPECT_EQ(log.find("ERROR") != std::string::npos, i == 1) << log;
        EXPECT_EQ(log.find("JUMPER") != std::string::npos, i != 1) << log;
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "a temporary log was left: " << entry.path();
}

TEST_F(Batch, AYesRunOnAPortInUseFailsAtOnceAndNamesTheHolder) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2000, &image);
    Device::Options o;
    o.powerOnAfterMs = 3'600'000;  // the first run waits for the switch-on, holding COM1
    StartDevice(1, image.size(), o);
    WizardProcess first(UserEnd::Kind::kPipes, PortDir(), {"--yes", "--port", "1", "--file", file});
    ASSERT_TRUE(first.End().WaitFor("Please turn on your VELKOR now", 10s)) << first.End().Output();

    const auto start = std::chrono::steady_clock::now();
    WizardProcess second(UserEnd::Kind::kPipes, PortDir(),
                         {"--yes", "--port", "1", "--file", file});
    EXPECT_EQ(second.Wait(10s), kOther) << second.End().Output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const std::string out = second.End().Output();
    EXPECT_NE(out.find("(process " + std::to_string(first.Pid()) + ")"), std::string::npos) << out;

    ::kill(first.Pid(), SIGINT);  // Ctrl-C still cancels a --yes run
    EXPECT_EQ(first.Wait(10s), kCancelled) << first.End().Output();
}

// ---- --list-ports and --log ------------------------------------------------------

TEST_F(Batch, ListPortsShowsEachPortAndWhyOneCannotBeOpened) {
    std::vector<uint8_t> image;
    Firmware("fw.bin", 100, &image);
    Device& free = StartDevice(1, 100);
    Device& held = StartDevice(2, 100);
    // This process holds COM2 the way another flasher would.
    const int fd = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    WizardProcess table(UserEnd::Kind::kPipes, PortDir(), {"--list-ports"});
    EXPECT_EQ(table.Wait(), 0);
    const std::string text = table.End().Output();
    const std::string self = "(process " + std::to_string(::getpid()) + ")";
    std::istringstream lines(text);
    std::string line, com1, com2;
    while (std::getline(lines, line)) {
        if (line.rfind("COM1 ", 0) == 0) com1 = line;
        if (line.rfind("COM2 ", 0) == 0) com2 = line;
    }
    EXPECT_NE(com1.find(free.SlavePath()), std::string::npos) << text;
    EXPECT_NE(com1.find("free"), std::string::npos) << text;
    EXPECT_NE(com2.find(held.SlavePath()), std::string::npos) << text;
    EXPECT_NE(com2.find("in use by"), std::string::npos) << text;
    EXPECT_NE(com2.find(self), std::string::npos) << text;

    WizardProcess json(UserEnd::Kind::kPipes, PortDir(), {"--list-ports", "--json"});
    EXPECT_EQ(json.Wait(), 0);
    const std::string j = json.End().Output();
    EXPECT_EQ(j.front(), '[') << j;
    EXPECT_NE(j.find("{\"com\": 1, \"name\": \"COM1\", \"device\": \"" + free.SlavePath() + "\""),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"openable\": true"), std::string::npos) << j;
    EXPECT_NE(j.find("\"openable\": false, \"reason\": \"in use by"), std::string::npos) << j;
    ::close(fd);

    WizardProcess misuse(UserEnd::Kind::kPipes, PortDir(), {"--json"});
    EXPECT_EQ(misuse.Wait(), 2);
}

TEST_F(Batch, BadFlagValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> rows = {
        {"--port"}, {"--port", "x"}, {"--port", "0"},      {"--speed", "9600"}, {"--speed"},
        {"--file"}, {"--log"},       {"--yes", "--bogus"}, {"--console=yes"},
    };
    for (const auto& args : rows) {
        WizardProcess run(UserEnd::Kind::kPipes, PortDir(), args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(run.Wait(), 2) << shown << "\n" << run.End().Output();
    }
}

// The command line takes the port numbers the port page takes, and refuses
// the others with the page's words, before anything starts.
TEST_F(Batch, PortNumbersOutsideThePagesRangeAreUsageErrorsInThePagesWords) {
    struct Row {
        const char* port;
        bool refused;
    };
    const Row rows[] = {{"0", true},   {"36", true},     {"COM36", true},
                        {"255", true}, {"COM0", true},   {"1", false},
                        {"35", false}, {"COM35", false}, {"/dev/ttyS0", false}};
    for (const Row& row : rows) {
        WizardProcess run(UserEnd::Kind::kPipes, PortDir(), {"--console", "--port", row.port});
        run.End().CloseInput();
        const int status = run.Wait();
        const std::string out = run.End().Output();
        if (row.refused) {
            EXPECT_EQ(status, 2) << row.port << "\n" << out;
            EXPECT_NE(out.find("port numbers run from 1 to 35"), std::string::npos)
                << row.port << "\n"
                << out;
        } else {
            EXPECT_NE(status, 2) << row.port << "\n" << out;
        }
    }
}

}  // namespace
