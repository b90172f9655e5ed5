// What a script cannot break by a slip of the keyboard: the session log's
// target is settled before anything is sent (the firmware file, the port
// itself or any terminal, a folder that is not there, a FIFO nobody reads
// are refused with exit 2 and their reason, the firmware's bytes and the
// VELKOR untouched); the log is on disk as the session goes, so a killed run
// or a removed folder keeps what came; a firmware file whose size does not
// say what it holds is refused before the erase; a repeated option is a
// usage error; and a path typed at the file page's prompt is the file name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "WizardProcess.h"

using namespace batch;

namespace {

constexpr int kUsage = 2, kFileRejected = 8;
const std::string kOutputMark = "--- output from the VELKOR, as received ---\n";

// The device was never asked for anything: the port was not even set up.
void ExpectUntouched(const Device& device) {
    EXPECT_EQ(device.GetPhase(), Device::Phase::kOff);
    EXPECT_EQ(device.GetActivity().bytesRead, 0);
    EXPECT_EQ(device.YCount(), 0);
    EXPECT_TRUE(device.Image().empty());
}

// The line of the output that begins with `start`, to its end.
std::string LineAfter(const std::string& output, const std::string& start) {
    const size_t at = output.find(start);
    if (at == std::string::npos) return {};
    const size_t end = output.find_first_of("\r\n", at);
    return output.substr(at + start.size(),
                         end == std::string::npos ? end : end - at - start.size());
}

// Device bytes of a log: what stands between its header and its closing.
std::string DeviceBytesOf(const std::string& log) {
    const size_t body = log.find(kOutputMark);
    if (body == std::string::npos) return {};
    const size_t end = log.rfind("\n--- end of the session ---\n");
    const size_t from = body + kOutputMark.size();
    return log.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST_F(Batch, ALogTargetThatCannotTakeTheLogIsRefusedBeforeAnythingIsSent) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    Device& device = StartDevice(1, image.size());
    Device& other = StartDevice(2, image.size());
    fs::create_symlink(file, dir / "link-to-fw.bin");
    fs::create_hard_link(file, dir / "hard-fw.bin");
    ASSERT_EQ(::mkfifo((dir / "log.fifo").c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string log;
        std::string why;
    };
    const Row rows[] = {
        {"the firmware file", file, "it is the firmware file: the log would replace it."},
        {"the firmware file by a link", (dir / "link-to-fw.bin").string(),
         "it is the firmware file " + file + " under another name"},
        {"the firmware file by a second name", (dir / "hard-fw.bin").string(),
         "it is the firmware file " + file + " under another name"},
        {"the port being flashed", device.SlavePath(), "it is a serial port or a terminal"},
        {"the port's COM link", device.LinkPath(), "it is a serial port or a terminal"},
        {"another serial device", other.SlavePath(), "it is a serial port or a terminal"},
        {"a missing folder", (dir / "nonexistent-dir" / "x.log").string(),
         "there is no folder " + (dir / "nonexistent-dir").string() + " to put it in."},
        {"a folder", dir.string(), "it is a folder: name a file in it for the log."},
        {"a FIFO nobody reads", (dir / "log.fifo").string(),
         "it is a FIFO nobody is reading: start its reader first"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WizardProcess wizard(UserEnd::Kind::kTerminal, PortDir(),
                             {"--yes", "--port", "1", "--file", file, "--log", row.log});
        // At once: nothing is waited for, the FIFO's reader least of all.
        EXPECT_EQ(wizard.Wait(20s), kUsage) << wizard.End().Output();
        const std::string out = wizard.End().Output();
        EXPECT_NE(out.find("velkor-flash: --log '" + row.log + "': " + row.why), std::string::npos)
            << out;
        EXPECT_NE(out.find("Nothing was sent."), std::string::npos) << out;
        EXPECT_TRUE(ReadFile(file) == std::string(image.begin(), image.end()))
            << "the firmware file changed";
        EXPECT_FALSE(fs::exists(file + ".partial"));
        ExpectUntouched(device);
        ExpectUntouched(other);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "log.fifo"));
}

// The log grows on disk beside its target as the session goes; the old log
// stays whole meanwhile; a run killed in the middle of the upload leaves
// everything up to that moment.
TEST_F(Batch, TheLogIsOnDiskAsTheSessionGoesAndAKilledRunLeavesAllItHad) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 5000, &image);
    Device& device = StartDevice(1, image.size());
    const fs::path log = dir / "session.log";
    std::ofstream(log) << "an older log";
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                         {"--yes", "--port", "1", "--file", file, "--log", log.string()});
    ASSERT_TRUE(device.WaitFor([&] { return device.PiecesReceived() >= 2; }, 60s))
        << wizard.End().Output();
    const fs::path partial = log.string() + ".partial";
    ASSERT_TRUE(fs::exists(partial)) << wizard.End().Output();
    EXPECT_EQ(ReadFile(log), "an older log");
    ASSERT_EQ(::kill(wizard.Pid(), SIGKILL), 0);
    EXPECT_EQ(wizard.Wait(10s), 128 + SIGKILL);
    // Header, then what the device said up to the kill, exactly: its
    // request for the file at least, which came before the first piece.
    const std::string kept = ReadFile(partial);
    EXPECT_EQ(kept.rfind("velkor-flash ", 0), 0u) << kept;
    EXPECT_NE(kept.find("File size:     5000 bytes\n"), std::string::npos) << kept;
    const std::string bytes = DeviceBytesOf(kept);
    const std::string sent = device.Sent();
    EXPECT_EQ(sent.compare(0, bytes.size(), bytes), 0) << "not what the device sent";
    EXPECT_NE(bytes.find("FILE"), std::string::npos) << kept;
    EXPECT_EQ(ReadFile(log), "an older log") << "the old log was touched";
    EXPECT_TRUE(ReadFile(file) == std::string(image.begin(), image.end()));
}

// The log's folder is removed during the upload: the flash goes on, and the
// end keeps the whole log in the spare folder and says where.
TEST_F(Batch, WhenTheLogsFolderGoesDuringTheUploadTheLogIsKeptAndTheEndSaysWhere) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 3000, &image);
    Device& device = StartDevice(1, image.size());
    const fs::path logs = dir / "logs";
    const fs::path spare = dir / "spare";
    fs::create_directories(logs);
    fs::create_directories(spare);
    // The child takes the environment as it is when it starts.
    ::setenv("TMPDIR", spare.c_str(), 1);
    WizardProcess wizard(
        UserEnd::Kind::kPipes, PortDir(),
        {"--yes", "--port", "1", "--file", file, "--log", (logs / "session.log").string()});
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(device.WaitFor([&] { return device.PiecesReceived() >= 1; }, 60s))
        << wizard.End().Output();
    fs::remove_all(logs);
    EXPECT_EQ(wizard.Wait(60s), kFlashed) << wizard.End().Output();
    EXPECT_EQ(device.Image(), image);
    const std::string out = wizard.End().Output();
    EXPECT_NE(out.find("velkor-flash: the log could not go to " + (logs / "session.log").string() +
                       " (its folder is gone); it is kept in "),
              std::string::npos)
        << out;
    const std::string where = LineAfter(out, "it is kept in ");
    ASSERT_EQ(fs::path(where).parent_path(), spare) << out;
    const std::string kept = ReadFile(where);
    EXPECT_TRUE(DeviceBytesOf(kept) == device.Sent()) << kept;
    EXPECT_NE(kept.find("Exit status:   0\n"), std::string::npos) << kept;
}

// The file page reads the file the way the upload reads it: a file whose
// size reads 0 but that holds bytes (or a page, holding a line) is refused
// before the VELKOR is asked to erase anything.
TEST_F(Batch, AFileThatDoesNotHoldWhatItsSizeSaysIsRefusedBeforeTheErase) {
    std::vector<std::string> files = {"/proc/self/status"};
    if (fs::exists("/sys/devices/system/cpu/online"))
        files.push_back("/sys/devices/system/cpu/online");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Device::Options o;
        o.replaceLink = true;
        Device& device = StartDevice(1, 1024, o);
        WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                             {"--yes", "--port", "1", "--file", file});
        EXPECT_EQ(wizard.Wait(60s), kFileRejected) << wizard.End().Output();
        const std::string out = wizard.End().Output();
        EXPECT_NE(out.find(": its size reads "), std::string::npos) << out;
        EXPECT_EQ(device.YCount(), 0);
        EXPECT_EQ(device.GetActivity().bytesRead, 0) << "the wizard wrote to the VELKOR";
        EXPECT_TRUE(device.Image().empty());
        device.Stop();
    }
}

TEST_F(Batch, ARepeatedOptionIsAUsageErrorNamingIt) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 1000, &image);
    Device& device = StartDevice(1, image.size());
    struct Row {
        const char* option;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"--port", {"--yes", "--file", file, "--port", "1", "--port", "3"}},
        {"--speed", {"--yes", "--file", file, "--speed", "19200", "--speed", "38400"}},
        {"--file", {"--yes", "--port", "1", "--file", file, "--file=" + file}},
        {"--log", {"--yes", "--file", file, "--log", "a.log", "--log", "b.log"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        WizardProcess run(UserEnd::Kind::kPipes, PortDir(), row.args);
        EXPECT_EQ(run.Wait(), kUsage) << run.End().Output();
        EXPECT_NE(run.End().Output().find(std::string("velkor-flash: ") + row.option +
                                          " is given more than once: give it once"),
                  std::string::npos)
            << run.End().Output();
    }
    ExpectUntouched(device);
}

// At the file page's prompt a path is the file name, without choosing the
// field first; the flash that follows sends that file.
TEST_F(Batch, APathTypedAtTheFilePagesPromptIsTheFileName) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 1500, &image);
    Device& device = StartDevice(1, image.size());
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(), {"--console"});
    wizard.End().Type("\n\n" + file + "\n\n\n\n\n\n");
    wizard.End().CloseInput();
    EXPECT_EQ(wizard.Wait(60s), kFlashed) << wizard.End().Output();
    EXPECT_EQ(device.Image(), image);
    EXPECT_EQ(wizard.End().Output().find("is not a key here"), std::string::npos)
        << wizard.End().Output();
}

// A firmware file chosen on the file page that is the file --log writes to
// is refused there, and the end leaves it as it is: the log stays in its
// partial file beside it, and the end says so.
TEST_F(Batch, TheFilePageRefusesTheFileTheLogGoesToAndTheEndKeepsIt) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 1500, &image);
    Device& device = StartDevice(1, image.size());
    WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(), {"--console", "--log", file});
    wizard.End().Type("\n\n" + file + "\n\n");
    ASSERT_TRUE(wizard.End().WaitFor("This is the file the session log is to be written to", 30s))
        << wizard.End().Output();
    wizard.End().CloseInput();
    EXPECT_EQ(wizard.Wait(60s), kCancelled) << wizard.End().Output();
    EXPECT_EQ(device.YCount(), 0);
    EXPECT_TRUE(device.Image().empty());
    EXPECT_TRUE(ReadFile(file) == std::string(image.begin(), image.end()))
        << "the log replaced the firmware";
    const std::string out = wizard.End().Output();
    const std::string note = LineAfter(out, "velkor-flash: the log was not put at " + file + " (");
    EXPECT_NE(note.find("the firmware file"), std::string::npos) << out;
    EXPECT_NE(note.find("); it is in " + file + ".partial"), std::string::npos) << out;
    EXPECT_NE(ReadFile(file + ".partial").find("Exit status:   7\n"), std::string::npos);
}

}  // namespace
