// Who is running, and who has a device open, as /proc tells it (or the proc
// directory of a made-up tree).
//
// A process is matched to a device by its fd links: by the link's target
// path, and, when the device path is a real device node, by the device
// number too (so /dev/serial/by-id/... and /dev/ttyUSB0 are the same port).
// Processes we may not look into are skipped, not guessed at.
#pragma once

#include <string>
#include <vector>

namespace platform::comm {

class ProcessTable {
public:
    explicit ProcessTable(std::string procDir = "/proc");

    // The command name (comm) of pid, printable ASCII only; empty if gone.
    std::string CommandName(int pid) const;
    // Every process whose command name is name.
    std::vector<int> FindByName(const std::string& name) const;
    // Processes other than this one with devicePath open, lowest pid first.
    std::vector<int> OpenersOf(const std::string& devicePath) const;

private:
    std::vector<int> Pids() const;
    std::string m_procDir;
};

}  // namespace platform::comm
