// velkor-flash --console as a child process on a UserEnd: a pseudo-terminal
// that is its controlling terminal (so Ctrl-C typed there is a SIGINT, as at
// a real keyboard), or pipes. The child gets no display: DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM are taken out of its environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "UserEnd.h"

class WizardProcess {
public:
    WizardProcess(UserEnd::Kind kind, const std::string& portDir,
                  std::vector<std::string> args = {"--console"});
    ~WizardProcess();
    WizardProcess(const WizardProcess&) = delete;
    WizardProcess& operator=(const WizardProcess&) = delete;

    UserEnd& End() { return m_end; }
    pid_t Pid() const { return m_pid; }
    // The exit status, or -1 when the child did not end in time (it is then killed).
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    UserEnd m_end;
    pid_t m_pid = -1;
    bool m_reaped = false;
};
