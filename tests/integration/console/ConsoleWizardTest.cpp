// velkor-flash --console, the real program, against the simulated VELKOR on
// a pseudo-terminal: a whole firmware update typed at a terminal, the
// device's errors, Cancel while the wizard waits for the switch-on, hostile
// bytes on the line, and a script fed through a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "WizardProcess.h"
#include "sim/Device.h"

using namespace std::chrono_literals;
using velkor::sim::Device;

namespace {

namespace fs = std::filesystem;

class ConsoleFlash : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vf-console-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "ports");
    }
    void TearDown() override {
        if (device) device->Stop();
        fs::remove_all(dir);
    }

    // A firmware file of n bytes with no end record in it: the device is told
    // the image's size instead.
    std::string Firmware(size_t n) {
        std::mt19937 rng(7);
        image.resize(n);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        const fs::path path = dir / "firmware.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(n));
        return path.string();
    }

    void StartDevice(Device::Options options) {
        options.com = 1;
        options.portDir = (dir / "ports").string();
        options.baud = 19200;
        options.imageSize = static_cast<int64_t>(image.size());
        options.bootMs = 100;
        options.eraseMs = 200;
        options.programMs = 1200;
        device = std::make_unique<Device>(options);
        ASSERT_TRUE(device->Start()) << device->LastError();
    }

    // Welcome, port (COM1 at 19200), file, instructions: up to the switch-on request.
    void WalkToTheFlashPage(UserEnd& end, const std::string& file, const std::string& enter) {
        ASSERT_TRUE(end.WaitFor("Keys:"));
        end.Type(enter);
        ASSERT_TRUE(end.WaitFor("Communications (page 2 of 6)"));
        ASSERT_TRUE(end.WaitFor("COM1 opens"));
        end.Type(enter);
        ASSERT_TRUE(end.WaitFor("Choose flash bios file name (page 3 of 6)"));
        end.Type("1 " + file + enter);
        ASSERT_TRUE(end.WaitFor("Flash Filename: " + file));
        end.Type(enter);
        ASSERT_TRUE(end.WaitFor("Instructions (page 4 of 6)"));
        end.Type(enter);
        ASSERT_TRUE(end.WaitFor("Please turn on your VELKOR now"));
    }

    fs::path dir;
    std::vector<uint8_t> image;
    std::unique_ptr<Device> device;
};

TEST_F(ConsoleFlash, ASuccessfulFlashAtATerminalEndsWithStatusZero) {
    const std::string file = Firmware(1000);
    StartDevice({});
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    WalkToTheFlashPage(end, file, "\r");
    device->PowerOn();
    ASSERT_TRUE(end.WaitFor("VELKOR bios successfully flashed", 15s)) << end.Output();
    size_t done = end.Size();
    ASSERT_TRUE(end.WaitFor("[Enter/n] Next >", 5s, done - 200));
    end.Type("\r");
    ASSERT_TRUE(end.WaitFor("Congradulations!"));
    ASSERT_TRUE(end.WaitFor("[Enter/f] Finish"));
    end.Type("\r");
    EXPECT_EQ(wizard.Wait(), 0) << end.Output();
    EXPECT_EQ(device->Image(), image);
    EXPECT_EQ(device->YCount(), 1);
    const std::string out = end.Output();
    EXPECT_NE(out.find("1000 / 1000 bytes  100%"), std::string::npos) << "the progress bar";
}

TEST_F(ConsoleFlash, AnErrorDuringTheUploadStopsTheUploadAndCancelEndsWithTheDeviceErrorStatus) {
    const std::string file = Firmware(2500);
    Device::Options o;
    o.errorAfterPiece = 1;
    StartDevice(o);
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    WalkToTheFlashPage(end, file, "\r");
    device->PowerOn();
    ASSERT_TRUE(end.WaitFor("Error with flash bios in VELKOR", 15s));
    size_t at = end.Size();
    // Back to try again, or Cancel; no way on to "Congradulations!" after an error.
    ASSERT_TRUE(end.WaitFor("Keys: [b] < Back   [c] Cancel", 5s, at - 200)) << end.Output();
    end.Type("c\r");
    EXPECT_EQ(wizard.Wait(), 4) << end.Output();
    EXPECT_EQ(device->PiecesReceived(), 1);
    EXPECT_EQ(device->Image().size(), 1024u) << "no piece after the ERROR";
}

TEST_F(ConsoleFlash, CtrlCDuringTheSwitchOnWaitCancelsAndTellsTheUser) {
    const std::string file = Firmware(1000);
    StartDevice({});
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    WalkToTheFlashPage(end, file, "\r");
    end.Type("\x03");  // Ctrl-C at the keyboard: the terminal makes it a SIGINT
    ASSERT_TRUE(end.WaitFor("User canceled flash update, press OK to exit the Wizard"));
    ASSERT_TRUE(end.WaitFor("Press Enter for OK."));
    end.Type("\r");
    EXPECT_EQ(wizard.Wait(), 7) << end.Output();
    EXPECT_EQ(device->YCount(), 0);
    EXPECT_TRUE(device->Image().empty());
}

// The upload never idles between pieces, so a key must act while it runs.
TEST_F(ConsoleFlash, CancelTypedDuringTheUploadStopsItWithinAPiece) {
    const std::string file = Firmware(20 * 1024);
    StartDevice({});
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    WalkToTheFlashPage(end, file, "\r");
    device->PowerOn();
    ASSERT_TRUE(end.WaitFor("Bytes so far: 2048", 15s));
    end.Type("c\r");
    EXPECT_EQ(wizard.Wait(), 7) << end.Output();
    // Cancel is held through the pause after a piece and taken in the wait
    // after it; at most the piece in flight follows.
    EXPECT_LE(device->Image().size(), 4u * 1024) << "the upload went on after Cancel";
    std::string out = end.Output();
    EXPECT_EQ(out.find("VELKOR bios successfully flashed"), std::string::npos);
    // The last thing on the screen is what the modem is left with.
    std::erase(out, '\r');
    const std::string tail =
        " of 20480 bytes: the VELKOR's flash is incomplete; switch it off, fit J12 and flash "
        "again.\n";
    ASSERT_GT(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_NE(out.rfind("Stopped after "), std::string::npos) << out;
}

// The device's line noise: NUL, high bytes, a clear-screen, colours, a
// window title, an 8-bit CSI, DEL (see the simulator's fault modes).
const char* const kRawNoise[] = {"\x1b[2J", "\x1b[31m", "\x1b]0;vk", "\x9b",
                                 "\x07",    "\xff",     "\x7f",      "\x01"};
const char kShownNoise[] = "^[[2J<FF><80>^[[31m^G<FE>^[]0;vk^G^A^?<9B>^[[0m";

TEST_F(ConsoleFlash, EscapeSequencesFromTheDeviceReachTheTerminalOnlyAsText) {
    const std::string file = Firmware(1000);
    Device::Options o;
    o.noise = true;
    StartDevice(o);
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string());
    UserEnd& end = wizard.End();
    WalkToTheFlashPage(end, file, "\r");
    device->PowerOn();
    ASSERT_TRUE(end.WaitFor("VELKOR bios successfully flashed", 15s)) << end.Output();
    ASSERT_TRUE(end.WaitFor("[Enter/n] Next >", 5s, end.Size() - 200));
    end.Type("\r");
    ASSERT_TRUE(end.WaitFor("[Enter/f] Finish"));
    end.Type("\r");
    EXPECT_EQ(wizard.Wait(), 0);
    const std::string out = end.Output();
    EXPECT_NE(out.find(kShownNoise), std::string::npos);
    for (const char* raw : kRawNoise)
        EXPECT_EQ(out.find(raw), std::string::npos) << "raw device bytes on the terminal";
    // The only escapes on the terminal are the console's own: CSI sequences
    // (cursor up, erase, bracketed paste), never a title or any other string.
    for (size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1))
        ASSERT_EQ(out[at + 1], '[') << "at " << at;
}

TEST_F(ConsoleFlash, AScriptThroughAPipeFlashesWithPlainLinesOnly) {
    const std::string file = Firmware(2500);
    Device::Options o;
    o.noise = true;
    StartDevice(o);
    WizardProcess wizard(UserEnd::Kind::kPipes, (dir / "ports").string());
    UserEnd& end = wizard.End();
    // All of it at once: each Enter waits until its button can be pressed
    // (the flash page's Next until the flash is done).
    end.Type("\n\n1 " + file + "\n\n\n\n\n");
    ASSERT_TRUE(end.WaitFor("Please turn on your VELKOR now"));
    device->PowerOn();
    EXPECT_EQ(wizard.Wait(20s), 0) << end.Output();
    EXPECT_EQ(device->Image(), image);
    const std::string out = end.Output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no cursor movement, no colour: a log";
    EXPECT_NE(out.find(kShownNoise), std::string::npos);
    size_t a = out.find("\n  [################........................]  1024 / 2500 bytes  40%\n");
    size_t b =
        out.find("\n  [########################################]  2500 / 2500 bytes  100%\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_NE(out.find("VELKOR bios successfully flashed"), std::string::npos);
    EXPECT_NE(out.find("== VELKOR: Finished (page 6 of 6) =="), std::string::npos);
}

TEST_F(ConsoleFlash, TheEndOfAScriptIsCancel) {
    const std::string file = Firmware(1000);
    StartDevice({});
    WizardProcess wizard(UserEnd::Kind::kPipes, (dir / "ports").string());
    UserEnd& end = wizard.End();
    end.Type("\n\n");
    end.CloseInput();
    EXPECT_EQ(wizard.Wait(), 7) << end.Output();
    EXPECT_NE(end.Output().find("End of input: Cancel."), std::string::npos);
}

TEST_F(ConsoleFlash, UsageErrorsEndWithStatusTwoAndHelpDocumentsTheStatuses) {
    {
        WizardProcess wizard(UserEnd::Kind::kPipes, (dir / "ports").string(),
                             {"--console", "--no-such-option"});
        EXPECT_EQ(wizard.Wait(), 2);
    }
    WizardProcess help(UserEnd::Kind::kPipes, (dir / "ports").string(), {"--help"});
    EXPECT_EQ(help.Wait(), 0);
    const std::string out = help.End().Output();
    EXPECT_NE(out.find("--console"), std::string::npos);
    for (const char* flag : {"--port N|PATH", "--speed RATE", "--file PATH", "--yes", "--log FILE",
                             "--list-ports", "--json"})
        EXPECT_NE(out.find(flag), std::string::npos) << flag;
    for (const char* status : {"  0  the VELKOR confirmed", "  2  usage error",
                               "  4  the VELKOR answered ERROR", "  7  stopped or cancelled"})
        EXPECT_NE(out.find(status), std::string::npos) << status;
}

}  // namespace

namespace {

// No display and no --console (a Pi over SSH): the terminal wizard starts,
// says why in one line, and runs as with --console, instead of the window's
// toolkit aborting the program.
TEST_F(ConsoleFlash, WithoutADisplayTheWizardRunsInTheTerminal) {
    WizardProcess wizard(UserEnd::Kind::kTerminal, (dir / "ports").string(), {});
    UserEnd& end = wizard.End();
    ASSERT_TRUE(end.WaitFor("Keys:", 15s)) << end.Output();
    end.Type("c\r");
    EXPECT_EQ(wizard.Wait(), 7) << end.Output();
    const std::string out = end.Output();
    EXPECT_NE(out.find("velkor-flash: no display; the wizard runs in this terminal."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("== VELKOR"), std::string::npos) << out;
}

}  // namespace
