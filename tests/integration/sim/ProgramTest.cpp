// velkor-tnc-sim as a user runs it: its flags, its port, a line on standard
// input as the power switch, and a clean end on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "SimFixture.h"
#include "sim/CommandLine.h"

// POSIX leaves this declaration to the program. It hands the test's own environment on to the
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using velkor::sim::CommandLine;

// Owns one run of the simulator: the process and the test's ends of its two pipes. A failed ASSERT
// can leave a test at any point, so the destructor kills and reaps whatever still runs and closes
// the pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output and error
    std::string output;

    // Collects output until the text appears anywhere in what has been read so far, including by
    // earlier calls. The deadline is set once, so a child that trickles output cannot stretch the
    // wait. A timeout, an error or the end of the output gives false, and what was read stays in
    // output for the failure message.
    bool ReadUntil(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // Blocks until the child ends. A death by signal is reported as a shell does it, 128 plus the
    // signal's number: SIGKILL gives 137.
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Tells the destructor that nothing is left to kill; the system may already have given the
        // old number to another process.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            Wait();
        }
        for (int fd : {in, out}) {
            if (fd >= 0) ::close(fd);
        }
    }
};

// Returns nothing because ASSERT needs a void function; the process and the pipe ends go into run.
void Spawn(Child* run, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe's original descriptors out of the child, which gets only the
    // copies made below as 0, 1 and 2. Otherwise it would hold the writing end of its own standard
    // input and never see that input end.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> all = {VF_SIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must stay unchanged until the spawn is
    // done.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&run->pid, VF_SIM_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // By now the test has closed the child's ends. If it still held the writing end of the output,
    // a read would never report the end after the child has exited.
    run->in = in[1];
    run->out = out[0];
}

using Program = SimFixture;

TEST_F(Program, PublishesItsPortSwitchesOnAtALineAndRemovesTheLinkOnSigterm) {
    Child run;
    Spawn(&run, {"--com", "3", "--port-dir", m_dir + "/ports", "--boot-delay", "0"});
    // This text ends the line that names the port, so the search below has the whole line.
    ASSERT_TRUE(run.ReadUntil("bit/s\n", kLong)) << run.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, std::regex("COM3 is (/dev/pts/[0-9]+) ")))
        << run.output;
    const std::string link = m_dir + "/ports/com3";
    EXPECT_EQ(fs::read_symlink(link).string(), match[1].str());
    // Standard input is a pipe, not a terminal: no hint to press Enter.
    EXPECT_EQ(run.output.find("press Enter"), std::string::npos);

    ASSERT_TRUE(m_line.Open(match[1].str(), 19200));
    // A single line on standard input is the power switch; the port is already open by then.
    ASSERT_EQ(::write(run.in, "\n", 1), 1);
    EXPECT_TRUE(m_line.ReadUntil("N)", kLong)) << run.output;

    ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    // Zero means that the program caught the signal and ended by itself. Killed by SIGTERM it
    // would give 128 + 15 = 143.
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(Program, PowerOnAfterSwitchesOnByItself) {
    Child run;
    // The half second leaves time to open the port before the device starts; nothing is written to
    // standard input here.
    Spawn(&run, {"--com", "4", "--port-dir", m_dir + "/ports", "--power-on-after", "500",
                 "--boot-delay", "0"});
    ASSERT_TRUE(run.ReadUntil("bit/s\n", kLong)) << run.output;
    ASSERT_TRUE(m_line.Open(m_dir + "/ports/com4", 19200));
    EXPECT_TRUE(m_line.ReadUntil("N)", kLong)) << run.output;
    ASSERT_EQ(::kill(run.pid, SIGINT), 0);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir + "/ports/com4")));
}

TEST(ProgramFlags, HelpListsEveryFaultAndBadFlagsAreRefused) {
    {
        Child run;
        Spawn(&run, {"--help"});
        // The last text waited for: nothing is read after it, so the flags checked below have to
        // come before it in the help or in the same read.
        ASSERT_TRUE(run.ReadUntil("--version", SimFixture::kLong));
        EXPECT_EQ(run.Wait(), 0);
        for (const char* flag : {"--no-prompt", "--silent", "--error-after", "--jumper-after",
                                 "--split", "--noise", "--echo", "--flood", "--hang-up-after",
                                 "--paced", "--power-on-after", "--image", "--image-size", "--line",
                                 "--cut-answer", "--error-at-end", "uart", "usb", "cut:SEED"}) {
            EXPECT_NE(run.output.find(flag), std::string::npos) << flag;
        }
    }
    Child bad;
    Spawn(&bad, {"--baud", "9600"});
    // Exit status 2 stands for refused flags, apart from 0 for a normal end.
    EXPECT_EQ(bad.Wait(), 2);
}

struct FlagCase {
    std::vector<std::string> args;
    CommandLine::Result result;
    // Left null in rows that expect an error or the help, where there are no options to check.
    std::function<bool(const velkor::sim::Device::Options&)> holds;
};

TEST(ProgramFlags, ParseTable) {
    using R = CommandLine::Result;
    using O = velkor::sim::Device::Options;
    // Values are given both as the next argument and after an equals sign. Number ranges are tried
    // at their edges: COM 35 passes, while 0 and 36 are refused.
    const FlagCase cases[] = {
        {{},
         R::kRun,
         [](const O& o) { return o.com == 1 && o.baud == 19200 && o.powerOnAfterMs < 0; }},
        {{"--com", "35", "--baud=38400"},
         R::kRun,
         [](const O& o) { return o.com == 35 && o.baud == 38400; }},
        {{"--com", "0"}, R::kError, nullptr},
        {{"--com", "36"}, R::kError, nullptr},
        {{"--com", "3x"}, R::kError, nullptr},
        {{"--com"}, R::kError, nullptr},
        {{"--error-after", "3", "--jumper-after=5", "--hang-up-after", "2"},
         R::kRun,
         [](const O& o) {
             // Three faults with different piece numbers are accepted together, each going to its
             // own option.
             return o.errorAfterPiece == 3 && o.jumperAfterPiece == 5 && o.hangUpAfterPiece == 2;
         }},
        {{"--error-after", "0"}, R::kError, nullptr},
        {{"--flood", "1000", "--split", "--noise", "--echo", "--paced", "--silent", "--no-prompt"},
         R::kRun,
         [](const O& o) {
             return o.floodBytes == 1000 && o.splitAnswers && o.noise && o.echo && o.paced &&
                    o.silent && o.noPrompt;
         }},
        {{"--line", "usb", "--cut-answer", "FILE:3", "--error-at-end"},
         R::kRun,
         [](const O& o) {
             // A cut has to fall inside the word: 3 is the last place in the four letters of FILE,
             // and the rows below refuse 0 and 4, which would leave one side without a letter.
             return o.line.kind == velkor::sim::LineModel::Kind::kUsb && o.cutAnswer == "FILE" &&
                    o.cutAnswerAt == 3 && o.errorAtEnd;
         }},
        {{"--line=cut:42"},
         R::kRun,
         [](const O& o) {
             return o.line.kind == velkor::sim::LineModel::Kind::kCut && o.line.seed == 42;
         }},
        {{},
         R::kRun,
         [](const O& o) { return o.line.kind == velkor::sim::LineModel::Kind::kWhole; }},
        {{"--line", "serial"}, R::kError, nullptr},
        {{"--cut-answer", "FILE:4"}, R::kError, nullptr},
        {{"--cut-answer", "FILE:0"}, R::kError, nullptr},
        {{"--cut-answer", "STAR:1"}, R::kError, nullptr},
        {{"--cut-answer", "N)"}, R::kError, nullptr},
        {{"--erase-delay", "-1"}, R::kError, nullptr},
        {{"--split=yes"}, R::kError, nullptr},
        {{"--frobnicate"}, R::kError, nullptr},
        {{"--com", "2", "--help"}, R::kHelp, nullptr},
    };
    for (const auto& c : cases) {
        // A new parser for each row, so no option carries over from the row before.
        CommandLine line;
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(line.Parse(c.args), c.result) << joined << line.Error();
        // A refusal must also say why.
        if (c.result == R::kError) {
            EXPECT_FALSE(line.Error().empty()) << joined;
        }
        if (c.holds) {
            EXPECT_TRUE(c.holds(line.GetOptions())) << joined;
        }
    }
}

}  // namespace
