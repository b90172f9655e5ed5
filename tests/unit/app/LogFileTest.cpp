// Where a session log may go and how it is kept: the names refused before
// anything starts (LogTarget, LogFile::Open) and their reasons, a FIFO that
// is never waited for, the partial file that holds the session as it goes
// and takes the target's place whole at the end, and the spare folder when
// the target's folder has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/LogFile.h"
#include "pages/LogTarget.h"
#include "pages/SessionRecord.h"
#include "platform/file/OutputFile.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vf-logfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        firmware = (dir / "fw.bin").string();
        std::ofstream(firmware, std::ios::binary) << kFirmware;
    }
    void TearDown() override {
        if (spareSet) ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The spare folder, inside the test's own.
    fs::path Spare() {
        const fs::path spare = dir / "spare";
        fs::create_directories(spare);
        ::setenv("TMPDIR", spare.c_str(), 1);
        spareSet = true;
        return spare;
    }

    static constexpr const char* kFirmware = ":00000001FF\n";
    fs::path dir;
    std::string firmware;
    bool spareSet = false;
};

// Every kind of name, opened as --log opens it at the start: what it takes,
// what it refuses and why, and that a refusal creates nothing and leaves
// the firmware and the port as they were. Save log refuses the same names
// (LogTarget::Refusal), but for the FIFO nobody reads, which only an open
// finds out.
TEST_F(LogFiles, EachNameIsTakenOrRefusedForItsReason) {
    int master = -1, slave = -1;
    char slaveName[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    fs::create_symlink(firmware, dir / "link-to-fw");
    fs::create_hard_link(firmware, dir / "hard-fw");
    const fs::path unread = dir / "unread.fifo";
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    const fs::path read = dir / "read.fifo";
    ASSERT_EQ(::mkfifo(read.c_str(), 0600), 0);
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const fs::path socketPath = dir / "sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Row {
        std::string name;
        const char* why;  // nullptr: taken
        bool saveRefuses;
    };
    std::vector<Row> rows = {
        {(dir / "new.log").string(), nullptr, false},
        {firmware + ".old", nullptr, false},
        {"-", nullptr, false},
        {"/dev/null", nullptr, false},
        {read.string(), nullptr, false},
        {firmware, "it is the firmware file: the log would replace it.", true},
        {(dir / "link-to-fw").string(), "it is the firmware file ", true},
        {(dir / "hard-fw").string(), "it is the firmware file ", true},
        {(dir / "." / "fw.bin").string(), "it is the firmware file ", true},
        {folder.string(), "it is a folder: name a file in it for the log.", true},
        {(dir / "gone" / "x.log").string(), "there is no folder ", true},
        {firmware + "/x.log", "there is no folder ", true},
        {slaveName, "it is a serial port or a terminal", true},
        {"/dev/ptmx", "it is a serial port or a terminal", true},
        {"/dev/tty", "it is a serial port or a terminal", true},
        {socketPath.string(), "it is a socket", true},
        {unread.string(), "it is a FIFO nobody is reading", false},
    };
    std::ofstream(firmware + ".old") << "an older log";
    for (const char* disk : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1"}) {
        struct stat st {};
        if (::stat(disk, &st) == 0 && S_ISBLK(st.st_mode)) {
            rows.push_back({disk, "it is a disk (a block device)", true});
            break;
        }
    }
    const std::vector<std::string> before = Names(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogFile log;
        std::string why;
        const bool taken = log.Open(row.name, firmware, &why);
        EXPECT_EQ(taken, row.why == nullptr) << why;
        if (row.why) {
            EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
            EXPECT_EQ(Names(dir), before) << "a refused name made something";
        }
        const std::string save = LogTarget::Refusal(row.name, firmware);
        if (row.saveRefuses)
            EXPECT_EQ(save, why);
        else
            EXPECT_EQ(save, "");
        if (taken && !log.PartialName().empty()) fs::remove(log.PartialName());
    }
    EXPECT_EQ(ReadAll(firmware), kFirmware);
    EXPECT_EQ(ReadAll(firmware + ".old"), "an older log");
    // The port named was never opened, so never written to.
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "bytes reached the terminal";
    ::close(sock);
    ::close(reader);
    ::close(master);
    ::close(slave);
}

// A folder this user cannot write to is found out when the run starts, not
// after the flash (tests run as root, so as another user).
TEST_F(LogFiles, AFolderThatCannotBeWrittenIsRefusedAtTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        LogFile log;
        std::string why;
        const std::string text =
            log.Open((locked / "s.log").string(), "", &why) ? std::string("taken") : why;
        _exit(::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                             : 1);
    }
    ::close(fds[1]);
    std::string why;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(why, "no file can be made in its folder " + locked.string() + ": Permission denied.");
    EXPECT_TRUE(fs::is_empty(locked));
}

// The log on disk grows with the session, beside the target, whose old log
// stays whole until the end puts the new one in its place in one step; a
// link stays a link and its file gets the log.
TEST_F(LogFiles, TheSessionIsOnDiskAsItGoesAndTakesTheTargetsPlaceWholeAtTheEnd) {
    const fs::path real = dir / "real.log";
    const fs::path link = dir / "session.log";
    std::ofstream(real) << "an older log";
    fs::create_symlink(real, link);
    LogFile log;
    std::string why;
    ASSERT_TRUE(log.Open(link.string(), firmware, &why)) << why;
    EXPECT_EQ(log.PartialName(), real.string() + ".partial");
    SessionRecord record;
    log.Follow(record);
    SessionRecord::Facts facts;
    facts.filePath = firmware;
    record.Begin(facts);
    const std::string header = record.Header();
    std::string device;
    for (int i = 0; i < 50; ++i) {
        const std::string block = "block " + std::to_string(i) + std::string(1, '\0') + "\r\n";
        record.AppendDevice(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        device += block;
        if (i == 20) record.AppendNote("[velkor-flash] a note\r\n");
        if (i == 20) device += "[velkor-flash] a note\r\n";
        // At every moment: what came so far, and the old log untouched.
        ASSERT_EQ(ReadAll(log.PartialName()), header + device);
        ASSERT_EQ(ReadAll(real), "an older log");
    }
    record.SetClosing("\n--- end of the session ---\nExit status:   0\n");
    std::string error, note;
    ASSERT_TRUE(log.Finish(record, &error, &note)) << error;
    EXPECT_EQ(note, "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), record.Text());
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"fw.bin", "real.log", "session.log"}));
}

// A record begun again (a second flash in the same run) starts the file
// again; a run that never began one (the file refused) still leaves its
// log whole at the end.
TEST_F(LogFiles, ARecordBegunAgainStartsTheFileAgainAndOneNeverBegunIsWrittenWhole) {
    const fs::path target = dir / "s.log";
    {
        LogFile log;
        std::string why, error, note;
        ASSERT_TRUE(log.Open(target.string(), "", &why)) << why;
        SessionRecord record;
        log.Follow(record);
        record.Begin({});
        record.AppendDevice(reinterpret_cast<const uint8_t*>("first"), 5);
        SessionRecord::Facts second;
        second.baud = 38400;
        record.Begin(second);
        record.AppendDevice(reinterpret_cast<const uint8_t*>("second"), 6);
        EXPECT_EQ(ReadAll(log.PartialName()), record.Text());
        ASSERT_TRUE(log.Finish(record, &error, &note)) << error;
        EXPECT_EQ(ReadAll(target), record.Text());
    }
    {
        LogFile log;
        std::string why, error, note;
        ASSERT_TRUE(log.Open(target.string(), "", &why)) << why;
        SessionRecord record;
        log.Follow(record);
        record.SetClosing("Exit status:   8\n");
        ASSERT_TRUE(log.Finish(record, &error, &note)) << error;
        EXPECT_EQ(ReadAll(target), record.Text());
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"fw.bin", "s.log"}));
    }
}

// A killed run's leftover partial file is kept: the next run writes beside
// it under a name of its own.
TEST_F(LogFiles, ALeftoverPartialFileIsNeverOverwritten) {
    const fs::path target = dir / "s.log";
    std::ofstream(target.string() + ".partial") << "a killed run's session";
    LogFile log;
    std::string why, error, note;
    ASSERT_TRUE(log.Open(target.string(), "", &why)) << why;
    EXPECT_EQ(log.PartialName(), target.string() + ".partial-2");
    SessionRecord record;
    log.Follow(record);
    record.Begin({});
    ASSERT_TRUE(log.Finish(record, &error, &note)) << error;
    EXPECT_EQ(ReadAll(target.string() + ".partial"), "a killed run's session");
    EXPECT_EQ(ReadAll(target), record.Text());
}

TEST_F(LogFiles, WhenTheFolderGoesTheLogIsKeptInTheSpareFolderAndTheEndSaysWhere) {
    const fs::path spare = Spare();
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    LogFile log;
    std::string why, error, note;
    ASSERT_TRUE(log.Open((logs / "s.log").string(), firmware, &why)) << why;
    SessionRecord record;
    log.Follow(record);
    record.Begin({});
    record.AppendDevice(reinterpret_cast<const uint8_t*>("before"), 6);
    fs::remove_all(logs);
    record.AppendDevice(reinterpret_cast<const uint8_t*>("after"), 5);
    record.SetClosing("Exit status:   0\n");
    ASSERT_TRUE(log.Finish(record, &error, &note)) << error;
    const std::vector<std::string> kept = Names(spare);
    ASSERT_EQ(kept.size(), 1u);
    const fs::path where = spare / kept.front();
    EXPECT_EQ(note, "the log could not go to " + (logs / "s.log").string() +
                        " (its folder is gone); it is kept in " + where.string());
    EXPECT_EQ(ReadAll(where), record.Text());
}

// A FIFO's reader that takes nothing costs the writer kStallMs at most, one
// that goes away is a failed write, never the process's death by SIGPIPE.
TEST_F(LogFiles, AFifoWhoseReaderStopsOrGoesNeverHangsOrKillsTheWriter) {
    const fs::path fifo = dir / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    platform::OutputFile out;
    ASSERT_TRUE(out.OpenExisting(fifo.string())) << out.LastErrorText();
    out.SetStallLimitMs(200);
    const std::string lot(1 << 20, 'x');  // far more than a pipe holds
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(out.Write(lot));
    EXPECT_EQ(out.LastFailure(), platform::OutputFile::Failure::kStalled);
    EXPECT_EQ(out.LastErrorText(), "its reader took nothing for 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ::close(reader);
    EXPECT_FALSE(out.Write("more"));
    EXPECT_EQ(out.LastFailure(), platform::OutputFile::Failure::kReaderGone);
}

}  // namespace
