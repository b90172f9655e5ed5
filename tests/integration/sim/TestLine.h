// The wizard's end of the line, as plainly as a test can hold it: the slave
// of the simulator's pseudo-terminal opened O_RDWR|O_NOCTTY, raw, at a speed.
// Every read() is kept as one burst, because a burst is what the wizard's
// matcher looks for an answer in.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

class TestLine {
public:
    TestLine() = default;
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    bool Open(const std::string& path, int baud);
    void Close();
    bool SetSpeed(int baud);
    bool GetSettings(termios* settings) const;

    // All of bytes, waiting for room when the line is full.
    bool Write(const std::string& bytes);

    // Reads until text is in what has arrived after position `from`.
    bool ReadUntil(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
    // Reads whatever arrives for the whole time.
    void ReadFor(std::chrono::milliseconds time);
    // Reads until the other end is gone.
    bool WaitHangUp(std::chrono::milliseconds timeout);

    const std::string& Received() const { return m_received; }
    const std::vector<std::string>& Bursts() const { return m_bursts; }
    bool InOneBurst(const std::string& text) const;
    bool HungUp() const { return m_hungUp; }

private:
    // One poll and read; false once the deadline has passed.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_received;
    std::vector<std::string> m_bursts;
    bool m_hungUp = false;
};
