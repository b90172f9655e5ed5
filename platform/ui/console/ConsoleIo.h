// The operating system's side of the console front end, and nothing else:
// whether a descriptor is a terminal and how wide it is, reading what is
// typed, writing, waiting for a wake-up, typed input or a signal at once,
// and putting the terminal back as it was found.
//
// PosixConsoleIo.cpp does it with termios, poll and an eventfd;
// WinConsoleIo.cpp with the Windows console API: virtual-terminal output
// where the console has it (else the front end writes plain lines), typed
// lines from the console's own line editing, pipes read by a thread of
// their own so that a wait can include them. The descriptors are the C
// runtime's (0, 1, 2) on both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui::console {

class ConsoleIo {
public:
    // What Wait found ready.
    enum : int { kWoken = 1, kInput = 2, kSignal = 4 };

    // A wake-up another thread sets and the next Wait takes.
    class Waker {
    public:
        Waker();
        ~Waker();
        Waker(const Waker&) = delete;
        Waker& operator=(const Waker&) = delete;
        void Set();
        intptr_t Native() const { return m_native; }

    private:
        intptr_t m_native = -1;  // POSIX: an eventfd; Windows: an event handle
    };

    // For an output descriptor on Windows: true only once virtual-terminal
    // processing is on (cursor movement and colour work).
    static bool IsTerminal(int fd);
    // Columns of the terminal, 0 when unknown.
    static int Columns(int fd);

    // Until the waker is set, input is ready on inFd, the signal source
    // (SignalPipe::Fd) is ready, or timeoutMs passes (-1: no limit); -1 for
    // inFd or signalFd leaves it out. The ready bits, 0 after the time-out,
    // -1 when a signal interrupted the wait, -2 when waiting failed.
    static int Wait(Waker& waker, int inFd, int signalFd, int64_t timeoutMs);

    struct InputState {
        bool ready = false;        // a Read now will not block
        bool interrupted = false;  // a signal came in: look again
        bool hungUp = false;       // the other side is gone for good
    };
    static InputState PollInput(int fd);
    // Bytes read; 0 at the end of input; -1 when nothing is there now or a
    // signal interrupted the read; -2 when reading failed.
    static long Read(int fd, void* buffer, size_t size);

    // Bytes written; 0 when a signal interrupted it (write again); -1 when
    // the descriptor takes nothing now (WaitWritable, then again); -2 when
    // it is gone.
    static long Write(int fd, const void* data, size_t size);
    static void WaitWritable(int fd, int timeoutMs);

    // The terminal's modes as found on fd (false when fd is no terminal),
    // and putting them back; safe to call from an exit handler.
    static bool SaveTerminal(int fd);
    static void RestoreTerminal();
};

}  // namespace ui::console
