// The user's end of a console: a pseudo-terminal (the console gets the
// slave, a real terminal as far as it can tell) or a pair of pipes (a script
// feeding it, a log reading it). Everything the console writes is collected
// by a reader thread, byte for byte, so tests can look for texts and for
// bytes that must never be there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class UserEnd {
public:
    enum class Kind { kTerminal, kPipes };

    explicit UserEnd(Kind kind, int columns = 160, int rows = 50);
    ~UserEnd();
    UserEnd(const UserEnd&) = delete;
    UserEnd& operator=(const UserEnd&) = delete;

    // The console's ends (for ConsoleOptions, or a child's standard streams).
    int ConsoleIn() const { return m_consoleIn; }
    int ConsoleOut() const { return m_consoleOut; }
    // Starts collecting output; for a child process, after the fork.
    void StartReading(int fd);
    void StartReading() { StartReading(m_readFrom); }
    // Closes the console's ends in this process (a child has its own copies).
    void CloseConsoleEnds();

    void Type(const std::string& bytes);
    // End of input: the pipe's writer closes.
    void CloseInput();
    // Bytes typed that the console has not read yet.
    int Unread() const;

    // Waits until text has been written at or after position from.
    bool WaitFor(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5), size_t from = 0);
    // Everything written so far, once nothing more has come for a moment.
    std::string Output() const;
    size_t Size() const;

private:
    void Read(int fd);

    Kind m_kind;
    int m_userIn = -1;    // where the user types
    int m_readFrom = -1;  // where the console's output arrives
    int m_consoleIn = -1;
    int m_consoleOut = -1;
    int m_stopFd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_grew;
    std::string m_output;
};

// For test names and messages.
inline void PrintTo(UserEnd::Kind kind, std::ostream* os) {
    *os << (kind == UserEnd::Kind::kTerminal ? "terminal" : "pipes");
}
