/*
 * Searches a proc-style directory tree for processes, by command name or by an open device node.
 * Only the root path is kept, so each query walks the tree afresh and gives a snapshot that may be
 * out of date on return. Both searches go through Pids and so answer in ascending order. Entries
 * that cannot be read are skipped without an error.
 */
#include "platform/comm/ProcessTable.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace platform::comm {

ProcessTable::ProcessTable(std::string procDir) : m_procDir(std::move(procDir)) {}

std::vector<int> ProcessTable::Pids() const {
    std::vector<int> pids;
    DIR* proc = ::opendir(m_procDir.c_str());
    if (!proc) return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // The whole name must be a positive number: "1234" passes, "self" and "12ab" do not.
        if (pid > 0 && pid < INT_MAX && end && *end == '\0') pids.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string ProcessTable::CommandName(int pid) const {
    std::ifstream in(m_procDir + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    // Keeps printable ASCII only, at most 32 characters. A process that has ended gives an empty
    // name.
    std::string clean;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
            clean.push_back(c);
        if (clean.size() >= 32) break;
    }
    return clean;
}

std::vector<int> ProcessTable::FindByName(const std::string& name) const {
    std::vector<int> found;
    for (const int pid : Pids())
        if (CommandName(pid) == name) found.push_back(pid);
    return found;
}

std::vector<int> ProcessTable::OpenersOf(const std::string& devicePath) const {
    std::vector<int> openers;
    // A made-up tree's nodes are links to stand-ins: only the path tells
    // them apart. A real node is known by its device number as well.
    // (/dev/null is every made-up node's stand-in, so never a real one.)
    std::string resolved = devicePath;
    if (char* real = ::realpath(devicePath.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    struct stat node {};
    const bool realNode =
        resolved != "/dev/null" && ::stat(resolved.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
    const pid_t self = ::getpid();
    for (const int pid : Pids()) {
        if (pid == self) continue;
        const std::string fdDir = m_procDir + "/" + std::to_string(pid) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // Happens when the process has ended or its descriptors may not be read, so a missing pid
        // does not prove that the port is free.
        if (!fds) continue;
        bool holds = false;
        while (!holds) {
            dirent* f = ::readdir(fds);
            if (!f) break;
            if (f->d_name[0] == '.') continue;
            const std::string link = fdDir + "/" + f->d_name;
            char target[PATH_MAX];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            // readlink() adds no terminator, hence the byte held back above.
            target[n] = '\0';
            if (devicePath == target || resolved == target) {
                holds = true;
            } else if (realNode && target[0] == '/') {
                // Only device nodes can match by number; sockets, pipes
                // and files are skipped without a stat.
                struct stat st {};
                // stat() follows the link to the open node, so a second node with the same device
                // number matches too.
                if (std::string(target).rfind("/dev/", 0) == 0 && ::stat(link.c_str(), &st) == 0 &&
                    S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev)
                    holds = true;
            }
        }
        ::closedir(fds);
        if (holds) openers.push_back(pid);
    }
    return openers;
}

}  // namespace platform::comm
