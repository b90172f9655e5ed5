// The signals the console cares about, turned into a file descriptor the
// interface thread can poll with everything else.
//
// Principles of operation:
//  - Ctrl-C (SIGINT) is the user's Cancel; SIGTERM and SIGHUP mean the
//    terminal or the session is going away: Cancel as well, with nobody left
//    to answer a message box; SIGWINCH is a new window size. SIGPIPE is
//    ignored, so a closed pipe on standard output is a failed write, not the
//    end of the process in the middle of a flash.
//  - The handler only sets a bit and writes one byte to a non-blocking pipe
//    (both async-signal-safe); the interface thread reads the bits when it
//    takes input, so a Ctrl-C during one of the wizard's pauses waits for the
//    pause to end, like a click does.
//  - A way out when the wizard no longer listens: five Ctrl-C none of which
//    has been taken, over more than three seconds (longer than any of the
//    wizard's pauses), put the terminal back as it was at Install() and end
//    the process with status 1.
//  - One instance per process; Install() and Uninstall() on the interface
//    thread.
#pragma once

#include <cstdint>

namespace ui::console {

class SignalPipe {
public:
    enum : uint32_t {
        kCancel = 1,  // SIGINT
        kGone = 2,    // SIGTERM, SIGHUP
        kResize = 4,  // SIGWINCH
    };

    SignalPipe() = default;
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // terminalFd: the terminal to put back on the emergency exit (-1: none).
    bool Install(int terminalFd);
    void Uninstall();

    // Readable while signals wait to be taken.
    int Fd() const { return m_read; }
    // The signals that arrived since the last call (kCancel | kGone | kResize).
    uint32_t Take();

private:
    int m_read = -1;
    // The pipe's write end; the Windows implementation has no pipe.
    [[maybe_unused]] int m_write = -1;
    bool m_installed = false;
};

}  // namespace ui::console
