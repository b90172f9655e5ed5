// What a flash session costs in console mode: velkor-flash --console, the
// real program, on a pseudo-terminal (or pipes, --pipe) against the simulated
// VELKOR, driven as a user would. Prints the wizard's CPU time per wall
// second while it waits for the switch-on and while it flashes. With --yes
// nobody types: velkor-flash --yes --port 1 --file F walks the pages itself,
// the device switches on --idle seconds after the port is set up, and the
// figures are for the whole unattended run; with --log as well, the run
// writes its session log (to a file, as the session goes) and the figures
// include that.
//
//   console_flash_bench [--pieces N] [--idle SECONDS] [--pipe] [--noise] [--yes [--log]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "UserEnd.h"
#include "WizardProcess.h"
#include "sim/Device.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A steady clock, so a change of the system time does not disturb a measured span. Just the
// difference between two calls has a meaning.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of a live process so far, in seconds: the scheduler's own count
// in nanoseconds, summed over its threads.
double CpuOf(pid_t pid) {
    // Covers the threads alive at the moment of the call; a process that is already gone has no
    // task directory and gives 0. Callers subtract two readings to get the cost of a phase.
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        // The first field of schedstat is the time spent on the CPU in nanoseconds. A thread that
        // ended after the directory was read fails to parse and is skipped.
        if (stat >> ns) total += ns / 1e9;
    }
    return total;
}

// Gives up after the timeout and names the missing text on stderr, so a failed run shows which
// step of the dialogue it stuck at.
bool Need(UserEnd& end, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    if (end.WaitFor(text, timeout)) return true;
    std::fprintf(stderr, "console_flash_bench: no \"%s\" on the screen\n", text.c_str());
    return false;
}

// The kernel adds a child to this count when it has ended and been waited for, so the figure is
// read after wizard.Wait.
double ChildrenCpu() {
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    return static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
           static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
}

// Starts the wizard, follows its progress by the texts on its screen, and checks the image and the
// log once it has ended. The device must already be started; this function stops it and deletes
// the whole working directory, firmware file included.
int RunYes(velkor::sim::Device& device, const fs::path& dir, const fs::path& file, size_t size,
           int pieces, bool pipe, int idleS, bool log) {
    const double t0 = Now();
    int status = -1;
    double flashCpu = 0, flashWall = 0;
    const fs::path logFile = dir / "session.log";
    std::vector<std::string> args = {"--yes", "--port", "1", "--file", file.string()};
    if (log) args.insert(args.end(), {"--log", logFile.string()});
    {
        WizardProcess wizard(pipe ? UserEnd::Kind::kPipes : UserEnd::Kind::kTerminal,
                             (dir / "ports").string(), args);
        UserEnd& end = wizard.End();
        if (Need(end, "Please turn on your VELKOR now")) {
            const pid_t pid = wizard.Pid();
            // The device switches on by itself after idleS seconds, so the wait is that long plus
            // 30: with the default 5 it is 35 seconds.
            if (Need(end, "Uploading Flash Bios", std::chrono::seconds(idleS + 30))) {
                // The flashing span begins once the upload text has been seen, so the switch-on
                // and what precedes the upload count in the whole-run figures alone.
                const double c1 = CpuOf(pid), w1 = Now();
                // The limit grows with the image: 10 pieces allow 60 + 30 = 90 seconds. The result
                // is not tested, because the exit status and the image size below decide whether
                // the run succeeded.
                Need(end, "VELKOR bios successfully flashed",
                     std::chrono::seconds(60 + 3 * pieces));
                flashCpu = CpuOf(pid) - c1;
                flashWall = Now() - w1;
            }
        }
        status = wizard.Wait(std::chrono::seconds(30));
    }
    const double totalWall = Now() - t0;
    const double totalCpu = ChildrenCpu();
    // Compares the size of the received image, not its content.
    const bool imageOk = device.Image().size() == size;
    std::error_code ec;
    // Measured before the directory is removed. If the log is missing, ec is set and logOk turns
    // false; a leftover ".partial" file beside it also fails the check.
    const uintmax_t logBytes = log ? fs::file_size(logFile, ec) : 0;
    const bool logOk = !log || (!ec && !fs::exists(logFile.string() + ".partial"));
    device.Stop();
    fs::remove_all(dir);
    std::printf("console --yes run: %s, %d pieces of 1024 bytes, switch-on after %d s%s\n",
                pipe ? "pipes (plain lines)" : "terminal", pieces, idleS,
                log ? ", session log to a file" : "");
    std::printf("  exit status %d, image %s\n", status, imageOk ? "received whole" : "INCOMPLETE");
    if (log) std::printf("  log: %s, %ju bytes\n", logOk ? "in place" : "NOT IN PLACE", logBytes);
    std::printf("  flashing:  %.1f s wall, %.3f s cpu, %.4f cpu per wall second\n", flashWall,
                flashCpu, flashWall > 0 ? flashCpu / flashWall : 0.0);
    std::printf("  whole run: %.1f s wall, %.3f s cpu, %.4f cpu per wall second (goal < 0.01)\n",
                totalWall, totalCpu, totalWall > 0 ? totalCpu / totalWall : 0.0);
    // The exit status reflects a complete session and log; missing the CPU goal printed above does
    // not fail the run.
    return status == 0 && imageOk && logOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int pieces = 10;
    int idleS = 5;
    bool pipe = false;
    bool noise = false;
    bool yes = false;
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value matches when another argument follows it, so a trailing
        // "--pieces" ends in the usage text and status 2.
        if (!std::strcmp(argv[i], "--pieces") && i + 1 < argc)
            pieces = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle") && i + 1 < argc)
            idleS = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--pipe"))
            pipe = true;
        else if (!std::strcmp(argv[i], "--noise"))
            noise = true;
        else if (!std::strcmp(argv[i], "--yes"))
            yes = true;
        else if (!std::strcmp(argv[i], "--log"))
            log = true;
        else {
            std::fprintf(
                stderr,
                "usage: console_flash_bench [--pieces N] [--idle SECONDS] [--pipe] [--noise] "
                "[--yes [--log]]\n");
            return 2;
        }
    }

    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const fs::path dir =
        fs::temp_directory_path() / ("vf-console-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "ports");
    const fs::path file = dir / "firmware.bin";
    // Ten pieces make a file of 10240 bytes, the size the device is also told to expect.
    const size_t size = static_cast<size_t>(pieces) * 1024;
    {
        // The fixed seed gives the same firmware bytes on each run, so figures from different runs
        // stay comparable.
        std::mt19937 rng(1);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the wizard opens it.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    velkor::sim::Device::Options o;
    // Has to agree with "--port 1" in RunYes and with the "COM1 opens" text awaited below; the
    // ports directory is likewise the one handed to the wizard.
    o.com = 1;
    o.portDir = (dir / "ports").string();
    o.imageSize = static_cast<int64_t>(size);
    o.noise = noise;
    // The line as a USB adapter hands it over, at its real rate: the cost
    // of the reads a real modem causes is part of the figure.
    std::string why;
    velkor::sim::LineModel::Parse("usb", &o.line, &why);
    o.paced = true;
    // Milliseconds: 5 seconds become 5000. Without --yes this stays unset, and the device is
    // switched on by PowerOn after the idle phase.
    if (yes) o.powerOnWhenConfiguredMs = idleS * 1000;
    velkor::sim::Device device(o);
    // The device is started before the wizard is launched in either mode.
    if (!device.Start()) {
        std::fprintf(stderr, "console_flash_bench: %s\n", device.LastError().c_str());
        return 1;
    }

    if (yes) return RunYes(device, dir, file, size, pieces, pipe, idleS, log);
    // The Enter key sends a carriage return on a terminal, while piped input is ended by a
    // newline.
    const std::string enter = pipe ? "\n" : "\r";
    const double t0 = Now();
    int status = -1;
    double idleCpu = 0, idleWall = 0, flashCpu = 0, flashWall = 0, totalWall = 0;
    {
        WizardProcess wizard(pipe ? UserEnd::Kind::kPipes : UserEnd::Kind::kTerminal,
                             (dir / "ports").string());
        UserEnd& end = wizard.End();
        const pid_t pid = wizard.Pid();
        // Each step waits for a text that proves the previous key took effect before typing the
        // next one. After the first missing text ok stays false, the remaining steps are skipped,
        // and control still reaches wizard.Wait.
        bool ok = Need(end, "Keys:");
        if (ok) end.Type(enter);
        ok = ok && Need(end, "COM1 opens");
        if (ok) end.Type(enter);
        ok = ok && Need(end, "(page 3 of 6)");
        if (ok) end.Type("1 " + file.string() + enter);
        ok = ok && Need(end, "Flash Filename: " + file.string());
        if (ok) end.Type(enter);
        ok = ok && Need(end, "(page 4 of 6)");
        if (ok) end.Type(enter);
        ok = ok && Need(end, "Please turn on your VELKOR now");
        if (ok) {
            // The idle span starts once the prompt is up and the device is still off, so it
            // measures the cost of waiting alone.
            const double c0 = CpuOf(pid), w0 = Now();
            std::this_thread::sleep_for(std::chrono::seconds(idleS));
            idleCpu = CpuOf(pid) - c0;
            idleWall = Now() - w0;

            // Read before PowerOn, so this flashing figure includes the device's start, unlike the
            // one in RunYes, which begins at the upload text.
            const double c1 = CpuOf(pid), w1 = Now();
            device.PowerOn();
            ok = Need(end, "VELKOR bios successfully flashed",
                      std::chrono::seconds(60 + 3 * pieces));
            flashCpu = CpuOf(pid) - c1;
            flashWall = Now() - w1;
        }
        if (ok) end.Type(enter);
        ok = ok && Need(end, "[Enter/f] Finish");
        if (ok) end.Type(enter);
        // Waiting here also makes the child's CPU time available to the RUSAGE_CHILDREN call
        // below.
        status = wizard.Wait(10s);
        totalWall = Now() - t0;
    }
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const double totalCpu =
        static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
        static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    const bool imageOk = device.Image().size() == size;
    device.Stop();
    fs::remove_all(dir);

    std::printf("console flash session: %s, %d pieces of 1024 bytes%s\n",
                pipe ? "pipes (plain lines)" : "terminal", pieces, noise ? ", line noise" : "");
    std::printf("  exit status %d, image %s\n", status, imageOk ? "received whole" : "INCOMPLETE");
    // A run that failed before a phase began leaves its wall time at 0, and the ratio is then
    // printed as 0 instead of dividing by it.
    std::printf("  waiting for the switch-on: %.1f s wall, %.3f s cpu, %.4f cpu per wall second\n",
                idleWall, idleCpu, idleWall > 0 ? idleCpu / idleWall : 0.0);
    std::printf(
        "  flashing:                  %.1f s wall, %.3f s cpu, %.4f cpu per wall second (goal < "
        "0.01)\n",
        flashWall, flashCpu, flashWall > 0 ? flashCpu / flashWall : 0.0);
    std::printf("  whole run:                 %.1f s wall, %.3f s cpu, %.4f cpu per wall second\n",
                totalWall, totalCpu, totalWall > 0 ? totalCpu / totalWall : 0.0);
    std::printf(
        "  (phases from the scheduler's counts of the wizard's threads; the whole run from its "
        "rusage)\n");
    return status == 0 && imageOk ? 0 : 1;
}
