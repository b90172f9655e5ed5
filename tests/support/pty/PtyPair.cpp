/*
 * Gives a test the master side of a pseudo-terminal and publishes the slave as a COM port in a
 * temporary directory named by VELKOR_FLASH_PORTS. The constructor saves the variable's old value
 * and the destructor restores it, so nested pairs must end in reverse order. Reads and writes poll
 * the non-blocking master with time limits.
 */
#include "tests/support/pty/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/pty/PtyEnds.h"

PtyPair::PtyPair(int comNumber) : m_number(comNumber) {
    PtyEnds ends = PtyEnds::Open();
    m_master = ends.master;
    m_keepSlave = ends.keepSlave;
    m_slavePath = ends.slavePath;

    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vf-ports-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_dir = pattern;
    std::filesystem::create_symlink(m_slavePath, m_dir + "/com" + std::to_string(comNumber));
    if (const char* old = std::getenv("VELKOR_FLASH_PORTS")) {
        m_hadPorts = true;
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        m_previousPorts = old;
    }
    ::setenv("VELKOR_FLASH_PORTS", m_dir.c_str(), 1);
}

PtyPair::~PtyPair() {
    if (m_hadPorts)
        ::setenv("VELKOR_FLASH_PORTS", m_previousPorts.c_str(), 1);
    else
        ::unsetenv("VELKOR_FLASH_PORTS");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
    if (m_keepSlave >= 0) ::close(m_keepSlave);
    CloseMaster();
}

void PtyPair::CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    // Marks the master as closed, so the destructor does not close the same number twice after a
    // test pulled the adapter.
    m_master = -1;
}

void PtyPair::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else {
            // Nothing was taken, so wait for room. The 5 seconds start afresh at each stall and do
            // not limit the whole send.
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("peer write stuck");
        }
    }
}

// Returns fewer than count bytes when the deadline passes or the line ends, so callers must check
// the size.
std::string PtyPair::ReadExactly(size_t count, int deadlineMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    char buffer[4096];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        // Never reads past count, so later bytes stay for the next call. For 5000 bytes the first
        // read asks for 4096, and after a full one the next asks for 904.
        const size_t want = std::min(sizeof buffer, count - out.size());
        const ssize_t r = ::read(m_master, buffer, want);
        if (r > 0)
            out.append(buffer, static_cast<size_t>(r));
        else if (r == 0 || (r < 0 && errno != EAGAIN))
            break;
    }
    return out;
}

// The quiet time starts again after each read, so the call returns once the line has paused for
// quietMs, not after a fixed total.
std::string PtyPair::ReadAvailable(int quietMs) {
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
        const ssize_t r = ::read(m_master, buffer, sizeof buffer);
        if (r <= 0) break;
        out.append(buffer, static_cast<size_t>(r));
    }
    return out;
}
