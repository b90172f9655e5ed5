// The firmware file on disk: how the check reads it (once, from the start,
// leaving it at the start; a large file that is no HEX not read through),
// the digest worker's own handle on it, and why a name cannot be opened
// when the reason is permission (tests run as root, so as another user).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "pages/FirmwareCheck.h"
#include "platform/file/CFile.h"
#include "platform/file/FileDigestJob.h"
#include "platform/file/FileOpenProblem.h"
#include "platform/file/Sha256.h"
#include "sim/IntelHex.h"
#include "sim/SampleFirmware.h"

namespace {

class FirmwareFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vf-firmware-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_dir;
};

// Bytes this process has read through read() and pread() so far.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST_F(FirmwareFile, ABinaryIsKnownByItsFirstPieceAndLeftAtItsStart) {
    // 256 MiB that are not HEX: read no further than the first piece.
    const std::string path = Write("big.bin", std::string("\x7f"
                                                          "ELF",
                                                          4));
    ASSERT_EQ(::truncate(path.c_str(), 256ll << 20), 0);
    platform::CFile file;
    ASSERT_TRUE(file.Open(path, platform::CFile::modeRead));
    const long long before = BytesRead();
    const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
    const long long read = BytesRead() - before;
    EXPECT_EQ(report.kind, FirmwareCheck::Kind::kNotHex);
    EXPECT_EQ(report.size, 256ll << 20);
    EXPECT_LE(read, static_cast<long long>(FirmwareCheck::kReadBytes) + 4096) << read;
    char first[4] = {};
    ASSERT_EQ(file.Read(first, 4), 4);
    EXPECT_EQ(std::string(first, 4), std::string("\x7f"
                                                 "ELF",
                                                 4));
}

TEST_F(FirmwareFile, AHexFileIsReadOnceAndLeftAtItsStart) {
    const std::string text =
        velkor::sim::IntelHex::Encode(velkor::sim::SampleFirmware::Image(200000));
    const std::string path = Write("fw.hex", "\r\n\r\n" + text);
    platform::CFile file;
    ASSERT_TRUE(file.Open(path, platform::CFile::modeRead));
    const long long before = BytesRead();
    const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
    const long long read = BytesRead() - before;
    EXPECT_EQ(report.kind, FirmwareCheck::Kind::kHex);
    EXPECT_TRUE(report.hex.ok) << report.hex.fault;
    EXPECT_EQ(report.hex.dataBytes, 200000u);
    EXPECT_GE(read, static_cast<long long>(text.size()));
    EXPECT_LT(read, static_cast<long long>(text.size()) + 4096) << "once";
    char first[3] = {};
    ASSERT_EQ(file.Read(first, 3), 3);
    EXPECT_EQ(std::string(first, 3), "\r\n\r");
}

// What the check takes a file for by its first bytes: a byte-order mark
// before HEX is looked past and then refused for, a binary that begins
// with ':' is no damaged HEX, damaged HEX text is still HEX.
TEST_F(FirmwareFile, TheFirstBytesSayWhatTheFileIs) {
    const std::string hex = velkor::sim::IntelHex::Encode(velkor::sim::SampleFirmware::Image(3000));
    const std::string bom = "\xEF\xBB\xBF";
    std::string binary = ":";
    for (int i = 0; i < 4000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
    struct Case {
        const char* name;
        std::string bytes;
        FirmwareCheck::Kind kind;
        std::string fault;  // for kHex: empty when good
    };
    const Case cases[] = {
        {"HEX", hex, FirmwareCheck::Kind::kHex, ""},
        {"HEX behind a byte-order mark", bom + hex, FirmwareCheck::Kind::kHex,
         IntelHexCheck::kByteOrderMarkFault},
        {"damaged HEX behind a byte-order mark", bom + hex.substr(0, hex.find('\n', 100) + 1),
         FirmwareCheck::Kind::kHex, IntelHexCheck::kNoEndRecord},
        {"a binary beginning with ':'", binary, FirmwareCheck::Kind::kNotHex, ""},
        {"a byte-order mark before something else", bom + "\x7f" + "ELF",
         FirmwareCheck::Kind::kNotHex, ""},
        {"HEX with a letter wrong in its first line", "Q" + hex.substr(1),
         FirmwareCheck::Kind::kNotHex, ""},
        {"HEX with a wrong digit in its first line", ":G" + hex.substr(2),
         FirmwareCheck::Kind::kHex, "Line 1, column 2: 'G' is not a hex digit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CFile file;
        ASSERT_TRUE(file.Open(Write("fw", c.bytes), platform::CFile::modeRead));
        const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
        EXPECT_EQ(report.kind, c.kind);
        if (c.kind == FirmwareCheck::Kind::kHex) {
            EXPECT_EQ(report.hex.ok, c.fault.empty());
            EXPECT_EQ(report.hex.fault, c.fault);
        }
        // Whatever it is, the upload starts at its first byte: the mark too.
        char first = 0;
        ASSERT_EQ(file.Read(&first, 1), 1);
        EXPECT_EQ(first, c.bytes[0]);
    }
}

TEST_F(FirmwareFile, EmptyAndBlankFilesHaveNothingToFlash) {
    for (const auto& [bytes, kind] :
         {std::pair{std::string(), FirmwareCheck::Kind::kEmpty},
          std::pair{std::string(" \r\n\t\n"), FirmwareCheck::Kind::kBlank}}) {
        platform::CFile file;
        ASSERT_TRUE(file.Open(Write("f", bytes), platform::CFile::modeRead));
        const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
        EXPECT_EQ(report.kind, kind);
        EXPECT_TRUE(report.NothingToFlash());
    }
}

// The upload sends the size the file reports, so the check counts what it
// reads against it: a file the system makes up as it is read (its size
// reads 0, or a page, whatever it holds) is refused, never sent as some
// other number of bytes.
TEST_F(FirmwareFile, AFileThatDoesNotHoldAsManyBytesAsItsSizeSaysIsRefused) {
    std::vector<std::string> names = {"/proc/self/status", "/proc/self/cmdline"};
    // sysfs: a size of a page, a line of content.
    if (std::filesystem::exists("/sys/devices/system/cpu/online"))
        names.push_back("/sys/devices/system/cpu/online");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        platform::CFile file;
        ASSERT_TRUE(file.Open(name, platform::CFile::modeRead));
        const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
        EXPECT_EQ(report.kind, FirmwareCheck::Kind::kSizeMismatch);
        EXPECT_EQ(report.readError.rfind("its size reads " + std::to_string(report.size) +
                                             " bytes, but reading it gives ",
                                         0),
                  0u)
            << report.readError;
        std::string fault;
        EXPECT_EQ(FirmwareCheck::VerdictOf(report, name, &fault), FirmwareCheck::Verdict::kRefuse);
        EXPECT_EQ(fault, report.readError);
    }
}

// What the page does with each kind of file, as --check reports it.
TEST_F(FirmwareFile, TheVerdictIsThePagesSendAskOrRefuse) {
    const std::string hex = velkor::sim::IntelHex::Encode(velkor::sim::SampleFirmware::Image(3000));
    using Verdict = FirmwareCheck::Verdict;
    struct Case {
        const char* name;
        std::string bytes;
        Verdict verdict;
        std::string fault;
    };
    const Case cases[] = {
        {"fw.hex", hex, Verdict::kSend, ""},
        {"fw.bin",
         "\x7f"
         "ELF and more",
         Verdict::kSend, ""},
        {"fw.dbg", "text, not HEX", Verdict::kSend, ""},
        {"fw.HEX",
         "\x7f"
         "ELF and more",
         Verdict::kAsk, FirmwareCheck::kNotHexFault},
        {"cut.hex", hex.substr(0, hex.size() / 2), Verdict::kAsk, ""},
        {"empty.hex", "", Verdict::kRefuse, "it is empty: there is nothing to flash"},
        {"blank.hex", "\r\n  \n", Verdict::kRefuse,
         "it holds nothing but blank lines: there is nothing to flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CFile file;
        ASSERT_TRUE(file.Open(Write(c.name, c.bytes), platform::CFile::modeRead));
        const FirmwareCheck::Report report = FirmwareCheck::Examine(file);
        std::string fault;
        EXPECT_EQ(FirmwareCheck::VerdictOf(report, c.name, &fault), c.verdict);
        EXPECT_EQ(fault,
                  c.fault.empty() && c.verdict == Verdict::kAsk ? report.hex.fault : c.fault);
    }
}

TEST_F(FirmwareFile, TheDigestIsOfTheFileOpenedWhateverHappensToItsNameOrHandle) {
    const std::string original(300000, 'a');
    const std::string path = Write("fw.bin", original);
    platform::CFile file;
    ASSERT_TRUE(file.Open(path, platform::CFile::modeRead));
    platform::FileDigestJob job;
    std::atomic<int> notices{0};
    std::promise<void> noticed;
    ASSERT_TRUE(job.Start(file, [&] {
        if (++notices == 1) noticed.set_value();
    }));
    // The caller reads on and closes its handle; the name gets other bytes.
    char some[100];
    EXPECT_EQ(file.Read(some, sizeof some), 100);
    file.Close();
    const std::string other = Write("other.bin", std::string(300000, 'b'));
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    // The notice comes once the result can be read.
    ASSERT_EQ(noticed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(job.Done());
    std::string error;
    EXPECT_EQ(job.Result(&error), platform::Sha256::OfBytes(original.data(), original.size()));
    EXPECT_EQ(error, "");
    job.Stop();
    EXPECT_EQ(notices.load(), 1);
}

TEST_F(FirmwareFile, AJobStoppedEarlyTellsNobody) {
    const std::string path = Write("big.bin", "x");
    ASSERT_EQ(::truncate(path.c_str(), 1ll << 30), 0);
    platform::CFile file;
    ASSERT_TRUE(file.Open(path, platform::CFile::modeRead));
    platform::FileDigestJob job;
    std::atomic<int> notices{0};
    ASSERT_TRUE(job.Start(file, [&] { ++notices; }));
    job.Stop();
    // Stopped before its end (a gigabyte takes longer than the stop), or
    // done just in time; never a notice after the stop.
    const int seen = notices.load();
    EXPECT_LE(seen, 1);
    EXPECT_EQ(notices.load(), seen);
    EXPECT_FALSE(platform::FileDigestJob().Result().has_value());
}

// Explains the name as the user nobody (65534), in a child process.
std::string ExplainAsNobody(const std::string& name) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        const std::string text = platform::FileOpenProblem::Explain(name).text;
        const ssize_t n = ::write(fds[1], text.data(), text.size());
        _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST_F(FirmwareFile, PermissionDeniedNamesTheOwnerTheModeAndWhoAsks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string path = Write("secret.hex", ":00000001FF\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    const std::string text = ExplainAsNobody(path);
    EXPECT_EQ(text.rfind("Permission denied: " + path +
                             " belongs to root (group root) with mode "
                             "-rw------- (0600), and this program runs as ",
                         0),
              0u)
        << text;

    const std::string inner = m_dir + "/locked";
    ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
    const std::string hidden = Write("locked/fw.hex", ":00000001FF\n");
    const std::string through = ExplainAsNobody(hidden);
    EXPECT_EQ(through.rfind("Permission denied: a folder on the way to " + hidden, 0), 0u)
        << through;
}

}  // namespace
