// --log as a script uses it: the whole session written after each end,
// to wherever it is pointed, replacing only a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "WizardProcess.h"

using namespace batch;

namespace {

// Runs the wizard twice from a piped script, once to a flash and once to a device error, and takes
// the log apart into header, device bytes and closing lines.
TEST_F(Batch, TheLogIsWrittenWholeAfterASuccessAndAfterADeviceError) {
    std::vector<uint8_t> image;
    const std::string file = Firmware("fw.bin", 2500, &image);
    // With 0 the flash succeeds and the exit status is 0; with 1 the device fails after its first
    // piece and the status is 4.
    for (int errorAfter : {0, 1}) {
        Device::Options o;
        o.errorAfterPiece = errorAfter;
        o.replaceLink = true;
        Device& device = StartDevice(1, image.size(), o);
        const fs::path log = dir / "session.log";
        // The old log has to be gone afterwards. The temporary stream closes at the end of this
        // statement, so the text is on disk before the wizard starts.
        std::ofstream(log) << "an older log";
        WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                             {"--console", "--log", log.string()});
        // Two Enters lead to the line with port and file; the newline after the file name ends
        // that line, and five more Enters follow.
        wizard.End().Type("\n\n1 " + file + "\n\n\n\n\n\n");
        wizard.End().CloseInput();
        // The log is read only after the process has ended, when it must be complete.
        EXPECT_EQ(wizard.Wait(30s), errorAfter ? kDeviceError : kFlashed) << wizard.End().Output();
        const std::string text = ReadFile(log);
        const std::string header = "--- output from the VELKOR, as received ---\n";
        const size_t body = text.find(header);
        ASSERT_NE(body, std::string::npos) << text;
        // A reverse search from position 0 can match only there, so this means "starts with" and
        // also fails if the older text were still in front.
        EXPECT_EQ(text.rfind("velkor-flash ", 0), 0u) << text;
        EXPECT_NE(text.find("File size:     2500 bytes\n"), std::string::npos) << text;
        // The device's bytes, exactly as it sent them, then how the session ended.
        const std::string sent = device.Sent();
        const std::string trailer = "\n--- end of the session ---\n";
        // Searched from the back, so that the same words among the device's bytes could not be
        // taken for the trailer.
        const size_t end = text.rfind(trailer);
        ASSERT_NE(end, std::string::npos) << text;
        // The header is 44 characters long: with body at 200 and end at 1000, the device's part is
        // the 756 bytes from 244 on. The newline that opens the trailer is not counted as the
        // device's.
        EXPECT_EQ(text.substr(body + header.size(), end - body - header.size()), sent);
        const std::string tail = text.substr(end + trailer.size());
        EXPECT_NE(tail.find(errorAfter ? "Outcome:       The VELKOR reported an error after "
                                       : "Outcome:       The VELKOR confirmed the flash"),
                  std::string::npos)
            << tail;
        EXPECT_NE(tail.find(std::string("Exit status:   ") + (errorAfter ? "4" : "0") + "\n"),
                  std::string::npos)
            << tail;
        // Only the first two digits of the year are checked, since the time itself differs on
        // every run.
        EXPECT_NE(tail.find("Started:       20"), std::string::npos) << tail;
        EXPECT_NE(tail.find("Ended:         20"), std::string::npos) << tail;
        // The next round starts another device on COM1, so this one stops here and not just in
        // TearDown.
        device.Stop();
    }
}

// Wherever --log points, the log is every byte the device sent (NULs and
// escapes of a noisy line included) behind a header that shows the file's
// name in visible form; what is not a regular file is written to, never
// replaced, and a link keeps pointing where it did.
TEST_F(Batch, TheLogGoesWhereverItIsToldExactlyAndReplacesOnlyARegularFile) {
    std::vector<uint8_t> image;
    // Written raw, this name would add a false Port line to the header and send the terminal an
    // escape sequence that clears the screen.
    const std::string file = Firmware("fw\nPort:          forged\x1b[2J.bin", 1500, &image);
    enum class Target { kFifo, kStdout, kLinkToAFile, kDevNull };
    struct Case {
        const char* name;
        Target target;
    };
    const Case cases[] = {{"a FIFO", Target::kFifo},
                          {"standard output", Target::kStdout},
                          {"a link to a regular file", Target::kLinkToAFile},
                          {"/dev/null", Target::kDevNull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device::Options o;
        o.noise = true;
        o.replaceLink = true;
        Device& device = StartDevice(1, image.size(), o);
        std::string arg;
        std::string fromFifo;
        // Stays empty except in the FIFO case. Between its start and the join, use EXPECT and not
        // ASSERT: returning with the thread still joinable would end the whole test program.
        std::thread reader;
        const fs::path fifo = dir / "log.fifo";
        const fs::path real = dir / "real.log";
        const fs::path link = dir / "link.log";
        switch (c.target) {
            case Target::kFifo: {
                // mkfifo fails if the path already exists.
                fs::remove(fifo);
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                arg = fifo.string();
                // Opened without waiting for a writer; read until the writer
                // has come and gone, or the deadline (a program that never
                // opens the FIFO must fail the test, not hang it).
                const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                reader = std::thread([fd, &fromFifo] {
                    // Longer than the 30 seconds the wizard is given, so the reader does not give
                    // up first.
                    const auto deadline = std::chrono::steady_clock::now() + 60s;
                    char buffer[65536];
                    while (std::chrono::steady_clock::now() < deadline) {
                        pollfd p{fd, POLLIN, 0};
                        // Waking at least once a second lets the loop look at the deadline even
                        // when nothing arrives.
                        if (::poll(&p, 1, 1000) <= 0) continue;
                        const ssize_t n = ::read(fd, buffer, sizeof buffer);
                        if (n > 0) fromFifo.append(buffer, static_cast<size_t>(n));
                        // A hang-up can be reported while data is still in the FIFO, so only an
                        // empty read together with it ends the loop.
                        if (n == 0 && (p.revents & POLLHUP)) break;
                    }
                    ::close(fd);
                });
                break;
            }
            case Target::kStdout:
                arg = "-";
                break;
            case Target::kLinkToAFile:
                fs::remove(link);
                std::ofstream(real) << "an older log";
                fs::create_symlink(real, link);
                arg = link.string();
                break;
            case Target::kDevNull:
                arg = "/dev/null";
                break;
        }
        WizardProcess wizard(UserEnd::Kind::kPipes, PortDir(),
                             {"--yes", "--port", "1", "--file", file, "--log", arg});
        // Waiting comes first for each target: the output, the FIFO and the file are whole only
        // once the process has ended.
        EXPECT_EQ(wizard.Wait(30s), kFlashed) << wizard.End().Output();
        std::string log;
        switch (c.target) {
            case Target::kFifo:
                // The join also makes fromFifo readable here without a lock, as the thread has
                // finished writing it.
                reader.join();
                log = fromFifo;
                EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
                break;
            case Target::kStdout: {
                const std::string out = wizard.End().Output();
                // The log shares this stream with the wizard's screen text, so it is taken from
                // the last place its opening words appear.
                const size_t at = out.rfind("velkor-flash ");
                ASSERT_NE(at, std::string::npos) << out;
                log = out.substr(at);
                break;
            }
            case Target::kLinkToAFile:
                EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
                // Read through the real path, which shows that the new log went to the file behind
                // the link.
                log = ReadFile(real);
                break;
            case Target::kDevNull:
                EXPECT_TRUE(fs::is_character_file("/dev/null")) << "/dev/null was replaced";
                // Nothing can be read back from here. The continue goes on to the next case and
                // skips the Stop at the end of the loop, so the device is stopped first.
                device.Stop();
                continue;
        }
        const std::string mark = "--- output from the VELKOR, as received ---\n";
        const size_t body = log.find(mark);
        ASSERT_NE(body, std::string::npos) << log;
        const std::string header = log.substr(0, body);
        EXPECT_NE(header.find("fw\\nPort:          forged\\x1b[2J.bin\n"), std::string::npos)
            << header;
        EXPECT_EQ(header.find('\x1b'), std::string::npos) << "a raw escape in the header";
        // A raw newline from the file name would make this seven.
        EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 6) << header;
        const std::string sent = device.Sent();
        // Searches for a char, because a "\0" literal would count as an empty string and be found
        // in anything. Without a NUL in the data, the comparison below would not show that such
        // bytes survive.
        EXPECT_NE(sent.find('\0'), std::string::npos) << "the line was not noisy";
        // After the device's bytes, how the session ended.
        const size_t end = log.rfind("\n--- end of the session ---\n");
        ASSERT_NE(end, std::string::npos) << log;
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the noisy
        // bytes themselves.
        EXPECT_TRUE(log.substr(body + mark.size(), end - body - mark.size()) == sent)
            << "the log's " << end - body - mark.size() << " device bytes against " << sent.size()
            << " sent";
        device.Stop();
    }
}

}  // namespace
