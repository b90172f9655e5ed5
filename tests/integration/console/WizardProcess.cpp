/*
 * Starts the wizard as a child on the console's ends of a UserEnd and gives back how it ended. The
 * constructor prepares arguments and environment, forks, and only then starts the reader thread.
 * Wait polls for the child's end; the destructor kills and reaps a child that Wait has not reaped,
 * and m_reaped keeps it from signalling a process id already given back.
 */
#include "WizardProcess.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

WizardProcess::WizardProcess(UserEnd::Kind kind, const std::string& portDir,
                             std::vector<std::string> args)
    : m_end(kind) {
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool drop = false;
        for (const char* name :
             {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VELKOR_FLASH_PORTS=", "TERM="})
            drop = drop || entry.rfind(name, 0) == 0;
        if (!drop) env.push_back(entry);
    }
    env.push_back("VELKOR_FLASH_PORTS=" + portDir);
    // The user's settings (the adapter of the last flash) beside the ports,
    // unless the test chose a folder of its own.
    if (!std::getenv("XDG_CONFIG_HOME"))
        env.push_back("XDG_CONFIG_HOME=" + portDir + "/../settings");
    env.push_back("TERM=xterm");
    // These pointers lead into the strings of env, which must not change from here on.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), VF_WIZARD_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int in = m_end.ConsoleIn();
    const int out = m_end.ConsoleOut();
    const bool terminal = kind == UserEnd::Kind::kTerminal;
    m_pid = ::fork();
    if (m_pid == 0) {
        // A new session first: only a session leader can take a controlling terminal.
        if (terminal) {
            ::setsid();
            ::ioctl(in, TIOCSCTTY, 0);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // While this process held the writing end too, the reader would see no end of output.
    m_end.CloseConsoleEnds();
    m_end.StartReading();
}

WizardProcess::~WizardProcess() {
    // After a failed fork m_pid is -1, and kill(-1) would signal every process it may.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int WizardProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            // An end by signal gives 128 plus its number: SIGINT (2) gives 130.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The child still runs at this point; the destructor ends it.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
