// A pseudo-terminal pair for the serial tests and the benchmarks, published
// as COM n through a temporary port directory ($VELKOR_FLASH_PORTS), so the
// driver opens it by name exactly as it opens a real port.
//
// Like the simulated device, the pair keeps a slave fd of its own open, so
// the port closing is not a hang-up for the master, and it never sets
// termios on the master: tcgetattr there shows what the port set.
#pragma once

#include <string>
#include <vector>

class PtyPair {
public:
    explicit PtyPair(int comNumber);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }
    int ComNumber() const { return m_number; }
    int PortIndex() const { return m_number - 1; }

    // The other end goes away: what a pulled USB adapter looks like.
    void CloseMaster();
    // The master's writes and reads, with a deadline (ms) instead of a hang.
    void Send(const std::string& bytes);
    std::string ReadExactly(size_t count, int deadlineMs = 5000);
    std::string ReadAvailable(int quietMs = 50);

private:
    int m_number;
    int m_master = -1;
    int m_keepSlave = -1;
    std::string m_slavePath;
    std::string m_dir;
    std::string m_previousPorts;
    bool m_hadPorts = false;
};
