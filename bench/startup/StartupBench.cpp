// bench_startup: the time from starting velkor-flash to its first page drawn.
//
// Starts the wizard again and again with VELKOR_FLASH_STARTUP_PROBE=exit: the
// program writes the monotonic clock's reading once its welcome page has been
// painted and handed to the window system, then ends (StartupProbe). The time
// counted runs from just before posix_spawn here to that reading: loading the
// program and Qt, making the application, the sheet and its first page, and
// painting it. The first run is reported on its own (cold caches: fonts,
// libraries); median and max are over the runs after it.
//
// Platforms: Qt's offscreen platform, and X11 (xcb) on the display in
// $DISPLAY or, without one, on an Xvfb server started here for the whole
// benchmark (its own start is not counted).
//
// The probe is a developer tool: only a build with VF_DEV_TOOLS (the dev
// preset; this benchmark is built only there) has it.
//
// Usage: bench_startup [--runs N] [--platform offscreen|xcb|all] [--program PATH]
// Goal: median under 300 ms. Exit status 1 when a run fails (no report, a
// crash, a hang), never for a slow figure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kGoalMs = 300;
constexpr int kRunLimitMs = 20'000;  // one start that takes longer is a hang
constexpr const char* kReportPrefix = "velkor-flash: first page drawn ";

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Options {
    int runs = 15;
    std::string platform = "all";
    std::string program = VF_STARTUP_PROGRAM;
};

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: bench_startup [--runs N] [--platform offscreen|xcb|all] [--program PATH]\n"
                 "Time from starting velkor-flash to its first page drawn (goal < %.0f ms).\n"
                 "  --runs N        starts per platform after the first, cold one (default 15)\n"
                 "  --platform P    offscreen, xcb (X11: $DISPLAY, else an Xvfb of our own)\n"
                 "                  or all (default)\n"
                 "  --program PATH  the wizard (default: the one in this build tree); it must\n"
                 "                  be built with VF_DEV_TOOLS (the dev preset), which has the\n"
                 "                  start-up probe\n",
                 kGoalMs);
}

// The environment of a run: ours, with the platform, the probe and a quiet
// runtime folder set, and the display given (or none).
std::vector<std::string> RunEnvironment(const std::string& platform, const std::string& display,
                                        const std::string& runtimeDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        for (const char* drop : {"QT_QPA_PLATFORM=", "VELKOR_FLASH_STARTUP_PROBE=", "DISPLAY=",
                                 "XDG_RUNTIME_DIR=", "VELKOR_FLASH_SCREENSHOT_DIR="})
            if (s.rfind(drop, 0) == 0) s.clear();
        if (!s.empty()) env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    env.push_back("VELKOR_FLASH_STARTUP_PROBE=exit");
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// One start: milliseconds to the first page drawn, or nothing (and why).
std::optional<double> RunOnce(const Options& o, std::vector<std::string> env, std::string* why) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argvStrings = {o.program};
    std::vector<char*> argv = Pointers(argvStrings);
    std::vector<char*> envp = Pointers(env);

    pid_t pid = 0;
    const int64_t start = NowNs();
    int rc = posix_spawn(&pid, o.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        *why = "cannot start " + o.program + ": " + std::strerror(rc);
        return std::nullopt;
    }

    std::string output;
    std::optional<int64_t> drawnNs;
    const int64_t deadline = start + int64_t{kRunLimitMs} * 1'000'000;
    bool ended = false;  // its end of the pipe closed: it is exiting
    for (;;) {
        int64_t leftMs = (deadline - NowNs()) / 1'000'000;
        if (leftMs <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(leftMs));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[4096];
        ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        output.append(buf, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    if (size_t at = output.find(kReportPrefix); at != std::string::npos)
        drawnNs = std::strtoll(output.c_str() + at + std::strlen(kReportPrefix), nullptr, 10);

    int status = 0;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        *why = "not ended within " + std::to_string(kRunLimitMs / 1000) + " s";
        if (!drawnNs)
            *why +=
                ", no report (a program built without VF_DEV_TOOLS, such as the release"
                " build, has no start-up probe)";
        return std::nullopt;
    }
    // Its files close before it can be waited for; it is a moment away.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !drawnNs) {
        *why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
        if (!drawnNs) *why += ", no report";
        if (!output.empty()) *why += "; it said:\n" + output;
        return std::nullopt;
    }
    return static_cast<double>(*drawnNs - start) / 1e6;
}

// An X server of our own for the whole benchmark: Xvfb on the first free
// display, which it tells us through -displayfd.
class PrivateXServer {
public:
    bool Start(std::string* why) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                         "0",    "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv = Pointers(args);
        int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            m_pid = 0;
            *why = std::string("Xvfb: ") + std::strerror(rc);
            return false;
        }
        std::string number;
        const int64_t deadline = NowNs() + 10'000'000'000;
        while (number.find('\n') == std::string::npos && NowNs() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[32];
            ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got <= 0) break;
            number.append(buf, static_cast<size_t>(got));
        }
        ::close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            *why = "Xvfb did not report its display";
            Stop();
            return false;
        }
        number.erase(number.find('\n'));
        m_display = ":" + number;
        return true;
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    ~PrivateXServer() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

bool OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t from = 0;
    while (from <= p.size()) {
        size_t to = p.find(':', from);
        if (to == std::string::npos) to = p.size();
        std::string candidate = p.substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// Runs one platform; false when a run failed.
bool Measure(const Options& o, const std::string& platform, const std::string& display,
             const std::string& label, const std::string& runtimeDir) {
    std::vector<double> times;
    std::optional<double> cold;
    for (int i = 0; i <= o.runs; ++i) {
        std::string why;
        std::optional<double> ms = RunOnce(o, RunEnvironment(platform, display, runtimeDir), &why);
        if (!ms) {
            std::printf("%-28s run %d failed: %s\n", label.c_str(), i + 1, why.c_str());
            return false;
        }
        if (i == 0)
            cold = ms;
        else
            times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    double median = times.empty() ? *cold
                    : times.size() % 2
                        ? times[times.size() / 2]
                        : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    double max = times.empty() ? *cold : times.back();
    double min = times.empty() ? *cold : times.front();
    std::printf(
        "%-28s median %6.1f ms  max %6.1f ms  min %6.1f ms  first (cold) %6.1f ms  "
        "over %zu runs  goal < %.0f ms: %s\n",
        label.c_str(), median, max, min, *cold, times.size(), kGoalMs,
        median < kGoalMs ? "met" : "MISSED");
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_startup: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs") {
            o.runs = std::atoi(value().c_str());
        } else if (a == "--platform") {
            o.platform = value();
        } else if (a == "--program") {
            o.program = value();
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "bench_startup: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (o.runs < 0 || (o.platform != "offscreen" && o.platform != "xcb" && o.platform != "all")) {
        Usage(stderr);
        return 2;
    }
    if (::access(o.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_startup: no program at %s\n", o.program.c_str());
        return 2;
    }

    char pattern[] = "/tmp/vf-startup-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("bench_startup: mkdtemp");
        return 1;
    }
    const std::string runtimeDir = pattern;
    ::chmod(runtimeDir.c_str(), 0700);

    std::printf("bench_startup: %s, time from start to the first page drawn\n", o.program.c_str());
    bool ok = true;
    if (o.platform == "offscreen" || o.platform == "all")
        ok = Measure(o, "offscreen", "", "offscreen", runtimeDir) && ok;
    if (o.platform == "xcb" || o.platform == "all") {
        const char* display = std::getenv("DISPLAY");
        PrivateXServer xvfb;
        std::string why;
        if (display && *display) {
            ok = Measure(o, "xcb", display, std::string("xcb (DISPLAY ") + display + ")",
                         runtimeDir) &&
                 ok;
        } else if (!OnPath("Xvfb")) {
            std::printf("%-28s skipped: no $DISPLAY and no Xvfb (apt-get install xvfb)\n", "xcb");
        } else if (!xvfb.Start(&why)) {
            std::printf("%-28s skipped: %s\n", "xcb", why.c_str());
        } else {
            ok = Measure(o, "xcb", xvfb.Display(), "xcb (Xvfb " + xvfb.Display() + ")",
                         runtimeDir) &&
                 ok;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    return ok ? 0 : 1;
}
